pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.orvane.ov 1.0

CMessageBoxDlg {
    id: root

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            root.onButtonClicked(0)
        } else if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            root.onEscape()
        }
    }

    OVDialogFixedSize {
        id: frame
        title: root.title
        showAcceptButton: false
        showRejectButton: false

        readonly property bool threeButtons: root.button2.length > 0

        contents: Label {
            objectName: "messageText"
            text: root.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            width: Math.min(Math.max(300, buttonRow.implicitWidth), frame.availableWidth)
        }
        footer: RowLayout {
            id: buttonRow
            width: parent ? parent.width : implicitWidth
            BoxButton { index: 1; label: root.button1; visible: root.button1.length > 0; rounded: !frame.threeButtons }
            BoxButton { index: 2; label: root.button2; visible: frame.threeButtons; rounded: false }
            BoxButton { index: 0; label: root.button0; highlighted: true; rounded: !frame.threeButtons }
        }
    }

    // One cell of the button row, the button centred in it.
    component BoxButton: Item {
        id: cell
        property int index
        property string label
        property bool highlighted: false
        property bool rounded: true
        Layout.fillWidth: true
        implicitWidth: button.implicitWidth
        implicitHeight: button.implicitHeight
        DialogShapedButton {
            id: button
            objectName: "button" + cell.index
            anchors.centerIn: parent
            text: cell.label
            highlighted: cell.highlighted
            fullyRounded: cell.rounded
            onClicked: root.onButtonClicked(cell.index)
        }
    }
}
