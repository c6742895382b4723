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
        if (event.key === Qt.Key_Escape && thispage.fullScreen) {
            thispage.leaveFullScreen()
            event.accepted = true
        }
    }
}
