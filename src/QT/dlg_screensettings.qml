import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

// One screen layout's name and the screen size it is chosen for.
CDlg_ScreenSettings {
    id: dlg

    OVDialogFixedSize {
        id: dialog
        title: "Edit Screen Layout"
        help: "gettingStarted_pages"
        onAccepted: {
            // Read every field before writing any: a write re-evaluates the
            // fields' bindings.
            const name = nameField.text
            const width = widthField.text
            const height = heightField.text
            const adjust = adjustBox.checked
            dlg.name = name
            dlg.applyText("screenwidth", width)
            dlg.applyText("screenheight", height)
            dlg.adjustGrid = adjust
        }

        contents: ColumnLayout {
            spacing: 20
            width: Math.min(350, dialog.availableWidth)

            Label {
                text: qsTr("Name for this screen layout:")
            }
            TextFieldWithClearButton {
                id: nameField
                objectName: "nameField"
                focus: true
                text: dlg.name
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
            }
            Label {
                text: qsTr("Selected when the screen/window size is approximately:")
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flow {
                spacing: 20
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignHCenter

                RowLayout {
                    Label {
                        text: qsTr("Width:")
                        Layout.alignment: Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: widthField
                        objectName: "widthField"
                        text: dlg.fieldText("screenwidth")
                        refused: !dlg.acceptsText("screenwidth", text)
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        Layout.preferredWidth: 30
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: dlg.units
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
                RowLayout {
                    Label {
                        text: qsTr("Height:")
                        Layout.alignment: Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: heightField
                        objectName: "heightField"
                        text: dlg.fieldText("screenheight")
                        refused: !dlg.acceptsText("screenheight", text)
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        Layout.preferredWidth: 30
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: dlg.units
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
            }
            CheckBox {
                id: adjustBox
                objectName: "adjustBox"
                text: qsTr("Adjust pages layout grids")
                checked: dlg.adjustGrid
            }
        }
    }
}
