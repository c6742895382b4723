import QtQuick
import QtQuick.Controls
import com.orvane.ov 1.0

// A full-width text field with a button that empties it.
TextField {
    id: field
    selectByMouse: true
    wrapMode: TextInput.Wrap

    COperatingSystem { id: os }

    Button {
        id: clearButton
        objectName: "clearButton"
        text: "✖"
        flat: true
        background: null
        padding: 4
        anchors.right: field.right
        anchors.baseline: field.baseline
        visible: field.text.length > 0 && (field.activeFocus || clearButton.activeFocus) && !os.isIOS
        onClicked: {
            field.text = ""
            field.forceActiveFocus()
        }
    }
}
