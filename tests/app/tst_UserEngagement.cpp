// The engagement check-in in the real main window under a window manager:
// the timer that runs it a minute after start-up and after each activation,
// the gates (a week, something made, the marker file on the file server,
// an idle interface), the question and its follow-ups answered with clicks,
// and the events as the engagement service played by the rig read them.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "app/UserEngagement.h"
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"
#include "ui/Dialog.h"
#include "ui/MessageBoxDlg.h"

#include "MainWindowRig.h"

#include "support/RealDialogs.h"
#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <limits>
#include <memory>

using namespace ovtest;

namespace {

const QString kMarkerPath = QStringLiteral("/download/engage-ver/2.2.1");

QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class tst_UserEngagement : public QObject
{
    Q_OBJECT
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QTemporaryDir m_root;
    QTemporaryDir m_wmDir;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<Rig> m_rig;
    QList<QUrl> m_opened;
    uint32_t m_today = 0;
    QElapsedTimer m_sinceStart; // from before the main window opened

    QTimer *timer() const { return theApp->findChild<QTimer *>("engagementTimer"); }

    QList<int> events()
    {
        QList<int> out;
        for (const QJsonValue &v : m_rig->command({{"cmd", "engagement"}, {"op", "log"}})["log"].toArray())
            out << (v.toObject().contains("event") ? v.toObject()["event"].toInt() : -1000);
        return out;
    }
    int markerRequests()
    {
        int n = 0;
        for (const Rig::Request &r : m_rig->requests())
            n += r.method == "GET" && r.path == kMarkerPath && r.tls;
        return n;
    }
    static QStringList markerTempFiles()
    {
        return QDir(QString::fromStdString(getTmpDirectory())).entryList({"*.ver*"}, QDir::Files);
    }
    static int storedNextReq() { return storedInt(settingsFileValues()["CUserEngagement:nextReq"]); }

    static CMessageBoxDlg *openBox(const QString &title)
    {
        CMessageBoxDlg *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                auto *box = COVDialog::findLive<CMessageBoxDlg>();
                found = box && box->title == title && waitOpen(box) ? box : nullptr;
                return found != nullptr;
            },
            kHangMs);
        return found;
    }
    // Clicks the box's button `i` and waits until the box is gone.
    bool answer(CMessageBoxDlg *box, int i)
    {
        QQuickItem *button = itemNamed(box, qPrintable(QString("button%1").arg(i)));
        if (!button || !button->isVisible())
            return false;
        QPointer<QQuickItem> gone(box);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, sceneCentre(button));
        return waitGone(gone);
    }
    // Runs a check that fetches the marker and waits until the result came
    // back: the temporary file, made at once, is gone.
    void runCheck()
    {
        CUserEngagement::PromptUser();
        QVERIFY(!markerTempFiles().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(markerTempFiles().isEmpty(), kHangMs);
    }
    void reset()
    {
        m_rig->clear();
        m_rig->command({{"cmd", "engagement"}, {"op", "reset"}});
        m_opened.clear();
        CUserEngagement::nextReq = 0;
    }

public Q_SLOTS:
    void openedUrl(const QUrl &url) { m_opened << url; }

private Q_SLOTS:
    void initTestCase()
    {
        const QString openbox = QStandardPaths::findExecutable("openbox");
        QVERIFY(!openbox.isEmpty());
        const QString ready = m_wmDir.filePath("wm-ready");
        m_wm = std::make_unique<QProcess>();
        m_wm->start(openbox, {"--sm-disable", "--startup", "touch " + ready});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ready); }, kHangMs));

        // The file server holds the marker of this version; the maker's
        // hosts as the settings name them lead to the rig.
        QVERIFY(QDir(m_root.path()).mkpath("download/engage-ver"));
        QFile marker(m_root.path() + kMarkerPath);
        QVERIFY(marker.open(QIODevice::WriteOnly) && marker.write("on\n") == 3);
        marker.close();
        const std::string files = CServiceHosts::file_server_host, services = CServiceHosts::web_service_host;
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{QString::fromStdString(files),
                                                                 QString::fromStdString(services)});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(files) && m_rig->routeHost(services));
        // The checks are about what the answers lead to, not about the
        // network's time limit: on a loaded machine the rig can take longer
        // than it to answer, and a check whose fetch gave up asks nothing.
        CNetworkTestHooks::setTransferTimeout(kHangMs);

        PersistantData::LoadAll("Orvane");
        QCOMPARE(CUserEngagement::nextReq, 0);
        // No check does anything until the first test lets it: on a loaded
        // machine opening the window can take longer than the minute from
        // start-up, and a check run then would not be the one the test runs.
        CUserEngagement::nextReq = std::numeric_limits<int>::max();
        // Something the user made: one saved mark.
        QVERIFY(g_mark_manager.CreateNewMark(nullptr, 50.8, -1.3));

        m_sinceStart.start();
        m_window = rig::openMainWindow(m_engine, QSize(1000, 700));
        QVERIFY(m_window);
        // The links opened, in place of the program's opener that start-up
        // installed.
        QDesktopServices::setUrlHandler("https", this, "openedUrl");
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_today = DayNumToday();
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("https");
        destroyMainWindow(m_engine);
        theAppEngine = nullptr;
        // The X server's graphics driver keeps memory until the process ends.
        keepGraphicsDriversLoaded();
        if (m_wm) {
            m_wm->kill();
            m_wm->waitForFinished();
        }
    }

    // A minute after start-up, with one mark made and nothing checked yet,
    // the marker is fetched, the next check is put off by six days (on disk
    // too) and the question shows; "Ask later" reports event 1 and asks
    // nothing more.
    void firstCheckAMinuteAfterStart()
    {
        QTimer *t = timer();
        QVERIFY(t);
        QVERIFY(t->isSingleShot());
        QCOMPARE(t->interval(), 60000);
        // Started at start-up and again at each activation, it is still
        // running unless a minute has passed since the window began to open.
        QVERIFY(t->isActive() || m_sinceStart.elapsed() >= CUserEngagement::kTimerMs);
        QCOMPARE(markerRequests(), 0);
        QVERIFY(!COVDialog::findLive<CMessageBoxDlg>());
        CUserEngagement::nextReq = 0;

        // The minute runs out at once (unless it ran out while the window
        // opened): the same single-shot timer times out now rather than
        // after a minute of waiting, and gets its minute back for the
        // activations that start it again.
        t->start(0);
        CMessageBoxDlg *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = COVDialog::findLive<CMessageBoxDlg>()), kHangMs);
        QVERIFY(!t->isActive());
        t->setInterval(CUserEngagement::kTimerMs);
        QCOMPARE(markerRequests(), 1);
        QCOMPARE(CUserEngagement::nextReq, int(m_today + 6));
        QCOMPARE(storedNextReq(), int(m_today + 6));
        QCOMPARE(settingsFileValues()["CUserEngagement:nextReq"], QString("0x%1").arg(m_today + 6, 0, 16));
        QVERIFY(markerTempFiles().isEmpty());

        box = openBox("Quick question");
        QVERIFY(box);
        QCOMPARE(box->getMessage(),
                 QString("Thank you for using Orvanta!\n\nWe would like to just check-in and ask\nHow is it going?"));
        QCOMPARE(QStringList({box->button0, box->button1, box->button2}),
                 QStringList({"Good", "Ask later", "I have a problem"}));
        keepScreenshotOf("question");
        QVERIFY(answer(box, 1));
        QTRY_COMPARE_WITH_TIMEOUT(events(), QList<int>{1}, kHangMs);
        QVERIFY(!COVDialog::findLive<CMessageBoxDlg>());
        QCOMPARE(CUserEngagement::nextReq, int(m_today + 6));

        // Until today + 7 no further check runs: no request at all.
        CUserEngagement::PromptUser();
        QCOMPARE(CUserEngagement::nextReq, int(m_today + 6));
        QTest::qWait(0);
        QCOMPARE(markerRequests(), 1);
    }

    // Losing the activation within the minute cancels the check; gaining it
    // again starts the full minute anew.
    void timerFollowsActivation()
    {
        QTimer *t = timer();
        QWindow other;
        other.resize(200, 200);
        other.show();
        other.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isActive(), kHangMs);
        QVERIFY(!t->isActive());
        other.close();
        m_window->requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActive(), kHangMs);
        QVERIFY(t->isActive());
        QVERIFY(t->remainingTime() > 50000);
        // The checks that follow run on their own.
        t->stop();
    }

    void answers_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("secondTitle");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("daysOff");
        QTest::addColumn<QString>("opened");
        const QString review = QString::fromStdString(CUserEngagement::review_link);
        const QString help = QString::fromStdString(COrvaneAppModel::helpBase);
        QTest::newRow("good, later") << 0 << "Thanks!" << 1 << 6 << "";
        QTest::newRow("good, rate now") << 0 << "Thanks!" << 0 << 365 << review;
        QTest::newRow("good, never") << 0 << "Thanks!" << 2 << 365 << "";
        QTest::newRow("problem, no thanks") << 2 << "Thanks" << 1 << 365 << "";
        QTest::newRow("problem, get help") << 2 << "Thanks" << 0 << 365 << help;
    }
    // The follow-up box of "Good" and "I have a problem": the event goes out
    // at once, before the second box is answered; a problem silences the
    // check-in for a year before the help box shows.
    void answers()
    {
        QFETCH(int, first);
        QFETCH(QString, secondTitle);
        QFETCH(int, second);
        QFETCH(int, daysOff);
        QFETCH(QString, opened);
        reset();
        runCheck();
        QCOMPARE(markerRequests(), 1);
        CMessageBoxDlg *box = openBox("Quick question");
        QVERIFY(box);
        QVERIFY(answer(box, first));
        box = openBox(secondTitle);
        QVERIFY(box);
        QTRY_COMPARE_WITH_TIMEOUT(events(), QList<int>{first}, kHangMs);
        if (first == 2) {
            QCOMPARE(CUserEngagement::nextReq, int(m_today + 365));
            QCOMPARE(storedNextReq(), int(m_today + 365));
            QCOMPARE(box->getMessage(), QString("Thank you for the feedback.\n\nWe are here to help with the online "
                                                "manual and FAQ, or you can contact Technical Support"));
            QCOMPARE(QStringList({box->button0, box->button1, box->button2}),
                     QStringList({"Get help", "No thanks", ""}));
        } else {
            QCOMPARE(CUserEngagement::nextReq, int(m_today + 6));
            QCOMPARE(box->getMessage(), QString("Thank you for the feedback.\n\nPlease consider reviewing or rating "
                                                "the app in the app store."));
            QCOMPARE(QStringList({box->button0, box->button1, box->button2}),
                     QStringList({"Rate now", "Later", "Never"}));
        }
        QVERIFY(answer(box, second));
        QCOMPARE(CUserEngagement::nextReq, int(m_today + daysOff));
        QCOMPARE(storedNextReq(), int(m_today + daysOff));
        QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        QVERIFY(!COVDialog::findLive<CMessageBoxDlg>());
        QCOMPARE(events(), QList<int>{first});
    }

    void gates_data()
    {
        QTest::addColumn<QString>("gate");
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("checked today") << "today" << false << false;
        // Day numbers compare unsigned: a stored -1 lies in the far future.
        QTest::newRow("put off for ever") << "far" << false << false;
        QTest::newRow("nothing made") << "empty" << false << true;
        QTest::newRow("only a deleted mark") << "tombstone" << false << true;
        QTest::newRow("no marker for this version") << "404" << true << true;
        QTest::newRow("marker server unreachable") << "drop" << true << true;
        QTest::newRow("program busy") << "busy" << true << true;
        QTest::newRow("dialog open") << "dialog" << true << true;
    }
    // Each gate asks nothing; the checks that ran still put the next one off
    // by six days, and the marker's temporary file never stays.
    void gates()
    {
        QFETCH(QString, gate);
        QFETCH(bool, fetches);
        QFETCH(bool, movesOn);
        reset();
        std::vector<COverlayMark *> marks;
        if (gate == "today")
            CUserEngagement::nextReq = int(m_today);
        if (gate == "far")
            CUserEngagement::nextReq = -1;
        if (gate == "empty" || gate == "tombstone")
            marks.swap(g_mark_manager.marks);
        if (gate == "tombstone") {
            COverlayMark *tombstone = g_mark_manager.CreateNewMark(nullptr, 1, 2);
            QVERIFY(tombstone);
            g_mark_manager.DeleteMark(tombstone);
            QVERIFY(tombstone->isDeleted());
            QCOMPARE(g_mark_manager.marks.size(), size_t(1));
        }
        if (gate == "404")
            QVERIFY(m_rig->fault({{"path", kMarkerPath}, {"status", 404}}));
        if (gate == "drop")
            QVERIFY(m_rig->fault({{"path", kMarkerPath}, {"drop", true}}));
        if (gate == "busy")
            theApp->setAppBusy("Working");
        if (gate == "dialog") {
            MessageBoxOK(OV_HWND(), "Other", "Another question is open.");
            QVERIFY(openBox("Other"));
        }
        const int before = CUserEngagement::nextReq;

        if (fetches) {
            runCheck();
        } else {
            CUserEngagement::PromptUser();
            QTest::qWait(0);
        }
        // The network may try a dropped request again.
        QCOMPARE(markerRequests() > 0, fetches);
        QVERIFY(markerTempFiles().isEmpty());
        QCOMPARE(CUserEngagement::nextReq, movesOn ? int(m_today + 6) : before);
        // Nothing of the check-in shows (only the test's own box, if any).
        const auto *box = COVDialog::findLive<CMessageBoxDlg>();
        QVERIFY(!box || box->title == "Other");

        if (gate == "busy")
            theApp->clearAppBusy();
        // The saved mark comes back; a tombstone stays in the list as the
        // manager keeps it.
        g_mark_manager.marks.insert(g_mark_manager.marks.end(), marks.begin(), marks.end());
        QCOMPARE(events(), QList<int>());
    }

    // An event goes out as one request of exactly the code and the event.
    void recordEventAsTheServiceReadsIt()
    {
        reset();
        CUserEngagement::RecordEvent(9);
        QTRY_COMPARE_WITH_TIMEOUT(events(), QList<int>{9}, kHangMs);
        const QList<Rig::Request> requests = m_rig->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QString("POST"));
        QCOMPARE(requests[0].path, QString("/cgi-bin/licapp.cgi"));
        QVERIFY(requests[0].tls);
        QCOMPARE(requests[0].body.toHex(), QByteArray("1700010009000000"));
    }

private:
    void keepScreenshotOf(const QString &name)
    {
        const QString dir = QCoreApplication::applicationDirPath() + "/" +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName() + "_shots";
        QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull() && QDir().mkpath(dir) && image.save(dir + "/" + name + ".png"));
    }
};

int main(int argc, char **argv)
{
    isolateUserFolders();
    // Draws for real on the test's own X server, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_UserEngagement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UserEngagement.moc"
