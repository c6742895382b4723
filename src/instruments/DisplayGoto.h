#pragma once
// Navigation items: the values of a goto or a followed route (distance,
// bearing, turn, cross-track, times and arrivals, distance and share of the
// route, speeds made good, the turn after the mark, the mark's name), the
// steering arrow and the coming-up list. They follow the goto record that
// the mark manager publishes after every fix while navigating; the turn
// items and the arrow also follow the own ship's speed and direction. Every
// text item and the arrow carry the navigation menu (goto a nearby mark,
// follow a nearby route, view, reverse, cancel).
// GUI thread only.
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "input/DataGotoMark.h"
#include "instruments/ItemKind.h"

#include <QColor>

#include <string>

class COverlayMark;

namespace NDisplayGoto {

// The kinds of this family, in the order they are handed to the page model.
void installKinds();

// A relative direction: "<35°" to port, "35°>" to starboard or dead ahead.
// `d` is wrapped into -180..180 first.
std::string turnText(int d);
// The turn from a heading to a bearing, both degrees: the difference
// truncated toward zero, wrapped and written as turnText.
std::string turnText(float bearing, float heading);
// Cross-track: "<0.12" left of the leg, "0.12>" right of it (0 counts as
// right); `units` gets the unit of the size.
std::string crossTrackText(float metres, std::string &units);

// The navigation entries of the goto items' context menu.
void addNavigationMenus(CActionSheetMenu &menu, OV_HWND anchor);
// The actions behind them, for the menus and for tests.
void onGotoNearbyMark(OV_HWND anchor);
void onFollowNearbyRoute(OV_HWND anchor);
void onCancelNavigation(void *);
// Shows the followed route, else the goto mark, on the largest map: a hidden
// one is made visible first; the box covers the object and, when there is
// one, the own position. False when nothing was shown.
bool viewNavigatedObject();

class CGotoTextItemWithMenu : public CDisplayView::CItemText
{
public:
    CGotoTextItemWithMenu(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow)
        : CItemText(settings, pageWindow, true)
    {
    }
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
};

// One goto text item: `Text` computes title, units and value from the
// record (a title or units left empty by a null pointer keeps what is shown).
class CGotoText : public CGotoTextItemWithMenu, public Listener<CDataGotoMark>
{
public:
    CGotoText(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, const char *idleTitle,
              const std::string &units = std::string());
    void OnUpdate(CDataGotoMark &record) override;

protected:
    // Title, units and value for a record; return false to keep the title
    // and units shown.
    virtual bool texts(const CDataGotoMark &record, std::string &title, std::string &units,
                       std::string &value) = 0;
    // Sets the value and keeps it as the one shown.
    void show(const std::string &value);

    std::string m_idleTitle;
    std::string m_speedUnits;
    std::string m_shown;
};

#define OV_GOTO_TEXT(Name)                                                                                            \
    class Name : public CGotoText                                                                                     \
    {                                                                                                                 \
    public:                                                                                                           \
        using CSettings = CKindSettings<Name>;                                                                        \
        Name(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);                               \
                                                                                                                      \
    protected:                                                                                                        \
        bool texts(const CDataGotoMark &record, std::string &title, std::string &units, std::string &value) override; \
    }

OV_GOTO_TEXT(Distance);
OV_GOTO_TEXT(Bearing);
OV_GOTO_TEXT(CrossTrack);
OV_GOTO_TEXT(EstTimeToGo);
OV_GOTO_TEXT(EstTimeOfArrival);
OV_GOTO_TEXT(DistanceToEnd);
OV_GOTO_TEXT(PercentageToEnd);
OV_GOTO_TEXT(EstTimeToEnd);
OV_GOTO_TEXT(ETAatEnd);
OV_GOTO_TEXT(VMGParallelLeg);
OV_GOTO_TEXT(VMGtoMark);
OV_GOTO_TEXT(NextTurn);
OV_GOTO_TEXT(WaypointName);
#undef OV_GOTO_TEXT

// The turn to the mark: the goto record gives the bearing, each speed and
// direction record the heading it is compared with.
class Angle : public CGotoText, public Listener<CDataSpeedDirection>
{
public:
    using CSettings = CKindSettings<Angle>;
    Angle(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    using CGotoText::OnUpdate;
    void OnUpdate(CDataSpeedDirection &direction) override;

protected:
    bool texts(const CDataGotoMark &record, std::string &title, std::string &units, std::string &value) override;

private:
    float m_lastBearing = 999;
};

// The steering arrow: points from the heading towards the mark, coloured by
// the heading's source (red compass, blue averaged course, green GPS
// course); faded grey without a mark or a direction.
class Arrow : public CDisplayView::CItemDraw, public Listener<CDataGotoMark>, public Listener<CDataSpeedDirection>
{
public:
    using CSettings = CKindSettings<Arrow>;
    Arrow(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void addMenus(CActionSheetMenu &menu, OV_HWND anchor) override;
    void onDraw(QPainter *painter, double width, double height) override;
    void OnUpdate(CDataGotoMark &record) override;
    void OnUpdate(CDataSpeedDirection &direction) override;

    float target_dir_x = 0, target_dir_y = 0;
    bool has_target = false;
    float arrow_x = 0, arrow_y = 1;
    QColor arrow_color{128, 128, 128, 32};

private:
    // The arrow the last repaint was asked for.
    float m_paintedX = 0, m_paintedY = 1;
    QColor m_paintedColor{128, 128, 128, 32};
};

// The mark and the next waypoints of the followed route with their
// distances along the route, at most six lines.
class ComingUp : public CDisplayView::CItemMultilineText, public Listener<CDataGotoMark>
{
public:
    using CSettings = CKindSettings<ComingUp>;
    ComingUp(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataGotoMark &record) override;
    // Appends "<distance>: <name>" (and "(<description>)" on a line of its
    // own); returns the lines added, 0 for a mark without a name.
    static int AddWP(const COverlayMark *mark, double distance, std::string &text);
    // The whole text for a record.
    std::string textFor(const CDataGotoMark &record) const;

    int max_lines = 6;
};

} // namespace NDisplayGoto
