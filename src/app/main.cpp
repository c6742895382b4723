// The program's entry point: single instance, profile, settings, data, the
// QML main window, the heartbeat, and the save of everything at the end.
#include "app/Startup.h"
#include "core/DataRecords.h"
#include "elevation/gxelevationdata.h"
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"
#include "core/DataSource.h"
#include "core/PersistantData.h"
#include "core/SingleApplication.h"
#include "core/platform_utils.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QResource>

#include <thread>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

class COverlayObject;


int main(int argc, char *argv[])
{
    // New files are private to the user: settings, marks and routes are
    // nobody else's business.
    ::umask(077);
    std::srand(unsigned(std::time(nullptr)));
    platformInitialization();
    sizeImageAtlas();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    auto *app = new SingleApplication(argc, argv, 1000);

    std::vector<std::string> arguments(argv, argv + argc);
    if (app->isSecondary()) {
        const bool delivered = app->sendMessage(SingleApplication::encodeArguments(arguments), 100);
        qDebug("App already running.");
        delete app;
        if (!delivered) {
            std::fprintf(stderr, "orvanta: the running instance did not answer; the command line was not handed over.\n");
            return 1;
        }
        return 0;
    }

    // From here on a SIGTERM, SIGINT or SIGHUP ends the event loop, and the
    // shutdown below saves everything.
    quitEventLoopOnSignals();
    app->installEventFilter(new PointerDeviceTypeDetection(app));

    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(ORVANTA_ORGANISATION_DOMAIN));
    const ParsedCommandLine commandLine = parseCommandLine(arguments);
    QCoreApplication::setApplicationName(QString::fromStdString(commandLine.applicationName));
    auto *kept = new std::vector<std::string>(commandLine.kept);

    // The fonts are held uncompressed in the program: registered from its
    // bytes where they lie, not from a copy read out of them. The font
    // database reads them for a while: it does so beside the making of the
    // engine and the reading of the saved data, and the main window, the
    // first to show text, waits for it.
    std::jthread fonts([] {
        for (const char *font : {":/Roboto-Regular.ttf", ":/Roboto-Bold.ttf", ":/Roboto-Italic.ttf"})
            QFontDatabase::addApplicationFontFromData(QResource(QString::fromLatin1(font)).uncompressedData());
    });

    std::jthread graphicsDriver = loadGraphicsDriverAside();

    auto *engine = new QQmlApplicationEngine;
    theAppEngine = engine;

    installInterfaces();
    auto *personality = new std::string(readPersonality());
    PersistantData::LoadAll(*personality);
    load_app_data();

    if (COverlayGPSPosition::theLatestPosition.mode != 0) {
        GXElevationData::create(getAppDirectory("elev"));
        qCDebug(lcStartup) << "terrain heights: the elevation service runs";
    }

    fonts.join();
    loadMainWindow(engine, *kept);

    auto *heartbeat = new RunHeartbeatUntilShutdown;

    int result = app->exec();

    CDataConnection::AppWasDestroyed();
    if (Listener<ShutDown>::pDatasource) {
        ShutDown record;
        Listener<ShutDown>::pDatasource->Dispatch(&record);
    }
    std::vector<UnsavedData> unsaved;
    if (!save_all_app_data(&unsaved)) {
        // The window's close and the menu's Quit have told the user already;
        // a run ended by a signal has nobody else to tell.
        std::string what;
        for (const UnsavedData &u : unsaved)
            what += (what.empty() ? "" : ", ") + u.what + " (" + u.path + ")";
        std::fprintf(stderr, "orvanta: could not save %s; the files saved before are kept, the changes since are lost.\n",
                     what.empty() ? "your data" : what.c_str());
        if (result == 0)
            result = 1;
    }
    // Only now: a graphics driver that hangs must not hold back the save.
    if (graphicsDriver.joinable())
        graphicsDriver.join();
    // Objects torn down from here on announce nothing: their source goes, and
    // the marks' manager (a static that outlives main) is left detached.
    delete std::exchange(Listener<COverlayObject>::pDatasource, nullptr);
    delete heartbeat;
    destroyMainWindow(engine);
    theAppEngine = nullptr;
    delete kept;
    delete personality;
#ifdef __SANITIZE_ADDRESS__
    keepGraphicsDriversLoaded();
#endif
    delete app;
    return result;
}
