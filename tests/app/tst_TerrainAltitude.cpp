// "Terrain data" altitude in the real main window on a fresh profile: the
// built-in terrain tiles are all there is (the elevation server's name does
// not resolve), a replay connection steps the own ship over the downs north
// of the Solent, the Isle of Wight and the water between, and the altitude
// dialog shows the ground height under the ship. The expected heights are
// read from the shipped tile images by GDAL (gdaltransform for the pixel,
// gdallocationinfo for the Terrarium bands), not by the program's decoder.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "core/platform_utils.h"
#include "dialogs/DlgAltitudeSettings.h"
#include "input/DataConnection.h"
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "MainWindowRig.h"

#include "support/TestSupport.h"
#include "support/WindowManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Place
{
    const char *name;
    double lat, lon;
};
// Land high and low, and a cell below sea level (ETOPO5's 5' grid holds land
// and sea floor, and flattens the island's downs).
const Place kPlaces[] = {
    {"Portsdown Hill", 50.8575, -1.0800}, {"Butser Hill", 50.9780, -0.9810}, {"St Boniface Down", 50.6040, -1.1990},
    {"the Solent off Yarmouth", 50.7200, -1.4800}, {"Winchester downs", 51.0450, -1.2700},
};
constexpr int kLevel = 9;

QByteArray withChecksumTerrainAltitude(const QByteArray &body)
{
    unsigned char sum = 0;
    for (char c : body)
        sum ^= uchar(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

QByteArray rmcTerrainAltitude(const Place &p, int second)
{
    auto field = [](double v, int degreeDigits) {
        const double a = std::fabs(v);
        const int d = int(a);
        return QByteArray::number(d).rightJustified(degreeDigits, '0') +
               QByteArray::number((a - d) * 60, 'f', 4).rightJustified(7, '0');
    };
    const QByteArray time = "1200" + QByteArray::number(second).rightJustified(2, '0') + ".00";
    return withChecksumTerrainAltitude("GPRMC," + time + ",A," + field(p.lat, 2) + (p.lat < 0 ? ",S," : ",N,") + field(p.lon, 3) +
                        (p.lon < 0 ? ",W," : ",E,") + "0.0,0.0,151226,,,A");
}

QString run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(ovtest::kHangMs))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(ovtest::kHangMs) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The Terrarium height of pixel (x, y) of a shipped level-9 tile, read by
// gdallocationinfo; NaN when GDAL could not read it.
double shippedHeight(int x, int y)
{
    const QString file = QString("%1/resources/elev/terrarium/%2/%3/%4.png")
                             .arg(ovtest::sourceDir())
                             .arg(kLevel)
                             .arg(x / 256)
                             .arg(y / 256);
    const QStringList bands =
        run("gdallocationinfo", {"-valonly", file, QString::number(x % 256), QString::number(y % 256)})
            .split('\n', Qt::SkipEmptyParts);
    if (bands.size() < 3)
        return std::nan("");
    const int r = bands[0].toInt(), g = bands[1].toInt(), b = bands[2].toInt();
    return r > 120 ? r * 256 + g - 32768 + b / 256.0 : 0;
}

// The range of the shipped heights around each place: the 3 x 3 pixels
// about the level-9 pixel that gdaltransform puts it in.
struct Range
{
    double low = 1e9, high = -1e9;
};
std::vector<Range> expectedRanges()
{
    QByteArray input;
    for (const Place &p : kPlaces)
        input += QByteArray::number(p.lon, 'f', 6) + " " + QByteArray::number(p.lat, 'f', 6) + "\n";
    const QStringList lines = run("gdaltransform", {"-s_srs", "EPSG:4326", "-t_srs", "EPSG:3857"}, input)
                                  .split('\n', Qt::SkipEmptyParts);
    std::vector<Range> ranges;
    if (lines.size() != int(std::size(kPlaces)))
        return ranges;
    const double half = 20037508.342789244, pixels = 256.0 * (1 << kLevel);
    for (const QString &line : lines) {
        const QStringList xy = line.split(' ', Qt::SkipEmptyParts);
        const int px = int((xy[0].toDouble() + half) / (2 * half) * pixels);
        const int py = int((half - xy[1].toDouble()) / (2 * half) * pixels);
        Range r;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const double h = shippedHeight(px + dx, py + dy);
                r.low = std::min(r.low, h);
                r.high = std::max(r.high, h);
            }
        ranges.push_back(r);
    }
    return ranges;
}

} // namespace

class tst_TerrainAltitude : public QObject
{
    Q_OBJECT
    ovtest::WindowManager m_wm;
    QTemporaryDir m_dir;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    CDVI_Zentile_Window *chartWindow() const
    {
        CDisplayViewPage *page = theApp ? theApp->currentPageItem() : nullptr;
        return page ? page->findChild<CDVI_Zentile_Window *>() : nullptr;
    }

    // The altitude dialog from Settings, at the chart; waits until it is open.
    CDlgAltitudeSettings *openAltitudeDialog()
    {
        theAltSettings.showDialog(OV_HWND(chartWindow()));
        auto *dialog = COVDialog::findLive<CDlgAltitudeSettings>();
        QQuickItem *frame = dialog ? dialog->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly)
                                   : nullptr;
        if (!frame ||
            !QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs))
            return nullptr;
        return dialog;
    }
    static bool close(CDlgAltitudeSettings *dialog, int code)
    {
        QPointer<CDlgAltitudeSettings> gone(dialog);
        dialog->closeDialog(code);
        return QTest::qWaitFor([&] { return gone.isNull(); }, ovtest::kHangMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_wm.start());
        QVERIFY(m_dir.isValid());
        // The profile replays the test's fixes, as a user who chose the
        // simulation file in GPS Setup would have it.
        const QString track = m_dir.filePath("terrain.nmea");
        QFile nmea(track);
        QVERIFY(nmea.open(QIODevice::WriteOnly));
        int second = 0;
        for (const Place &p : kPlaces)
            nmea.write(rmcTerrainAltitude(p, second++));
        nmea.close();
        QFile ini(QString::fromStdString(getAppDirectory()) + "/Orvane.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("CDataConnection:gps_connection_type=0x4a\nCNMEASimulation:filename=" +
                  track.toUtf8().replace("/", "%2f") + "\n");
        ini.close();
    }
    void cleanupTestCase()
    {
        if (m_engine) {
            destroyMainWindow(m_engine);
            theAppEngine = nullptr;
        }
        keepGraphicsDriversLoaded();
    }

    void dialogShowsTheGroundUnderTheShip()
    {
        const std::vector<Range> expected = expectedRanges();
        QCOMPARE(expected.size(), std::size(kPlaces));
        for (const Range &r : expected)
            QVERIFY(std::isfinite(r.low) && std::isfinite(r.high));

        PersistantData::LoadAll(readPersonality());
        QVERIFY(load_app_data());
        m_window = rig::openMainWindow(m_engine, QSize(1024, 768));
        QVERIFY(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(chartWindow() && chartWindow()->mapItem() && chartWindow()->mapItem()->view() &&
                                     chartWindow()->mapItem()->view()->chart(),
                                 ovtest::kHangMs);
        auto *replay = dynamic_cast<CNMEASimulation *>(CDataConnection::theConnection);
        QVERIFY(replay);

        // The user chooses "Terrain data".
        CDlgAltitudeSettings *dialog = openAltitudeDialog();
        QVERIFY(dialog);
        QQuickItem *terrain = dialog->findChild<QQuickItem *>("mode4");
        QVERIFY(terrain && terrain->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          terrain->mapToScene(QPointF(terrain->width() / 2, terrain->height() / 2)).toPoint());
        QTRY_COMPARE(dialog->getMode(), int(CDataAltitude::TERRAIN));
        QVERIFY(close(dialog, 0));
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        QCOMPARE(own.mode, int32_t(CDataAltitude::TERRAIN));

        for (size_t i = 0; i < std::size(kPlaces); ++i) {
            const Place &place = kPlaces[i];
            // Heartbeats until the replay gives this fix.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    CHeartbeat::TheHeartbeat.Pulse();
                    return std::fabs(own.latitude - place.lat) < 1e-6 && std::fabs(own.longitude - place.lon) < 1e-6;
                },
                ovtest::kHangMs));
            dialog = openAltitudeDialog();
            QVERIFY(dialog);
            QVERIFY(dialog->altitudeKnown());
            const double factor = CUnits::tab_depth_factors[dialog->altitudeUnits() == "ft"       ? 0
                                                            : dialog->altitudeUnits() == "fathom" ? 2
                                                                                                  : 1];
            const double shown = dialog->findChild<QQuickItem *>("altitudeField")->property("text").toDouble();
            const Range &r = expected[i];
            // The field shows whole units.
            QVERIFY2(shown >= std::floor(r.low * factor) - 0.5 && shown <= std::ceil(r.high * factor) + 0.5,
                     qPrintable(QString("%1: shown %2, tiles %3..%4 m")
                                    .arg(place.name)
                                    .arg(shown)
                                    .arg(r.low)
                                    .arg(r.high)));
            QVERIFY(close(dialog, 1));
        }
        // The places differ enough that a height from the wrong tile or
        // pixel could not pass: the downs on the mainland stand well above
        // the cell of St Boniface Down, which the coarse grid puts below sea
        // level.
        QVERIFY(expected[1].low > expected[2].high + 50);
        QVERIFY(expected[4].low > expected[2].high + 50);
        QVERIFY(expected[2].high < 0);
    }
};

int main(int argc, char **argv)
{
    ovtest::isolateUserFolders();
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("terrain");
    tst_TerrainAltitude test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_TerrainAltitude.moc"
