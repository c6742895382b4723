import QtQuick
// Used through textItem.Material, which qmllint 6.4 does not count as a use of the import.
import QtQuick.Controls.Material // qmllint disable unused-imports
import com.orvane.ov 1.0

// A title above a large value, both fitted to the item.
CTextViewAdaptor {
    id: textItem
    width: 100
    height: 100
    clip: true

    Item {
        anchors.fill: parent

        Rectangle {
            anchors.fill: parent
            color: textItem.Material.background
            opacity: 0.5
            radius: Math.min(10, textItem.height / 10)
        }

        // The largest size up to 20 points at which the title fits its
        // box, as Text.Fit finds it, from the font's metrics: a new title
        // is laid out once.
        FittedText {
            objectName: "title"
            text: textItem.title
            color: textItem.Material.foreground
            font.family: "Roboto"
            maximumPointSize: 20
            minimumPointSize: 5
            x: 8
            y: Math.min(8, textItem.height * 0.10)
            width: textItem.width - 16
            height: Math.min(25, textItem.height / 6)
        }

        // The value keeps its glyph images and node from one change to
        // the next.
        FittedValueText {
            objectName: "value"
            text: textItem.value
            color: textItem.Material.foreground
            font.bold: true
            font.family: "Roboto"
            maximumPointSize: 300
            minimumPointSize: 10
            x: 8
            y: Math.min(8, textItem.height * 0.10)
            width: textItem.width - 16
            height: textItem.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    MouseArea {
        anchors.fill: parent
        visible: textItem.interactive
        acceptedButtons: Qt.RightButton | Qt.TaskButton
        onPressed: (mouse) => { mouse.accepted = textItem.onRightClick(mouse.x, mouse.y) }
    }

    TapHandler {
        enabled: textItem.interactive
        acceptedDevices: PointerDevice.TouchScreen | PointerDevice.Mouse
        acceptedButtons: Qt.LeftButton
        onLongPressed: textItem.onRightClick(point.position.x, point.position.y)
    }
}
