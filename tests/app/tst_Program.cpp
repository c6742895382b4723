// The program as a whole, run as real processes: the single-instance
// hand-over, profiles, signals, a main window that fails to load, and the
// own ship and a track shown far from the demo charts.
#include "input/OverlayGPSPosition.h"
#include "core/SingleApplication.h"

#include "support/TestSupport.h"

#include "ProgramRig.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QLockFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace progrig;

// How the program's log writes a value through QDebug.
template <typename T>
QByteArray debugText(const T &value)
{
    QString s;
    QDebug(&s) << value;
    return s.trimmed().toUtf8();
}

const QByteArray kSetUpDone = "devicePixelRatio: ";

// The window once it stops changing (animations and decoding done).
QImage stillWindow(const QString &id, const QString &file)
{
    QImage last = grabWindow(id, file);
    for (int i = 0; i < 200; ++i) {
        QTest::qWait(200);
        QImage next = grabWindow(id, file);
        if (!next.isNull() && next == last)
            return next;
        last = next;
    }
    return last;
}

bool hasScaleBar(const QImage &image, int scale);

// The window once the scale bar shows on it (a heartbeat after the chart's
// scale is known; on a loaded machine a still window may not have it yet).
QImage windowWithScaleBar(const QString &id, const QString &file, int scale)
{
    QImage shot = stillWindow(id, file);
    QElapsedTimer t;
    t.start();
    while (!hasScaleBar(shot, scale) && t.elapsed() < 120000) {
        QTest::qWait(500);
        shot = stillWindow(id, file);
    }
    return shot;
}

// Distinct colours in an area, to 4 bits a channel.
int colourCount(const QImage &image, const QRect &area)
{
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            seen.insert(image.pixel(x, y) & 0xF0F0F0);
    return int(seen.size());
}

// The scale bar: a bordered box 25 (logical) pixels high whose bottom lies 25
// above the window's bottom, centred; its top and bottom borders are
// horizontal runs of dark pixels.
bool hasScaleBar(const QImage &image, int scale)
{
    const auto longestRun = [&image](int y) {
        int best = 0, run = 0;
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
            run = qGray(image.pixel(x, y)) < 110 ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    };
    const int top = image.height() - 50 * scale, bottom = image.height() - 25 * scale - 1;
    int topRun = 0, bottomRun = 0;
    for (int d = -scale; d <= scale; ++d) {
        topRun = std::max(topRun, longestRun(top + d));
        bottomRun = std::max(bottomRun, longestRun(bottom + d));
    }
    return topRun >= 30 * scale && bottomRun >= 30 * scale;
}

// Mean absolute difference of grey levels of `area` in `a` and the same area
// moved by `shift` in `b`, sampled every other pixel.
double meanDifference(const QImage &a, const QImage &b, const QRect &area, const QPoint &shift)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QPoint q(x + shift.x(), y + shift.y());
            if (!b.rect().contains(q))
                return 1e9;
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(q)));
            ++n;
        }
    return n ? sum / n : 1e9;
}

// Grey levels of an image, row by row, read once: a shift search reads them
// millions of times.
struct GreyPlane
{
    explicit GreyPlane(const QImage &image) : width(image.width()), height(image.height())
    {
        grey.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                grey.push_back(uint8_t(qGray(line[x])));
        }
    }
    int at(int x, int y) const { return grey[size_t(y) * size_t(width) + size_t(x)]; }
    int width, height;
    std::vector<uint8_t> grey;
};

// The shift (within `radius`) that best lays `area` of `a` onto `b`: the
// least meanDifference, the first in rows of shifts from (-radius, -radius)
// on a tie, as trying every shift in turn finds it. A cheap search on a few
// samples gives a good shift first; any other shift is then dropped as soon
// as its sum passes that one's, which most wrong shifts do within a few
// hundred samples.
QPoint bestShift(const QImage &a, const QImage &b, const QRect &area, int radius)
{
    const QImage a32 = a.convertToFormat(QImage::Format_RGB32), b32 = b.convertToFormat(QImage::Format_RGB32);
    const GreyPlane ga(a32), gb(b32);
    struct Sample
    {
        int x, y, grey;
    };
    std::vector<Sample> samples;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            samples.push_back({x, y, ga.at(x, y)});
    if (samples.empty())
        return {-radius, -radius};
    const QRect sampled(samples.front().x, samples.front().y, samples.back().x - samples.front().x + 1,
                        samples.back().y - samples.front().y + 1);
    const QRect inB(0, 0, gb.width, gb.height);
    const auto fits = [&](int dx, int dy) { return inB.contains(sampled.translated(dx, dy)); };
    // The sum of grey differences at a shift over every `stride`th sample;
    // past `limit` the rest is not added.
    const auto sumAt = [&](int dx, int dy, qint64 limit, size_t stride) {
        qint64 sum = 0;
        for (size_t i = 0; i < samples.size() && sum <= limit; i += stride)
            sum += std::abs(samples[i].grey - gb.at(samples[i].x + dx, samples[i].y + dy));
        return sum;
    };
    constexpr qint64 kUnbounded = std::numeric_limits<qint64>::max();
    QPoint best(-radius, -radius);
    qint64 bestSum = kUnbounded;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (fits(dx, dy)) {
                const qint64 coarse = sumAt(dx, dy, kUnbounded, 37);
                if (coarse < bestSum) {
                    bestSum = coarse;
                    best = QPoint(dx, dy);
                }
            }
    if (bestSum == kUnbounded)
        return best;
    bestSum = sumAt(best.x(), best.y(), kUnbounded, 1);
    const auto before = [](const QPoint &p, const QPoint &q) { return p.y() < q.y() || (p.y() == q.y() && p.x() < q.x()); };
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (!fits(dx, dy))
                continue;
            const qint64 sum = sumAt(dx, dy, bestSum, 1);
            if (sum < bestSum || (sum == bestSum && before(QPoint(dx, dy), best))) {
                bestSum = sum;
                best = QPoint(dx, dy);
            }
        }
    return best;
}

// `b` shows `a` magnified twice about `centre` (compared within `radius`),
// better than it shows `a` unchanged.
bool matchesDoubled(const QImage &a, const QImage &b, const QPoint &centre, int radius)
{
    double doubled = 0, same = 0;
    int n = 0;
    for (int y = -radius; y <= radius; y += 2)
        for (int x = -radius; x <= radius; x += 2) {
            const int g = qGray(b.pixel(centre.x() + x, centre.y() + y));
            doubled += std::abs(g - qGray(a.pixel(centre.x() + x / 2, centre.y() + y / 2)));
            same += std::abs(g - qGray(a.pixel(centre.x() + x, centre.y() + y)));
            ++n;
        }
    qInfo() << "zoom about the pointer: mean difference" << doubled / n << "doubled," << same / n << "unchanged";
    return doubled / n < 12 && doubled < same * 0.6;
}

// Pixels within `radius` of `centre` in colours that the ring from 3 ×
// `radius` to 200 pixels about it does not hold: what is drawn over the
// chart there (the own ship, a track), where the ring shows only the chart.
int drawnOver(const QImage &image, const QPoint &centre, int radius)
{
    QSet<QRgb> chart;
    for (int y = centre.y() - 200; y <= centre.y() + 200; ++y)
        for (int x = centre.x() - 200; x <= centre.x() + 200; ++x) {
            const int d2 = (x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y());
            if (d2 >= 9 * radius * radius && d2 <= 40000 && image.rect().contains(x, y))
                chart.insert(image.pixel(x, y) & 0xFFFFFF);
        }
    int n = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x)
            if (image.rect().contains(x, y) && !chart.contains(image.pixel(x, y) & 0xFFFFFF))
                ++n;
    return n;
}

// A TCP server on 127.0.0.1 that plays a capture to whoever connects, ten
// lines every 100 ms, over and over.
class CaptureServer : public QObject
{
public:
    explicit CaptureServer(const QString &capture)
    {
        QFile f(capture);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.startsWith('$') || line.startsWith('!'))
                    m_lines << line.trimmed() + "\r\n";
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                m_client = s;
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_client || m_lines.isEmpty())
                return;
            for (int i = 0; i < 10; ++i)
                m_client->write(m_lines[int(m_sent++ % m_lines.size())]);
        });
        m_timer.start(100);
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 sent() const { return m_sent; }
    int lines() const { return int(m_lines.size()); }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QTimer m_timer;
    QList<QByteArray> m_lines;
    qint64 m_sent = 0;
};

} // namespace

class tst_Program : public QObject
{
    Q_OBJECT

    // The hand-over checks share one home and one first instance of the
    // default profile: the first check starts it beside its own, the next
    // ones hand over to it, and the last one ends it. A check run on its own
    // starts the instance it needs.
    std::unique_ptr<Home> m_handOverHome;
    std::unique_ptr<Run> m_defaultInstance;
    // The X server and window manager of the window checks, started by the
    // first of them; each check's runs have ended before the next one's.
    std::unique_ptr<XSession> m_x;

    Home &handOverHome()
    {
        if (!m_handOverHome)
            m_handOverHome = std::make_unique<Home>();
        return *m_handOverHome;
    }
    Run &defaultInstance()
    {
        if (!m_defaultInstance)
            m_defaultInstance = std::make_unique<Run>(handOverHome(), QStringList{});
        return *m_defaultInstance;
    }
    bool startXSession()
    {
        if (!m_x) {
            m_x = std::make_unique<XSession>();
            if (!m_x->start()) {
                m_x.reset();
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo(ovtest::programBinary()).isExecutable()); }
    void cleanupTestCase()
    {
        m_defaultInstance.reset();
        m_handOverHome.reset();
        m_x.reset();
    }

    void secondStartHandsOverItsArguments()
    {
        Home &home = handOverHome();
        Run first(home, {"-profile", "work"});
        QVERIFY2(first.waitForLog(kSetUpDone), first.log().constData());

        const QStringList args{"-profile", "work", "track.gpx", "two\nlines", "ovmap://view?lat=50.78&lon=-1.3"};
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
                                  + debugText(QStringList{"track.gpx", "two\nlines", "ovmap://view?lat=50.78&lon=-1.3"})),
                 first.log().constData());

        // The profile gave its own data folder; the default one was never made.
        QVERIFY(QFileInfo(home.dataFolder("work")).isDir());
        QVERIFY(!QFileInfo::exists(home.dataFolder("default")));

        // A start without the profile is another instance: it stays (the
        // hand-over checks below use it as their first instance).
        QVERIFY(!m_defaultInstance);
        Run &other = defaultInstance();
        QVERIFY2(other.waitForLog(kSetUpDone), other.log().constData());
        QVERIFY(QFileInfo(home.dataFolder("default")).isDir());

        first.signal(SIGTERM);
        QVERIFY(first.finish());
        QCOMPARE(first.exitCode(), 0);
        // The signal ended the loop, and the shutdown saved into the profile.
        QVERIFY(QFileInfo(home.dataFolder("work") + "/gpsdata.ovtf").isFile());
        // Nothing of the first instance is left behind in the runtime folder:
        // only the lock of the other one, which still runs.
        QCOMPARE(QDir(home.runtime()).entryList(QDir::Files),
                 QStringList{QFileInfo(home.lockFile({"orvanta"})).fileName()});
    }

    // A second start with a view link moves the first instance's map: the
    // first one's log tells where its map is centred afterwards.
    void secondStartViewLinkMovesTheMap()
    {
        Home &home = handOverHome();
        Run &first = defaultInstance();
        QVERIFY2(first.waitForLog("layout pass:"), first.log().constData());
        // The link's scale (divided by 25,000: nautical miles a pixel) is the
        // Solent chart's; at 50,000 the world's overview chart would suit it.
        Run second(home, {"ovmap://view?lat=50.7812&lon=-1.2345&scale=300"});
        QVERIFY(second.finish());
        QCOMPARE(second.exitCode(), 0);
        const QByteArray line = "ov.app: view command: map centred at ";
        QVERIFY2(first.waitForLog(line), first.log().constData());
        const QList<QByteArray> centre =
            first.log().mid(first.log().indexOf(line) + line.size()).split('\n').value(0).split(',');
        QCOMPARE(centre.size(), 2);
        // Within a few screen pixels of the place (the demo chart's first view is far from it).
        QVERIFY2(std::fabs(centre[0].toDouble() - 50.7812) < 0.003 && std::fabs(centre[1].trimmed().toDouble() + 1.2345) < 0.003,
                 first.log().constData());
        // A link that is refused changes nothing and the first instance goes on.
        Run hostile(home, {"ovmap://view?lat=nan&lon=-1.2"});
        QVERIFY(hostile.finish());
        QVERIFY2(first.waitForLog("link not used: \"lat\" is not a number"), first.log().constData());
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
        Home &home = handOverHome();
        Run &first = defaultInstance();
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
        // The last of the hand-over checks ends the instance: SIGINT ends
        // the loop as SIGTERM does, and nothing stays in the runtime folder.
        first.signal(SIGINT);
        QVERIFY(first.finish());
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(QDir(home.runtime()).entryList(QDir::Files), QStringList());
        m_defaultInstance.reset();
    }

    // A first instance whose GUI thread is busy (held at the open of a file
    // it was handed) still answers each later start at once; once it is
    // free, it opens every file handed over, in the order they came.
    void busyProgramTakesEveryHandOver()
    {
        const QString hold = qEnvironmentVariable("ORVANTA_HOLD_OPEN");
        QVERIFY2(QFileInfo(hold).isFile(), qPrintable(hold));
        Home home;
        const QString fifo = home.path("hold.fifo");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        Run first(home, {},
                  {"LD_PRELOAD=" + hold, "ASAN_OPTIONS=" + asan + ":verify_asan_link_order=0",
                   "OV_TEST_HOLD_NAME=busy.gpx", "OV_TEST_HOLD_FIFO=" + fifo});
        QVERIFY2(first.waitForLog(kSetUpDone), first.log().constData());
        QStringList files;
        for (const char *name : {"Busy", "First", "Second"}) {
            files << home.path("home/") + QString::fromLatin1(name).toLower() + ".gpx";
            QFile gpx(files.back());
            QVERIFY(gpx.open(QIODevice::WriteOnly));
            gpx.write(ovtest::gpxWithMark(name, 50.76, -1.30));
        }
        Run busy(home, {files[0]});
        QVERIFY(busy.finish());
        QCOMPARE(busy.exitCode(), 0);
        QVERIFY2(first.waitForLog("hold: held"), first.log().constData());
        for (int i = 1; i <= 2; ++i) {
            Run next(home, {files[i]});
            QVERIFY(next.finish());
            QVERIFY2(next.exitCode() == 0, next.log().constData());
        }
        QVERIFY(!first.log().contains("first.gpx"));
        // Let the GUI thread go on: the hold ends when the FIFO's writer
        // closes it.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY2(first.waitForLog("second.gpx"), first.log().constData());
        first.signal(SIGTERM);
        QVERIFY(first.finish());
        QCOMPARE(first.exitCode(), 0);
        const QByteArray log = first.log();
        QVERIFY2(log.indexOf("busy.gpx") < log.indexOf("first.gpx") && log.indexOf("first.gpx") < log.indexOf("second.gpx"),
                 log.constData());
        // Each file's mark is in the marks file; an import puts its marks
        // first, so the last file's lead.
        QStringList names;
        for (const QJsonValue &record :
             ovtest::readOverlays("marks", home.dataFolder("default") + "/marks.ovtf").value("records").toArray())
            names << record.toObject().value("name").toString();
        QCOMPARE(names, (QStringList{"Second", "First", "Busy"}));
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
        // Drawing in software, it loads no OpenGL driver, not even ahead of
        // the window (a user picks software where the driver fails).
        QFile maps(QString("/proc/%1/maps").arg(run.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QByteArrayList drivers;
        bool quick = false;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            quick = quick || line.contains("libQt6Quick");
            if (line.contains("_dri.so"))
                drivers.append(line);
        }
        QVERIFY(quick);
        QVERIFY2(drivers.isEmpty(), drivers.join('\n').constData());
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QVERIFY2(!run.log().contains("LeakSanitizer"), run.log().constData());
        // The last frame that frees the textures paints on a real picture.
        QVERIFY2(!run.log().contains("QPainter"), run.log().constData());
        QCOMPARE(run.exitCode(), 0);
    }

    // The OpenGL integration of the X platform is set up once, on the main
    // thread, however slowly its plugin loads on another thread (a preloaded
    // library holds such loads back 1.5 s): the driver loaded ahead of the
    // window never sets it up beside the window.
    void glIntegrationSetUpOnce()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (the test command runs under xvfb-run)");
        const QString slow = qEnvironmentVariable("ORVANTA_SLOW_GLX_LOAD");
        QVERIFY2(QFileInfo(slow).isFile(), qPrintable(slow));
        // The sanitizer runtime is then not the first library; it does not
        // mind that.
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        Home home;
        Run run(home, {},
                {"QT_QPA_PLATFORM=xcb", "LD_PRELOAD=" + slow, "ASAN_OPTIONS=" + asan + ":verify_asan_link_order=0",
                 "QT_LOGGING_RULES=ov.*.debug=true;qt.qpa.gl=true"});
        QVERIFY2(run.waitForLog(kSetUpDone), run.log().constData());
        QCOMPARE(run.log().count("Xcb GLX gl-integration created"), 1);
        run.signal(SIGTERM);
        QVERIFY(run.finish());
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
        // The built-in terrain tiles are installed either way; the service
        // runs only for a mode that needs terrain.
        QVERIFY(QFileInfo(home.dataFolder("default") + "/elev").isDir());
        QCOMPARE(run.log().contains("terrain heights: the elevation service runs"), mode != 0);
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
        QVERIFY(startXSession());

        Home home;
        // The controls stay on screen for the shots, however long a loaded
        // machine takes to get there.
        QSettings(home.path("config") + "/Orvane/default.conf", QSettings::IniFormat).setValue("uiTimeout", 0x7FFFFFFF);
        const QStringList xcb{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display};
        {
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first frame of the page layout"), run.log().constData());
            QVERIFY(run.log().contains("layout pass: 1024x768 px, screen layout"));
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            const QString id = mainWindowId();
            QVERIFY(!id.isEmpty());
            QCOMPARE(windowSize(id), QSize(1024, 768));

            const QString shots = QCoreApplication::applicationDirPath() + "/tst_Program_shots";
            QVERIFY(QDir().mkpath(shots));
            const QImage image = stillWindow(id, shots + "/default_layout.png");
            QCOMPARE(image.size(), QSize(1024, 768));
            // The page is drawn: the first page's chart has texture, and the
            // page buttons sit on both edges.
            const auto darkPixels = [&image](const QRect &area) {
                int n = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        n += qGray(image.pixel(x, y)) < 160;
                return n;
            };
            QVERIFY(colourCount(image, QRect(312, 234, 400, 300)) >= 4);
            QVERIFY2(darkPixels(QRect(0, 354, 30, 60)) > 40, qPrintable(QString::number(darkPixels(QRect(0, 354, 30, 60)))));
            QVERIFY2(darkPixels(QRect(994, 354, 30, 60)) > 40, qPrintable(QString::number(darkPixels(QRect(994, 354, 30, 60)))));

            // Page Down slides the next page in: the slide is animated, not
            // switched at once. Neither its frames nor its wall-clock length
            // prove that alone: the animation clock may credit a slide started
            // while the controls fade with the time since their last frame,
            // and a loaded machine may draw no frame during the 200 ms slide.
            // A switch at once takes neither.
            xdotool({"windowactivate", "--sync", id});
            xdotool({"key", "Next"});
            QVERIFY2(run.waitForLog("page slide ended after"), run.log().constData());
            const QByteArray log = run.log();
            const QByteArray ended = log.mid(log.indexOf("page slide ended after"));
            const QList<QByteArray> words = ended.left(ended.indexOf('\n')).split(' ');
            QVERIFY2(words.size() >= 7 && (words.value(6).toInt() >= 2 || words.value(4).toInt() >= 200),
                     ended.constData());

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
            // The next start opens at that size, in the portrait layout: its
            // first layout is already for that size (the window is made at
            // 1024x768 and given the saved size just after), and no pass
            // while it starts takes another screen layout.
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            QVERIFY2(run.waitForLog("layout pass: 500x900 px"), run.log().constData());
            const QString id = mainWindowId();
            QCOMPARE(windowSize(id), QSize(500, 900));
            QByteArrayList passes;
            for (const QByteArray &line : run.log().split('\n'))
                if (const qsizetype at = line.indexOf("layout pass: "); at >= 0)
                    passes.append(line.mid(at));
            QVERIFY(!passes.isEmpty());
            QVERIFY2(passes.first().startsWith("layout pass: 500x900 px") && passes.first().contains("portrait"),
                     run.log().constData());
            QCOMPARE(passes.count(passes.first()), passes.size());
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
    }

    // A run that cannot save a change (the marks file cannot be written: a
    // folder stands in its place) does not end silently. The window's close
    // and the map toolbar's Quit button save first, as the menu's Quit does:
    // the save fails, the box says so and the window stays until the box is
    // answered; a close meanwhile changes nothing. A run then ended, by the
    // answer or by a signal, ends with status 1 and says on stderr what it
    // could not save.
    void unsavedChangeAtTheEnd_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::addColumn<QString>("end");
        QTest::newRow("window closed, box answered") << "close" << "answer";
        QTest::newRow("window closed, then SIGTERM") << "close" << "SIGTERM";
        QTest::newRow("toolbar Quit, box answered") << "toolbar" << "answer";
        QTest::newRow("SIGTERM") << "none" << "SIGTERM";
    }
    void unsavedChangeAtTheEnd()
    {
        QFETCH(QString, quit);
        QFETCH(QString, end);
        QVERIFY(startXSession());
        Home home;
        // The Quit button over the whole of the first page.
        if (quit == "toolbar")
            QVERIFY(writeLayoutWithItemOverFirstPage(home.dataFolder("default"), 138));
        // No save in the background before the end: the change is made and
        // the window closed at once.
        Run run(home, {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display, "ORVANTA_AUTOSAVE_DELAYS=600000,600000"});
        QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
        const QString marks = home.dataFolder("default") + "/marks.ovtf";
        QFile::remove(marks);
        QVERIFY(QDir().mkpath(marks));
        Run link(home, {"ovmap://mark?lat=50.76&lon=-1.30&name=Unsaved"});
        QVERIFY(link.finish());
        QVERIFY2(run.waitForLog("mark command: mark at"), run.log().constData());
        if (quit != "none") {
            const QString id = mainWindowId();
            QVERIFY(!id.isEmpty());
            xdotool({"windowactivate", "--sync", id});
            if (quit == "close") {
                xdotool({"key", "alt+F4"});
            } else {
                const QSize size = windowSize(id);
                xdotool({"mousemove", "--window", id, QString::number(size.width() / 2),
                         QString::number(size.height() / 2), "click", "1"});
            }
            QVERIFY2(run.waitForLog("saving at quit failed"), run.log().constData());
            // A close while the box is up changes nothing.
            xdotool({"key", "alt+F4"});
            const QString shots = QCoreApplication::applicationDirPath() + "/tst_Program_shots";
            QVERIFY(QDir().mkpath(shots));
            const QImage shot = stillWindow(id, shots + "/unsaved_at_" + quit + ".png");
            QVERIFY(!shot.isNull());
            QCOMPARE(mainWindowId(), id);
            QCOMPARE(run.logCount("saving at quit failed"), 1);
            QVERIFY(!run.log().contains("could not save"));
        }
        if (end == "answer")
            xdotool({"key", "Return"});
        else
            run.signal(SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(run.log().contains("orvanta: could not save marks (" + QFile::encodeName(marks) + ")"),
                 run.log().constData());
    }

    // A folder where the settings file goes (its reads fail): the program
    // starts with the default settings and shows its chart, a SIGTERM ends
    // it, and the folder is left as it was. A first start changes settings
    // (the built-in charts are chosen): that it could not save them is told
    // on stderr, and the run ends with status 1.
    void settingsFileThatCannotBeRead()
    {
        QVERIFY(startXSession());
        Home home;
        const QString settings = home.dataFolder("default") + "/Orvane.ini";
        QVERIFY(QDir().mkpath(settings));
        Run run(home, {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display});
        QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
        QVERIFY2(run.log().contains("Settings file cannot be read in full: " + QFile::encodeName(settings)),
                 run.log().constData());
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QVERIFY(QFileInfo(settings).isDir());
        QCOMPARE(QDir(settings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(run.log().contains("orvanta: could not save settings (" + QFile::encodeName(settings) + ")"),
                 run.log().constData());
    }

    // Under a window manager that maximises every new window, a fresh
    // start's first complete chart frame has the chart over the whole
    // maximised window: the chart is fitted to the window's final size
    // before that frame is drawn. Also when the window manager is slow to
    // show the window (held here until the first page was laid out at the
    // size asked for).
    void maximisedFirstStart_data()
    {
        QTest::addColumn<bool>("slowWindowManager");
        QTest::newRow("window manager at once") << false;
        QTest::newRow("window manager late") << true;
    }
    void maximisedFirstStart()
    {
        QFETCH(bool, slowWindowManager);
        QTemporaryDir dir;
        const QString rc = dir.filePath("rc.xml");
        QFile config(rc);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                     "  <applications><application class=\"*\"><maximized>yes</maximized></application>"
                     "</applications>\n"
                     "</openbox_config>\n");
        config.close();
        const QString otherDisplay = g_display;
        const auto restore = qScopeGuard([&] { g_display = otherDisplay; });
        XSession x;
        QVERIFY(x.start(rc));
        Home home;
        if (slowWindowManager)
            x.signalWindowManager(SIGSTOP);
        Run run(home, {}, x.runEnvironment());
        if (slowWindowManager) {
            QVERIFY2(run.waitForLog("layout pass: 1024x768"), run.log().constData());
            x.signalWindowManager(SIGCONT);
        }
        const QByteArray line = "first complete chart frame: ";
        QVERIFY2(run.waitForLog(line), run.log().constData());
        const QByteArray told = run.log().mid(run.log().indexOf(line) + line.size());
        const QList<QByteArray> size = told.left(told.indexOf(' ')).split('x');
        QCOMPARE(size.size(), 2);
        const QSize window = windowSize(mainWindowId());
        // Maximised on the 1280 x 1024 screen, not the 1024 x 768 it asked for.
        QVERIFY2(window.width() == 1280 && window.height() > 900, qPrintable(QString("%1x%2").arg(window.width()).arg(window.height())));
        QCOMPARE(QSize(size[0].toInt(), size[1].toInt()), window);
        run.signal(SIGTERM);
        QVERIFY(run.finish());
    }

    // The chart page of the default layout in the real program: the chart that
    // comes with it, the scale bar, a mouse drag, a wheel notch about the
    // pointer, the view kept across a restart, and a run at twice the scale.
    // The probes look at structure, not at the chart's colours: the chart
    // has texture, the bar its border, a drag shifts the picture by the drag.
    void chartOnScreen()
    {
        QVERIFY(startXSession());
        Home home;
        const QStringList xcb{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display};
        const QString shots = QCoreApplication::applicationDirPath() + "/tst_Program_shots";
        QVERIFY(QDir().mkpath(shots));
        QImage kept;
        const QRect middle(312, 234, 400, 300);
        {
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            const QString id = mainWindowId();
            QImage shot = windowWithScaleBar(id, shots + "/chart.png", 1);
            QCOMPARE(shot.size(), QSize(1024, 768));
            QVERIFY2(colourCount(shot, middle) >= 4, "the chart area is blank");
            QVERIFY2(hasScaleBar(shot, 1), "no scale bar");

            // A drag moves the picture with the pointer (a fling may carry it
            // on). Each gesture's picture is taken once the program has put
            // the chart at rest on screen: a loaded machine may hold a frame
            // (or the gesture itself) back for longer than a still window
            // shows.
            const QByteArray atRest = "chart at rest on screen";
            const qsizetype rests = run.logCount(atRest);
            xdotool({"windowactivate", "--sync", id});
            xdotool({"mousemove", "--window", id, "500", "380", "mousedown", "1", "mousemove", "--window", id, "520",
                     "394", "mousemove", "--window", id, "560", "422", "mouseup", "1"});
            QVERIFY2(run.waitForMoreLog(atRest, rests), run.log().constData());
            const QImage dragged = stillWindow(id, shots + "/chart_dragged.png");
            const QPoint moved = bestShift(shot, dragged, QRect(362, 284, 300, 200), 160);
            QVERIFY2(moved.x() >= 58 && moved.y() >= 40 && std::abs(moved.x() * 42 - moved.y() * 60) <= 6 * 60,
                     qPrintable(QString("%1,%2").arg(moved.x()).arg(moved.y())));

            // One wheel notch forward zooms in about the pointer: what lay
            // beside the pointer is twice as far from it.
            xdotool({"mousemove", "--window", id, "512", "384", "click", "4"});
            QVERIFY2(run.waitForMoreLog(atRest, rests + 1), run.log().constData());
            const QImage zoomed = stillWindow(id, shots + "/chart_zoomed.png");
            QVERIFY2(matchesDoubled(dragged, zoomed, QPoint(512, 384), 60),
                     "the wheel did not zoom in about the pointer");
            kept = zoomed;
            xdotool({"key", "alt+F4"});
            QVERIFY2(run.finish(), run.log().constData());
            QCOMPARE(run.exitCode(), 0);
        }
        // The map's view state is written at the end...
        QVERIFY(QFile::exists(home.dataFolder("default") + "/0.dvzt"));
        {
            // ...and the next start shows the same place at the same scale.
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            const QImage again = stillWindow(mainWindowId(), shots + "/chart_restarted.png");
            // The view comes back to the chart pixel: at the deepest zoom one
            // chart pixel is four screen pixels.
            const QPoint offset = bestShift(kept, again, QRect(362, 284, 300, 200), 8);
            QVERIFY2(std::abs(offset.x()) <= 4 && std::abs(offset.y()) <= 4,
                     qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
            QVERIFY(meanDifference(kept, again, QRect(362, 284, 300, 200), offset) < 8);
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
        {
            // Twice the scale: the window's device pixels are twice its logical
            // ones; the chart and the scale bar are drawn at that size.
            Home twice;
            Run run(twice, {}, xcb + QStringList{"QT_SCALE_FACTOR=2"});
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            QVERIFY2(run.log().contains("devicePixelRatio: 2"), run.log().constData());
            const QString id = mainWindowId();
            xdotool({"windowsize", "--sync", id, "1200", "900"});
            QVERIFY2(run.waitForLog("layout pass: 600x450 px"), run.log().constData());
            const QImage shot = windowWithScaleBar(id, shots + "/chart_scale2.png", 2);
            QCOMPARE(shot.size(), QSize(1200, 900));
            QVERIFY2(colourCount(shot, QRect(400, 300, 400, 300)) >= 4, "the chart area is blank");
            QVERIFY2(hasScaleBar(shot, 2), "no scale bar at twice the scale");
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
    }

    // Far from the Solent on a fresh profile: a boat on the IJsselmeer (a
    // real capture over TCP) shows when the user asks for it with G, and a
    // GPX track from Istria shows when it is imported, each on the overview
    // chart of the world that covers it, drawn at the lock point or in the
    // middle of the map.
    void shipAndTrackFarFromTheSolent()
    {
        QVERIFY(startXSession());
        const QStringList xcb{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_display};
        const QString shots = QCoreApplication::applicationDirPath() + "/tst_Program_shots";
        QVERIFY(QDir().mkpath(shots));
        const QPoint middle(512, 384);
        {
            CaptureServer server(ovtest::sourceDir() + "/tests/data/nmea/gpsd_bundg_zeus_9.log");
            QVERIFY(server.port() != 0);
            Home home;
            QVERIFY(QDir().mkpath(home.dataFolder("default")));
            QFile ini(home.dataFolder("default") + "/Orvane.ini");
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("CDataConnection:gps_connection_type=73\nCTCPIPConnection:ip_address=127.0.0.1\n"
                      "CTCPIPConnection:port=" + QByteArray::number(server.port()) + "\n");
            ini.close();
            Run run(home, {}, xcb);
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            const QString id = mainWindowId();
            QVERIFY(server.lines() > 1000);
            QVERIFY(QTest::qWaitFor([&] { return server.sent() >= 200; }, ovtest::kHangMs));
            // The Solent demo chart shows until the user asks for the ship; a
            // tap on the chart gives it the keys.
            xdotool({"windowactivate", "--sync", id});
            xdotool({"mousemove", "--window", id, "600", "300", "click", "1"});
            QImage shot;
            QElapsedTimer t;
            t.start();
            do {
                xdotool({"key", "g"});
                shot = stillWindow(id, shots + "/ship_ijsselmeer.png");
            } while (drawnOver(shot, middle, 20) < 30 && t.elapsed() < 120000);
            QVERIFY2(drawnOver(shot, middle, 20) >= 30, qPrintable(QString::number(drawnOver(shot, middle, 20))));
            QVERIFY2(run.log().contains("overview_08.ztl"), run.log().right(3000).constData());
            QVERIFY(!run.log().contains("No chart for this position"));
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
        {
            Home home;
            const QString gpx = ovtest::sourceDir() + "/tests/data/gpx/garmin-etrex20x_around-visnjan-with-car.gpx";
            Run run(home, {gpx}, xcb);
            QVERIFY2(run.waitForLog("first complete chart frame"), run.log().constData());
            const QString id = mainWindowId();
            QImage shot;
            QElapsedTimer t;
            t.start();
            do
                shot = stillWindow(id, shots + "/track_istria.png");
            while (drawnOver(shot, middle, 12) < 4 && t.elapsed() < 120000);
            QVERIFY2(drawnOver(shot, middle, 12) >= 4, qPrintable(QString::number(drawnOver(shot, middle, 12))));
            QVERIFY2(run.log().contains("overview_07.ztl"), run.log().right(3000).constData());
            run.signal(SIGTERM);
            QVERIFY(run.finish());
        }
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_Program.moc"
