pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_icon {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Change Icon"
        draggable: !iconCombo.popup.visible

        onAccepted: dlg.icon_index = iconCombo.currentIndex

        contents: ColumnLayout {
            spacing: 10

            GridLayout {
                id: palette
                columns: 6
                columnSpacing: 8
                rowSpacing: 8

                Repeater {
                    model: 25
                    delegate: Button {
                        id: swatch
                        required property int index
                        readonly property color swatchColor: index < 12 ? Qt.hsla(index / 12, 1, 0.5, 1)
                                                           : (index < 24 ? Qt.hsla((index - 12) / 12, 0.5, 0.5, 1)
                                                                         : Qt.hsla(0, 0, 0.5, 1))
                        readonly property bool similar: {
                            const c = dlg.selectedColor
                            const dr = c.r - swatchColor.r, dg = c.g - swatchColor.g, db = c.b - swatchColor.b
                            return dr * dr + dg * dg + db * db < 0.0016
                        }
                        objectName: "swatch" + index
                        enabled: preview.colorizable
                        topInset: 0
                        bottomInset: 0
                        leftInset: 0
                        rightInset: 0
                        leftPadding: 0
                        rightPadding: 0
                        background: Rectangle {
                            implicitWidth: 30
                            implicitHeight: 30
                            radius: 4
                            color: swatch.swatchColor
                            opacity: swatch.enabled ? 1 : 0.3
                            border.color: swatch.Material.foreground
                            border.width: swatch.similar ? 2 : 0
                        }
                        onClicked: dlg.selectedColor = swatchColor
                    }
                }
            }
            RowLayout {
                Layout.preferredWidth: palette.implicitWidth
                CPaintedIcon {
                    id: preview
                    objectName: "preview"
                    implicitWidth: 32
                    implicitHeight: 32
                    iconName: iconCombo.currentIndex >= 0 ? dlg.icon_list[iconCombo.currentIndex] : ""
                    iconColor: dlg.selectedColor
                    Layout.alignment: Qt.AlignLeft
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    id: iconCombo
                    objectName: "iconCombo"
                    model: dlg.icon_list
                    currentIndex: dlg.icon_index
                    Layout.preferredWidth: 150
                }
            }
        }
    }
}
