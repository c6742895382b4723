pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_edit_mark {
    id: dlg

    OVDialogFixedSize {
        id: dlgfixed
        title: sync.isWaypoint ? "Edit Waypoint" : "Edit Mark"
        help: sync.isTemplate ? "overlay_templates" : (sync.isWaypoint ? "gettingStarted_routes" : "gettingStarted_Marks")
        contentsWidth: Math.min(availableWidth, 400)
        showAcceptButton: dlg.position_valid

        // Every field is read before the first write, which shows the
        // object again in the fields bound to it.
        onAccepted: {
            const name = nameField.text
            const position = positionField.text
            const alarms = alarmBox.checked
            const anchorText = anchorField.text
            const proximityText = proximityField.text
            const link = linkField.text
            sync.accepted()
            sync.name = name
            dlg.position = position
            dlg.save_alarms(alarms, anchorText, proximityText)
            dlg.link = link
        }

        contents: ColumnLayout {
            spacing: 10

            RowLayout {
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label {
                    text: qsTr("Name")
                    Layout.alignment: Qt.AlignBaseline
                }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    text: sync.name
                    selectByMouse: true
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            RowLayout {
                objectName: "positionRow"
                visible: !sync.isTemplate
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label {
                    text: qsTr("Position")
                    Layout.alignment: Qt.AlignBaseline
                }
                TextField {
                    id: positionField
                    objectName: "positionField"
                    text: dlg.position
                    selectByMouse: true
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                    onDisplayTextChanged: dlg.validate_position(displayText)
                }
                Image {
                    objectName: "positionMark"
                    source: dlg.position_valid ? "qrc:/checkmark.svg" : "qrc:/red_x.svg"
                    sourceSize.width: 16
                    sourceSize.height: 16
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
            }
            RowLayout {
                objectName: "alarmRow"
                visible: dlg.hasAlarms && !sync.isWaypoint
                Layout.preferredWidth: dlgfixed.contentsWidth
                DialogCheckBox {
                    id: alarmBox
                    objectName: "alarmBox"
                    checked: dlg.enable_alarms
                    text: checked ? "" : qsTr("Alarm")
                }
                GridLayout {
                    visible: alarmBox.checked
                    columns: 3
                    columnSpacing: 4
                    Layout.fillWidth: true
                    Layout.maximumWidth: 200
                    Label {
                        text: qsTr("Anchor: ")
                        Layout.alignment: Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: anchorField
                        objectName: "anchorField"
                        text: dlg.anchor_alarm
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        refused: dlg.refusesAlarm("anchor", text)
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: qsTr("meters")
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: qsTr("Proximity: ")
                        Layout.alignment: Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: proximityField
                        objectName: "proximityField"
                        text: dlg.prox_alarm
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        refused: dlg.refusesAlarm("proximity", text)
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: qsTr("meters")
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
            }
            DialogButton {
                id: iconButton
                objectName: "iconButton"
                text: "Icon"
                onClicked: dlg.clickedIcon(iconButton)
            }
            RowLayout {
                objectName: "linkRow"
                visible: !sync.isTemplate
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label {
                    text: qsTr("Link: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                TextField {
                    id: linkField
                    objectName: "linkField"
                    text: dlg.link
                    selectByMouse: true
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            Dlg_edit_syncable {
                id: sync
                objectName: "sync"
                rowWidth: dlgfixed.contentsWidth
            }
            Connections {
                target: sync
                function onAcceptChanges() { dlgfixed.accepted() }
            }
        }
    }
}
