import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// A check box of the dialogs: its box is drawn as the style draws it, the
// check mark as two strokes in place of the style's picture, and without
// the style's animations. Each picture of a dialog costs a look-up of its
// address among all resources of the program, which outweighs the rest of
// a box.
CheckBox {
    id: control

    indicator: Rectangle {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 18
        implicitHeight: 18
        radius: 2
        color: "transparent"
        border.color: !control.enabled ? control.Material.hintTextColor
            : control.checkState !== Qt.Unchecked ? control.Material.accentColor : control.Material.secondaryTextColor
        border.width: control.checkState !== Qt.Unchecked ? width / 2 : 2

        // An L turned a quarter left: the check mark.
        Item {
            objectName: "checkMark"
            x: 4
            y: 4
            width: 10
            height: 6
            rotation: -45
            visible: control.checkState === Qt.Checked
            Rectangle {
                width: 2
                height: 6
                antialiasing: true
                color: "white"
            }
            Rectangle {
                y: 4
                width: 10
                height: 2
                antialiasing: true
                color: "white"
            }
        }

        Rectangle {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 12
            height: 3
            visible: control.checkState === Qt.PartiallyChecked
        }

        Ripple {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 28
            height: 28
            z: -1
            anchor: control
            pressed: control.pressed
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
        }
    }
}
