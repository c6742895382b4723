import QtQuick
import QtTest
import "qrc:/QT"

// The circular gauge's ring and needle: counts of marks and labels, label
// values, angles, the empty range and steps of 0.
TestCase {
    id: testCase
    name: "CircularGauge"
    width: 300
    height: 300
    visible: true
    when: windowShown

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

    function repeater(root, name) {
        return findChild(root, name);
    }

    function labelValues(ring) {
        var labels = repeater(ring, "labels");
        var values = [];
        for (var i = 0; i < labels.count; ++i)
            values.push(Number(labels.itemAt(i).item.text)); // the text shown
        return values;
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
        compare(repeater(ring, "majorMarks").count, data.majors);
        compare(repeater(ring, "minorMarks").count, data.minors);
        verify(repeater(ring, "majorMarks").itemAt(data.majors - 1).item);
        verify(repeater(ring, "minorMarks").itemAt(data.minors - 1).item);
        compare(ring.labelCount, data.labels.length);
        compare(labelValues(ring), data.labels);
        // Marks a major step apart in value are that far apart in angle.
        fuzzyCompare(ring.tickmarkAngle(1) - ring.tickmarkAngle(0),
                     data.step * data.angleRange / data.max, 1e-9);
        // No minor mark lies on a major one.
        fuzzyCompare(ring.minorTickmarkAngle(data.minor - 1) + ring.minorSectionAngle, ring.tickmarkAngle(1), 1e-9);
    }

    function test_labelStepZeroKeepsTheList() {
        var ring = createTemporaryObject(ringComponent, testCase, { maximumValue: 12, tickmarkStepSize: 1,
                                                                    labelStepSize: 2 });
        compare(labelValues(ring).length, 7);
        ring.labelStepSize = 0;
        compare(ring.labelCount, 0);
        // Nothing is drawn, yet the values stay for a step that comes back.
        compare(repeater(ring, "labels").count, 0);
        ring.labelStepSize = 2;
        compare(labelValues(ring), [0, 2, 4, 6, 8, 10, 12]);
        ring.tickmarkStepSize = 0;
        compare(repeater(ring, "majorMarks").count, 0);
        compare(repeater(ring, "minorMarks").count, 0);
        ring.tickmarkStepSize = -1;
        compare(repeater(ring, "majorMarks").count, 0);
    }

    function test_hiddenMarks() {
        var gauge = createTemporaryObject(gaugeComponent, testCase, { tickmarksVisible: false, value: 50 });
        compare(repeater(gauge, "majorMarks").count, 0);
        compare(repeater(gauge, "minorMarks").count, 0);
        compare(repeater(gauge, "labels").count, 0);
        compare(gauge.needleRotation, 0);
    }

    // A new value turns the needle only: the marks and labels stay the
    // same objects.
    function test_valueKeepsTheMarks() {
        var gauge = createTemporaryObject(gaugeComponent, testCase, { value: 10 });
        var mark = repeater(gauge, "majorMarks").itemAt(3);
        var label = repeater(gauge, "labels").itemAt(2);
        verify(mark && label);
        gauge.value = 80;
        fuzzyCompare(gauge.needleRotation, -145 + 0.8 * 290, 1e-9);
        compare(repeater(gauge, "majorMarks").itemAt(3), mark);
        compare(repeater(gauge, "labels").itemAt(2), label);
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
}
