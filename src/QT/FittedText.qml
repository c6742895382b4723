// A text at the largest whole pixel size, from minimumPointSize up to
// maximumPointSize, at which every one of its lines fits the item's width
// and all of them its height: what Text.Fit gives, worked out from the
// font's metrics instead of laying the text out at size after size each
// time it changes. A value that changes ten times a second then costs one
// layout; a value shown before takes the size it had then, and where the
// font's digits all have one advance, so does a value that differs from one
// shown before only in its digits. Shaping is left to the scripts that need
// it: numbers and units are laid out from the font's glyph table alone.
import QtQuick

Text {
    id: fitted

    property real maximumPointSize: 300

    font.pixelSize: 100
    font.preferShaping: false
    fontSizeMode: Text.FixedSize
    textFormat: Text.PlainText

    function widestLine(metrics, lines) {
        var widest = 0;
        for (var i = 0; i < lines.length; ++i)
            widest = Math.max(widest, metrics.advanceWidth(lines[i]));
        return widest;
    }

    // The key of a text's size: with even digits, every digit counts as 0.
    function sizeKey(text) {
        return "t" + (found.evenDigits ? text.replace(/[0-9]/g, "0") : text);
    }

    function digitsEven() {
        var w = pixels.advanceWidth("0");
        for (var d = 1; d <= 9; ++d) {
            if (pixels.advanceWidth(String(d)) !== w)
                return false;
        }
        return true;
    }

    function fit() {
        var key = sizeKey(fitted.text);
        var known = found.sizes[key];
        if (known !== undefined) {
            // Unchanged, the font is not written back at all.
            if (fitted.font.pixelSize !== known)
                fitted.font.pixelSize = known;
            return;
        }
        var lines = fitted.text.split("\n");
        // Points to pixels as the font takes them: at the screen's logical
        // density (25.4 mm and 72 points to the inch).
        var pixelsPerPoint = Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 / 72 : 4 / 3;
        var smallest = Math.max(1, Math.round(fitted.minimumPointSize * pixelsPerPoint));
        var largest = Math.max(smallest, Math.round(fitted.maximumPointSize * pixelsPerPoint));
        // Advances scale with the size, so the reference size gives the
        // largest candidate at once ...
        var w = widestLine(pixels, lines);
        var h = lines.length * pixels.height;
        var scale = Math.min(w > 0 ? fitted.width / w : Infinity, h > 0 ? fitted.height / h : Infinity);
        var size = Math.max(smallest, Math.min(largest, Math.floor(pixels.font.pixelSize * scale)));
        // ... but hinted advances are whole pixels, so at the candidate size
        // the text can run a little wider: step down until it fits.
        probe.font.family = fitted.font.family;
        probe.font.bold = fitted.font.bold;
        probe.font.preferShaping = fitted.font.preferShaping;
        while (size > smallest) {
            probe.font.pixelSize = size;
            if (widestLine(probe, lines) <= fitted.width && lines.length * probe.height <= fitted.height)
                break;
            --size;
        }
        if (found.count >= 64) {
            found.sizes = {};
            found.count = 0;
        }
        found.sizes[key] = size;
        ++found.count;
        fitted.font.pixelSize = size;
    }

    // A new box, new limits or another font: every size is found again.
    function refit() {
        found.sizes = {};
        found.count = 0;
        found.evenDigits = digitsEven();
        fit();
    }

    onTextChanged: fit()
    onWidthChanged: refit()
    onHeightChanged: refit()
    onMinimumPointSizeChanged: refit()
    onMaximumPointSizeChanged: refit()
    Component.onCompleted: refit()

    // The sizes found for the texts this box has shown, by "t" and the text
    // (no text can name an Object property then): values come back (a speed,
    // a bearing), and then take their size without measuring.
    QtObject {
        id: found
        property var sizes: ({})
        property int count: 0
        property bool evenDigits: false
    }

    // Another font fits again once its change is through: fitting at once
    // would change the font while its change is being handled.
    Connections {
        target: pixels
        function onFontChanged() { refitLater.restart() }
    }
    Timer {
        id: refitLater
        interval: 0
        onTriggered: fitted.refit()
    }

    // The font at 100 px, for the candidate; the probe for the candidate
    // itself.
    FontMetrics {
        id: pixels
        font.family: fitted.font.family
        font.bold: fitted.font.bold
        font.preferShaping: fitted.font.preferShaping
        font.pixelSize: 100
    }
    // The probe's font is set as each measure starts (not bound: a font
    // changed while its change is being handled would bind in a loop).
    FontMetrics {
        id: probe
    }
}
