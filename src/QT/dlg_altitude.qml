import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlgAltitudeSettings {
    id: dlg

    // The choice the program follows: without a barometer a blend is GPS
    // only, and a barometer alone gives no altitude.
    readonly property int usedMode: dlg.hasBarometer ? dlg.mode
                                  : dlg.mode === 3 ? 2 : dlg.mode === 1 ? 0 : dlg.mode

    OVDialogFixedSize {
        id: frame
        title: "Altitude"
        help: "altitude"

        onAccepted: {
            dlg.altitude = dlg.number(altitudeField.text)
            dlg.baro_time_sec = dlg.number(baroField.text)
            dlg.gps_time_min = dlg.number(gpsTimeField.text)
        }

        Component.onCompleted: {
            altitudeField.text = dlg.altitudeKnown ? dlg.altitude.toFixed(0) : ""
            baroField.text = dlg.baro_time_sec.toFixed(0)
            gpsTimeField.text = dlg.gps_time_min.toFixed(0)
        }

        contents: ColumnLayout {
            spacing: 8

            RowLayout {
                Label {
                    text: qsTr("Adjust Current Altitude: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: altitudeField
                    objectName: "altitudeField"
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    // Empty is no calibration while no altitude is known.
                    refused: (dlg.altitudeKnown || text.length > 0) && dlg.refuses("altitude", text)
                    Layout.preferredWidth: 60
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: dlg.altitudeUnits
                    Layout.alignment: Qt.AlignBaseline
                }
            }

            Rectangle {
                objectName: "modeGroup"
                radius: 6
                border.width: 1
                border.color: Material.foreground
                color: "transparent"
                Layout.fillWidth: true
                implicitWidth: modeColumn.implicitWidth + 20
                implicitHeight: modeColumn.implicitHeight + 20

                ColumnLayout {
                    id: modeColumn
                    anchors.centerIn: parent
                    spacing: -10

                    RadioButton {
                        objectName: "mode0"
                        text: qsTr("No altitude")
                        checked: dlg.usedMode === 0
                        onClicked: dlg.mode = 0
                    }
                    RadioButton {
                        objectName: "mode1"
                        text: qsTr("Barometer")
                        visible: dlg.hasBarometer
                        checked: dlg.usedMode === 1
                        onClicked: dlg.mode = 1
                    }
                    RadioButton {
                        objectName: "mode2"
                        text: qsTr("GPS Only")
                        checked: dlg.usedMode === 2
                        onClicked: {
                            dlg.mode = 2
                            if (dlg.gpsAltitudeKnown)
                                altitudeField.text = dlg.gpsAltitude.toFixed(1)
                        }
                    }
                    RadioButton {
                        objectName: "mode3"
                        text: qsTr("Blend GPS+Baro")
                        visible: dlg.hasBarometer
                        checked: dlg.usedMode === 3
                        onClicked: dlg.mode = 3
                    }
                    RadioButton {
                        objectName: "mode4"
                        text: qsTr("Terrain data")
                        checked: dlg.usedMode === 4
                        onClicked: dlg.mode = 4
                    }
                }
            }

            RowLayout {
                Label {
                    text: qsTr("GPS smoothing: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: gpsTimeField
                    objectName: "gpsTimeField"
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    enabled: dlg.mode === 2 || dlg.mode === 3
                    refused: dlg.refuses("gps_time_min", text)
                    Layout.preferredWidth: 35
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("(Minutes)")
                    Layout.alignment: Qt.AlignBaseline
                }
            }

            RowLayout {
                visible: dlg.hasBarometer
                Label {
                    text: qsTr("Barometer smoothing: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: baroField
                    objectName: "baroField"
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    enabled: dlg.mode === 1 || dlg.mode === 3
                    refused: dlg.refuses("baro_time_sec", text)
                    Layout.preferredWidth: 35
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("(Secs)")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
        }
    }
}
