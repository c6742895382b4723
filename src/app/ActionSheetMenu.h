#pragma once
// Popup menu models. A CActionSheetMenu holds its entries as tree nodes
// under a root; each entry (CActionSheetItem) runs its action when chosen
// (itemClicked). A CMenuTree nests entries by a separator character in
// their labels, so that "Units:Bearings:Magnetic" becomes the entry
// Magnetic in the submenu Bearings of the submenu Units.
// GUI thread only.
#include "app/treeviewnode.h"

#include <functional>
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

    std::string title;
    TreeViewNode root;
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
