#pragma once
// COverlayRoute: ordered waypoints joined by a line. The route owns its
// waypoints (COverlayMark of type 5 pointing back here).
// Record (one section): name, appearance section (colour, width, style),
// the waypoint records (int32 count, then each record), description,
// following (a chain); then the sync block, category, geofence and exclusion
// alarm flags.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/Geometry.h"
#include "core/GraphicsColor.h"
#include "overlays/Syncable.h"

#include <vector>

class COverlayMark;

class COverlayRoute : public COverlayObject, public CSyncable
{
public:
    enum : int { kTypeId = 40 };

    // A leg of the route on the grid it is computed on (navigation).
    struct segment
    {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    COverlayRoute();
    ~COverlayRoute() override;

    bool Serialize(IOStream &stream) override;
    int GetTypeId() const override { return kTypeId; }
    bool getLonLatBounds(CBounds &bounds) const override;

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    bool isVisible() const override { return visible != 0; }
    void Dispatch(update_action action) override;

    COverlayMark *getWaypointBefore(const COverlayMark *mark) const;
    COverlayMark *getWaypointAfter(const COverlayMark *mark) const;
    // Appends (or inserts before `before`) a waypoint the route then owns.
    void addWaypoint(COverlayMark *mark, COverlayMark *before = nullptr);
    void ClearData();
    void ClearSegments();
    // Length of the line through all waypoints, in metres, on a grid
    // centred on the first one.
    double getTotalLengthMeters() const;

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
    CPolyline outline;
    uint8_t alarm_shown = 0;
};
