import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A compact field inside a line of text, drawn as a bare underline. A field
// whose text its dialog will not take sets `refused`: text and underline
// turn red.
TextField {
    id: field
    property bool refused: false
    leftPadding: 0
    rightPadding: 0
    color: refused ? "#d32f2f" : Material.foreground
    background: Item {
        implicitHeight: 30
        width: field.width
        height: 30
        Rectangle {
            objectName: "underline"
            y: 25
            width: parent.width
            height: 2
            color: field.refused ? "#d32f2f" : (field.activeFocus ? field.Material.accent : field.Material.foreground)
        }
    }
}
