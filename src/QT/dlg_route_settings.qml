import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_Route_Settings {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "Route Settings"
        help: "route_settings"
        contentsWidth: Math.min(availableWidth, 300)

        onAccepted: {
            if (!averaging_time.refused)
                dlg.averaging_time = dlg.number(averaging_time.text)
            dlg.auto_reverse = auto_reverse.checked
            dlg.acceptSettings(dlg.number(horiz_speed.text), dlg.number(ascent.text), dlg.number(descent.text))
        }

        contents: ColumnLayout {
            spacing: 13

            Frame {
                Layout.preferredWidth: frame.contentsWidth
                GridLayout {
                    id: grid
                    columns: 3
                    width: parent.width

                    Label {
                        text: qsTr("Parameters used to estimate route time, based on total distance, and on total terrain ascent and descent")
                        wrapMode: Text.WordWrap
                        Layout.columnSpan: 3
                        Layout.preferredWidth: grid.width
                    }
                    Label {
                        text: qsTr("Speed: ")
                        Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: horiz_speed
                        objectName: "horiz_speed"
                        text: dlg.horiz_speed
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        refused: dlg.refuses("horiz_speed", text)
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: dlg.speed_units
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: qsTr("Ascent: ")
                        Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: ascent
                        objectName: "ascent"
                        text: dlg.ascent
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        refused: dlg.refuses("ascent", text)
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: dlg.elev_units
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: qsTr("Descent: ")
                        Layout.alignment: Qt.AlignRight | Qt.AlignBaseline
                    }
                    InlineTextField {
                        id: descent
                        objectName: "descent"
                        text: dlg.descent
                        selectByMouse: true
                        inputMethodHints: Qt.ImhFormattedNumbersOnly
                        refused: dlg.refuses("descent", text)
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                    }
                    Label {
                        text: dlg.elev_units
                        Layout.alignment: Qt.AlignBaseline
                    }
                }
            }
            RowLayout {
                Layout.preferredWidth: frame.contentsWidth
                Label {
                    text: qsTr("Speed averaging time: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                InlineTextField {
                    id: averaging_time
                    objectName: "averaging_time"
                    text: dlg.averaging_time
                    selectByMouse: true
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    refused: dlg.refuses("averaging_time", text)
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: qsTr("Seconds")
                    Layout.alignment: Qt.AlignBaseline
                }
            }
            CheckBox {
                id: auto_reverse
                objectName: "auto_reverse"
                text: qsTr("Route Auto-reverse at End")
                checked: dlg.auto_reverse
            }
        }
    }
}
