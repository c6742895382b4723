pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

// The part every property editor shares, placed at the foot of its content
// column: notes, category, flags, dates and the View, Save as and Delete
// buttons. `rowWidth` is the editor frame's contentsWidth.
CDlg_edit_syncable {
    id: sync

    property real rowWidth: 300

    // Writes the panel's fields into the object (the editor's accept handler).
    signal accepted()

    // Every field is read before the first write: a write tells the fields
    // bound to the panel to show the object again.
    onAccepted: {
        const categoryText = categoryField.text
        const notesText = notes.text
        const visibleState = sync.stateOf(visibleBox)
        const lockedState = sync.stateOf(lockedBox)
        const syncState = sync.stateOf(syncBox)
        sync.category = categoryText
        sync.comment = notesText
        sync.is_visible = visibleState
        sync.is_locked = lockedState
        sync.is_syncable = syncState
    }

    function stateOf(box: CheckBox): int {
        return box.checkState === Qt.Checked ? 2 : (box.checkState === Qt.Unchecked ? 0 : 1)
    }

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    component FlagBox: DialogCheckBox {
        property int state: 0
        tristate: true
        checkState: state === 2 ? Qt.Checked : (state === 1 ? Qt.PartiallyChecked : Qt.Unchecked)
        // The user can never choose the partly-checked state.
        nextCheckState: function() { return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked }
    }

    ColumnLayout {
        id: column
        spacing: 8

        RowLayout {
            objectName: "notesRow"
            visible: !sync.isTemplate
            Layout.preferredWidth: sync.rowWidth
            Label {
                text: qsTr("Notes: ")
                Layout.alignment: Qt.AlignBaseline
            }
            TextArea {
                id: notes
                objectName: "notes"
                text: sync.comment
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
            }
        }
        RowLayout {
            objectName: "categoryRow"
            visible: !sync.isWaypoint
            Layout.preferredWidth: sync.rowWidth
            Label {
                text: qsTr("Category: ")
                Layout.alignment: Qt.AlignBaseline
            }
            TextField {
                id: categoryField
                objectName: "categoryField"
                text: sync.category
                selectByMouse: true
                rightPadding: categoryButton.width
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBaseline
                ToolButton {
                    id: categoryButton
                    objectName: "categoryButton"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    flat: true
                    icon.source: "qrc:/menubutton.svg"
                    background: Item {}
                    onClicked: sync.onMoveToCategory(categoryButton)
                }
            }
        }
        Flow {
            objectName: "flagsRow"
            visible: !sync.isWaypoint
            spacing: 20
            Layout.preferredWidth: sync.rowWidth
            FlagBox {
                id: visibleBox
                objectName: "visibleBox"
                text: qsTr("Visible")
                state: sync.is_visible
            }
            FlagBox {
                id: lockedBox
                objectName: "lockedBox"
                text: qsTr("Locked")
                state: sync.is_locked
            }
            FlagBox {
                id: syncBox
                objectName: "syncBox"
                text: qsTr("Syncable")
                state: sync.is_syncable
            }
        }
        GridLayout {
            objectName: "datesGrid"
            visible: !sync.isWaypoint && !sync.isTemplate
            columns: 2
            Label { text: qsTr("Created: ") }
            Label {
                objectName: "createdText"
                text: sync.created
            }
            Label { text: qsTr("Modified: ") }
            Label {
                objectName: "modifiedText"
                text: sync.modified
            }
        }
        Flow {
            objectName: "buttonsRow"
            visible: !sync.isTemplate
            spacing: 20
            Layout.preferredWidth: sync.rowWidth
            DialogButton {
                objectName: "viewButton"
                text: qsTr("View")
                onClicked: sync.onView()
            }
            DialogButton {
                objectName: "shareButton"
                text: sync.isMobile ? qsTr("Share") : qsTr("Save as...")
                visible: sync.canShare && !sync.isWaypoint
                onClicked: sync.onShare()
            }
            DialogButton {
                id: deleteButton
                objectName: "deleteButton"
                text: qsTr("Delete")
                onClicked: {
                    sync.is_locked = sync.stateOf(lockedBox)
                    sync.onDelete(deleteButton)
                }
            }
        }
    }
}
