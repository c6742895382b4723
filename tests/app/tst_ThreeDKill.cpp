// The built program killed with SIGKILL while it shows a 3D page, as a user
// meets it: the program runs as its own process over a scratch home on an X
// server of the test with openbox, its only page a full-page 3D map. The
// next start shows the safe-start panel in the map's place; "Re-start 3D",
// pressed with the X server's pointer, shows the 3D view and the engagement
// service of the rig receives event 9; the saved view on disk is the one of
// the last clean end throughout.
//
// The program reaches the rig as it reaches the real service: by the
// service's host name over HTTPS on port 443, checked against the trusted
// certificates. It runs in a user, network and mount namespace of its own
// where that name is 127.0.0.1, port 443 leads to the rig and the rig's test
// authority is the only trusted one; nothing outside the namespace changes.
#include "ProgramRig.h"
#include "core/ServiceHosts.h"
#include "threed/ThreeDMapItem.h"
#include "views/DisplayView.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

using progrig::g_display;
using progrig::grabWindow;
using progrig::onDisplay;
using progrig::showsChart;
using progrig::mainWindowId;
using progrig::xdotool;
using progrig::XSession;

} // namespace

class tst_ThreeDKill : public QObject
{
    Q_OBJECT

    XSession m_x;
    QTemporaryDir m_home;
    QTemporaryDir m_ns; // certificates, hosts, the socket to the rig
    std::unique_ptr<ovtest::Rig> m_rig;
    QProcess m_bridge; // the namespace's port 443 arrives here and goes on to the rig
    QString m_shots;

    QString data() const { return m_home.path() + "/data/Orvane/default"; }
    QString savedView() const { return data() + "/0.dv3d"; }
    QString marker() const { return data() + "/threedmap0.crash"; }

    QList<int> events()
    {
        QList<int> out;
        for (const QJsonValue &v : m_rig->command({{"cmd", "engagement"}, {"op", "log"}})["log"].toArray())
            out << v.toObject()["event"].toInt();
        return out;
    }

    // The program in its namespace: port 443 of its own loopback bridged to
    // the rig, the service's name at 127.0.0.1 and the rig's authority trusted.
    std::unique_ptr<QProcess> start()
    {
        QProcessEnvironment env = onDisplay();
        for (const char *sub : {"home", "data", "cache", "config", "runtime"})
            QDir().mkpath(m_home.path() + "/" + sub);
        // A runtime folder others can read is refused for the shared one of
        // the user, where a program the user runs would take this run's
        // command line and this run would end at once: keep it private, and
        // the instance key of this run its own.
        QFile::setPermissions(m_home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("HOME", m_home.path() + "/home");
        env.insert("XDG_DATA_HOME", m_home.path() + "/data");
        env.insert("XDG_CACHE_HOME", m_home.path() + "/cache");
        env.insert("XDG_CONFIG_HOME", m_home.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", m_home.path() + "/runtime");
        env.insert("ORVANTA_INSTANCE_KEY", m_home.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LOGGING_RULES", "ov.*.debug=true");
        env.insert("ORVANTA_BIN", ovtest::programBinary());
        env.insert("NS_DIR", m_ns.path());
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        const QString script = QStringLiteral(
            "ip link set lo up && mount --bind \"$NS_DIR/certs\" /etc/ssl/certs && "
            "mount --bind \"$NS_DIR/hosts\" /etc/hosts || exit 97; "
            "socat TCP-LISTEN:443,bind=127.0.0.1,fork,reuseaddr UNIX-CONNECT:\"$NS_DIR/rig.sock\" & "
            "echo $! > \"$NS_DIR/socat.pid\"; exec \"$ORVANTA_BIN\"");
        p->start("unshare", {"--user", "--map-root-user", "--net", "--mount", "sh", "-c", script});
        if (!p->waitForStarted())
            return nullptr;
        return p;
    }
    // Sends a signal to a run that is still going (never to a pid of 0,
    // which is this test's own process group).
    static bool signal(QProcess &run, int sig)
    {
        const qint64 pid = run.processId();
        return run.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), sig) == 0;
    }
    // Ends the namespace's bridge of a run that was killed.
    void endBridge()
    {
        QFile f(m_ns.path() + "/socat.pid");
        if (f.open(QIODevice::ReadOnly)) {
            const qint64 pid = f.readAll().trimmed().toLongLong();
            if (pid > 1)
                ::kill(pid_t(pid), SIGTERM);
        }
        f.remove();
    }
    // The window as it shows, until `done` holds of it.
    bool waitForWindow(const QString &id, const QString &name, const std::function<bool(const QImage &)> &done,
                       QImage *last = nullptr)
    {
        QImage shot;
        const bool ok = QTest::qWaitFor(
            [&] {
                shot = grabWindow(id, m_shots + "/" + name + ".png");
                return done(shot);
            },
            ovtest::kHangMs);
        if (last)
            *last = shot;
        return ok;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"unshare", "socat", "ip", "xdotool", "import", "Xvfb", "openbox", "openssl"})
            if (QStandardPaths::findExecutable(tool).isEmpty() &&
                QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
                QFAIL(tool);
        // A user namespace is what lets the test give the program its own
        // name for the service; a machine that forbids them cannot run this.
        QProcess probe;
        probe.start("unshare", {"--user", "--map-root-user", "--net", "--mount", "true"});
        QVERIFY(probe.waitForFinished(ovtest::kHangMs));
        if (probe.exitCode() != 0)
            QSKIP("user namespaces are not allowed here");
        QVERIFY(m_x.start());
        m_shots = QCoreApplication::applicationDirPath() + "/tst_ThreeDKill_shots";
        QVERIFY(QDir().mkpath(m_shots));

        const QString host = QString::fromStdString(CServiceHosts::web_service_host);
        QVERIFY(QDir(m_ns.path()).mkpath("root"));
        m_rig = std::make_unique<ovtest::Rig>(m_ns.path() + "/root", QStringList{host});
        QVERIFY(m_rig->isRunning());
        QVERIFY(QDir(m_ns.path()).mkpath("certs"));
        QVERIFY(QFile::copy(m_rig->caFile(), m_ns.path() + "/certs/rig-ca.pem"));
        QProcess rehash;
        rehash.start("openssl", {"rehash", m_ns.path() + "/certs"});
        QVERIFY(rehash.waitForFinished(ovtest::kHangMs) && rehash.exitCode() == 0);
        QFile hosts(m_ns.path() + "/hosts");
        QVERIFY(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost " + host.toUtf8() + "\n");
        hosts.close();
        m_bridge.setProcessChannelMode(QProcess::ForwardedChannels);
        m_bridge.start("socat", {"UNIX-LISTEN:" + m_ns.path() + "/rig.sock,fork",
                                 "TCP:127.0.0.1:" + QString::number(m_rig->httpsPort())});
        QVERIFY(m_bridge.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(m_ns.path() + "/rig.sock"); }, ovtest::kHangMs));

        QVERIFY(progrig::writeThreeDOnlyLayout(data()));
    }
    void cleanupTestCase()
    {
        endBridge();
        if (m_bridge.state() != QProcess::NotRunning) {
            m_bridge.terminate();
            m_bridge.waitForFinished();
        }
    }

    void killedWhileShowingThreeD()
    {
        // A clean run: the 3D view shows, its marker exists while it does,
        // and the end writes the saved view and removes the marker.
        QByteArray clean;
        {
            std::unique_ptr<QProcess> run = start();
            QVERIFY(run);
            const QString id = mainWindowId();
            QVERIFY(!id.isEmpty());
            QVERIFY(waitForWindow(id, "first", showsChart));
            QVERIFY(QFile::exists(marker()));
            QVERIFY(signal(*run, SIGTERM));
            QVERIFY(run->waitForFinished(ovtest::kHangMs));
            QCOMPARE(run->exitStatus(), QProcess::NormalExit);
            QCOMPARE(run->exitCode(), 0);
            endBridge();
            QVERIFY(!QFile::exists(marker()));
            clean = bytesOf(savedView());
            QVERIFY(clean.size() > 124);
        }
        // Shown again and moved by a drag, then killed: the marker stays and
        // the saved view is still the clean end's.
        {
            std::unique_ptr<QProcess> run = start();
            QVERIFY(run);
            const QString id = mainWindowId();
            QImage shown;
            QVERIFY(waitForWindow(id, "before_kill", showsChart, &shown));
            xdotool({"mousemove", "--window", id, "400", "500", "mousedown", "1", "mousemove", "--window", id, "420",
                     "420", "mousemove", "--window", id, "440", "340", "mouseup", "1"});
            QVERIFY(waitForWindow(id, "moved", [&](const QImage &shot) { return showsChart(shot) && shot != shown; }));
            QVERIFY(signal(*run, SIGKILL));
            QVERIFY(run->waitForFinished(ovtest::kHangMs));
            QCOMPARE(run->exitStatus(), QProcess::CrashExit);
            endBridge();
            QVERIFY(QFile::exists(marker()));
            QCOMPARE(bytesOf(savedView()), clean);
        }
        // The next start shows the panel instead; "Re-start 3D" shows the
        // view and reports event 9.
        {
            m_rig->command({{"cmd", "engagement"}, {"op", "reset"}});
            std::unique_ptr<QProcess> run = start();
            QVERIFY(run);
            const QString id = mainWindowId();
            QImage panel;
            // The panel: no sky, and a button below the middle of the page.
            QVERIFY(waitForWindow(id, "panel", [](const QImage &shot) { return !findButton(shot).isNull(); }, &panel));
            QVERIFY(!showsChart(panel));
            QCOMPARE(bytesOf(savedView()), clean);
            QCOMPARE(events(), QList<int>());
            const QPoint button = findButton(panel);
            QVERIFY2(!button.isNull(), "no Re-start 3D button on the panel");
            xdotool({"mousemove", "--window", id, QString::number(button.x()), QString::number(button.y()), "click",
                     "1"});
            QVERIFY(waitForWindow(id, "restarted", showsChart));
            QVERIFY(QTest::qWaitFor([&] { return events() == QList<int>{9}; }, ovtest::kHangMs));
            QVERIFY(QFile::exists(marker()));
            QVERIFY(signal(*run, SIGTERM));
            QVERIFY(run->waitForFinished(ovtest::kHangMs));
            QCOMPARE(run->exitCode(), 0);
            endBridge();
            // Re-started, the view ends as any other: no marker left.
            QVERIFY(!QFile::exists(marker()));
        }
    }

public:
    // The "Re-start 3D" button: the rows across the middle of the window
    // with a long run of one colour other than the page's (its face, whose
    // grey differs a little from the page's, and its shadow; the label's
    // runs break at letters); the middle one of them, at the runs' middle.
    static QPoint findButton(const QImage &shot)
    {
        if (shot.isNull())
            return {};
        const QRgb page = shot.pixel(shot.width() / 2, shot.height() / 4);
        std::vector<QPoint> rows;
        for (int y = shot.height() / 4; y < shot.height() * 3 / 4; ++y) {
            int run = 0, longest = 0, middle = 0;
            QRgb runColour = page;
            for (int x = shot.width() / 4; x < shot.width() * 3 / 4; ++x) {
                const QRgb c = shot.pixel(x, y);
                run = c != page && c == runColour ? run + 1 : 1;
                runColour = c;
                if (c != page && run > longest) {
                    longest = run;
                    middle = x - run / 2;
                }
            }
            if (longest >= 40)
                rows.emplace_back(middle, y);
        }
        return rows.size() >= 8 ? rows[rows.size() / 2] : QPoint();
    }
};

int main(int argc, char **argv)
{
    // This process only drives the program: it needs no screen of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("default");
    tst_ThreeDKill test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ThreeDKill.moc"
