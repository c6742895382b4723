// A round gauge: background, the ring of tick marks and labels, the needle
// and a foreground, sized by outerRadius (half the smaller side). The value
// is held by a RangeModel, so it reads back limited to the range and the
// needle never leaves the scale. A new value turns only the needle; an
// empty range (maximum equal to minimum) puts the needle at
// minimumValueAngle. A disc of discColor and an arc along the rim from the
// value rangeArcFrom to rangeArcTo are drawn with the marks, under them.
import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0
// The components below are made by loaders and repeaters of this file yet
// see its ids, which qmllint 6.4 does not follow.
// qmllint disable unqualified

Control {
    id: gauge

    property alias minimumValue: range.minimumValue
    property alias maximumValue: range.maximumValue
    property alias value: range.value
    property alias stepSize: range.stepSize
    property bool tickmarksVisible: true
    readonly property real outerRadius: Math.min(width, height) * 0.5
    property real minimumValueAngle: -145
    property real maximumValueAngle: 145
    readonly property real angleRange: ring.angleRange
    property real needleRotation: range.maximumValue === range.minimumValue
                                  ? minimumValueAngle
                                  : minimumValueAngle + ((range.value - range.minimumValue)
                                                         / (range.maximumValue - range.minimumValue)) * angleRange
    property real tickmarkStepSize: 10
    property real tickmarkInset: 0
    readonly property int tickmarkCount: ring.tickmarkCount
    property int minorTickmarkCount: 4
    property real minorTickmarkInset: 0
    property real labelInset: outerRadius * 0.19
    property real labelStepSize: tickmarkStepSize
    readonly property int labelCount: ring.labelCount
    property alias discColor: ring.discColor
    property alias rangeArcFrom: ring.rangeArcFrom
    property alias rangeArcTo: ring.rangeArcTo
    property alias rangeArcRadius: ring.rangeArcRadius
    property alias rangeArcWidth: ring.rangeArcWidth
    property alias rangeArcColor: ring.rangeArcColor

    property Component gaugeBackground: Rectangle {
        width: gauge.outerRadius * 2
        height: width
        radius: width / 2
        color: "#60000000"
    }
    property Component needle: Rectangle {
        implicitWidth: gauge.outerRadius * 0.08
        implicitHeight: gauge.outerRadius * 0.8
        radius: width / 2
        y: 0
        color: "#FFFFFFFF"
        antialiasing: true
    }
    property Component foreground: Item {}

    function valueToAngle(value) {
        return ring.valueToAngle(value);
    }

    RangeModel {
        id: range
        minimumValue: 0
        maximumValue: 100
        value: 0
    }

    Item {
        id: panel
        anchors.fill: parent

        Loader {
            id: background
            width: gauge.outerRadius * 2
            height: width
            anchors.centerIn: parent
            sourceComponent: gauge.gaugeBackground
        }

        CircularTickmarkLabel {
            id: ring
            anchors.fill: background
            minimumValue: gauge.minimumValue
            maximumValue: gauge.maximumValue
            stepSize: gauge.stepSize
            tickmarksVisible: gauge.tickmarksVisible
            minimumValueAngle: gauge.minimumValueAngle
            maximumValueAngle: gauge.maximumValueAngle
            tickmarkStepSize: gauge.tickmarkStepSize
            tickmarkInset: gauge.tickmarkInset
            minorTickmarkCount: gauge.minorTickmarkCount
            minorTickmarkInset: gauge.minorTickmarkInset
            labelInset: gauge.labelInset
            labelStepSize: gauge.labelStepSize
        }

        Loader {
            id: needleLoader
            objectName: "needle"
            sourceComponent: gauge.needle
            x: panel.width / 2 - width / 2
            y: panel.height / 2 - height
            transform: Rotation {
                origin.x: needleLoader.width / 2
                origin.y: needleLoader.height
                angle: gauge.needleRotation
            }
        }

        Loader {
            id: foregroundLoader
            anchors.fill: background
            sourceComponent: gauge.foreground
        }
    }
}
