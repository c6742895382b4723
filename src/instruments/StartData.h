#pragma once
// The data of a sailing race start, kept in step with the other instruments
// on the connection:
//
// - theStartTime (CDataStartTimer): when the gun fires, the countdown length,
//   the page to show at the gun and whether a new track begins 120 s before;
// - theStartLine (CDataStartLine): the two line ends and the sailing axis
//   (degrees true, always within 0..360). The wind dials and the axis items
//   read it and listen to its publications;
// - theDistanceToStart (CDataDistanceToStart): seconds to the gun, the signed
//   distance to the line (positive on the pre-start side) and the predicted
//   early (-) or late (+) arrival, recomputed on every own-ship position; it
//   fires the page change at the gun and the new track at 120 s, and keeps
//   the program clock on GPS time;
// - theFeed_Start_to_NMEA (Feed_StartInfo): sends "$POVI,SetStartTimer" and
//   "$POVI,SetStartLine" when the records change here, and applies, saves
//   and republishes them when they arrive, without sending them back.
//
// Writers change a record, publish it (Publish below) and save its settings
// group. Both groups are in the settings file ("CDataStartTimer",
// "CDataStartLine").
// GUI thread only: everything runs inside data-bus dispatches and UI events.
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"
#include "core/PersistantData.h"
#include "core/SimpleGrid.h"
#include "input/NMEA_POVI_Start.h"

#include <cstdint>

class CDisplayView;
class CDisplayViewPageSet;

class CDataStartTimer
{
public:
    double time_of_start = 0; // program time of the gun; 0 or less: no start
    int32_t period_minutes = 5;
    int32_t after_start_page[5] = {0, 0, 0, 0, 0}; // page signature; first 0: no change
    bool new_track_at_start = false;

    // The gun at `now` plus the countdown, reckoned in seconds as doubles.
    double startFrom(double now) const { return now + double(period_minutes) * 60.0; }

    static void showSettingsDialog(OV_HWND anchor);
    static void showAxisDialog(OV_HWND anchor);

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CDataStartTimer") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};

class CDataStartLine
{
public:
    // An end's coordinates mean something only while its flag is set: a
    // line on the equator or on the prime meridian has real zeros.
    double left_lat = 0;
    double left_lon = 0;
    double right_lat = 0;
    double right_lon = 0;
    float axis = 0; // true bearing of the course, 0..360
    bool left_set = false;
    bool right_set = false;

    void setLeft(double lat, double lon);
    void setRight(double lat, double lon);
    void clearLeft();
    void clearRight();
    // Whether both ends are set.
    bool haveBothEnds() const { return left_set && right_set; }

    // The settings file and the "$POVI,SetStartLine" sentence write an end
    // that is not set as the pair (0, 0); that exact pair, and only it,
    // reads back as not set.
    static bool storedAsUnset(double lat, double lon) { return lat == 0 && lon == 0; }
    // An end as those carry it: set, or cleared for the pair (0, 0).
    void takeStoredLeft(double lat, double lon);
    void takeStoredRight(double lat, double lon);

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CDataStartLine") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};

// An angle in degrees brought into 0..360 (360 itself becomes 0); a value
// that is not finite becomes 0.
float wrapDegrees(double degrees);
// The signed difference a - b brought into -180..180.
double angleDifference(double a, double b);

class CDataDistanceToStart : public Listener<CDataStartTimer>,
                             public Listener<CDataGPSPosition>,
                             public Listener<CDataStartLine>
{
public:
    CDataDistanceToStart() = default;

    void OnUpdate(CDataStartTimer &) override { Compute(); }
    void OnUpdate(CDataGPSPosition &) override { Compute(); }
    void OnUpdate(CDataStartLine &line) override;
    // False when there is no fix or no usable line: nothing is published
    // then, unless the last publication carried a value, which is taken
    // back by publishing the record without one.
    bool Compute();

    double seconds_to_start = 0;
    double distance_to_line = 0;
    bool have_distance = false;
    double seconds_late = 0;
    bool have_late = false;
    CSimpleGrid line_grid;
    double line_normal_x = 0;
    double line_normal_y = 0;

    // Lines shorter or longer than these (metres) are not used.
    static constexpr double kMinLine = 5;
    static constexpr double kMaxLine = 10000;
    // A fix before this moment (seconds since 1970) cannot be today's: its
    // receiver has no date yet or has rolled its week over. The program's
    // build date.
    static double earliestTrustedFix();

private:
    // Publishes the record without a value when the last publication had
    // one, so that no item goes on showing a distance or an estimate that
    // the record no longer holds.
    void withdraw();
    bool m_published_value = false;
};

class Feed_StartInfo : public Listener<CDataStartTimer>,
                       public Listener<CDataStartLine>,
                       public Listener<NMEA_POVI::SetStartTimer>,
                       public Listener<NMEA_POVI::SetStartLine>
{
public:
    void OnUpdate(CDataStartTimer &timer) override;
    void OnUpdate(CDataStartLine &line) override;
    void OnUpdate(NMEA_POVI::SetStartTimer &received) override;
    void OnUpdate(NMEA_POVI::SetStartLine &received) override;

    bool applying_received = false;
};

// What the start needs of the application: the current page set and a way
// to make one of its pages current. Installed by the application at
// start-up; without it the gun changes no page and the settings dialog
// offers no page.
class IStartPages
{
public:
    virtual ~IStartPages() = default;
    virtual CDisplayViewPageSet *currentPageSet() = 0;
    virtual void showPage(CDisplayView *page) = 0;
};
inline IStartPages *startPages() { return InterfaceSlot<IStartPages>::current(); }
inline IStartPages *setStartPages(IStartPages *next) { return InterfaceSlot<IStartPages>::install(next); }

extern CDataStartTimer theStartTime;
extern CDataStartLine theStartLine;
extern Feed_StartInfo theFeed_Start_to_NMEA;
extern CDataDistanceToStart theDistanceToStart;

namespace startdata {

// Publishes the record on the data bus.
void publish(CDataStartTimer &timer);
void publish(CDataStartLine &line);
// Marks the group modified and writes the settings file; false when the
// write failed (the group stays modified for the next save).
bool saveTimer();
bool saveLine();

} // namespace startdata
