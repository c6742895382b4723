// Mapping and drawing of moving targets and of the own-ship symbol.
#include "input/OverlayGPSPosition.h"

#include "charts/Graphics_Draw.h"
#include "charts/PolynomialProjection.h"
#include "core/GraphicsResolution.h"

#include <QPixmap>

#include <cmath>

// Builds five image points: 0 is the position, 1 the velocity vector end, 2 the range ring point,
// 3 the heading point, and 4 the vector end again. MapToScreen turns points 3 and 4 into
// directions. A position of (0, 0) or a latitude above 90 leaves the mapping empty. A position
// that cannot be projected gets bounds without image points.
void COverlayMovingTarget::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    mapping.clear();
    if ((latitude == 0 && longitude == 0) || latitude > 90)
        return;
    FPoint pos;
    if (!projection.latlong_to_xy(latitude, longitude, pos)) {
        mapping.set_bounds();
        return;
    }
    // Returns the point `metres` along a unit direction from the own position through the grid, or
    // the position itself when the projection fails.
    auto along = [&](float east, float north, double metres) {
        double lat = 0, lon = 0;
        grid.xy_to_latlon(east * metres, north * metres, lat, lon);
        FPoint p;
        return projection.latlong_to_xy(lat, lon, p) ? p : pos;
    };
    const float speed = get_speed();
    FPoint vector = pos;
    // The vector covers the distance sailed in velocity_vector_scale minutes: 6 knots × 5 × 1852 /
    // 60 ≈ 926 m.
    if (direction_source != SOURCE_NONE && speed > 0.2f && show_vector)
        vector = along(dir_east, dir_north, speed * velocity_vector_scale * 1852.0 / 60);
    FPoint ring;
    if (num_range_rings > 0) {
        // The ring point lies radius / scale to the east in image units; with a scale of zero or
        // less it keeps its default value.
        const double scale = projection.get_scale(pos.x, pos.y);
        if (scale > 0)
            ring = FPoint(pos.x + range_ring_radius / scale, pos.y);
    }
    FPoint heading = pos;
    // The heading point is 100 m along the compass direction, used only for its direction.
    if (compass_east != 0 || compass_north != 0)
        heading = along(compass_east, compass_north, 100);
    mapping.image = {pos, vector, ring, heading, vector};
    mapping.set_bounds();
}

void COverlayMovingTarget::MapToScreen(CMapping &mapping) const
{
    // Needs all five points; with fewer, the screen points stay as mapped.
    if (mapping.screen.size() < 5)
        return;
    for (int k = 3; k <= 4; ++k) {
        const double dx = mapping.screen[k].x - mapping.screen[0].x;
        const double dy = mapping.screen[k].y - mapping.screen[0].y;
        const double length = std::sqrt(dx * dx + dy * dy);
        // Unit direction scaled to graphicsResolution, with y turned upward. For example, dx = 30
        // and dy = -40 give length 50 and (0.6, 0.8) × resolution; a length under one pixel gives
        // (0, 0).
        if (length >= 1)
            mapping.screen[k] = FPoint(dx * graphicsResolution / length, -dy * graphicsResolution / length);
        else
            mapping.screen[k] = FPoint(0, 0);
    }
}

void COverlayMovingTarget::DrawVelocityVector(QPainter *painter, CMapping &mapping) const
{
    if (mapping.screen.size() < 2 || mapping.image.size() < 2 || mapping.image[1].x == 0)
        return;
    CGContextSetStrokeColor(painter, color);
    CGContextSetLineWidthStyle(painter, 2 * graphicsResolution, 0);
    const FPoint &s = mapping.screen[0];
    const FPoint &e = mapping.screen[1];
    // The shaft runs from the symbol to the vector end.
    DrawLine(painter, float(s.x), float(s.y), float(e.x), float(e.y));
    if (mapping.screen.size() < 5)
        return;
    const FPoint &u = mapping.screen[4];
    // The arrowhead has two points 5 units back along the unit direction u and 5 to either side,
    // drawn as one polyline through the tip e.
    const FPoint head[3] = {FPoint(e.x - 5 * u.x + 5 * u.y, e.y + 5 * u.y + 5 * u.x), e,
                            FPoint(e.x - 5 * u.x - 5 * u.y, e.y + 5 * u.y - 5 * u.x)};
    MDraw_Polyline(painter, head, 3);
}

void COverlayMovingTarget::DrawRangeRing(QPainter *painter, CMapping &mapping) const
{
    if (mapping.screen.size() < 3 || mapping.image.size() < 3 || mapping.image[2].x == 0)
        return;
    // The ring radius in pixels is the screen distance to the ring point; rings are drawn at 1 to
    // num_range_rings times that radius.
    const double r = std::sqrt(mapping.screen[0].distanceSq(mapping.screen[2]));
    CGContextSetStrokeColor(painter, color);
    CGContextSetLineWidthStyle(painter, graphicsResolution, 0);
    for (int i = 1; i <= num_range_rings; ++i)
        MDraw_Circle(painter, mapping.screen[0], i * r);
}

void COverlayGPSPosition::LoadIconImages() const
{
    // Releases the previous images first, so that a colour change reloads all three.
    CGImageRelease(icon_a);
    CGImageRelease(icon_b);
    CGImageRelease(icon_lost);
    bool tinted = false;
    icon_a = LoadColorizedImage("gps_icon1", gc_color, tinted);
    icon_b = LoadColorizedImage("gps_icon2", gc_color, tinted);
    // The map colour follows the icon colour, so vectors and rings match the symbol.
    const_cast<COverlayGPSPosition *>(this)->color = gc_color;
    // The no-fix icon is the first icon tinted grey.
    icon_lost = LoadColorizedImage("gps_icon1", GraphicsColor(128 / 255.f, 128 / 255.f, 128 / 255.f, 1), tinted);
    double w = 0, h = 0;
    if (icon_a)
        getIconSize(icon_a, w, h);
    // The hot spot is half the icon width and centres the icon on the position; it is 0 when no
    // icon loaded.
    hot_spot = w / 2;
}

void COverlayGPSPosition::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    if (!icon_a)
        LoadIconImages();
    mapping.clear();
    // An accuracy of 9999 or more hides the symbol by leaving the mapping empty.
    if (accuracy < 9999)
        COverlayMovingTarget::Map(mapping, projection);
}

void COverlayGPSPosition::Draw(QPainter *painter, CMapping &mapping) const
{
    if (mapping.screen.empty())
        return;
    const FPoint &c = mapping.screen[0];
    if (direction_source == SOURCE_COMPASS && mapping.screen.size() >= 4) {
        const FPoint &h = mapping.screen[3];
        // With a compass, a filled triangle replaces the velocity vector. Its base sits 0.8 hot
        // spot from the centre along the direction, and it points along the unit heading h from
        // MapToScreen.
        const FPoint b(c.x + dir_east * hot_spot * 0.8, c.y - dir_north * hot_spot * 0.8);
        const FPoint pointer[3] = {FPoint(b.x + 6.956522 * h.y, b.y + 6.956522 * h.x),
                                   FPoint(b.x + 16 * h.x, b.y - 16 * h.y),
                                   FPoint(b.x - 6.956522 * h.y, b.y - 6.956522 * h.x)};
        CGContextSetFillColor(painter, color);
        CGContextSetNoStroke(painter);
        MDraw_Polygon(painter, pointer, 3);
    } else {
        DrawVelocityVector(painter, mapping);
    }
    if (num_range_rings > 0)
        DrawRangeRing(painter, mapping);
    // The grey icon is shown when there is no fix.
    QPixmap *icon = fix_status != 0 ? icon_a : icon_lost;
    if (icon)
        DrawIcon(painter, float(c.x - hot_spot), float(c.y - hot_spot), icon);
}
