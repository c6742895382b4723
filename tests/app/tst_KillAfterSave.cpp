// What the user set is on disk the moment the program has written it. The
// built program runs on an X display of the test's own and is driven only as
// a user and a peer drive it: the mouse and keys (xdotool), a position from
// an instrument on TCP. As soon as the file it writes holds the change, the
// program is killed with SIGKILL (no shutdown, no later save), and the next
// start over the same folders acts on what it finds there. Reset of an
// odometer from its menu; a start line end pinged by its button; marks and
// a recorded track, saved while the program runs, at a power cut.
#include "ProgramRig.h"

#include "core/Attributes.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/InstrumentKinds.h"
#include "instruments/RaceStartItems.h"
#include "views/DisplayView.h"

#include "support/TestSupport.h"

#include "../core/ExternalTool.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace progrig;

namespace {

constexpr int kOdometer = 118;

// The page the program shows: the odometer on the left half, the two ping
// buttons above each other on the right half.
bool writeLayout(const QString &path)
{
    CDisplayViewArrangementSet layout;
    auto *set = new CDisplayViewPageSet(&layout);
    set->name = "Test";
    set->width = 1067; // 1024 x 768 px at 96 dpi, in 1/100 inch
    set->height = 800;
    layout.pageSets().push_back(set);
    auto *page = new CDisplayView(set);
    page->name = "Race";
    set->appendPage(page);
    CDisplayView::CItemArrangement &grid = page->arrangement();
    grid.rows = 10;
    grid.columns = 20;
    const struct
    {
        int kind, row, column, height, width;
    } items[] = {{kOdometer, 0, 0, 10, 10},
                 {DisplayStartPingRight::kKind, 0, 10, 5, 10},
                 {DisplayStartPingLeft::kKind, 5, 10, 5, 10}};
    for (const auto &e : items) {
        auto *s = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(e.kind));
        if (!s)
            return false;
        s->setRect(e.row, e.column, e.height, e.width);
        s->layer = 5;
        grid.items.push_back(s);
    }
    return layout.WriteFileWithMagic(path.toStdString());
}

// The own ship's saved state with the odometer's total reading.
bool writeOwnShip(const QString &folder, double odometer)
{
    COverlayGPSPosition state;
    state.odometer_total = odometer;
    return state.WriteFile((folder + "/gpsdata.ovtf").toStdString(), OV_HWND(), COverlayGPSPosition::kFileMagic);
}

// A file read with od(1): the 8-byte double at the start and the flag byte
// after it, as od prints them.
QByteArray odometerByOd(const QString &file)
{
    const QString base = ovtest::runTool("od", {"-A", "n", "-t", "f8", "-N", "8", file}).simplified();
    const QString flag = ovtest::runTool("od", {"-A", "n", "-t", "u1", "-j", "8", file}).simplified();
    return (base + ' ' + flag).toUtf8();
}

QByteArray bytesOnDisk(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The 9 bytes the odometer keeps: its base distance (little-endian double,
// as on this machine) and whether it is paused.
QByteArray odometerBytes(double base, bool paused)
{
    QByteArray bytes(reinterpret_cast<const char *>(&base), 8);
    bytes += char(paused ? 1 : 0);
    return bytes;
}

// Waits until `file` holds `wanted`, woken by each change of its folder
// (the program replaces its files whole).
bool waitForContent(const QString &file, const std::function<bool(const QByteArray &)> &wanted)
{
    QFileSystemWatcher watcher({QFileInfo(file).path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    QElapsedTimer t;
    t.start();
    while (!wanted(bytesOnDisk(file))) {
        if (t.elapsed() > ovtest::kHangMs)
            return false;
        changed.wait(1000);
    }
    return true;
}

// Right-clicks at `at` (window pixels) and picks the menu's entry number
// `entry` (from 1) with the arrow keys.
void chooseFromMenu(const QString &window, const QPoint &at, int entry)
{
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "3"});
    QStringList keys{"key", "--delay", "50"};
    for (int i = 0; i < entry; ++i)
        keys << "Down";
    keys << "space";
    xdotool(keys);
}

void leftClick(const QString &window, const QPoint &at)
{
    xdotool({"windowactivate", "--sync", window});
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// An instrument on TCP at 127.0.0.1 that sends one sentence every 100 ms to
// the program connected to it, and keeps what the program sends.
class Instrument : public QObject
{
public:
    Instrument()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_client = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
            }
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_client)
                m_client->write(sentence + "\r\n");
        });
        m_timer.start(100);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The first line the program sent that starts with `start`, once it came.
    QByteArray waitForLine(const QByteArray &start)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ovtest::kHangMs) {
            for (const QByteArray &line : received.split('\n'))
                if (line.startsWith(start) && received.contains(line + '\n'))
                    return line.trimmed();
            QTest::qWait(100);
        }
        return {};
    }

    QByteArray sentence;
    QByteArray received;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QTimer m_timer;
};

// Latitude and longitude of an RMC sentence as pynmea2 decodes it.
bool decodeRmc(const QByteArray &sentence, double &lat, double &lon)
{
    QProcess python;
    python.start("/usr/bin/python3", {"-c", "import sys, pynmea2\n"
                                            "m = pynmea2.parse(sys.argv[1], check=True)\n"
                                            "print('%.15g %.15g' % (m.latitude, m.longitude))\n",
                                      QString::fromLatin1(sentence)});
    if (!python.waitForFinished(ovtest::kHangMs) || python.exitCode() != 0)
        return false;
    const QList<QByteArray> words = python.readAllStandardOutput().simplified().split(' ');
    bool okLat = false, okLon = false;
    lat = words.value(0).toDouble(&okLat);
    lon = words.value(1).toDouble(&okLon);
    return okLat && okLon;
}

bool pynmea2Accepts(const QByteArray &sentence)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import sys, pynmea2\npynmea2.parse(sys.argv[1], check=True)\n", QString::fromLatin1(sentence)});
    return python.waitForFinished(ovtest::kHangMs) && python.exitCode() == 0;
}

// A double the settings file keeps under `key`, when it is there.
bool storedDouble(const QString &ini, const std::string &key, double &value)
{
    CAttributes settings;
    return settings.AddFile(ini.toStdString()) && settings.Has(key) && settings.GetData(key, &value, 8) == 8;
}

// The RMC sentences of the IJsselmeer capture (nmea/gpsd_bundg_zeus_9.log),
// one a second of the boat's time, and each one's fix as pynmea2 decodes it.
struct CaptureFix
{
    QByteArray sentence;
    double time = 0, lat = 0, lon = 0;
};
QList<CaptureFix> captureFixes()
{
    QList<CaptureFix> fixes;
    QFile f(ovtest::sourceDir() + "/tests/data/nmea/gpsd_bundg_zeus_9.log");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("$GPRMC,"))
            fixes.append({line.trimmed()});
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(ovtest::python(), {"-c", "import sys, calendar, pynmea2\n"
                                          "for line in sys.stdin:\n"
                                          "    m = pynmea2.parse(line.strip(), check=True)\n"
                                          "    t = calendar.timegm(m.datetime.utctimetuple())\n"
                                          "    print('%d %.15g %.15g' % (t, m.latitude, m.longitude))\n"});
    for (const CaptureFix &fix : fixes)
        python.write(fix.sentence + '\n');
    python.closeWriteChannel();
    if (!python.waitForFinished(ovtest::kHangMs) || python.exitCode() != 0)
        return {};
    const QList<QByteArray> decoded = python.readAllStandardOutput().trimmed().split('\n');
    if (decoded.size() != fixes.size())
        return {};
    for (qsizetype i = 0; i < fixes.size(); ++i) {
        const QList<QByteArray> words = decoded[i].split(' ');
        fixes[i].time = words.value(0).toDouble();
        fixes[i].lat = words.value(1).toDouble();
        fixes[i].lon = words.value(2).toDouble();
    }
    return fixes;
}

// A GPS on TCP at 127.0.0.1 that plays the capture's fixes to whoever
// connects, one every 100 ms (ten times the boat's pace), up to `limit` of
// them; a new connection goes on where the last one stopped.
class CapturePlayer : public QObject
{
public:
    explicit CapturePlayer(const QList<CaptureFix> &fixes) : m_fixes(fixes)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                m_client = s;
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_client && sent < std::min(limit, int(m_fixes.size())))
                m_client->write(m_fixes[sent++].sentence + "\r\n");
        });
        m_timer.start(100);
    }
    quint16 port() const { return m_server.serverPort(); }
    // The program at the other end is gone: nothing more goes to its
    // connection, the next fixes go to the next one.
    void hangUp()
    {
        if (m_client)
            m_client->abort();
        m_client = nullptr;
    }

    int limit = 0;
    int sent = 0;

private:
    QList<CaptureFix> m_fixes;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QTimer m_timer;
};

using ovtest::readOverlays;

// The points of a track record of the reader, in order (the first point of
// each section after the first repeats the last of the one before).
QList<QJsonObject> trackPoints(const QJsonObject &track)
{
    QList<QJsonObject> points;
    const QJsonArray sections = track.value("sections").toArray();
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const QJsonArray list = sections[s].toObject().value("points").toArray();
        for (qsizetype i = s > 0 ? 1 : 0; i < list.size(); ++i)
            points.append(list[i].toObject());
    }
    return points;
}

// Two fixes of the IJsselmeer capture (nmea/gpsd_bundg_zeus_9.log), 21 s apart.
const QByteArray kFixA = "$GPRMC,094737,A,5251.0093,N,00518.8170,E,5.6,230.5,200818,1.4,E,A*1F";
const QByteArray kFixB = "$GPRMC,094758,A,5250.9889,N,00518.7728,E,5.9,234.0,200818,1.4,E,A*17";

} // namespace

class tst_KillAfterSave : public QObject
{
    Q_OBJECT

    XSession m_x;

    // A run on the test's display that has shown its page; its window.
    static QString started(Run &run)
    {
        if (!run.waitForLog("first frame of the page layout"))
            return {};
        return mainWindowId();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(ovtest::programBinary()).isExecutable());
        installInstrumentKinds();
        QVERIFY(m_x.start());
    }

    // "Reset Odometer" from the odometer's menu, then SIGKILL as soon as the
    // odometer file holds the new base: it is whole, and the next start
    // reads it (its "Pause Odometer" keeps the distance run since the reset).
    void odometerReset()
    {
        Home home;
        const QString folder = home.dataFolder("default");
        const QString odo = folder + "/odometer.odo";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeLayout(folder + "/page_layout.pstf"));
        QVERIFY(writeOwnShip(folder, 12345.5));
        {
            // Reset 100 (nautical miles) ago.
            QFile f(odo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(odometerBytes(12245.5, false));
        }
        {
            Run run(home, {}, m_x.runEnvironment());
            const QString id = started(run);
            QVERIFY2(!id.isEmpty(), run.log().constData());
            const QSize size = windowSize(id);
            chooseFromMenu(id, QPoint(size.width() / 4, size.height() / 2), 1);
            QVERIFY2(waitForContent(odo, [](const QByteArray &b) { return b == odometerBytes(12345.5, false); }),
                     (bytesOnDisk(odo).toHex() + '\n' + run.log().right(3000)).constData());
            QVERIFY(run.killHard());
        }
        QCOMPARE(odometerByOd(odo), QByteArray("12345.5 0"));

        // The boat ran on 7,654.5 before the next start.
        QVERIFY(writeOwnShip(folder, 20000));
        Run run(home, {}, m_x.runEnvironment());
        const QString id = started(run);
        QVERIFY2(!id.isEmpty(), run.log().constData());
        const QSize size = windowSize(id);
        chooseFromMenu(id, QPoint(size.width() / 4, size.height() / 2), 2);
        QVERIFY2(waitForContent(odo, [](const QByteArray &b) { return b.size() == 9 && b[8] == 1; }),
                 (bytesOnDisk(odo).toHex() + '\n' + run.log().right(3000)).constData());
        QCOMPARE(odometerByOd(odo), QByteArray("7654.5 1"));
        QVERIFY(run.killHard());
        // Nothing was set aside as unreadable.
        QCOMPARE(QDir(folder).entryList({"odometer*"}, QDir::Files | QDir::Hidden), QStringList{"odometer.odo"});
        QVERIFY(!run.log().contains("unreadable odometer file"));
    }

    // "Ping Right" with a fix from the instrument, then SIGKILL as soon as
    // the settings file holds the line end. The next start has it: its
    // "Ping Left" completes the line, which goes to the instrument with the
    // right end where the boat was at the first ping.
    void startLinePing()
    {
        double latA = 0, lonA = 0, latB = 0, lonB = 0;
        QVERIFY(decodeRmc(kFixA, latA, lonA));
        QVERIFY(decodeRmc(kFixB, latB, lonB));
        Instrument instrument;
        QVERIFY(instrument.port() != 0);
        Home home;
        const QString folder = home.dataFolder("default");
        const QString ini = folder + "/Orvane.ini";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeLayout(folder + "/page_layout.pstf"));
        {
            CAttributes settings;
            settings.Set("CDataConnection:gps_connection_type", "73");
            settings.SetIntD("CDataConnection:output_filters:n", 1);
            settings.SetNumbered("CDataConnection:output_filters", 0, "Allow *");
            settings.Set("CTCPIPConnection:ip_address", "127.0.0.1");
            settings.SetIntD("CTCPIPConnection:port", instrument.port());
            QVERIFY(settings.ToFile(ini.toStdString()));
        }
        instrument.sentence = kFixA;
        {
            Run run(home, {}, m_x.runEnvironment());
            const QString id = started(run);
            QVERIFY2(!id.isEmpty(), run.log().constData());
            QVERIFY2(run.waitForLog("own position: fix"), run.log().right(3000).constData());
            const QSize size = windowSize(id);
            leftClick(id, QPoint(size.width() * 3 / 4, size.height() / 4));
            QVERIFY2(waitForContent(ini,
                                    [&](const QByteArray &) {
                                        double lat = 0, lon = 0;
                                        return storedDouble(ini, "CDataStartLine:right_lat", lat) &&
                                               storedDouble(ini, "CDataStartLine:right_lon", lon) &&
                                               std::fabs(lat - latA) < 1e-9 && std::fabs(lon - lonA) < 1e-9;
                                    }),
                     run.log().right(3000).constData());
            QVERIFY(run.killHard());
        }
        // One pinged end is no line: nothing went to the instrument.
        QVERIFY(!instrument.received.contains("SetStartLine"));

        instrument.sentence = kFixB;
        Run run(home, {}, m_x.runEnvironment());
        const QString id = started(run);
        QVERIFY2(!id.isEmpty(), run.log().constData());
        QVERIFY2(run.waitForLog("own position: fix"), run.log().right(3000).constData());
        const QSize size = windowSize(id);
        leftClick(id, QPoint(size.width() * 3 / 4, size.height() * 3 / 4));
        const QByteArray line = instrument.waitForLine("$POVI,SetStartLine,");
        QVERIFY2(!line.isEmpty(), (instrument.received + '\n' + run.log().right(3000)).constData());
        QVERIFY(pynmea2Accepts(line));
        const QByteArray expected = QString::asprintf("$POVI,SetStartLine,%.6f,%.6f,%.6f,%.6f*", latB, lonB, latA, lonA).toLatin1();
        QVERIFY2(line.startsWith(expected), line.constData());
        QVERIFY(run.killHard());
    }

    // A power cut, as SIGKILL, with the program in front all the while:
    // three marks dropped by links from another program, a track recorded
    // from a real capture over TCP. With the autosave's delays shortened
    // (0.2 s after an edit and 2 s for a growing track, in place of seconds
    // and a minute) the marks are on disk soon after their drops, and the
    // track each time it has grown, with no quit, pause or stop. Killed then,
    // the files hold the three marks and the track up to its last save,
    // every point a fix of the capture as pynmea2 decodes it; the next start
    // has them: its new mark is saved beside them, and the track goes on in
    // the same record from where it was.
    void marksAndTrackSurviveAPowerCut()
    {
        const QList<CaptureFix> fixes = captureFixes();
        QCOMPARE(fixes.size(), 146);
        CapturePlayer gps(fixes);
        QVERIFY(gps.port() != 0);
        Home home;
        const QString folder = home.dataFolder("default");
        const QString marksFile = folder + "/marks.ovtf", tracksFile = folder + "/tracks.ovtf";
        QVERIFY(QDir().mkpath(folder));
        {
            CAttributes settings;
            settings.Set("CDataConnection:gps_connection_type", "73");
            settings.Set("CTCPIPConnection:ip_address", "127.0.0.1");
            settings.SetIntD("CTCPIPConnection:port", gps.port());
            settings.Set("CTrackManager:doRecordTrack", "1"); // recording, as the last run left it
            QVERIFY(settings.ToFile((folder + "/Orvane.ini").toStdString()));
        }
        const QStringList env = m_x.runEnvironment() + QStringList{"ORVANTA_AUTOSAVE_DELAYS=200,2000"};

        struct Drop
        {
            const char *name;
            double lat, lon;
        };
        const Drop drops[] = {{"Buoy1", 52.851, 5.305}, {"Buoy2", 52.848, 5.311}, {"Wreck", 52.846, 5.302},
                              {"Buoy4", 52.844, 5.299}};
        const auto drop = [&](const Drop &d) {
            Run link(home, {QString::asprintf("ovmap://mark?lat=%.6f&lon=%.6f&name=%s", d.lat, d.lon, d.name)}, env);
            return link.finish() && link.exitCode() == 0;
        };
        // The marks file holds the first `n` drops, in order, at their places.
        const auto marksHold = [&](int n) {
            const QJsonArray records = readOverlays("marks", marksFile).value("records").toArray();
            if (records.size() != n)
                return false;
            for (int i = 0; i < n; ++i) {
                const QJsonObject m = records[i].toObject();
                if (m.value("name").toString() != QLatin1String(drops[i].name) ||
                    std::fabs(m.value("lat").toDouble() - drops[i].lat) > 1e-9 ||
                    std::fabs(m.value("lon").toDouble() - drops[i].lon) > 1e-9)
                    return false;
            }
            return true;
        };
        // The points of the tracks file's one track, when it reaches the
        // first `n` fixes of the capture: its last point at most 30 s (of the
        // boat's time) before the n-th fix. At 5.6 knots a fix that follows
        // the last point by 20 s is always kept.
        const auto trackUpTo = [&](int n, QList<QJsonObject> &points) {
            const QJsonArray records = readOverlays("tracks", tracksFile).value("records").toArray();
            points = records.size() == 1 ? trackPoints(records[0].toObject()) : QList<QJsonObject>();
            return !points.isEmpty() && points.last().value("time").toDouble() >= fixes[n - 1].time - 30;
        };
        // Every point is a fix of the capture, in the capture's order.
        const auto fromTheCapture = [&](const QList<QJsonObject> &points) {
            qsizetype at = 0;
            for (const QJsonObject &p : points) {
                while (at < fixes.size() && fixes[at].time != p.value("time").toDouble())
                    ++at;
                if (at == fixes.size() || std::fabs(fixes[at].lat - p.value("lat").toDouble()) > 1e-9 ||
                    std::fabs(fixes[at].lon - p.value("lon").toDouble()) > 1e-9)
                    return false;
                ++at;
            }
            return true;
        };

        QList<QJsonObject> atTheCut;
        {
            gps.limit = 40;
            Run run(home, {}, env);
            QVERIFY2(!started(run).isEmpty(), run.log().constData());
            QVERIFY2(run.waitForLog("own position: fix"), run.log().right(3000).constData());
            for (int i = 0; i < 3; ++i)
                QVERIFY(drop(drops[i]));
            QVERIFY2(waitForContent(marksFile, [&](const QByteArray &) { return marksHold(3); }),
                     run.log().right(3000).constData());
            QList<QJsonObject> points;
            QVERIFY2(waitForContent(tracksFile, [&](const QByteArray &) { return trackUpTo(40, points); }),
                     run.log().right(3000).constData());
            const qsizetype first = points.size();
            // The boat sails on; the growing track is saved again.
            gps.limit = 70;
            QVERIFY2(waitForContent(tracksFile, [&](const QByteArray &) { return trackUpTo(70, points); }),
                     run.log().right(3000).constData());
            QVERIFY(points.size() > first);
            QVERIFY(run.killHard());
            gps.hangUp();
            // Written in the background, as the program ran.
            QVERIFY(run.log().count(("Saved in the background: " + tracksFile).toUtf8()) >= 2);
            QVERIFY(run.log().contains(("Saved in the background: " + marksFile).toUtf8()));
        }
        QVERIFY(marksHold(3));
        QVERIFY(trackUpTo(70, atTheCut));
        QVERIFY2(fromTheCapture(atTheCut), qPrintable(QString::number(atTheCut.size())));

        // The next start: the marks and the track are there, and go on.
        gps.limit = 110;
        Run run(home, {}, env);
        QVERIFY2(!started(run).isEmpty(), run.log().constData());
        QVERIFY2(run.waitForLog("own position: fix"), run.log().right(3000).constData());
        QVERIFY(drop(drops[3]));
        QVERIFY2(waitForContent(marksFile, [&](const QByteArray &) { return marksHold(4); }),
                 run.log().right(3000).constData());
        QList<QJsonObject> points;
        QVERIFY2(waitForContent(tracksFile, [&](const QByteArray &) { return trackUpTo(110, points); }),
                 run.log().right(3000).constData());
        QVERIFY(points.size() > atTheCut.size());
        QCOMPARE(points.mid(0, atTheCut.size()), atTheCut);
        QVERIFY2(fromTheCapture(points), qPrintable(QString::number(points.size())));
        run.signal(SIGTERM);
        QVERIFY(run.finish());
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(marksHold(4));
        QVERIFY(trackUpTo(110, points));
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_KillAfterSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillAfterSave.moc"
