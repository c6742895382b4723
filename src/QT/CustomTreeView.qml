pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQml.Models

// The tree list. The document that uses it declares its CTreeModel with the
// id `treemodel` and assigns it to `model`. The view decides nothing: it
// reports clicks, keys and check boxes to that model and follows its
// expandItem, setCurrentItem and scrollToTop. Row items are recycled, so a
// long list keeps only the visible rows alive.
TreeView {
    id: treeView
    objectName: "customTreeView"
    reuseItems: false
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    pointerNavigationEnabled: false
    focus: true

    property color backgroundSelected: Qt.tint(Material.background, "#20008000")

    selectionModel: ItemSelectionModel {
        model: treeView.model
    }

    ScrollBar.vertical: ScrollBar {
        policy: treeView.contentHeight > treeView.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    onWidthChanged: forceLayout()
    onHeightChanged: forceLayout()

    function setCurrent(index) {
        selectionModel.setCurrentIndex(index, ItemSelectionModel.NoUpdate)
    }

    function currentIndex() {
        return selectionModel.currentIndex
    }

    function maxContentY() {
        return Math.max(0, 150 + contentHeight - height)
    }

    Keys.onPressed: (event) => {
        const current = currentIndex()
        switch (event.key) {
        case Qt.Key_Return:
            if (event.isAutoRepeat)
                break
            event.accepted = true
            if (treeView.model.hasChildren(current)) {
                const row = cellAtIndex(current).y
                if (row >= 0 && !isExpanded(row)) {
                    expand(row)
                    treeView.model.onExpanded(current, true)
                }
            } else if (current.valid) {
                treeView.model.clickedItem(current, treeView)
            }
            break
        case Qt.Key_Space:
            if (event.isAutoRepeat)
                break
            event.accepted = true
            treeView.model.onToggleCheckstate(current)
            break
        case Qt.Key_PageDown:
            contentY = Math.max(0, Math.min(contentY + height - 40, maxContentY()))
            break
        case Qt.Key_PageUp:
            contentY = Math.max(0, contentY - (height - 30))
            break
        case Qt.Key_Home:
            contentY = 0
            break
        case Qt.Key_End:
            contentY = maxContentY()
            break
        }
    }

    Connections {
        target: treeView.model
        function onExpandItem(idx) {
            const row = treeView.cellAtIndex(idx).y
            if (row >= 0)
                treeView.expand(row)
        }
        function onSetCurrentItem(idx) {
            treeView.setCurrent(idx)
            treeView.forceLayout()
            const row = treeView.cellAtIndex(idx).y
            if (row >= 0)
                treeView.positionViewAtRow(row, TableView.AlignVCenter)
        }
        function onScrollToTop() {
            treeView.contentY = 0
        }
    }

    delegate: TreeViewDelegate {
        id: cell
        // `model` and `row` are the delegate's own required properties.
        readonly property var nodeIndex: treeView.modelIndex(Qt.point(0, row))
        readonly property bool scrolling: treeView.contentHeight > treeView.height

        implicitWidth: treeView.width > 0 ? treeView.width : 1000
        implicitHeight: 6 + label.paintedHeight + (sub.visible ? sub.paintedHeight : 0) + treeView.model.extraPadding
        indentation: 20
        leftMargin: 8
        spacing: 0
        topPadding: 0
        indicator: Item {}
        contentItem: Item {}

        background: Rectangle {
            color: cell.model.appearance === 5 ? treeView.backgroundSelected : cell.Material.background
            border.width: cell.current ? 2 : 0
            border.color: cell.Material.accent
        }

        Row {
            id: treeNodeLabel
            objectName: "treeNodeLabel"
            x: 8 + 20 * cell.depth
            width: treeView.width - x
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Item {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    anchors.fill: parent
                    visible: cell.hasChildren
                    source: cell.expanded ? "qrc:/triangleDown.svg" : "qrc:/triangleFwd.svg"
                }
            }

            CheckBox {
                id: check
                visible: cell.model.checkbox
                anchors.verticalCenter: parent.verticalCenter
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
                // Only a click reports: a recycled row changing its node must
                // never write one node's state onto another.
                onClicked: {
                    treeView.model.onCheckedItem(cell.nodeIndex, checkState)
                    checkState = Qt.binding(() => cell.model.checkedState)
                }
            }

            Image {
                visible: cell.model.icon.length > 0
                source: cell.model.icon
                width: 16
                height: 16
                sourceSize.width: 16
                sourceSize.height: 16
                anchors.verticalCenter: parent.verticalCenter
            }

            Column {
                width: treeNodeLabel.width - x - (trailing.visible ? trailing.width + 11 : 0) - (cell.scrolling ? 10 : 0)
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: label
                    width: parent.width
                    text: cell.model.text
                    font.pixelSize: 15
                    color: cell.Material.foreground
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Text {
                    id: sub
                    visible: cell.model.subtext.length > 0
                    x: 8
                    width: parent.width - 8
                    text: cell.model.subtext
                    font.pixelSize: 15 * 0.7
                    color: cell.Material.foreground
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }

            Button {
                id: trailing
                objectName: "treeRowButton"
                visible: cell.model.button.length > 0
                anchors.verticalCenter: parent.verticalCenter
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
                    treeView.setCurrent(cell.nodeIndex)
                    treeView.model.clickedItemButton(cell.nodeIndex, trailing)
                }
            }

            Item {
                width: cell.scrolling ? 10 : 0
                height: 1
            }
        }

        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: {
                // The second tap of a double click is the double click only.
                if (tapCount > 1)
                    return
                treeView.forceActiveFocus()
                treeView.setCurrent(cell.nodeIndex)
                if (cell.hasChildren) {
                    treeView.toggleExpanded(cell.row)
                    treeView.model.onExpanded(cell.nodeIndex, treeView.isExpanded(cell.row))
                } else {
                    treeView.model.clickedItem(cell.nodeIndex, treeNodeLabel)
                }
            }
            onDoubleTapped: treeView.model.doubleClickedItem(cell.nodeIndex, treeNodeLabel)
            onLongPressed: {
                treeView.setCurrent(cell.nodeIndex)
                treeView.model.rightClickedItem(cell.nodeIndex, treeNodeLabel)
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton | Qt.TaskButton
            onTapped: {
                treeView.setCurrent(cell.nodeIndex)
                treeView.model.rightClickedItem(cell.nodeIndex, treeNodeLabel)
            }
        }
    }
}
