#include "app/Startup.h"

#include "app/GraphicsDriverWarmUp.h"

#include "app/OrvaneAppModel.h"
#include "app/OverlayServices.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/DemoChart.h"
#include "charts/ZentileView.h"
#include "core/DataRecords.h"
#include "core/DownloadPolicy.h"
#include "core/SaveNotice.h"
#include "core/SingleApplication.h"
#include "dialogs/Dlg_AIS_settings.h"
#include "dialogs/Dlg_display_settings.h"
#include "dialogs/Dlg_settings_about.h"
#include "dialogs/MapDialogs.h"
#include "elevation/ShippedTerrain.h"
#include "elevation/gxelevationdata.h"
#include "core/utils.h"
#include "dialogs/Dlg_license_login.h"
#include "dialogs/MapDialogs.h"
#include "dialogs/SelectionTools.h"
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"
#include "input/AISTargetManager.h"
#include "input/AlertMarks.h"
#include "input/DSCTargetManager.h"
#include "input/NotificationStatus.h"
#include "input/NMEASimulation.h"
#include "input/UserNotificationManager.h"
#include "overlays/Directions.h"
#include "overlays/CloudSync.h"
#include "overlays/CredentialStore.h"
#include "overlays/GPXOutput.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayAutosave.h"
#include "overlays/OverlayCommands.h"
#include "overlays/TrackManager.h"
#include "overlays/UserAccount.h"
#include "ui/Dialog.h"
#include "views/ItemHost.h"
#include "views/DisplayView.h"
#include "views/DisplayViewZentile.h"
#include "instruments/InstrumentKinds.h"
#include "threed/ThreeDMapItem.h"
#include "app/UserEngagement.h"
#include "instruments/StartData.h"
#include "core/DataSource.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointerEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "ov.startup")

class COverlayObject;


namespace {
constexpr int kOwnShipMagic = COverlayGPSPosition::kFileMagic;
std::string ownShipFile() { return getAppDirectory() + "/gpsdata.ovtf"; }
} // namespace

bool load_app_data()
{
    getAppDirectory();
    // ORVANTA_DEMO_CHART_ONLY (start-up benchmarks only): a profile with the
    // demo chart and none of the other built-in charts, to compare with.
    const std::vector<std::string> newCharts = installBuiltInCharts(
        qEnvironmentVariableIsSet("ORVANTA_DEMO_CHART_ONLY") ? BuiltInCharts::DemoOnly : BuiltInCharts::All);
    // The built-in terrain tiles (the topographic chart of their Tennessee
    // area is one of the built-in charts).
    installShippedTerrain(getAppDirectory("elev"));
    p_chart_list = new CChartList;
    setChartChooser(p_chart_list);
    // A built-in chart new to this profile is shown, and stepped to, by
    // itself, whatever map types the user chose before it came.
    for (const std::string &path : newCharts)
        CChartList::AddZtlToSelectedTypes(path);
    if (!newCharts.empty())
        CSelectMapTypes::persistor.modified = true;
    g_mark_manager.LoadFromFile();
    g_track_manager.LoadFromFile();
    CloudSync::RemoveLeftovers();
    g_user_account.LoadData();
    COverlayGPSPosition::theLatestPosition.ReadFile(ownShipFile(), OV_HWND(), kOwnShipMagic);
    COverlayGPSPosition::theLatestPosition.state_file = ownShipFile();
    startOverlayAutosave();
    return true;
}

void startOverlayAutosave()
{
    // ORVANTA_AUTOSAVE_DELAYS="<edit ms>,<growth ms>" (tests only) shortens
    // the delays, so that a test sees in seconds what takes a minute.
    const QList<QByteArray> delays = qgetenv("ORVANTA_AUTOSAVE_DELAYS").split(',');
    if (delays.size() == 2) {
        bool editOk = false, growthOk = false;
        const int edit = delays[0].trimmed().toInt(&editOk), growth = delays[1].trimmed().toInt(&growthOk);
        if (editOk && growthOk && edit >= 0 && growth >= 0) {
            COverlayAutosave::edit_delay = std::chrono::milliseconds(edit);
            COverlayAutosave::growth_delay = std::chrono::milliseconds(growth);
        }
    }
    COverlayAutosave::enabled = true;
    qCDebug(lcStartup) << "overlay autosave:" << COverlayAutosave::edit_delay.count() << "ms after an edit,"
                       << COverlayAutosave::growth_delay.count() << "ms while a track grows";
}

bool save_all_app_data(std::vector<UnsavedData> *unsaved)
{
    std::vector<UnsavedData> failed;
    // Every part is saved even when one before it failed; the result says
    // whether the user's data all was. The own-ship state is left out: a
    // state file that did not read is kept on purpose, not replaced.
    g_mark_manager.SaveIfNeeded();
    // A file that could not be written stays due.
    if (g_mark_manager.marks_changed)
        failed.push_back({"marks", g_mark_manager.marksPath()});
    if (g_mark_manager.routes_changed)
        failed.push_back({"routes", g_mark_manager.routesPath()});
    if (!g_track_manager.SaveIfNeeded())
        failed.push_back({"tracks", g_track_manager.tracksPath()});
    COverlayGPSPosition::theLatestPosition.WriteFile(ownShipFile(), OV_HWND(), kOwnShipMagic);
    if (!PersistantData::SaveAll())
        failed.push_back({"settings", PersistantData::Filename()});
    if (theApp && !theApp->arrangementSet().save_layout_if_changed())
        failed.push_back({"page layout", CDisplayViewArrangementSet::layoutPath()});
    // Nothing handed to the file writer is left on its way.
    CSerializable::FinishBackgroundSaves();
    const bool ok = failed.empty();
    if (unsaved)
        unsaved->insert(unsaved->end(), failed.begin(), failed.end());
    return ok;
}

void tellIfNotSaved(const std::vector<UnsavedData> &unsaved)
{
    if (unsaved.empty()) {
        TellIfNotSaved(true);
        return;
    }
    // Told as failures of those files: one that keeps failing is not told
    // again at each pause of the program, and one saved since can be.
    for (const UnsavedData &u : unsaved)
        TellIfFileNotSaved(u.path, false);
}

void platformInitialization()
{
    g_user_notification_manager.AddInterface(new NotificationStatusBeep);
}

void sizeImageAtlas()
{
    for (const char *name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
    }
}

std::jthread loadGraphicsDriverAside()
{
    // Only on an X display, drawing with OpenGL: the software scene graph,
    // another graphics API, or the offscreen and minimal platforms load no
    // OpenGL driver.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    QString backend = QQuickWindow::sceneGraphBackend();
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE"}) {
        if (backend.isEmpty())
            backend = qEnvironmentVariable(name);
    }
    if ((!backend.isEmpty() && backend != QLatin1String("rhi"))
        || QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return {};
    void *display = applicationXDisplay();
    if (!display)
        return {};
    return std::jthread(warmUpGlxDriver, display);
}

namespace {

// The own ship's view of the track manager.
class OwnShipTracks : public IOwnShipTracks
{
public:
    bool isRecordingTrack() const override { return CTrackManager::doRecordTrack; }
    void setDefaultTrackTemplate(const GraphicsColor &color, const std::string &name) override
    {
        g_track_manager.default_track.line_appearance.color = color;
        g_track_manager.default_track.name = name;
    }
};

// The Lock Screen and Quit buttons of the pages.
class MapButtonActions : public IMapButtonActions
{
public:
    void lockScreen() override
    {
        if (theApp)
            Q_EMIT theApp->screenLocked();
    }
    void quit(OV_HWND anchor) override
    {
        if (theApp)
            theApp->quitApp(anchor);
    }
};

// What page items ask of the application object.
class ItemHost : public IItemHost
{
public:
    bool ShowAreaOnTheMap(const CBounds &area) override { return theApp && theApp->ShowAreaOnTheMap(area); }
    void showOverlaysList(OV_HWND anchor) override
    {
        if (theApp)
            theApp->showOverlaysList(anchor.data());
    }
};

// Presses, drags and pinches on a chart keep the page controls awake.
class ChartActivity : public IChartActivity
{
public:
    void userActivity() override { reportUserActivity(); }
};

// The replay connection's simulation track.
class SimulationTracks : public ISimulationTracks
{
public:
    void startSimulation() override { g_track_manager.StartSimulation(); }
    void endSimulation() override { g_track_manager.EndSimulation(); }
};

// The AIS and DSC alerts' marks: found by name or made, locked, icon "X".
class AlertMarks : public IAlertMarks
{
public:
    void placeAlertMark(const Mark &m, bool startGoto) override
    {
        COverlayMark *mark = g_mark_manager.FindMark(m.name);
        if (!mark) {
            mark = new COverlayMark;
            g_mark_manager.marks.push_back(mark);
        }
        mark->lat = m.latitude;
        mark->lon = m.longitude;
        mark->name = m.name;
        if (m.description)
            mark->description = *m.description;
        mark->modified_time = GetTimeNow();
        mark->setLocked(true);
        mark->SetIcon("X", m.icon_color ? *m.icon_color : mark->color);
        if (startGoto)
            g_mark_manager.SetGoto(mark);
        mark->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
};

} // namespace

// The AIS and DSC listeners are static objects of the input library; naming
// them here keeps them in the program.
extern const void *const kAlertProducers[];
const void *const kAlertProducers[] = {&the_CAISTargetManager, &the_CDSCTargetManager, &the_CDSC_to_Mark};
// So are the Settings menu entries of the settings dialogs.
extern const void *const kSettingsEntries[];
const void *const kSettingsEntries[] = {&theDisplaySettingsType, &theAboutSettingsType,
                                        &CAISTargetManager::SettingsType::entry};

namespace {

// The display settings dialog's view of the application object.
class DisplayOptions : public IDisplayOptions
{
public:
    double screenDimmer() const override { return theApp ? theApp->screenDimmer() : 0; }
    void setScreenDimmer(double value) override
    {
        if (theApp)
            theApp->setScreenDimmer(value);
    }
    bool fullScreen() const override { return theApp && theApp->fullScreen(); }
    void setFullScreen(bool on) override
    {
        if (theApp)
            theApp->set_fullScreen(on);
    }
    int uiTimeout() const override { return theApp ? theApp->uiControlsTimeout() : 5000; }
    void setUiTimeout(int ms) override
    {
        if (theApp)
            theApp->setUiControlsTimeout(ms);
    }
};

// The race start's view of the pages: the gun shows the chosen page.
class StartPages : public IStartPages
{
public:
    CDisplayViewPageSet *currentPageSet() override { return theApp ? theApp->arrangementSet().getPageSet() : nullptr; }
    void showPage(CDisplayView *page) override
    {
        if (theApp)
            theApp->transitionToPage(page);
    }
};

} // namespace

namespace {

// Help pages and engagement events of the 3D map.
class ThreeDApp : public IThreeDApp
{
public:
    void showHelp(const QString &tag) override
    {
        if (theApp)
            theApp->showHelpForTag(tag);
    }
    void recordEngagement(int code) override { CUserEngagement::RecordEvent(code); }
};

} // namespace

void installInterfaces()
{
    installDialogPresenters();
    installWebLinkOpener();
    installInstrumentKinds();
    installThreeDMapKind();
    static ThreeDApp threeDApp;
    setThreeDApp(&threeDApp);
    static CKeychainCredentialStore credentials(QStringLiteral("Orvanta"));
    setCredentialStore(&credentials);
    CDlg_license_login::install();
    CSelectionTools::install();
    static OwnShipTracks tracks;
    InterfaceSlot<IOwnShipTracks>::install(&tracks);
    static SimulationTracks simulationTracks;
    InterfaceSlot<ISimulationTracks>::install(&simulationTracks);
    CDataAltitude::terrain_height = [](double latitude, double longitude, double &metres) {
        float h = 0;
        if (!GXElevationData::g_elevation ||
            GXElevationData::g_elevation->elevationAtBestLevel(latitude, longitude, h, 12, true, true) <= 0)
            return false;
        metres = h;
        return true;
    };
    CDataAltitude::elevation_service = [](bool wanted) {
        if (wanted)
            GXElevationData::create(getAppDirectory("elev"));
        else
            GXElevationData::release();
    };
    // Terrain lookups on mesh threads read the setting too.
    CDownloadPolicy::automatic_download = [] {
        return std::atomic_ref<bool>(CZentileView::automatic_download).load(std::memory_order_relaxed);
    };
    static COverlayCommands overlays;
    setOverlayCommands(&overlays);
    static CGPXExport gpxWriter;
    setGPXExport(&gpxWriter);
    static CDirectionsOptimizer directions;
    setRouteOptimizer(&directions);
    static COverlayServices overlayServices;
    overlayServices.install();
    static AlertMarks alertMarks;
    InterfaceSlot<IAlertMarks>::install(&alertMarks);
    CZentileView::tap_observer = CAISTarget::OnChartTap;
    static MapButtonActions mapButtons;
    setMapButtonActions(&mapButtons);
    static ChartActivity chartActivity;
    setChartActivity(&chartActivity);
    static ItemHost itemHostImpl;
    setItemHost(&itemHostImpl);
    setAccountUserNameSource([] { return g_user_account.user_name; });
    // What a cloud sync brought in is saved with everything else.
    struct SyncDataSaver : ISyncDataSaver
    {
        bool saveAllAppData() override { return save_all_app_data(); }
    };
    static SyncDataSaver syncSaver;
    setSyncDataSaver(&syncSaver);
    static DisplayOptions displayOptions;
    setDisplayOptions(&displayOptions);
    // The map list and the place finder of the chart page.
    static CMapDialogs theMapDialogs;
    setMapDialogs(&theMapDialogs);
    static StartPages startPages;
    setStartPages(&startPages);
}

void applicationDidBecomeActive()
{
    if (!theApp)
        return;
    QTimer::singleShot(0, theApp, [] { CDataConnection::AppWasResumed(); });
    Q_EMIT theApp->applicationDidBecomeActive();
}

void applicationWillResignActive()
{
    if (!theApp)
        return;
    QTimer::singleShot(0, theApp, [] { CDataConnection::AppWasPaused(); });
    Q_EMIT theApp->applicationWillResignActive();
    std::vector<UnsavedData> unsaved;
    save_all_app_data(&unsaved);
    tellIfNotSaved(unsaved);
}

std::string readPersonality()
{
    std::string text = read_whole_file(getAppDirectory() + "/personality.txt");
    return text.empty() ? std::string("Orvane") : text;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    ParsedCommandLine parsed;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-profile") {
            if (i + 1 < arguments.size())
                parsed.applicationName = arguments[++i];
            continue;
        }
        parsed.kept.push_back(arguments[i]);
    }
    return parsed;
}

bool PointerDeviceTypeDetection::eventFilter(QObject *, QEvent *event)
{
    if (!theApp || !event->isPointerEvent())
        return false;
    auto *pe = static_cast<QPointerEvent *>(event);
    if (!pe->isBeginEvent())
        return false;
    const QInputDevice *device = pe->device();
    if (!device)
        return false;
    switch (device->type()) {
    case QInputDevice::DeviceType::Mouse:
    case QInputDevice::DeviceType::Puck:
        theApp->lastPressTouchScreen = theApp->lastPressStylus = theApp->lastPressTouchPad = false;
        break;
    case QInputDevice::DeviceType::TouchScreen:
        theApp->lastPressTouchScreen = true;
        theApp->lastPressStylus = theApp->lastPressTouchPad = false;
        break;
    case QInputDevice::DeviceType::TouchPad:
        theApp->lastPressTouchPad = true;
        theApp->lastPressTouchScreen = theApp->lastPressStylus = false;
        break;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
        theApp->lastPressStylus = true;
        theApp->lastPressTouchScreen = theApp->lastPressTouchPad = false;
        break;
    default:
        break;
    }
    return false;
}

RunHeartbeatUntilShutdown::RunHeartbeatUntilShutdown()
{
    startTimer(100, Qt::CoarseTimer);
}

void RunHeartbeatUntilShutdown::timerEvent(QTimerEvent *)
{
    CHeartbeat::TheHeartbeat.Pulse();
}

namespace {
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

void quitEventLoopOnSignals()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        qCInfo(lcStartup) << "Signal received: quitting";
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

namespace {
bool g_connectionsStarted = false;
// How long a window that shows no frame (hidden, minimised) keeps the
// connections waiting.
constexpr int kConnectionsLatestMs = 1000;
} // namespace

bool dataConnectionsStarted() { return g_connectionsStarted; }

void startDataConnectionsAfterFirstFrame(QQuickWindow *window)
{
    g_connectionsStarted = false;
    auto start = [] {
        if (std::exchange(g_connectionsStarted, true))
            return;
        qCDebug(lcStartup) << "data connections start";
        CDataConnection::AppWasResumed();
        CDataConnection::UpdatedBackgroundSettings();
    };
    // Swaps happen on the render thread; the start runs here, once.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(
        window, &QQuickWindow::frameSwapped, QCoreApplication::instance(),
        [once, start] {
            QObject::disconnect(*once);
            start();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kConnectionsLatestMs, QCoreApplication::instance(), start);
}

void setUpMainWindow(QObject *object, const QUrl &url, const QUrl &mainUrl, const std::vector<std::string> &kept)
{
    if (!object && url == mainUrl) {
        QCoreApplication::exit(-1);
        return;
    }
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window)
        return;
    window->setIcon(QIcon(QStringLiteral(":/appicon.png")));

    startDataConnectionsAfterFirstFrame(window);

    if (QScreen *screen = window->screen()) {
        const double ratio = screen->devicePixelRatio();
        qCDebug(lcStartup).nospace() << "devicePixelRatio: " << ratio << ", ldpi: " << screen->logicalDotsPerInch()
                                     << ", pdpi: " << screen->physicalDotsPerInch();
        setGraphicsResolution(ratio);
    }

    if (theApp) {
        QObject::connect(window, &QQuickWindow::activeChanged, theApp, [window] {
            if (window->isActive())
                Q_EMIT theApp->applicationDidBecomeActive();
            else
                Q_EMIT theApp->applicationWillResignActive();
        });
    }

    if (theApp)
        theApp->processCommandLine(kept);
    DeviceBatteryState::UpdateScreenState();
    if (theApp)
        theApp->onActivityCommandAttached();
    // Command lines that later starts handed over come after the program's
    // own, each in turn.
    if (auto *single = qobject_cast<SingleApplication *>(QCoreApplication::instance()))
        single->deliverMessages();
}

void loadMainWindow(QQmlApplicationEngine *engine, const std::vector<std::string> &kept)
{
    const QUrl mainUrl(QStringLiteral("qrc:/QT/main.qml"));
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, QCoreApplication::instance(),
        [mainUrl, kept](QObject *object, const QUrl &url) { setUpMainWindow(object, url, mainUrl, kept); },
        Qt::QueuedConnection);
    engine->load(mainUrl);
}

void destroyMainWindow(QQmlApplicationEngine *engine)
{
    if (!engine)
        return;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    if (!window || window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
        delete engine;
        return;
    }
    // Qt 6.4's software renderer frees an image's texture only at a frame
    // after the image went, and its render context stops when the last
    // window goes: the textures of the images that go with the main window
    // (and with the engine's cache) would outlive it and be lost. A window
    // that is never shown keeps the context going while the engine goes;
    // the image cache then lets go of what nothing shows any more, and one
    // frame drawn off screen frees the textures. The frame needs a pixel to
    // draw on: a window of no size has no picture to paint.
    QQuickWindow last;
    last.resize(1, 1);
    delete engine;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    last.releaseResources();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    last.grabWindow();
}
