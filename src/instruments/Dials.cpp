/*
 * Builds the QML-backed round dials and feeds them bus data. Each item's constructor calls
 * makeDial, which creates the QML object and links it both ways with the item as its window. Every
 * update handler returns early once that object is gone, then writes the dial's plain fields and
 * emits the matching signal itself. Speedometers grow their scale through speedometerScale
 * whenever a reading passes the current top. A range arc is redrawn through updated_range only
 * when its ends actually move. installDialAndProfileKinds registers one settings factory per kind
 * number.
 */
#include "instruments/Dials.h"

#include "core/Units.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/ProfileItem.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace {

// The file's parent item: where the page puts its items' windows.
QQuickItem *pageItem(CDisplayView::IWindow &pageWindow)
{
    // Null when the page window is not a Qt Quick view adaptor, which leaves the dial without a
    // parent item.
    auto *page = dynamic_cast<CViewAdaptor_q *>(&pageWindow);
    return page ? page->viewItem : nullptr;
}

template <class T>
T *makeDial(const char *url, CDisplayView::IWindow &pageWindow, CDisplayView::CItem *owner)
{
    // The empty callback adds no setup of its own. On a null result the owner's window is left
    // untouched and callers must check the returned pointer.
    T *dial = createItemWindow<T>(url, pageItem(pageWindow), [](T *) {});
    if (dial) {
        // The item gets the dial as its window and the dial learns its item, so each side can
        // reach the other.
        owner->window = dial;
        dial->SetItem(owner);
    }
    return dial;
}

// Calls the QML function by name. If the loaded file lacks updated_range, the call fails and
// nothing else happens.
void askToRepaintRange(QObject *dial) { QMetaObject::invokeMethod(dial, "updated_range"); }

// The unit setting is clamped to the four table entries; with no default units object, entry 1 is
// used.
float speedFactor() { return CUnits::tab_speed_factors[CUnits::Default ? std::clamp(CUnits::Default->speed, 0, 3) : 1]; }

QString speedUnit()
{
    return QString::fromLatin1(CUnits::tab_speed_units[CUnits::Default ? std::clamp(CUnits::Default->speed, 0, 3) : 1]);
}

// π/180, for turning dial degrees into the screen radians of the range arc.
constexpr float kDegToRad = 0.017453292f;

} // namespace

// ---- QML objects -------------------------------------------------------------------

void CSpeedometer::setTitle(const QString &title)
{
    // An unchanged title emits nothing, so QML does not re-read the scale settings for nothing.
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT settingsChanged();
}

void CSpeedometer::setSpeed(float speed)
{
    // Emits even for an equal value; callers do not filter repeats.
    m_value = speed;
    Q_EMIT valueChanged();
}

// ---- Speedometers ------------------------------------------------------------------

bool speedometerScale(float s, SpeedometerScale &scale)
{
    // The 1.3 factor gives headroom above the speed; dividing by 6 aims at about six labels. For s
    // = 4: t = 5.2 and n ≈ 0.87, so step 1, major step 0.5 and top floor(5.2) = 5.
    const float t = 1.3f * s;
    if (!std::isfinite(t))
        return false;
    float n = t / 6;
    float m = 1;
    // Reduces n to at most 10 while m counts the power of ten. For s = 50: t = 65 and n ≈ 10.8,
    // which becomes n ≈ 1.08 with m = 10, so step 10 and top 60.
    while (n > 10) {
        n = n / 10;
        m = m * 10;
    }
    float step = 0;
    if (n > 8) {
        step = 5 * m;
        scale.majorStepSize = 5 * m;
    } else if (n > 2) {
        step = 2 * m;
        scale.majorStepSize = m;
    } else {
        step = m;
        scale.majorStepSize = m / 2;
    }
    // step is always a whole multiple of m ≥ 1, so the int conversion loses nothing; majorStepSize
    // can still be a half.
    scale.stepSize = int(step);
    // The top is rounded down to a whole label step, for example 26 / 2 → 26 and 7.8 / 1 → 7.
    scale.topSpeed = std::floor(t / step) * step;
    return true;
}

CItemSpeedometerBase::CItemSpeedometerBase(CDisplayView::CItemSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItem(settings_, false)
{
    m_dial = makeDial<CSpeedometer>("qrc:/QT/Speedometer.qml", pageWindow, this);
}

void CItemSpeedometerBase::setScale(float speed)
{
    SpeedometerScale scale;
    // Writes the fields only. Callers emit settingsChanged so the title and the scale reach QML in
    // one signal.
    if (!m_dial || !speedometerScale(speed, scale))
        return;
    m_dial->m_topSpeed = scale.topSpeed;
    m_dial->m_stepSize = scale.stepSize;
    m_dial->m_majorStepSize = scale.majorStepSize;
}

CDisplayView::CItem *CItemGPSSpeedometer::CSettings::CreateItem(CDisplayView::IWindow &window)
{
    return new CItemGPSSpeedometer(*this, window);
}

CItemGPSSpeedometer::CItemGPSSpeedometer(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemSpeedometerBase(settings_, pageWindow)
{
    if (!m_dial)
        return;
    m_dial->setTitle(QStringLiteral("Speed / ") + speedUnit());
    // 4 gives a starting scale of top 5, step 1 and major step 0.5.
    setScale(4);
    // Shows the last known speed at once instead of waiting for the next bus update.
    OnUpdate(COverlayGPSPosition::theLatestPosition);
    Q_EMIT m_dial->settingsChanged();
}

void CItemGPSSpeedometer::OnUpdate(CDataSpeedDirection &d)
{
    // A null window means the item has been detached from its page.
    if (!window || !m_dial)
        return;
    const float f = speedFactor();
    const float v = f * d.get_speed();
    // An infinite speed (an overflowing field) has no needle position and
    // no scale that covers it.
    if (!std::isfinite(v))
        return;
    float c = v;
    float lo = 0, hi = 0;
    // The recorded min/max is used only when it exists and stays finite after unit conversion. The
    // scale must then cover both the current speed and that maximum.
    if (d.speed_range.GetMinMax(lo, hi) && std::isfinite(lo * f) && std::isfinite(hi * f)) {
        lo *= f;
        hi *= f;
        c = std::max(hi, v);
        // Compared in user units with the stored values, so an unchanged range neither signals nor
        // repaints.
        if (hi != m_dial->m_maxValue || lo != m_dial->m_minValue) {
            m_dial->m_maxValue = hi;
            m_dial->m_minValue = lo;
            Q_EMIT m_dial->rangeChanged();
            askToRepaintRange(m_dial);
        }
    }
    // The scale only grows. With top 5, a reading of 6 calls setScale(6), giving top 7.
    if (c > m_dial->m_topSpeed) {
        setScale(c);
        Q_EMIT m_dial->settingsChanged();
    }
    m_dial->setSpeed(v);
}

CDisplayView::CItem *CItemBoatSpeedometer::CSettings::CreateItem(CDisplayView::IWindow &window)
{
    return new CItemBoatSpeedometer(*this, window);
}

CItemBoatSpeedometer::CItemBoatSpeedometer(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemSpeedometerBase(settings_, pageWindow)
{
    if (!m_dial)
        return;
    m_dial->setTitle(QStringLiteral("Boat Speed / ") + speedUnit());
    // 6 gives a starting scale of top 7, step 1 and major step 0.5.
    setScale(6);
    Q_EMIT m_dial->settingsChanged();
}

void CItemBoatSpeedometer::OnUpdate(CNMEA_Instruments::VHW &s)
{
    // A VHW sentence without a speed field leaves the needle where it is.
    if (!s.speed_present || !window || !m_dial)
        return;
    const float v = speedFactor() * s.speed;
    if (!std::isfinite(v))
        return;
    if (v > m_dial->m_topSpeed) {
        setScale(v);
        Q_EMIT m_dial->settingsChanged();
    }
    m_dial->setSpeed(v);
}

// ---- Wind dials ------------------------------------------------------------------------

CDisplayView::CItem *CItemTrueWindDial::CSettings::CreateItem(CDisplayView::IWindow &window)
{
    return new CItemTrueWindDial(*this, window);
}

CItemTrueWindDial::CItemTrueWindDial(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItem(settings_, false)
{
    CreateWnd(pageWindow);
}

void CItemTrueWindDial::CreateWnd(CDisplayView::IWindow &pageWindow)
{
    m_dial = makeDial<CWindDial>("qrc:/QT/WindDial.qml", pageWindow, this);
    if (!m_dial)
        return;
    // Starts from the current start line's axis, before any start-line update arrives.
    setAxis(theStartLine.axis);
}

void CItemTrueWindDial::setAxis(float axis)
{
    // A non-finite axis keeps the previous one.
    if (!m_dial || !std::isfinite(axis))
        return;
    m_dial->axis = axis;
    const float h = COverlayGPSPosition::theLatestPosition.get_heading();
    // The boat's heading turned to the axis, for example heading 30 on axis 10 gives 20. A heading
    // of 900 or more means no heading and passes through unchanged.
    m_dial->boat = h < 900 ? h - m_dial->axis : h;
    // boat notifies through valueChanged and axis through axisChanged, so both are needed.
    Q_EMIT m_dial->valueChanged();
    Q_EMIT m_dial->axisChanged();
}

void CItemTrueWindDial::OnUpdate(CDataStartLine &line) { setAxis(line.axis); }

void CItemTrueWindDial::OnUpdate(CDataSpeedDirection &d)
{
    if (!m_dial)
        return;
    const float h = d.get_heading();
    m_dial->boat = h < 900 ? h - m_dial->axis : h;
    Q_EMIT m_dial->valueChanged();
}

void CItemTrueWindDial::OnUpdate(CDataTrueWind &w)
{
    if (!m_dial)
        return;
    // With no default units object the text stays empty and the dial shows no speed.
    std::string text;
    if (CUnits::Default)
        CUnits::Default->FormatSpeedValue(w.damping.speed, text);
    m_dial->speed = QString::fromStdString(text);
    const float oldMin = m_dial->range_min, oldMax = m_dial->range_max;
    float lo = 0, hi = 0;
    // The arc comes from the shared average true wind, not from w. Subtracting 90 moves zero from
    // the top of the dial to 3 o'clock: lo = 100 on axis 10 gives 0 rad.
    if (CDataTrueWind::theAverageTrueWind.direction_range.GetMinMax(lo, hi)) {
        m_dial->range_min = (lo - m_dial->axis - 90) * kDegToRad;
        m_dial->range_max = (hi - m_dial->axis - 90) * kDegToRad;
    }
    m_dial->value = w.damping.direction;
    Q_EMIT m_dial->valueChanged();
    // The arc is a canvas: painting it again for an unchanged range would
    // cost a raster and an upload per reading.
    if (m_dial->range_max > m_dial->range_min && (m_dial->range_min != oldMin || m_dial->range_max != oldMax))
        askToRepaintRange(m_dial);
}

CDisplayView::CItem *CItemAppWindDial::CSettings::CreateItem(CDisplayView::IWindow &window)
{
    return new CItemAppWindDial(*this, window);
}

CItemAppWindDial::CItemAppWindDial(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItem(settings_, false)
{
    CreateWnd(pageWindow);
}

void CItemAppWindDial::CreateWnd(CDisplayView::IWindow &pageWindow)
{
    m_dial = makeDial<CWindDial>("qrc:/QT/WindDial.qml", pageWindow, this);
}

void CItemAppWindDial::OnUpdate(CNMEA_Instruments::MWV &s)
{
    if (!m_dial || s.reference != 0)
        return;
    std::string text;
    if (CUnits::Default)
        CUnits::Default->FormatSpeedValue(s.wind_speed, text);
    m_dial->speed = QString::fromStdString(text);
    // Raw angle from the sentence, not turned by any axis.
    m_dial->value = s.wind_angle;
    Q_EMIT m_dial->valueChanged();
}

void CItemAppWindDial::OnUpdate(CMastRotation &r)
{
    if (!m_dial)
        return;
    // Until a reading arrives, mast keeps its default of 999, meaning no mast angle.
    m_dial->mast = r.angle;
    Q_EMIT m_dial->valueChanged();
}

// ---- Kinds -------------------------------------------------------------------------------

namespace {

// One instantiation per settings class gives a plain function the kind table can hold.
template <class Settings>
CDisplayView::CItemSettings *makeSettings(const CDisplayView::CItemSettingsType &type)
{
    return new Settings(type);
}

} // namespace



void installDialAndProfileKinds()
{
    using Type = CDisplayView::CItemSettingsType;
    // Each kind number maps to one settings class, whose CreateItem makes the matching item.
    Type::installFactory(99, makeSettings<CItemTrueWindDial::CSettings>);
    Type::installFactory(100, makeSettings<CItemAppWindDial::CSettings>);
    Type::installFactory(101, makeSettings<CItemBoatSpeedometer::CSettings>);
    Type::installFactory(102, makeSettings<CItemGPSSpeedometer::CSettings>);
    installProfileKind();
}
