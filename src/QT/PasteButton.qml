import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

// The paste button inside a text field's bottom right corner: shown while
// the field is empty and it or the field has the focus. Pasting fills the
// field; `pasted` lets the dialog move the focus on.
ToolButton {
    id: button
    required property TextInput field
    property bool allowed: true
    signal pasted()

    COperatingSystem { id: os }

    anchors.right: field.right
    anchors.bottom: field.bottom
    padding: 2
    focusPolicy: Qt.NoFocus
    display: AbstractButton.IconOnly
    icon.source: button.pressed ? "qrc:/Paste_h.svg" : "qrc:/Paste_n.svg"
    icon.color: "transparent"
    icon.width: 24
    icon.height: 24
    visible: !os.isIOS && allowed && field.text.length === 0 && (field.activeFocus || button.activeFocus)
    onClicked: {
        field.paste()
        pasted()
    }
}
