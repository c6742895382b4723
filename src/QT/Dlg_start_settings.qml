import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_start_settings {
    id: dlg

    // Which of the two ways to start is offered first: the countdown, or
    // the start at a time of day once one of its fields is edited.
    property bool highlightStartButton: true

    function step(change) {
        const v = parseInt(period_minutes.text) + change
        period_minutes.text = isNaN(v) ? String(change > 0 ? change : 0) : String(Math.max(0, v))
        dlg.highlightStartButton = true
    }

    OVDialogFixedSize {
        id: frame
        title: "Start timer settings"
        help: "timerSettings"
        showAcceptButton: true
        showRejectButton: true

        onAccepted: {
            dlg.period_minutes = Number(period_minutes.text) | 0
            dlg.new_track_at_start = new_track_at_start.checked
        }

        contents: ColumnLayout {
            spacing: 8

            RowLayout {
                Label {
                    text: qsTr("Countdown: ")
                    Layout.alignment: Qt.AlignBaseline
                }
                RoundButton {
                    objectName: "minus"
                    text: "-"
                    onClicked: dlg.step(-1)
                }
                InlineTextField {
                    id: period_minutes
                    objectName: "period_minutes"
                    text: dlg.period_minutes
                    selectByMouse: true
                    inputMethodHints: Qt.ImhDigitsOnly
                    Layout.preferredWidth: 40
                    Layout.alignment: Qt.AlignBaseline
                    onTextEdited: dlg.highlightStartButton = true
                }
                RoundButton {
                    objectName: "plus"
                    text: "+"
                    onClicked: dlg.step(1)
                }
                Label {
                    text: qsTr("minutes")
                    Layout.alignment: Qt.AlignBaseline
                }
            }

            RowLayout {
                Button {
                    objectName: "start"
                    text: "Start"
                    font.bold: dlg.highlightStartButton
                    onClicked: {
                        dlg.period_minutes = Number(period_minutes.text) | 0
                        dlg.onClickedStart()
                    }
                }
                Button {
                    objectName: "stop"
                    text: "Stop"
                    Layout.leftMargin: 15
                    onClicked: {
                        dlg.period_minutes = Number(period_minutes.text) | 0
                        dlg.onClickedStop()
                    }
                }
            }

            Label {
                text: qsTr("Start-at: ")
            }

            RowLayout {
                GridLayout {
                    columns: 2
                    Layout.leftMargin: 20
                    Label {
                        text: qsTr("24 Hour: ")
                    }
                    InlineTextField {
                        id: start_at_hour
                        objectName: "start_at_hour"
                        text: dlg.start_at_hour
                        selectByMouse: true
                        inputMethodHints: Qt.ImhDigitsOnly
                        Layout.preferredWidth: 30
                        onTextEdited: dlg.highlightStartButton = false
                    }
                    Label {
                        text: qsTr("Minute: ")
                    }
                    InlineTextField {
                        id: start_at_min
                        objectName: "start_at_min"
                        text: dlg.start_at_minute
                        selectByMouse: true
                        inputMethodHints: Qt.ImhDigitsOnly
                        Layout.preferredWidth: 30
                        Layout.fillWidth: true
                        onTextEdited: dlg.highlightStartButton = false
                    }
                    Label {
                        text: qsTr("Second: ")
                    }
                    InlineTextField {
                        id: start_at_sec
                        objectName: "start_at_sec"
                        text: dlg.start_at_second
                        selectByMouse: true
                        inputMethodHints: Qt.ImhDigitsOnly
                        Layout.preferredWidth: 30
                        onTextEdited: dlg.highlightStartButton = false
                    }
                }
                Button {
                    objectName: "startAt"
                    text: "Set Start-At time"
                    font.bold: !dlg.highlightStartButton
                    Layout.leftMargin: 20
                    Layout.alignment: Qt.AlignBottom
                    onClicked: {
                        dlg.start_at_hour = Number(start_at_hour.text) | 0
                        dlg.start_at_minute = Number(start_at_min.text) | 0
                        dlg.start_at_second = Number(start_at_sec.text) | 0
                        dlg.onClickedStartAt()
                    }
                }
            }

            ColumnLayout {
                CheckBox {
                    id: changePage
                    objectName: "changePage"
                    text: qsTr("Change page after start")
                    checked: dlg.page_after_start !== ""
                    onToggled: {
                        if (!checked)
                            dlg.page_after_start = ""
                    }
                }
                RowLayout {
                    visible: changePage.checked
                    Layout.leftMargin: 20
                    Label {
                        objectName: "pageName"
                        text: dlg.page_after_start
                        font.italic: true
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Button {
                        id: chooseButton
                        objectName: "choose"
                        text: "Choose"
                        onClicked: dlg.onClickedChooseLayout(chooseButton)
                    }
                }
                CheckBox {
                    id: new_track_at_start
                    objectName: "new_track_at_start"
                    text: qsTr("New Track at Start")
                    checked: dlg.new_track_at_start
                }
            }
        }
    }
}
