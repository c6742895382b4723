// The overlay list's two menus: the frame's menu button and the context
// menu of a row. Minimal bodies until the menus are filled in.
#include "dialogs/Dlg_overlay_list.h"

#include "ui/TreeModel.h"

void CDlg_overlay_list::menuButtonClicked(QQuickItem *btn) { Q_UNUSED(btn) }

void CDlg_overlay_list::onRightClickedItem(const QModelIndex &index, QQuickItem *item)
{
    Q_UNUSED(index)
    Q_UNUSED(item)
}

void CDlg_overlay_list::add_sort_menu(CActionSheetMenu *menu, const char *label, sort_mode_e mode)
{
    Q_UNUSED(menu)
    Q_UNUSED(label)
    Q_UNUSED(mode)
}

void CDlg_overlay_list::editMarks(OV_HWND anchor, TreeViewNode *node)
{
    Q_UNUSED(anchor)
    Q_UNUSED(node)
}

void CDlg_overlay_list::editRoutes(OV_HWND anchor, TreeViewNode *node)
{
    Q_UNUSED(anchor)
    Q_UNUSED(node)
}

void CDlg_overlay_list::editTracks(OV_HWND anchor, TreeViewNode *node)
{
    Q_UNUSED(anchor)
    Q_UNUSED(node)
}

void CDlg_overlay_list::deleteItemsUnderNode(TreeViewNode *node) { Q_UNUSED(node) }

void CDlg_overlay_list::export_items_under_node(TreeViewNode *node, QQuickItem *item)
{
    Q_UNUSED(node)
    Q_UNUSED(item)
}

void CDlg_overlay_list::sync_items_under_node(TreeViewNode *node, QQuickItem *item)
{
    Q_UNUSED(node)
    Q_UNUSED(item)
}
