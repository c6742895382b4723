pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_line_appearance {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: dlg.title

        contents: ColumnLayout {
            spacing: 0

            GridLayout {
                id: palette
                columns: 6
                columnSpacing: 8
                rowSpacing: 8

                Repeater {
                    model: 30
                    delegate: Button {
                        id: swatch
                        required property int index
                        readonly property color swatchColor: index < 12 ? Qt.hsla(index / 12, 1, 0.5, 1)
                                                           : (index < 24 ? Qt.hsla((index - 12) / 12, 1, 0.25, 1)
                                                                         : Qt.hsla(0, 0, (index - 24) / 6, 1))
                        readonly property bool similar: {
                            const c = dlg.selectedColor
                            const dr = c.r - swatchColor.r, dg = c.g - swatchColor.g, db = c.b - swatchColor.b
                            return dr * dr + dg * dg + db * db < 0.0016
                        }
                        objectName: "swatch" + index
                        topInset: 0
                        bottomInset: 0
                        leftInset: 0
                        rightInset: 0
                        leftPadding: 0
                        rightPadding: 0
                        background: Rectangle {
                            objectName: "swatchFace"
                            implicitWidth: 30
                            implicitHeight: 30
                            radius: 4
                            color: swatch.swatchColor
                            border.color: "black"
                            border.width: swatch.similar ? 2 : 0
                        }
                        onClicked: dlg.selectedColor = swatchColor
                    }
                }
            }
            GridLayout {
                objectName: "opacityRow"
                visible: dlg.line_style >= 0
                columns: 2
                rowSpacing: 0
                Layout.topMargin: 15
                Layout.preferredWidth: palette.implicitWidth
                Label { text: qsTr("Faint") }
                Label {
                    text: qsTr("Opaque")
                    Layout.alignment: Qt.AlignRight
                }
                Slider {
                    objectName: "opacitySlider"
                    from: 0
                    to: 1
                    value: dlg.line_opacity
                    onMoved: dlg.line_opacity = value
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    Layout.topMargin: -10
                    Layout.bottomMargin: -5
                }
            }
            GridLayout {
                objectName: "thicknessRow"
                visible: dlg.line_style >= 0
                columns: 2
                rowSpacing: 0
                Layout.topMargin: 15
                Layout.preferredWidth: palette.implicitWidth
                Label { text: qsTr("Thin") }
                Label {
                    text: qsTr("Thick")
                    Layout.alignment: Qt.AlignRight
                }
                Slider {
                    objectName: "thicknessSlider"
                    from: 1
                    to: 12
                    value: dlg.line_thickness
                    onMoved: dlg.line_thickness = value
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    Layout.topMargin: -10
                    Layout.bottomMargin: -5
                }
            }
            RowLayout {
                objectName: "styleRow"
                visible: dlg.line_style >= 0
                Label {
                    text: qsTr("Style: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                ComboBox {
                    objectName: "styleCombo"
                    model: dlg.line_style >= 5 ? ["Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot", "-"]
                                               : ["Solid", "Dash", "Dot", "Dash-Dot", "Dash-Dot-Dot"]
                    currentIndex: dlg.line_style
                    onActivated: (index) => dlg.line_style = index
                    Layout.preferredWidth: 150
                }
            }
        }
    }
}
