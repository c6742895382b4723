import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_progress {
    id: root

    OVDialogFixedSize {
        id: frame
        title: "Please wait..."
        showAcceptButton: false
        showRejectButton: false

        contents: ColumnLayout {
            spacing: 20
            width: Math.min(400, frame.availableWidth)

            Label {
                objectName: "progressMessage"
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            ProgressBar {
                objectName: "progressBar"
                from: 0
                to: 1
                value: root.progress
                Layout.fillWidth: true
                Layout.margins: 20
            }
            Label {
                objectName: "timeRemaining"
                text: "Estimated time remaining: " + root.time_remaining
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            Label {
                visible: !root.plug_in_message_hidden
                text: "To ensure successful completion, please plug your device into a charger."
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            DialogShapedButton {
                objectName: "cancelButton"
                visible: root.cancelable && !root.abandonable
                text: "Cancel"
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 20
                onClicked: root.clickedCancel()
            }
            DialogShapedButton {
                objectName: "closeButton"
                visible: root.abandonable
                text: "Close"
                Layout.alignment: Qt.AlignHCenter
                Layout.margins: 20
                onClicked: root.abandon()
            }
        }
    }
}
