// What the user set is on disk the moment the program answers: the main
// window runs in a child process of this test, which is killed with SIGKILL
// right after the action (no shutdown, no later save), and a second child
// starts again over the same folders and reads back what it finds. Reset of
// an odometer from its menu; a start line end pinged by its button.
#include "MainWindowRig.h"

#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/DisplayViewGPS.h"
#include "instruments/RaceStartItems.h"
#include "instruments/StartData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kOdometer = 118;
constexpr double kReading = 12345.5;
// Where the own ship is when the line end is pinged.
constexpr double kLat = 52.850156667, kLon = 5.31362;

// ---- The child: the main window, one action, a line on stdout ----------------------------

CDisplayViewPage *pageItem() { return theApp->currentPageItem(); }
CDisplayView *page() { return pageItem()->page(); }

CDisplayView::CItemSettings *addItem(int kind)
{
    CDisplayView::CItemArrangement &grid = page()->arrangement();
    for (CDisplayView::CItemSettings *s : std::list(grid.items))
        grid.RemoveItem(s);
    CDisplayView::CItem *item =
        page()->AddItem(CDisplayView::CItemSettingsType::findType(kind), 10, 20, 4, 8, 5);
    return item ? item->settings : nullptr;
}

QPoint centreOf(CDisplayView::CItemSettings *s)
{
    CDisplayView::CItemArrangement &grid = page()->arrangement();
    FRect r;
    grid.GetItemRect(*grid.FindItem(s), r);
    return pageItem()->mapToScene(QPointF((r.left + r.right) / 2, (r.top + r.bottom) / 2)).toPoint();
}

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Says "warnings: ..." and true when the QML engine warned.
bool warned()
{
    const QStringList warnings = ovtest::strayQmlWarnings();
    if (warnings.isEmpty())
        return false;
    say("warnings: %s", qPrintable(warnings.join(" | ")));
    return true;
}

int child(const QByteArray &mode)
{
    PersistantData::LoadAll("Orvane");
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = rig::openMainWindow(engine, QSize(1000, 700));
    if (!window) {
        say("no window");
        return 1;
    }
    theApp->setUiControlsTimeout(2147483647);
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;

    if (mode == "reset") {
        own.odometer_total = 100;
        own.odometer_pending = 0;
        CDisplayView::CItemSettings *s = addItem(kOdometer);
        if (!s)
            return 1;
        own.odometer_total = kReading;
        rig::Capture capture;
        QTest::mouseClick(window, Qt::RightButton, {}, centreOf(s));
        if (!capture.choose("Reset Odometer")) {
            say("no Reset Odometer entry");
            return 1;
        }
        auto *item = dynamic_cast<NDisplayGPS::OdometerDisplay *>(page()->arrangement().FindItem(s));
        if (warned())
            return 1;
        say("done %s", item ? item->path().c_str() : "");
    } else if (mode == "ping") {
        CDisplayView::CItemSettings *s = addItem(DisplayStartPingRight::kKind);
        if (!s)
            return 1;
        own.fix_status = 1;
        own.latitude = kLat;
        own.longitude = kLon;
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(s));
        if (theStartLine.right_lat != kLat) {
            say("the click set no line end");
            return 1;
        }
        if (warned())
            return 1;
        say("done");
    } else if (mode == "odometer") {
        CDisplayView::CItemSettings *s = addItem(kOdometer);
        auto *item = s ? dynamic_cast<NDisplayGPS::OdometerDisplay *>(page()->arrangement().FindItem(s)) : nullptr;
        if (!item)
            return 1;
        say("base %.17g paused %d", item->base_distance, int(item->paused));
        std::_Exit(0); // the state is told; no leak report of a window left open
    } else if (mode == "line") {
        say("right %.9f %.9f", theStartLine.right_lat, theStartLine.right_lon);
        std::_Exit(0);
    }
    // Waits for the kill.
    return QCoreApplication::exec();
}

// ---- The parent ----------------------------------------------------------------------------

class Child
{
public:
    Child(const QTemporaryDir &home, const char *mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *sub : {"home", "data", "cache", "config", "runtime"}) {
            QDir().mkpath(home.filePath(sub));
            QFile::setPermissions(home.filePath(sub),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        env.insert("HOME", home.filePath("home"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {"--child", mode});
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(ovtest::kHangMs);
        }
    }
    // The child's next line, or an empty one when it ended first.
    QByteArray line()
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(ovtest::kHangMs))
                return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
        }
        return m_process.readLine().trimmed();
    }
    // SIGKILL, at once.
    bool kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        return m_process.waitForFinished(ovtest::kHangMs) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
};

} // namespace

class tst_KillAfterSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Reset Odometer", then SIGKILL: the odometer file holds the new base,
    // whole, and the next start reads it without setting anything aside.
    void odometerReset()
    {
        QTemporaryDir home;
        QString path;
        {
            Child run(home, "reset");
            const QByteArray said = run.line();
            QVERIFY2(said.startsWith("done /"), said.constData());
            QVERIFY(run.kill());
            path = QString::fromLocal8Bit(said.mid(5));
        }
        QVERIFY(path.startsWith(home.path()));
        QCOMPARE(QFileInfo(path).fileName(), QString("odometer.odo"));
        const QString folder = QFileInfo(path).path();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), 9);
        double base = 0;
        std::memcpy(&base, bytes.constData(), 8); // little-endian on this machine
        QCOMPARE(base, kReading);
        QCOMPARE(int(bytes[8]), 0);
        {
            Child run(home, "odometer");
            QCOMPARE(run.line(), QByteArray("base 12345.5 paused 0"));
        }
        QCOMPARE(QDir(folder).entryList({"odometer*"}, QDir::Files | QDir::Hidden), QStringList{"odometer.odo"});
    }

    // "Ping Right", then SIGKILL: the next start has the line's right end
    // where the boat was.
    void startLinePing()
    {
        QTemporaryDir home;
        {
            Child run(home, "ping");
            QCOMPARE(run.line(), QByteArray("done"));
            QVERIFY(run.kill());
        }
        Child run(home, "line");
        QCOMPARE(run.line(), QByteArray("right 52.850156667 5.313620000"));
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName("Orvane");
        QCoreApplication::setApplicationName("default");
        return child(argv[2]);
    }
    ovtest::isolateUserFolders();
    QApplication app(argc, argv);
    tst_KillAfterSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillAfterSave.moc"
