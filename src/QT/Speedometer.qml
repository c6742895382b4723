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

    // The recent speed range, drawn by the gauge with its disc and marks.
    function updated_range() {
        gauge.rangeArcFrom = speedData.minValue;
        gauge.rangeArcTo = speedData.maxValue;
    }
    Component.onCompleted: updated_range()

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
        discColor: "#60000000"
        rangeArcRadius: 0.99 * outerRadius
        rangeArcWidth: speedData.maxValue > 0 ? 0.02 * outerRadius : 0
        rangeArcColor: speedData.Material.accent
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
