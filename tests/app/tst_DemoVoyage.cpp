// The demo voyage as `scripts/run.sh -demo` starts it: the profile "demo"
// prepared by scripts/demo_profile.py (once, never over an existing one),
// then the real main window on an X server with openbox, its heartbeat
// stepped by the test through the whole voyage. The own ship follows the
// file's fixes as simulated fixes, with the satellites its GSA and GSV
// sentences name, the locked chart follows her, the AIS stations show, and
// the collision alarm is raised once, for the ferry, in the minutes before
// she meets the boat; the satellites item shows the last second's
// satellites. Screenshots are kept beside the test program.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/platform_utils.h"
#include "input/AISTargetManager.h"
#include "input/DataConnection.h"
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"
#include "input/UserNotificationManager.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"
#include "views/ViewAdaptors.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"
#include "support/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace {

const int kFerry = 235104870;

QString voyageFile() { return ovtest::sourceDir() + "/resources/data/solent_demo_voyage.nmea"; }

// Runs the profile script as scripts/run.sh -demo does; its exit code.
int prepareDemoProfile()
{
    QProcess p;
    p.start(ovtest::python(), {ovtest::sourceDir() + "/scripts/demo_profile.py", voyageFile()});
    if (!p.waitForFinished(ovtest::kHangMs))
        return -1;
    return p.exitCode();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QList<QByteArray> voyageLines()
{
    QFile f(voyageFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
}

// The own-ship fix of every second of the voyage, from its RMC sentences.
struct Fix
{
    double lat, lon;
};
std::vector<Fix> voyageFixes()
{
    std::vector<Fix> fixes;
    for (const QByteArray &line : voyageLines()) {
        if (!line.startsWith("$GPRMC"))
            continue;
        const QList<QByteArray> p = line.split(',');
        const double lat = p[3].left(2).toDouble() + p[3].mid(2).toDouble() / 60;
        const double lon = p[5].left(3).toDouble() + p[5].mid(3).toDouble() / 60;
        fixes.push_back({p[4] == "S" ? -lat : lat, p[6] == "W" ? -lon : lon});
    }
    return fixes;
}

// The receiver's satellites of every second of the voyage: the PRNs its GSA
// names as used, and the PRN and signal of each satellite its GSV sentences
// list, in their order.
struct Sky
{
    std::vector<int> used;
    std::vector<std::array<int, 2>> inView;
};
std::vector<Sky> voyageSkies()
{
    std::vector<Sky> skies;
    for (const QByteArray &line : voyageLines()) {
        const QList<QByteArray> p = line.left(line.indexOf('*')).split(',');
        if (p[0] == "$GPRMC")
            skies.emplace_back();
        else if (p[0] == "$GPGSA" && !skies.empty() && p.size() == 18) {
            for (int i = 3; i <= 14; ++i)
                if (!p[i].isEmpty())
                    skies.back().used.push_back(p[i].toInt());
        } else if (p[0] == "$GPGSV" && !skies.empty()) {
            for (int i = 4; i + 3 < p.size(); i += 4)
                skies.back().inView.push_back({p[i].toInt(), p[i + 3].toInt()});
        }
    }
    return skies;
}

// Where the own ship's satellite table differs from a second's sky; empty
// when it holds exactly that sky.
QString skyDifference(const CDataGPSSatelliteSignals &own, const Sky &sky)
{
    if (own.in_use != int(sky.used.size()) || own.in_view != int(sky.inView.size()))
        return QString("%1 used, %2 in view; the file: %3, %4")
            .arg(own.in_use)
            .arg(own.in_view)
            .arg(sky.used.size())
            .arg(sky.inView.size());
    for (size_t i = 0; i < std::size(own.satellites); ++i) {
        const auto &e = own.satellites[i];
        const std::array<int, 2> want = i < sky.inView.size() ? sky.inView[i] : std::array<int, 2>{0, 0};
        const bool used = std::find(sky.used.begin(), sky.used.end(), want[0]) != sky.used.end();
        if (e.prn != want[0] || e.signal != want[1] || (want[0] && e.used != used))
            return QString("entry %1: PRN %2 signal %3 used %4; the file: PRN %5 signal %6 used %7")
                .arg(i)
                .arg(e.prn)
                .arg(e.signal)
                .arg(e.used)
                .arg(want[0])
                .arg(want[1])
                .arg(used);
    }
    return {};
}

// Every show and cancel of an alert, in order, with the voyage second.
struct AlertLog : UserNotificationManager::UserInterface
{
    struct Event
    {
        UserNotificationManager::Id id;
        bool shown;
        int second;
    };
    void ShowNotification(UserNotificationManager::Id id, const std::string &, const std::string &) override
    {
        events.push_back({id, true, *second});
    }
    void CancelNotification(UserNotificationManager::Id id) override { events.push_back({id, false, *second}); }
    // The shows that start an alert: its first, or the first after a cancel.
    std::vector<Event> raises() const
    {
        std::vector<Event> out;
        std::map<UserNotificationManager::Id, bool> up;
        for (const Event &e : events) {
            if (e.shown && !up[e.id])
                out.push_back(e);
            up[e.id] = e.shown;
        }
        return out;
    }
    std::vector<Event> events;
    const int *second = nullptr;
};

} // namespace

class tst_DemoVoyage : public QObject
{
    Q_OBJECT
    ovtest::WindowManager m_wm;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QString m_shots;

    CZentileView *view() const
    {
        CDisplayViewPage *page = theApp ? theApp->currentPageItem() : nullptr;
        auto *w = page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
        return w && w->mapItem() ? w->mapItem()->view() : nullptr;
    }
    CDVI_Zentile_Window *chartWindow() const
    {
        CDisplayViewPage *page = theApp ? theApp->currentPageItem() : nullptr;
        return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
    }
    void keepScreenshot(const QString &name)
    {
        QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + "/" + name + ".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_shots = QCoreApplication::applicationDirPath() + "/" +
                  QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "_shots";
        QVERIFY(QDir().mkpath(m_shots));
        QVERIFY(m_wm.start());
    }
    void cleanupTestCase()
    {
        if (m_engine) {
            destroyMainWindow(m_engine);
            theAppEngine = nullptr;
        }
        // The X server's graphics driver keeps memory until the process ends.
        keepGraphicsDriversLoaded();
    }

    // The profile's settings select the replay of the voyage, in the
    // program's own settings format; a second start leaves them alone, and
    // no other profile is touched.
    void profileSelectsTheReplay()
    {
        const QString folder = QString::fromStdString(getAppDirectory());
        QVERIFY2(folder.endsWith("/Orvane/demo"), qPrintable(folder));
        QVERIFY(!QFileInfo::exists(folder + "/Orvane.ini"));
        QCOMPARE(prepareDemoProfile(), 0);
        const QString ini = folder + "/Orvane.ini";
        const QByteArray written = fileBytes(ini);
        QCOMPARE(written, "CDataConnection:gps_connection_type=0x4a\nCNMEASimulation:filename=" +
                              voyageFile().toUtf8().replace("/", "%2f") + "\n");
        QCOMPARE(QFile(ini).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        // A profile that exists is somebody's: the script leaves it as it is.
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::Append));
            f.write("Hand:edit=1\n");
        }
        QCOMPARE(prepareDemoProfile(), 0);
        QCOMPARE(fileBytes(ini), written + "Hand:edit=1\n");
        QVERIFY(QFile::resize(ini, written.size()));
        QCOMPARE(QDir(folder + "/..").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"demo"});

        PersistantData::LoadAll(readPersonality());
        QCOMPARE(CDataConnection::gps_connection_type, 74);
        QCOMPARE(QString::fromStdString(CNMEASimulation::filename), voyageFile());
    }

    // The whole voyage through the real main window.
    void voyageOnTheChart()
    {
        const std::vector<Fix> fixes = voyageFixes();
        QCOMPARE(int(fixes.size()), 2700);
        const std::vector<Sky> skies = voyageSkies();
        QCOMPARE(int(skies.size()), 2700);
        int second = -1;
        auto *alerts = new AlertLog;
        alerts->second = &second;
        g_user_notification_manager.AddInterface(alerts);

        QVERIFY(load_app_data());
        m_window = rig::openMainWindow(m_engine, QSize(1280, 960));
        QVERIFY(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(view() && view()->chart() && !view()->isOpening(), ovtest::kHangMs);
        auto *replay = dynamic_cast<CNMEASimulation *>(CDataConnection::theConnection);
        QVERIFY(replay);
        QVERIFY(replay->file);

        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        // One replay tick is ten heartbeats: the first gives the first fix.
        auto stepSecond = [&] {
            const double lat = own.latitude, lon = own.longitude;
            for (int i = 0; i < CNMEASimulation::kTicks && own.latitude == lat && own.longitude == lon; ++i)
                CHeartbeat::TheHeartbeat.Pulse();
            // Whatever was left of the tick, so that every second takes ten.
            while (replay->countdown != CNMEASimulation::kTicks)
                CHeartbeat::TheHeartbeat.Pulse();
            ++second;
            QCoreApplication::processEvents();
        };
        stepSecond();
        QCOMPARE(second, 0);
        QCOMPARE(own.latitude, fixes[0].lat);
        QCOMPARE(own.longitude, fixes[0].lon);
        QCOMPARE(own.fix_status, 3); // simulated

        // The user locks the chart on the boat, as the README says.
        chartWindow()->forceActiveFocus();
        QTest::keyClick(m_window, Qt::Key_G);
        QVERIFY(chartWindow()->gpsLockedOn());

        const std::vector<int> shots = {60, 600, 1200, 1860, 2100, 2152, 2699};
        int ferryAlarmSeen = -1;
        QString banner;
        int mostTargets = 0;
        while (second < 2699) {
            stepSecond();
            const Fix &f = fixes[size_t(second)];
            QVERIFY2(std::fabs(own.latitude - f.lat) < 1e-7 && std::fabs(own.longitude - f.lon) < 1e-7,
                     qPrintable(QString("second %1").arg(second)));
            QCOMPARE(own.fix_status, 3);
            // A tick ends with a second's RMC: the satellites are those of
            // the second before, whose GSA and GSV follow its RMC.
            const QString sky = skyDifference(own, skies[size_t(second - 1)]);
            QVERIFY2(sky.isEmpty(), qPrintable(QString("second %1: %2").arg(second).arg(sky)));
            mostTargets = std::max(mostTargets, int(the_CAISTargetManager.targets.size()));
            if (ferryAlarmSeen < 0 && theApp->statusText().contains("AIS collision alert"))
                ferryAlarmSeen = second;
            if (alerts->raises().size() == 1 && banner.isEmpty())
                banner = theApp->statusText() + "|";
            if (std::find(shots.begin(), shots.end(), second) == shots.end())
                continue;
            // The chart follows: the boat is at the centre of the view.
            CZentileView *v = view();
            double x = 0, y = 0;
            v->LatLongToScreen(own.latitude, own.longitude, x, y);
            const double cx = (v->screenRect().left + v->screenRect().right) / 2;
            const double cy = (v->screenRect().top + v->screenRect().bottom) / 2;
            QVERIFY2(std::fabs(x - cx) < 2 && std::fabs(y - cy) < 2, qPrintable(QString("second %1").arg(second)));
            QVERIFY(QTest::qWaitForWindowExposed(m_window));
            m_window->update();
            QTest::qWait(0);
            keepScreenshot(QString("voyage_%1").arg(second, 4, 10, QChar('0')));
        }
        // Every AIS station of the file was seen: 18 ships and 2 aids.
        QCOMPARE(mostTargets, 20);
        // One alarm in the whole voyage, for the ferry, before she meets the
        // boat at 2152 s; its banner showed.
        const std::vector<AlertLog::Event> raises = alerts->raises();
        QCOMPARE(int(raises.size()), 1);
        QCOMPARE(raises[0].id, UserNotificationManager::Id(kFerry));
        QVERIFY2(raises[0].second > 1500 && raises[0].second < 2152, qPrintable(QString::number(raises[0].second)));
        QVERIFY2(ferryAlarmSeen >= raises[0].second && ferryAlarmSeen <= raises[0].second + 1,
                 qPrintable(QString("banner at %1, raised at %2: %3").arg(ferryAlarmSeen).arg(raises[0].second).arg(banner)));
        CAISTarget *ferry = the_CAISTargetManager.find(kFerry);
        QVERIFY(ferry);
        QCOMPARE(QString::fromStdString(ferry->name), QString("SOLENT ISLANDER"));
        QVERIFY(!ferry->alarm_raised);

        // A satellites item, added to the chart page as the user adds one:
        // the last second's satellites used, in view, and the mean of the
        // five best signals (in whole dB-Hz), once the replay has read that
        // second's GSV.
        CDisplayView *page = theApp->currentPageItem()->page();
        CDisplayView::CItem *satellites =
            page->AddItem(CDisplayView::CItemSettingsType::findType(76), 1, 1, 6, 12, 0);
        QVERIFY(satellites);
        auto *text = dynamic_cast<CTextViewAdaptor *>(satellites->window);
        QVERIFY(text);
        stepSecond(); // the rest of the last second, then the file again
        const Sky &last = skies.back();
        std::vector<int> best;
        for (const auto &sat : last.inView)
            best.push_back(sat[1]);
        std::sort(best.rbegin(), best.rend());
        best.resize(std::min<size_t>(best.size(), 5));
        int sum = 0;
        for (int v : best)
            sum += v;
        QVERIFY(!best.empty());
        QCOMPARE(text->getValue(),
                 QString("%1/%2/%3").arg(last.used.size()).arg(last.inView.size()).arg(sum / int(best.size())));
        keepScreenshot("voyage_satellites");
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    // The alert banner and sound, as the program's start installs them.
    platformInitialization();
    // Draws for real on the test's own X server, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    // The profile scripts/run.sh -demo starts.
    QCoreApplication::setApplicationName("demo");
    tst_DemoVoyage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DemoVoyage.moc"
