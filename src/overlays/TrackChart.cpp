// Tracks on the chart: mapping, drawing and taps of the sections, the texts
// shown for a track and the track menu.
#include "overlays/OverlayTrack.h"

#include "charts/Graphics_Draw.h"
#include "charts/OverlayTool.h"
#include "charts/PolynomialProjection.h"
#include "charts/ZentileView.h"
#include "core/ActionSheetMenu.h"
#include "core/GraphicsResolution.h"
#include "core/Heartbeat.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "elevation/gxelevationdata.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// The view in which a track section was last tapped.
CZentileView *track_menu_ztv = nullptr;

// Douglas-Peucker over screen points: every dropped point lies within
// `tolerance` pixels of the kept segment that replaces it.
void thinScreenLine(const std::vector<FPoint> &in, size_t a, size_t b, double tolerance, std::vector<bool> &keep)
{
    if (b <= a + 1)
        return;
    const double dx = in[b].x - in[a].x, dy = in[b].y - in[a].y;
    const double length2 = dx * dx + dy * dy;
    double worst = -1;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
        const double px = in[i].x - in[a].x, py = in[i].y - in[a].y;
        double d2;
        const double t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
        if (t <= 0)
            d2 = px * px + py * py;
        else if (t >= 1)
            d2 = (in[i].x - in[b].x) * (in[i].x - in[b].x) + (in[i].y - in[b].y) * (in[i].y - in[b].y);
        else {
            const double cross = px * dy - py * dx;
            d2 = cross * cross / length2;
        }
        if (d2 > worst) {
            worst = d2;
            at = i;
        }
    }
    if (worst <= tolerance * tolerance)
        return;
    keep[at] = true;
    thinScreenLine(in, a, at, tolerance, keep);
    thinScreenLine(in, at, b, tolerance, keep);
}

// What the painter can draw on (its clip's box, or its device), in its
// logical units, grown by `reach` logical units and two device pixels (the
// antialiased edge); false when that is not known.
bool paintableArea(const QPainter *painter, double reach, QRectF &area)
{
    const QPaintDevice *device = painter->device();
    if (!device)
        return false;
    const QTransform toDevice = painter->deviceTransform();
    bool invertible = false;
    const QTransform fromDevice = toDevice.inverted(&invertible);
    if (!invertible)
        return false;
    area = fromDevice.mapRect(QRectF(0, 0, device->width(), device->height()));
    if (painter->hasClipping())
        area &= painter->clipBoundingRect();
    const double scale = std::min(std::hypot(toDevice.m11(), toDevice.m12()), std::hypot(toDevice.m21(), toDevice.m22()));
    if (!(scale > 0) || !std::isfinite(reach))
        return false;
    const double grow = reach + 2 / scale;
    area.adjust(-grow, -grow, grow, grow);
    return area.isValid();
}

// Strokes the runs of `line` whose segments come near `area` (null: all of
// it). A solid line's pixels in a place depend only on its segments within
// its pen's reach of it: the stroke of the other segments, and the caps
// where a run now ends, lie wholly outside `area`, so the pixels there are
// those of the whole line, and the stroker and rasteriser skip the rest (a
// strip of a pan crosses a few segments of a long line).
//
// An opaque line is drawn as its segments, each with its square caps: where
// two meet, the one over the other paints the same colour, and the raster
// engine fills such lines straight, without the general stroker (four times
// faster; a pan draws hundreds of tracks in its strips). A translucent one
// would show each overlap darker, so it stays one polyline a run.
void strokeNear(QPainter *painter, const QPointF *line, int count, const QRectF *area)
{
    if (count < 2)
        return;
    const auto near = [area](const QPointF &a, const QPointF &b) {
        return !area || (std::max(a.x(), b.x()) >= area->left() && std::min(a.x(), b.x()) <= area->right() &&
                         std::max(a.y(), b.y()) >= area->top() && std::min(a.y(), b.y()) <= area->bottom());
    };
    const QPen &pen = painter->pen();
    if (pen.style() == Qt::SolidLine && pen.color().alpha() == 255 && pen.brush().style() == Qt::SolidPattern) {
        QLineF segments[CTrackSection::kMaxPoints];
        int n = 0;
        for (int i = 0; i + 1 < count && n < CTrackSection::kMaxPoints; ++i)
            if (near(line[i], line[i + 1]))
                segments[n++] = QLineF(line[i], line[i + 1]);
        painter->drawLines(segments, n);
        return;
    }
    if (!area) {
        painter->drawPolyline(line, count);
        return;
    }
    int start = -1;
    for (int i = 0; i + 1 < count; ++i) {
        const bool isNear = near(line[i], line[i + 1]);
        if (isNear && start < 0)
            start = i;
        else if (!isNear && start >= 0) {
            painter->drawPolyline(line + start, i + 1 - start);
            start = -1;
        }
    }
    if (start >= 0)
        painter->drawPolyline(line + start, count - start);
}

// A dashed line's dashes made from the whole line, wherever it lies on the
// device: the painter's own dashing leaves out the parts beyond the device
// and counts the pattern on over them, which places the dashes on the
// device a little differently as the line moves, so a strip of a pan would
// not meet the dashes drawn before it.
void strokeDashed(QPainter *painter, const QPen &pen, const QPointF *line, int count)
{
    if (count < 2)
        return;
    QPainterPath path(line[0]);
    for (int i = 1; i < count; ++i)
        path.lineTo(line[i]);
    QPainterPathStroker stroker(pen);
    painter->fillPath(stroker.createStroke(path), pen.brush());
}

bool toolHoldsTrack(const COverlayTrack *track)
{
    if (!COverlayTool::the_tool)
        return false;
    auto *held = dynamic_cast<CTrackSection *>(COverlayTool::the_tool->GetSelectedTrackSection(nullptr));
    return held && held->track == track;
}

} // namespace

std::vector<int> thinnedForScreen(const std::vector<FPoint> &screen)
{
    const size_t n = screen.size();
    std::vector<int> kept;
    if (n == 0)
        return kept;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    thinScreenLine(screen, 0, n - 1, 1.0, keep);
    for (size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back(int(i));
    return kept;
}

void CTrackSection::Map(CMapping &mapping, const CPolynomialProjection &projection) const
{
    mapping.clear();
    mapping.object = this;
    if (count < 2)
        return;
    FPoint first;
    if (projection.latlong_to_xy(points[0].lat, points[0].lon, first)) {
        mapping.image.resize(size_t(count));
        mapping.image[0] = first;
        for (int i = 1; i < count; ++i)
            projection.latlong_to_xy(points[i].lat, points[i].lon, mapping.image[size_t(i)].x,
                                     mapping.image[size_t(i)].y);
        mapping.count = count;
        mapping.kind = CMapping::HIT_POLYLINE;
    }
    mapping.set_bounds();
}

int CTrackSection::drawnLine(const CMapping &mapping, QPointF *line) const
{
    const size_t n = mapping.screen.size();
    // The thinned line depends only on the scale between image and screen:
    // kept while the view pans.
    double scale = 0;
    if (n >= 2 && mapping.image.size() == n) {
        const double ix = mapping.image[n - 1].x - mapping.image[0].x, iy = mapping.image[n - 1].y - mapping.image[0].y;
        const double sx = mapping.screen[n - 1].x - mapping.screen[0].x, sy = mapping.screen[n - 1].y - mapping.screen[0].y;
        const double image = ix * ix + iy * iy;
        if (image > 0)
            scale = std::sqrt((sx * sx + sy * sy) / image);
    }
    if (scale == 0 || scale != m_drawnScale || m_drawn.empty() || m_drawn.back() != int(n - 1)) {
        m_drawn = thinnedForScreen(mapping.screen);
        m_drawnScale = scale;
    }
    int count = 0;
    for (int i : m_drawn)
        if (size_t(i) < n && count < kMaxPoints)
            line[count++] = QPointF(mapping.screen[size_t(i)].x, mapping.screen[size_t(i)].y);
    return count;
}

void CTrackSection::Draw(QPainter *painter, CMapping &mapping) const
{
    CMapping *run = &mapping;
    DrawRun(painter, &run, 1);
}

void CTrackSection::DrawRun(QPainter *painter, CMapping *const *run, size_t n) const
{
    if (!track)
        return;
    // Each section draws its own line, as alone; the pens are made once and
    // the painter's pen and hints put back once, after the last: many
    // sections a frame.
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    const CLineAppearance &look = track->line_appearance;
    const bool halo = toolHoldsTrack(track);
    const Qt::PenStyle style = look.style >= 0 && look.style < 5 ? styles[look.style] : Qt::SolidLine;
    const QPen linePen(look.color.toQColor(), look.width * graphicsResolution, style, Qt::SquareCap, Qt::BevelJoin);
    const QPen haloPen(QColor(0, 0, 0, 0x5F), (1.1 * look.width + 1.4) * graphicsResolution, Qt::SolidLine,
                       Qt::SquareCap, Qt::BevelJoin);
    QPen previousPen;
    bool antialiased = false, started = false;
    QPointF line[kMaxPoints];
    // A dashed line's dashes run on from its start: drawn whole.
    QRectF area;
    const bool clipped =
        style == Qt::SolidLine && paintableArea(painter, std::max(linePen.widthF(), haloPen.widthF()), area);
    for (size_t r = 0; r < n; ++r) {
        const CMapping &mapping = *run[r];
        const auto *section = static_cast<const CTrackSection *>(mapping.object);
        if (mapping.screen.empty() || section->track != track)
            continue;
        const int count = section->drawnLine(mapping, line);
        if (!started) {
            started = true;
            previousPen = painter->pen();
            antialiased = painter->testRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::Antialiasing);
            if (!halo)
                painter->setPen(linePen);
        }
        if (halo) {
            painter->setPen(haloPen);
            strokeNear(painter, line, count, clipped ? &area : nullptr);
            painter->setPen(linePen);
        }
        if (style == Qt::SolidLine)
            strokeNear(painter, line, count, clipped ? &area : nullptr);
        else
            strokeDashed(painter, linePen, line, count);
    }
    if (!started)
        return;
    painter->setPen(previousPen);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

// The wider of the two pens (the halo's), for square caps, and two pixels
// for the antialiased edge.
double CTrackSection::drawnReach() const
{
    if (!track)
        return 0;
    const double reach = (1.1 * track->line_appearance.width + 1.4) * graphicsResolution + 2;
    return std::isfinite(reach) && reach > 0 ? reach : 0;
}

// The points' rectangle grown by the reach of the pens.
bool CTrackSection::drawnBounds(const CMapping &mapping, FRect &bounds) const
{
    if (!track)
        return false;
    FRect b{1e300, 1e300, -1e300, -1e300};
    for (const FPoint &p : mapping.screen) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    const double reach = (1.1 * track->line_appearance.width + 1.4) * graphicsResolution + 2;
    bounds = FRect{b.left - reach, b.top - reach, b.right + reach, b.bottom + reach};
    return std::isfinite(reach) && std::isfinite(bounds.left) && std::isfinite(bounds.right) &&
           std::isfinite(bounds.top) && std::isfinite(bounds.bottom);
}

bool CTrackSection::isVisible() const { return count >= 2 && track && track->visible; }

bool CTrackSection::onTap(CZentileView *view, const FPoint &, const DblPoint &position)
{
    track_menu_ztv = view;
    COverlayTool::Deselect();
    selectionTools().SelectTrack(view, this, position);
    CUnits::Default->SetBearingLocation(position.y, position.x, CHeartbeat::Timestamp());
    COverlayObject::Dispatch(ADDED_OR_MOVED);
    return true;
}

bool CTrackSection::onRightClick(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    return onTap(view, screen, position);
}

bool CTrackSection::onMouseDown(CZentileView *view, const FPoint &screen, const DblPoint &position)
{
    if (!toolHoldsTrack(track))
        return false;
    return onTap(view, screen, position);
}

void CTrackSection::onMenuDown(OV_HWND anchor)
{
    if (track)
        track->onMenuDown(anchor);
}

// ---- Texts --------------------------------------------------------------------------------------

std::string COverlayTrack::getPopupLabel(CTrackSection *section, int index, double &dist)
{
    if (index < 0 || !section || index >= section->count)
        return {};
    SetGridOrigin();
    const CTrackPoint &p = section->points[index];
    std::string line1, line2, line3;
    const double speed = section->SpeedAtPoint(grid, index);
    if (speed > 0)
        CUnits::Default->FormatSpeed(float(speed * 1.94384449), line1);
    if (p.time > 0) {
        if (!line1.empty())
            line1 += " ";
        line1 += CUnits::FormatTimeOfDay(p.time);
    }
    dist = getDistanceToPoint(grid, section, index);
    CUnits::Default->FormatDistance(float(dist), line2);
    const double start = getTimeOfStart();
    if (p.time > 0 && start > 0 && p.time - start > 0)
        line2 += ", " + CUnits::FormatElapsedTime(p.time - start);
    line2 += " from start";
    if (GXElevationData::g_elevation && CTrackPoint::validAltitude(p.altitude)) {
        CUnits::Default->FormatDepth(p.altitude, line3);
        double ascent, descent;
        if (getAltitudeMetricsToPoint(grid, ascent, descent, section, index)) {
            std::string climb;
            CUnits::Default->FormatDepth(float(ascent), climb);
            line3 += ", Ascent " + climb;
        }
    }
    std::string text = line1;
    if (!line1.empty() && !line2.empty())
        text += "\n";
    text += line2;
    if (!line3.empty())
        text += "\nAlt " + line3;
    return text;
}

std::string COverlayTrack::getSubText(const CSimpleGrid &) const
{
    if (!lastPoint())
        return "Empty track";
    auto *self = const_cast<COverlayTrack *>(this);
    std::string text = CUnits::FormatDate(created_time);
    std::string length;
    CUnits::Default->FormatDistance(float(self->getTotalDistance()), length);
    text += ", " + length;
    const double elapsed = getElapsedTime();
    if (elapsed > 0)
        text += ", " + CUnits::FormatElapsedTime(elapsed);
    text += ", " + std::to_string(getTotalPoints()) + " points";
    return text;
}

// ---- The menu -----------------------------------------------------------------------------------

FlyThroughFunction COverlayTrack::flyThroughSteps()
{
    constexpr int kSteps = 480;
    auto samples = std::make_shared<std::vector<ProfilePointData>>(kSteps);
    getDirectionProfile(*samples);
    return [this, samples](FlyThroughProgress &progress) {
        const auto n = int(samples->size());
        const int i = int(std::floor(progress.position));
        if (progress.object != this || i < 0 || i >= n)
            return false;
        const ProfilePointData &s = (*samples)[size_t(i)];
        const CTrackPoint &p = s.section->points[s.point_index];
        const double f = progress.position - std::floor(progress.position);
        progress.latitude = p.lat;
        progress.longitude = p.lon;
        if (f > 0.01 && i < n - 1) {
            const ProfilePointData &s2 = (*samples)[size_t(i + 1)];
            const CTrackPoint &q = s2.section->points[s2.point_index];
            progress.latitude = p.lat + f * (q.lat - p.lat);
            progress.longitude = p.lon + f * (q.lon - p.lon);
        }
        progress.heading = s.value;
        progress.position += double(n) / kSteps;
        return true;
    };
}

void COverlayTrack::on3DFlyThrough(OV_HWND anchor) { flyThrough().FlyThrough(this, flyThroughSteps(), anchor); }

bool COverlayTrack::onMenuDown(OV_HWND anchor)
{
    CTrackManager &m = g_track_manager;
    auto *menu = new CMenuTree(name);
    CTrackSection *selected = nullptr;
    int index = 0;
    CTrackSection *held = nullptr;
    int heldIndex = 0;
    if (selectionTools().SelectedTrackPoint(held, heldIndex) && held && held->track == this) {
        selected = held;
        index = heldIndex;
    }
    menu->Add("Edit Track", [this, anchor] { trackServices().EditTrackProperties(this, anchor, false, [](int) {}); });
    if (hasAltitude())
        menu->Add("Altitude Profile", [this, anchor] { trackServices().ShowAltitudeProfile(this, anchor); });
    if (hasTiming())
        menu->Add("Speed Profile", [this, anchor] { trackServices().ShowSpeedProfile(this, anchor); });
    menu->Add("3D Fly-through", [this, anchor] { on3DFlyThrough(anchor); });
    if (!locked && selected) {
        const bool atEnd = selected == sections.back() && index == selected->count - 1;
        const bool atStart = selected == sections.front() && index == 0;
        const double scale = track_menu_ztv ? track_menu_ztv->getDisplayedScale() : 0;
        const double reach = 50 * graphicsResolution * scale * 1852;
        const CTrackPoint &p = selected->points[index];
        COverlayTrack *other = nullptr;
        bool appendOther = false;
        if (atEnd) {
            other = m.FindTrackStartingAt(p.lat, p.lon, reach * reach);
            appendOther = true;
        } else if (atStart) {
            other = m.FindTrackEndingAt(p.lat, p.lon, reach * reach);
        }
        // A locked track is neither extended nor deleted by a join.
        if (other && other != this && !other->locked) {
            if (appendOther)
                menu->Add("Join Track", [this, other] { JoinTrack(other); });
            else
                menu->Add("Join Track", [this, other] { other->JoinTrack(this); });
        }
        if (!atEnd && !atStart)
            menu->Add("Split Track", [this, selected, index] { SplitTrack(selected, index); });
    }
    if (!locked)
        menu->Add("Convert to Route", [this] {
            auto *route = new COverlayRoute;
            route->name = name + "-converted";
            TrackToRoute(400.0, *route);
            g_mark_manager.routes.push_back(route);
            route->Dispatch(COverlayObject::ADDED_OR_MOVED);
            setVisible(false);
            SetModifiedNow();
            Dispatch(COverlayObject::APPEARANCE);
        });
    if (!CTrackManager::doRecordTrack &&
        COverlayGPSPosition::theLatestPosition.direction_source != CDataSpeedDirection::SOURCE_NONE)
        menu->Add("Resume Recording", [this] { g_track_manager.ResumeRecording(*this); });
    if (isRecording())
        menu->Add("Stop Recording", [] { g_track_manager.stopTrackRecording(); });
    menu->Add(visible ? "Hide Track" : "Show Track", [this] {
        setVisible(!visible);
        Dispatch(COverlayObject::ADDED_OR_MOVED);
    });
    menu->Add(locked ? "Unlock Track" : "Lock Track", [this] {
        setLocked(!locked);
        Dispatch(COverlayObject::ADDED_OR_MOVED);
    });
    menu->Add("Save Track As", [this, anchor] {
        IGPXExport *gpx = gpxExport();
        if (!gpx) {
            MessageBoxOK(anchor, std::string("Save Track As"), std::string("GPX export is not available."));
            return;
        }
        ExportFileAs(anchor, "application/gpx+xml", make_safe_filename(name) + ".gpx",
                     [this, gpx](const std::string &path) { return gpx->WriteTrack(path, *this); });
    });
    menu->Add(
        "Delete Track",
        [this, anchor] {
            // Only a track made within the last minute goes without asking:
            // a created time in the future (an import, a skewed clock) asks.
            const double age = CHeartbeat::Timestamp() - created_time;
            if (!locked && age >= 0 && age < 60) {
                g_track_manager.DeleteTrack(this);
                return;
            }
            MessageBoxYes(anchor, "Delete Track", "Delete Track: \"" + name + "\".\nAre you sure?",
                            [this] { g_track_manager.DeleteTrack(this); });
        },
        2);
    menu->ShowMenu(anchor);
    return true;
}
