import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A compact field inside a line of text, drawn as a bare underline.
TextField {
    id: field
    leftPadding: 0
    rightPadding: 0
    background: Item {
        implicitHeight: 30
        width: field.width
        height: 30
        Rectangle {
            objectName: "underline"
            y: 25
            width: parent.width
            height: 2
            color: field.activeFocus ? field.Material.accent : field.Material.foreground
        }
    }
}
