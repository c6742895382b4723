#pragma once
// Popup menu models. A CActionSheetMenu holds its entries as tree nodes
// under a root; each entry (CActionSheetItem) runs its action when chosen
// (itemClicked). A CMenuTree nests entries by a separator character in
// their labels, so that "Units:Bearings:Magnetic" becomes the entry
// Magnetic in the submenu Bearings of the submenu Units.
//
// ShowMenu hands a menu made with new to the popup presenter installed with
// setMenuPresenter (the main window's popup), which owns it from then on.
// Until one is installed, and for an empty menu, the menu is deleted
// without showing.
// GUI thread only.
#include "core/OV_HWND.h"
#include "core/treeviewnode.h"

#include <functional>
#include <memory>
#include <string>

class CActionSheetItem : public TreeViewNode
{
public:
    using TreeViewNode::TreeViewNode;
    virtual void itemClicked() {}
};

// An entry that calls a stored function object.
class CActionSheetFunc : public CActionSheetItem
{
public:
    CActionSheetFunc(std::string label, std::function<void()> action)
        : CActionSheetItem(std::move(label)), action(std::move(action))
    {
    }
    void itemClicked() override
    {
        if (action)
            action();
    }

    std::function<void()> action;
};

class CActionSheetMenu
{
public:
    explicit CActionSheetMenu(std::string title) : title(std::move(title)) {}
    virtual ~CActionSheetMenu() = default;

    // Adds an entry; appearance 5 shows it as the current choice.
    virtual CActionSheetItem *Add(const std::string &label, std::function<void()> action, int appearance = 0);
    // Hands this menu to the popup, which owns and deletes it.
    void ShowMenu(OV_HWND anchor);

    std::string title;
    TreeViewNode root;
    // Where in the anchor the menu opens (pixels of the anchor item); without
    // a point it opens at the anchor's centre.
    bool atPoint = false;
    double pointX = 0;
    double pointY = 0;
};

class CMenuTree : public CActionSheetMenu
{
public:
    explicit CMenuTree(std::string title, char separator = ':')
        : CActionSheetMenu(std::move(title)), separator(separator)
    {
    }

    CActionSheetItem *Add(const std::string &label, std::function<void()> action, int appearance = 0) override;

    char separator;
};

using MenuPresenter = std::function<void(std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor)>;
// Installs the presenter of every later menu; returns the previous one.
MenuPresenter setMenuPresenter(MenuPresenter presenter);
