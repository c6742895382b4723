#pragma once
// Route optimisation through the maker's directions service: a route of up to
// ten waypoints is sent as a typed-stream body (mode, then longitude and
// latitude of each waypoint) and the service's XML directions answer replaces
// the waypoints; the earlier ones are kept so that the last optimisation can
// be reverted. One optimisation at a time for the whole program.
//
// The request body and the reply reader are pure functions here, so the
// tests read and write the same bytes the service sees.
// GUI thread only.
#include "core/Geometry.h"
#include "core/OV_HWND.h"
#include "overlays/OverlayServices.h"

#include <QByteArray>

#include <string>
#include <vector>

class COverlayRoute;

// The service path on the directions host.
inline constexpr const char *kDirectionsPath = "/cgi-bin/directions.cgi";

// Request body: int32 mode length, the mode in 16-bit units, int32 count,
// then count pairs of float64 (longitude, latitude); little-endian.
QByteArray WriteDirectionsRequest(const std::string &mode, const std::vector<DblPoint> &lonLat);

// Points of one Encoded Polyline text (latitude, longitude pairs of 1e-5
// degrees, each a run of 5-bit chunks). False with a reason when the text
// holds a character outside the alphabet, a value over 32 bits, a value cut
// off at the end, an unpaired latitude, a point off the globe, or more than
// `maxPoints` points. Points come out as x longitude (−180…180), y latitude.
bool DecodePolyline(const std::string &text, std::vector<DblPoint> &points, std::string &error,
                    size_t maxPoints = 100000);

struct DirectionsReply
{
    struct Step
    {
        bool hasPolyline = false;
        std::vector<DblPoint> points;
        bool hasManeuver = false;
        std::string maneuver;
    };
    std::string status;
    std::string error_message;
    bool hasRoute = false;
    bool hasLeg = false;
    std::string summary;
    std::vector<Step> steps;
    std::string start_address;
    std::string end_address;
    bool hasDuration = false;
    std::string duration;
};

// Reads a directions answer: the document element `DirectionsResponse` with
// its status and, for "OK", the first route's first leg with its steps. False
// with `error` (for the log) when the bytes are not one well-formed document
// without a document type, lack the response or (with status "OK") the route
// or its leg, or carry a polyline that does not decode; the user sees
// "Corrupt response" for any of these. Texts come back as plain text with
// control characters removed.
bool ReadDirectionsReply(const QByteArray &bytes, DirectionsReply &reply, std::string &error);

// True while `route` holds the result of the last optimisation (or is being
// optimised): its menu then offers only the revert.
bool isLastOptimizedRoute(const COverlayRoute *route);
// Mode "revert" restores the waypoints the route had before its last
// optimisation; any other mode ("walking", "bicycling", "driving") asks the
// service. Problems are shown in a box titled "Problem" at `anchor`.
void GoogleDirections(OV_HWND anchor, const std::string &mode, COverlayRoute *route);
// Whether an optimisation request is on its way.
bool directionsRequestRunning();

// The route menu's optimiser: the directions service above, installed at
// start-up.
class CDirectionsOptimizer : public IRouteOptimizer
{
public:
    void OptimizeRoute(OV_HWND anchor, COverlayRoute *route, const std::string &mode) override
    {
        GoogleDirections(anchor, mode, route);
    }
    bool isLastOptimizedRoute(const COverlayRoute *route) const override { return ::isLastOptimizedRoute(route); }
};
