pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_edit_track {
    id: dlg

    OVDialogFixedSize {
        id: dlgfixed
        title: "Edit Track"
        help: sync.isTemplate ? "overlay_templates" : "gettingStarted_track"
        contentsWidth: Math.min(availableWidth, 400)

        // The name is read before the panel's writes show the object again.
        onAccepted: {
            const name = nameField.text
            sync.accepted()
            sync.name = name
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
            GridLayout {
                objectName: "statistics"
                visible: !sync.isTemplate
                columns: 4
                Layout.preferredWidth: dlgfixed.contentsWidth

                component Caption: Label {
                    horizontalAlignment: Text.AlignRight
                    Layout.alignment: Qt.AlignRight
                }

                Caption { text: "Distance:" }
                Label { objectName: "distanceText"; text: dlg.distance }
                Caption { text: "  Elapsed:" }
                Label { objectName: "elapsedText"; text: dlg.elapsed }
                Caption { text: "Time Moving:" }
                Label { objectName: "movingText"; text: dlg.timeMoving }
                Caption { text: "  Avg Speed:" }
                Label { objectName: "avgSpeedText"; text: dlg.avgSpeed }
                Caption { text: "Moving Spd:" }
                Label { objectName: "movingSpeedText"; text: dlg.avgSpeedMoving }
                Caption { text: "  Max Speed:" }
                Label { objectName: "maxSpeedText"; text: dlg.maxSpeed }
                Caption { text: "Ascent:" }
                Label { objectName: "ascentText"; text: dlg.ascent }
                Caption { text: "  Descent:" }
                Label { objectName: "descentText"; text: dlg.descent }
                Caption { text: "Max Elev:" }
                Label { objectName: "maxElevText"; text: dlg.maxElevation }
            }
            DialogButton {
                id: appearanceButton
                objectName: "appearanceButton"
                text: "Appearance"
                onClicked: dlg.clickedAppearance(appearanceButton)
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
