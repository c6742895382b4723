pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_edit_route {
    id: dlg

    OVDialogFixedSize {
        id: dlgfixed
        title: "Edit Route"
        help: sync.isTemplate ? "overlay_templates" : "gettingStarted_routes"
        contentsWidth: Math.min(availableWidth, 400)

        // Every field is read before the first write, which shows the
        // object again in the fields bound to it.
        onAccepted: {
            const name = nameField.text
            const alarms = alarmBox.checked
            const geofenceChosen = geofence.checked
            const exclusionChosen = exclusion.checked
            const crossTrack = crossTrackField.text
            sync.accepted()
            sync.name = name
            dlg.save_alarms(alarms, geofenceChosen, exclusionChosen, crossTrack)
        }

        contents: ColumnLayout {
            spacing: 10

            RowLayout {
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label {
                    text: qsTr("Name: ")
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
            Flow {
                objectName: "figures"
                visible: !sync.isTemplate
                spacing: 10
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label { text: qsTr("Distance: ") }
                Label {
                    objectName: "distanceText"
                    text: dlg.distance
                }
                Label { text: qsTr("Est Time: ") }
                Label {
                    objectName: "timeText"
                    text: dlg.estimatedTime
                }
            }
            Flow {
                objectName: "elevation"
                visible: dlg.hasElevation && !sync.isTemplate
                spacing: 10
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label { text: qsTr("Ascent: ") }
                Label {
                    objectName: "ascentText"
                    text: dlg.ascent
                }
                Label { text: qsTr("Descent: ") }
                Label {
                    objectName: "descentText"
                    text: dlg.descent
                }
                Label { text: qsTr("Max Elev: ") }
                Label {
                    objectName: "maxElevText"
                    text: dlg.maxElevation
                }
            }
            Flow {
                spacing: 20
                Layout.preferredWidth: dlgfixed.contentsWidth
                DialogButton {
                    id: appearanceButton
                    objectName: "appearanceButton"
                    text: "Appearance"
                    onClicked: dlg.clickedAppearance(appearanceButton)
                }
                DialogButton {
                    id: waypointsButton
                    objectName: "waypointsButton"
                    text: "Waypoints"
                    onClicked: dlg.clickedWaypoints(waypointsButton)
                }
                DialogButton {
                    id: settingsButton
                    objectName: "settingsButton"
                    icon.source: "qrc:/settings.svg"
                    onClicked: dlg.clickedSettings(settingsButton)
                }
            }
            RowLayout {
                objectName: "alarmRow"
                visible: dlg.hasAlarms
                Layout.preferredWidth: dlgfixed.contentsWidth
                DialogCheckBox {
                    id: alarmBox
                    objectName: "alarmBox"
                    text: qsTr("Alarm")
                    checked: dlg.alarmsOn
                }
                RowLayout {
                    visible: alarmBox.checked
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.maximumWidth: 200
                    ButtonGroup { id: alarmKind }
                    RadioButton {
                        id: geofence
                        objectName: "geofence"
                        text: qsTr("Geofence")
                        checked: dlg.geofenceAlarm
                        ButtonGroup.group: alarmKind
                    }
                    RadioButton {
                        id: exclusion
                        objectName: "exclusion"
                        text: qsTr("Exclusion")
                        checked: dlg.exclusionAlarm
                        ButtonGroup.group: alarmKind
                    }
                }
            }
            RowLayout {
                objectName: "crossTrackRow"
                visible: alarmBox.checked && alarmBox.visible
                Layout.preferredWidth: dlgfixed.contentsWidth
                Label {
                    text: qsTr("CrossTrack Alarm: ")
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: crossTrackField
                    objectName: "crossTrackField"
                    text: dlg.crosstrack_alarm
                    selectByMouse: true
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    refused: dlg.refuses("crosstrack_alarm", text)
                    Layout.preferredWidth: 80
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr(" m")
                    horizontalAlignment: Text.AlignLeft
                    Layout.preferredWidth: 50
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
