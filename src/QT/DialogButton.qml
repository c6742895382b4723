import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A push button of the dialogs: filled and rounded as the style's raised
// button, with its ripple, but without its drop shadow, whose layer and
// shader cost more to make than a whole row of fields and are drawn in a
// render pass of their own.
Button {
    id: control

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: 2
        color: control.enabled ? control.Material.buttonColor : control.Material.buttonDisabledColor
        border.width: 1
        border.color: Qt.darker(color, control.down ? 1.3 : 1.15)

        Ripple {
            clipRadius: 2
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
