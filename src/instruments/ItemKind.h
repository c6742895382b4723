#pragma once
// The settings of an instrument kind that stores nothing beyond the item
// base (cell rectangle, layer, lock): it makes the kind's live item. The
// kind's record (id, menu name, layer, size) is the page model's table;
// `settingsFactory<Settings>` is what an install step hands it.
// GUI thread only.
#include "views/DisplayView.h"

#include <cmath>
#include <string>

template <class Item>
class CKindSettings : public CDisplayView::CItemSettings
{
public:
    using CItemSettings::CItemSettings;
    CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override
    {
        return new Item(*this, pageWindow);
    }
};

template <class Settings>
CDisplayView::CItemSettings *settingsFactory(const CDisplayView::CItemSettingsType &type)
{
    return new Settings(type);
}

// A value an instrument shows: "---" for anything not finite (a field that
// overflowed the float, a division by nothing), else what `format` writes.
template <class Format>
std::string finiteOr(double value, Format &&format)
{
    if (!std::isfinite(value))
        return "---";
    return format(value);
}
