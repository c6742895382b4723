#pragma once
// CDlg_pages_list: the pages and screens dialog ("qrc:/QT/dlg_pages_list.qml").
// It shows the whole page layout as one tree: screen layouts (node kind 0),
// their pages (1), the layers of a page that hold items (2) and the items of
// each layer (3). A tap on a node opens the menu of what can be done to it;
// the frame's menu button opens the menu of the layout as a whole. Every
// action changes the live layout at once; there is no accept step.
//
// Actions that destroy a page or a screen layout, or replace the layout,
// ask first. Actions that finish later (message boxes, file dialogs, the
// rename and screen dialogs) look their objects up again, since the layout
// may have changed meanwhile, and rebuild the tree on the next turn of the
// event loop (dropped when the dialog is gone by then).
// GUI thread only.
#include "ui/OVDialog.h"
#include "views/DisplayView.h"

#include <QModelIndex>

#include <functional>

class CMenuTree;
class CTreeModel;
class TreeViewNode;

class CDlg_pages_list : public COVDialog
{
    Q_OBJECT
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_pages_list.qml";
    enum NodeKind { kScreenNode = 0, kPageNode = 1, kLayerNode = 2, kItemNode = 3 };

    explicit CDlg_pages_list(QQuickItem *parent = nullptr);

    // Opens the dialog on `set`; `onClose` runs once when it closes, and
    // `showCurrentPage` whenever an action replaced the layout and the
    // current page must show at once. Null when it could not be shown.
    static CDlg_pages_list *showPagesDialog(OV_HWND anchor, CDisplayViewArrangementSet &set,
                                            std::function<void()> const &onClose,
                                            std::function<void()> const &showCurrentPage = {});

    void init(CDisplayViewArrangementSet &set);
    void CreatePagesTree();
    void CreatePagesTreeLater();

    // The menus of a node and of the menu button, filled but not shown.
    void fillNodeMenu(TreeViewNode *node, CMenuTree &menu, OV_HWND anchor);
    void fillLayoutMenu(CMenuTree &menu, OV_HWND anchor);

    CTreeModel *treeModel = nullptr;
    CDisplayViewArrangementSet *arrangementSet = nullptr;
    std::function<void()> onClose;
    std::function<void()> showCurrentPage;

public Q_SLOTS:
    void itemSelected(const QModelIndex &index, QQuickItem *item);
    void menuButtonClicked(QQuickItem *btn);

protected:
    void onDismiss(int code) override;

private:
    void fillPageMenu(CDisplayViewPageSet *set, CDisplayView *page, CMenuTree &menu, OV_HWND anchor);
    void fillScreenMenu(CDisplayViewPageSet *set, CMenuTree &menu, OV_HWND anchor);
    void fillItemMenu(CDisplayView *page, CDisplayView::CItemSettings *settings, CMenuTree &menu, OV_HWND anchor);
    // The size in pixels of the window that shows this dialog (0 x 0 when
    // none), and of the window showing the current page.
    void dialogWindowSize(int &width, int &height) const;
    void currentPageWindowSize(int &width, int &height) const;
    // Tells the current page that its size changed.
    void refitCurrentPage();
    void replaceLayout(const std::function<void(int, int)> &replace);
};
