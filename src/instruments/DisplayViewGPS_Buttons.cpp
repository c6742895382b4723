// The odometer, the drop-mark button and the overlays button.
#include "instruments/DisplayViewGPS.h"

#include "core/ActionSheetMenu.h"
#include "core/Attributes.h"
#include "core/Units.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "views/ItemHost.h"

#include <QFile>
#include <QLoggingCategory>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <memory>

// The category under which an unreadable odometer file is reported before it is set aside.
Q_LOGGING_CATEGORY(lcOdometer, "ov.instruments.odometer")

namespace NDisplayGPS {

namespace {

// The latest position's cumulative odometer. Every odometer figure here is measured against this
// running value.
double reading() { return COverlayGPSPosition::theLatestPosition.odometer(); }

// The file holds the 8-byte little-endian bits of base_distance followed by one pause byte.
constexpr qint64 kOdometerFileSize = 9;

} // namespace

// ---- Odometer ----------------------------------------------------------------------

CDisplayView::CItem *OdometerDisplay::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new OdometerDisplay(*this, pageWindow);
}

// When reading and the stream is already at its limit, the method returns success and leaves name
// untouched. Otherwise the name goes in its own section.
bool OdometerDisplay::CSettings::SerializeKind(CSerializable::IOStream &stream)
{
    // Layouts written before the odometer kept a name end here.
    if (stream.isReading() && stream.position() >= stream.limit())
        return true;
    CSerializable::Section section(stream);
    return section.declare(name);
}

OdometerDisplay::OdometerDisplay(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemText(settings_, pageWindow, true), m_settings(settings_)
{
    loadBase();
    OnUpdate();
}

// While paused, base_distance holds the frozen distance itself. Otherwise it is an offset, and the
// result is clamped at zero, e.g. a reading of 12.5 with a base of 10 shows 2.5, and a reading of
// 9 shows 0.
double OdometerDisplay::shownDistance() const
{
    if (paused)
        return base_distance;
    return std::max(0.0, reading() - base_distance);
}

void OdometerDisplay::OnUpdate()
{
    std::string text = finiteOr(shownDistance(), [](double v) {
        std::string t;
        CUnits::Default->FormatDistance(float(v), t);
        return t;
    });
    // Bars around the value mark a paused odometer.
    if (paused)
        text = "|" + text + "|";
    // The title is set on every update so that a rename shows at once.
    SetTitleUnits(m_settings.name, "");
    SetValue(text);
}

void OdometerDisplay::reset()
{
    // The offset becomes the current reading, so the shown distance restarts at 0. Each change is
    // written to the file straight away.
    base_distance = reading();
    paused = false;
    OnUpdate();
    saveBase();
}

void OdometerDisplay::pause()
{
    // Turns the offset into the frozen distance, e.g. a reading of 15 and a base of 10 store 5. It
    // expects the odometer not to be paused, which is what the menu offers.
    base_distance = reading() - base_distance;
    paused = true;
    OnUpdate();
    saveBase();
}

void OdometerDisplay::resume()
{
    // The inverse of pause, e.g. a reading of 20 with a frozen 5 gives a base of 15, so counting
    // continues from 5.
    base_distance = reading() - base_distance;
    paused = false;
    OnUpdate();
    saveBase();
}

void OdometerDisplay::rename(const std::string &text)
{
    // A name that is blank after trimming is ignored.
    const std::string name = trimSpaces(text);
    if (name.empty())
        return;
    m_settings.name = name;
    OnUpdate();
    // The name selects the file. The first OnUpdate shows the new title; loadBase then reads the
    // new name's file, or starts a fresh odometer at the current reading, and the second OnUpdate
    // shows its value.
    loadBase();
    OnUpdate();
    ItemWasModified();
}

void OdometerDisplay::addMenus(CActionSheetMenu &menu, OV_HWND)
{
    CSettings *mine = &m_settings;
    CDisplayView *owner = page;
    // The entry may outlive the item (the page changed): it finds the item
    // again through its settings, and does nothing when it is gone.
    std::weak_ptr<bool> alive = owner ? owner->lifeToken() : std::weak_ptr<bool>();
    // Each entry is keyed by the settings pointer. When it runs it checks the page token and
    // window, then finds the item again; if no item of this type is found, nothing happens.
    auto withItem = [mine, owner, alive](void (OdometerDisplay::*action)()) {
        return [mine, owner, alive, action] {
            if (alive.expired() || !owner->window())
                return;
            if (auto *item = dynamic_cast<OdometerDisplay *>(owner->arrangement().FindItem(mine)))
                (item->*action)();
        };
    };
    menu.Add("Reset Odometer", withItem(&OdometerDisplay::reset));
    // Only one of Pause and Resume is offered, chosen from the state the item is in when the menu
    // is built.
    if (paused)
        menu.Add("Resume Odometer", withItem(&OdometerDisplay::resume));
    else
        menu.Add("Pause Odometer", withItem(&OdometerDisplay::pause));
}

void OdometerDisplay::addEditMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    CSettings *mine = &m_settings;
    CDisplayView *owner = page;
    std::weak_ptr<bool> alive = owner ? owner->lifeToken() : std::weak_ptr<bool>();
    // Without an anchor, or once the page is gone, the entry does nothing. The dialog starts from
    // the current name, and its answer renames whichever item is found at that moment.
    menu.Add("Change Name", [mine, owner, anchor, alive] {
        if (!anchor || alive.expired())
            return;
        COverlayGPSPosition::ShowOdometerDialog(mine->name, anchor, [mine, owner, alive](const std::string &text) {
            if (alive.expired() || !owner->window())
                return;
            if (auto *item = dynamic_cast<OdometerDisplay *>(owner->arrangement().FindItem(mine)))
                item->rename(text);
        });
    });
}

std::string OdometerDisplay::path() const
{
    // The lower-cased name forms the file name, so names that differ only in case share one file.
    return getAppDirectory() + "/" + make_safe_filename(string_tolower(m_settings.name)) + ".odo";
}

bool OdometerDisplay::saveBase()
{
    unsigned char bytes[kOdometerFileSize];
    quint64 bits = 0;
    // Ensures the double is exactly 64 bits, so the memcpy moves its bit pattern unchanged.
    static_assert(sizeof bits == sizeof base_distance);
    std::memcpy(&bits, &base_distance, sizeof bits);
    qToLittleEndian(bits, bytes);
    bytes[8] = paused ? 1 : 0;
    // The write result is returned, but the callers in this file ignore it.
    return write_file_atomically(path(), bytes, sizeof bytes);
}

bool OdometerDisplay::loadBase()
{
    const std::string file = path();
    QFile in(QString::fromStdString(file));
    if (in.open(QIODevice::ReadOnly)) {
        // Reads one byte more than expected, so a longer file fails the size check.
        const QByteArray bytes = in.read(kOdometerFileSize + 1);
        in.close();
        double distance = 0;
        if (bytes.size() == kOdometerFileSize) {
            const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
            std::memcpy(&distance, &bits, sizeof distance);
        }
        // A wrong size or a non-finite distance means the file is moved aside and a warning
        // logged, then the code falls through to a fresh start.
        if (bytes.size() == kOdometerFileSize && std::isfinite(distance)) {
            base_distance = distance;
            paused = bytes[8] != 0;
            return true;
        }
        const std::string aside = CSerializable::SetAside(file);
        qCWarning(lcOdometer).noquote() << "unreadable odometer file" << QString::fromStdString(file)
                                        << "set aside as" << QString::fromStdString(aside);
    }
    // With no file, or an unusable one, a new unpaused odometer starts at the current reading and
    // is written at once; the method returns false.
    base_distance = reading();
    paused = false;
    saveBase();
    return false;
}

// ---- Drop-mark button ----------------------------------------------------------------

DropMarkButton::CSettings::CSettings(const CDisplayView::CItemSettingsType &type) : CItemSettings(type)
{
    // The text before '#' becomes the button label, so this default label is "Drop Mark".
    mark_template.is_template = true;
    mark_template.name = "Drop Mark #";
}

CDisplayView::CItem *DropMarkButton::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new DropMarkButton(*this, pageWindow);
}

bool DropMarkButton::CSettings::SerializeKind(CSerializable::IOStream &stream)
{
    // Layouts written before the button kept its template end here.
    if (stream.isReading() && stream.position() >= stream.limit())
        return true;
    // goto_target is cleared before each serialization of the template.
    mark_template.goto_target = 0;
    return mark_template.Serialize(stream);
}

DropMarkButton::DropMarkButton(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemButton(settings_, pageWindow), mark_template(&settings_.mark_template)
{
    UpdateIcon();
}

std::string DropMarkButton::labelFor(const std::string &name)
{
    const size_t hash = name.find('#');
    // Takes the text before the first '#', trimmed, e.g. "Drop Mark #" gives "Drop Mark". With a
    // leading '#' or no '#', the whole name is used.
    std::string label = hash != std::string::npos && hash != 0 ? name.substr(0, hash) : name;
    TrimSpaces(label);
    return label;
}

void DropMarkButton::UpdateIcon()
{
    SetLabel(labelFor(mark_template->name));
    mark_template->LoadIcon();
    // If the icon cache is still empty after LoadIcon, the button keeps its current icon.
    if (mark_template->icon_cache)
        SetIcon(mark_template->icon_cache);
}

void DropMarkButton::OnClick()
{
    const CDataGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // No mark is dropped unless there is a fix. A latitude that is not below 90, including NaN, or
    // a non-finite longitude returns early.
    if (!(own.latitude < 90) || !std::isfinite(own.longitude))
        return;
    // The mark is a copy of the template, turned into a real mark with no goto target at the own
    // position. It is appended to the mark manager's list, and listeners are then told it was
    // added.
    auto *mark = new COverlayMark(*mark_template);
    mark->is_template = false;
    mark->goto_target = 0;
    mark->lat = own.latitude;
    mark->lon = own.longitude;
    g_mark_manager.marks.push_back(mark);
    mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void DropMarkButton::addEditMenus(CActionSheetMenu &menu, OV_HWND anchor)
{
    // The cast holds because this item is only made by DropMarkButton::CSettings::CreateItem.
    CSettings *mine = static_cast<CSettings *>(settings);
    CDisplayView *owner = page;
    std::weak_ptr<bool> alive = owner ? owner->lifeToken() : std::weak_ptr<bool>();
    menu.Add("Mark Settings", [mine, owner, anchor, alive] {
        if (alive.expired())
            return;
        // The editor works on the template itself. Only code 0 refreshes the label and icon and
        // marks the layout modified.
        overlayEditors().EditMarkProperties(&mine->mark_template, anchor, true, [mine, owner, alive](int code) {
            if (code != 0 || alive.expired() || !owner->window())
                return;
            if (auto *item = dynamic_cast<DropMarkButton *>(owner->arrangement().FindItem(mine))) {
                item->UpdateIcon();
                item->ItemWasModified();
            }
        });
    });
}

} // namespace NDisplayGPS

// ---- Overlays button -------------------------------------------------------------------

OverlaysButton::OverlaysButton(CDisplayView::CItemSettings &s, CDisplayView::IWindow &w) : CItemButton(s, w)
{
    SetLabel("Overlays");
    // A fixed label and an icon at size 24.
    SetIcon(std::string("list_overlays.svg"), 24);
}

void OverlaysButton::OnClick()
{
    // With no item host, a click does nothing.
    if (IItemHost *host = itemHost())
        host->showOverlaysList(hWnd());
}
