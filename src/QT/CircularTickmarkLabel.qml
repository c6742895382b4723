// The ring of a circular gauge: major tick marks, minor tick marks between
// them and value labels, laid out on a circle of radius outerRadius from
// minimumValueAngle to maximumValueAngle (gauge angles: degrees, 0 up,
// clockwise). Each layer holds only what its counts ask for; a step of 0 or
// less gives no marks (or no labels) at all.
import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0
import "Utils.js" as Utils
// The components below are made by loaders and repeaters of this file yet
// see its ids, which qmllint 6.4 does not follow.
// qmllint disable unqualified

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

    property Component tickmark: Rectangle {
        implicitWidth: ring.outerRadius * 0.02
        implicitHeight: ring.outerRadius * 0.06
        antialiasing: true
        color: "#c8c8c8"
    }
    property Component minorTickmark: Rectangle {
        implicitWidth: ring.outerRadius * 0.01
        implicitHeight: ring.outerRadius * 0.03
        antialiasing: true
        color: "#c8c8c8"
    }
    property Component tickmarkLabel: Text {
        // The loader that holds this label carries its value (qmllint knows only its Item type).
        text: parent ? parent.labelValue : "" // qmllint disable type
        font.pixelSize: Math.max(6, ring.outerRadius * 0.12)
        color: "#c8c8c8"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        antialiasing: true
    }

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

    // The label values; rebuilt when the range or a step changes, kept as
    // they are while the label step is 0.
    function rebuildLabels() {
        if (labelStepSize === 0)
            return;
        var count = labelStepSize > 0 ? Math.floor((maximumValue - minimumValue) / labelStepSize + 1) : 0;
        while (labels.count < count)
            labels.append({ "value": 0 });
        while (labels.count > count)
            labels.remove(labels.count - 1);
        var index = 0;
        for (var value = minimumValue; value <= maximumValue && index < labels.count; value += labelStepSize)
            labels.setProperty(index++, "value", value);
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

    ListModel {
        id: labels
    }

    // A mark's top-left corner sits on the centre, moved up to the circle
    // of radius R - inset, then the mark is turned about the centre so that
    // it is centred on its angle and points at the centre.
    component Mark: Loader {
        id: mark
        required property int index
        property real markAngle: 0
        property real markValue: 0
        property real inset: 0
        readonly property QtObject styleData: QtObject {
            readonly property int index: mark.index
            readonly property real value: mark.markValue
        }
        x: ring.outerRadius
        y: inset
        transform: Rotation {
            origin.x: 0
            origin.y: ring.outerRadius - mark.inset
            angle: mark.markAngle - (ring.outerRadius > 0 ? Utils.radToDeg(mark.width / ring.outerRadius) / 2 : 0)
        }
    }

    Item {
        id: majorLayer
        width: ring.outerRadius * 2
        height: width
        anchors.centerIn: parent
        visible: ring.tickmarksVisible && ring.tickmark !== null
        Repeater {
            objectName: "majorMarks"
            model: majorLayer.visible ? ring.tickmarkCount : 0
            delegate: Mark {
                markAngle: ring.tickmarkAngle(index)
                markValue: ring.tickmarkValue(index)
                inset: ring.tickmarkInset
                sourceComponent: ring.tickmark
            }
        }
    }

    Item {
        id: minorLayer
        width: ring.outerRadius * 2
        height: width
        anchors.centerIn: parent
        visible: ring.tickmarksVisible && ring.minorTickmark !== null
        Repeater {
            objectName: "minorMarks"
            model: minorLayer.visible ? ring.minorCount : 0
            delegate: Mark {
                markAngle: ring.minorTickmarkAngle(index)
                markValue: ring.minorTickmarkValue(index)
                inset: ring.minorTickmarkInset
                sourceComponent: ring.minorTickmark
            }
        }
    }

    Item {
        id: labelLayer
        width: ring.outerRadius * 2
        height: width
        anchors.centerIn: parent
        visible: ring.tickmarksVisible && ring.tickmarkLabel !== null
        Repeater {
            objectName: "labels"
            model: labelLayer.visible && ring.labelStepSize > 0 ? labels : null
            delegate: Loader {
                id: label
                required property int index
                required property real value
                readonly property real labelValue: value
                readonly property QtObject styleData: QtObject {
                    readonly property int index: label.index
                    readonly property real value: label.value
                }
                sourceComponent: ring.tickmarkLabel
                readonly property point at: Utils.centerAlongCircle(ring.outerRadius, ring.outerRadius, width, height,
                                                                    Utils.degToRadOffset(ring.labelAngle(index)),
                                                                    ring.outerRadius - ring.labelInset)
                x: at.x
                y: at.y
            }
        }
    }

    Component.onCompleted: rebuildLabels()
}
