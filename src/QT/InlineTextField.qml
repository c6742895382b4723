import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A compact field inside a line of text, drawn as a bare underline. A field
// whose text its dialog refuses shows it in the error colour.
TextField {
    id: field
    property bool refused: false
    readonly property color errorColor: "#d32f2f"
    color: refused ? errorColor : Material.foreground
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
            color: field.refused ? field.errorColor
                                 : (field.activeFocus ? field.Material.accent : field.Material.foreground)
        }
    }
}
