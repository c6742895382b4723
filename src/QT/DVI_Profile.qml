import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

// The window of a profile item: the graphs painted in C++, the label bubble
// of the marked sample (plain text), the press and drag area, and the menu
// button of the touch interface.
CDVI_ProfileWindow {
    id: profileWindow

    readonly property DisplayViewPage page: parent as DisplayViewPage
    property real interactive_control_opacity: page ? page.interactive_control_opacity : 0
    property bool arranging_layout: page ? page.arranging : false

    Rectangle {
        objectName: "bubble"
        color: "#C0C0C0C0"
        radius: 4
        anchors.top: parent.top
        width: textlabel.width + 6
        height: textlabel.height + 4
        x: Math.max(0, Math.min(profileWindow.clicked_x - width / 2, profileWindow.width - width))
        visible: profileWindow.interactive && profileWindow.label !== "" && profileWindow.clicked_x >= 0

        Text {
            id: textlabel
            objectName: "textlabel"
            text: profileWindow.label
            textFormat: Text.PlainText
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
        }
    }

    MouseArea {
        objectName: "mouseArea"
        anchors.fill: parent
        visible: profileWindow.interactive
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton | Qt.RightButton | Qt.TaskButton
        onPressed: (mouse) => {
            mouse.accepted = profileWindow.onPressed(mouse.button, mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (pressed)
                profileWindow.onMouseDragged(mouse.x, mouse.y)
        }
    }

    Button {
        id: menuButton
        objectName: "menuButton"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 5
        icon.source: "qrc:/MarkToolPopup.svg"
        icon.color: "transparent"
        icon.width: width
        icon.height: height
        background: Item {
            implicitWidth: 32
            implicitHeight: 32
        }
        padding: 0
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        opacity: profileWindow.interactive_control_opacity
        visible: profileWindow.interactive && profileWindow.showMenu && !profileWindow.arranging_layout
        onClicked: profileWindow.menuButtonClicked(menuButton)
    }
}
