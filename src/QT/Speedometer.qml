// The speedometer dial: speed needle on a scale from 0 to topSpeed, the
// recent speed range as an arc, and the title under the centre.
import QtQuick
// Used through speedData.Material, which qmllint 6.4 does not count as a use of the import.
import QtQuick.Controls.Material // qmllint disable unused-imports
import com.orvane.ov 1.0

CSpeedometer {
    id: speedData
    width: 200
    height: 200

    readonly property real radius: Math.min(width, height) / 2

    function updated_range() {
        range_arc.requestPaint();
    }

    Rectangle {
        objectName: "disc"
        width: gauge.outerRadius * 2
        height: width
        radius: width / 2
        color: "#60000000"
        anchors.centerIn: parent
    }

    Canvas {
        id: range_arc
        objectName: "range_arc"
        width: speedData.width
        height: speedData.height
        visible: speedData.maxValue > 0
        onPaint: {
            var ctx = getContext("2d");
            ctx.reset();
            var r = 0.99 * gauge.outerRadius;
            var start = (gauge.valueToAngle(speedData.minValue) - 90) * 3.14159265358979 / 180;
            var end = (gauge.valueToAngle(speedData.maxValue) - 90) * 3.14159265358979 / 180;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, r, start, end, false);
            ctx.lineWidth = 0.02 * gauge.outerRadius;
            ctx.strokeStyle = speedData.Material.accent;
            ctx.stroke();
        }
    }

    CircularGauge {
        id: gauge
        objectName: "gauge"
        anchors.fill: parent
        minimumValue: 0
        maximumValue: speedData.topSpeed
        value: speedData.value
        tickmarkStepSize: speedData.majorStepSize
        labelStepSize: speedData.stepSize
        gaugeBackground: Item {}
        // The needle is the gauge's own (0.08 R x 0.8 R, white). The
        // foreground is made by the gauge's loader yet sees this file's ids,
        // which qmllint 6.4 does not follow.
        // qmllint disable unqualified
        foreground: Item {
            Rectangle {
                width: speedData.radius * 0.2
                height: width
                radius: width / 2
                color: "#FF8090B0"
                anchors.centerIn: parent
            }
            Text {
                objectName: "title"
                width: gauge.outerRadius * 0.4
                height: gauge.outerRadius * 0.25
                anchors.horizontalCenter: parent.horizontalCenter
                y: gauge.outerRadius * 1.4
                text: speedData.title
                color: "white"
                font.bold: true
                font.family: "Roboto"
                font.pointSize: 20
                minimumPointSize: 5
                fontSizeMode: Text.Fit
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        // qmllint enable unqualified
    }
}
