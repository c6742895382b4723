import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_axis_settings {
    id: dlg

    // The bearing `change` degrees on from the whole number the text starts
    // with; a text that is no number steps from the stored axis.
    function change_bearing(fromval, change) {
        let v = parseInt(fromval)
        if (isNaN(v))
            v = dlg.stored_axis
        v += change
        if (v < 0)
            v += 360
        if (v >= 360)
            v -= 360
        return v
    }

    function stepTo(change) {
        axis.text = String(dlg.change_bearing(axis.text, change)).padStart(3, "0")
    }

    OVDialogFixedSize {
        id: frame
        title: "Axis settings"
        help: "axis"
        showAcceptButton: false
        showRejectButton: true

        contents: ColumnLayout {
            spacing: 0

            RowLayout {
                Layout.topMargin: 25
                Layout.alignment: Qt.AlignHCenter
                RoundButton {
                    objectName: "stepDown10"
                    text: "<<"
                    onClicked: dlg.stepTo(-10)
                }
                RoundButton {
                    objectName: "stepDown1"
                    text: "<"
                    onClicked: dlg.stepTo(-1)
                }
                RoundButton {
                    objectName: "stepUp1"
                    text: ">"
                    onClicked: dlg.stepTo(1)
                }
                RoundButton {
                    objectName: "stepUp10"
                    text: ">>"
                    onClicked: dlg.stepTo(10)
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                InlineTextField {
                    id: axis
                    objectName: "axis"
                    text: dlg.axis
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    Layout.preferredWidth: 30
                    Layout.alignment: Qt.AlignBaseline
                }
                Label {
                    text: dlg.axis_units
                    Layout.alignment: Qt.AlignBaseline
                }
                Button {
                    objectName: "set"
                    text: " Set "
                    Layout.leftMargin: 25
                    Layout.alignment: Qt.AlignBaseline
                    onClicked: {
                        dlg.axis = axis.text
                        dlg.closeDialog(0)
                    }
                }
            }

            RowLayout {
                Layout.topMargin: 25
                Button {
                    objectName: "fromGoto"
                    text: "Set from Go-To"
                    enabled: dlg.go_to !== ""
                    onClicked: dlg.closeDialog(4)
                }
                Label {
                    text: dlg.go_to
                }
            }
            RowLayout {
                Layout.topMargin: 25
                Button {
                    objectName: "fromCog"
                    text: "Set from COG"
                    enabled: dlg.cog !== ""
                    onClicked: dlg.closeDialog(3)
                }
                Label {
                    text: dlg.cog
                }
            }
            RowLayout {
                Layout.topMargin: 25
                Button {
                    objectName: "fromHeading"
                    text: "Set from Heading"
                    enabled: dlg.heading !== ""
                    onClicked: dlg.closeDialog(5)
                }
                Label {
                    text: dlg.heading
                }
            }
            RowLayout {
                Layout.topMargin: 25
                Button {
                    objectName: "fromWind"
                    text: "Set from True Wind"
                    enabled: dlg.wind_direction !== ""
                    onClicked: dlg.closeDialog(2)
                }
                Label {
                    text: dlg.wind_direction
                }
            }
        }
    }
}
