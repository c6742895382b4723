import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_gps_setup {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "GPS Setup"
        help: "gettingStarted_GPS"
        contentsWidth: Math.min(availableWidth, 300)

        onAccepted: {
            dlg.show_vector = vectorBox.checked
            dlg.show_compass = compassBox.checked
            dlg.velocity_vector_scale = dlg.number(scaleField.text)
            dlg.show_range_ring = ringBox.checked
            dlg.range_ring_radius = dlg.number(radiusField.text)
            dlg.backgroundMode = backgroundBox.checked ? 1 : 0
        }

        Component.onCompleted: {
            vectorBox.checked = dlg.show_vector
            scaleField.text = Math.round(dlg.velocity_vector_scale).toString()
            compassBox.checked = dlg.show_compass
            backgroundBox.checked = dlg.backgroundMode !== 0
            ringBox.checked = dlg.show_range_ring
            radiusField.text = dlg.range_ring_radius.toFixed(1)
        }

        contents: ColumnLayout {
            spacing: 4

            CheckBox {
                id: vectorBox
                objectName: "vectorBox"
                text: qsTr("Velocity Vector")
            }
            RowLayout {
                visible: vectorBox.checked
                Label {
                    text: qsTr("Vector Scale: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: scaleField
                    objectName: "scaleField"
                    implicitWidth: 30
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    refused: dlg.refuses("velocity_vector_scale", text)
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("minutes")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            CheckBox {
                id: compassBox
                objectName: "compassBox"
                text: qsTr("Compass")
                visible: dlg.has_compass
            }
            CheckBox {
                id: backgroundBox
                objectName: "backgroundBox"
                text: qsTr("Record track in Background")
                visible: dlg.numberOfbackgroundModes > 0
            }
            CheckBox {
                id: ringBox
                objectName: "ringBox"
                text: qsTr("Range Ring")
                onToggled: if (checked && dlg.numRangeRings < 1) dlg.numRangeRings = 1
            }
            RowLayout {
                visible: ringBox.checked
                Label {
                    text: qsTr("Radius: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: radiusField
                    objectName: "radiusField"
                    implicitWidth: 30
                    selectByMouse: true
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    refused: dlg.refuses("range_ring_radius", text)
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: dlg.range_ring_units
                    Layout.alignment: Qt.AlignBaseline
                }
                DialogShapedButton {
                    objectName: "ringsDown"
                    implicitWidth: 36
                    text: "-"
                    enabled: dlg.numRangeRings > 1
                    Layout.leftMargin: 12
                    onClicked: dlg.numRangeRings = dlg.numRangeRings - 1
                }
                Label {
                    objectName: "ringCount"
                    text: dlg.numRangeRings
                }
                DialogShapedButton {
                    objectName: "ringsUp"
                    implicitWidth: 36
                    text: "+"
                    enabled: dlg.numRangeRings < 5
                    onClicked: dlg.numRangeRings = dlg.numRangeRings + 1
                }
            }
            RowLayout {
                Layout.preferredWidth: frame.contentsWidth
                Label { text: qsTr("Color:") }
                CPaintedIcon {
                    objectName: "gpsIcon"
                    implicitWidth: 32
                    implicitHeight: 32
                    iconName: "gps_icon2"
                    iconColor: dlg.gpsColor
                }
                DialogShapedButton {
                    objectName: "colorButton"
                    text: qsTr("Change")
                    onClicked: dlg.onClickedColor(this)
                }
            }
            DialogShapedButton {
                objectName: "connectionButton"
                text: qsTr("Data Connection")
                visible: dlg.advanced_connection
                onClicked: dlg.onClickedDataConnection(this)
            }
            DialogShapedButton {
                objectName: "debugButton"
                text: dlg.is_debugging ? qsTr("End Debug") : qsTr("NMEA Debug")
                visible: dlg.connection_debuggable
                onClicked: dlg.onClickedDebug()
            }
        }
    }
}
