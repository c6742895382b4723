pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQml.Models
import QtQuick.Templates as T

// The tree list. The document that uses it declares its CTreeModel with the
// id `treemodel` and assigns it to `model`. The view decides nothing: it
// reports clicks, keys and check boxes to that model and follows its
// expandItem, setCurrentItem and scrollToTop. Only the rows on screen have
// items.
TreeView {
    id: treeView
    objectName: "customTreeView"
    reuseItems: true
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
        function onCollapseItem(idx) {
            const row = treeView.cellAtIndex(idx).y
            if (row >= 0)
                treeView.collapse(row)
        }
        function onSetCurrentItem(idx) {
            treeView.setCurrent(idx)
            if (!idx.valid)
                return
            treeView.forceLayout()
            const row = treeView.cellAtIndex(idx).y
            if (row >= 0)
                treeView.positionViewAtRow(row, TableView.AlignVCenter)
        }
        function onScrollToTop() {
            treeView.contentY = 0
        }
    }

    // Row items are pooled and given to other rows as rows scroll in, come
    // and go (a model reset alone makes them afresh), so a row holds nothing
    // but what its bindings show: a check box exists only on the rows that
    // have one and follows the row it stands in, the trailing button is a
    // plain image served by the row's one tap handler, and the colours are
    // read once, here.
    readonly property color rowBackground: Material.background
    readonly property color rowForeground: Material.foreground
    readonly property color rowAccent: Material.accent
    readonly property bool scrolling: contentHeight > height
    // Made once for all rows.
    readonly property Component checkBoxComponent: Qt.createComponent("TreeRowCheckBox.qml")

    function rowIndex(row) {
        return modelIndex(Qt.point(0, row))
    }

    delegate: T.TreeViewDelegate {
        id: cell
        required property int row
        required property var model

        implicitWidth: treeView.width > 0 ? treeView.width : 1000
        implicitHeight: 6 + label.paintedHeight + (sub.visible ? sub.paintedHeight : 0) + treeView.model.extraPadding
        indentation: 20
        leftMargin: 8
        spacing: 0
        topPadding: 0
        focusPolicy: Qt.NoFocus
        indicator: Item {}
        contentItem: Item {}

        background: Rectangle {
            color: cell.model.appearance === 5 ? treeView.backgroundSelected : treeView.rowBackground
            border.width: cell.current ? 2 : 0
            border.color: treeView.rowAccent
        }

        Row {
            id: treeNodeLabel
            objectName: "treeNodeLabel"
            x: 8 + 20 * cell.depth
            width: treeView.width - x
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            // The expander keeps its place on leaves, so rows line up.
            Image {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                source: !cell.hasChildren ? "" : cell.expanded ? "qrc:/triangleDown.svg" : "qrc:/triangleFwd.svg"
            }

            // A check box only on the rows that have one, made from the
            // view's component: cheaper than a loader on every row.
            Item {
                id: checkSlot
                readonly property bool wanted: cell.model.checkbox
                property Item box: null
                visible: wanted
                anchors.verticalCenter: parent.verticalCenter
                function sync() {
                    if (wanted && !box) {
                        box = treeView.checkBoxComponent.createObject(checkSlot, { cell: cell })
                        width = box.width
                        height = box.height
                    } else if (!wanted && box) {
                        box.destroy()
                        box = null
                    }
                }
                onWantedChanged: sync()
                Component.onCompleted: sync()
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
                width: treeNodeLabel.width - x - (trailing.visible ? trailing.width + 11 : 0) - (treeView.scrolling ? 10 : 0)
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: label
                    width: parent.width
                    text: cell.model.text
                    font.pixelSize: 15
                    color: treeView.rowForeground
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
                    color: treeView.rowForeground
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }

            // The trailing button: its image in its own colours, centred in
            // a bare 40 x 25 click area that the row's tap handler serves.
            Item {
                id: trailing
                objectName: "treeRowButton"
                visible: cell.model.button.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 25
                Image {
                    x: 8
                    y: 0.5
                    width: 24
                    height: 24
                    sourceSize.width: 24
                    sourceSize.height: 24
                    source: cell.model.button
                }
            }
        }

        TapHandler {
            acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.TaskButton

            function onButton(point) {
                return trailing.visible && trailing.contains(trailing.mapFromItem(cell, point.position))
            }

            onTapped: (point, button) => {
                // A touch screen's tap has no button: it is a left click.
                const secondary = button === Qt.RightButton || button === Qt.TaskButton
                // The second tap of a double click is the double click only.
                if (!secondary && tapCount > 1)
                    return
                const index = treeView.rowIndex(cell.row)
                treeView.setCurrent(index)
                if (secondary) {
                    treeView.model.rightClickedItem(index, treeNodeLabel)
                } else if (onButton(point)) {
                    treeView.model.clickedItemButton(index, trailing)
                } else {
                    treeView.forceActiveFocus()
                    if (cell.hasChildren) {
                        treeView.toggleExpanded(cell.row)
                        treeView.model.onExpanded(index, treeView.isExpanded(cell.row))
                    } else {
                        treeView.model.clickedItem(index, treeNodeLabel)
                    }
                }
            }
            onDoubleTapped: (point, button) => {
                if (button !== Qt.RightButton && button !== Qt.TaskButton && !onButton(point))
                    treeView.model.doubleClickedItem(treeView.rowIndex(cell.row), treeNodeLabel)
            }
            onLongPressed: {
                const index = treeView.rowIndex(cell.row)
                treeView.setCurrent(index)
                treeView.model.rightClickedItem(index, treeNodeLabel)
            }
        }
    }
}
