#include "threed/ThreeDMap.h"

#include "threed/ThreeDMapTexture.h"
#include "threed/ChartPainters.h"
#include "catalogue/ChartList.h"
#include "core/InterfaceSlot.h"
#include "core/Serializable.h"
#include "elevation/gxelevationdata.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/OverlayServices.h"
#include "views/MapControllable.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLookupLevel = 11;
constexpr double kFarOrigin = 2.5e11;     // 500 km, squared
constexpr double kOriginNorthSouth = 555600; // 300 nautical miles

bool isFiniteMapValue(double v) { return std::isfinite(v); }

} // namespace

ThreeDFlight &ThreeDFlight::current()
{
    // Never destroyed: objects cleared while the program exits may still
    // ask whether they are being flown.
    static ThreeDFlight *flight = new ThreeDFlight;
    return *flight;
}

void ThreeDFlight::end()
{
    step = nullptr;
    object = nullptr;
}

IThreeDApp *threeDApp() { return InterfaceSlot<IThreeDApp>::current(); }
IThreeDApp *setThreeDApp(IThreeDApp *next) { return InterfaceSlot<IThreeDApp>::install(next); }

CThreeDMap::CThreeDMap(QQuickItem *parent) : QQuickItem(parent) {}

CThreeDMap::~CThreeDMap()
{
    m_shuttingDown = true;
    for (auto &g : m_geometries)
        if (g)
            g->stopWorker();
    for (auto &g : m_geometries)
        if (g)
            g->waitForWorker();
}

int CThreeDMap::levelForSpan(double span, double fov)
{
    const int m = int(fast_cos(float(0.8 * fov)) * span);
    static const int bounds[] = {500, 1001, 2003, 4007, 8015, 16031, 32063, 64127, 128255, 256511, 513023, 1026047};
    int level = 17;
    for (int b : bounds) {
        if (m <= b)
            return level;
        --level;
    }
    return 5;
}

float CThreeDMap::groundHeight(double latitude, double longitude) const
{
    float ground = 0;
    if (GXElevationData *e = GXElevationData::g_elevation)
        e->elevationAtBestLevel(latitude, longitude, ground, kLookupLevel, false, false);
    return ground;
}

void CThreeDMap::init()
{
    connect(this, &CThreeDMap::cameraChanged, this, &CThreeDMap::onCameraChanged, Qt::QueuedConnection);
    if (QObject *controls = findChild<QObject *>(QStringLiteral("mapcontrols")))
        connect(controls, SIGNAL(clickedMaps(QQuickItem *)), this, SLOT(onclickedMaps(QQuickItem *)));
    ThreeDViewState *s = state();
    if (s && std::fabs(s->location.y) <= 90) {
        m_grid.SetOrigin(s->location.y, s->location.x);
        if (GXElevationData *e = GXElevationData::g_elevation) {
            float h = 0;
            if (e->elevationAtBestLevel(s->location.y, s->location.x, h, kLookupLevel, false, false) > 0)
                s->targetElevation = h;
        }
    }
    if (!m_gpsLockedOn)
        resetLockPoint();
    // Every view asks for normals, so that meshes made after the service
    // was re-created are lit.
    if (GXElevationData *e = GXElevationData::g_elevation)
        e->getNormalData();
    m_geometries.clear();
    for (ThreeDMapGeometry *g : findChildren<ThreeDMapGeometry *>()) {
        m_geometries.emplace_back(g);
        g->view = this;
        // The mesh sits in its model's TerrainGeometry; the model holds the
        // texture, if the layer has one.
        QObject *shown = g->parent();
        if (QObject *model = shown ? shown->parent() : nullptr)
            if (ThreeDMapTexture *t = model->findChild<ThreeDMapTexture *>()) {
                g->textureItem = t;
                t->geometry = g;
                t->view = this;
            }
    }
}

double CThreeDMap::horizontalFieldOfView() const
{
    if (width() >= height())
        return m_cameraFOV;
    if (!(height() > 0))
        return 50;
    return m_cameraFOV * width() / height();
}

double CThreeDMap::verticalFieldOfView() const
{
    if (height() >= width())
        return m_cameraFOV;
    if (!(width() > 0))
        return 50;
    return m_cameraFOV * height() / width();
}

void CThreeDMap::GotoLocation(double latitude, double longitude, float heading)
{
    ThreeDViewState *s = state();
    if (!s)
        return;
    const CChartOutline *outline = p_chart_list ? p_chart_list->FindFileUsingHint(s->chartPath, s->chartScale) : nullptr;
    double wantedScale = 0;
    bool keepChart = false;
    if (outline) {
        if (latitude > 90 || latitude < -90) {
            longitude = (outline->bounds.min_x + outline->bounds.max_x) / 2;
            latitude = (outline->bounds.min_y + outline->bounds.max_y) / 2;
        }
        s->location = DblPoint{longitude, latitude};
        keepChart = outline->doesContain(latitude, longitude);
        wantedScale = outline->scale;
    } else {
        if (latitude > 90 || latitude < -90)
            return;
        s->location = DblPoint{longitude, latitude};
    }
    if (!keepChart) {
        lastInteractiveLevelChange = 0;
        const CChartOutline *best = p_chart_list ? p_chart_list->FindBestChart(latitude, longitude, wantedScale, false)
                                                 : nullptr;
        if (best) {
            s->chartPath = best->path;
            s->chartScale = best->scale;
        } else if (m_host) {
            m_host->DownloadBestFreeMap();
        }
    }
    double x = 0, y = 0;
    const bool originMoved = sceneXY(latitude, longitude, x, y);
    const float groundY = float(groundHeight(latitude, longitude) * m_verticalExaggeration);
    const float depression = float(lockPointY * verticalFieldOfView() - s->cameraPitch);
    if (heading < 900)
        s->cameraYaw = float(yawOffset - heading);
    const float azimuth = float(horizontalFieldOfView() * lockPointX + s->cameraYaw);
    float sinD, cosD, sinA, cosA;
    fast_sin_cos(depression, sinD, cosD);
    const double horizontal = cosD * lockDistance;
    m_placedFromState = false;
    m_cameraRotation = QQuaternion::fromEulerAngles(s->cameraPitch, s->cameraYaw, 0);
    fast_sin_cos(azimuth, sinA, cosA);
    m_cameraPosition = QVector3D(float(sinA * horizontal + x), float(sinD * lockDistance + groundY),
                                 float(cosA * horizontal - y));
    cameraPlaced(originMoved);
}

bool CThreeDMap::sceneXY(double latitude, double longitude, double &x, double &y)
{
    x = y = 0;
    if (m_grid.isValid())
        m_grid.latlon_to_xy(latitude, longitude, x, y);
    if (m_grid.isValid() && x * x + y * y <= kFarOrigin)
        return false;
    m_grid.SetOrigin(latitude, longitude);
    x = y = 0;
    return true;
}

void CThreeDMap::cameraPlaced(bool originMoved)
{
    if (originMoved) {
        jumpPending = true;
        updateDataNow(true);
    } else {
        emit cameraChanged();
    }
}

void CThreeDMap::placeFromState()
{
    ThreeDViewState *s = state();
    if (!s || !(std::fabs(s->location.y) <= 90) || !isFiniteMapValue(s->location.x))
        return;
    const double latitude = s->location.y, longitude = s->location.x;
    double x = 0, y = 0;
    const bool originMoved = sceneXY(latitude, longitude, x, y);
    // The height was taken above the ground at the location, as the
    // landscape search found it there; where no tile answers, the ground
    // the state last knew.
    float ground = s->targetElevation;
    if (GXElevationData *e = GXElevationData::g_elevation)
        e->elevationAtBestLevel(latitude, longitude, ground, kLookupLevel, false, false);
    s->targetElevation = ground;
    const float groundY = float(ground * m_verticalExaggeration);
    // The location lies the camera distance ahead along the yaw, by the same
    // one-degree table that found it from the camera (mapToLandscape at the
    // centre column, where the azimuth is the yaw).
    float sinA, cosA;
    fast_sin_cos(s->cameraYaw, sinA, cosA);
    const double distance = s->cameraDistance;
    m_cameraRotation = QQuaternion::fromEulerAngles(s->cameraPitch, s->cameraYaw, 0);
    m_cameraPosition =
        QVector3D(float(x + sinA * distance), groundY + s->cameraHeight, float(cosA * distance - y));
    m_placedFromState = true;
    m_placedPosition = m_cameraPosition;
    m_placedRotation = m_cameraRotation;
    cameraPlaced(originMoved);
}

void CThreeDMap::OnUpdate(CDataGPSPosition &position)
{
    if (!m_gpsLockedOn || !(position.latitude < 90))
        return;
    float heading = 999;
    if ((position.direction_source == CDataSpeedDirection::SOURCE_AVERAGED ||
         position.direction_source == CDataSpeedDirection::SOURCE_GPS) &&
        position.gps_speed > 2 && position.averaged_speed > 0.5)
        heading = position.get_heading();
    GotoLocation(position.latitude, position.longitude, heading);
}

void CThreeDMap::setGpsLockedOn(bool on)
{
    if (on) {
        resetLockPoint();
        cancelFlyThough();
        OnUpdate(COverlayGPSPosition::theLatestPosition);
        if (!m_gpsLockedOn) {
            m_gpsLockedOn = true;
            emit gpsLockedOnChanged();
        }
    } else if (m_gpsLockedOn) {
        m_gpsLockedOn = false;
        emit gpsLockedOnChanged();
    }
}

void CThreeDMap::resetLockPoint()
{
    yawOffset = 0;
    spareLockValue = 0;
    lockPointX = 0;
    lockPointY = 0.2;
}

void CThreeDMap::onCameraChanged()
{
    ThreeDViewState *s = state();
    if (!s || !GXElevationData::g_elevation || !m_grid.isValid() || m_shuttingDown)
        return;
    float h = -9999;
    double d = 0;
    const DblPoint centre = mapToLandscape(QPointF(0, 0.1), h, d);
    double camLat, camLon;
    m_grid.xy_to_latlon(m_cameraPosition.x(), -m_cameraPosition.z(), camLat, camLon);
    const float floor = float(m_verticalExaggeration * groundHeight(camLat, camLon) + 20);
    if (floor > m_cameraPosition.y()) {
        m_cameraPosition.setY(floor);
        emit cameraChanged();
    }
    double x, y;
    m_grid.latlon_to_xy(centre.y, centre.x, x, y);
    if (std::fabs(y) > kOriginNorthSouth) {
        m_grid.SetOrigin(centre.y, centre.x);
        double cx, cy;
        m_grid.latlon_to_xy(camLat, camLon, cx, cy);
        m_cameraPosition = QVector3D(float(cx), m_cameraPosition.y(), float(-cy));
        jumpPending = true;
        updateDataNow(true);
        return;
    }
    // A camera put back from the state and not moved since is the camera
    // the state describes: found again, the place seen would move with the
    // landscape search's first estimate of the ground and its rounding.
    const bool placedAndUnmoved =
        m_placedFromState && m_cameraPosition == m_placedPosition && m_cameraRotation == m_placedRotation;
    if (!placedAndUnmoved) {
        m_placedFromState = false;
        s->location = centre;
        s->targetElevation = float(h / m_verticalExaggeration);
        const QVector3D e = m_cameraRotation.toEulerAngles();
        s->cameraPitch = e.x();
        s->cameraYaw = e.y();
        s->cameraDistance = float(d);
        s->cameraHeight = m_cameraPosition.y() - h;
    }
    if (isInteractive()) {
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        ThreeDFlight &flight = ThreeDFlight::current();
        if (m_gpsLockedOn && own.latitude < 90) {
            if ((own.direction_source == CDataSpeedDirection::SOURCE_AVERAGED ||
                 own.direction_source == CDataSpeedDirection::SOURCE_GPS) &&
                own.get_heading() < 900)
                yawOffset = own.get_heading() + s->cameraYaw;
            const QPointF p = mapFromLandscape(own.latitude, own.longitude, lockDistance);
            lockPointX = p.x();
            lockPointY = p.y();
            if (p.x() <= -0.5 || p.x() >= 0.5 || p.y() <= -0.5 || p.y() >= 0.5) {
                m_gpsLockedOn = false;
                emit gpsLockedOnChanged();
            }
        } else if (!m_gpsLockedOn && flight.running() && !m_flyThroughPaused && flight.latitude < 90) {
            if (flight.heading < 900)
                yawOffset = s->cameraYaw + flight.heading;
            mapFromLandscape(flight.latitude, flight.longitude, lockDistance);
        }
    }
    const int level = levelForSpan(double(s->cameraDistance) + s->cameraHeight, m_cameraFOV);
    if (level != m_tileLevel) {
        if (m_movingInteractively)
            lastInteractiveLevelChange = level - m_tileLevel;
        m_tileLevel = level;
    }
    updateDataLater(false);
    m_movingInteractively = false;
    if (m_placing) {
        m_placing = false;
        setInteractive(false);
    }
}

DblPoint CThreeDMap::mapToLandscape(QPointF p, float &height, double &distance) const
{
    const ThreeDViewState *s = state();
    if (!m_grid.isValid() || !s)
        return DblPoint{-999, -999};
    const QVector3D e = m_cameraRotation.toEulerAngles();
    const float depression = float(std::max(20.0, 0.5 * verticalFieldOfView() * p.y() - e.x()));
    const float azimuth = float(horizontalFieldOfView() * p.x() + e.y());
    if (height < -999)
        height = float(m_verticalExaggeration * s->targetElevation);
    float sinD, cosD, sinA, cosA;
    fast_sin_cos(depression, sinD, cosD);
    fast_sin_cos(azimuth, sinA, cosA);
    DblPoint point{-999, -999};
    double horizontal = 0;
    for (int i = 0; i < 5; ++i) {
        const double dy = m_cameraPosition.y() - height;
        horizontal = dy * cosD / sinD;
        double lat, lon;
        m_grid.xy_to_latlon(m_cameraPosition.x() - horizontal * sinA, horizontal * cosA - m_cameraPosition.z(), lat,
                            lon);
        point = DblPoint{lon, lat};
        // Where no tile answers the ground keeps the current estimate.
        float ground = height / float(m_verticalExaggeration);
        if (GXElevationData *el = GXElevationData::g_elevation)
            el->elevationAtBestLevel(lat, lon, ground, kLookupLevel, false, false);
        const float g = float(ground * m_verticalExaggeration);
        if (dy == 0 || std::fabs((height - g) / dy) <= 0.1) {
            height = g;
            break;
        }
        height = (g + height) / 2;
    }
    distance = horizontal;
    return point;
}

QPointF CThreeDMap::mapFromLandscape(double latitude, double longitude, double &distance) const
{
    if (!m_grid.isValid())
        return QPointF(-1, -1);
    double x, y;
    m_grid.latlon_to_xy(latitude, longitude, x, y);
    const double g = float(groundHeight(latitude, longitude) * m_verticalExaggeration);
    const double dx = x - m_cameraPosition.x();
    const double dn = y + m_cameraPosition.z();
    const double dy = g - m_cameraPosition.y();
    const double horizontal = std::hypot(dx, dn);
    distance = std::hypot(horizontal, dy);
    if (!(distance > 0) || !(horizontal > 0))
        return QPointF(0, 0);
    double elevation = fast_atan2(float(horizontal / distance), float(-dy / distance));
    const double azimuth = fast_atan2(float(dn / horizontal), float(-dx / horizontal));
    const QVector3D e = m_cameraRotation.toEulerAngles();
    double r = azimuth - e.y();
    if (r > 180)
        r -= 360;
    if (r < -180)
        r += 360;
    if (r > 90) {
        r -= 180;
        elevation = 180 - elevation;
    } else if (r < -90) {
        r += 180;
        elevation = 180 - elevation;
    }
    return QPointF(r / horizontalFieldOfView(), (elevation + e.x()) / verticalFieldOfView());
}

void CThreeDMap::updateDataLater(bool force)
{
    if (!m_host)
        return;
    if (force)
        m_forcedUpdatePending = true;
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(100, this, [this] { updateDataNow(false); });
}

void CThreeDMap::updateDataNow(bool force)
{
    m_updatePending = false;
    if (!m_host)
        return;
    if (m_forcedUpdatePending) {
        m_forcedUpdatePending = false;
        force = true;
    }
    if (!GXElevationData::g_elevation || m_shuttingDown)
        return;
    for (auto &g : m_geometries) {
        if (!g)
            continue;
        g->dirty = false;
        g->updateTile(force);
        if (g->dirty) {
            if (g->textureItem)
                g->textureItem->setupMapAlignment();
            g->updateData();
        }
    }
}

void CThreeDMap::OnUpdate(GXElevationData &) { updateDataLater(true); }
void CThreeDMap::OnUpdate(GXNormalData &) { updateDataLater(true); }

void CThreeDMap::onResized()
{
    // The view's first placing is a jump, not a glide, and counts as the
    // user's own move. It ends once the camera change that places the view
    // has been taken in (onCameraChanged), however the view was placed. Left
    // on, every later camera change would count as the user's (no glide,
    // and the course taken for a turn of the user's, so that following
    // would never turn the camera to the course).
    const bool first = !m_sized;
    m_sized = true;
    if (m_tileLevel != 0) {
        // Placed before its first size: that change was taken in already
        // (it set the tile level).
        if (first)
            setInteractive(false);
        return;
    }
    placeAtOnce();
    // Without a fix to follow the view shows its own place: otherwise no
    // camera change would ever come to pick a tile level.
    if (m_gpsLockedOn && COverlayGPSPosition::theLatestPosition.latitude < 90) {
        OnUpdate(COverlayGPSPosition::theLatestPosition);
    } else if (m_placedFromState) {
        // A restored camera stands where it was left, whatever the size.
        placeFromState();
    } else if (ThreeDViewState *s = state()) {
        GotoLocation(s->location.y, s->location.x, -s->cameraYaw);
    }
}

void CThreeDMap::placeAtOnce()
{
    setInteractive(true);
    m_placing = true;
}

bool CThreeDMap::isInteractive() const
{
    if (m_movingInteractively)
        return true;
    const QVariant v = property("interactive");
    return v.isValid() && v.toBool();
}

void CThreeDMap::setInteractive(bool on) { setProperty("interactive", on); }

double CThreeDMap::cameraHeight() const { return m_host ? m_host->viewState().cameraHeight : 4000; }
double CThreeDMap::cameraDistance() const { return m_host ? m_host->viewState().cameraDistance : 4000; }

void CThreeDMap::onHelp(const QString &helpID)
{
    if (IThreeDApp *app = threeDApp())
        app->showHelp(helpID);
}

void CThreeDMap::onclickedMaps(QQuickItem *button)
{
    ThreeDViewState *s = state();
    if (!s)
        return;
    IMapDialogs *dialogs = mapDialogs();
    if (!dialogs) {
        ShowNotAvailable(OV_HWND(button), "The map list");
        return;
    }
    double lat, lon;
    m_grid.xy_to_latlon(m_cameraPosition.x(), -m_cameraPosition.z(), lat, lon);
    CBounds area(std::min(lon, s->location.x), std::max(lon, s->location.x), std::min(lat, s->location.y),
                 std::max(lat, s->location.y));
    if (!m_grid.isValid())
        area = CBounds(s->location.x, s->location.x, s->location.y, s->location.y);
    QPointer<CThreeDMap> self = this;
    dialogs->showMapList(OV_HWND(button), area, s->chartPath, [self](const std::string &path) {
        if (self)
            self->choseChart(path);
    });
}

void CThreeDMap::choseChart(const std::string &path)
{
    ThreeDViewState *s = state();
    if (!s || path.empty())
        return;
    lastInteractiveLevelChange = 0;
    s->chartPath = path;
    if (const CChartOutline *o = p_chart_list ? p_chart_list->FindFile(path) : nullptr) {
        s->chartScale = o->scale;
        if (!o->doesContain(s->location.y, s->location.x)) {
            s->location = DblPoint{(o->bounds.min_x + o->bounds.max_x) / 2, (o->bounds.min_y + o->bounds.max_y) / 2};
            setGpsLockedOn(false);
        }
        lockDistance = s->chartScale * 1852 * 1000;
    }
    updateDataLater(true);
    GotoLocation(s->location.y, s->location.x, -s->cameraYaw);
}

// Properties.

void CThreeDMap::setCameraPosition(const QVector3D &p)
{
    if (p == m_cameraPosition)
        return;
    m_cameraPosition = p;
    emit cameraChanged();
}

void CThreeDMap::setCameraRotation(const QQuaternion &q)
{
    if (q == m_cameraRotation)
        return;
    m_cameraRotation = q;
    emit cameraChanged();
}

void CThreeDMap::setLightDirection(const QQuaternion &q)
{
    if (q == m_lightDirection)
        return;
    m_lightDirection = q;
    emit cameraChanged();
}

void CThreeDMap::setCameraFOV(double fov)
{
    if (fov == m_cameraFOV)
        return;
    m_cameraFOV = fov;
    emit cameraChanged();
}

void CThreeDMap::setVerticalExaggeration(double e)
{
    if (e == m_verticalExaggeration)
        return;
    m_verticalExaggeration = e;
    emit cameraChanged();
}

void CThreeDMap::setTileLevel(int level)
{
    if (level == m_tileLevel)
        return;
    m_tileLevel = level;
    emit geometryChanged();
}

void CThreeDMap::setFlyThroughPaused(bool paused)
{
    if (paused == m_flyThroughPaused)
        return;
    m_flyThroughPaused = paused;
    emit flyThroughPausedChanged();
}

void CThreeDMap::setInsets(const double insets[8])
{
    std::copy(insets, insets + 8, m_insets);
    emit safeAreaInsetsChanged();
}

// Window face.

void CThreeDMap::GetSize(int &w, int &h)
{
    w = int(width());
    h = int(height());
}

void CThreeDMap::Move(double x, double y, double w, double h)
{
    setX(x);
    setY(y);
    setWidth(w);
    setHeight(h);
}

void CThreeDMap::GetInsets(double insets[8]) { std::copy(m_insets, m_insets + 8, insets); }

void CThreeDMap::Destroy()
{
    // Once only: an owner may end the window before its item does.
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_flightTimer.stop();
    const auto all = findChildren<ThreeDMapGeometry *>();
    for (ThreeDMapGeometry *g : all)
        g->stopWorker();
    for (ThreeDMapGeometry *g : all)
        g->waitForWorker();
    m_host = nullptr;
    // The view's painters follow the marks no longer: a view can outlive its
    // window (released at the end of the run) and must not draw for it.
    for (OverlayPainter *p : findChildren<OverlayPainter *>())
        p->DetachListener();
    QQuickWindow *w = window();
    setVisible(false);
    setParent(nullptr);
    setParentItem(nullptr);
    releaseAfterFrame(w);
}

namespace {

// Deletes a 3D view that has left its window once the render thread is done
// with it. Quick 3D's render thread draws a frame from what the last
// synchronisation gave it while the GUI thread goes on, and a View3D that
// goes deletes its scene (materials, textures, lights) on the GUI thread: a
// view deleted in that time has its scene read after it is gone. So the view
// goes only after a synchronisation without it (run at that stage, the job
// waits for the end of that frame's rendering), and on the GUI thread. A
// job the window drops unrun (the window goes first, its render thread
// stopped) lets the view go at once.
class ReleaseAfterFrame : public QRunnable
{
public:
    ReleaseAfterFrame(QQuickWindow *window, QPointer<QObject> view, bool rendered)
        : m_window(window), m_view(std::move(view)), m_rendered(rendered)
    {
    }
    ~ReleaseAfterFrame() override
    {
        if (m_done || !m_view)
            return;
        // Dropped by the window as it goes (GUI thread, no render thread
        // left): at once; after the frame (render thread): on the GUI thread.
        if (m_view->thread() == QThread::currentThread())
            delete m_view.data();
        else
            QMetaObject::invokeMethod(
                qApp, [view = std::move(m_view)] { delete view.data(); }, Qt::QueuedConnection);
    }
    void run() override
    {
        if (m_rendered)
            return;
        // Synchronised without the view: the frame now drawn is the first
        // that does not read it.
        m_window->scheduleRenderJob(new ReleaseAfterFrame(m_window, std::move(m_view), true),
                                    QQuickWindow::AfterRenderingStage);
        m_done = true;
    }

private:
    QQuickWindow *m_window;
    QPointer<QObject> m_view;
    bool m_rendered;
    bool m_done = false;
};

} // namespace

void CThreeDMap::releaseAfterFrame(QQuickWindow *w)
{
    if (!w || !w->isSceneGraphInitialized() || !w->isExposed()) {
        deleteLater();
        return;
    }
    w->scheduleRenderJob(new ReleaseAfterFrame(w, QPointer<QObject>(this), false),
                         QQuickWindow::AfterSynchronizingStage);
    w->update();
}

// Saved view section.

bool CThreeDMap::Serialize(CSerializable::IOStream &stream)
{
    CSerializable::Section sec(stream);
    const QVector3D light = m_lightDirection.toEulerAngles();
    float lightPitch = stream.isReading() ? -25.0f : light.x();
    float lightYaw = stream.isReading() ? 0.0f : light.y();
    float fov = stream.isReading() ? 50.0f : float(m_cameraFOV);
    double exaggeration = m_verticalExaggeration;
    uint8_t lock = m_gpsLockedOn ? 1 : 0;
    double lpx = lockPointX, lpy = lockPointY, yaw = yawOffset, spare = spareLockValue, dist = lockDistance;
    const bool ok = sec.declare_fblock(&lightPitch, 4) && sec.declare_fblock(&lightYaw, 4) &&
                    sec.declare_fblock(&fov, 4) && sec.declare_fblock(&exaggeration, 8) &&
                    sec.declare_fblock(&lock, 1) && sec.declare_fblock(&lpx, 8) && sec.declare_fblock(&lpy, 8) &&
                    sec.declare_fblock(&yaw, 8) && sec.declare_fblock(&spare, 8) && sec.declare_fblock(&dist, 8);
    if (stream.isWriting())
        return ok;
    // Fields read before a failure keep their new values. A damaged value
    // reads as the default, so that it neither breaks the view nor is saved
    // again.
    m_verticalExaggeration = isFiniteMapValue(exaggeration) && exaggeration > 0 ? exaggeration : 2.0;
    m_gpsLockedOn = lock != 0;
    const bool pointOk = isFiniteMapValue(lpx) && isFiniteMapValue(lpy);
    lockPointX = pointOk ? lpx : 0;
    lockPointY = pointOk ? lpy : 0.2;
    yawOffset = isFiniteMapValue(yaw) ? yaw : 0;
    spareLockValue = isFiniteMapValue(spare) ? spare : 0;
    lockDistance = isFiniteMapValue(dist) && dist > 0 ? dist : 4000;
    if (!ok)
        return false;
    if (!isFiniteMapValue(lightPitch) || !isFiniteMapValue(lightYaw)) {
        lightPitch = -25;
        lightYaw = 0;
    }
    m_lightDirection = QQuaternion::fromEulerAngles(lightPitch, lightYaw, 0);
    m_cameraFOV = fov >= 20 && fov <= 80 ? fov : 50;
    // The lock distance stays as saved, also when it is far from the ground
    // length of 1000 pixels of the chart (what choosing a chart in the map
    // list sets): it is the distance the user followed at, zoomed to while
    // following, or the new view's own, and comes back as it was left.
    return true;
}

// Fly-through.

void CThreeDMap::startFlyThrough()
{
    setGpsLockedOn(false);
    resetLockPoint();
    m_flyThroughPaused = false;
    // One timer per view: a second start replaces the flight, not the pace.
    m_flightTimer.start(250, Qt::CoarseTimer, this);
    QPointer<CThreeDMap> self = this;
    QTimer::singleShot(300, this, [self] {
        if (self)
            self->setInteractive(false);
    });
}

void CThreeDMap::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_flightTimer.timerId())
        return QQuickItem::timerEvent(event);
    ThreeDFlight &flight = ThreeDFlight::current();
    if (!flight.running()) {
        m_flightTimer.stop();
        return;
    }
    if (m_flyThroughPaused)
        return;
    if (flight.step(flight)) {
        GotoLocation(flight.latitude, flight.longitude, float(flight.heading));
    } else {
        flight.end();
        m_flightTimer.stop();
    }
}

void CThreeDMap::onToggleFlyThough()
{
    ThreeDFlight &flight = ThreeDFlight::current();
    if (!flight.running() || !flight.object)
        return;
    m_flyThroughPaused = !m_flyThroughPaused;
    emit flyThroughPausedChanged();
}

void CThreeDMap::cancelFlyThough()
{
    ThreeDFlight &flight = ThreeDFlight::current();
    if (!flight.running())
        return;
    if (!m_flyThroughPaused) {
        m_flyThroughPaused = true;
        emit flyThroughPausedChanged();
    }
    flight.end();
}
