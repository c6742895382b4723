// The race start: distance to the line, line bias and early/late against
// GeographicLib's GeodSolve, the start sentences in and out (checksums
// checked by pynmea2), the two start events over stepped fixes, the program
// clock, and the timer and axis items on stand-in windows.
#include "instruments/RaceStartItems.h"
#include "instruments/StartData.h"

#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "input/TrueWind.h"
#include "overlays/TrackManager.h"
#include "views/DisplayView.h"

#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include "RaceFixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace racetest;

namespace {

COverlayGPSPosition &ownRaceStart() { return COverlayGPSPosition::theLatestPosition; }

// ---- Data helpers ----

// An end of (0, 0) is not set, as in the settings file.
void setLine(double leftLat, double leftLon, double rightLat, double rightLon, float axis = 0)
{
    theStartLine.takeStoredLeft(leftLat, leftLon);
    theStartLine.takeStoredRight(rightLat, rightLon);
    theStartLine.axis = axis;
    startdata::publish(theStartLine);
}

// The own ship at a fix, moving along `course` at `knots` by its GPS.
void fix(double lat, double lon, double time, double course = 0, double knots = 0, int status = 1)
{
    ownRaceStart().latitude = lat;
    ownRaceStart().longitude = lon;
    ownRaceStart().fix_time = time;
    ownRaceStart().fix_status = status;
    ownRaceStart().gps_speed = float(knots);
    ownRaceStart().gps_course = float(course);
    ownRaceStart().direction_source = knots > 0 ? CDataSpeedDirection::SOURCE_GPS : CDataSpeedDirection::SOURCE_NONE;
    ownRaceStart().dir_east = float(std::sin(course * M_PI / 180));
    ownRaceStart().dir_north = float(std::cos(course * M_PI / 180));
    Listener<CDataGPSPosition>::Publish(ownRaceStart());
}

// GeodSolve with `arguments`, one problem per line; the numbers of each
// answer line.
QList<QList<double>> geodSolve(const QStringList &arguments, const QStringList &problems)
{
    QProcess p;
    p.start("GeodSolve", QStringList(arguments) << "-p" << "9");
    if (!p.waitForStarted())
        return {};
    p.write(problems.join('\n').toUtf8() + '\n');
    p.closeWriteChannel();
    p.waitForFinished();
    QList<QList<double>> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QList<double> numbers;
        for (const QByteArray &field : line.simplified().split(' '))
            numbers << field.toDouble();
        out << numbers;
    }
    return out;
}

QList<double> directRaceStart(double lat, double lon, double azimuth, double metres)
{
    const auto r = geodSolve({}, {QString("%1 %2 %3 %4").arg(lat, 0, 'f', 12).arg(lon, 0, 'f', 12).arg(azimuth).arg(metres)});
    return r.isEmpty() ? QList<double>() : r.first();
}

// Azimuth at the first point and distance, of the geodesic between two points.
QList<double> inverseRaceStart(const QList<double> &a, const QList<double> &b)
{
    const auto r = geodSolve({"-i"}, {QString("%1 %2 %3 %4")
                                           .arg(a[0], 0, 'f', 12)
                                           .arg(a[1], 0, 'f', 12)
                                           .arg(b[0], 0, 'f', 12)
                                           .arg(b[1], 0, 'f', 12)});
    return r.isEmpty() ? QList<double>() : QList<double>{r.first()[0], r.first()[2]};
}

constexpr double kKnot = 0.5144444444444445;

// The signed distance of `ship` from the line (right end to left end),
// positive on the pre-start side, from GeodSolve's azimuths and distances
// at the right end; with the azimuth of the line there.
struct RaceStartGeodesic
{
    RaceStartGeodesic(const QList<double> &right, const QList<double> &left)
        : right(right), toLeft(inverseRaceStart(right, left))
    {
    }
    bool valid() const { return toLeft.size() == 2; }
    double azimuth() const { return toLeft[0]; }
    double length() const { return toLeft[1]; }
    double distanceOf(const QList<double> &ship) const
    {
        const QList<double> toShip = inverseRaceStart(right, ship);
        return toShip.size() == 2 ? toShip[1] * std::sin((toLeft[0] - toShip[0]) * M_PI / 180) : NAN;
    }
    // `metres` from the line's middle, square to it: positive across the
    // line, negative on the pre-start side.
    QList<double> offMiddle(double metres) const
    {
        const QList<double> middle = directRaceStart(right[0], right[1], toLeft[0], toLeft[1] / 2);
        if (middle.size() != 3)
            return {};
        return directRaceStart(middle[0], middle[1], toLeft[0] + (metres > 0 ? 90 : -90), std::fabs(metres));
    }
    QList<double> right, toLeft;
};

// The value text a distance item shows for `metres`.
std::string raceDistanceText(double metres)
{
    std::string value, unit;
    CUnits::Default->FormatDistance(float(metres), value, unit);
    return value;
}

QString settingsText() { return QString::fromStdString(read_whole_file(PersistantData::Filename())); }

// Dispatches a received line (the checksum made here).
bool receive(const char *body)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s", body);
    CNMEASentence::compute_checksum(line);
    return CNMEASentence::DispatchSentence(line, nullptr);
}

} // namespace

class tst_RaceStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        installRaceStartKinds();
        CUnits::Default->set_unit_family(CUnits::metric);
        CUnits::Default->bearings = 0;
        QVERIFY2(!QStandardPaths::findExecutable("GeodSolve").isEmpty(), "GeodSolve (geographiclib-tools) is missing");
    }

    void init()
    {
        theStartTime = CDataStartTimer();
        setLine(0, 0, 0, 0);
        ownRaceStart().fix_status = 0;
        CDataSource::timestamp_correction = 0;
    }

    // Four lines from the worked examples; every reference comes from
    // GeodSolve at test time.
    void againstGeodesics_data()
    {
        QTest::addColumn<double>("rightLat");
        QTest::addColumn<double>("rightLon");
        QTest::addColumn<double>("lineAzimuth");
        QTest::addColumn<double>("lineLength");
        QTest::addColumn<double>("shipAzimuth"); // from the right end; -1: 30 m south of the middle
        QTest::addColumn<double>("shipDistance");
        QTest::addColumn<double>("axis");
        QTest::addColumn<double>("course");
        QTest::addColumn<double>("knots");
        QTest::addColumn<double>("startIn");
        QTest::addColumn<double>("worked_distance");
        QTest::addColumn<double>("worked_bias");
        QTest::addColumn<double>("worked_late");
        QTest::newRow("Channel") << 50.0 << -1.0 << 270.0 << 100.0 << -1.0 << 30.0 << 10.0 << 0.0 << 5.0 << 60.0
                                 << 30.00 << -17.37 << -48.3;
        QTest::newRow("IJsselmeer") << 52.85 << 5.30 << 300.0 << 400.0 << 225.0 << 250.0 << 12.6 << 30.0 << 6.0
                                    << 120.0 << 241.48 << 119.62 << -41.8;
        QTest::newRow("Helsinki") << 60.15 << 24.95 << 250.0 << 2000.0 << 170.0 << 1500.0 << 347.3 << 320.0 << 7.0
                                  << 300.0 << 1477.2 << -254.13 << 136.5;
        QTest::newRow("Sydney") << -33.85 << 151.25 << 45.0 << 1200.0 << 300.0 << 900.0 << 140.0 << 130.0 << 5.5
                                << 240.0 << 869.33 << -104.59 << 68.4;
    }

    void againstGeodesics()
    {
        QFETCH(double, rightLat);
        QFETCH(double, rightLon);
        QFETCH(double, lineAzimuth);
        QFETCH(double, lineLength);
        QFETCH(double, shipAzimuth);
        QFETCH(double, shipDistance);
        QFETCH(double, axis);
        QFETCH(double, course);
        QFETCH(double, knots);
        QFETCH(double, startIn);
        QFETCH(double, worked_distance);
        QFETCH(double, worked_bias);
        QFETCH(double, worked_late);

        const QList<double> right{rightLat, rightLon};
        const QList<double> left = directRaceStart(rightLat, rightLon, lineAzimuth, lineLength);
        QList<double> ship;
        if (shipAzimuth < 0) {
            const QList<double> middle = directRaceStart(rightLat, rightLon, lineAzimuth, lineLength / 2);
            QCOMPARE(middle.size(), 3);
            ship = directRaceStart(middle[0], middle[1], 180, shipDistance);
        } else {
            ship = directRaceStart(rightLat, rightLon, shipAzimuth, shipDistance);
        }
        QCOMPARE(left.size(), 3);
        QCOMPARE(ship.size(), 3);
        const QList<double> toLeft = inverseRaceStart(right, left);
        const QList<double> toShip = inverseRaceStart(right, ship);
        QCOMPARE(toLeft.size(), 2);
        QCOMPARE(toShip.size(), 2);
        const double rad = M_PI / 180;
        const double refDistance = toShip[1] * std::sin((toLeft[0] - toShip[0]) * rad);
        const double refBias = toLeft[1] * std::cos((toLeft[0] - axis) * rad);
        const double towards = knots * kKnot * std::cos((course - (toLeft[0] + 90)) * rad);
        const double refLate = refDistance / towards - startIn;
        // The references agree with the worked figures.
        QVERIFY2(std::fabs(refDistance - worked_distance) < 0.1, qPrintable(QString::number(refDistance)));
        QVERIFY2(std::fabs(refBias - worked_bias) < 0.02, qPrintable(QString::number(refBias)));
        QVERIFY2(std::fabs(refLate - worked_late) < 0.06, qPrintable(QString::number(refLate)));

        setLine(left[0], left[1], rightLat, rightLon, float(axis));
        const double now = GetTimeNow();
        theStartTime.time_of_start = now + startIn;
        fix(ship[0], ship[1], now, course, knots);

        const CDataDistanceToStart &d = theDistanceToStart;
        QVERIFY(d.have_distance);
        QVERIFY2(std::fabs(d.distance_to_line - refDistance) <= 0.0005 * std::fabs(refDistance) + 0.05,
                 qPrintable(QString("%1 against %2").arg(d.distance_to_line).arg(refDistance)));
        QVERIFY(d.have_late);
        QVERIFY2(std::fabs(d.seconds_late - refLate) <= 0.1,
                 qPrintable(QString("%1 against %2").arg(d.seconds_late).arg(refLate)));
        double east = 0, north = 0;
        QVERIFY(axistext::lineVector(theStartLine, east, north));
        const double bias = axistext::biasAlong(east, north, axis);
        QVERIFY2(std::fabs(bias - refBias) <= 0.0005 * lineLength,
                 qPrintable(QString("%1 against %2").arg(bias).arg(refBias)));
        if (QByteArray(QTest::currentDataTag()) == "IJsselmeer") {
            // True wind from 40 degrees.
            const double refWind = toLeft[1] * std::cos((toLeft[0] - 40) * rad);
            QVERIFY(std::fabs(refWind - -69.46) < 0.02);
            QVERIFY(std::fabs(axistext::biasAlong(east, north, 40) - refWind) <= 0.0005 * lineLength);
        }
    }

    // Lines and positions that give no distance, and the signs about a
    // line whose left end lies west of its right end.
    void usableLines_data()
    {
        QTest::addColumn<double>("leftWest"); // metres west of the right end
        QTest::addColumn<double>("rightLon");
        QTest::addColumn<double>("shipNorth"); // metres north of the middle
        QTest::addColumn<bool>("have");
        QTest::addColumn<double>("distance");
        QTest::newRow("south") << 100.0 << -1.0 << -30.0 << true << 30.0;
        QTest::newRow("north, over the line") << 100.0 << -1.0 << 30.0 << true << -30.0;
        QTest::newRow("4.9 m") << 4.9 << -1.0 << -30.0 << false << 0.0;
        QTest::newRow("10001 m") << 10001.0 << -1.0 << -30.0 << false << 0.0;
        QTest::newRow("right end at longitude 0, south") << 100.0 << 0.0 << -30.0 << true << 30.0;
        QTest::newRow("right end at longitude 0, north") << 100.0 << 0.0 << 30.0 << true << -30.0;
    }

    void usableLines()
    {
        QFETCH(double, leftWest);
        QFETCH(double, rightLon);
        QFETCH(double, shipNorth);
        QFETCH(bool, have);
        QFETCH(double, distance);
        // A usable line first: a right end of no use must not leave its
        // frame behind.
        setLine(50, -1.002, 50, -1.0);
        CSimpleGrid grid;
        grid.SetOrigin(50, rightLon);
        double lat = 0, lon = 0, shipLat = 0, shipLon = 0;
        grid.xy_to_latlon(-leftWest, 0, lat, lon);
        grid.xy_to_latlon(-leftWest / 2, shipNorth, shipLat, shipLon);
        setLine(lat, lon, 50, rightLon);
        fix(shipLat, shipLon, GetTimeNow());
        QCOMPARE(theDistanceToStart.have_distance, have);
        if (have)
            QVERIFY(std::fabs(theDistanceToStart.distance_to_line - distance) < 0.01);
    }

    // Lines on the prime meridian and on the equator are real lines: the
    // distance on both sides of each, and the early/late estimate on the
    // pre-start side, against GeodSolve, in the record and in the items.
    // Each line goes out as a sentence and, received back, is the same line.
    void linesOnZero()
    {
        racetest::LiveItem distance(89), early(90);
        QVERIFY(distance.item && early.item);
        const struct
        {
            const char *name;
            double rightLat, rightLon, leftLat, leftLon;
        } lines[] = {
            {"right end on 0", 51.4769, 0.0, 51.4769, -0.0030},
            {"left end on 0", 51.4500, 0.0029, 51.4500, 0.0},
            {"across 0", 49.4900, 0.0012, 49.4912, -0.0013},
            {"right end on the equator", 0.0, -30.0, 0.0, -30.0018},
            {"across the equator", -0.0006, 9.0, 0.0009, 9.0},
            {"on the equator across 0", 0.0, 0.0010, 0.0, -0.0008},
        };
        int compared = 0, estimates = 0;
        for (const auto &l : lines) {
            const QString name(l.name);
            const RaceStartGeodesic geodesic({l.rightLat, l.rightLon}, {l.leftLat, l.leftLon});
            QVERIFY2(geodesic.valid(), l.name);
            QVERIFY2(geodesic.length() > 150 && geodesic.length() < 250, l.name);
            SentLines sent;
            setLine(l.leftLat, l.leftLon, l.rightLat, l.rightLon);
            QVERIFY2(theStartLine.haveBothEnds(), l.name);
            QCOMPARE(sent.lines.size(), 1);
            const QString body = QString::asprintf("$POVI,SetStartLine,%.6f,%.6f,%.6f,%.6f", l.leftLat, l.leftLon,
                                                   l.rightLat, l.rightLon);
            QVERIFY2(sent.lines[0].startsWith(body + "*"), qPrintable(sent.lines[0]));

            for (double off : {-40.0, 40.0}) {
                const QString side = name + (off < 0 ? ", pre-start side" : ", over the line");
                const QList<double> ship = geodesic.offMiddle(off);
                QCOMPARE(ship.size(), 3);
                const double reference = geodesic.distanceOf(ship);
                QVERIFY2(std::fabs(std::fabs(reference) - 40) < 0.5, qPrintable(side));
                const double now = GetTimeNow();
                theStartTime.time_of_start = now + 60;
                // Heading square across the line at 5 kn.
                fix(ship[0], ship[1], now, geodesic.azimuth() + 90, 5);
                const CDataDistanceToStart &d = theDistanceToStart;
                QVERIFY2(d.have_distance, qPrintable(side));
                QVERIFY2(std::fabs(d.distance_to_line - reference) <= 0.0005 * std::fabs(reference) + 0.05,
                         qPrintable(QString("%1: %2 against %3").arg(side).arg(d.distance_to_line).arg(reference)));
                ++compared;
                QCOMPARE(distance.text().value, raceDistanceText(d.distance_to_line));
                QVERIFY(!distance.text().value.empty());
                if (off < 0) {
                    const double refLate = reference / (5 * kKnot) - 60;
                    QVERIFY2(d.have_late && std::fabs(d.seconds_late - refLate) <= 0.1,
                             qPrintable(QString("%1: %2 against %3").arg(side).arg(d.seconds_late).arg(refLate)));
                    ++estimates;
                    QCOMPARE(early.text().title, std::string("Early (s)"));
                    QCOMPARE(early.text().value, formatFixed(std::nearbyint(d.seconds_late), 0));
                } else {
                    QVERIFY2(!d.have_late, qPrintable(side));
                    QCOMPARE(early.text().value, std::string());
                }
            }

            // The sentence received back gives the same line, ends set.
            setLine(0, 0, 0, 0);
            QVERIFY(!theStartLine.left_set && !theStartLine.right_set);
            QVERIFY(receive(body.toLatin1().constData()));
            QVERIFY2(theStartLine.haveBothEnds(), l.name);
            QCOMPARE(theStartLine.left_lat, l.leftLat);
            QCOMPARE(theStartLine.left_lon, l.leftLon);
            QCOMPARE(theStartLine.right_lat, l.rightLat);
            QCOMPARE(theStartLine.right_lon, l.rightLon);
        }
        QCOMPARE(compared, 12);
        QCOMPARE(estimates, 6);
    }

    // The settings file keeps writing (0, 0) for an end not set, and only
    // that pair reads back as not set: ends with a zero latitude or
    // longitude come back as positions.
    void storedEnds()
    {
        const struct
        {
            const char *name;
            double leftLat, leftLon, rightLat, rightLon;
            bool leftSet, rightSet;
        } cases[] = {
            {"right end on 0", 51.4769, -0.0030, 51.4769, 0.0, true, true},
            {"equator", 0.0, -30.0018, 0.0, -30.0, true, true},
            {"left end not set", 0, 0, 0.0, 8.5, false, true},
            {"no ends", 0, 0, 0, 0, false, false},
        };
        // A double is stored as the hex of its eight bytes.
        auto stored = [](const char *key) {
            double value = NAN;
            for (const QString &line : settingsText().split('\n')) {
                const QByteArray bytes = QByteArray::fromHex(line.section('=', 1).toLatin1());
                if (line.startsWith(QString("CDataStartLine:") + key + "=") && bytes.size() == sizeof value)
                    std::memcpy(&value, bytes.constData(), sizeof value);
            }
            return value;
        };
        for (const auto &c : cases) {
            setLine(c.leftLat, c.leftLon, c.rightLat, c.rightLon, 25);
            QVERIFY(startdata::saveLine());
            QCOMPARE(stored("left_lat"), c.leftLat);
            QCOMPARE(stored("left_lon"), c.leftLon);
            QCOMPARE(stored("right_lat"), c.rightLat);
            QCOMPARE(stored("right_lon"), c.rightLon);
            theStartLine = CDataStartLine();
            PersistantData::LoadAll("test");
            CUnits::Default->set_unit_family(CUnits::metric);
            CUnits::Default->bearings = 0;
            QVERIFY2(theStartLine.left_set == c.leftSet && theStartLine.right_set == c.rightSet, c.name);
            QCOMPARE(theStartLine.left_lat, c.leftLat);
            QCOMPARE(theStartLine.left_lon, c.leftLon);
            QCOMPARE(theStartLine.right_lat, c.rightLat);
            QCOMPARE(theStartLine.right_lon, c.rightLon);
            QCOMPARE(theStartLine.axis, 25.0f);
        }
        // One coordinate edited to 0 is still a position.
        setLine(51.4769, -0.0030, 51.4769, 0.0015);
        QVERIFY(PersistantData::SetValue("CDataStartLine:right_lon", "0.0"));
        QVERIFY(theStartLine.right_set);
        QCOMPARE(theStartLine.right_lon, 0.0);
        QVERIFY(theDistanceToStart.line_grid.isValid());
    }

    // The items follow a line that becomes unusable at once, and show
    // their values again when it is usable: a good line pinged again to a
    // 3 m one, an end refused when the settings are loaded, and a lost fix.
    // The good line's distances against GeodSolve.
    void itemsFollowALineThatGoes()
    {
        std::vector<std::string> told;
        MessageBoxPresenter previous = setMessageBoxPresenter([&](CMessageBoxRequest &box) { told.push_back(box.text); });
        racetest::LiveItem distance(89), early(90), biasAxis(107), biasWind(108), pingRight(91), pingLeft(92);
        auto ping = [](racetest::LiveItem &button, const QList<double> &at) {
            fix(at[0], at[1], GetTimeNow());
            static_cast<CDisplayView::CItemButton *>(button.item.get())->OnClick();
        };
        // Axis and wind 350: the left end lies further up both.
        theStartLine.axis = 350;
        auto wind = [] {
            CDataTrueWind::theTrueWind.damping.direction = 350;
            CDataTrueWind::theTrueWind.damping.unit_east = float(std::sin(350 * M_PI / 180));
            CDataTrueWind::theTrueWind.damping.unit_north = float(std::cos(350 * M_PI / 180));
            Listener<CDataTrueWind>::Publish(CDataTrueWind::theTrueWind);
        };
        // The right end on the prime meridian, the left end 200 m west.
        const QList<double> right{51.4769, 0.0};
        const QList<double> left = directRaceStart(right[0], right[1], 270, 200);
        const QList<double> near = directRaceStart(right[0], right[1], 270, 3);
        QCOMPARE(left.size(), 3);
        QCOMPARE(near.size(), 3);
        const RaceStartGeodesic geodesic(right, left);
        QVERIFY(geodesic.valid());
        const QList<double> ship = geodesic.offMiddle(-200);
        QCOMPARE(ship.size(), 3);
        const double reference = geodesic.distanceOf(ship);
        QVERIFY(std::fabs(reference - 200) < 0.5);

        // Shows the good line; false when a value is not what it should be.
        auto showsLine = [&] {
            const double now = GetTimeNow();
            theStartTime.time_of_start = now + 100;
            fix(ship[0], ship[1], now, 0, 5);
            wind();
            const CDataDistanceToStart &d = theDistanceToStart;
            return d.have_distance && std::fabs(d.distance_to_line - reference) < 0.15 && d.have_late &&
                   distance.text().value == raceDistanceText(d.distance_to_line) && distance.text().units == "km" &&
                   early.text().value == formatFixed(std::nearbyint(d.seconds_late), 0) &&
                   biasAxis.text().value.find('<') == 0 && biasWind.text().value.find('<') == 0;
        };
        auto showsNothing = [&] {
            return !theDistanceToStart.have_distance && !theDistanceToStart.have_late && distance.text().value.empty() &&
                   early.text().value.empty() && biasAxis.text().value == "---" && biasWind.text().value == "---";
        };

        ping(pingRight, right);
        ping(pingLeft, left);
        QVERIFY(theStartLine.haveBothEnds());
        QCOMPARE(theStartLine.right_lon, 0.0);
        QVERIFY(showsLine());
        QCOMPARE(distance.text().value, std::string("0.20"));

        // Pinged again to a 3 m line: nothing shown, at once and after.
        ping(pingLeft, near);
        QVERIFY(showsNothing());
        fix(ship[0], ship[1], GetTimeNow(), 0, 5);
        wind();
        QVERIFY(showsNothing());
        ping(pingLeft, left);
        QVERIFY(showsLine());

        // An end refused on loading.
        QVERIFY(PersistantData::SetValue("CDataStartLine:left_lon", "181.0"));
        QVERIFY(!theStartLine.left_set);
        QVERIFY(showsNothing());
        ping(pingLeft, left);
        QVERIFY(showsLine());

        // The fix lost: no distance and no estimate.
        fix(ship[0], ship[1], GetTimeNow(), 0, 5, 0);
        QVERIFY(distance.text().value.empty());
        QVERIFY(early.text().value.empty());
        QVERIFY(showsLine());
        QVERIFY(told.empty());
        setMessageBoxPresenter(previous);
    }

    // Only a fix with a full, plausible date moves the program clock.
    void programClock_data()
    {
        QTest::addColumn<double>("fixTime");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("taken");
        const double now = GetTimeNow();
        QTest::newRow("dated fix") << now + 3.5 << 1 << true;
        QTest::newRow("time of day only (1970)") << 43200.0 << 1 << false;
        QTest::newRow("week rollover") << now - 1024 * 7 * 86400.0 << 1 << false;
        QTest::newRow("simulated") << now + 3.5 << 3 << false;
    }

    void programClock()
    {
        QFETCH(double, fixTime);
        QFETCH(int, status);
        QFETCH(bool, taken);
        CDataSource::timestamp_correction = 0;
        fix(50, -1, fixTime, 0, 0, status);
        if (taken)
            QVERIFY(std::fabs(CDataSource::timestamp_correction - 3.5) < 1);
        else
            QCOMPARE(CDataSource::timestamp_correction, 0.0);
        CDataSource::timestamp_correction = 0;
    }

    // What the program sends, and that every line is a valid NMEA sentence.
    void sentSentences()
    {
        SentLines sent;
        theStartTime.time_of_start = 1765800000.4;
        startdata::publish(theStartTime);
        setLine(0, 0, 50.0, -1.0);         // one end: nothing
        setLine(50.0, -1.001398, 50.0, -1.0);
        QCOMPARE(sent.lines.size(), 2);
        QVERIFY(sent.lines[0].startsWith("$POVI,SetStartTimer,1765800000,5*"));
        QVERIFY(sent.lines[1].startsWith("$POVI,SetStartLine,50.000000,-1.001398,50.000000,-1.000000*"));

        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(sent.lines.join('\n').toLatin1() + '\n');
        file.close();
        QProcess python;
        python.start("/usr/bin/python3",
                     {"-c", "import sys, pynmea2\n"
                            "n = 0\n"
                            "for line in open(sys.argv[1]):\n"
                            "    pynmea2.parse(line.strip(), check=True)\n"
                            "    n += 1\n"
                            "print(n)\n",
                      file.fileName()});
        QVERIFY(python.waitForFinished());
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("2"));
    }

    // Received sentences: applied, saved and republished, never echoed; a
    // sentence that cannot be a start is refused; a repeat saves nothing.
    void receivedSentences_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("applied");
        QTest::newRow("timer") << "$POVI,SetStartTimer,1765800300,5" << true;
        QTest::newRow("line") << "$POVI,SetStartLine,50.0,-1.001398,50.0,-1.0" << true;
        QTest::newRow("left end only") << "$POVI,SetStartLine,50.0,-1.001398" << true;
        QTest::newRow("nan start") << "$POVI,SetStartTimer,nan,5" << false;
        QTest::newRow("infinite start") << "$POVI,SetStartTimer,inf,5" << false;
        QTest::newRow("negative period") << "$POVI,SetStartTimer,1765800300,-5" << false;
        QTest::newRow("period past int") << "$POVI,SetStartTimer,1765800300,99999999999" << false;
        QTest::newRow("latitude 91") << "$POVI,SetStartLine,91.0,-1.0,50.0,-1.0" << false;
        QTest::newRow("longitude 181") << "$POVI,SetStartLine,50.0,-181.0,50.0,-1.0" << false;
        QTest::newRow("nan position") << "$POVI,SetStartLine,50.0,nan,50.0,-1.0" << false;
    }

    void receivedSentences()
    {
        QFETCH(QString, line);
        QFETCH(bool, applied);
        theStartLine.axis = 33;
        startdata::saveTimer();
        startdata::saveLine();
        const CDataStartTimer timerBefore = theStartTime;
        const CDataStartLine lineBefore = theStartLine;
        SentLines sent;
        const ino_t before = settingsInode();
        receive(line.toLatin1().constData());
        QVERIFY(sent.lines.isEmpty());
        const bool changed = std::memcmp(&timerBefore, &theStartTime, sizeof timerBefore) != 0 ||
                             theStartLine.left_lon != lineBefore.left_lon ||
                             theStartLine.right_lat != lineBefore.right_lat;
        QCOMPARE(changed, applied);
        QCOMPARE(settingsInode() != before, applied);
        QVERIFY(std::isfinite(theStartTime.time_of_start));
        QCOMPARE(theStartLine.axis, 33.0f);
        if (QByteArray(QTest::currentDataTag()) == "left end only") {
            QVERIFY(theStartLine.left_set);
            QVERIFY(!theStartLine.right_set);
        }
        if (applied) {
            // The same sentence again changes and saves nothing.
            const ino_t saved = settingsInode();
            receive(line.toLatin1().constData());
            QCOMPARE(settingsInode(), saved);
        }
    }

    // Stepped fixes through a start: one page change at the gun, one new
    // track at 120 s, nothing on the first fix after start-up.
    void startEvents()
    {
        Pages pages;
        const double t0 = GetTimeNow();
        theStartTime.time_of_start = t0 + 300;
        theStartTime.after_start_page[0] = 112;
        theStartTime.new_track_at_start = true;
        CTrackManager::doRecordTrack = false;
        const size_t tracksBefore = g_track_manager.size();
        theDistanceToStart.seconds_to_start = 0; // as at start-up
        for (double t = 0; t <= 320; t += 10)
            fix(50, -1, t0 + t);
        QCOMPARE(pages.shown.size(), size_t(1));
        QCOMPARE(pages.shown[0]->name, std::string("Page 2"));
        QCOMPARE(g_track_manager.size(), tracksBefore + 1);
        QCOMPARE(g_track_manager.back()->name, "Start at " + CUnits::FormatTimeOfDay(t0 + 300));
        QVERIFY(CTrackManager::doRecordTrack);
        g_track_manager.stopTrackRecording();

        // Start-up with the start already past: no event on the first fix.
        theDistanceToStart.seconds_to_start = 0;
        fix(50, -1, t0 + 400);
        QCOMPARE(pages.shown.size(), size_t(1));
        // A start set less than 120 s ahead, while none was set, starts the
        // track at once.
        theStartTime.time_of_start = 0;
        startdata::publish(theStartTime);
        const size_t tracks = g_track_manager.size();
        theStartTime.time_of_start = t0 + 460;
        startdata::publish(theStartTime);
        QCOMPARE(g_track_manager.size(), tracks + 1);
        g_track_manager.stopTrackRecording();
        CDataSource::timestamp_correction = 0;
    }

    // The countdown, distance and early/late texts.
    void timerTexts()
    {
        racetest::LiveItem timer(84), distance(89), early(90);
        QVERIFY(timer.item && distance.item && early.item);
        QCOMPARE(timer.text().title, std::string("Time till start"));
        startdata::publish(theStartTime);
        QCOMPARE(timer.text().value, std::string("---"));
        theStartTime.time_of_start = CHeartbeat::Timestamp() + 300;
        startdata::publish(theStartTime);
        QCOMPARE(timer.text().title, std::string("Time to start"));
        QCOMPARE(timer.text().value, CUnits::FormatElapsedTime(300));
        theStartTime.time_of_start = CHeartbeat::Timestamp() - 10;
        startdata::publish(theStartTime);
        QCOMPARE(timer.text().title, std::string("Time since start"));
        QCOMPARE(timer.text().value, "+" + CUnits::FormatElapsedTime(10));
        theStartTime.time_of_start = 0;
        startdata::publish(theStartTime);
        QCOMPARE(timer.text().title, std::string("Time till start"));
        QCOMPARE(timer.text().value, std::string("---"));

        const struct
        {
            double late;
            const char *title, *value;
        } cases[] = {{12.4, "Late (s)", "+12"}, {-12.4, "Early (s)", "-12"}, {0, "Late (s)", "+0"},
                     {-0.3, "Late (s)", "+0"},  {-0.6, "Early (s)", "-1"},  {0.4, "Late (s)", "+0"}};
        for (const auto &c : cases) {
            theDistanceToStart.have_distance = true;
            theDistanceToStart.distance_to_line = -15.2;
            theDistanceToStart.have_late = true;
            theDistanceToStart.seconds_late = c.late;
            Listener<CDataDistanceToStart>::Publish(theDistanceToStart);
            QCOMPARE(early.text().title, std::string(c.title));
            QCOMPARE(early.text().value, std::string(c.value));
        }
        std::string value, unit;
        CUnits::Default->FormatDistance(-15.2f, value, unit);
        QCOMPARE(distance.text().value, value);
        QCOMPARE(distance.text().units, unit);
        theDistanceToStart.have_late = false;
        Listener<CDataDistanceToStart>::Publish(theDistanceToStart);
        QCOMPARE(early.text().value, std::string());
        // A hair over the line reads 0, not -0.
        theDistanceToStart.distance_to_line = -0.001;
        Listener<CDataDistanceToStart>::Publish(theDistanceToStart);
        QCOMPARE(distance.text().value, std::string("0.00"));
        // At the gun itself.
        theStartTime.time_of_start = CHeartbeat::Timestamp();
        startdata::publish(theStartTime);
        QCOMPARE(timer.text().value, "+" + CUnits::FormatElapsedTime(0));
        theStartTime.time_of_start = 0;
    }

    // A ping takes the fix and is saved at once (a crash right after it
    // keeps it); without a fix it changes nothing and says so.
    void pings()
    {
        std::vector<std::string> told;
        MessageBoxPresenter previous = setMessageBoxPresenter([&](CMessageBoxRequest &box) { told.push_back(box.text); });
        racetest::LiveItem right(91), left(92), start(93);
        QCOMPARE(right.button().label, std::string("Ping Right"));
        QCOMPARE(left.button().label, std::string("Ping Left"));
        QCOMPARE(start.button().label, std::string("Start"));
        SentLines sent;

        ownRaceStart().fix_status = 0;
        ownRaceStart().latitude = 999;
        static_cast<CDisplayView::CItemButton *>(right.item.get())->OnClick();
        QCOMPARE(told.size(), size_t(1));
        QCOMPARE(told[0], std::string(DisplayStartPing::kNoFix));
        QVERIFY(!theStartLine.right_set);

        fix(50.0, -1.0, GetTimeNow());
        static_cast<CDisplayView::CItemButton *>(right.item.get())->OnClick();
        QVERIFY(sent.lines.isEmpty()); // one end only
        QVERIFY(!CDataStartLine::persistor.modified);
        QVERIFY(settingsText().contains("CDataStartLine:right_lat="));
        fix(50.0, -1.0028, GetTimeNow()); // about 200 m west
        static_cast<CDisplayView::CItemButton *>(left.item.get())->OnClick();
        QCOMPARE(sent.lines.size(), 1);
        QVERIFY(sent.lines[0].startsWith("$POVI,SetStartLine,"));
        fix(49.999, -1.0014, GetTimeNow());
        QVERIFY(theDistanceToStart.have_distance);

        const double before = CHeartbeat::Timestamp();
        static_cast<CDisplayView::CItemButton *>(start.item.get())->OnClick();
        QVERIFY(std::fabs(theStartTime.time_of_start - (before + 300)) < 2);
        QVERIFY(!CDataStartTimer::persistor.modified);
        QVERIFY(sent.lines.last().startsWith("$POVI,SetStartTimer,"));
        setMessageBoxPresenter(previous);
    }

    // The axis items' texts.
    void axisTexts()
    {
        racetest::LiveItem axisItem(109), cog(110), heading(106), vmg(134), biasAxis(107), biasWind(108), wind(105);
        for (const racetest::LiveItem *i : {&axisItem, &cog, &heading, &vmg, &biasAxis, &biasWind, &wind})
            QVERIFY(i->item);

        const struct
        {
            float axis, course;
            const char *text;
        } courses[] = {{0, 350, "-010"}, {350, 10, "+020"}, {0, 12.5f, "+012"}, {0, 12.6f, "+013"}, {0, 359.7f, "+000"}, {0, 0.3f, "+000"}, {0, 359.4f, "-001"}};
        CDataSpeedDirection motion;
        for (const auto &c : courses) {
            setLine(0, 0, 0, 0, c.axis);
            motion.gps_course = c.course;
            Listener<CDataSpeedDirection>::Publish(motion);
            QCOMPARE(cog.text().value, std::string(c.text));
        }
        setLine(0, 0, 0, 0, 90);
        motion.compass.heading = 90;
        Listener<CDataSpeedDirection>::Publish(motion);
        QCOMPARE(heading.text().value, std::string("+000"));
        motion.compass.heading = 999;
        Listener<CDataSpeedDirection>::Publish(motion);
        QCOMPARE(heading.text().value, std::string("---"));

        setLine(0, 0, 0, 0, 0);
        motion.direction_source = CDataSpeedDirection::SOURCE_GPS;
        motion.gps_speed = 6;
        motion.dir_east = float(std::sin(M_PI / 3));
        motion.dir_north = 0.5f;
        Listener<CDataSpeedDirection>::Publish(motion);
        std::string expected;
        CUnits::Default->FormatSpeedValue(3.0f, expected);
        QCOMPARE(vmg.text().value, expected);
        // Drifting a hair away from the axis: 0, not -0.
        motion.gps_speed = 0.001f;
        motion.dir_east = 0;
        motion.dir_north = -1;
        Listener<CDataSpeedDirection>::Publish(motion);
        CUnits::Default->FormatSpeedValue(0.0f, expected);
        QCOMPARE(vmg.text().value, expected);

        // Left end 100 m due west: the right end lies further up an axis
        // of 10, the left end further up one of 350.
        CSimpleGrid grid;
        grid.SetOrigin(50, -1);
        double lat = 0, lon = 0;
        grid.xy_to_latlon(-100, 0, lat, lon);
        std::string d;
        CUnits::Default->FormatDistance(17.4f, d);
        setLine(lat, lon, 50, -1, 10);
        QCOMPARE(biasAxis.text().value, ">" + d + ">10\xC2\xB0");
        QCOMPARE(biasAxis.text().title, std::string("Start Line vs 010\xC2\xB0T"));
        setLine(lat, lon, 50, -1, 350);
        QCOMPARE(biasAxis.text().value, "<" + d + "<10\xC2\xB0");
        QCOMPARE(axisItem.text().value, std::string("350\xC2\xB0T"));

        // The wind bias follows the next wind; a 4 m line shows "---".
        CDataTrueWind::theTrueWind.damping.direction = 40;
        CDataTrueWind::theTrueWind.damping.unit_east = float(std::sin(40 * M_PI / 180));
        CDataTrueWind::theTrueWind.damping.unit_north = float(std::cos(40 * M_PI / 180));
        Listener<CDataTrueWind>::Publish(CDataTrueWind::theTrueWind);
        QVERIFY(biasWind.text().value.rfind(">", 0) == 0);
        QCOMPARE(wind.text().value, std::string("+050"));
        grid.xy_to_latlon(-4, 0, lat, lon);
        setLine(lat, lon, 50, -1, 350);
        QCOMPARE(biasAxis.text().value, std::string("---"));
        Listener<CDataTrueWind>::Publish(CDataTrueWind::theTrueWind);
        QCOMPARE(biasWind.text().value, std::string("---"));

        // Magnetic bearings rewrite the axis texts at once.
        CUnits::Default->bearings = 1;
        CUnits::Default->magnetic_variation = -3;
        Listener<CUnits>::Publish(*CUnits::Default);
        QCOMPARE(axisItem.text().value, std::string("353\xC2\xB0M"));
        QCOMPARE(cog.text().title, std::string("COG vs 353\xC2\xB0M"));
        CUnits::Default->bearings = 0;
        CUnits::Default->magnetic_variation = 0;
        Listener<CUnits>::Publish(*CUnits::Default);
    }

    // A line square to the axis, or nearly, reads 0 degrees on every axis,
    // never -0, whatever the sign of the rounding noise.
    void biasNeverNegativeZero()
    {
        int texts = 0;
        for (int axis = 0; axis < 360; ++axis) {
            for (double off : {-0.3, 0.0, 0.3}) {
                const double bearing = (axis - 90 + off) * M_PI / 180; // right end to left end
                for (bool noNegativeAngle : {false, true}) {
                    const std::string text = axistext::lineBias(*CUnits::Default, 100 * std::sin(bearing),
                                                                100 * std::cos(bearing), axis, noNegativeAngle);
                    QVERIFY2(text.find("-0") == std::string::npos, text.c_str());
                    const std::string angle = text.size() > 4 ? text.substr(text.size() - 4) : text;
                    QVERIFY2(angle == "<0\xC2\xB0" || angle == ">0\xC2\xB0", text.c_str());
                    ++texts;
                }
            }
        }
        QCOMPARE(texts, 2160);
    }

    // Old settings with an unwrapped axis or positions off the globe.
    void loadedSettingsAreSane()
    {
        QVERIFY(PersistantData::SetValue("CDataStartLine:axis", "400.0"));
        QVERIFY(PersistantData::SetValue("CDataStartLine:left_lat", "95.5"));
        QCOMPARE(theStartLine.axis, 40.0f);
        QCOMPARE(theStartLine.left_lat, 0.0);
        QVERIFY(!theStartLine.left_set);
    }
};

QTEST_MAIN(tst_RaceStart)
#include "tst_RaceStart.moc"
