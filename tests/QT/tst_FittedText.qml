import QtQuick
import QtTest
import "qrc:/QT"

// The fitted text against Qt's own Text.Fit on the same text and box: the
// same pixel size for short values, long ones, two lines, the smallest and
// the largest size, and again after the box changes (also for a text it has
// shown before).
TestCase {
    name: "FittedText"
    width: 1100
    height: 1000
    visible: true
    when: windowShown

    Text {
        id: reference
        font.family: "Roboto"
        font.bold: true
        font.pointSize: 300
        font.preferShaping: false
        minimumPointSize: 10
        fontSizeMode: Text.Fit
        textFormat: Text.PlainText
    }

    FittedText {
        id: fitted
        font.family: "Roboto"
        font.bold: true
        maximumPointSize: 300
        minimumPointSize: 10
    }

    function test_sameSizeAsFit_data() {
        return [
            { tag: "height-bound", text: "214", w: 440, h: 150 },
            { tag: "width-bound", text: "9:54am", w: 300, h: 150 },
            { tag: "wind speed", text: "12.0", w: 304, h: 65 },
            { tag: "signs", text: "<8°", w: 440, h: 150 },
            { tag: "position", text: "52°51.009'N", w: 300, h: 200 },
            { tag: "two lines", text: "0.05 Mi: WP1\n0.30 Mi: WP2", w: 440, h: 150 },
            { tag: "smallest", text: "W", w: 30, h: 10 },
            { tag: "largest", text: "3.2", w: 1000, h: 900 },
            { tag: "narrow and tall", text: "123.45 kn", w: 150, h: 300 },
        ];
    }

    function test_sameSizeAsFit(data) {
        for (var item of [reference, fitted]) {
            item.text = data.text;
            item.width = data.w;
            item.height = data.h;
            item.forceLayout();
        }
        compare(fitted.fontInfo.pixelSize, reference.fontInfo.pixelSize);
        compare(fitted.paintedWidth, reference.paintedWidth);
        compare(fitted.paintedHeight, reference.paintedHeight);
    }

    // A new value or a new box fits again.
    function test_refits() {
        fitted.width = 440;
        fitted.height = 150;
        fitted.text = "214";
        const tall = fitted.fontInfo.pixelSize;
        fitted.text = "0.05 Mi: WP1";
        verify(fitted.fontInfo.pixelSize < tall);
        verify(fitted.paintedWidth <= 440);
        fitted.text = "214";
        compare(fitted.fontInfo.pixelSize, tall);
        fitted.height = 75;
        verify(fitted.fontInfo.pixelSize < tall);
        verify(fitted.paintedHeight <= 75);
        // New limits fit again too.
        const fits = fitted.fontInfo.pixelSize;
        fitted.maximumPointSize = 12;
        verify(fitted.fontInfo.pixelSize < fits);
        fitted.maximumPointSize = 300;
        compare(fitted.fontInfo.pixelSize, fits);
        fitted.height = 150;
        fitted.minimumPointSize = 200;
        verify(fitted.fontInfo.pixelSize > tall);
        fitted.minimumPointSize = 10;
        compare(fitted.fontInfo.pixelSize, tall);
    }

    // A text shown before takes its size again only in the box it had:
    // after the box changes it fits as Text.Fit does there.
    function test_sizeShownBeforeFollowsTheBox() {
        fitted.width = 440;
        fitted.height = 150;
        for (var t of ["12.5", "0.05 Mi: WP1", "12.5"])
            fitted.text = t;
        fitted.width = 200;
        fitted.height = 60;
        fitted.text = "0.05 Mi: WP1";
        reference.text = "0.05 Mi: WP1";
        reference.width = 200;
        reference.height = 60;
        reference.forceLayout();
        compare(fitted.fontInfo.pixelSize, reference.fontInfo.pixelSize);
    }

    // An item's title: Text.Fit on a font given in points fits whole
    // pixels between the limits, as the fitted text does.
    Text {
        id: pointsReference
        font.family: "Roboto"
        font.pointSize: 20
        font.preferShaping: false
        minimumPointSize: 5
        fontSizeMode: Text.Fit
        textFormat: Text.PlainText
    }

    FittedText {
        id: title
        font.family: "Roboto"
        maximumPointSize: 20
        minimumPointSize: 5
    }

    function test_titleAsFitInPoints_data() {
        return [
            { tag: "title box", text: "WP1 bears / °T", w: 444, h: 25 },
            { tag: "narrow", text: "Dist: WP2 / Mi", w: 100, h: 25 },
            { tag: "low", text: "Speed / kn", w: 444, h: 12 },
            { tag: "largest", text: "ETA", w: 444, h: 60 },
            { tag: "smallest", text: "Velocity Made Good / kn", w: 20, h: 25 },
            { tag: "two-thirds", text: "X-Track / Mi", w: 164, h: 22 },
        ];
    }

    function test_titleAsFitInPoints(data) {
        for (var item of [pointsReference, title]) {
            item.text = data.text;
            item.width = data.w;
            item.height = data.h;
            item.forceLayout();
        }
        compare(title.fontInfo.pixelSize, pointsReference.fontInfo.pixelSize);
        compare(title.paintedWidth, pointsReference.paintedWidth);
        compare(title.paintedHeight, pointsReference.paintedHeight);
    }

    FontMetrics {
        id: digitsOf
        font.pixelSize: 100
    }

    // Values that differ only in their digits, one after the other in one
    // box: in a font whose digits all have one advance and in one whose
    // digits differ (a "1" wider than an "8"), each takes Text.Fit's size.
    function test_digitsOfAChangingValue_data() {
        return [
            { tag: "even digits", family: "Roboto", even: true },
            { tag: "uneven digits", family: "D050000L", even: false },
        ];
    }

    function test_digitsOfAChangingValue(data) {
        digitsOf.font.family = data.family;
        digitsOf.font.bold = true;
        compare(digitsOf.advanceWidth("1") === digitsOf.advanceWidth("8"), data.even, "the fixture's fonts");
        for (var item of [reference, fitted]) {
            item.font.family = data.family;
            item.width = 300;
            item.height = 150;
        }
        wait(0); // the new font fits once its change is through
        for (var t of ["8888.8", "1111.1", "8888.8", "11:11:11", "88:88:88"]) {
            fitted.text = t;
            reference.text = t;
            reference.forceLayout();
            compare(fitted.fontInfo.pixelSize, reference.fontInfo.pixelSize, t);
            verify(fitted.paintedWidth <= 300, t);
        }
        fitted.font.family = "Roboto";
        reference.font.family = "Roboto";
    }
}
