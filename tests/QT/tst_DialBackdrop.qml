import QtQuick
import QtTest
import com.orvane.ov 1.0
import "qrc:/QT"

// A dial's face over a known plain colour is drawn opaque, blended over that
// colour once: which items under it make the colour known, that it looks as
// the face blended in every frame does, and that a change of the colour or
// of what lies beneath draws it again.
TestCase {
    id: testCase
    name: "DialBackdrop"
    width: 480
    height: 240
    visible: true
    when: windowShown

    readonly property color page: "#3a6f9c"
    // The face's disc, as the dials have it.
    readonly property color disc: "#60000000"

    // A 200 x 200 scene: `beneath`, then a face on the square (50, 50) -
    // (150, 150), then `over`.
    function scene(beneath, over, x) {
        var qml = "import QtQuick; import com.orvane.ov 1.0; Item { x: " + (x || 0) + "; width: 200; height: 200; "
                + beneath + " TickmarkPainter { objectName: 'face'; x: 50; y: 50; width: 100; height: 100;"
                + " discColor: '" + disc + "' } " + (over || "") + " }";
        return Qt.createQmlObject(qml, testCase);
    }

    property var made: []
    function cleanup() {
        for (var i = 0; i < made.length; ++i)
            made[i].destroy();
        made = [];
    }

    function settledFace(root, name) {
        made.push(root);
        var face = findChild(root, name || "face");
        verify(face);
        tryVerify(function() { return face.paintCount > 0; });
        waitForRendering(root);
        return face;
    }

    readonly property string plain: "Rectangle { anchors.fill: parent; color: '#3a6f9c' } "

    function test_backdrop_data() {
        var none = "transparent";
        return [
            { tag: "nothing: the window's colour", beneath: "", expected: "window" },
            { tag: "a Rectangle over all", beneath: plain, expected: page },
            { tag: "a Rectangle on the square exactly",
              beneath: "Rectangle { x: 50; y: 50; width: 100; height: 100; color: '#3a6f9c' }", expected: page },
            { tag: "a pixel short of the square",
              beneath: "Rectangle { x: 51; y: 50; width: 99; height: 100; color: '#3a6f9c' }", expected: none },
            { tag: "translucent", beneath: "Rectangle { anchors.fill: parent; color: '#803a6f9c' }", expected: none },
            { tag: "half opacity", beneath: "Rectangle { anchors.fill: parent; opacity: 0.5; color: '#3a6f9c' }",
              expected: none },
            { tag: "rounded", beneath: "Rectangle { anchors.fill: parent; radius: 4; color: '#3a6f9c' }",
              expected: none },
            { tag: "bordered", beneath: "Rectangle { anchors.fill: parent; border.width: 2; border.color: 'red';"
                                        + " color: '#3a6f9c' }", expected: none },
            { tag: "border of width 0", beneath: "Rectangle { anchors.fill: parent; border.width: 0;"
                                                 + " color: '#3a6f9c' }", expected: page },
            { tag: "gradient", beneath: "Rectangle { anchors.fill: parent; color: '#3a6f9c'; gradient: Gradient {"
                                        + " GradientStop { position: 0; color: 'red' } } }", expected: none },
            { tag: "turned", beneath: "Rectangle { x: -100; y: -100; width: 400; height: 400; rotation: 10;"
                                      + " color: '#3a6f9c' }", expected: none },
            { tag: "clipped by its parent", beneath: "Item { width: 120; height: 200; clip: true; Rectangle {"
                                                     + " width: 200; height: 200; color: '#3a6f9c' } }",
              expected: none },
            { tag: "a text between", beneath: plain + "Text { x: 60; y: 60; text: 'x' }", expected: none },
            { tag: "a hidden text between", beneath: plain + "Text { x: 60; y: 60; text: 'x'; visible: false }",
              expected: page },
            { tag: "another face between", beneath: plain + "TickmarkPainter { x: 100; y: 100; width: 100;"
                                                    + " height: 100 }", expected: none },
            { tag: "something beside", beneath: plain + "Rectangle { width: 40; height: 40; color: 'red' }",
              expected: page },
            { tag: "something over", beneath: plain, over: "Rectangle { x: 60; y: 60; width: 9; height: 9;"
                                                          + " color: 'red' }", expected: page },
            { tag: "drawn under by its z", beneath: "Rectangle { z: -2; anchors.fill: parent; color: '#3a6f9c' }",
              over: "Text { z: -1; x: 60; y: 60; text: 'x' }", expected: none },
        ];
    }

    function test_backdrop(data) {
        var face = settledFace(scene(data.beneath, data.over));
        var expected = data.expected === "window" ? testCase.Window.window.color : data.expected;
        verify(Qt.colorEqual(face.backdrop, expected), face.backdrop + " instead of " + expected);
    }

    function near(a, b) {
        var d = 1.01 / 255;
        return Math.abs(a.r - b.r) <= d && Math.abs(a.g - b.g) <= d && Math.abs(a.b - b.b) <= d;
    }

    // The disc over colour c.
    function blended(c) {
        var k = 1 - disc.a;
        return Qt.rgba(c.r * k, c.g * k, c.b * k, 1);
    }

    // A wind dial's face with its marks, labels and arc, drawn opaque over
    // the page's colour and blended over the same colour (a transparent
    // Rectangle between makes the colour unknown): every pixel within 1/255.
    function test_opaqueLooksBlended() {
        var ring = "CircularTickmarkLabel { objectName: 'ring'; x: 50; y: 50; width: 100; height: 100;"
                + " maximumValue: 359.99; labelStepSize: 30; minorTickmarkCount: 5; discColor: '" + disc + "';"
                + " rangeArcFrom: 20; rangeArcTo: 80; rangeArcWidth: 5; rangeArcColor: 'orange' }";
        var opaque = Qt.createQmlObject("import QtQuick; import \"qrc:/QT\"; Item { width: 200; height: 200; "
                                        + plain + ring + " }", testCase);
        var blendedScene = Qt.createQmlObject("import QtQuick; import \"qrc:/QT\"; Item { x: 240; width: 200;"
                                              + " height: 200; " + plain + " Rectangle { anchors.fill: parent;"
                                              + " color: 'transparent' } " + ring + " }", testCase);
        var faceA = settledFace(opaque, "marks"), faceB = settledFace(blendedScene, "marks");
        verify(Qt.colorEqual(faceA.backdrop, page));
        verify(Qt.colorEqual(faceB.backdrop, "transparent"));
        waitForRendering(blendedScene);
        var imageA = grabImage(opaque), imageB = grabImage(blendedScene);
        for (var y = 0; y < 200; ++y) {
            for (var x = 0; x < 200; ++x) {
                var p = imageA.pixel(x, y), q = imageB.pixel(x, y);
                verify(near(p, q), "(" + x + ", " + y + "): " + p + " opaque, " + q + " blended");
            }
        }
        // And the disc is there.
        verify(near(imageA.pixel(100, 100), blended(page)));
    }

    // A new page colour, or something put under the face, draws it again;
    // taken away, the face is opaque again.
    function test_changesDrawAgain() {
        var root = scene("Rectangle { objectName: 'page'; anchors.fill: parent; color: '#3a6f9c' }"
                         + " Rectangle { objectName: 'chart'; x: 0; y: 160; width: 200; height: 200;"
                         + " gradient: Gradient { GradientStop { position: 0; color: '#c08040' }"
                         + " GradientStop { position: 1; color: '#c08040' } } }");
        var face = settledFace(root);
        var pageItem = findChild(root, "page"), chart = findChild(root, "chart");
        verify(Qt.colorEqual(face.backdrop, page));
        var centre = function() { return grabImage(root).pixel(100, 100); };
        verify(near(centre(), blended(page)));

        var painted = face.paintCount;
        pageItem.color = "#208040";
        tryVerify(function() { return Qt.colorEqual(face.backdrop, "#208040"); });
        tryVerify(function() { return face.paintCount > painted; });
        tryVerify(function() { return near(centre(), blended(Qt.color("#208040"))); });

        chart.y = 0;
        tryVerify(function() { return Qt.colorEqual(face.backdrop, "transparent"); });
        tryVerify(function() { return near(centre(), blended(Qt.color("#c08040"))); });

        chart.y = 160;
        tryVerify(function() { return Qt.colorEqual(face.backdrop, "#208040"); });
        tryVerify(function() { return near(centre(), blended(Qt.color("#208040"))); });
    }
}
