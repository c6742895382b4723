// The ring of a circular gauge: major tick marks, minor tick marks between
// them and value labels, laid out on a circle of radius outerRadius from
// minimumValueAngle to maximumValueAngle (gauge angles: degrees, 0 up,
// clockwise). Each layer holds only what its counts ask for; a step of 0 or
// less gives no marks (or no labels) at all. The ring works out the angles
// and values; one TickmarkPainter draws the three layers, so a wind dial's
// 230 marks cost one item and are drawn again only when the range, a step
// or the size changes. The same item draws the face under them: a disc of
// discColor and an arc along the rim between the values rangeArcFrom and
// rangeArcTo (none unless rangeArcTo > rangeArcFrom or while rangeArcWidth
// is 0), so a dial is one blended layer under its needle.
import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

Control {
    id: ring

    property alias minimumValue: range.minimumValue
    property alias maximumValue: range.maximumValue
    property alias stepSize: range.stepSize

    property real minimumValueAngle: -145
    property real maximumValueAngle: 145
    readonly property real angleRange: maximumValueAngle - minimumValueAngle

    property real tickmarkStepSize: 10
    property real tickmarkInset: 0
    readonly property int tickmarkCount: tickmarkStepSize > 0 ? Math.floor(realTickCount) : 0
    property int minorTickmarkCount: 4
    property real minorTickmarkInset: 0
    property real labelInset: outerRadius * 0.19
    property real labelStepSize: tickmarkStepSize
    readonly property int labelCount: labelStepSize > 0 ? Math.floor((maximumValue - minimumValue) / labelStepSize + 1) : 0
    property bool tickmarksVisible: true
    readonly property real outerRadius: Math.min(width, height) * 0.5

    // The look of the marks and labels.
    readonly property size tickmarkSize: Qt.size(outerRadius * 0.02, outerRadius * 0.06)
    readonly property size minorTickmarkSize: Qt.size(outerRadius * 0.01, outerRadius * 0.03)
    readonly property int labelPixelSize: Math.max(6, outerRadius * 0.12)
    readonly property color tickmarkColor: "#c8c8c8"

    // The face under the marks.
    property color discColor: "transparent"
    property real rangeArcFrom: 0
    property real rangeArcTo: 0
    property real rangeArcRadius: outerRadius
    property real rangeArcWidth: 0
    property color rangeArcColor: "white"

    // The label values, rebuilt when the range or a step changes and kept as
    // they are while the label step is 0.
    property var labelValues: []

    function valueToAngle(value) {
        if (maximumValue === minimumValue)
            return minimumValueAngle;
        return (maximumValueAngle - minimumValueAngle) * (value - minimumValue) / (maximumValue - minimumValue)
                + minimumValueAngle;
    }

    // Layout of the sections (see the counts above).
    readonly property real valueSpan: maximumValue - minimumValue
    readonly property real realTickCount: valueSpan / tickmarkStepSize + 1
    function usedAngle(count, step) {
        return valueSpan > 0 ? ((count - 1) * step / valueSpan) * angleRange : 0;
    }
    readonly property real majorSectionAngle: tickmarkCount > 1 ? usedAngle(tickmarkCount, tickmarkStepSize) / (tickmarkCount - 1) : 0
    readonly property real majorSectionValue: tickmarkCount > 1 ? valueSpan / (tickmarkCount - 1) : 0
    readonly property real minorSectionAngle: majorSectionAngle / (minorTickmarkCount + 1)
    readonly property real minorSectionValue: majorSectionValue / (minorTickmarkCount + 1)
    readonly property real labelSectionAngle: labelCount > 1 ? usedAngle(labelCount, labelStepSize) / (labelCount - 1) : 0
    readonly property int minorCount: (tickmarkCount > 0 && minorTickmarkCount > 0)
                                      ? Math.floor(minorTickmarkCount * (tickmarkCount - 1)
                                                   + (realTickCount - tickmarkCount) * (minorTickmarkCount + 1))
                                      : 0

    function tickmarkAngle(i) {
        return i * majorSectionAngle + minimumValueAngle;
    }
    function tickmarkValue(i) {
        return i * majorSectionValue + minimumValue;
    }
    function minorTickmarkAngle(m) {
        var j = Math.floor(m / minorTickmarkCount);
        return tickmarkAngle(j) + (m % minorTickmarkCount) * minorSectionAngle + minorSectionAngle;
    }
    function minorTickmarkValue(m) {
        var j = Math.floor(m / minorTickmarkCount);
        return tickmarkValue(j) + (m % minorTickmarkCount) * minorSectionValue + minorSectionValue;
    }
    function labelAngle(n) {
        return n * labelSectionAngle + minimumValueAngle;
    }

    // The angles of every major mark, minor mark and shown label.
    readonly property var tickmarkAngles: {
        var angles = new Array(tickmarkCount);
        for (var i = 0; i < tickmarkCount; ++i)
            angles[i] = tickmarkAngle(i);
        return angles;
    }
    readonly property var minorTickmarkAngles: {
        var angles = new Array(minorCount);
        for (var m = 0; m < minorCount; ++m)
            angles[m] = minorTickmarkAngle(m);
        return angles;
    }
    readonly property var labelAngles: {
        var angles = [];
        if (labelStepSize > 0) {
            for (var n = 0; n < labelValues.length; ++n)
                angles.push(labelAngle(n));
        }
        return angles;
    }

    function rebuildLabels() {
        if (labelStepSize === 0)
            return;
        var count = labelStepSize > 0 ? Math.floor((maximumValue - minimumValue) / labelStepSize + 1) : 0;
        var values = labelValues.slice(0, count);
        while (values.length < count)
            values.push(0);
        var index = 0;
        for (var value = minimumValue; value <= maximumValue && index < values.length; value += labelStepSize)
            values[index++] = value;
        labelValues = values;
    }
    onMinimumValueChanged: rebuildLabels()
    onMaximumValueChanged: rebuildLabels()
    onTickmarkStepSizeChanged: rebuildLabels()
    onLabelStepSizeChanged: rebuildLabels()

    RangeModel {
        id: range
        minimumValue: 0
        maximumValue: 100
        stepSize: 0
    }

    TickmarkPainter {
        id: marks
        objectName: "marks"
        width: ring.outerRadius * 2
        height: width
        anchors.centerIn: parent
        color: ring.tickmarkColor
        majorAngles: ring.tickmarksVisible ? ring.tickmarkAngles : []
        majorSize: ring.tickmarkSize
        majorInset: ring.tickmarkInset
        minorAngles: ring.tickmarksVisible ? ring.minorTickmarkAngles : []
        minorSize: ring.minorTickmarkSize
        minorInset: ring.minorTickmarkInset
        labelAngles: ring.tickmarksVisible ? ring.labelAngles : []
        labelTexts: ring.tickmarksVisible && ring.labelStepSize > 0 ? ring.labelValues.map(String) : []
        labelDistance: ring.outerRadius - ring.labelInset
        labelPixelSize: ring.labelPixelSize
        discColor: ring.discColor
        arcFrom: ring.valueToAngle(ring.rangeArcFrom)
        arcTo: ring.valueToAngle(ring.rangeArcTo)
        arcRadius: ring.rangeArcRadius
        arcWidth: ring.rangeArcWidth
        arcColor: ring.rangeArcColor
    }

    Component.onCompleted: rebuildLabels()
}
