/*
 * Each Add wraps the action in a CActionSheetFunc and returns it; the plain menu appends it to the
 * root, while the tree files it under submenus by the separator in its label.
 */
#include "app/ActionSheetMenu.h"

CActionSheetItem *CActionSheetMenu::Add(const std::string &label, std::function<void()> action, int appearance)
{
    auto *item = new CActionSheetFunc(label, std::move(action));
    item->appearance = appearance;
    root.AddChild(item);
    return item;
}

CActionSheetItem *CMenuTree::Add(const std::string &label, std::function<void()> action, int appearance)
{
    auto *item = new CActionSheetFunc(label, std::move(action));
    item->appearance = appearance;
    root.InsertSegmented(item, separator);
    return item;
}
