#pragma once
// Plane geometry value types shared by every area: points, boxes,
// rectangles, polylines and polygons, with the few tests made on them, and a
// table-driven sine, cosine and direction for per-frame and per-fix code.
// In geographic use x is the longitude and y the latitude (degrees); in
// screen or image use x runs right and y down (pixels).
// Plain values, no shared state: safe on any thread.
#include <QMetaType>
#include <cstdint>
#include <vector>

struct Vertex
{
    double x = 0;
    double y = 0;

    Vertex() = default;
    Vertex(double x_, double y_) : x(x_), y(y_) {}

    // Near the segment a..b within sqrt(t) (t is a squared distance). Only
    // the end `a` gets a plain distance test.
    bool IsOnLine(const Vertex &a, const Vertex &b, double t) const;
};

struct FPoint
{
    double x = 0;
    double y = 0;

    FPoint() = default;
    FPoint(double x_, double y_) : x(x_), y(y_) {}

    double distanceSq(const FPoint &o) const
    {
        const double dx = x - o.x, dy = y - o.y;
        return dx * dx + dy * dy;
    }
    double distance(const FPoint &o) const;
};

// Longitude, latitude of a touched place.
struct DblPoint
{
    double x = 0;
    double y = 0;
};

struct IntPoint
{
    int32_t x = 0;
    int32_t y = 0;
};

// An integer chart-pixel point.
struct POINT
{
    int32_t x = 0;
    int32_t y = 0;
};

// Axis-aligned box; geographically west, east, south, north. The default is
// the empty box, which is invalid (false).
struct CBounds
{
    double min_x = 1e300;
    double max_x = -1e300;
    double min_y = 1e300;
    double max_y = -1e300;

    CBounds() = default;
    CBounds(double minx, double maxx, double miny, double maxy) : min_x(minx), max_x(maxx), min_y(miny), max_y(maxy) {}
    explicit CBounds(const std::vector<Vertex> &vertices);

    bool isValid() const { return max_x >= min_x && max_y >= min_y; }
    explicit operator bool() const { return isValid(); }
    bool operator==(const CBounds &) const = default;
};
Q_DECLARE_METATYPE(CBounds)

struct FRect
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool IsOverlapping(const FRect &o) const
    {
        return o.bottom > top && bottom > o.top && o.right > left && right > o.left;
    }
    bool HitTest(const FPoint &p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    void ClipToContainer(const FRect &container);
    bool operator==(const FRect &) const = default;
};

struct IntRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsOverlapping(const IntRect &o) const
    {
        return o.bottom > top && bottom > o.top && o.right > left && right > o.left;
    }
    bool HitTest(const IntPoint &p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    void ClipToContainer(const IntRect &container);
    bool operator==(const IntRect &) const = default;
};

// Chart tiles or pixels, as the chart renderer counts them.
struct RECT
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// An open line through its vertices, or the outline of a polygon. It is a
// vertex list and can be passed wherever one is expected.
class CPolyline : public std::vector<Vertex>
{
public:
    using std::vector<Vertex>::vector;

    // Point in the closed outline, non-zero winding rule; fewer than three
    // vertices contain nothing.
    bool doesContain(double x, double y) const;
    // Within sqrt(t) of a vertex or a segment of the open line.
    bool pointIsNearerThan(double x, double y, double t) const;
};

// A closed outline: the last vertex joins the first.
class CPolygon
{
public:
    CPolygon() = default;
    explicit CPolygon(const CPolyline &outline) : polyline(outline) {}
    explicit CPolygon(const CBounds &box);
    CPolygon(double x, double y, double width, double height);

    bool doesContain(double x, double y) const { return polyline.doesContain(x, y); }
    // Vertices inside each other or box centres inside both; crossing edges
    // with neither are not detected.
    bool doesOverlap(const CPolygon &other) const;
    // Bounding boxes only, strictly.
    bool doesOverlap(const CBounds &box) const;
    bool doesEnclose(const CPolygon &other) const;
    bool squareDoesOverlap(double x, double y, double side) const;
    CBounds bounds() const { return CBounds(polyline); }

    CPolyline polyline;
};

// Screen-point form of CPolyline::pointIsNearerThan, in single precision
// with a strict segment test.
bool pointIsNearerThan(const std::vector<FPoint> &points, float x, float y, float t);

// Sines of the whole degrees 0..90 in single precision.
extern const float lookup_sin[91];

namespace geometry_detail {
// Whole degrees, rounded, within the table.
inline int tableIndex(float reduced)
{
    const int i = int(reduced + 0.5f);
    return i < 0 ? 0 : (i > 90 ? 90 : i);
}
} // namespace geometry_detail

// Degrees in, single precision, no library trigonometry. An angle beyond
// ±900 is the program's "no angle" (sine 0, cosine 1). Inline: per-frame.
inline void fast_sin_cos(float angle, float &sin, float &cos)
{
    if (angle > 900 || angle < -900) {
        sin = 0;
        cos = 1;
        return;
    }
    while (angle > 360)
        angle -= 360;
    while (angle < 0)
        angle += 360;
    float sinSign = 1, cosSign = 1;
    if (angle > 180) {
        angle = 360 - angle;
        sinSign = -1;
    }
    if (angle > 90) {
        angle = 180 - angle;
        cosSign = -1;
    }
    const int i = geometry_detail::tableIndex(angle);
    sin = sinSign * lookup_sin[i];
    cos = cosSign * lookup_sin[90 - i];
}

// Above 900 gives 0; below -900 is reduced like any other angle.
inline float fast_cos(float angle)
{
    if (angle > 900)
        return 0;
    if (angle < 0)
        angle = -angle;
    while (angle > 360)
        angle -= 360;
    if (angle > 180)
        angle = 360 - angle;
    float sign = 1;
    if (angle > 90) {
        angle = 180 - angle;
        sign = -1;
    }
    return sign * lookup_sin[90 - geometry_detail::tableIndex(angle)];
}
namespace geometry_detail {
constexpr float kInvLow = 0.7f;
constexpr float kInvScale = 8192.0f;
constexpr int kInvSize = 2458;
extern const unsigned char inverse_sin[kInvSize];
} // namespace geometry_detail

// Direction in whole degrees 0..360 of the unit vector (a, b), from a's
// axis towards b's; (north, east) gives a compass bearing. Callers normalise.
// Inline: it runs in per-frame loops.
inline float fast_atan2(float a, float b)
{
    using namespace geometry_detail;
    const float aa = a < 0 ? -a : a, ab = b < 0 ? -b : b;
    const float m = aa > ab ? aa : ab;
    // The smallest whole degree whose table sine reaches m. For a unit
    // vector m lies in [0.707, 1] and the inverse table answers at once;
    // anything else takes a five-step halving search, which ends at its
    // lower bound for short vectors.
    int e;
    if (m >= kInvLow && m <= 1.0f) {
        e = inverse_sin[int((m - kInvLow) * kInvScale)];
        e += lookup_sin[e] < m ? 1 : 0;
    } else {
        e = m <= lookup_sin[58] ? 58 : 90;
        for (int s = 16; s >= 1; s /= 2)
            if (lookup_sin[e - s] >= m)
                e -= s;
    }
    float f = float(e);
    f = aa > ab ? 90 - f : f;
    f = a >= 0 ? f : 180 - f;
    return b < 0 ? 360 - f : f;
}
