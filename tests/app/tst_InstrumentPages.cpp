// The instrument items in the real program. The kinds that still show only
// their names are listed; then a voyage on the IJsselmeer capture through
// the real main window (an empty profile, altitude from the GPS only, the
// replay connection stepped through its heartbeat), following a route of
// three waypoints ahead along 230° chosen from a goto item's "Follow
// Route..." menu: every page of the four screen layouts is grabbed, and
// every navigation, GPS, boat and track item on them holds a value.
// Screenshots are kept beside the test program.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/platform_utils.h"
#include "input/DataConnection.h"
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/DisplayGoto.h"
#include "instruments/InstrumentKinds.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"
#include "views/DisplayViewPage.h"
#include "views/ViewAdaptors.h"

#include "../core/ExternalTool.h"
#include "../instruments/FakeItemWindows.h"
#include "MainWindowRig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <set>
#include <typeinfo>

namespace {

// The kinds of the navigation, GPS, boat and track items.
const std::set<int> kOurKinds = {22, 23, 24, 25, 26, 57, 58, 59, 114, 60, 61, 62, 63, 64, 66, 97, 41, 42, 43,
                                 44, 45, 46, 68, 47, 48, 49, 76, 95, 118, 103, 122, 33, 34, 35, 86, 87, 112, 113,
                                 36, 78, 80, 81, 82, 94, 50, 117, 51, 52, 53, 54, 55, 128, 56, 130, 131};

// Solves the direct geodesic problem with GeographicLib's GeodSolve at 9 digits: from lat, lon it
// goes s metres along azimuth azi (degrees) and returns the end point's latitude and longitude, so
// the voyage's waypoints at 400, 800 and 1200 m along 230° are placed by the same geodesics
// GeographicLib uses.
std::pair<double, double> direct(double lat, double lon, double azi, double s)
{
    // The start point goes in with 12 decimals so rounding of the input does not move the result.
    const auto rows = ovtest::toolLines(ovtest::runTool(
        "GeodSolve", {"-p", "9"}, QString("%1 %2 %3 %4\n").arg(lat, 0, 'f', 12).arg(lon, 0, 'f', 12).arg(azi).arg(s)));
    // Any output other than one row of at least two fields gives 999, 999, which no latitude
    // reaches.
    if (rows.size() != 1 || rows[0].size() < 2)
        return {999, 999};
    return {rows[0][0].toDouble(), rows[0][1].toDouble()};
}

} // namespace

class tst_InstrumentPages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_wmDir;
    // Runs openbox only when the platform is xcb; cleanupTestCase kills it if it is still running.
    QProcess m_wm;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    // Screenshot folder beside the test program, named after it: a program "tst_InstrumentPages"
    // writes into "tst_InstrumentPages_shots".
    QString m_shots;

private Q_SLOTS:
    void initTestCase()
    {
        m_shots = QCoreApplication::applicationDirPath() + "/" +
                  QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "_shots";
        QVERIFY(QDir().mkpath(m_shots));
        // openbox runs "touch wm-ready" once it has started, so the file appearing marks the
        // window manager as ready before any window opens.
        if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
            const QString ready = m_wmDir.filePath("wm-ready");
            m_wm.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable", "--startup", "touch " + ready});
            QVERIFY(m_wm.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), ovtest::kHangMs);
        }
    }
    void cleanupTestCase()
    {
        // m_engine is set only once voyage has opened the main window; when only kindsShownByName
        // runs there is no window to destroy.
        if (m_engine) {
            destroyMainWindow(m_engine);
            theAppEngine = nullptr;
        }
        keepGraphicsDriversLoaded();
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.kill();
            m_wm.waitForFinished();
        }
    }

    // What the linked program still shows by its kind's name: none of the
    // navigation, GPS, boat and track kinds.
    void kindsShownByName()
    {
        installInstrumentKinds();
        ovtest::FakePageWindow page;
        QStringList byName;
        // Walks the linked list of item kinds and builds each one on a fake page. A kind counts as
        // shown by name when its item is exactly a plain text item whose title is the kind's menu
        // name.
        for (const CDisplayView::CItemSettingsType *t = CDisplayView::CItemSettingsType::head(); t; t = t->next) {
            ovtest::LiveItem item(t->typeId, page);
            QVERIFY(item.settings);
            if (item.item && typeid(*item.item) == typeid(CDisplayView::CItemText) && item.title() == t->menuName)
                byName << QString("%1 %2").arg(t->typeId).arg(t->menuName);
        }
        qInfo().noquote() << "kinds shown by name:" << byName.join(", ");
        // Each entry starts with the kind's number, so the first space-separated field gives the
        // number back for the check against kOurKinds.
        for (const QString &entry : byName)
            QVERIFY2(!kOurKinds.count(entry.section(' ', 0, 0).toInt()), qPrintable(entry));
    }

    void voyage()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const QString capture = ovtest::sharedDir() + "/testdata/nmea/gpsd_bundg_zeus_9.nmea";
        QVERIFY(QFile::exists(capture));
        PersistantData::LoadAll(readPersonality());
        CDataConnection::gps_connection_type = 0x4a;
        CNMEASimulation::filename = capture.toStdString();
        QVERIFY(load_app_data());
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.mode = CDataAltitude::GPS_ONLY;
        m_window = rig::openMainWindow(m_engine, QSize(1280, 960));
        QVERIFY(m_window);
        auto *replay = dynamic_cast<CNMEASimulation *>(CDataConnection::theConnection);
        QVERIFY(replay);
        // Pulses the heartbeat until the position moves or kTicks pulses pass, then on until the
        // replay's countdown is back at kTicks. Each call therefore ends at the same point of the
        // replay's cycle, and the events it raised are processed afterwards.
        auto stepSecond = [&] {
            const double lat = own.latitude, lon = own.longitude;
            for (int i = 0; i < CNMEASimulation::kTicks && own.latitude == lat && own.longitude == lon; ++i)
                CHeartbeat::TheHeartbeat.Pulse();
            while (replay->countdown != CNMEASimulation::kTicks)
                CHeartbeat::TheHeartbeat.Pulse();
            QCoreApplication::processEvents();
        };
        // Five steps give the replay time to report a fix.
        for (int i = 0; i < 5; ++i)
            stepSecond();
        QVERIFY(own.fix_status != 0);

        // The route ahead and the logging, as a user sets them up.
        auto *route = new COverlayRoute;
        route->name = "Ahead";
        for (int i = 1; i <= 3; ++i) {
            // Waypoint i lies 400·i m along 230° from the present position: 400, 800 and 1200 m.
            const auto [lat, lon] = direct(own.latitude, own.longitude, 230, 400.0 * i);
            // The flag is set only while the waypoint is made and cleared at once, so marks made
            // later are not affected.
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = lat;
            wp->lon = lon;
            wp->name = "WP" + std::to_string(i);
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        // The route is added to the manager's list and then announced as added, as a user's new
        // route is.
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        // Track recording runs for the whole voyage so track items have data; it is stopped at the
        // end.
        g_track_manager.startTrackRecording();

        CDisplayViewPageSet *set = theApp->arrangementSet().currentPageSet();
        QVERIFY(set);
        CDisplayView::CItem *gotoItem = nullptr;
        // Each page is made current in turn, as a user turns to it, until one holds a goto item;
        // if a page holds several, the last one visited is kept.
        for (CDisplayView *page : set->pages()) {
            set->setPage(page);
            theApp->onChangedCurrentPage();
            page->forAllItemsOfType(22, [&](CDisplayView::CItem *item) { gotoItem = item; });
            if (gotoItem)
                break;
        }
        QVERIFY(gotoItem);
        {
            rig::Capture capture;
            // Right-clicking the goto item opens its menu, which the capture records; "Follow
            // Route..." must offer exactly the one route, "Ahead".
            QVERIFY(gotoItem->onRightClick(10, 10));
            QVERIFY(capture.choose("Follow Route..."));
            QCOMPARE(rig::entries(*capture.menus.back()), QStringList{"Ahead"});
            QVERIFY(capture.choose("Ahead"));
        }
        QCOMPARE(g_mark_manager.goto_data.route, route);
        // Thirty more seconds of replay let the goto reach a waypoint, so goto_data.mark is set.
        for (int i = 0; i < 30; ++i)
            stepSecond();
        QVERIFY(g_mark_manager.goto_data.mark);

        int checked = 0;
        QStringList empty;
        const auto pageSets = theApp->arrangementSet().pageSets();
        QCOMPARE(int(pageSets.size()), 4);
        for (CDisplayViewPageSet *screen : pageSets) {
            theApp->arrangementSet().setPageset(screen);
            for (CDisplayView *page : screen->pages()) {
                screen->setPage(page);
                theApp->onChangedCurrentPage();
                QTRY_VERIFY_WITH_TIMEOUT(theApp->currentPageItem()->page() == page, ovtest::kHangMs);
                // Items made with the page show the next fix.
                stepSecond();
                stepSecond();
                const QString where = QString::fromStdString(screen->name + " - " + page->name);
                QImage shot = m_window->grabWindow();
                QVERIFY(!shot.isNull());
                // The file name is "screen - page" with spaces turned to underscores: "Main - Nav"
                // becomes "Main_-_Nav.png".
                QVERIFY(shot.save(m_shots + "/" + QString(where).replace(' ', '_') + ".png"));
                for (const auto &[layer, item] : page->arrangement().layers) {
                    const int kind = item->settings->GetTypeId();
                    if (!kOurKinds.count(kind))
                        continue;
                    ++checked;
                    QString shown;
                    if (auto *text = dynamic_cast<CTextViewAdaptor *>(item->window))
                        shown = text->getValue();
                    else if (auto *button = dynamic_cast<CButtonAdaptor_q *>(item->window))
                        shown = button->getLabel();
                    else if (auto *arrow = dynamic_cast<NDisplayGoto::Arrow *>(item)) {
                        QCOMPARE(arrow->arrow_color, QColor(0, 153, 0, 180));
                        // The sine of bearing minus heading tells on which side the waypoint lies:
                        // bearing 230°, heading 200° gives sin 30° = 0.5, so arrow_x must be
                        // positive. Within 0.02, about 1.1° of dead ahead, either side is
                        // accepted.
                        const float side = std::sin((g_mark_manager.goto_data.bearing - own.get_heading()) * M_PI / 180);
                        QVERIFY2(std::fabs(side) < 0.02f || (side > 0) == (arrow->arrow_x > 0),
                                 qPrintable(QString("%1 %2").arg(side).arg(arrow->arrow_x)));
                        shown = "arrow";
                    }
                    const QString name = QString::fromStdString(CDisplayView::CItemSettingsType::getNameOfType(kind));
                    // An NMEA receiver states no accuracy: the accuracy item
                    // then has nothing to show.
                    if (kind == 44 && own.accuracy == 0 && shown.isEmpty())
                        continue;
                    if (shown.trimmed().isEmpty() || shown == name)
                        empty << QString("%1: %2 '%3'").arg(where).arg(kind).arg(shown);
                }
            }
        }
        QVERIFY2(empty.isEmpty(), qPrintable(empty.join("\n")));
        // Guards against the loop passing with too few items found on the pages.
        QVERIFY(checked > 40);
        g_track_manager.stopTrackRecording();
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    // With a display present, xcb is chosen before QApplication is built, which fixes the
    // platform; initTestCase then starts openbox for it.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("nav");
    tst_InstrumentPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InstrumentPages.moc"
