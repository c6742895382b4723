pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import com.orvane.ov 1.0

// One popup menu: the opener has moved the menu's entries into `model` and
// placed this item at the menu point; the cascade is built from the model.
COVPopupMenu {
    id: root
    visible: false

    CTreeModel {
        id: model
    }

    Menu {
        id: menu
        objectName: "popupMenu"
        cascade: true
        focus: true
        visible: false
        contentWidth: root.widestEntry(menu)
        onAboutToHide: root.closeMenu()
    }

    // A submenu fills itself when it first opens, so a large menu opens as
    // fast as its top level.
    Component {
        id: submenuComponent
        Menu {
            id: submenu
            property var source: null
            property bool built: false
            cascade: true
            contentWidth: root.widestEntry(submenu)
            onAboutToShow: {
                if (!built) {
                    built = true
                    root.build(source, submenu)
                }
            }
        }
    }

    Component {
        id: separatorComponent
        MenuSeparator {}
    }

    Component {
        id: entryComponent
        MenuItem {
            id: entry
            property var index: null
            topPadding: root.itemPadding
            bottomPadding: root.itemPadding
            onTriggered: root.itemTriggered(index)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton | Qt.TaskButton
                onClicked: entry.triggered()
            }
        }
    }

    // A menu is as wide as its widest entry, so that every name can be read
    // whole, and no wider than the window.
    function widestEntry(target) {
        let widest = 0
        for (let i = 0; i < target.count; ++i) {
            const item = target.itemAt(i)
            if (item)
                widest = Math.max(widest, item.implicitWidth)
        }
        const window = root.Window.window
        return window ? Math.min(widest, window.width - target.leftPadding - target.rightPadding) : widest
    }

    function decorate(item, icon) {
        if (icon.length === 0)
            return
        item.icon.source = icon
        item.icon.color = "grey"
        item.icon.width = 24
        item.icon.height = 24
    }

    function build(parentIndex, target) {
        const rows = model.rowCount(parentIndex)
        for (let i = 0; i < rows; ++i) {
            const child = model.index(i, 0, parentIndex)
            const text = model.data(child, Qt.UserRole)
            const icon = model.data(child, Qt.UserRole + 2)
            if (model.rowCount(child) > 0) {
                const submenu = submenuComponent.createObject(root, { title: text, source: child })
                target.addMenu(submenu)
                const holder = target.itemAt(target.count - 1)
                holder.topPadding = Qt.binding(() => root.itemPadding)
                holder.bottomPadding = Qt.binding(() => root.itemPadding)
                decorate(holder, icon)
                continue
            }
            const appearance = model.data(child, Qt.UserRole + 6)
            if (appearance === 6) {
                target.addItem(separatorComponent.createObject(root))
                continue
            }
            if (appearance === 4)
                continue
            const item = entryComponent.createObject(root, { text: text, index: child })
            if (appearance === 1)
                item.Material.foreground = Material.color(Material.Green)
            else if (appearance === 2)
                item.Material.foreground = Material.color(Material.DeepOrange)
            else if (appearance === 3)
                item.enabled = false
            else if (appearance === 5) {
                item.highlighted = true
                item.font.bold = true
            }
            decorate(item, icon)
            target.addItem(item)
        }
    }

    Component.onCompleted: {
        build(model.index(-1, -1), menu)
        menu.open()
    }
}
