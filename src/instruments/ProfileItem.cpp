/*
 * Draws stacked graphs of route elevation, track altitude and track speed inside one page item,
 * and links a point on a graph to the map highlight. CDisplayProfileItem owns the COverlayProfile
 * graphs in m_profiles and gives each an equal band of its height. It rebuilds their samples and
 * polygons through updateAll when graphs are added or removed and after size changes; onDraw only
 * paints the stored polygons, the marker line and the progress line. CDVI_ProfileWindow turns
 * presses and drags into a graph index and a clicked_x, which updateHighlight snaps to a sample of
 * the clicked object's graph. The static clickedItem is the item the selection tools' marker calls
 * address, and the item and its window clear their pointers to each other when either is
 * destroyed.
 */
#include "instruments/ProfileItem.h"

#include "charts/OverlayTool.h"
#include "core/ActionSheetMenu.h"
#include "core/AppShell.h"
#include "core/Units.h"
#include "elevation/gxelevationdata.h"
#include "input/DataGotoMark.h"
#include "overlays/MarkManager.h"
#include "views/MapControllable.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Set by each newly built item and by each press on a graph; cleared when that item is destroyed.
CDisplayProfileItem *CDisplayProfileItem::clickedItem = nullptr;

namespace {

// The QML parent of the item's window: the page's view item when the page window is a
// CViewAdaptor_q, else null.
QQuickItem *profilePageItem(CDisplayView::IWindow &pageWindow)
{
    auto *page = dynamic_cast<CViewAdaptor_q *>(&pageWindow);
    return page ? page->viewItem : nullptr;
}

// The marker hook of the selection tools.
class ProfileMarker : public IProfileMarker
{
public:
    // Forwards the selection tools' marker calls to the static entry points, which act on
    // whichever item is clickedItem.
    void highlightProfilePoint(const COverlayObject *object, double distance, double total) override
    {
        CDisplayProfileItem::highlightProfilePoint(object, distance, total);
    }
    void clearTheClickPoint() override { CDisplayProfileItem::clearTheClickPoint(); }
};

bool isFiniteValue(double v) { return std::isfinite(v); }

} // namespace

// ---- Window ---------------------------------------------------------------------------

CDVI_ProfileWindow::~CDVI_ProfileWindow()
{
    // The item may already hold a newer window, so its pointer is cleared only while it still
    // refers to this one.
    if (owner && owner->m_window == this)
        owner->m_window = nullptr;
}

void CDVI_ProfileWindow::Destroy()
{
    // Detaching before the base teardown makes interactive() false and turns later menu clicks and
    // drags into no-ops for the item.
    owner = nullptr;
    CPaintAdaptor_q::Destroy();
}

bool CDVI_ProfileWindow::interactive() const { return owner && owner->interactive; }

void CDVI_ProfileWindow::setShowMenu(bool show)
{
    // Emits only on a real change, so QML bindings on showMenu are not re-run for repeated writes.
    if (show == m_showMenu)
        return;
    m_showMenu = show;
    Q_EMIT menuChanged();
}

void CDVI_ProfileWindow::setClickedX(double x)
{
    if (x == clicked_x)
        return;
    clicked_x = x;
    Q_EMIT xChanged();
}

void CDVI_ProfileWindow::setLabel(const QString &text)
{
    if (text == m_label)
        return;
    m_label = text;
    Q_EMIT labelChanged();
}

void CDVI_ProfileWindow::menuButtonClicked(QQuickItem *button)
{
    if (!owner)
        return;
    // The menu is filled by the item's addMenus, which adds nothing when the item has no graphs,
    // and is shown at the pressed button.
    auto *menu = new CMenuTree("", owner);
    owner->addMenus(*menu, OV_HWND(button));
    menu->ShowMenuTree(OV_HWND(button));
}

void CDVI_ProfileWindow::onMouseDragged(double mouse_x, double)
{
    // Unlike setClickedX, a drag always emits and repaints, after updateHighlight has snapped
    // clicked_x to the last sample at or before the pointer.
    clicked_x = mouse_x;
    if (owner)
        owner->updateHighlight();
    Q_EMIT xChanged();
    update();
}

bool CDVI_ProfileWindow::onPressed(int button, double mouse_x, double mouse_y)
{
    // A left press ends any selection on the map side, even when the item has no graphs.
    if (button == Qt::LeftButton)
        COverlayTool::Deselect();
    if (!owner || owner->m_profiles.empty())
        return false;
    const int count = int(owner->m_profiles.size());
    const double h = height();
    // Bands are stacked from the bottom, so the index grows upward: with 3 graphs in a 300-pixel
    // window, y=250 gives int(3*50/300)=0, the bottom graph, and y=10 gives int(2.9)=2.
    int index = h > 0 ? int(count * (h - mouse_y) / h) : 0;
    // A press at y=0 would give count, and one outside the window a negative index; both are
    // clamped to a real graph.
    index = std::clamp(index, 0, count - 1);
    graphIndex = index;
    owner->clickedObject = owner->m_profiles[size_t(index)]->object;
    // Only one item holds a marker at a time: the previously clicked item loses its marker before
    // this one takes over.
    if (CDisplayProfileItem::clickedItem && CDisplayProfileItem::clickedItem != owner)
        CDisplayProfileItem::clickedItem->clearClickPoint();
    CDisplayProfileItem::clickedItem = owner;
    // On touch the press opens the menu; with a mouse only the right button reaches the item's
    // right-click handler, whose answer is returned without moving the marker.
    if (usingTouchInterface()) {
        m_showMenu = true;
        Q_EMIT menuChanged();
    } else if (button == Qt::RightButton) {
        return owner->onRightClick(int(mouse_x), int(mouse_y));
    }
    // A left press places the marker exactly as a drag to the same point would.
    if (button == Qt::LeftButton)
        onMouseDragged(mouse_x, mouse_y);
    return true;
}

// ---- Graphs ---------------------------------------------------------------------------

void COverlayProfile::onDraw(QPainter *painter, double bottom, double, double bandHeight)
{
    // An empty polygon, which the builders leave for flat or too-small graphs, draws nothing.
    if (polygon.size() <= 1)
        return;
    // Polygons are built with y growing down from the band's top, so the painter moves to that top
    // edge, one pixel in, and moves back afterwards so the next band starts from the same origin.
    painter->translate(1, bottom - bandHeight);
    painter->setPen(QPen(QColor(0, 0, 128), 1));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(QColor(189, 255, 184, 200));
    painter->drawPolygon(polygon.data(), int(polygon.size()), Qt::OddEvenFill);
    painter->translate(-1, -(bottom - bandHeight));
}

// Returns the last sample whose x is at or before x, starting from the previous answer in hint so
// a drag walks only a few steps. The last two points are the closing corners, so the index stays
// at n-3 or below: samples at 0, 3 and 6 with x=5 (xp=4) give 1.
int COverlayProfile::xToDataIndex(double x)
{
    const int n = int(polygon.size());
    // Fewer than three points means at most one sample, so index 0 is returned.
    if (n < 3)
        return 0;
    const double xp = x - 1;
    int i = hint;
    // A hint left over from a longer polygon before a rebuild is restarted at 0.
    if (i < 0 || i >= n - 2)
        i = 0;
    while (i < n - 3 && xp > polygon[size_t(i) + 1].x())
        ++i;
    while (i > 0 && polygon[size_t(i)].x() > xp)
        --i;
    hint = i;
    return i;
}

double COverlayProfile::dataIndexToX(int index) const
{
    if (index < 0 || size_t(index) >= polygon.size())
        return 0;
    // The +1 matches the one-pixel shift in onDraw, so a snapped marker lands on the drawn sample.
    return polygon[size_t(index)].x() + 1;
}

CRouteElevationProfile::CRouteElevationProfile(CDisplayProfileItem *owner_, COverlayRoute *route)
    : COverlayProfile(owner_, route)
{
}

// A route with no waypoints has no graph; OnUpdate drops it when this fails.
bool CRouteElevationProfile::objectValid() { return !static_cast<COverlayRoute *>(object)->waypoints.empty(); }

void CRouteElevationProfile::onUpdate(double width, double height)
{
    // One sample per three pixels of band width; widths under 3, or negative ones, ask for no
    // samples.
    samples.resize(size_t(std::max(0, int(width) / 3)));
    static_cast<COverlayRoute *>(object)->getElevationProfile(samples);
    // The polygon is two pixels narrower and lower than the band.
    setPolygonForWindow(width - 2, height - 2);
}

void CRouteElevationProfile::setPolygonForWindow(double W, double H)
{
    polygon.clear();
    const size_t n = samples.size();
    if (n < 2 || W < 2 || H < 2)
        return;
    double lo = samples[0].elevation, hi = lo;
    for (const auto &s : samples) {
        lo = std::min(lo, s.elevation);
        hi = std::max(hi, s.elevation);
    }
    // Equal heights would divide by zero, and a non-finite spread would make every point
    // non-finite, so either leaves the polygon empty.
    if (!(hi > lo) || !isFiniteValue(hi - lo))
        return;
    polygon.reserve(n + 2);
    // Samples are spread evenly over W, with the highest at y=0 and the lowest at H: n=3, W=100,
    // H=50 and elevations 10, 20, 30 give (0,50), (50,25), (100,0), then the corners (100,50) and
    // (0,50).
    for (size_t i = 0; i < n; ++i)
        polygon.emplace_back(double(i) * W / double(n - 1), H - H * (samples[i].elevation - lo) / (hi - lo));
    polygon.emplace_back(W, H);
    polygon.emplace_back(0, H);
}

void CRouteElevationProfile::updateHighlight(int index)
{
    if (index < 0 || size_t(index) >= samples.size() || !owner || !owner->profileWindow())
        return;
    const auto &s = samples[size_t(index)];
    // The map highlight goes to the sample's position and names this graph as its source.
    CGlobalLatLongHighlight::setGlobalHighlight(s.lat, s.lon, this);
    std::string elevation, distance;
    if (CUnits::Default) {
        CUnits::Default->FormatDepth(float(s.elevation), elevation);
        CUnits::Default->FormatDistance(float(s.distance), distance);
    }
    // The bubble shows elevation over distance in the user's units; with no unit settings both
    // lines are empty.
    owner->profileWindow()->setLabel(QString::fromStdString(elevation + "\n" + distance));
}

void CRouteElevationProfile::OnUpdate(GXElevationData &)
{
    if (!owner)
        return;
    // New elevation data rebuilds only this graph at the item's current band size; Invalidate also
    // drops the marker.
    onUpdate(owner->lastWidth(), owner->heightOfEachProfile());
    owner->Invalidate();
}

CTrackProfile::CTrackProfile(CDisplayProfileItem *owner_, COverlayTrack *track_)
    : COverlayProfile(owner_, track_->sections.empty() ? nullptr : track_->sections.back()), track(track_)
{
}

bool CTrackProfile::holds(const CTrackSection *section) const
{
    // A linear search of the track's current sections; a null section is never held.
    return section && std::find(track->sections.begin(), track->sections.end(), section) != track->sections.end();
}

bool CTrackProfile::objectValid() { return !track->isDeleted() && holds(static_cast<CTrackSection *>(object)); }

bool CTrackProfile::concerns(const COverlayObject &changed) const
{
    // A change to any section of the same track concerns the graph too, not only the one it is
    // keyed on.
    if (&changed == object)
        return true;
    const auto *section = dynamic_cast<const CTrackSection *>(&changed);
    return section && section->track == track;
}

void CTrackProfile::OnUpdate(COverlayTrack &published)
{
    // When the track publishes itself, the graph re-keys onto its current last section.
    if (&published == track && !track->sections.empty())
        object = track->sections.back();
}

void CTrackProfile::updateHighlight(int index)
{
    if (index < 0 || size_t(index) >= samples.size() || !owner || !owner->profileWindow())
        return;
    const auto &s = samples[size_t(index)];
    // A sample whose section the track no longer holds has nothing to show.
    if (!holds(s.section) || s.point_index < 0 || s.point_index >= s.section->count)
        return;
    const CTrackPoint &p = s.section->points[s.point_index];
    CGlobalLatLongHighlight::setGlobalHighlight(p.lat, p.lon, this);
    double distance = s.distance;
    owner->profileWindow()->setLabel(
        QString::fromStdString(track->getPopupLabel(s.section, s.point_index, distance)));
}

// Like the route polygon, except that x follows each sample's distance rather than its index, so
// uneven sampling keeps its spacing.
void CTrackProfile::buildPolygon(double w, double h, bool fromFirst)
{
    polygon.clear();
    const size_t n = samples.size();
    if (n < 2 || w < 2 || h < 2)
        return;
    float lo = samples[0].value, hi = lo;
    for (const auto &s : samples) {
        lo = std::min(lo, s.value);
        hi = std::max(hi, s.value);
    }
    // With fromFirst, x is measured from the first sample's distance: distances 200 to 1200 over
    // w=102 give a span of 1000, so a sample at 700 lands at x=(700-200)*100/1000=50.
    const double d0 = fromFirst ? samples.front().distance : 0;
    const double span = samples.back().distance - d0;
    // A flat graph, or one with no length, has no shape to draw.
    if (!(hi > lo) || !(span > 0) || !isFiniteValue(span) || !isFiniteValue(double(hi) - lo))
        return;
    polygon.reserve(n + 2);
    for (const auto &s : samples)
        polygon.emplace_back((s.distance - d0) * (w - 2) / span, h - (double(s.value) - lo) * (h - 2) / (double(hi) - lo));
    polygon.emplace_back(w - 2, h);
    polygon.emplace_back(0, h);
}

void CTrackAltitudeProfile::onUpdate(double w, double h)
{
    // Bands under two pixels in either direction clear the polygon before any sampling is done.
    if (w < 2 || h < 2) {
        polygon.clear();
        return;
    }
    // One sample per two pixels of band width, each reset to its default before the track fills
    // it.
    samples.assign(size_t(int(w) / 2), {});
    track->getAltitudeProfile(samples);
    buildPolygon(w, h, false);
}

void CTrackSpeedProfile::onUpdate(double w, double h)
{
    // A negative width is floored at zero samples here; buildPolygon then leaves the polygon
    // empty.
    samples.assign(size_t(std::max(0, int(w) / 2)), {});
    track->getSpeedProfile(samples);
    buildPolygon(w, h, true);
}

// ---- Entry points ---------------------------------------------------------------------

namespace {

// Allocates a graph only once both an object and an item to hold it exist; the item takes
// ownership through addProfile.
template <class Profile, class Object>
void showProfileOf(Object *object, CDisplayViewPageSet *pages)
{
    if (!object)
        return;
    if (CDisplayProfileItem *item = CDisplayProfileItem::findProfileItemToUse(pages))
        item->addProfile(new Profile(item, object));
}

} // namespace

void CRouteElevationProfile::showRouteProfile(COverlayRoute *route, CDisplayViewPageSet *pages)
{
    showProfileOf<CRouteElevationProfile>(route, pages);
}

void CTrackAltitudeProfile::showTrackAltitudeProfile(COverlayTrack *track, CDisplayViewPageSet *pages)
{
    // A track without sections would key the graph on no object, so it is not shown.
    if (track && !track->sections.empty())
        showProfileOf<CTrackAltitudeProfile>(track, pages);
}

void CTrackSpeedProfile::showProfile(COverlayTrack *track, CDisplayViewPageSet *pages)
{
    if (track && !track->sections.empty())
        showProfileOf<CTrackSpeedProfile>(track, pages);
}

// ---- Item -------------------------------------------------------------------------------

CDisplayView::CItem *CDisplayProfileItem::CSettings::CreateItem(CDisplayView::IWindow &window)
{
    return new CDisplayProfileItem(*this, window);
}

CDisplayProfileItem::CDisplayProfileItem(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItemDraw(settings_, true)
{
    // The window is built from the QML file under the page's view item and points back at this
    // item through owner and item.
    m_window = createItemWindow<CDVI_ProfileWindow>("qrc:/QT/DVI_Profile.qml", profilePageItem(pageWindow),
                                                    [this](CDVI_ProfileWindow *w) {
                                                        w->owner = this;
                                                        w->item = this;
                                                    });
    window = m_window.data();
    // The newest item becomes the target of the marker entry points.
    clickedItem = this;
    Invalidate();
}

CDisplayProfileItem::~CDisplayProfileItem()
{
    // Drops the static pointer and the window's owner so that no later press, menu or deferred
    // refresh reaches the deleted item; the graphs it owns are then deleted.
    if (clickedItem == this)
        clickedItem = nullptr;
    if (m_window)
        m_window->owner = nullptr;
    for (COverlayProfile *p : m_profiles)
        delete p;
    m_profiles.clear();
    // The map highlight is cleared only when a point on this item was marked.
    if (clickedObject)
        CGlobalLatLongHighlight::clearGlobalHighlight();
}

// Uses the largest profile item on the current page; when there is none, adds one at the top
// spanning all columns and marks the page and its arrangement set as changed.
CDisplayProfileItem *CDisplayProfileItem::findProfileItemToUse(CDisplayViewPageSet *pages)
{
    if (!pages)
        return nullptr;
    CDisplayView *page = pages->getCurrentPage();
    if (!page)
        return nullptr;
    int score = 0;
    if (CDisplayView::CItemSettings *hit = page->FindLargestItemOfTypes({kTypeId}, score))
        return dynamic_cast<CDisplayProfileItem *>(page->arrangement().FindItem(hit));
    const CDisplayView::CItemArrangement &grid = page->arrangement();
    const double cell = grid.cellHeight;
    // Rows for about 120 pixels: 30-pixel cells give int(120/30)=4 rows; cells under 1 pixel, or
    // of 120 pixels or more, give a single row.
    const int rows = (cell < 1 || cell >= 120) ? 1 : int(120 / cell);
    const auto *type = CDisplayView::CItemSettingsType::findType(kTypeId);
    // An unknown type falls back to layer 0.
    CDisplayView::CItem *item = page->AddItem(type, 0, 0, rows, grid.columns, type ? type->defaultLayer : 0);
    if (!item)
        return nullptr;
    page->modified = true;
    if (CDisplayViewArrangementSet *set = page->arrangementSet())
        set->changed = true;
    // The cast gives null if the added item is of another class.
    return dynamic_cast<CDisplayProfileItem *>(item);
}

void CDisplayProfileItem::highlightProfilePoint(const COverlayObject *object, double along, double total)
{
    CDisplayProfileItem *item = clickedItem;
    if (!item || !item->m_window)
        return;
    item->clickedObject = const_cast<COverlayObject *>(object);
    // Nothing to place the marker by on an object of no length.
    const double width = item->m_window->width();
    // Marks the clicked item without snapping to a sample or setting the label: 250 m of 1000 m in
    // a 402-pixel window gives x=0.25*400+1=101.
    item->m_window->clicked_x = (total > 0 && isFiniteValue(along / total)) ? along / total * (width - 2) + 1 : -1;
    item->m_window->update();
}

void CDisplayProfileItem::clearTheClickPoint()
{
    if (clickedItem)
        clickedItem->clearClickPoint();
}

void CDisplayProfileItem::addProfile(COverlayProfile *profile)
{
    // The map tool is deselected and the old marker cleared before all bands are rebuilt, since
    // each band shrinks to make room for the new graph.
    COverlayTool::Deselect();
    clearClickPoint();
    m_profiles.push_back(profile);
    updateAll();
}

void CDisplayProfileItem::deleteProfileAt(size_t index)
{
    if (index >= m_profiles.size())
        return;
    COverlayProfile *profile = m_profiles[index];
    m_profiles.erase(m_profiles.begin() + std::ptrdiff_t(index));
    // The clicked object stays set while another graph still shows the same object; the caller
    // refreshes band sizes afterwards.
    if (profile->object == clickedObject &&
        std::none_of(m_profiles.begin(), m_profiles.end(), [&](auto *p) { return p->object == clickedObject; }))
        clickedObject = nullptr;
    delete profile;
}

void CDisplayProfileItem::removeClickedProfile()
{
    // Nothing is removed unless a press has picked a graph that still exists; clearClickPoint
    // resets graphIndex to -1.
    if (!m_window || m_window->graphIndex < 0 || size_t(m_window->graphIndex) >= m_profiles.size())
        return;
    deleteProfileAt(size_t(m_window->graphIndex));
    m_window->graphIndex = -1;
    updateAll();
}

void CDisplayProfileItem::removeAll()
{
    for (COverlayProfile *p : m_profiles)
        delete p;
    m_profiles.clear();
    // With no graphs left, Invalidate makes the item non-interactive, so its menu entries
    // disappear.
    Invalidate();
}

double CDisplayProfileItem::heightOfEachProfile() const
{
    // 10 pixels above the bands stay unused: 310 pixels and 3 graphs give bands of 100; no graphs,
    // or a height of 10 or less, give 0.
    if (m_profiles.empty() || m_lastHeight <= 10)
        return 0;
    return (m_lastHeight - 10) / double(m_profiles.size());
}

void CDisplayProfileItem::updateAll()
{
    const double band = heightOfEachProfile();
    for (COverlayProfile *p : m_profiles)
        p->onUpdate(m_lastWidth, band);
    Invalidate();
}

void CDisplayProfileItem::Invalidate()
{
    // Every repaint request also drops the marker and the map highlight, so a rebuild through
    // updateAll never leaves a stale marker.
    clearClickPoint();
    if (m_window)
        m_window->update();
    const bool any = !m_profiles.empty();
    // interactive follows whether any graph exists, and QML is told only when that flips.
    if (interactive != any) {
        interactive = any;
        if (m_window)
            Q_EMIT m_window->interactiveChanged();
    }
}

void CDisplayProfileItem::clearClickPoint()
{
    if (m_window) {
        m_window->graphIndex = -1;
        m_window->clicked_x = -1;
        Q_EMIT m_window->xChanged();
        m_window->update();
        m_window->setShowMenu(false);
    }
    clickedObject = nullptr;
    CGlobalLatLongHighlight::clearGlobalHighlight();
}

void CDisplayProfileItem::updateHighlight()
{
    if (!m_window)
        return;
    // Only the first graph of the clicked object takes the marker: clicked_x snaps to its sample,
    // and the label and map highlight follow that sample.
    for (COverlayProfile *p : m_profiles) {
        if (p->object != clickedObject)
            continue;
        const int index = p->xToDataIndex(m_window->clicked_x);
        m_window->clicked_x = p->dataIndexToX(index);
        p->updateHighlight(index);
        return;
    }
}

void CDisplayProfileItem::addMenus(CActionSheetMenu &menu, OV_HWND)
{
    if (!interactive)
        return;
    // With two or more graphs, the menu can remove just the pressed graph or all of them.
    if (m_profiles.size() >= 2) {
        menu.Add("Remove profile", [this] { removeClickedProfile(); });
        menu.Add("Hide All", [this] { removeAll(); });
    } else {
        menu.Add("Hide", [this] { removeAll(); });
    }
}

void CDisplayProfileItem::onDraw(QPainter *painter, double width, double height)
{
    if (!m_window || m_profiles.empty())
        return;
    // A new size is stored at once, but the graphs are rebuilt 100 ms later with at most one
    // rebuild waiting, so a burst of resizes costs a single rebuild; until then the old polygons
    // are drawn.
    if (width != m_lastWidth || height != m_lastHeight) {
        m_lastWidth = width;
        m_lastHeight = height;
        if (!m_refreshPending) {
            m_refreshPending = true;
            // The window may outlive its item by a turn of the event loop.
            QPointer<CDVI_ProfileWindow> window = m_window;
            QTimer::singleShot(100, m_window.data(), [window] {
                if (!window || !window->owner)
                    return;
                window->owner->m_refreshPending = false;
                window->owner->updateAll();
            });
        }
    }
    painter->fillRect(QRectF(0, 0, width, height), QColor(255, 255, 200, 128));
    const double band = heightOfEachProfile();
    // Drawing starts from the bottom band, matching the index that onPressed computes.
    double y = height;
    const COverlayRoute *followed = g_mark_manager.goto_data.route;
    for (COverlayProfile *p : m_profiles) {
        p->onDraw(painter, y, width, band);
        if (p->object && p->object == clickedObject && m_window->clicked_x >= 0) {
            painter->setPen(QPen(QColor(0, 0, 128), 1));
            // The marker is truncated to a whole pixel so the one-pixel line stays sharp.
            const double x = std::trunc(m_window->clicked_x);
            painter->drawLine(QPointF(x, y), QPointF(x, y - band));
        }
        // The red line shows progress along the route being followed, placed by
        // OnUpdate(CDataGotoMark).
        if (p->object && p->object == followed && m_window->navigation_x >= 0) {
            painter->setPen(QPen(QColor(255, 0, 0), 1));
            painter->drawLine(QPointF(m_window->navigation_x, y), QPointF(m_window->navigation_x, y - band));
        }
        y -= band;
    }
}

void CDisplayProfileItem::OnUpdate(COverlayObject &changed)
{
    bool matched = false;
    bool removed = false;
    // The index advances by hand because deleteProfileAt erases in place. A graph is dropped when
    // its own object is deleted or it fails objectValid, rebuilt on an addition or move, and
    // otherwise only repainted.
    for (size_t i = 0; i < m_profiles.size();) {
        COverlayProfile *p = m_profiles[i];
        if (!p->concerns(changed)) {
            ++i;
            continue;
        }
        matched = true;
        if ((changed.lastAction() == COverlayObject::DELETED && &changed == p->object) || !p->objectValid()) {
            deleteProfileAt(i);
            removed = true;
            continue;
        }
        if (changed.lastAction() == COverlayObject::ADDED_OR_MOVED)
            p->onUpdate(m_lastWidth, heightOfEachProfile());
        ++i;
    }
    // After a removal every band grows, so all graphs are rebuilt; otherwise a matched change only
    // repaints.
    if (removed)
        updateAll();
    else if (matched)
        Invalidate();
}

void CDisplayProfileItem::OnUpdate(CDataGotoMark &data)
{
    if (!m_window || !data.route)
        return;
    const bool shown =
        std::any_of(m_profiles.begin(), m_profiles.end(), [&](auto *p) { return p->object == data.route; });
    if (!shown)
        return;
    const double total = data.route->TotalLengthofSegments();
    const double remaining = double(data.distance) + double(data.remaining_after);
    // A route of no length has no progress to show.
    const double x = total > 0 && isFiniteValue(remaining) ? (total - remaining) / total * (m_window->width() - 2) + 1 : -1;
    // Repaints only when the line moves by a whole pixel or appears or disappears.
    if (std::fabs(x - m_window->navigation_x) >= 1 || (x < 0) != (m_window->navigation_x < 0)) {
        m_window->navigation_x = x;
        m_window->update();
    }
}

// ---- Kind ---------------------------------------------------------------------------------

void installProfileKind()
{
    CDisplayView::CItemSettingsType::installFactory(
        CDisplayProfileItem::kTypeId,
        [](const CDisplayView::CItemSettingsType &type) -> CDisplayView::CItemSettings * {
            return new CDisplayProfileItem::CSettings(type);
        });
    // The static marker lives as long as the program, so the pointer handed to setProfileMarker
    // stays valid.
    static ProfileMarker marker;
    setProfileMarker(&marker);
}
