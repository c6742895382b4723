/*
 * Holds the registry of item kinds and the items of the "Other" group that live with the pages.
 * Each entry of kKinds becomes a KindRecord, which links itself into the list that findType walks,
 * and a KindSerialType, which lets the serialiser make the kind's settings from its type id
 * through the record's factory. Kinds with no factory of their own get plain CItemSettings.
 * installFactory can later swap a record's factory, and because Create reads the factory at each
 * call, records read after that get the new settings class. The hint, battery, blank and
 * static-text items are built from their settings by CreateItem; the static text keeps its text in
 * its settings record.
 */
#include "views/DisplayViewItems.h"
#include "views/DisplayViewImage.h"
#include "views/DisplayViewZentile.h"

#include "core/ActionSheetMenu.h"
#include "core/utils.h"
#include "ui/Dlg_Rename.h"

#include <cstdio>
#include <memory>
#include <vector>

DeviceBatteryState theDeviceBatteryState;

const CDisplayView::CItemSettingsType *CDisplayView::CItemSettingsType::first_type = nullptr;

CDisplayView::CItemSettingsType::CItemSettingsType(const char *menuName_, int typeId_, int defaultLayer_,
                                                   int defaultWidth_, int defaultHeight_, Factory factory_)
    : menuName(menuName_), typeId(typeId_), defaultLayer(defaultLayer_), defaultWidth(defaultWidth_),
      defaultHeight(defaultHeight_), next(first_type), factory(factory_)
{
    // Each new record is put at the head of the list, so the list runs opposite to the order of
    // construction.
    first_type = this;
}

const CDisplayView::CItemSettingsType *CDisplayView::CItemSettingsType::findType(int id)
{
    // The search is linear from the head. If two records had the same id, the one made later would
    // be found.
    for (const CItemSettingsType *t = first_type; t; t = t->next)
        if (t->typeId == id)
            return t;
    return nullptr;
}

std::string CDisplayView::CItemSettingsType::getNameOfType(int id)
{
    const CItemSettingsType *t = findType(id);
    // An id with no record still gets a name, for example 999 gives "type-999".
    return t ? std::string(t->menuName) : "type-" + std::to_string(id);
}

CIndexedItemSettings::CIndexedItemSettings(const CDisplayView::CItemSettingsType &type) : CItemSettings(type)
{
    // Making settings of this class marks the whole kind as indexed; the page sets later renumber
    // the items of every kind so marked.
    type.indexed = true;
}

// ---- Hint, blank, battery, static text ----------------------------------------

CDisplayView::CItem *CDisplayViewHint::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CDisplayViewHint(*this, pageWindow);
}

CDisplayViewHint::CDisplayViewHint(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemText(settings_, pageWindow, false)
{
    // Fixed texts: a hint that tells how to reach the layout editor.
    SetTitleUnits("Hint: To change data", "");
    SetValue("Menu > Edit Layout");
}

CDisplayView::CItem *CDisplayViewBlank::CSettings::CreateItem(CDisplayView::IWindow &)
{
    return new CDisplayViewBlank(*this);
}

CDisplayView::CItem *CDisplayViewBattery::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CDisplayViewBattery(*this, pageWindow);
}

CDisplayViewBattery::CDisplayViewBattery(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemText(settings_, pageWindow, false)
{
    // Shows the state held in theDeviceBatteryState at once, before any update arrives.
    OnUpdate(theDeviceBatteryState);
}

std::pair<std::string, std::string> CDisplayViewBattery::texts(const DeviceBatteryState &state)
{
    // The level is a fraction that is cut, not rounded: 0.456 gives int(45.6) = 45 and so "45%".
    const std::string percent = std::to_string(int(state.level * 100)) + "%";
    switch (state.state) {
    case 1:
        return {"Battery discharging", percent};
    case 2:
        return {"Battery charging", percent};
    case 3:
        // A full battery always shows "100%", whatever level it reports; any state other than 1 to
        // 3 shows "---".
        return {"Battery full", "100%"};
    default:
        return {"Battery unknown", "---"};
    }
}

void CDisplayViewBattery::OnUpdate(DeviceBatteryState &state)
{
    const auto [title, value] = texts(state);
    SetTitleUnits(title, "");
    SetValue(value);
}

CDisplayView::CItem *CDisplayViewStaticText::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CDisplayViewStaticText(*this, pageWindow);
}

bool CDisplayViewStaticText::CSettings::SerializeKind(CSerializable::IOStream &stream)
{
    CSerializable::Section section(stream);
    // The text is the only thing in the kind's section; it is written and read through the same
    // declare call.
    return section.declare(text);
}

CDisplayViewStaticText::CDisplayViewStaticText(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemMultilineText(settings_, pageWindow, false)
{
    // The item starts with the saved text; the default text is "Custom Text".
    SetValue(settings_.text);
}

void CDisplayViewStaticText::addEditMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The dialog opens at the point where the menu was called up, if there was one; otherwise it
    // opens at a default point.
    const QPointF at = menu.atPoint ? QPointF(menu.pointX, menu.pointY) : QPointF();
    // The item may be gone when the entry is chosen (the page changed): the
    // dialog then edits nothing, and a later answer finds no item.
    CSettings *mine = static_cast<CSettings *>(settings);
    CDisplayView *owner = page;
    // The entry keeps only the settings pointer, the page and the anchor. When the dialog answers,
    // the item is looked up again by its settings.
    menu.Add("Change Text", [mine, owner, anchor, at] {
        // Without an anchor item there is nothing to open the dialog over, so choosing the entry
        // does nothing.
        if (!anchor)
            return;
        COVDialog::ShowDialog<CDlg_Rename>(anchor.data(), at, [mine, owner](CDlg_Rename *dlg) {
            dlg->title = QStringLiteral("Change text");
            dlg->name = QString::fromStdString(mine->text);
            dlg->on_result = [mine, owner](const std::string &text) {
                // No page, or a page that is no longer shown in a window, drops the answer.
                if (!owner || !owner->window())
                    return;
                CDisplayView::CItem *live = owner->arrangement().FindItem(mine);
                if (auto *item = dynamic_cast<CDisplayViewStaticText *>(live))
                    item->changeText(text);
            };
        });
    });
}

void CDisplayViewStaticText::changeText(const std::string &text)
{
    // An empty answer leaves the text, the display and the modified state as they were.
    if (text.empty())
        return;
    static_cast<CSettings *>(settings)->text = text;
    SetValue(text);
    ItemWasModified();
}

// ---- The registry ---------------------------------------------------------------

namespace {

using KindRecord = CDisplayView::CItemSettingsType;

// One factory for each settings class: it makes that class for the kind's record and returns it as
// the base settings type.
template <class Settings>
CDisplayView::CItemSettings *make(const KindRecord &type)
{
    return new Settings(type);
}

// The factory for kinds with no class of their own: the base settings.
CDisplayView::CItemSettings *plain(const KindRecord &type) { return new CDisplayView::CItemSettings(type); }

// One row of kKinds. Fields left out of a row take these defaults: layer 5, 200 by 100, and plain
// settings.
struct Kind
{
    int id;
    const char *name;
    int layer = 5;
    int width = 200;
    int height = 100;
    KindRecord::Factory factory = plain;
};

// Every kind, in registration order: the registry list ends up in the reverse
// order (its head is the last entry). The ids and names are stored in layout
// files and must never change.
const Kind kKinds[] = {
    {94, "Instruments:Mast Rotation Angle"},
    {95, "Sensors:Barometric Pressure"},
    {22, "Goto:Distance"},
    {23, "Goto:Bearing"},
    {24, "Goto:Turn Angle"},
    {25, "Goto:CrossTrack"},
    {26, "Goto:Arrow", 4, 300, 300},
    {57, "Goto:Time to Next WP"},
    {58, "Goto:ETA Next WP"},
    {59, "Goto:Dist to Route End"},
    {114, "Goto:% Along Route"},
    {60, "Goto:Time to Route End"},
    {61, "Goto:ETA End of Route"},
    {62, "Goto:VMG Parallel to Leg"},
    {63, "Goto:VMG Towards Mark"},
    {64, "Goto:Turn after Mark"},
    {66, "Goto:Waypoint name"},
    {97, "Goto:Coming Up"},
    {33, "Instruments:Boat Speed"},
    {34, "Instruments:Apparent Wind Angle"},
    {35, "Instruments:Apparent Wind Speed"},
    {86, "Instruments:True Wind Direction"},
    {87, "Instruments:True Wind Speed"},
    {112, "Instruments:True Wind Range"},
    {113, "Instruments:True Wind Gust"},
    {36, "Instruments:Depth of water"},
    {78, "Instruments:Water Temperature"},
    {80, "Instruments:Rudder Angle"},
    {81, "Instruments:Average Rudder Angle"},
    {82, "Instruments:Engine RPM"},
    {133, "Other:Profile", 6, 600, 250},
    {84, "Instruments:Timer:Time to start"},
    {89, "Instruments:Timer:Distance to line"},
    {90, "Instruments:Timer:ETA Early/Late at Start"},
    {91, "Instruments:Timer:Ping Start Line Right Mark"},
    {92, "Instruments:Timer:Ping Start Line Left Mark"},
    {93, "Instruments:Timer:Start countdown sequence"},
    {105, "Instruments:Axis:True Wind Dir vs Axis"},
    {106, "Instruments:Axis:Heading vs Axis"},
    {110, "Instruments:Axis:COG vs Axis"},
    {107, "Instruments:Timer:Start Line Bias vs Axis"},
    {108, "Instruments:Timer:Start-Line Bias vs True Wind"},
    {109, "Instruments:Axis:Axis"},
    {134, "Instruments:Axis:VMG along Axis"},
    {69, "Other:Hint To change data", 5, 200, 100, make<CDisplayViewHint::CSettings>},
    {121, "Other:Battery Level", 5, 200, 100, make<CDisplayViewBattery::CSettings>},
    {88, "Other:Blank", 5, 200, 100, make<CDisplayViewBlank::CSettings>},
    {132, "Other:Static Text", 5, 200, 100, make<CDisplayViewStaticText::CSettings>},
    {41, "GPS: Course over Ground"},
    {42, "GPS: Speed over Ground"},
    {43, "GPS: Position"},
    {44, "GPS: Accuracy"},
    {45, "GPS: Altitude"},
    {46, "GPS: Time"},
    {68, "GPS: 24h Time with seconds"},
    {47, "Sensors:Compass Heading"},
    {48, "GPS: Average Course"},
    {49, "GPS: Average Speed"},
    {76, "GPS: Satellites"},
    {118, "GPS: Odometer"},
    {103, "GPS: Drop Mark Button", 7, 100, 70},
    {122, "Toolbar: Overlays Button", 7, 100, 70},
    {50, "Track: Logging Button"},
    {117, "Track: Resume Button"},
    {51, "Track: Distance travelled"},
    {52, "Track: Moving Time"},
    {53, "Track: Elapsed Time"},
    {54, "Track: Time not moving"},
    {55, "Track: Avg Moving Speed"},
    {128, "Track: Average Speed Overall"},
    {56, "Track: Max Speed"},
    {130, "Track: Ascent"},
    {131, "Track: Descent"},
    {120, "Other:Background Image", 1, 200, 200, make<CDVBackgroundImage::CSettings>},
    {65, "Other:Logo", 2, 200, 100, make<CItemLogo::CSettings>},
    {111, "Maps:2D Map", 2, 400, 400, make<CDisplayViewZentile::CSettings>},
    {123, "Toolbar: Zoom In", 7, 70, 50, make<ZoomInButton::CSettings>},
    {124, "Toolbar: Zoom Out", 7, 70, 50, make<ZoomOutButton::CSettings>},
    {135, "Toolbar:Scale In", 7, 70, 50, make<ScaleInButton::CSettings>},
    {136, "Toolbar:Scale Out", 7, 70, 50, make<ScaleOutButton::CSettings>},
    {125, "Toolbar: Search", 7, 70, 50, make<FindPlaceButton::CSettings>},
    {126, "Toolbar: Add Mark", 7, 70, 50, make<AddMarkButton::CSettings>},
    {127, "Toolbar: Add Route", 7, 70, 50, make<AddRouteButton::CSettings>},
    {129, "Toolbar: Lock Screen", 7, 70, 50, make<LockScreenButton::CSettings>},
    {138, "Toolbar: Quit", 7, 70, 50, make<QuitButton::CSettings>},
    {139, "Toolbar: Print", 7, 70, 50, make<PrintButton::CSettings>},
    {102, "GPS:Speedometer", 4, 200, 200},
    {101, "Instruments:Dials:Boat speed", 4, 200, 200},
    {99, "Instruments:Dials:True Wind", 4, 200, 200},
    {100, "Instruments:Dials:App Wind", 4, 200, 200},
    {116, "Maps:3D Map", 3, 288, 288, make<CIndexedItemSettings>},
};

// The settings type of a kind in the serialisation registry.
class KindSerialType : public CSerializable::Type
{
public:
    // The kind's type id becomes the serial type's id, so a record in a file with that id is made
    // through this kind.
    explicit KindSerialType(const KindRecord &kind) : CSerializable::Type(unsigned(kind.typeId)), m_kind(kind) {}
    // The factory is read at each call, so a factory set by installFactory takes effect for every
    // record made after it.
    CSerializable *Create() override { return m_kind.factory(m_kind); }

private:
    // The reference stays valid because each record lives on the heap behind a unique_ptr; growing
    // the vector moves the pointers, not the records.
    const KindRecord &m_kind;
};

struct Registry
{
    std::vector<std::unique_ptr<KindRecord>> records;
    std::vector<std::unique_ptr<KindSerialType>> types;
    Registry()
    {
        for (const Kind &k : kKinds) {
            // Building the record links it into the list of kinds, and the serial type right after
            // registers it for reading.
            records.push_back(std::make_unique<KindRecord>(k.name, k.id, k.layer, k.width, k.height, k.factory));
            types.push_back(std::make_unique<KindSerialType>(*records.back()));
        }
    }
};

// Filled before main(); findType lives in this file, so the registry is
// linked into every program that looks a kind up.
const Registry g_registry;

} // namespace

// Replaces the factory of the first record with this id. It is false for a null factory or for an
// id with no record, and then nothing changes.
bool CDisplayView::CItemSettingsType::installFactory(int id, Factory factory)
{
    if (!factory)
        return false;
    for (const auto &record : g_registry.records)
        if (record->typeId == id) {
            // The registry is const, but the records sit behind its unique_ptrs and can still be
            // changed.
            record->factory = factory;
            return true;
        }
    return false;
}
