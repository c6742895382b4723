/*
 * Holds the sine table and the out-of-line plane tests. The distance tests compare squares: a
 * vertex by its squared distance to t, a segment by projecting the point onto it and comparing the
 * squared cross product with t times the squared length, so no square root is taken. Containment
 * counts signed edge crossings, and the polygon tests build on it by testing vertices, box centres
 * and square probes for containment. The trigonometry folds an angle into 0..90 degrees and reads
 * the table there, the cosine from the complementary index.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cmath>

const float lookup_sin[91] = {
    0.0f, 0.0174524058f, 0.0348994955f, 0.0523359552f, 0.0697564706f, 0.0871557444f,
    0.104528464f, 0.121869341f, 0.139173105f, 0.156434461f, 0.173648179f, 0.190808997f,
    0.207911685f, 0.224951059f, 0.241921902f, 0.258819044f, 0.275637358f, 0.29237169f,
    0.309017003f, 0.325568169f, 0.342020154f, 0.35836795f, 0.37460658f, 0.390731126f,
    0.406736642f, 0.42261827f, 0.438371152f, 0.453990489f, 0.469471574f, 0.484809607f,
    0.5f, 0.515038073f, 0.529919267f, 0.544639051f, 0.559192896f, 0.57357645f,
    0.587785244f, 0.601815045f, 0.615661502f, 0.629320383f, 0.642787635f, 0.656059027f,
    0.669130623f, 0.681998372f, 0.694658399f, 0.707106769f, 0.719339788f, 0.7313537f,
    0.74314481f, 0.754709601f, 0.766044438f, 0.777145982f, 0.788010776f, 0.798635483f,
    0.809017003f, 0.819152057f, 0.829037547f, 0.838670552f, 0.848048091f, 0.857167304f,
    0.866025388f, 0.874619722f, 0.882947564f, 0.891006529f, 0.898794055f, 0.906307817f,
    0.91354543f, 0.920504868f, 0.927183867f, 0.933580399f, 0.939692616f, 0.945518553f,
    0.95105654f, 0.956304729f, 0.96126169f, 0.965925813f, 0.970295727f, 0.974370062f,
    0.978147626f, 0.981627166f, 0.98480773f, 0.987688363f, 0.990268052f, 0.992546141f,
    0.994521916f, 0.99619472f, 0.997564077f, 0.99862951f, 0.999390841f, 0.99984771f,
    1.0f};

bool Vertex::IsOnLine(const Vertex &a, const Vertex &b, double t) const
{
    const double px = x - a.x, py = y - a.y;
    if (px * px + py * py <= t)
        return true;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double l = dx * px + dy * py;
    // l is the projection onto a..b scaled by its length: below 0 the point lies before a, above
    // len2 past b.
    if (l < 0 || l > len2)
        return false;
    const double cross = dy * px - dx * py;
    // cross is the segment length times the perpendicular distance. Example: a (0,0), b (2,0),
    // point (1,0.5), t 0.25: len2 4, l 2, cross -1, and 0.25 * 4 >= 1, a distance of exactly 0.5.
    return t * len2 >= cross * cross;
}

double FPoint::distance(const FPoint &o) const { return std::hypot(x - o.x, y - o.y); }

CBounds::CBounds(const std::vector<Vertex> &vertices)
{
    for (const Vertex &v : vertices) {
        // An empty list leaves the default empty box, which is invalid.
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
}

namespace {
template <typename R>
void clipRect(R &r, const R &c)
{
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    // Disjoint rectangles collapse to zero size at their clipped top and left rather than turning
    // inside out: left 10 against a container right of 5 gives right 10.
    if (r.bottom < r.top)
        r.bottom = r.top;
    if (r.right < r.left)
        r.right = r.left;
}
} // namespace

void FRect::ClipToContainer(const FRect &container) { clipRect(*this, container); }
void IntRect::ClipToContainer(const IntRect &container) { clipRect(*this, container); }

bool CPolyline::doesContain(double x, double y) const
{
    const size_t n = size();
    if (n < 3)
        return false;
    // Half-open crossing rule; the counter is minus twice the winding number.
    int count = 0;
    const Vertex *v = data();
    for (size_t i = 0; i < n; ++i) {
        const Vertex &p = v[i];
        // The wrap joins the last vertex to the first, closing the outline.
        const Vertex &q = v[i + 1 == n ? 0 : i + 1];
        if (p.y < y && y <= q.y) {
            // Both sides are the edge's x at height y multiplied by (q.y - p.y), which is positive
            // here, so no division is made. Example: square (0,0),(1,0),(1,1),(0,1), point
            // (0.5,0.5): the right edge gives -1, the left edge -1, so count -2 and the point is
            // inside; at (2,0.5) they give +1 and -1, so 0.
            if ((q.y - p.y) * x >= (y - p.y) * q.x + (q.y - y) * p.x)
                ++count;
            else
                --count;
        } else if (q.y < y && y <= p.y) {
            if ((p.y - q.y) * x >= (p.y - y) * q.x + (y - q.y) * p.x)
                --count;
            else
                ++count;
        }
    }
    return count != 0;
}

bool CPolyline::pointIsNearerThan(double x, double y, double t) const
{
    for (const Vertex &v : *this) {
        const double dx = x - v.x, dy = y - v.y;
        if (dx * dx + dy * dy <= t)
            return true;
    }
    // Writing the bound as i + 1 < size() keeps an empty line from wrapping the unsigned count.
    for (size_t i = 0; i + 1 < size(); ++i) {
        const Vertex &a = (*this)[i];
        const Vertex &b = (*this)[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double px = x - a.x, py = y - a.y;
        const double len2 = dx * dx + dy * dy;
        const double l = dx * px + dy * py;
        if (l >= 0 && l <= len2) {
            const double cross = dy * px - dx * py;
            if (cross * cross <= t * len2)
                return true;
        }
    }
    return false;
}

bool pointIsNearerThan(const std::vector<FPoint> &points, float x, float y, float t)
{
    for (const FPoint &p : points) {
        // Coordinates are converted to float before subtracting, so every step here is single
        // precision.
        const float dx = x - float(p.x), dy = y - float(p.y);
        if (dx * dx + dy * dy <= t)
            return true;
    }
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const float ax = float(points[i].x), ay = float(points[i].y);
        const float dx = float(points[i + 1].x) - ax, dy = float(points[i + 1].y) - ay;
        const float px = x - ax, py = y - ay;
        const float len2 = dx * dx + dy * dy;
        const float l = dx * px + dy * py;
        if (l >= 0 && l <= len2) {
            const float cross = dy * px - dx * py;
            if (t * len2 > cross * cross)
                return true;
        }
    }
    return false;
}

CPolygon::CPolygon(const CBounds &b)
    : polyline{{b.min_x, b.min_y}, {b.min_x, b.max_y}, {b.max_x, b.max_y}, {b.max_x, b.min_y}}
{
}

// Corners go round the rectangle in order; with the non-zero rule either direction contains the
// same points.
CPolygon::CPolygon(double x, double y, double w, double h)
    : polyline{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}
{
}

namespace {
bool anyVertexInside(const CPolyline &vertices, const CPolyline &outline)
{
    return std::any_of(vertices.begin(), vertices.end(),
                       [&](const Vertex &v) { return outline.doesContain(v.x, v.y); });
}

// Tests the centre of `of`'s bounding box; this catches two bars crossing like a plus sign, where
// no vertex of either lies inside the other.
bool centreInsideBoth(const CPolyline &of, const CPolyline &a, const CPolyline &b)
{
    const CBounds box(of);
    const double cx = (box.min_x + box.max_x) / 2, cy = (box.min_y + box.max_y) / 2;
    return a.doesContain(cx, cy) && b.doesContain(cx, cy);
}
} // namespace

bool CPolygon::doesOverlap(const CPolygon &other) const
{
    const CPolyline &o = other.polyline;
    return anyVertexInside(polyline, o) || anyVertexInside(o, polyline) || centreInsideBoth(polyline, polyline, o)
           || centreInsideBoth(o, polyline, o);
}

bool CPolygon::doesOverlap(const CBounds &box) const
{
    const CBounds mine(polyline);
    // Strict comparisons: boxes that only share an edge do not overlap.
    return box.max_x > mine.min_x && mine.max_x > box.min_x && box.max_y > mine.min_y && mine.max_y > box.min_y;
}

bool CPolygon::doesEnclose(const CPolygon &other) const
{
    // Only vertices are tested: no vertex of this outline may lie inside the other, and every
    // vertex of the other must lie inside this one.
    if (anyVertexInside(polyline, other.polyline))
        return false;
    return std::all_of(other.polyline.begin(), other.polyline.end(),
                       [&](const Vertex &v) { return polyline.doesContain(v.x, v.y); });
}

bool CPolygon::squareDoesOverlap(double x, double y, double s) const
{
    // The square's four corners and its centre, each tested against the outline; then any outline
    // vertex inside the closed square counts.
    const Vertex probes[5] = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x + s / 2, y + s / 2}};
    for (const Vertex &p : probes)
        if (polyline.doesContain(p.x, p.y))
            return true;
    return std::any_of(polyline.begin(), polyline.end(),
                       [&](const Vertex &v) { return x <= v.x && v.x <= x + s && y <= v.y && v.y <= y + s; });
}

namespace {
inline int tableIndex(float reduced)
{
    // Rounds to the nearest whole degree for the non-negative angles it is given, then clamps to
    // the table's 0..90.
    const int i = int(reduced + 0.5f);
    return i < 0 ? 0 : (i > 90 ? 90 : i);
}
} // namespace

void fast_sin_cos(float angle, float &s, float &c)
{
    if (angle > 900 || angle < -900) {
        s = 0;
        c = 1;
        return;
    }
    while (angle > 360)
        angle -= 360;
    while (angle < 0)
        angle += 360;
    float sinSign = 1, cosSign = 1;
    // Folding, example 200: above 180 it becomes 160 with sine negated, above 90 it becomes 20
    // with cosine negated, so the result is -sin 20 and -cos 20, the cosine read at index 70.
    if (angle > 180) {
        angle = 360 - angle;
        sinSign = -1;
    }
    if (angle > 90) {
        angle = 180 - angle;
        cosSign = -1;
    }
    const int i = tableIndex(angle);
    s = sinSign * lookup_sin[i];
    c = cosSign * lookup_sin[90 - i];
}

float fast_cos(float angle)
{
    if (angle > 900)
        return 0;
    // Cosine is even, so the sign of the angle is dropped before folding.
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
    return sign * lookup_sin[90 - tableIndex(angle)];
}

float fast_atan2(float a, float b)
{
    const float m = std::max(std::fabs(a), std::fabs(b));
    // Starts at 58 or 90; the halving steps 16, 8, 4, 2, 1 sum to 31, so the search lowers e to
    // the smallest degree whose sine reaches m within 31 below the start.
    int e = m <= lookup_sin[58] ? 58 : 90;
    for (int s = 16; s >= 1; s /= 2)
        if (lookup_sin[e - s] >= m)
            e -= s;
    float f = float(e);
    // The table answer is the angle from b's axis; when a is the larger component it is turned
    // into the angle from a's axis. Example: (1,0) gives e 90, then 0; (0,1) gives 90; (0,-1)
    // gives 270.
    if (std::fabs(a) > std::fabs(b))
        f = 90 - f;
    // Written as !(a >= 0) so that a NaN takes the same branch as a negative a.
    if (!(a >= 0))
        f = 180 - f;
    if (b < 0)
        f = 360 - f;
    return f;
}
