import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_settings_about {
    id: dlg

    OVDialogFixedSize {
        id: frame
        title: "About"
        showAcceptButton: false
        showRejectButton: false
        showCloseButton: true

        contents: ColumnLayout {
            width: Math.min(frame.availableWidth, 300)

            Image {
                objectName: "appIcon"
                source: dlg.appIcon
                sourceSize.width: 60
                sourceSize.height: 60
                Layout.preferredWidth: 60
                Layout.preferredHeight: 60
                fillMode: Image.PreserveAspectFit
                Layout.topMargin: 15
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "appName"
                text: dlg.appName
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "version"
                text: "Version " + dlg.version
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "kit"
                text: dlg.kit
                font.pointSize: 10
                color: "grey"
                Layout.alignment: Qt.AlignHCenter
            }
            Button {
                objectName: "checkForUpdate"
                text: "Check for update"
                visible: dlg.hasCheckForUpdate
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.checkForUpdate(this)
            }
            ToolButton {
                objectName: "website"
                text: dlg.appWebsite
                font.capitalization: Font.MixedCase
                flat: true
                Layout.topMargin: 15
                Layout.alignment: Qt.AlignHCenter
                onClicked: dlg.clickLink(dlg.appWebsite)
            }
            Label {
                objectName: "notice"
                text: dlg.notice
                textFormat: Text.PlainText
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }
}
