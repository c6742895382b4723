import QtQuick
// Used through textItem.Material, which qmllint 6.4 does not count as a use of the import.
import QtQuick.Controls.Material // qmllint disable unused-imports
import com.orvane.ov 1.0

// A wrapped text, fitted to the item's width.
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

        Text {
            objectName: "value"
            text: textItem.value
            color: textItem.Material.foreground
            font.bold: true
            font.family: "Roboto"
            font.pointSize: 44
            // Lines of numbers and names, laid out again at each size the
            // fit tries: from the font's glyph table, without shaping
            // (scripts that need it still get it).
            font.preferShaping: false
            minimumPointSize: 10
            x: 8
            y: 8
            width: textItem.width - 16
            height: textItem.height - 8
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            wrapMode: Text.Wrap
            fontSizeMode: Text.HorizontalFit
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => {
            mouse.accepted = mouse.button === Qt.RightButton && textItem.onRightClick(mouse.x, mouse.y)
        }
    }
}
