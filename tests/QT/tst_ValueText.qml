import QtQuick
import QtTest
import com.orvane.ov 1.0
import "qrc:/QT"

// The value text against Qt's own Text on the same text, font and box:
// the same painted size, the ink in the same place and of the same weight
// (grabbed from the screen), for each alignment, two lines and a character
// the font lacks; its glyph images kept from one value to the next.
TestCase {
    id: testCase
    name: "ValueText"
    width: 700
    height: 700
    visible: true
    when: windowShown

    Rectangle {
        id: referenceBox
        x: 10
        y: 10
        width: 320
        height: 200
        color: "white"
    }

    Rectangle {
        id: valueBox
        x: 360
        y: 10
        width: 320
        height: 200
        color: "white"
    }

    Text {
        id: reference
        parent: referenceBox
        anchors.fill: parent
        font.family: "Roboto"
        font.bold: true
        font.pixelSize: 48
        font.preferShaping: false
        textFormat: Text.PlainText
    }

    ValueText {
        id: value
        parent: valueBox
        anchors.fill: parent
        font: reference.font
        color: "black"
    }

    // Ink of a grabbed box (black on white): its bounding box (pixels
    // darker than half) and its total darkness.
    function ink(item) {
        const image = grabImage(item);
        let left = image.width, right = -1, top = image.height, bottom = -1, mass = 0;
        for (let y = 0; y < image.height; ++y) {
            for (let x = 0; x < image.width; ++x) {
                const dark = 1 - image.pixel(x, y).r;
                mass += dark;
                if (dark > 0.5) {
                    left = Math.min(left, x);
                    right = Math.max(right, x);
                    top = Math.min(top, y);
                    bottom = Math.max(bottom, y);
                }
            }
        }
        return { left: left, right: right, top: top, bottom: bottom, mass: mass };
    }

    function test_looksLikeText_data() {
        return [
            { tag: "value", text: "12.5", h: Text.AlignLeft, v: Text.AlignTop },
            { tag: "centred", text: "214", h: Text.AlignHCenter, v: Text.AlignVCenter },
            { tag: "right, bottom", text: "-3.07", h: Text.AlignRight, v: Text.AlignBottom },
            { tag: "position", text: "52°51.009'N", h: Text.AlignHCenter, v: Text.AlignVCenter },
            { tag: "two lines", text: "0.05 Mi\nWP12", h: Text.AlignHCenter, v: Text.AlignVCenter },
            { tag: "fallback font", text: "5 \u2192 6", h: Text.AlignHCenter, v: Text.AlignTop },
            { tag: "empty", text: "", h: Text.AlignHCenter, v: Text.AlignVCenter },
        ];
    }

    function test_looksLikeText(data) {
        for (let item of [reference, value]) {
            item.text = data.text;
            item.horizontalAlignment = data.h;
            item.verticalAlignment = data.v;
        }
        reference.forceLayout();
        fuzzyCompare(value.paintedWidth, reference.paintedWidth, 1);
        compare(value.paintedHeight, reference.paintedHeight);
        waitForRendering(value);
        const a = ink(referenceBox), b = ink(valueBox);
        for (let edge of ["left", "right", "top", "bottom"])
            fuzzyCompare(b[edge], a[edge], 1, edge);
        fuzzyCompare(b.mass, a.mass, Math.max(1, a.mass * 0.03), "darkness");
    }

    // Values in glyphs shown before draw no new glyph image; a glyph not
    // seen yet adds one; another colour or size draws them anew.
    function test_keepsGlyphImages() {
        value.verticalAlignment = Text.AlignTop;
        value.text = "10.0";
        value.text = "23.4";
        value.text = "56.7";
        value.text = "89.1";
        const kept = value.glyphImages;
        for (let t of ["12.3", "45.6", "78.9", "0.12", "9.87"])
            value.text = t;
        compare(value.glyphImages, kept);
        value.text = "12 kn";
        compare(value.glyphImages, kept + 3); // " ", "k", "n"
        value.color = "red";
        compare(value.glyphImages, 5);
        waitForRendering(value);
        const image = grabImage(valueBox);
        let red = 0;
        for (let x = 0; x < image.width; ++x) {
            const c = image.pixel(x, 30);
            red += c.r > 0.9 && c.g < 0.1 && c.b < 0.1;
        }
        verify(red > 10, "red pixels: " + red);
        value.color = "black";
        value.font.pixelSize = 30;
        compare(value.glyphImages, 5);
        value.font.pixelSize = 48;
    }

    // Below the boxes: grabs are taken from the window.
    Text {
        id: fitReference
        y: 250
        font.family: "Roboto"
        font.bold: true
        font.pointSize: 300
        font.preferShaping: false
        minimumPointSize: 10
        fontSizeMode: Text.Fit
        textFormat: Text.PlainText
    }

    FittedValueText {
        id: fitted
        y: 250
        font.family: "Roboto"
        font.bold: true
    }

    // Fitted, it takes the size Text.Fit finds.
    function test_fitted_data() {
        return [
            { tag: "height-bound", text: "214", w: 440, h: 150 },
            { tag: "width-bound", text: "9:54am", w: 300, h: 150 },
            { tag: "two lines", text: "0.05 Mi: WP1\n0.30 Mi: WP2", w: 440, h: 150 },
        ];
    }

    function test_fitted(data) {
        for (let item of [fitReference, fitted]) {
            item.text = data.text;
            item.width = data.w;
            item.height = data.h;
        }
        fitReference.forceLayout();
        compare(fitted.font.pixelSize, fitReference.fontInfo.pixelSize);
        fuzzyCompare(fitted.paintedWidth, fitReference.paintedWidth, 1);
        compare(fitted.paintedHeight, fitReference.paintedHeight);
    }
}
