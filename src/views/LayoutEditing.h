#pragma once
// The menu entries of layout editing: a kind of item to put on the page
// (CActionSheetItemDV, in the kind menu) and a layer for the selected item
// (CActionSheetLevelItem, in the item's edit menu).
// GUI thread only.
#include "core/ActionSheetMenu.h"
#include "views/DisplayView.h"

#include <functional>
#include <memory>

class CActionSheetItemDV : public CMenuTree::CItem
{
public:
    CActionSheetItemDV(const CDisplayView::CItemSettingsType &kind, CDisplayView &page);
    void itemClicked() override;

    // Runs once after the next kind is chosen, then is emptied.
    static std::function<void()> callback;

    const CDisplayView::CItemSettingsType &kind;
    CDisplayView &page;

private:
    std::weak_ptr<bool> m_pageAlive;
};

class CActionSheetLevelItem : public CActionSheetItem
{
public:
    CActionSheetLevelItem(CDisplayView &page, int32_t layer);
    void itemClicked() override;

    CDisplayView &page;
    int32_t layer;

private:
    std::weak_ptr<bool> m_pageAlive;
};
