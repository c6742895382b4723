// The wind dial: the needle at the wind angle on a 0-360 ring turned so that
// `axis` is at the top, the wind's recent swing as an arc, the wind speed
// text, and the mast and boat markers (or a centre disc when there is
// neither). Angles of 900 or more are no angle.
import QtQuick
// Used through windData.Material, which qmllint 6.4 does not count as a use of the import.
import QtQuick.Controls.Material // qmllint disable unused-imports
import com.orvane.ov 1.0

CWindDial {
    id: windData
    width: 200
    height: 200

    readonly property real radius: Math.min(width, height) / 2
    readonly property color needleColour: windData.Material.accent

    // The wind's recent swing, drawn by the gauge with its disc and marks:
    // range_min and range_max are canvas angles (radians, 0 east), the
    // gauge takes values of its scale.
    function arcValue(radians) {
        return (radians * 180 / Math.PI + 90 - gauge.minimumValueAngle) * gauge.maximumValue / 360;
    }
    function updated_range() {
        gauge.rangeArcFrom = arcValue(windData.range_min);
        gauge.rangeArcTo = arcValue(windData.range_max);
    }
    Component.onCompleted: updated_range()

    CircularGauge {
        id: gauge
        objectName: "gauge"
        anchors.fill: parent
        minimumValue: 0
        maximumValue: 359.99
        value: windData.value
        minimumValueAngle: -windData.axis
        maximumValueAngle: -windData.axis + 360
        labelStepSize: 30
        minorTickmarkCount: 5
        discColor: "#60000000"
        rangeArcRadius: 0.95 * windData.radius
        rangeArcWidth: windData.range_max > windData.range_min ? 0.08 * windData.radius : 0
        rangeArcColor: windData.Material.accent
        // Made by the gauge's loader yet sees this file's ids, which qmllint
        // 6.4 does not follow.
        // qmllint disable unqualified
        needle: Rectangle {
            implicitWidth: windData.radius * 0.06
            implicitHeight: windData.radius * 0.8
            radius: width / 2
            antialiasing: true
            color: windData.needleColour
        }
        // qmllint enable unqualified
        gaugeBackground: Item {}
        foreground: Item {}
    }

    FittedText {
        id: speed_item
        objectName: "speed"
        text: windData.speed
        color: "white"
        font.bold: true
        font.family: "Roboto"
        maximumPointSize: 300
        minimumPointSize: 10
        x: 8
        width: windData.width - 16
        y: windData.height / 2 + 0.2 * windData.radius
        height: 0.5 * windData.radius
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignTop
        // Upright and at one of a few sizes: glyphs kept as pixels at their
        // size cost a frame far less than scalable ones, shaded pixel by
        // pixel in every frame.
        renderType: Text.NativeRendering
    }

    Canvas {
        objectName: "mast"
        // Only as large as the marker and its stroke, on the dial's centre:
        // whole-pixel margins keep the centre where it is on the dial.
        readonly property real extent: 0.6 * windData.radius + 8
        x: Math.max(0, Math.floor((windData.width - extent) / 2))
        y: Math.max(0, Math.floor((windData.height - extent) / 2))
        width: windData.width - 2 * x
        height: windData.height - 2 * y
        visible: windData.mast < 900
        rotation: visible ? windData.mast : 0
        onPaint: {
            var ctx = getContext("2d");
            ctx.reset();
            var m = windData.radius / 10;
            var cx = width / 2;
            var cy = height / 2;
            ctx.beginPath();
            ctx.moveTo(cx, cy + 3 * m);
            ctx.arc(cx, cy, m, 2.8018, 0.3398, false);
            ctx.closePath();
            ctx.fillStyle = "#FF8090B0";
            ctx.fill();
            ctx.strokeStyle = "white";
            ctx.lineWidth = 3;
            ctx.stroke();
        }
    }

    Canvas {
        objectName: "boat"
        readonly property real extent: 0.42 * windData.radius + 8
        x: Math.max(0, Math.floor((windData.width - extent) / 2))
        y: Math.max(0, Math.floor((windData.height - extent) / 2))
        width: windData.width - 2 * x
        height: windData.height - 2 * y
        visible: windData.boat < 900
        rotation: visible ? windData.boat : 0
        onPaint: {
            var ctx = getContext("2d");
            ctx.reset();
            var b = 0.07 * windData.radius;
            var cx = width / 2;
            var cy = height / 2;
            ctx.beginPath();
            ctx.moveTo(cx, cy - 3 * b);
            ctx.lineTo(cx + b, cy);
            ctx.lineTo(cx + b, cy + 2 * b);
            ctx.lineTo(cx - b, cy + 2 * b);
            ctx.lineTo(cx - b, cy);
            ctx.closePath();
            ctx.fillStyle = "#FF8090B0";
            ctx.fill();
            ctx.strokeStyle = "white";
            ctx.lineWidth = 3;
            ctx.stroke();
        }
    }

    Rectangle {
        objectName: "centre"
        width: windData.radius * 0.2
        height: width
        radius: width / 2
        color: "#FF8090B0"
        anchors.centerIn: parent
        visible: windData.mast > 900 && windData.boat > 900
    }
}
