import QtQuick
import QtQuick.Controls

// The check box of one row of CustomTreeView, made only for the rows that have
// one. `cell` is the row's delegate, `view` the tree view.
CheckBox {
    property var cell
    property var view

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
    // Only a click reports: a row changing its node must never write one
    // node's state onto another.
    onClicked: {
        view.model.onCheckedItem(cell.nodeIndex, checkState)
        checkState = Qt.binding(() => cell.model.checkedState)
    }
}
