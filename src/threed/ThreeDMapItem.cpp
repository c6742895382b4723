/*
 * Builds and runs the 3D map page item. On creation it loads either the Quick 3D view from its QML
 * file or, when the item's crash marker was left over, the safe-start panel; ThreeDSafe::reset
 * later swaps the panel for the view. While the view is being created, the item reads its saved
 * view file into m_state. When that gives no usable chart, it takes the best listed chart, then
 * the bundled demo chart, then an online free map. The destructor writes m_state and the view's
 * settings back to the same file. Download callbacks can outlive the item, so they first check
 * that the view still names this item as host.
 */
#include "threed/ThreeDMapItem.h"
#include "threed/TerrainImports.h"

#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "charts/DemoChart.h"
#include "core/GraphicsResolution.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "elevation/gxelevationdata.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/OverlayServices.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

const char *const kViewQml = "qrc:/QT/three_d_map.qml";
const char *const kSafeQml = "qrc:/QT/three_d_map_safe_start.qml";

const IMapControllable::ItemID g_threeDMapKind(CThreeDMapItem::kTypeId);

CDisplayView::CItemSettings *makeSettings(const CDisplayView::CItemSettingsType &type)
{
    return new CThreeDMapItem::CSettings(type);
}

// The Qt Quick item that a page window puts its items' windows into.
QQuickItem *pageItemOf(CDisplayView::IWindow &pageWindow)
{
    // An adaptor page hosts its windows in its viewItem when it has one, otherwise in itself. Any
    // other page must itself be a Quick item, or the result is null and makeWindow makes nothing.
    if (auto *adaptor = dynamic_cast<CViewAdaptor_q *>(&pageWindow))
        return adaptor->viewItem ? adaptor->viewItem : adaptor;
    return dynamic_cast<QQuickItem *>(&pageWindow);
}

// Makes an object of `url` under `parent`, letting `setUp` see it before its
// creation completes. Null when the file yields no object of type T.
template <class T, class F>
T *makeWindow(const char *url, QQuickItem *parent, F &&setUp)
{
    QQmlComponent *component = itemWindowComponent(url);
    if (!parent || !component || !component->isReady()) {
        if (component && component->isError())
            qWarning().noquote() << component->errorString();
        return nullptr;
    }
    // beginCreate leaves the object incomplete, so setUp sees and changes it before completeCreate
    // finishes it.
    QObject *object = component->beginCreate(theAppEngine->rootContext());
    T *window = qobject_cast<T *>(object);
    if (!window) {
        // An object of the wrong type is completed and then deleted rather than left half-built.
        if (object) {
            component->completeCreate();
            delete object;
        }
        return nullptr;
    }
    // The page item is both the visual parent, for drawing, and the QObject parent, so the window
    // is deleted with it.
    window->setParentItem(parent);
    window->setParent(parent);
    setUp(window);
    component->completeCreate();
    return window;
}

bool isFiniteValue(double v) { return std::isfinite(v); }

bool fileExists(const std::string &path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

// The one-degree cell of a place: a search for a free map that found
// nothing there is not repeated anywhere in the cell.
int cellOf(double lat, double lon) { return int(std::floor(lat + 90)) * 1000 + int(std::floor(lon + 540)) % 360; }

} // namespace

void installThreeDMapKind() { CDisplayView::CItemSettingsType::installFactory(CThreeDMapItem::kTypeId, makeSettings); }

// ---- Crash marker -------------------------------------------------------------------

std::string CrashDetector::markerPath(const std::string &name) { return getAppDirectory() + "/" + name + ".crash"; }

// The marker is written at once, so finding it already there means the last run never reached the
// destructor of an item with this name.
CrashDetector::CrashDetector(const std::string &name_) : name(name_)
{
    if (name.empty())
        return;
    const std::string path = markerPath(name);
    crashedLastTime = fileExists(path);
    write_to_file(path, std::string("1"));
}

CrashDetector::~CrashDetector()
{
    // A marker found left over stays on disk, so every later start shows the safe panel again
    // until reset clears crashedLastTime.
    if (!name.empty() && !crashedLastTime)
        std::remove(markerPath(name).c_str());
}

// ---- Safe-start panel -------------------------------------------------------------------

ThreeDSafe::~ThreeDSafe() = default;

void ThreeDSafe::reset()
{
    if (IThreeDApp *app = threeDApp())
        app->recordEngagement(9);
    // pageItem is cleared first, so a second reset leaves the item alone. Clearing crashedLastTime
    // makes CreateWnd build the 3D view and lets the destructor remove the marker.
    if (CThreeDMapItem *owner = pageItem) {
        pageItem = nullptr;
        owner->crashDetector().crashedLastTime = false;
        owner->reCreateWnd();
    }
    // The panel leaves the scene now but is deleted later, since reset may be running inside a
    // call from the panel's own QML.
    setParentItem(nullptr);
    deleteLater();
}

// ---- The item -------------------------------------------------------------------------

CDisplayView::CItem *CThreeDMapItem::CSettings::CreateItem(CDisplayView::IWindow &pageWindow)
{
    return new CThreeDMapItem(*this, pageWindow);
}

std::string CThreeDMapItem::savedViewPath(int index)
{
    // Item 2, for example, reads and writes "<app data>/2.dv3d".
    return getAppDirectory() + stringprintf("/%d.dv3d", index < 0 ? 0 : index);
}

CThreeDMapItem::CThreeDMapItem(CSettings &settings_, CDisplayView::IWindow &pageWindow)
    : CItem3D(settings_, pageWindow), m_pageWindow(&pageWindow)
{
    // An item not numbered yet keeps no marker: it would share one with
    // every other unnumbered item.
    m_crash = std::make_unique<CrashDetector>(index() >= 0 ? stringprintf("threedmap%d", index()) : std::string());
    edgeFlag = true;
    window = CreateWnd(pageWindow);
}

CThreeDMapItem::~CThreeDMapItem()
{
    // The state is saved only while a view exists, so an item showing the safe panel keeps its
    // earlier file untouched.
    if (m_view) {
        if (index() >= 0)
            WriteFile(savedViewPath(index()), OV_HWND(), kFileMagic);
        // Pending download callbacks compare view->host() with this, so clearing the host stops
        // them before they touch the deleted item.
        m_view->setHost(nullptr);
    }
    // The panel is deleted later and may outlive the item; clearing its pageItem keeps reset from
    // calling back here.
    if (m_safe)
        m_safe->pageItem = nullptr;
    m_crash.reset();
}

CDisplayView::IWindow *CThreeDMapItem::CreateWnd(CDisplayView::IWindow &pageWindow)
{
    if (m_crash->crashedLastTime)
        return CreateSafeWnd(pageWindow);
    // Normal data is requested once per process, by the first view made while elevation data
    // exists.
    static bool normalsAsked = false;
    if (!normalsAsked && GXElevationData::g_elevation) {
        normalsAsked = true;
        GXElevationData::g_elevation->getNormalData();
    }
    // The page's Quick 3D types come with their plugin, loaded now.
    addTerrainImportPath(theAppEngine);
    // m_view is set before openMap because Serialize passes m_view on for the view's own section
    // of the saved file.
    CThreeDMap *view = makeWindow<CThreeDMap>(kViewQml, pageItemOf(pageWindow), [this](CThreeDMap *v) {
        m_view = v;
        v->setHost(this);
        if (!openMap()) {
            // A y above 90 is the no-place mark that SerializeView sets for a missing or damaged
            // place; the latest GPS position then becomes the place before a chart is chosen.
            if (m_state.location.y > 90) {
                const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
                m_state.location = DblPoint{own.longitude, own.latitude};
            }
            OpenBestMap();
        }
        v->init();
    });
    if (!view)
        return nullptr;
    view->GotoLocation(m_state.location.y, m_state.location.x, 999);
    // The camera comes back where it was left: the lock point and distance
    // place it behind a target, which the saved place is not (it is the
    // point seen near the middle), and they follow no zoom of the user's.
    if (m_cameraRead)
        view->placeFromState();
    return view;
}

CDisplayView::IWindow *CThreeDMapItem::CreateSafeWnd(CDisplayView::IWindow &pageWindow)
{
    ThreeDSafe *panel =
        makeWindow<ThreeDSafe>(kSafeQml, pageItemOf(pageWindow), [this](ThreeDSafe *p) { p->pageItem = this; });
    if (!panel)
        return nullptr;
    panel->SetItem(this);
    m_safe = panel;
    return panel;
}

void CThreeDMapItem::reCreateWnd()
{
    if (!m_pageWindow)
        return;
    // The new window replaces the old one and is positioned by the page's arrangement.
    window = CreateWnd(*m_pageWindow);
    if (window && page)
        page->arrangement().PositionItem(*this);
}

bool CThreeDMapItem::openMap()
{
    // Cleared first so that a failed or skipped read leaves no camera from an earlier read.
    m_cameraRead = false;
    if (index() < 0)
        return false;
    return ReadFile(savedViewPath(index()), OV_HWND(), kFileMagic) && !m_state.chartPath.empty() &&
           fileExists(m_state.chartPath);
}

bool CThreeDMapItem::Serialize(IOStream &stream) { return SerializeView(stream, m_state, m_view, &m_cameraRead); }

bool CThreeDMapItem::SerializeView(IOStream &stream, ThreeDViewState &state, CThreeDMap *view, bool *cameraRead)
{
    bool ok;
    {
        // The item's section closes at the end of this block, before the view's own section
        // follows it in the stream.
        Section sec(stream);
        double lat = state.location.y, lon = state.location.x;
        float pitch = state.cameraPitch, yaw = state.cameraYaw;
        float distance = state.cameraDistance, height = state.cameraHeight;
        // Working on copies lets one sequence of declarations both write and read; on reading, the
        // copies are checked before they reach state.
        std::string path = state.chartPath;
        ok = sec.declaremagic(kItemMagic) && sec.declarefilename(path) && sec.declare_fblock(&lat, 8) &&
             sec.declare_fblock(&lon, 8) && sec.declare_fblock(&pitch, 4) && sec.declare_fblock(&yaw, 4) &&
             sec.declare_fblock(&distance, 4) && sec.declare_fblock(&height, 4);
        if (stream.isReading()) {
            // A damaged value reads as none (the place) or the default.
            state.chartPath = path;
            // A NaN latitude also fails fabs(lat) <= 90, so any unusable place becomes the
            // no-place mark {0, 999}.
            if (isFiniteValue(lat) && isFiniteValue(lon) && std::fabs(lat) <= 90)
                state.location = DblPoint{lon, lat};
            else
                state.location = DblPoint{0, 999};
            state.cameraPitch = isFiniteValue(pitch) ? pitch : -45;
            state.cameraYaw = isFiniteValue(yaw) ? yaw : 0;
            // A zero or negative distance also falls back to 4000.
            state.cameraDistance = isFiniteValue(distance) && distance > 0 ? distance : 4000;
            state.cameraHeight = isFiniteValue(height) ? height : 4000;
            if (const CChartOutline *o = p_chart_list ? p_chart_list->FindFile(state.chartPath) : nullptr)
                state.chartScale = o->scale;
            if (cameraRead)
                *cameraRead = ok && state.location.y <= 90;
        }
    }
    if (!ok)
        return false;
    if (view)
        return view->Serialize(stream);
    return ok;
}

void CThreeDMapItem::OpenBestMap()
{
    const CChartOutline *best =
        p_chart_list ? p_chart_list->FindBestChart(m_state.location.y, m_state.location.x, 0.05, false) : nullptr;
    // A different listed chart replaces the current one. The same chart, or one without a path, is
    // kept, and no download starts while any chart is listed for the place.
    if (best && !best->path.empty() && best->path != m_state.chartPath) {
        m_state.chartPath = best->path;
        m_state.chartScale = best->scale;
        return;
    }
    if (best)
        return;
    // Nowhere to look yet (a fresh start without a fix): the chart that
    // comes with the program.
    if (m_state.location.y > 90 && m_state.chartPath.empty()) {
        const std::string demo = installDemoChart();
        if (!demo.empty() && fileExists(demo)) {
            m_state.chartPath = demo;
            if (const CChartOutline *o = p_chart_list ? p_chart_list->FindFile(demo) : nullptr)
                m_state.chartScale = o->scale;
            return;
        }
    }
    DownloadBestFreeMap();
}

void CThreeDMapItem::DownloadBestFreeMap()
{
    const double lat = m_state.location.y, lon = m_state.location.x;
    // The negated test also rejects a NaN latitude. Nothing starts while a download runs, or for
    // the one cell whose last search or download failed.
    if (!(std::fabs(lat) <= 90) || !isFiniteValue(lon) || m_downloading || cellOf(lat, lon) == m_emptyCell)
        return;
    m_downloading = true;
    const int cell = cellOf(lat, lon);
    // The view is captured as a QPointer, and the callbacks treat it, with host() == this, as the
    // sign that the item still exists.
    OV_HWND anchor = hWnd();
    QPointer<CThreeDMap> view = m_view;
    COnlineMapList::FindBestFreeMap(lat, lon, [this, anchor, view, cell](const std::string &url) {
        if (url.empty() || !anchor || !view || !p_chart_list) {
            // Only a live item records the failure; marking the cell stops repeated searches
            // anywhere in it.
            if (view && view->host() == this) {
                m_downloading = false;
                m_emptyCell = cell;
            }
            return;
        }
        p_chart_list->DownloadMap(anchor, url, [this, view, cell](bool ok, const std::string &path) {
            if (!view || view->host() != this)
                return;
            m_downloading = false;
            if (!ok || path.empty()) {
                m_emptyCell = cell;
                return;
            }
            m_state.chartPath = path;
            if (const CChartOutline *o = p_chart_list ? p_chart_list->FindFile(path) : nullptr)
                m_state.chartScale = o->scale;
            view->updateDataLater(true);
        });
    });
}

bool CThreeDMapItem::ShowAreaOnTheMap(const CBounds &area)
{
    if (!m_view)
        return false;
    // GPS lock and any fly-through are stopped first, so they do not take the camera away from the
    // area.
    m_view->setGpsLockedOn(false);
    m_view->cancelFlyThough();
    // The area's centre becomes the target: bounds 10..12 N and 20..24 E give 11 N, 22 E.
    m_view->GotoLocation((area.min_y + area.max_y) / 2, (area.min_x + area.max_x) / 2, 0);
    return true;
}

void CThreeDMapItem::GetAssocAndFindPlace(OV_HWND anchor)
{
    if (!mapDialogs()) {
        ShowNotAvailable(anchor, "Place search");
        return;
    }
    // Without a chart, or without a place-name file for it, the finder still
    // opens: it says that there is no place-name database and searches the
    // overlays and typed positions.
    if (!p_chart_list || m_state.chartPath.empty()) {
        mapDialogs()->showFindPlace(anchor, std::string());
        return;
    }
    // The callback may run after the anchor window is gone, so it checks the anchor again.
    p_chart_list->getAssocFileForZtl(anchor, m_state.chartPath, "ovi", [anchor](const std::string &path) {
        if (anchor && mapDialogs())
            mapDialogs()->showFindPlace(anchor, path);
    });
}

DblPoint CThreeDMapItem::GetCurrentlyViewedLocation() { return m_state.location; }
