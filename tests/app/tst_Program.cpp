// The program as a whole, run as real processes: the single-instance
// hand-over, profiles, signals, and a main window that fails to load.
#include "input/OverlayGPSPosition.h"
#include "core/SingleApplication.h"

#include "support/TestSupport.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QLockFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

#include <signal.h>

namespace {

// One program run in a home of its own; the runs of one test share it.
class Home
{
public:
    Home() : m_key(QUuid::createUuid().toString(QUuid::Id128))
    {
        for (const char *sub : {"home", "data", "cache", "config", "runtime"})
            QDir().mkpath(m_dir.path() + "/" + sub);
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString path(const QString &sub) const { return m_dir.path() + "/" + sub; }
    QString runtime() const { return path("runtime"); }
    QString dataFolder(const QString &profile) const { return path("data/Orvane/") + profile; }

    QProcessEnvironment environment(const QStringList &extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path("home"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("ORVANTA_INSTANCE_KEY", m_key);
        env.insert("QT_LOGGING_RULES", "ov.*.debug=true");
        for (const QString &kv : extra)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        return env;
    }

    // The lock file a run with these arguments takes.
    QString lockFile(QList<QByteArray> args) const
    {
        const QByteArray old = qgetenv("ORVANTA_INSTANCE_KEY");
        qputenv("ORVANTA_INSTANCE_KEY", m_key.toUtf8());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        const QString key = SingleApplication::instanceKey(int(argv.size()), argv.data());
        qputenv("ORVANTA_INSTANCE_KEY", old);
        return runtime() + "/orvanta-" + key + ".lock";
    }

private:
    QTemporaryDir m_dir;
    QString m_key;
};

class Run
{
public:
    Run(const Home &home, const QStringList &args, const QStringList &env = {})
    {
        m_process.setProcessEnvironment(home.environment(env));
        m_process.start(ovtest::programBinary(), args);
    }
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the program's log holds `text`.
    bool waitForLog(const QByteArray &text, int ms = ovtest::kHangMs)
    {
        QElapsedTimer t;
        t.start();
        while (!log().contains(text)) {
            if (t.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return log().contains(text);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    // Waits for the end; the exit code, or a failure when it did not end.
    bool finish(int ms = ovtest::kHangMs)
    {
        const bool ended = m_process.waitForFinished(ms);
        log();
        return ended && m_process.exitStatus() == QProcess::NormalExit;
    }
    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    int exitCode() const { return m_process.exitCode(); }
    const QByteArray &log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// How the program's log writes a value through QDebug.
template <typename T>
QByteArray debugText(const T &value)
{
    QString s;
    QDebug(&s) << value;
    return s.trimmed().toUtf8();
}

// The private X display of the window test (":N").
QString g_display;

QProcessEnvironment onDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    return env;
}

// Runs xdotool (X test input and window queries) on that display; its output.
QByteArray xdotool(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(onDisplay());
    p.start("xdotool", args);
    if (!p.waitForFinished(ovtest::kHangMs))
        return {};
    return p.readAllStandardOutput().trimmed();
}

// The main window of the program on the X screen (it waits for it).
QString mainWindowId()
{
    return QString::fromLatin1(
        xdotool({"search", "--sync", "--onlyvisible", "--name", "^Orvanta$"}).split('\n').value(0));
}

QSize windowSize(const QString &id)
{
    const QList<QByteArray> parts = xdotool({"getwindowgeometry", "--shell", id}).split('\n');
    QSize size;
    for (const QByteArray &line : parts) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

const QByteArray kSetUpDone = "devicePixelRatio: ";

} // namespace

class tst_Program : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo(ovtest::programBinary()).isExecutable()); }

    void secondStartHandsOverItsArguments()
    {
        Home home;
        Run first(home, {"-profile", "work"});
        QVERIFY2(first.waitForLog(kSetUpDone), first.log().constData());

        const QStringList args{"-profile", "work", "track.gpx", "two\nlines", "ovmap://view?lat=1&lon=2"};
        Run second(home, args);
        QVERIFY(second.finish());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.log().contains("App already running."));

        // The first instance got every argument, program path first, joined
        // with line breaks; the line break inside an argument kept it one.
        QByteArray joined = ovtest::programBinary().toLocal8Bit();
        for (const QString &a : args)
            joined += '\n' + a.toLocal8Bit().replace("\n", "\\n");
        QVERIFY2(first.waitForLog("ov.app: message from instance 1 : " + debugText(joined)), first.log().constData());
        QVERIFY2(first.waitForLog("ov.app: command line: "
                                  + debugText(QStringList{"track.gpx", "two\nlines", "ovmap://view?lat=1&lon=2"})),
                 first.log().constData());

        // The profile gave its own data folder; the default one was never made.
        QVERIFY(QFileInfo(home.dataFolder("work")).isDir());
        QVERIFY(!QFileInfo::exists(home.dataFolder("default")));

        // A start without the profile is another instance: it stays.
        Run other(home, {});
        QVERIFY2(other.waitForLog(kSetUpDone), other.log().constData());
        QVERIFY(QFileInfo(home.dataFolder("default")).isDir());
        other.signal(SIGINT);
        QVERIFY(other.finish());
        QCOMPARE(other.exitCode(), 0);

        first.signal(SIGTERM);
        QVERIFY(first.finish());
        QCOMPARE(first.exitCode(), 0);
        // The signal ended the loop, and the shutdown saved into the profile.
        QVERIFY(QFileInfo(home.dataFolder("work") + "/gpsdata.ovtf").isFile());
        // Nothing is left behind in the runtime folder.
        QCOMPARE(QDir(home.runtime()).entryList(QDir::Files), QStringList());
    }

    void unansweredHandOverFailsLoudly()
    {
        Home home;
        // A first instance that holds the lock but never answers.
        QLockFile lock(home.lockFile({"orvanta"}));
        QVERIFY(lock.tryLock(0));
        Run second(home, {"track.gpx"});
        QVERIFY(second.finish());
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.log().contains("did not answer"), second.log().constData());
        QVERIFY(!QFileInfo::exists(home.dataFolder("default")));
    }

    void handOverToAStalledFirstInstance()
    {
        // The first instance does not answer in time (stopped here): the
        // second start says so and fails, and the first, once it runs
        // again, does not act on the command line its sender gave up on.
        Home home;
        Run first(home, {});
        QVERIFY2(first.waitForLog(kSetUpDone), first.log().constData());
        first.signal(SIGSTOP);
        Run second(home, {"late.gpx"});
        const bool ended = second.finish();
        first.signal(SIGCONT);
        QVERIFY(ended);
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.log().contains("did not answer"));
        QVERIFY(first.waitForLog("hand-over from a start that is gone dropped"));
        QVERIFY(!first.log().contains("late.gpx"));
        first.signal(SIGTERM);
        QVERIFY(first.finish());
        QCOMPARE(first.exitCode(), 0);
    }

    void staleLockIsTakenOver()
    {
        Home home;
        // The lock of a first instance that crashed: its process is gone.
        QProcess gone;
        gone.start("sleep", {"0.1"});
        QVERIFY(gone.waitForStarted());
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished(ovtest::kHangMs));
        QFile stale(home.lockFile({"orvanta"}));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray::number(deadPid) + "\norvanta\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        stale.close();

        Run run(home, {});
        QVERIFY2(run.waitForLog(kSetUpDone), run.log().constData());
        run.signal(SIGHUP);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
    }

    // Started on the X display as a user starts it, the program quits with
    // 0; in the sanitised build that includes LeakSanitizer's check at exit,
    // with only the system libraries' own leaks suppressed (tests/lsan.supp).
    // Qt Quick draws in software here, whose image textures the program
    // must free itself at exit; windowOnScreen() ends a run that draws with
    // OpenGL.
    void quitOnTheDisplayExitsZero()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (the test command runs under xvfb-run)");
        Home home;
        Run run(home, {}, {"QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software"});
        QVERIFY2(run.waitForLog(kSetUpDone), run.log().constData());
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QVERIFY2(!run.log().contains("LeakSanitizer"), run.log().constData());
        QCOMPARE(run.exitCode(), 0);
    }

    void failedMainWindowExitsMinusOne()
    {
        Home home;
        Run run(home, {}, {"QT_QUICK_CONTROLS_STYLE=NoSuchStyle"});
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 255); // -1
        QVERIFY(!run.log().contains(kSetUpDone));
        // The data loaded at start was still saved.
        QVERIFY(QFileInfo(home.dataFolder("default") + "/gpsdata.ovtf").isFile());
    }

    void elevationServiceByAltitudeMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("no altitude source") << 0;
        QTest::newRow("altitude source 2") << 2;
    }
    void elevationServiceByAltitudeMode()
    {
        QFETCH(int, mode);
        Home home;
        QDir().mkpath(home.dataFolder("default"));
        COverlayGPSPosition state;
        state.mode = mode;
        QVERIFY(state.WriteFile((home.dataFolder("default") + "/gpsdata.ovtf").toStdString(), OV_HWND(),
                                COverlayGPSPosition::kFileMagic));
        Run run(home, {});
        QVERIFY2(run.waitForLog(kSetUpDone), run.log().constData());
        // The service's cache folder exists only when the service was made.
        QCOMPARE(QFileInfo(home.dataFolder("default") + "/elev").isDir(), mode != 0);
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
    }
    // The program in an X session of its own with a window manager: the default
    // layout on screen (a screenshot to look at), a page slide, the portrait
    // layout and the window's size across a restart, and a stored place that
    // lies off the desktop.
    void windowOnScreen()
    {
        // An X server and a window manager of the test's own, so that no
        // other test's windows take the keys.
        QProcess xvfb;
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine() || xvfb.state() == QProcess::NotRunning, ovtest::kHangMs);
        g_display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        QVERIFY2(g_display.size() > 1, "Xvfb gave no display");
        QTemporaryDir wmDir;
        const QString ready = wmDir.filePath("wm-ready");
        QProcess wm;
        wm.setProcessEnvironment(onDisplay());
        wm.start("openbox", {"--sm-disable", "--startup", "touch " + ready});
        QVERIFY(wm.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), ovtest::kHangMs);

        Home home;
        const QStringList xcb{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display};
        {
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first frame of the page layout"), run.log().constData());
            QVERIFY(run.log().contains("layout pass: 1024x768 px, screen layout"));
            const QString id = mainWindowId();
            QVERIFY(!id.isEmpty());
            QCOMPARE(windowSize(id), QSize(1024, 768));

            const QString shots = QCoreApplication::applicationDirPath() + "/tst_Program_shots";
            QVERIFY(QDir().mkpath(shots));
            const QString shot = shots + "/default_layout.png";
            QProcess grab;
            grab.setProcessEnvironment(onDisplay());
            grab.start("import", {"-window", id, shot});
            QVERIFY(grab.waitForFinished(ovtest::kHangMs));
            QCOMPARE(grab.exitCode(), 0);
            const QImage image(shot);
            QCOMPARE(image.size(), QSize(1024, 768));
            // The page is drawn: the title of the first page's full-page
            // item stands right of the main menu button, and the page
            // buttons sit on both edges.
            // The edge buttons' outline and arrows are thin grey strokes,
            // antialiased: count what stands clearly off the light page
            // rather than near-black pixels, of which there are only a few.
            const auto darkPixels = [&image](const QRect &area) {
                int n = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        n += qGray(image.pixel(x, y)) < 160;
                return n;
            };
            QVERIFY(darkPixels(QRect(64, 8, 80, 24)) > 20);
            QVERIFY2(darkPixels(QRect(0, 354, 30, 60)) > 40, qPrintable(QString::number(darkPixels(QRect(0, 354, 30, 60)))));
            QVERIFY2(darkPixels(QRect(994, 354, 30, 60)) > 40, qPrintable(QString::number(darkPixels(QRect(994, 354, 30, 60)))));

            // Page Down slides the next page in: the slide is animated over
            // several frames, not switched at once. (Its wall-clock length is
            // no measure: the animation clock may credit a slide started
            // while the controls fade with the time since their last frame.)
            xdotool({"windowactivate", "--sync", id});
            xdotool({"key", "Next"});
            QVERIFY2(run.waitForLog("page slide ended after"), run.log().constData());
            const QByteArray log = run.log();
            const QByteArray ended = log.mid(log.indexOf("page slide ended after"));
            const QList<QByteArray> words = ended.left(ended.indexOf('\n')).split(' ');
            QVERIFY2(words.size() >= 7 && words.value(6).toInt() >= 2, ended.constData());

            // A portrait window takes the portrait layout.
            xdotool({"windowsize", "--sync", id, "500", "900"});
            QVERIFY2(run.waitForLog("layout pass: 500x900 px, screen layout"), run.log().constData());
            const QByteArray portrait = run.log().mid(run.log().lastIndexOf("layout pass: 500x900"));
            QVERIFY2(portrait.left(portrait.indexOf('\n')).contains("portrait"), portrait.constData());

            // Closing the window saves its geometry and ends the program.
            xdotool({"key", "alt+F4"});
            QVERIFY2(run.finish(), run.log().constData());
            QCOMPARE(run.exitCode(), 0);
        }
        const QString conf = home.path("config") + "/Orvane/default.conf";
        {
            QSettings stored(conf, QSettings::IniFormat);
            QCOMPARE(stored.value("w").toInt(), 500);
            QCOMPARE(stored.value("h").toInt(), 900);
            QCOMPARE(stored.value("windowMaximized").toBool(), false);
        }
        {
            // The next start opens at that size, in the portrait layout.
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("layout pass: 500x900 px"), run.log().constData());
            QCOMPARE(windowSize(mainWindowId()), QSize(500, 900));
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
        {
            // A place stored for a screen that is gone: the window comes back.
            QSettings stored(conf, QSettings::IniFormat);
            stored.setValue("x", 5000);
            stored.setValue("y", 4000);
        }
        {
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("layout pass: 500x900 px"), run.log().constData());
            const QList<QByteArray> geometry = xdotool({"getwindowgeometry", "--shell", mainWindowId()}).split('\n');
            int x = -1, y = -1;
            for (const QByteArray &line : geometry) {
                if (line.startsWith("X="))
                    x = line.mid(2).toInt();
                if (line.startsWith("Y="))
                    y = line.mid(2).toInt();
            }
            QVERIFY2(x >= 0 && x < 1280 && y >= 0 && y < 1024, geometry.join(' ').constData());
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
        wm.terminate();
        wm.waitForFinished();
        xvfb.terminate();
        xvfb.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_Program.moc"
