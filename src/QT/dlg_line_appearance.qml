pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_line_appearance {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: dlg.title

        contents: ColumnLayout {
            spacing: 10

            Rectangle {
                objectName: "chosenColor"
                color: dlg.selectedColor
                border.width: 1
                border.color: Material.foreground
                radius: 4
                Layout.fillWidth: true
                implicitHeight: 24
            }
            GridLayout {
                columns: 4
                columnSpacing: 6
                rowSpacing: 6

                Repeater {
                    model: dlg.palette
                    delegate: Rectangle {
                        id: swatch
                        required property color modelData
                        required property int index
                        objectName: "swatch" + index
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 4
                        color: modelData
                        border.width: Qt.colorEqual(dlg.selectedColor, modelData) ? 3 : 1
                        border.color: Qt.colorEqual(dlg.selectedColor, modelData) ? Material.accent : Material.foreground
                        TapHandler {
                            onTapped: dlg.selectedColor = swatch.modelData
                        }
                    }
                }
            }
        }
    }
}
