#pragma once
// Tracks: a recorded or imported trail of positions, kept as a list of
// sections of at most 64 points. Each section is a map object of its own (the
// chart maps, draws and hit-tests a long track in small pieces); consecutive
// sections share one point (the first point of a section equals the last of
// the one before). COverlayTrack carries the syncable identity, the line
// appearance, the running statistics of recording and the track's flat grid.
//
// Record of a track (one section): name, colour, width, the section records
// (int32 count, then each), description, style, the sync block, category.
// A section record (one section): int32 count (0..64), the points as an
// array of 32-byte elements, then the byte 89 (files without it are older
// and store "no altitude" as 0).
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/GraphicsColor.h"
#include "core/Serializable.h"
#include "core/SimpleGrid.h"
#include "overlays/Syncable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class COverlayTrack;
class COverlayRoute;
class COverlayMark;
class QPointF;
struct FlyThroughProgress;

struct CTrackPoint
{
    double lat = 0;
    double lon = 0;
    double time = 0;          // seconds since 1970 UTC; 0 = no time
    float altitude = -9999;   // metres; -9999 = none
    uint32_t padding = 0;     // written as zero

    static constexpr float kNoAltitude = -9999;
    static bool validAltitude(float a) { return a > -9999 && a < 100000; }
};
static_assert(sizeof(CTrackPoint) == 32, "the file stores 32-byte points");

// Length in metres of the step between two positions: the local scale of
// the WGS84 ellipsoid at the step's middle latitude (exact to a few parts in
// a million for steps of kilometres, anywhere on the Earth). Longitude
// differences are taken the short way round.
double trackStepDistance(double lat1, double lon1, double lat2, double lon2);

// The points of a screen line that a section draws (indices, in order):
// where points crowd, so few that no point lies more than one pixel from the
// line through them; the ends always.
std::vector<int> thinnedForScreen(const std::vector<FPoint> &screen);

struct CLineAppearance
{
    GraphicsColor color{0.0f, 0.0f, 0.0f, 1.0f};
    float width = 2.0f;
    int32_t style = 0; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
};

class CTrackSection : public COverlayObject, public CSerializable
{
public:
    static constexpr int kMaxPoints = 64;
    static constexpr uint8_t kEndMarker = 89;

    explicit CTrackSection(COverlayTrack *owner = nullptr);
    ~CTrackSection() override;

    // Chart side.
    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    bool drawnBounds(const CMapping &mapping, FRect &bounds) const override;
    double drawnReach() const override;
    // The sections of one track in a run share their pens.
    const void *runKey() const override { return track; }
    void DrawRun(QPainter *painter, CMapping *const *run, size_t n) const override;
    bool isVisible() const override;
    bool onTap(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    bool onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    void onMenuDown(OV_HWND anchor) override;
    bool onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position) override;
    bool Serialize(IOStream &stream) override;

    // False when full; otherwise appends, makes the caches stale and, with
    // `dispatch`, announces the section.
    bool addPoint(const CTrackPoint &point, bool dispatch);
    void invalidateCaches();

    // Statistics on the track's grid (Part of the track's measures).
    double getDistance(const CSimpleGrid &grid);
    double getDistanceToPoint(const CSimpleGrid &grid, int n) const;
    double getStats(const CSimpleGrid &grid, double &moving, double &maxSpeed) const;
    bool addAltitudeMetrics(const CSimpleGrid &grid, double &ascent, double &descent, double &highest);
    bool addAltitudeMetricsToPoint(const CSimpleGrid &grid, double &ascent, double &descent, int n) const;
    double SpeedAtPoint(const CSimpleGrid &grid, int i) const;
    int FindClosestPoint(const CSimpleGrid &grid, double lat, double lon, double &best) const;

    // Editing.
    void splitSection(int index, CTrackSection *into);
    bool CompactData(const CSimpleGrid &grid, double tolerance);
    // Thins n points in place (the first and the last stay); true when any
    // was removed.
    static bool thinPoints(const CSimpleGrid &grid, CTrackPoint *points, int &n, double tolerance);
    static void repackageSections(std::vector<CTrackSection *> &sections);

    COverlayTrack *track = nullptr;
    double distance_cache = -1;
    double ascent_cache = -1;
    double descent_cache = 0;
    double highest = -9000;
    int32_t count = 0;
    CTrackPoint points[kMaxPoints];

private:
    // The mapping's screen line as drawn (thinned), into `line`; its length.
    int drawnLine(const CMapping &mapping, QPointF *line) const;

    // The climb of the cached metrics could not be formed (no valid altitude).
    bool m_noAltitude = false;
    // The points of the last drawn line, and the screen scale it was thinned for.
    mutable std::vector<int> m_drawn;
    mutable double m_drawnScale = 0;
};

class COverlayTrack : public CSyncable
{
public:
    enum : int { kTypeId = 119 };

    // One sample of a profile along the track.
    struct ProfilePointData
    {
        CTrackSection *section = nullptr;
        double distance = 0;
        int32_t point_index = 0;
        float value = 0;
    };

    COverlayTrack();
    ~COverlayTrack() override;

    bool Serialize(IOStream &stream) override;
    int GetTypeId() const override { return kTypeId; }
    bool getLonLatBounds(CBounds &bounds) const override;
    bool WriteGPX(FILE *file) const override;
    std::string getSubText(const CSimpleGrid &grid) const override;

    bool addPoint(const CTrackPoint &point, bool dispatch);
    void ClearData();
    // Every section announces `action`; the tracks file becomes due.
    void Dispatch(COverlayObject::update_action action);
    bool hasTiming() const;
    bool hasAltitude() const;
    int getTotalPoints() const;
    double getTimeOfStart() const;
    bool isRecording() const;
    bool isTrivial() const;
    bool sameData(const COverlayTrack *other) const;
    void getPosnForDistanceSort(double &lat, double &lon) const;
    bool SetGridOrigin();
    const CTrackPoint *firstPoint() const;
    const CTrackPoint *lastPoint() const;

    // Measures.
    double getTotalDistance();
    double getStats(double &moving, double &maxSpeed);
    double getElapsedTime() const;
    double getMovingTime() const;
    double getStoppedTime() const;
    double getDistanceToPoint(const CSimpleGrid &grid, const CTrackSection *section, int n);
    bool getAltitudeMetrics(double &ascent, double &descent, double &highest);
    bool getAltitudeMetricsToPoint(const CSimpleGrid &grid, double &ascent, double &descent,
                                   const CTrackSection *section, int n);
    void FindAdjacentSections(CTrackSection *section, CTrackSection *&previous, CTrackSection *&next) const;
    int FindClosestPointAnywhere(const CSimpleGrid &grid, double lat, double lon, CTrackSection *&section) const;
    int FindClosestPoint(const CSimpleGrid &grid, double lat, double lon, CTrackSection *&section) const;
    void getAltitudeProfile(std::vector<ProfilePointData> &profile);
    void getSpeedProfile(std::vector<ProfilePointData> &profile);
    void getDirectionProfile(std::vector<ProfilePointData> &profile);

    // Texts.
    std::string getPopupLabel(CTrackSection *section, int index, double &distance);

    // Shape.
    COverlayTrack *SplitTrack(CTrackSection *section, int index);
    void JoinTrack(COverlayTrack *other);
    bool CompactData(double tolerance);
    // Appends the thinned points to the route's waypoints; returns the
    // position of the first one added (the end when none was).
    size_t TrackToRoute(double tolerance, COverlayRoute &route);

    // The menu of the track on the chart; the selected point is the
    // selection tool's.
    bool onMenuDown(OV_HWND anchor);
    // Starts a 3D fly-through along the track, as a route's.
    void on3DFlyThrough(OV_HWND anchor = OV_HWND());
    // The progress function of a fly-through along the track: 480 steps
    // over the direction profile, whatever its length. It refers to the
    // track's sections: valid while the track is unchanged.
    std::function<bool(FlyThroughProgress &)> flyThroughSteps();

    std::vector<CTrackSection *> sections;
    CLineAppearance line_appearance;
    double distance = 0;
    double moving_time = 0;
    double max_speed = 0;
    CSimpleGrid grid;
    // Made by the replay connection (never saved): only such a track is
    // replaced when the replay starts again or ends.
    bool replay = false;
    // Shown for a while only (the outlines of a chart's downloaded chunks):
    // never written to the tracks file.
    bool unsaved = false;
};
