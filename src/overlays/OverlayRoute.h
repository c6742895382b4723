#pragma once
// COverlayRoute: ordered waypoints joined by a line. The route owns its
// waypoints (COverlayMark of type 5 pointing back here).
// Record (one section): name, appearance section (colour, width, style),
// the waypoint records (int32 count, then each record), description,
// following (a chain); then the sync block, category, geofence and exclusion
// alarm flags.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/DataRecords.h"
#include "core/Geometry.h"
#include "core/GraphicsColor.h"
#include "core/SimpleGrid.h"
#include "overlays/Syncable.h"

#include <vector>

class COverlayMark;
class COverlayTrack;
struct FlyThroughProgress;

class COverlayRoute : public COverlayObject, public CSyncable
{
public:
    enum : int { kTypeId = 40 };

    // A leg of the route (navigation), in metres on the route's grid. A
    // waypoint within 5 m of the previous kept one has no leg of its own.
    struct segment
    {
        COverlayMark *to = nullptr; // the waypoint at the end of the leg
        double dir_east = 0, dir_north = 0;
        double start_x = 0, start_y = 0;
        double end_x = 0, end_y = 0;
        double length = 0;
        double remaining = 0;    // the lengths of all later legs
        double xtd_squared = 0;  // of the last tested position beyond the start line
        bool past_start = false; // the last tested position lies beyond the start line

        // Sets the leg from `from` to `to`; false (and `to` left null) when it
        // is no longer than 5 m.
        bool init(COverlayMark *from, COverlayMark *to, const CSimpleGrid &grid);
        // Tests the position (x, y): beyond the start line, whose direction
        // is the bisector with `previous_direction` (east, north) when given.
        void compute(double x, double y, const double *previous_direction);
    };

    // One sample of an elevation profile.
    struct ProfilePointData
    {
        double lon = 0;
        double lat = 0;
        double distance = 0; // metres from the start along the legs
        double elevation = 0; // metres
    };

    COverlayRoute();
    ~COverlayRoute() override;

    bool Serialize(IOStream &stream) override;
    int GetTypeId() const override { return kTypeId; }
    bool getLonLatBounds(CBounds &bounds) const override;
    bool WriteGPX(FILE *file) const override;

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    // Shown on the chart: the user's `visible`, unless the route is held
    // back while a new shape is being asked for (never saved).
    bool isVisible() const override { return visible != 0 && !hidden_while_optimising; }
    // The waypoints as (longitude, latitude) vertices, rebuilt when stale.
    const CPolyline &GetVertices() const;
    // Inside the closed outline of the waypoints.
    bool pointIsEnclosed(double lat, double lon) const;
    // Appends the waypoints to `track` as points without time or altitude
    // (no notice); the caller makes and names the track.
    void ConvertToTrack(COverlayTrack &track) const;

    // Drawing on the chart: only the route being drawn takes taps and
    // presses; `position` is x longitude, y latitude.
    bool onTap(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    bool onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    void onMouseUp(CZentileView *view) override;
    // The route's menu is the menu of its last waypoint; none without
    // waypoints.
    bool onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    void onMenuDown(OV_HWND anchor) override;
    // Adds a waypoint before the manager's insert position; returns it.
    COverlayMark *addWaypointAt(CZentileView *view, const FPoint &screen, const DblPoint &position);
    void InsertWPAfter(COverlayMark *mark);
    bool deleteJustAddedWaypoint();
    static void onDoneButton(COverlayRoute *route);
    // The current selection tool is drawing this route (freehand).
    bool isCurrentToolRoute() const;
    // Thins the waypoints from `from` to `to` (both kept) with a squared
    // tolerance in square metres; true when any was removed. No notice.
    bool compactPointsBetween(const COverlayMark *from, const COverlayMark *to, double tolerance);

    static COverlayMark *WP_created_on_MouseDown;
    // The waypoint the last addWaypointAt made, while it is in this route.
    COverlayMark *justAdded() const;
    void Dispatch(update_action action) override;

    COverlayMark *getWaypointBefore(const COverlayMark *mark) const;
    COverlayMark *getWaypointAfter(const COverlayMark *mark) const;
    // Appends (or inserts before `before`) a waypoint the route then owns.
    void addWaypoint(COverlayMark *mark, COverlayMark *before = nullptr);
    void ClearData();
    void ClearSegments();
    // Rebuilds the legs; returns their number.
    size_t InitSegments();
    // Builds the legs when none are cached.
    void checkSegments();
    // The leg to navigate from `position`: the waypoint it starts from
    // (`previous`, null while heading for the first waypoint), its end
    // (`next`), the route length after `next` and the waypoint after it.
    // False when the route has no legs.
    bool FindNearestLeg(const CDataGPSPosition &position, COverlayMark *&previous, COverlayMark *&next,
                        float &remaining, const COverlayMark *&after);
    // Length of the line through all waypoints, in metres, on a grid
    // centred on the first one.
    double getTotalLengthMeters() const;

    // Length of the built legs (0 while none are built; builds nothing).
    double TotalLengthofSegments() const;
    // Length of the legs up to the one ending at `waypoint`; 0 for the first
    // waypoint and for one that ends no leg.
    double getDistanceUpToWaypoint(const COverlayMark *waypoint);
    // Climb, descent and highest terrain from the start up to `upTo` (the
    // whole route when null or ending no leg); false without terrain or
    // when a waypoint's height is unknown (the partial sums stay).
    bool getAscentDescent(double &ascent, double &descent, double &highest, const COverlayMark *upTo = nullptr);
    // Fills `points` (its size is the number of samples wanted) at even steps
    // along the legs; emptied without terrain or with fewer than 2 waypoints.
    void getElevationProfile(std::vector<ProfilePointData> &points);
    // The step function of a 3D fly-through along the legs: 480 steps from
    // the start to the end; false once the end is passed or for another object.
    bool flyThroughStep(FlyThroughProgress &progress);
    // Starts a 3D fly-through along the route (the installed fly-through;
    // `anchor` is where it tells the user when it cannot).
    void on3DFlyThrough(OV_HWND anchor = OV_HWND());

    // Editing. Split and join stamp and announce both routes; a split at a
    // mark not in the route, a join of an empty route change nothing.
    COverlayRoute *SplitRoute(COverlayMark *mark);
    void JoinRoute(COverlayRoute *other);
    void ReverseWaypoints();
    void DeleteWaypoint(COverlayMark *mark);
    // The same sync data and waypoints at the same places.
    bool sameData(const COverlayRoute &other) const;
    std::string getSubText(const CSimpleGrid &grid) const override;

    // Names from templates.
    void setDefaultWPnameAndIcon(COverlayMark *waypoint);
    void SetAllWaypointsLike(const COverlayMark &templateMark);
    void SetNameFromEndWaypoints();

    std::vector<COverlayMark *> waypoints;
    GraphicsColor color{0.0f, 0.0f, 0.0f, 1.0f};
    float line_width = 2.0f;
    int32_t line_style = 0;
    uint8_t geofence_alarm = 0;
    uint8_t exclusion_alarm = 0;
    uint8_t following = 0;
    std::vector<segment> segments;
    CSimpleGrid segments_grid; // the grid of the legs, centred on their extent
    mutable CPolyline outline;
    mutable CBounds outline_bounds;
    uint8_t alarm_shown = 0;
    // Run time only: set while a route optimisation request runs for this
    // route. The saved `visible` stays the user's.
    bool hidden_while_optimising = false;

private:
    COverlayMark *m_justAdded = nullptr;
};
