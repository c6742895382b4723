/*
 * Shows a CActionSheetMenu as a QML popup. show creates the popup in two phases, moves the menu's
 * entries under the root of the popup's CTreeModel and places it at the pointer or the anchor's
 * centre, clear of the page insets. itemTriggered runs a picked entry's action and sets m_picked.
 * closeMenu then runs cancelCallback only when nothing was picked, and schedules deletion. The
 * constructor and destructor hold and release the inactivity time-out shared with dialogs.
 */
#include "ui/OVPopupMenu.h"

#include "core/AppShell.h"
#include "core/GraphicsResolution.h"
#include "ui/Dialog.h"
#include "ui/EngineComponent.h"
#include "ui/TreeModel.h"

#include <QCursor>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlApplicationEngine>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPopupMenu, "ov.ui.menu")

COVPopupMenu::COVPopupMenu(QQuickItem *parent)
    : QQuickItem(parent), itemPadding(usingTouchInterface() ? 12 : 6)
{
    stopInactivityTimeout();
}

COVPopupMenu::~COVPopupMenu()
{
    // The menu and its entries go while the hold is still in force.
    menu.reset();
    startInactivityTimeout();
}

void COVPopupMenu::setItemPadding(double padding)
{
    if (padding == itemPadding)
        return;
    itemPadding = padding;
    Q_EMIT model_changed();
}

void COVPopupMenu::itemTriggered(const QModelIndex &index)
{
    if (!menuModel || !menu || m_closed)
        return;
    TreeViewNode *node = menuModel->getNode(index);
    // An index from another model maps to the root through getNode and is ignored, as is any node
    // whose data is not this popup's menu.
    if (node == &menuModel->root || node->data != menu.get())
        return;
    m_picked = true;
    static_cast<CActionSheetItem *>(node)->itemClicked();
}

void COVPopupMenu::closeMenu()
{
    if (m_closed)
        return;
    m_closed = true;
    // A menu reports once: the picked entry's action, or else the cancel.
    if (!m_picked && menu && menu->cancelCallback) {
        // Moved out and cleared before the call, so a re-entrant closeMenu or a second cancel
        // finds no callback.
        auto cancelled = std::move(menu->cancelCallback);
        menu->cancelCallback = nullptr;
        cancelled();
    }
    deleteLater();
}

QPointF COVPopupMenu::menuPoint(QQuickItem *anchor, QQuickItem *container)
{
    QPointF point;
    if (usingMouseInterface() && anchor->window())
        point = anchor->mapFromGlobal(QCursor::pos(anchor->window()->screen()));
    else
        point = QPointF(anchor->width() * 0.5, anchor->height() * 0.5);
    point = anchor->mapToItem(container, point);

    DialogInsets insets;
    if (currentDialogInsets(insets)) {
        point.setX(std::max(point.x(), insets.left));
        point.setY(std::max(point.y(), insets.top));
        // Only a point at the left edge is also pushed below the top-left corner's inset.
        if (point.x() == 0)
            point.setY(std::max(point.y(), insets.topLeft));
    } else {
        point.setX(std::max(point.x(), 0.0));
        point.setY(std::max(point.y(), 0.0));
    }
    return point;
}

COVPopupMenu *COVPopupMenu::show(std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor)
{
    QQuickItem *item = anchor ? anchor.data() : mainWindowContent();
    // Here the unique_ptr is still owned locally, so an empty or unplaceable menu is deleted on
    // return.
    if (!menu || menu->root.children.empty() || !item || !item->window())
        return nullptr;
    // engineComponent returns null or an unready component when the QML cannot be loaded; both end
    // here with nothing shown.
    QQmlComponent *component = engineComponent(QStringLiteral("qrc:/QT/OVPopupMenu.qml"), "popup menu");
    if (!component || !component->isReady())
        return nullptr;
    QObject *object = component->beginCreate(theAppEngine->rootContext());
    auto *popup = qobject_cast<COVPopupMenu *>(object);
    if (!popup) {
        if (object)
            qCWarning(lcPopupMenu) << "popup menu root is not a COVPopupMenu:" << object->metaObject()->className();
        component->completeCreate();
        delete object;
        return nullptr;
    }
    // The model is looked up before completion; without it the half-made popup is completed and
    // deleted.
    popup->menuModel = popup->findChild<CTreeModel *>();
    if (!popup->menuModel) {
        component->completeCreate();
        delete popup;
        return nullptr;
    }
    popup->menu = std::move(menu);
    // The entries move under the model's root; the menu's root stays empty.
    TreeViewNode &from = popup->menu->root;
    TreeViewNode &to = popup->menuModel->root;
    from.setModel(popup->menuModel);
    std::swap(from.children, to.children);
    std::swap(from.sortedChildren, to.sortedChildren);
    // The swap moves only the pointers, so each entry's parent must be pointed at the model's
    // root.
    for (TreeViewNode *c : to.children)
        c->parent = &to;

    QQuickItem *container = item->window()->contentItem();
    popup->setParent(container);
    popup->setParentItem(container);
    // Position and visibility are set before completeCreate, so bindings see them when creation
    // finishes.
    popup->setPosition(menuPoint(item, container));
    popup->setVisible(true);
    component->completeCreate();
    return popup;
}

void installMenuPresenter()
{
    setMenuPresenter([](std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor) {
        COVPopupMenu::show(std::move(menu), anchor);
    });
}
