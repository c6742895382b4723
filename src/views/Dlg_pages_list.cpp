/*
 * Builds and serves the tree of the live page layout. init finds the QML tree model and calls
 * CreatePagesTree, which rebuilds every node from the arrangement set while keeping the branches
 * the user had expanded. A tap on a node or on the menu button creates a menu that fillNodeMenu
 * and the page, screen, item and layout menu builders fill. Actions rebuild the tree at once, or
 * through CreatePagesTreeLater when they run from a callback. onDismiss hands control back through
 * onClose.
 */
#include "views/Dlg_pages_list.h"

#include "core/ActionSheetMenu.h"
#include "core/TreeOutlineNode.h"
#include "core/formatMessage.h"
#include "core/utils.h"
#include "ui/TreeModel.h"

#include <QTimer>

#include <array>

CDlg_pages_list::CDlg_pages_list(QQuickItem *parent) : COVDialog(parent) {}

CDlg_pages_list *CDlg_pages_list::showPagesDialog(OV_HWND anchor, CDisplayViewArrangementSet &set,
                                                  std::function<void()> const &onClose,
                                                  std::function<void()> const &showCurrentPage)
{
    CDlg_pages_list *dlg = ShowDialog<CDlg_pages_list>(anchor.data(), QPointF(), [&](CDlg_pages_list *d) {
        d->init(set);
        d->onClose = onClose;
        d->showCurrentPage = showCurrentPage;
    });
    // The build inside init applies expansion and selection only when the dialog has a parent, so
    // it is applied here once the dialog is shown.
    if (dlg && dlg->treeModel)
        dlg->treeModel->setExpandedAndSelected();
    return dlg;
}

void CDlg_pages_list::init(CDisplayViewArrangementSet &set)
{
    arrangementSet = &set;
    treeModel = findChild<CTreeModel *>();
    CreatePagesTree();
}

void CDlg_pages_list::CreatePagesTree()
{
    if (!treeModel || !arrangementSet)
        return;
    TreeViewNode &root = treeModel->root;
    // The expanded branches are taken before the clear and put back after the rebuild. The caller
    // owns the returned outline and deletes it.
    TreeOutlineNode *outline = root.getExpandedTree();
    treeModel->beginResetModel();
    root.clear();
    root.checkable = false;

    CDisplayViewPageSet *currentSet = arrangementSet->getPageSet();
    CDisplayView *currentPage = currentSet->getCurrentPage();

    for (CDisplayViewPageSet *set : arrangementSet->pageSets()) {
        TreeViewNode *setNode = root.addChild(set->getScreenName());
        setNode->kind = kScreenNode;
        setNode->data = set;
        for (CDisplayView *page : set->pages()) {
            TreeViewNode *pageNode = setNode->addChild(page->getPageName());
            pageNode->kind = kPageNode;
            pageNode->data = page;
            pageNode->subtext =
                stringprintf("Grid: %d cols, %d rows", page->arrangement().columns, page->arrangement().rows);
            // The current page starts selected, with its screen node expanded.
            if (page == currentPage) {
                pageNode->selected = true;
                setNode->expanded = true;
            }
            // One slot for each layer from 0 to 9, created on first use; items on any other layer
            // are left out of the tree.
            std::array<TreeViewNode *, 10> layers{};
            const CDisplayView::CItem *selectedItem = page->selectedItem;
            for (CDisplayView::CItemSettings *s : page->arrangement().items) {
                if (s->layer < 0 || s->layer > 9)
                    continue;
                TreeViewNode *&layer = layers[size_t(s->layer)];
                if (!layer) {
                    // Made by hand rather than with addChild so that layers can be attached after
                    // all items are sorted. A page whose items come in layers 3, 1, 3 gets Layer 1
                    // and then Layer 3.
                    layer = new TreeViewNode(stringprintf("Layer %d", s->layer));
                    layer->kind = kLayerNode;
                    layer->model = pageNode->model;
                    layer->checkable = pageNode->checkable;
                    layer->button = pageNode->button;
                    layer->parent = pageNode;
                }
                TreeViewNode *itemNode = layer->addChild(s->getTypeName());
                itemNode->kind = kItemNode;
                itemNode->data = s;
                itemNode->subtext = stringprintf("At: x %d, y %d, w %d, h %d", s->column, s->row, s->width, s->height);
                // The page's selected item is shown selected, with its layer and page opened.
                if (page == currentPage && selectedItem && selectedItem->settings == s) {
                    itemNode->selected = true;
                    layer->expanded = true;
                    pageNode->expanded = true;
                }
            }
            for (TreeViewNode *layer : layers)
                if (layer)
                    pageNode->children.push_back(layer);
        }
    }
    if (outline) {
        root.setExpandedTree(outline);
        delete outline;
    }
    treeModel->endResetModel();
    if (parent())
        treeModel->setExpandedAndSelected();
}

void CDlg_pages_list::CreatePagesTreeLater()
{
    // Passing this as the context object makes Qt drop the call if the dialog is destroyed first.
    // The delay moves the rebuild out of the callback that asked for it.
    QTimer::singleShot(0, this, [this] { CreatePagesTree(); });
}

void CDlg_pages_list::itemSelected(const QModelIndex &index, QQuickItem *item)
{
    if (!treeModel)
        return;
    TreeViewNode *node = treeModel->getNode(index);
    auto *menu = new CMenuTree("");
    // The menu is filled for the tapped node and shown at the tapped row.
    fillNodeMenu(node, *menu, OV_HWND(item));
    menu->ShowMenuTree(OV_HWND(item));
}

void CDlg_pages_list::menuButtonClicked(QQuickItem *btn)
{
    auto *menu = new CMenuTree("");
    fillLayoutMenu(*menu, OV_HWND(btn));
    menu->ShowMenuTree(OV_HWND(btn));
}

void CDlg_pages_list::fillNodeMenu(TreeViewNode *node, CMenuTree &menu, OV_HWND anchor)
{
    // The root and layer nodes, and any kind other than page, screen or item, get an empty menu.
    if (!node || !treeModel || node == &treeModel->root || !arrangementSet)
        return;
    switch (node->kind) {
    case kPageNode:
        // A page's screen layout comes from its parent node.
        if (node->parent && node->parent->kind == kScreenNode)
            fillPageMenu(static_cast<CDisplayViewPageSet *>(node->parent->data), static_cast<CDisplayView *>(node->data),
                         menu, anchor);
        break;
    case kScreenNode:
        fillScreenMenu(static_cast<CDisplayViewPageSet *>(node->data), menu, anchor);
        break;
    case kItemNode: {
        // An item's page is two levels up: item, then layer, then page.
        TreeViewNode *pageNode = node->parent ? node->parent->parent : nullptr;
        if (pageNode && pageNode->kind == kPageNode)
            fillItemMenu(static_cast<CDisplayView *>(pageNode->data),
                         static_cast<CDisplayView::CItemSettings *>(node->data), menu, anchor);
        break;
    }
    default:
        break;
    }
}

void CDlg_pages_list::onDismiss(int)
{
    if (onClose) {
        // Copied before the call, so it survives if the callback replaces onClose. It runs for
        // every dismissal code.
        const auto close = onClose;
        close();
    }
}

void CDlg_pages_list::dialogWindowSize(int &width, int &height) const
{
    width = height = 0;
    if (QQuickWindow *w = window()) {
        width = w->width();
        height = w->height();
    }
}

void CDlg_pages_list::currentPageWindowSize(int &width, int &height) const
{
    width = height = 0;
    CDisplayViewPageSet *set = arrangementSet ? arrangementSet->currentPageSet() : nullptr;
    CDisplayView *page = set ? set->getCurrentPageIfAny() : nullptr;
    if (page && page->window())
        page->window()->GetSize(width, height);
    // A page window with zero area, such as 0 x 768, falls back to the dialog's window. The 64-bit
    // product keeps the multiplication from overflowing.
    if (int64_t(width) * height <= 0)
        dialogWindowSize(width, height);
}

void CDlg_pages_list::refitCurrentPage()
{
    if (!arrangementSet)
        return;
    if (CDisplayView *page = arrangementSet->getPageSet()->getCurrentPageIfAny())
        page->Resized(true);
}
