#pragma once
// The page items of a sailing race start (kinds 84, 89-93) and of the
// sailing axis (105-110, 134). They show and change the start data of
// StartData.h; every change they make is published and so also sent to the
// connected instruments. The timer items' menus offer "Timer Settings", the
// axis items' "Set Axis".
//
// installRaceStartKinds() hands the page model their settings classes; the
// kind table itself (ids, names, layers, sizes) is the page model's.
// GUI thread only.
#include "instruments/StartData.h"

#include "core/Heartbeat.h"
#include "core/Units.h"
#include "input/TrueWind.h"
#include "views/DisplayView.h"

#include <string>

void installRaceStartKinds();

// The settings of a kind whose items have no settings of their own: they
// make an Item.
template <class Item>
class CRaceItemSettings : public CDisplayView::CItemSettings
{
public:
    using CItemSettings::CItemSettings;
    CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override
    {
        return new Item(*this, pageWindow);
    }
};

// ---- Start timer items ----------------------------------------------------------

class CTimerItem : public CDisplayView::CItemText
{
public:
    CTimerItem(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : CItemText(settings, pageWindow, true)
    {
    }
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
};

class CTimerButton : public CDisplayView::CItemButton
{
public:
    using CItemButton::CItemButton;
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
};

// 84: the countdown to the gun, then the time since it.
class DisplayStartTimer : public CTimerItem, public Listener<CDataStartTimer>, public CHeartbeat::Counter
{
public:
    static constexpr int kKind = 84;
    using CSettings = CRaceItemSettings<DisplayStartTimer>;
    DisplayStartTimer(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);

    void OnUpdate(CDataStartTimer &) override { update(); }
    void OnHeartbeat() override { update(); }
    using CHeartbeat::Counter::OnUpdate;

    int shown_state = 1; // 0 no start shown, 1 counting down, 2 after the gun

private:
    void update();
};

// 89: the signed distance to the line.
class DisplayStartDistance : public CTimerItem, public Listener<CDataDistanceToStart>
{
public:
    static constexpr int kKind = 89;
    using CSettings = CRaceItemSettings<DisplayStartDistance>;
    DisplayStartDistance(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataDistanceToStart &data) override;

private:
    std::string m_unit; // of the title shown
};

// 90: the predicted early or late arrival at the line, in seconds.
class DisplayStartEarly : public CTimerItem, public Listener<CDataDistanceToStart>
{
public:
    static constexpr int kKind = 90;
    using CSettings = CRaceItemSettings<DisplayStartEarly>;
    DisplayStartEarly(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataDistanceToStart &data) override;

private:
    int m_late = -1; // the title shown: 1 late, 0 early, -1 neither yet
};

// 91, 92: a line end becomes the own ship's position. Without a fix the
// end stays as it was and the user is told.
class DisplayStartPing : public CTimerButton
{
public:
    DisplayStartPing(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, bool right);
    void OnClick() override;

    static constexpr const char *kNoFix = "No position fix: the line end was not set.";

private:
    bool m_right;
};

class DisplayStartPingRight : public DisplayStartPing
{
public:
    static constexpr int kKind = 91;
    using CSettings = CRaceItemSettings<DisplayStartPingRight>;
    DisplayStartPingRight(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : DisplayStartPing(settings, pageWindow, true)
    {
    }
};

class DisplayStartPingLeft : public DisplayStartPing
{
public:
    static constexpr int kKind = 92;
    using CSettings = CRaceItemSettings<DisplayStartPingLeft>;
    DisplayStartPingLeft(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : DisplayStartPing(settings, pageWindow, false)
    {
    }
};

// 93: "Start": the gun at now plus the countdown.
class DisplayStartCountdown : public CTimerButton
{
public:
    static constexpr int kKind = 93;
    using CSettings = CRaceItemSettings<DisplayStartCountdown>;
    DisplayStartCountdown(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnClick() override;
};

// ---- Sailing axis items ------------------------------------------------------------

// Texts of the axis items, kept apart from the windows. Angles in degrees
// true, distances in metres, speeds in knots.
namespace axistext {

// How many metres the left end of the line (east, north of its right end)
// lies further along `direction` (degrees true) than the right end.
double biasAlong(double east, double north, double direction);
// "+012" / "-010": the signed angle of `degrees` from `axis`, rounded to
// whole degrees; one that rounds to 0 is "+000".
std::string signedAngle(double degrees, double axis);
// The bias of the line (right end to left end, metres east and north)
// against a direction: "<" and the metres the left end lies further along
// it, or ">" and those the right end does, then the marker again and the
// whole degrees by which the line's normal is off the direction. Empty when
// the line is of no usable length ("---" is then shown).
std::string lineBias(const CUnits &units, double lineEast, double lineNorth, double direction, bool noNegativeAngle);
// The line of theStartLine as metres east and north from its right end;
// false when an end is not set.
bool lineVector(const CDataStartLine &line, double &east, double &north);

} // namespace axistext

class CAxisTextItem : public CDisplayView::CItemText, public Listener<CUnits>, public Listener<CDataStartLine>
{
public:
    CAxisTextItem(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : CItemText(settings, pageWindow, true)
    {
    }
    void OnUpdate(CUnits &) override
    {
        shown_axis = 999;
        updateTitle();
    }
    void OnUpdate(CDataStartLine &) override { updateTitle(); }
    virtual void updateTitle() {}
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;

    float shown_axis = 999;

protected:
    // Whether the axis moved since the title was built (and takes it).
    bool axisChanged();
    // The title text with the axis bearing: prefix followed by it.
    std::string titleWithAxis(const char *prefix) const;
};

// 105: the true wind direction from the axis.
class TrueWind_from_axis : public Listener<CDataTrueWind>, public CAxisTextItem
{
public:
    static constexpr int kKind = 105;
    using CSettings = CRaceItemSettings<TrueWind_from_axis>;
    TrueWind_from_axis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataTrueWind &wind) override;
    using CAxisTextItem::OnUpdate;
    void updateTitle() override;
};

// 106: the compass heading from the axis.
class Heading_from_axis : public Listener<CDataSpeedDirection>, public CAxisTextItem
{
public:
    static constexpr int kKind = 106;
    using CSettings = CRaceItemSettings<Heading_from_axis>;
    Heading_from_axis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataSpeedDirection &motion) override;
    using CAxisTextItem::OnUpdate;
    void updateTitle() override;
};

// 110: the course over ground from the axis.
class COG_from_axis : public Listener<CDataSpeedDirection>, public CAxisTextItem
{
public:
    static constexpr int kKind = 110;
    using CSettings = CRaceItemSettings<COG_from_axis>;
    COG_from_axis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataSpeedDirection &motion) override;
    using CAxisTextItem::OnUpdate;
    void updateTitle() override;
};

// 107: which end of the line lies further up the axis.
class Line_Bias_from_axis : public CAxisTextItem
{
public:
    static constexpr int kKind = 107;
    using CSettings = CRaceItemSettings<Line_Bias_from_axis>;
    Line_Bias_from_axis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void updateTitle() override;
};

// 108: which end of the line lies further up the true wind.
class Line_Bias_from_wind : public CDisplayView::CItemText,
                            public Listener<CDataTrueWind>,
                            public Listener<CDataStartLine>
{
public:
    static constexpr int kKind = 108;
    using CSettings = CRaceItemSettings<Line_Bias_from_wind>;
    Line_Bias_from_wind(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataTrueWind &wind) override;
    void OnUpdate(CDataStartLine &line) override;

    double line_east = 0, line_north = 0;
    bool usable_line = false;
};

// 109: the axis itself.
class CDispAxis : public CAxisTextItem
{
public:
    static constexpr int kKind = 109;
    using CSettings = CRaceItemSettings<CDispAxis>;
    CDispAxis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void updateTitle() override;
};

// 134: the speed made good along the axis.
class CDispVMGAlongAxis : public CAxisTextItem, public Listener<CDataSpeedDirection>
{
public:
    static constexpr int kKind = 134;
    using CSettings = CRaceItemSettings<CDispVMGAlongAxis>;
    CDispVMGAlongAxis(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataSpeedDirection &motion) override;
    using CAxisTextItem::OnUpdate;
    void updateTitle() override;

    double axis_east = 0, axis_north = 1;
};
