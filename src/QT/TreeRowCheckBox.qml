import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl

// The check box of one tree list row, made only on the rows that have one.
// Its indicator is drawn as the style draws it, without the style's
// animations, and loads the check mark only while checked: resolving an
// image's address is the dearest part of making a row.
CheckBox {
    id: control
    // The row's TreeViewDelegate.
    required property var cell

    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.NoFocus
    tristate: true
    checkState: cell.model.checkedState
    nextCheckState: function () {
        return checkState === Qt.Checked ? Qt.Unchecked : Qt.Checked
    }
    // Only a click reports: a row made for a node must never write its state
    // back.
    onClicked: {
        const view = cell.treeView
        view.model.onCheckedItem(view.rowIndex(cell.row), checkState)
        checkState = Qt.binding(() => cell.model.checkedState)
    }

    indicator: Rectangle {
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 20
        height: 20
        radius: 2
        color: "transparent"
        border.color: !control.enabled ? control.Material.hintTextColor
            : control.checkState !== Qt.Unchecked ? control.Material.accentColor : control.Material.secondaryTextColor
        border.width: control.checkState !== Qt.Unchecked ? width / 2 : 2

        Image {
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2
            width: 14
            height: 14
            fillMode: Image.PreserveAspectFit
            source: control.checkState === Qt.Checked
                ? "qrc:/qt-project.org/imports/QtQuick/Controls/Material/images/check.png" : ""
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
