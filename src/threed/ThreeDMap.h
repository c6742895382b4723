#pragma once
// CThreeDMap: the 3D map view, root item of three_d_map.qml and the window
// of a 3D page item. It owns the camera, the light, the field of view and
// the vertical exaggeration the scene binds to; keeps a local flat grid whose
// origin follows the camera so that single-precision scene coordinates stay
// small; places the camera behind a target point (the own ship while the GPS
// lock is on, the point of a fly-through, or a place the program shows);
// derives the view state and the terrain tile level from every camera change;
// and runs the update passes of the terrain meshes and their chart textures.
//
// Scene coordinates: x metres east of the grid origin, y the height times
// the vertical exaggeration, z minus metres north. Camera yaw 0 looks north
// and grows counter-clockwise, so a heading h is the yaw -h.
//
// GUI thread only; the meshes' worker threads are stopped and joined by
// Destroy(), which takes the view out of its window at once and deletes it
// once Quick 3D's render thread has drawn a frame without it.
#include "threed/TerrainMesh.h"
#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "core/Geometry.h"
#include "core/SimpleGrid.h"
#include "views/DisplayView.h"

#include <QBasicTimer>
#include <QPointer>
#include <QQuaternion>
#include <QQuickItem>
#include <QVector3D>

#include <functional>
#include <string>
#include <vector>

class GXElevationData;
class GXNormalData;
class CSyncable;

// What a 3D view shows, kept by its page item so that it outlives the view.
struct ThreeDViewState
{
    DblPoint location{0, 999}; // longitude, latitude; latitude beyond 90: none
    float cameraPitch = -45;
    float cameraYaw = 0;
    float cameraDistance = 4000;
    float cameraHeight = 4000;
    float targetElevation = 0;
    std::string chartPath;
    double chartScale = 0;
};

// The page item side of a view: its state, and finding a chart for it.
class IThreeDMapHost
{
public:
    virtual ~IThreeDMapHost() = default;
    virtual ThreeDViewState &viewState() = 0;
    virtual void DownloadBestFreeMap() = 0;
};

// The running fly-through: the object flown and the progress function's
// record. One for the program.
struct ThreeDFlight
{
    const CSyncable *object = nullptr;
    double progress = 0;
    double latitude = 999;
    double longitude = 0;
    double heading = 999;
    std::function<bool(ThreeDFlight &)> step;

    static ThreeDFlight &current();
    bool running() const { return bool(step); }
    // Ends the flight: no function, no object.
    void end();
};

// What the view needs of the application: help pages.
class IThreeDApp
{
public:
    virtual ~IThreeDApp() = default;
    virtual void showHelp(const QString &tag) = 0;
    virtual void recordEngagement(int code) = 0;
};
IThreeDApp *threeDApp();
IThreeDApp *setThreeDApp(IThreeDApp *next);

class CThreeDMap : public QQuickItem,
                   public Listener<GXElevationData>,
                   public Listener<GXNormalData>,
                   public Listener<CDataGPSPosition>,
                   public virtual CDisplayView::IWindow
{
    Q_OBJECT
    Q_PROPERTY(QVector3D cameraPosition READ cameraPosition WRITE setCameraPosition NOTIFY cameraChanged)
    Q_PROPERTY(QQuaternion cameraRotation READ cameraRotation WRITE setCameraRotation NOTIFY cameraChanged)
    Q_PROPERTY(QQuaternion lightDirection READ lightDirection WRITE setLightDirection NOTIFY cameraChanged)
    Q_PROPERTY(double cameraFOV READ cameraFOV WRITE setCameraFOV NOTIFY cameraChanged)
    Q_PROPERTY(double verticalExaggeration READ verticalExaggeration WRITE setVerticalExaggeration NOTIFY
                   cameraChanged)
    Q_PROPERTY(int tileLevel READ tileLevel WRITE setTileLevel NOTIFY geometryChanged)
    Q_PROPERTY(bool flyThroughPaused READ flyThroughPaused WRITE setFlyThroughPaused NOTIFY flyThroughPausedChanged)
    Q_PROPERTY(double safeAreaLeft READ safeAreaLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTop READ safeAreaTop NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaRight READ safeAreaRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottom READ safeAreaBottom NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopLeft READ safeAreaTopLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaTopRight READ safeAreaTopRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomLeft READ safeAreaBottomLeft NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(double safeAreaBottomRight READ safeAreaBottomRight NOTIFY safeAreaInsetsChanged)
    Q_PROPERTY(bool gpsLockedOn READ gpsLockedOn WRITE setGpsLockedOn NOTIFY gpsLockedOnChanged)
public:
    explicit CThreeDMap(QQuickItem *parent = nullptr);
    ~CThreeDMap() override;

    // The page item (null: most operations do nothing).
    void setHost(IThreeDMapHost *host) { m_host = host; }
    IThreeDMapHost *host() const { return m_host; }
    ThreeDViewState *state() const { return m_host ? &m_host->viewState() : nullptr; }
    DblPoint location() const { return m_host ? m_host->viewState().location : DblPoint{0, 999}; }

    void init();
    void GotoLocation(double latitude, double longitude, float heading);
    void setGpsLockedOn(bool on);
    void resetLockPoint();
    void cancelFlyThough();
    // Starts the 250 ms steps of the program's flight on this view.
    void startFlyThrough();
    void updateDataLater(bool force);
    void updateDataNow(bool force);
    DblPoint mapToLandscape(QPointF p, float &height, double &distance) const;
    QPointF mapFromLandscape(double latitude, double longitude, double &distance) const;
    double horizontalFieldOfView() const;
    double verticalFieldOfView() const;
    bool isInteractive() const;
    void setInteractive(bool on);
    // Moves the camera at once, as the user's own move, until the next
    // camera change has been taken in: for placing the view (its first size,
    // or a jump once the meshes of a new grid origin are there).
    void placeAtOnce();
    // Puts the camera back where the view state says it stood: the camera
    // distance from the location along the camera yaw, the camera height
    // above the ground there, turned by the camera pitch and yaw. The inverse
    // of what a camera change writes into the state, so that a saved view
    // comes back as it was left, whatever the lock point and lock distance
    // (which only place the camera behind a target). Nothing without a place.
    void placeFromState();
    // The view's part of the saved view; reading checks and repairs values.
    bool Serialize(CSerializable::IOStream &stream);
    // The tile level for a camera distance plus height and field of view.
    static int levelForSpan(double span, double fov);

    // Properties.
    QVector3D cameraPosition() const { return m_cameraPosition; }
    void setCameraPosition(const QVector3D &p);
    QQuaternion cameraRotation() const { return m_cameraRotation; }
    void setCameraRotation(const QQuaternion &q);
    QQuaternion lightDirection() const { return m_lightDirection; }
    void setLightDirection(const QQuaternion &q);
    double cameraFOV() const { return m_cameraFOV; }
    void setCameraFOV(double fov);
    double verticalExaggeration() const { return m_verticalExaggeration; }
    void setVerticalExaggeration(double e);
    int tileLevel() const { return m_tileLevel; }
    void setTileLevel(int level);
    bool flyThroughPaused() const { return m_flyThroughPaused; }
    void setFlyThroughPaused(bool paused);
    bool gpsLockedOn() const { return m_gpsLockedOn; }
    double safeAreaLeft() const { return m_insets[2]; }
    double safeAreaTop() const { return m_insets[0]; }
    double safeAreaRight() const { return m_insets[3]; }
    double safeAreaBottom() const { return m_insets[1]; }
    double safeAreaTopLeft() const { return m_insets[4]; }
    double safeAreaTopRight() const { return m_insets[5]; }
    double safeAreaBottomLeft() const { return m_insets[6]; }
    double safeAreaBottomRight() const { return m_insets[7]; }
    void setInsets(const double insets[8]);

    Q_INVOKABLE double cameraHeight() const;
    Q_INVOKABLE double cameraDistance() const;
    Q_INVOKABLE void movingCameraInteractively() { m_movingInteractively = true; }
    Q_INVOKABLE void onResized();
    Q_INVOKABLE void onHelp(const QString &helpID);
    Q_INVOKABLE void onToggleFlyThough();

    // IWindow
    void GetSize(int &width, int &height) override;
    void Move(double x, double y, double width, double height) override;
    void SetLayer(int layer) override { setZ(layer); }
    void Destroy() override;
    void Invalidate() override { update(); }
    OV_HWND hWnd() override { return OV_HWND(this); }
    void GetInsets(double insets[8]) override;
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }

    // Data bus.
    void OnUpdate(GXElevationData &) override;
    void OnUpdate(GXNormalData &) override;
    void OnUpdate(CDataGPSPosition &position) override;

    const CSimpleGrid &grid() const { return m_grid; }
    const std::vector<QPointer<ThreeDMapGeometry>> &geometries() const { return m_geometries; }
    // How many fly-through timers run on this view.
    int flightTimers() const { return m_flightTimer.isActive() ? 1 : 0; }

    bool jumpPending = false;
    int lastInteractiveLevelChange = 0;
    double yawOffset = 0;
    double spareLockValue = 0;
    double lockPointX = 0;
    double lockPointY = 0.2;
    double lockDistance = 4000;

public slots:
    void onCameraChanged();
    void onclickedMaps(QQuickItem *button);

signals:
    void cameraChanged();
    void geometryChanged();
    void safeAreaInsetsChanged();
    void gpsLockedOnChanged();
    void flyThroughPausedChanged();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Deletes the view, taken out of `window`, once the render thread has
    // drawn a frame without it.
    void releaseAfterFrame(QQuickWindow *window);
    float groundHeight(double latitude, double longitude) const;
    void choseChart(const std::string &path);

    IThreeDMapHost *m_host = nullptr;
    CSimpleGrid m_grid;
    bool m_updatePending = false;
    bool m_forcedUpdatePending = false;
    bool m_shuttingDown = false;
    // Whether the view has had its first size (onResized).
    bool m_sized = false;
    // A placing (placeAtOnce) waits for its camera change.
    bool m_placing = false;
    // The camera stands where the saved view put it (placeFromState) and no
    // other placing came since: a first size keeps it there.
    bool m_placedFromState = false;
    // The scene's x and y of a place; a place far from the grid's origin
    // becomes the new origin (true then).
    bool sceneXY(double latitude, double longitude, double &x, double &y);
    // After the camera was put somewhere: a moved origin reloads the data,
    // otherwise the camera's watchers are told.
    void cameraPlaced(bool originMoved);
    QVector3D m_placedPosition;
    QQuaternion m_placedRotation;
    QVector3D m_cameraPosition{4000, 4000, 4000};
    QQuaternion m_cameraRotation = QQuaternion::fromEulerAngles(-45, 45, 0);
    QQuaternion m_lightDirection = QQuaternion::fromEulerAngles(-40, 0, 0);
    double m_cameraFOV = 50;
    double m_verticalExaggeration = 2.0;
    int m_tileLevel = 0;
    bool m_gpsLockedOn = true;
    bool m_flyThroughPaused = false;
    bool m_movingInteractively = false;
    double m_insets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<QPointer<ThreeDMapGeometry>> m_geometries;
    QBasicTimer m_flightTimer;
};
