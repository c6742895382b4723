import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CDlg_Rename {
    id: root

    OVDialogFixedSize {
        id: frame
        title: root.title
        onAccepted: root.name = nameField.text

        contents: ColumnLayout {
            spacing: 20
            width: Math.min(350, frame.availableWidth)

            Label {
                objectName: "renameMessage"
                visible: root.message.length > 0
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            TextFieldWithClearButton {
                id: nameField
                objectName: "nameField"
                text: root.name
                focus: true
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
            }
            DialogShapedButton {
                objectName: "continueButton"
                text: "Continue"
                highlighted: true
                Layout.alignment: Qt.AlignRight
                onClicked: frame.accept()
            }
        }
    }
}
