// The AIS target symbol on the chart and the tap on it.
#include "input/AISTargetManager.h"

#include "charts/Graphics_Draw.h"
#include "core/AppShell.h"
#include "core/GraphicsResolution.h"

// Keeps the base mapping but limits hit-testing to the first mapped point, the symbol's position.
void CAISTarget::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    COverlayMovingTarget::Map(mapping, projection);
    if (!mapping.image.empty()) {
        mapping.kind = CMapping::HIT_POINTS;
        mapping.count = 1;
    }
}

void CAISTarget::Draw(QPainter *painter, CMapping &mapping) const
{
    if (mapping.screen.empty())
        return;
    // The vector needs a speed above 0.2 and the target's flag; range rings also need the global
    // setting and a speed above 1.
    if (gps_speed > 0.2f && show_vector)
        DrawVelocityVector(painter, mapping);
    if (CAISTargetManager::show_ais_range_ring && num_range_rings > 0 && gps_speed > 1)
        DrawRangeRing(painter, mapping);
    CGContextSetFillColor(painter, color);
    CGContextSetStrokeColor(painter, GraphicsColor(0, 0, 0, 1));
    // The selected target's outline is three times as wide.
    CGContextSetLineWidth(painter, (selected_target == this ? 3 : 1) * graphicsResolution);
    const FPoint &p = mapping.screen[0];
    FPoint corners[3];
    // With a heading and a fourth mapped point, screen[3] gives the heading direction: the tip
    // lies 11.2 along it and the base corners 8.4 back and 8 to each side. Otherwise an upright
    // triangle is drawn, at 0.8 scale for Class B.
    if (compass.heading < 511 && mapping.screen.size() >= 4) {
        const FPoint &h = mapping.screen[3];
        corners[0] = FPoint(p.x - 8.4 * h.x + 8 * h.y, p.y + 8.4 * h.y + 8 * h.x);
        corners[1] = FPoint(p.x + 11.2 * h.x, p.y - 11.2 * h.y);
        corners[2] = FPoint(p.x - 8.4 * h.x - 8 * h.y, p.y + 8.4 * h.y - 8 * h.x);
    } else {
        const double s = graphicsResolution * (class_label && std::string(class_label) == "Class B" ? 0.8 : 1.0);
        corners[0] = FPoint(p.x + 8 * s, p.y + 4 * s);
        corners[1] = FPoint(p.x - 8 * s, p.y + 4 * s);
        corners[2] = FPoint(p.x, p.y - 9.856 * s);
    }
    MDraw_PolygonFillAndOutline(painter, corners, 3);
}

bool CAISTarget::onTap(CZentileView *, const FPoint &, const DblPoint &)
{
    // The previous selection is redrawn to drop its thick outline.
    CAISTarget *previous = selected_target;
    selected_target = this;
    SetStatusMessage(tapText().c_str());
    if (previous && previous != this)
        previous->Dispatch(ADDED_OR_MOVED);
    Dispatch(ADDED_OR_MOVED);
    return true;
}

void CAISTarget::OnChartTap(COverlayObject *taken)
{
    CAISTarget *previous = selected_target;
    // A tap taken by an AIS target is left to that target's onTap.
    if (!previous || dynamic_cast<CAISTarget *>(taken))
        return;
    selected_target = nullptr;
    ClearStatusMessage();
    previous->Dispatch(ADDED_OR_MOVED);
}
