#pragma once
// The built program run as real processes: a home of scratch folders that
// its runs share, a run whose log (stderr) a test reads, and an X server
// with a window manager of the test's own, driven with xdotool.
#include "core/SingleApplication.h"

#include "support/TestSupport.h"
#include "threed/ThreeDMapItem.h"
#include "views/DisplayView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>

#include <signal.h>

namespace progrig {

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

    // Waits until the program's log holds `text`; the test's own events
    // (its servers, timers) run meanwhile.
    bool waitForLog(const QByteArray &text, int ms = ovtest::kHangMs)
    {
        QElapsedTimer t;
        t.start();
        QSignalSpy more(&m_process, &QProcess::readyReadStandardError);
        while (!log().contains(text)) {
            if (t.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return log().contains(text);
            more.wait(100);
        }
        return true;
    }
    // How many times the program's log holds `text` so far.
    qsizetype logCount(const QByteArray &text) { return log().count(text); }
    // Waits until the program's log holds `text` more than `seen` times.
    bool waitForMoreLog(const QByteArray &text, qsizetype seen, int ms = ovtest::kHangMs)
    {
        QElapsedTimer t;
        t.start();
        QSignalSpy more(&m_process, &QProcess::readyReadStandardError);
        while (logCount(text) <= seen) {
            if (t.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return logCount(text) > seen;
            more.wait(100);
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
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL at once: no shutdown, no save at the end. Whether the process
    // died of it.
    bool killHard()
    {
        signal(SIGKILL);
        return m_process.waitForFinished(ovtest::kHangMs) && m_process.exitStatus() == QProcess::CrashExit;
    }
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

// The private X display of the window tests (":N").
inline QString g_display;

inline QProcessEnvironment onDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", g_display);
    return env;
}

// Runs xdotool (X test input and window queries) on that display; its output.
inline QByteArray xdotool(const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(onDisplay());
    p.start("xdotool", args);
    if (!p.waitForFinished(ovtest::kHangMs))
        return {};
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qInfo("xdotool %s: exit %d: %s", qPrintable(args.join(' ')), p.exitCode(),
              p.readAllStandardError().trimmed().constData());
    return p.readAllStandardOutput().trimmed();
}

// The main window of the program on the X screen (it waits for it). A search
// ends with an X error when a window it looks at goes away meanwhile, as
// windows come and go while a program starts: it is asked again then.
inline QString mainWindowId()
{
    QString id;
    // Empty when no window came: what the caller then asks of it fails.
    (void)QTest::qWaitFor(
        [&] {
            id = QString::fromLatin1(
                xdotool({"search", "--sync", "--onlyvisible", "--name", "^Orvanta$"}).split('\n').value(0));
            return !id.isEmpty();
        },
        ovtest::kHangMs);
    return id;
}

inline QSize windowSize(const QString &id)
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

// The 3D map drawn: the demo chart's land (tan) over a good part of the
// window. An empty page and the 3D page's safe-start panel have none.
inline bool showsChart(const QImage &shot)
{
    if (shot.isNull())
        return false;
    int land = 0, all = 0;
    for (int y = shot.height() / 8; y < shot.height() * 7 / 8; y += 8)
        for (int x = shot.width() / 8; x < shot.width() * 7 / 8; x += 8, ++all) {
            const QColor c = shot.pixelColor(x, y);
            land += c.red() > c.blue() + 25;
        }
    return land * 10 > all;
}

// The window `id` as the X server shows it (ImageMagick's import), saved
// to `file`; null when it cannot be taken.
inline QImage grabWindow(const QString &id, const QString &file)
{
    QProcess grab;
    grab.setProcessEnvironment(onDisplay());
    grab.start("import", {"-window", id, file});
    if (!grab.waitForFinished(ovtest::kHangMs) || grab.exitCode() != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// An X server and a window manager of the test's own, so that no other
// test's windows take the keys; its display becomes g_display.
class XSession
{
public:
    // `openboxConfig`: the window manager's rc.xml, when not its default.
    bool start(const QString &openboxConfig = {})
    {
        m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_xvfb.canReadLine() && m_xvfb.state() != QProcess::NotRunning && t.elapsed() < ovtest::kHangMs)
            m_xvfb.waitForReadyRead(100);
        g_display = ":" + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        if (g_display.size() < 2)
            return false;
        const QString ready = m_dir.filePath("wm-ready");
        m_wm.setProcessEnvironment(onDisplay());
        QStringList options{"--sm-disable", "--startup", "touch " + ready};
        if (!openboxConfig.isEmpty())
            options << "--config-file" << openboxConfig;
        m_wm.start("openbox", options);
        if (!m_wm.waitForStarted())
            return false;
        while (!QFile::exists(ready) && t.elapsed() < ovtest::kHangMs)
            QTest::qWait(50);
        return QFile::exists(ready);
    }
    ~XSession()
    {
        m_wm.terminate();
        m_wm.waitForFinished();
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }
    // The environment of a program run on this display.
    QStringList runEnvironment() const { return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display}; }
    // Stops (SIGSTOP) or resumes (SIGCONT) the window manager: a stopped
    // one shows no new window, as a slow one on a loaded machine.
    void signalWindowManager(int sig) { ::kill(pid_t(m_wm.processId()), sig); }

private:
    QProcess m_xvfb;
    QProcess m_wm;
    QTemporaryDir m_dir;
};

// Writes into `dataFolder` the default page layout with each screen layout
// changed by `change`. False when the layout could not be made, changed or
// written.
inline bool writeLayout(const QString &dataFolder, const std::function<bool(CDisplayViewPageSet &)> &change)
{
    CDisplayViewArrangementSet layout;
    layout.restoreDefaultLayout(0, 0);
    if (layout.pageSets().empty())
        return false;
    for (CDisplayViewPageSet *set : layout.pageSets())
        if (!change(*set))
            return false;
    const QString name = QFileInfo(QString::fromStdString(CDisplayViewArrangementSet::layoutPath())).fileName();
    return QDir().mkpath(dataFolder) && layout.WriteFileWithMagic((dataFolder + "/" + name).toStdString());
}

// A page layout whose every screen layout has one page: one 3D map over all
// of it.
inline bool writeThreeDOnlyLayout(const QString &dataFolder)
{
    return writeLayout(dataFolder, [](CDisplayViewPageSet &set) {
        while (set.pages().size() > 1)
            set.RemovePageAt(std::prev(set.pages().end()));
        CDisplayView *page = set.pages().front();
        for (CDisplayView::CItemSettings *s : std::list(page->arrangement().items))
            page->arrangement().RemoveItem(s);
        page->AddFullPageItem(CDisplayView::CItemSettingsType::findType(CThreeDMapItem::kTypeId));
        return page->arrangement().items.size() == 1;
    });
}

// The default page layout with one more item of the kind `typeId` over the
// whole of each screen layout's first page, above its other items: a click
// anywhere on that page reaches it.
inline bool writeLayoutWithItemOverFirstPage(const QString &dataFolder, int typeId)
{
    return writeLayout(dataFolder, [typeId](CDisplayViewPageSet &set) {
        CDisplayView *page = set.pages().front();
        CDisplayView::CItemArrangement &arrangement = page->arrangement();
        const size_t before = arrangement.items.size();
        page->AddItem(CDisplayView::CItemSettingsType::findType(typeId), 0, 0, arrangement.rows, arrangement.columns, 100);
        return arrangement.rows > 0 && arrangement.items.size() == before + 1;
    });
}

} // namespace progrig
