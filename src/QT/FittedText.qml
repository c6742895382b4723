// A text at the largest whole pixel size, from minimumPointSize up to
// maximumPointSize, at which every one of its lines fits the item's width
// and all of them its height: what Text.Fit gives, worked out from the
// font's metrics instead of laying the text out at size after size each
// time it changes. A value that changes ten times a second then costs one
// layout; a value shown before takes the size it had then.
import QtQuick

Text {
    id: fitted

    property real maximumPointSize: 300

    font.pixelSize: 100
    fontSizeMode: Text.FixedSize
    textFormat: Text.PlainText

    function widestLine(metrics, lines) {
        var widest = 0;
        for (var i = 0; i < lines.length; ++i)
            widest = Math.max(widest, metrics.advanceWidth(lines[i]));
        return widest;
    }

    function fit() {
        var known = found.sizes["t" + fitted.text];
        if (known !== undefined) {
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
        found.sizes["t" + fitted.text] = size;
        ++found.count;
        fitted.font.pixelSize = size;
    }

    // A new box, new limits or another font: every size is found again.
    function refit() {
        found.sizes = {};
        found.count = 0;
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
    }

    Connections {
        target: pixels
        function onFontChanged() { fitted.refit() }
    }

    // The font at 100 px, for the candidate; the probe for the candidate
    // itself.
    FontMetrics {
        id: pixels
        font.family: fitted.font.family
        font.bold: fitted.font.bold
        font.pixelSize: 100
    }
    FontMetrics {
        id: probe
        font.family: fitted.font.family
        font.bold: fitted.font.bold
    }
}
