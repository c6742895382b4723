import QtQuick
import QtTest
import "qrc:/QT"

// The circular gauge's ring and needle: counts of marks and labels, label
// values, angles, where the marks and labels are drawn, the empty range and
// steps of 0.
TestCase {
    id: testCase
    name: "CircularGauge"
    width: 660
    height: 340
    visible: true
    when: windowShown

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    Component {
        id: ringComponent
        CircularTickmarkLabel {
            width: 200
            height: 200
        }
    }

    Component {
        id: gaugeComponent
        CircularGauge {
            width: 200
            height: 200
        }
    }

    SignalSpy {
        id: marksSpy
        signalName: "marksChanged"
    }

    SignalSpy {
        id: labelsSpy
        signalName: "labelsChanged"
    }

    Component {
        id: referenceComponent
        ReferenceRing {}
    }

    function painterOf(root) {
        return findChild(root, "marks");
    }

    function shownLabels(ring) {
        return painterOf(ring).labelTexts.map(Number);
    }

    // Whether a mark of the ring's colour is drawn at gauge angle `angle`,
    // `fromRim` pixels inside the rim of an image of the ring's square.
    function drawnAt(image, ring, angle, fromRim) {
        var r = ring.outerRadius;
        var a = angle * Math.PI / 180;
        var c = image.pixel(Math.round(r + (r - fromRim) * Math.sin(a) - 0.5),
                            Math.round(r - (r - fromRim) * Math.cos(a) - 0.5));
        return c.r > 0.25;
    }

    function test_ringCounts_data() {
        return [
            { tag: "wind 0..359.99", max: 359.99, step: 10, labelStep: 30, minor: 5, majors: 36, minors: 180,
              labels: [0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330], angleRange: 360 },
            { tag: "0..12", max: 12, step: 1, labelStep: 2, minor: 4, majors: 13, minors: 48,
              labels: [0, 2, 4, 6, 8, 10, 12], angleRange: 290 },
        ];
    }

    function test_ringCounts(data) {
        var ring = createTemporaryObject(ringComponent, testCase, {
            maximumValue: data.max, tickmarkStepSize: data.step, labelStepSize: data.labelStep,
            minorTickmarkCount: data.minor,
            minimumValueAngle: data.angleRange === 360 ? 0 : -145,
            maximumValueAngle: data.angleRange === 360 ? 360 : 145 });
        verify(ring);
        compare(ring.tickmarkCount, data.majors);
        var painter = painterOf(ring);
        compare(painter.majorAngles.length, data.majors);
        compare(painter.minorAngles.length, data.minors);
        compare(ring.labelCount, data.labels.length);
        compare(ring.labelValues, data.labels);
        compare(shownLabels(ring), data.labels);
        // Marks a major step apart in value are that far apart in angle.
        fuzzyCompare(ring.tickmarkAngle(1) - ring.tickmarkAngle(0),
                     data.step * data.angleRange / data.max, 1e-9);
        // No minor mark lies on a major one.
        fuzzyCompare(ring.minorTickmarkAngle(data.minor - 1) + ring.minorSectionAngle, ring.tickmarkAngle(1), 1e-9);
        // The last major mark (6 px long) and the last minor one (3 px) are
        // drawn, and nothing halfway between the last major mark and the
        // minor one after it.
        waitForRendering(ring);
        var image = grabImage(ring);
        verify(drawnAt(image, ring, painter.majorAngles[data.majors - 1], 4));
        verify(drawnAt(image, ring, painter.minorAngles[data.minors - 1], 1.5));
        verify(!drawnAt(image, ring, painter.majorAngles[data.majors - 1] + ring.minorSectionAngle / 2, 1.5));
    }

    function test_labelStepZeroKeepsTheList() {
        var ring = createTemporaryObject(ringComponent, testCase, { maximumValue: 12, tickmarkStepSize: 1,
                                                                    labelStepSize: 2 });
        compare(ring.labelValues.length, 7);
        ring.labelStepSize = 0;
        compare(ring.labelCount, 0);
        // Nothing is drawn, yet the values stay for a step that comes back.
        compare(painterOf(ring).labelTexts.length, 0);
        compare(painterOf(ring).labelAngles.length, 0);
        ring.labelStepSize = 2;
        compare(shownLabels(ring), [0, 2, 4, 6, 8, 10, 12]);
        ring.tickmarkStepSize = 0;
        compare(painterOf(ring).majorAngles.length, 0);
        compare(painterOf(ring).minorAngles.length, 0);
        ring.tickmarkStepSize = -1;
        compare(painterOf(ring).majorAngles.length, 0);
    }

    function test_hiddenMarks() {
        var gauge = createTemporaryObject(gaugeComponent, testCase, { tickmarksVisible: false, value: 50,
                                                                      gaugeBackground: null });
        var painter = painterOf(gauge);
        compare(painter.majorAngles.length, 0);
        compare(painter.minorAngles.length, 0);
        compare(painter.labelTexts.length, 0);
        compare(gauge.needleRotation, 0);
        // Nothing of the ring on screen: the rim at the minimum's mark, the
        // label under it, and the needle still up.
        waitForRendering(gauge);
        var image = grabImage(gauge);
        verify(!drawnAt(image, gauge, -145, 3));
        verify(!drawnAt(image, gauge, -145, gauge.labelInset));
        verify(drawnAt(image, gauge, 0, 0.3 * gauge.outerRadius));
    }

    // A new value turns the needle only: the ring keeps its marks and labels
    // and is not drawn again.
    function test_valueKeepsTheMarks() {
        var gauge = createTemporaryObject(gaugeComponent, testCase, { value: 10 });
        var painter = painterOf(gauge);
        tryVerify(function() { return painter.paintCount > 0; });
        var paints = painter.paintCount;
        marksSpy.clear();
        labelsSpy.clear();
        marksSpy.target = painter;
        labelsSpy.target = painter;
        gauge.value = 80;
        fuzzyCompare(gauge.needleRotation, -145 + 0.8 * 290, 1e-9);
        waitForRendering(gauge);
        gauge.value = 30;
        waitForRendering(gauge);
        compare(marksSpy.count, 0);
        compare(labelsSpy.count, 0);
        compare(painter.paintCount, paints);
        // A new range draws it again.
        gauge.maximumValue = 50;
        tryVerify(function() { return painter.paintCount > paints; });
    }

    function test_needle_data() {
        return [
            { tag: "middle", min: 0, max: 100, value: 50, angle: 0 },
            { tag: "minimum", min: 0, max: 100, value: 0, angle: -145 },
            { tag: "beyond the maximum", min: 0, max: 100, value: 250, angle: 145 },
            { tag: "below the minimum", min: 10, max: 20, value: -5, angle: -145 },
            { tag: "empty range", min: 5, max: 5, value: 5, angle: -145 },
        ];
    }

    function test_needle(data) {
        var gauge = createTemporaryObject(gaugeComponent, testCase, { minimumValue: data.min, maximumValue: data.max,
                                                                      value: data.value });
        fuzzyCompare(gauge.needleRotation, data.angle, 1e-9);
        fuzzyCompare(gauge.valueToAngle(data.min), -145, 1e-9);
        verify(!isNaN(gauge.valueToAngle(data.value)));
    }

    // The painted ring against the same ring drawn item by item (each mark
    // a Rectangle, each label a Text), on the dials' scales: the two may
    // differ only in how their edges are smoothed and glyphs rasterised.
    function test_looksLikeItemByItem_data() {
        return [
            { tag: "wind dial", size: 200, max: 359.99, step: 10, labelStep: 30, minor: 5, from: 0, to: 360 },
            { tag: "wind dial turned by an axis of 200", size: 320, max: 359.99, step: 10, labelStep: 30,
              minor: 5, from: -200, to: 160 },
            { tag: "speedometer 0..5", size: 200, max: 5, step: 0.5, labelStep: 1, minor: 4, from: -145, to: 145 },
            { tag: "speedometer 0..60", size: 300, max: 60, step: 5, labelStep: 10, minor: 4, from: -145, to: 145 },
        ];
    }

    function test_looksLikeItemByItem(data) {
        var ring = createTemporaryObject(ringComponent, testCase, {
            width: data.size, height: data.size, maximumValue: data.max, tickmarkStepSize: data.step,
            labelStepSize: data.labelStep, minorTickmarkCount: data.minor, minimumValueAngle: data.from,
            maximumValueAngle: data.to });
        var reference = createTemporaryObject(referenceComponent, ring, { ring: ring, x: data.size + 10 });
        verify(ring && reference);
        tryVerify(function() { return painterOf(ring).paintCount > 0; });
        waitForRendering(reference);
        var items = grabImage(reference);
        var painted = grabImage(ring);
        // A painted pixel differs when its luminance (0..255) is more than
        // 64 from that of the reference's pixel and of each of its eight
        // neighbours: glyphs rasterised a pixel apart do not count, labels
        // 3 px off their circle make over a tenth of the inked pixels differ,
        // the painter itself under one in a hundred.
        function luminance(c) { return (c.r + c.g + c.b) * 255 / 3; }
        var inked = 0, far = 0;
        for (var y = 0; y < data.size; ++y) {
            for (var x = 0; x < data.size; ++x) {
                var lum = luminance(painted.pixel(x, y));
                inked += luminance(items.pixel(x, y)) > 25 ? 1 : 0;
                var near = false;
                for (var dy = -1; dy <= 1 && !near; ++dy) {
                    for (var dx = -1; dx <= 1 && !near; ++dx) {
                        var nx = Math.min(data.size - 1, Math.max(0, x + dx));
                        var ny = Math.min(data.size - 1, Math.max(0, y + dy));
                        near = Math.abs(lum - luminance(items.pixel(nx, ny))) <= 64;
                    }
                }
                far += near ? 0 : 1;
            }
        }
        verify(inked > 0);
        verify(far < 0.05 * inked, far + " of " + inked + " inked pixels differ");
    }
}
