import QtQuick
import QtQuick.Controls

// The check box of one tree list row, made only on the rows that have one.
CheckBox {
    // The row's TreeViewDelegate.
    required property var cell

    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.NoFocus
    indicator.width: 20
    indicator.height: 20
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
}
