// What the user set is on disk the moment the program has written it. The
// built program runs on an X display of the test's own and is driven only as
// a user and a peer drive it: the mouse and keys (xdotool), a position from
// an instrument on TCP. As soon as the file it writes holds the change, the
// program is killed with SIGKILL (no shutdown, no later save), and the next
// start over the same folders acts on what it finds there. Reset of an
// odometer from its menu; a start line end pinged by its button.
#include "ProgramRig.h"

#include "core/Attributes.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/InstrumentKinds.h"
#include "instruments/RaceStartItems.h"
#include "views/DisplayView.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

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
    QProcess od;
    od.start("od", {"-A", "n", "-t", "f8", "-N", "8", file});
    od.waitForFinished(ovtest::kHangMs);
    QByteArray out = od.readAllStandardOutput().simplified();
    od.start("od", {"-A", "n", "-t", "u1", "-j", "8", file});
    od.waitForFinished(ovtest::kHangMs);
    return out + ' ' + od.readAllStandardOutput().simplified();
}

QByteArray bytesOf(const QString &file)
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
    while (!wanted(bytesOf(file))) {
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
                     (bytesOf(odo).toHex() + '\n' + run.log().right(3000)).constData());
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
                 (bytesOf(odo).toHex() + '\n' + run.log().right(3000)).constData());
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
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    QCoreApplication app(argc, argv);
    tst_KillAfterSave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_KillAfterSave.moc"
