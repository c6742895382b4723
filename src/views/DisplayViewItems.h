#pragma once
// The item kinds of the "Other" group that live with the pages (hint, blank,
// battery level, static text), and the settings of the kinds whose items come
// with the map, instrument and 3D parts of the program: until those are built
// such an item shows its kind's menu name, and its settings keep every byte
// of their record, so a layout reads and writes unchanged.
// Threads: GUI thread only.
#include "core/DataSource.h"
#include "core/platform_utils.h"
#include "views/DisplayView.h"

// Settings of the kinds whose items carry a per-layout index (2D and 3D
// maps): the index names the item's saved view.
class CIndexedItemSettings : public CDisplayView::CItemSettings
{
public:
    explicit CIndexedItemSettings(const CDisplayView::CItemSettingsType &type);
    void SetIndex(int index) override { m_index = index; }
    int index() const { return m_index; }

private:
    int m_index = -1;
};

class CDisplayViewHint : public CDisplayView::CItemText
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
    };
    CDisplayViewHint(CSettings &settings, CDisplayView::IWindow &pageWindow);
};

class CDisplayViewBlank : public CDisplayView::CItem
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &) override;
    };
    explicit CDisplayViewBlank(CSettings &settings) : CItem(settings, false) {}
};

class CDisplayViewBattery : public CDisplayView::CItemText, public Listener<DeviceBatteryState>
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
    };
    CDisplayViewBattery(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(DeviceBatteryState &state) override;
    // The title and value shown for a state.
    static std::pair<std::string, std::string> texts(const DeviceBatteryState &state);
};

class CDisplayViewStaticText : public CDisplayView::CItemMultilineText
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
        std::string text = "Custom Text";

    protected:
        bool SerializeKind(CSerializable::IOStream &stream) override;
    };
    CDisplayViewStaticText(CSettings &settings, CDisplayView::IWindow &pageWindow);
    // "Change Text": the rename dialog at the menu's anchor.
    void addEditMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
    // A new text from the edit menu; an empty one changes nothing.
    void changeText(const std::string &text);
};

// The theDeviceBatteryState the battery item shows first.
extern DeviceBatteryState theDeviceBatteryState;
