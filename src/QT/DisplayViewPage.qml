import QtQuick
import com.orvane.ov 1.0

// One page of items. While the layout is arranged it draws the selection box.
CDisplayViewPage {
    id: thispage

    // The controls of the items fade with the window's; the window binds
    // these, and whether it is full screen.
    property bool interactive_controls_visible: true
    property real interactive_control_opacity: 1
    property bool fullScreen: false
    // Escape in full screen: the window goes back to windowed.
    signal leaveFullScreen()

    // While the layout is arranged the page takes every press before its
    // items: a press selects, a drag moves or resizes, a release snaps, a
    // right press (or a touch held still) opens the edit menu.
    MouseArea {
        objectName: "edit_area"
        anchors.fill: parent
        z: 99
        enabled: thispage.arranging
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        onPressed: (mouse) => {
            if (mouse.button === Qt.RightButton)
                mouse.accepted = thispage.editRightPress(mouse.x, mouse.y)
            else
                mouse.accepted = thispage.editPress(mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (pressedButtons & Qt.LeftButton)
                thispage.editDrag(mouse.x, mouse.y)
        }
        onReleased: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                thispage.editRelease(mouse.x, mouse.y)
        }
        onPressAndHold: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                thispage.editHold(mouse.x, mouse.y)
        }
    }

    Item {
        objectName: "selection_box"
        z: 100
        visible: thispage.selection_box.width > 0
        x: thispage.selection_box.x
        y: thispage.selection_box.y
        width: thispage.selection_box.width
        height: thispage.selection_box.height

        Rectangle {
            anchors.fill: parent
            border.color: "#56b60e"
            border.width: 3
            color: "transparent"
        }
        Text {
            x: 4
            y: 4
            text: thispage.selection_name
            color: "green"
            style: Text.Outline
            styleColor: "white"
            font.pointSize: 10
        }
        Image {
            anchors.centerIn: parent
            source: "qrc:/movearrows.svg"
            visible: !thispage.selectedItemLocked
        }
        Image {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            source: "qrc:/resizecorner.svg"
            visible: !thispage.selectedItemLocked
        }
    }

    Keys.onPressed: (event) => {
        if (thispage.arranging && thispage.editKey(event.key, event.modifiers)) {
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Escape && thispage.fullScreen) {
            thispage.leaveFullScreen()
            event.accepted = true
        }
    }
}
