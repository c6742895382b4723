import QtQuick
import QtQuick.Controls

// The trailing button of one row of CustomTreeView, made only for the rows
// that have one. `cell` is the row's delegate, `view` the tree view.
Button {
    id: button
    property var cell
    property var view

    objectName: "treeRowButton"
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    implicitWidth: 40
    implicitHeight: 25
    flat: true
    icon.source: cell.model.button
    icon.color: "transparent"
    background: Item {}
    onClicked: {
        view.setCurrent(cell.nodeIndex)
        view.model.clickedItemButton(cell.nodeIndex, button)
    }
}
