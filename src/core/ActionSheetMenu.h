#pragma once
// Popup menu models. A CActionSheetMenu holds its entries as tree nodes
// under a root; each entry (CActionSheetItem) runs its action when chosen
// (itemClicked). A CMenuTree nests entries by ':' in their labels, so that
// "Units:Bearings:Magnetic" becomes the entry Magnetic in the submenu
// Bearings of the submenu Units; a plain CActionSheetMenu keeps the whole
// label. A non-empty title is the first entry, disabled.
//
// Appearance codes of an entry: 0 plain, 1 green, 2 caution (deep orange),
// 3 disabled, 4 left out (Add adds nothing), 5 the current choice, 6 a
// separator line.
//
// ShowMenu hands a menu made with new to the popup presenter installed with
// setMenuPresenter (the popup item of the interface), which owns it from then
// on. Until one is installed, and for an empty menu, the menu is deleted
// without showing and no callback runs. Once shown, a menu reports exactly
// once: either the picked entry's action or `cancelCallback` runs.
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
    virtual void itemClicked() = 0;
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

// An entry that calls a plain function with its data (null action: none).
class CActionSheetItemVoid : public CActionSheetItem
{
public:
    CActionSheetItemVoid(std::string label, void (*action)(void *), void *actionData)
        : CActionSheetItem(std::move(label)), action(action), actionData(actionData)
    {
    }
    void itemClicked() override
    {
        if (action)
            action(actionData);
    }

    void (*action)(void *) = nullptr;
    void *actionData = nullptr;
};

class CActionSheetMenu
{
public:
    // An entry of a static table: appearance 4 skips it.
    struct CStaticItem
    {
        const char *label;
        void (*action)(void *);
        int appearance;
    };

    explicit CActionSheetMenu(const std::string &title, void *ownerData = nullptr, const CStaticItem *table = nullptr,
                              int count = 0);
    virtual ~CActionSheetMenu() = default;
    CActionSheetMenu(const CActionSheetMenu &) = delete;
    CActionSheetMenu &operator=(const CActionSheetMenu &) = delete;

    // Adds an entry and returns it; appearance 4 adds nothing (null).
    CActionSheetFunc *Add(const std::string &label, std::function<void()> action, int appearance = 0);
    // Adds an entry calling `action(data)`; null `data` passes `ownerData`.
    CActionSheetItemVoid *Add(const std::string &label, void (*action)(void *), int appearance, void *data);
    // Inserts an entry of a class of its own (it becomes the menu's).
    void Insert(CActionSheetItem *entry);
    // Gives the submenu at the ':'-separated `path` an icon; none found: nothing.
    void setIconForSubmenu(const std::string &path, const std::string &icon);

    // Hands this menu to the popup, which owns and deletes it.
    void ShowMenu(OV_HWND anchor);

    // Run by the popup when it closes without a picked entry.
    std::function<void()> cancelCallback;
    char separator = 0;
    std::string title;
    void *ownerData = nullptr;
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
    explicit CMenuTree(const std::string &title, void *ownerData = nullptr);
    void ShowMenuTree(OV_HWND anchor) { ShowMenu(anchor); }

    // Base of the entries of classes that nest by path.
    class CItem : public CActionSheetItem
    {
    public:
        using CActionSheetItem::CActionSheetItem;
    };
};

using MenuPresenter = std::function<void(std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor)>;
// Installs the presenter of every later menu; returns the previous one.
MenuPresenter setMenuPresenter(MenuPresenter presenter);
