import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

// The bubble of the selected mark, waypoint or track point: its label above,
// the menu button and the move handle below (on touch screens), the lock in
// place of the handle when the object cannot move. The C++ places it so that
// the object's point lies 38 units below its top, between the two buttons.
COverlayToolItem {
    id: tool
    objectName: "overlayTool"
    x: -1000
    y: -1000
    width: 120
    height: 63
    readonly property DVI_Zentile chart: parent as DVI_Zentile
    visible: chart ? chart.interactive_controls_visible : false
    opacity: chart ? chart.interactive_control_opacity : 0

    Rectangle {
        objectName: "label"
        visible: tool.label !== ""
        color: "#C0FFFFFF"
        radius: 4
        width: labelText.implicitWidth + 6
        height: labelText.implicitHeight + 4
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.top
        anchors.bottomMargin: -10

        Text {
            id: labelText
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: tool.label
        }
    }

    Button {
        objectName: "menuButton"
        visible: tool.showButtons
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        icon.source: "qrc:/MarkToolPopup.svg"
        icon.color: "transparent"
        icon.width: width
        icon.height: height
        background: Item {
            implicitWidth: 32
            implicitHeight: 32
        }
        padding: 0
        topPadding: 0
        bottomPadding: 0
        leftPadding: 0
        rightPadding: 0
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        onClicked: tool.onClickPopup()
    }

    Image {
        objectName: "moveHandle"
        width: 32
        height: 32
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: tool.showButtons || tool.locked
        source: tool.locked ? "qrc:/MarkToolLocked.svg" : "qrc:/MarkToolMove.svg"
        sourceSize.width: 32
        sourceSize.height: 32

        MouseArea {
            objectName: "moveArea"
            anchors.fill: parent
            enabled: !tool.locked
            property point pressedAt

            onPressed: (mouse) => {
                pressedAt = Qt.point(mouse.x, mouse.y)
                mouse.accepted = true
                tool.dragging = true
            }
            onPositionChanged: (mouse) => {
                tool.x += mouse.x - pressedAt.x
                tool.y += mouse.y - pressedAt.y
                tool.onMoved()
            }
            onReleased: tool.dragging = false
            onCanceled: tool.dragging = false
        }
    }
}
