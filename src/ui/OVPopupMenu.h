#pragma once
// COVPopupMenu: the root of "qrc:/QT/OVPopupMenu.qml", the popup item that
// shows one CActionSheetMenu as a cascading menu. It owns the menu from
// ShowMenu on; the entries hang under the root of its CTreeModel child while
// it is open. A pick runs the entry's action at once; the close that follows
// (or a dismissal) runs the menu's cancelCallback only when nothing was
// picked, and deletes the popup later through the event loop, never inside
// the menu's own signal handling.
//
// While a popup exists the main window's inactivity time-out is held.
// GUI thread only.
#include "core/ActionSheetMenu.h"

#include <QPointer>
#include <QQuickItem>

#include <memory>

class CTreeModel;

class COVPopupMenu : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(double itemPadding READ getItemPadding WRITE setItemPadding NOTIFY model_changed)
public:
    explicit COVPopupMenu(QQuickItem *parent = nullptr);
    ~COVPopupMenu() override;

    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void itemTriggered(const QModelIndex &index);

    double getItemPadding() const { return itemPadding; }
    void setItemPadding(double padding);

    // Shows `menu` at `anchor`: at the mouse pointer after mouse input, else
    // at the anchor item's centre; a gone anchor stands for the main window.
    // Null when nothing could be shown (the menu is deleted then).
    static COVPopupMenu *show(std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor);
    // The top-left corner a menu opened at `anchor` gets in `container`.
    static QPointF menuPoint(QQuickItem *anchor, QQuickItem *container);

    std::unique_ptr<CActionSheetMenu> menu;
    CTreeModel *menuModel = nullptr;
    double itemPadding;

Q_SIGNALS:
    void model_changed();

private:
    bool m_picked = false;
    bool m_closed = false;
};

// Installs the popup as the presenter of the menus of the lower areas.
void installMenuPresenter();
