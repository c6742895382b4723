// Data under the locales a user's desktop may set. A Qt program takes the C
// library's locale from LANG; under de_DE (and tr_TR) the C library reads
// and writes ',' for the decimal mark, and under tr_TR its toupper leaves
// 'i' as it is. Every reader and writer of numbers in files, sentences and
// links runs here under the C locale, de_DE and tr_TR, and each gives the
// same result, checked against an independent decode where one exists
// (gpsd's decode of real captures, NOAA's magnetic test values, gpsbabel and
// GDAL reading the written GPX, PROJ for a typed grid reference). Names,
// extensions, link schemes and searches match ASCII letters alike under the
// C locale and tr_TR.
#include "app/ActivityLinks.h"
#include "catalogue/ChartList.h"
#include "catalogue/SelectMapTypes.h"
#include "charts/PolynomialProjection.h"
#include "core/Attributes.h"
#include "core/MagneticModel.h"
#include "core/XMLParse.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/platform_utils.h"
#include "core/treeviewnode.h"
#include "core/units_position.h"
#include "core/utils.h"
#include "input/Feed_AutopilotRMB.h"
#include "input/OverlayGPSPosition.h"
#include "input/NMEA_GPS.h"
#include "input/NMEA_POVI_Start.h"
#include "input/NMEASentence.h"
#include "instruments/StartData.h"
#include "overlays/GPXOutput.h"
#include "overlays/GPXReader.h"
#include "overlays/IconManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "ui/FieldText.h"

#include "catalogue/ChartFixture.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Uses fixed notation with the given number of decimals; QString::number ignores the C library's
// locale, so every formatted result in these cases uses '.' whatever LANG is.
QString number(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Returns the marker "<missing>" when the file cannot be opened, so a lost file shows up in the
// compared text instead of reading as empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ---- NMEA --------------------------------------------------------------------------

struct FixSink : Listener<CNMEA_GPS::RMC>, Listener<CNMEA_GPS::GGA>
{
    // fixesAgainstPynmea2 resets fix before each sentence, so a sentence that publishes nothing is
    // reported instead of reusing the previous fix.
    bool fix = false;
    // time holds RMC's fix_time (seconds since 1970) or GGA's utc (seconds of the day), matching
    // the two meanings the independent decode prints.
    double lat = 0, lon = 0, time = 0;
    float speed = 0;
    void OnUpdate(CNMEA_GPS::RMC &s) override
    {
        fix = s.has_position;
        lat = s.latitude, lon = s.longitude, time = s.fix_time, speed = s.speed;
    }
    // GGA leaves speed as the last RMC set it; the caller compares speed only on rows where the
    // decode gives a speed of zero or more.
    void OnUpdate(CNMEA_GPS::GGA &s) override
    {
        fix = s.has_position;
        lat = s.latitude, lon = s.longitude, time = s.utc;
    }
};

// An independent NMEA library's decode of every RMC and GGA sentence of the
// captures: file, line, latitude, longitude, time (of the day for GGA, since
// 1970 for RMC) and RMC speed in knots, one JSON array per line.
const char kIndependentDecode[] = R"(
import calendar, json, sys, pynmea2
for name in sys.argv[1:]:
    for number, line in enumerate(open(name, errors="replace"), 1):
        line = line.strip()
        if line[3:6] not in ("RMC", "GGA"):
            continue
        try:
            m = pynmea2.parse(line, check=True)
            lat, lon = m.latitude, m.longitude
        except Exception:
            continue
        if not m.lat:
            continue
        t = m.timestamp
        day = t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6
        speed = -1
        if line[3:6] == "RMC":
            day += calendar.timegm(m.datestamp.timetuple())
            speed = float(m.spd_over_grnd or 0)
        print(json.dumps([name, number, lat, lon, day, speed]))
)";

// Every RMC and GGA fix of three receivers' captures (both hemispheres,
// both sides of Greenwich) against that decode: positions to a
// nanodegree, times to the millisecond, speeds to a float's precision.
QString fixesAgainstPynmea2()
{
    // Three receivers' captures; the same full paths go to the script and key the map of lines, so
    // want[0] finds its file.
    QStringList files;
    for (const char *name : {"gpsd_bundg_zeus_9.nmea", "gpsd_ublox-zed-f9p-nmea.nmea", "gpsd_GPSmap-76S.nmea"})
        files << ovtest::sharedDir() + "/testdata/nmea/" + name;
    QProcess decode;
    // The script is passed with -c and the paths follow as its arguments; it prints one JSON array
    // per accepted RMC or GGA line.
    decode.start(ovtest::python(), QStringList{"-c", kIndependentDecode} + files);
    // A missing interpreter, a timeout or a failing script becomes the returned text, which cannot
    // equal the expected row and so fails it.
    if (!decode.waitForFinished(ovtest::kHangMs) || decode.exitCode() != 0)
        return "no independent decode: " + QString::fromLocal8Bit(decode.readAllStandardError());
    QMap<QString, QList<QByteArray>> lines;
    for (const QString &file : files) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return "cannot read " + file;
        // Lines keep any '\r'; trimmed() below strips it before the sentence is dispatched.
        lines[file] = in.readAll().split('\n');
    }
    FixSink sink;
    int compared = 0, speeds = 0;
    // The empty text after the last newline parses to an empty array and is skipped by the isEmpty
    // check.
    for (const QByteArray &row : decode.readAllStandardOutput().split('\n')) {
        const QJsonArray want = QJsonDocument::fromJson(row).array();
        if (want.isEmpty())
            continue;
        const QString file = want[0].toString();
        const int lineNumber = want[1].toInt();
        // The script numbers lines from 1, hence lineNumber - 1; value() gives an empty array for
        // a line past the end, which then reads no fix.
        QByteArray text = lines[file].value(lineNumber - 1).trimmed();
        sink.fix = false;
        // text is a writable copy because DispatchSentence takes a non-const char pointer.
        CNMEASentence::DispatchSentence(text.data(), nullptr);
        const QString where = QString("%1 line %2: ").arg(QFileInfo(file).fileName()).arg(lineNumber);
        if (!sink.fix)
            return where + "no fix read";
        // 1e-9 degrees is the nanodegree the case promises.
        if (std::fabs(sink.lat - want[2].toDouble()) > 1e-9 || std::fabs(sink.lon - want[3].toDouble()) > 1e-9)
            return where + QString("%1 %2, decoded %3 %4")
                               .arg(number(sink.lat, 9), number(sink.lon, 9))
                               .arg(want[2].toDouble(), 0, 'f', 9)
                               .arg(want[3].toDouble(), 0, 'f', 9);
        // 0.0005 s either way is agreement to the millisecond.
        if (std::fabs(sink.time - want[4].toDouble()) > 0.0005)
            return where + QString("time %1, decoded %2").arg(number(sink.time, 3), number(want[4].toDouble(), 3));
        // The decode writes -1 for GGA rows, so only RMC speeds are compared and counted.
        if (want[5].toDouble() >= 0) {
            if (std::fabs(sink.speed - want[5].toDouble()) > 1e-5)
                return where + QString("speed %1, decoded %2").arg(sink.speed).arg(want[5].toDouble());
            ++speeds;
        }
        ++compared;
    }
    // The expected row is 366 fixes, 187 of them with speeds.
    return QString("%1 fixes agree, %2 with speeds").arg(compared).arg(speeds);
}

QString nmeaFields()
{
    // GetLat reads "5045.67800","N" as 50 + 45.678/60 = 50.7613, and GetUTC reads "094736.25" as
    // 9*3600 + 47*60 + 36.25 = 35256.25 seconds of the day.
    char lat[] = "5045.67800", north[] = "N";
    char *fields[] = {lat, north};
    float value = 0;
    // Under de_DE a strtod-based read would stop at the '.' and give 12; the expected value is
    // 12.75.
    const bool read = CNMEASentence::GetFloat("12.75", value);
    return QString("%1 %2 %3").arg(number(CNMEASentence::GetLat(fields), 6),
                                   number(CNMEASentence::GetUTC("094736.25"), 2),
                                   read ? number(value, 2) : QString("none"));
}

QString autopilotRmb()
{
    int identity = 0;
    CDataGotoMark g;
    g.mark = reinterpret_cast<COverlayMark *>(&identity);
    // The expected sentence carries this name as "BUOY1", upper-cased and without the space.
    g.mark_name = "Buoy 1";
    // The origin goes out as 5045.678,N and 00117.890,W: 0.7613*60 = 45.678 and 0.29817*60 =
    // 17.890 minutes.
    g.grid.SetOrigin(50.7613, -1.29817);
    // 123.4 m / 1852 = 0.06663 nautical miles, sent with 'L'.
    g.cross_track = 123.4f; // right of the leg: steer left
    // The distance is in metres; 1852 times 2.70005 comes back out as 2.70005 nautical miles.
    g.distance = float(1852 * 2.70005);
    g.bearing = 45.5f;
    // With fix_status 0 the expected sentence carries 0.00 in the field after the bearing.
    COverlayGPSPosition::theLatestPosition.fix_status = 0; // no speed made good
    CFeed_AutopilotRMB feed;
    CNMEA_Raw raw;
    if (!feed.Compose(g, raw))
        return "not composed";
    return raw.text;
}

struct RawSink : Listener<CNMEA_Raw>
{
    QStringList lines;
    // Each raw sentence published while the sink exists is kept, trimmed of its line end, in the
    // order published.
    void OnUpdate(CNMEA_Raw &raw) override { lines << QString::fromLatin1(raw.text).trimmed(); }
};

struct StartLineSink : Listener<NMEA_POVI::SetStartLine>
{
    QString read;
    void OnUpdate(NMEA_POVI::SetStartLine &s) override
    {
        // Six decimals, so the read-back line compares with the coordinates as they were sent.
        read = QString("%1 %2 %3 %4").arg(number(s.left_lat, 6), number(s.left_lon, 6), number(s.right_lat, 6),
                                          number(s.right_lon, 6));
    }
};

// The start sentences as they go out to the other instruments, and a line
// read back from one.
QString startSentences()
{
    // The sink is made before anything is published, so both outgoing sentences land in it.
    RawSink sent;
    CDataStartTimer timer;
    // The start time goes out as the whole second 1765432100, with the fraction dropped.
    timer.time_of_start = 1765432100.4;
    timer.period_minutes = 5;
    Listener<CDataStartTimer>::Publish(timer);
    CDataStartLine line;
    line.setLeft(50.7613, -1.29817);
    line.setRight(50.762, -1.297);
    Listener<CDataStartLine>::Publish(line);
    StartLineSink received;
    // The same sentence the start line produces, so the "read" part must repeat the published
    // coordinates.
    char text[] = "$POVI,SetStartLine,50.761300,-1.298170,50.762000,-1.297000*09";
    CNMEASentence::DispatchSentence(text, nullptr);
    return sent.lines.join(' ') + " read " + received.read;
}

// ---- Files -----------------------------------------------------------------------

// A mark with a proximity alarm, a route of two waypoints and a track of two
// points, exported; what the schema, gpsbabel, GDAL and the program's own
// reader find in the file, and the file's own line style.
QString gpxExport()
{
    // The directory and its file are removed when the function returns; every read of the file
    // happens before that.
    QTemporaryDir dir;
    const QString path = dir.filePath("export.gpx");
    auto mark = std::make_unique<COverlayMark>();
    mark->name = "Buoy";
    mark->lat = 42.438878;
    mark->lon = -8.123456;
    mark->icon = "None";
    mark->proximity_radius = 25.5f;
    auto route = std::make_unique<COverlayRoute>();
    route->name = "Leg";
    route->line_width = 2.5f;
    for (const auto &[lat, lon] : {std::pair{50.7613, -1.29817}, std::pair{50.75, -1.3025}}) {
        // creating_route is true only while each waypoint is built and is cleared straight away,
        // so no later mark is built as a route point.
        COverlayMark::creating_route = true;
        auto *wp = new COverlayMark;
        COverlayMark::creating_route = false;
        wp->lat = lat;
        wp->lon = lon;
        wp->icon = "None";
        route->addWaypoint(wp);
    }
    auto track = std::make_unique<COverlayTrack>();
    track->name = "Run";
    // The fourth value is what gpsbabel reports as Altitude; 12.25 and 13.75 come out to one
    // decimal as 12.2 and 13.8.
    track->addPoint({-33.8568, 151.215, 1700000000.5, 12.25f}, false);
    track->addPoint({-33.8569, 151.2151, 1700000010, 13.75f}, false);
    {
        // The inner scope ends the writer before the checker and the reader open the file; a
        // failed write or close returns "not written".
        CGPXOutput out(path.toStdString());
        if (!out.file() || !mark->WriteGPX(out.file()) || !route->WriteGPX(out.file()) || !track->WriteGPX(out.file()) ||
            !out.close())
            return "not written";
    }
    QProcess check;
    // gpxcheck.py gets the file and the GPX schema and prints one JSON object with schema, babel,
    // ogr and proximity results.
    check.start(ovtest::python(), {ovtest::sourceDir() + "/tests/overlays/gpxcheck.py", path,
                                   ovtest::sharedDir() + "/testdata/gpx/gpx.xsd"});
    if (!check.waitForFinished(ovtest::kHangMs) || check.exitCode() != 0)
        return "gpxcheck failed: " + QString::fromLocal8Bit(check.readAllStandardError());
    const QJsonObject got = QJsonDocument::fromJson(check.readAllStandardOutput()).object();
    QStringList out;
    out << (got["schema"].toObject()["ok"].toBool() ? "valid" : "invalid");
    const QJsonObject babel = got["babel"].toObject();
    for (const char *kind : {"wpt", "rte", "trk"})
        for (const QJsonValue &row : babel[kind].toArray())
            out << QString("%1 %2,%3").arg(kind, row["Latitude"].toString(), row["Longitude"].toString());
    for (const QJsonValue &row : babel["trk"].toArray())
        out << "ele " + row["Altitude"].toString();
    const QJsonObject ogr = got["ogr"].toObject();
    for (const char *layer : {"waypoints", "route_points", "track_points"})
        for (const QJsonValue &row : ogr[layer].toArray())
            out << QString("%1 %2,%3").arg(layer).arg(row["lat"].toDouble(), 0, 'f', 10).arg(row["lon"].toDouble(), 0, 'f', 10);
    for (const QJsonValue &v : got["proximity"].toArray())
        out << "proximity " + v.toString();
    const QByteArray bytes = fileBytes(path);
    for (const char *tag : {"xstyle:width", "xstyle:opacity"}) {
        // Takes the opening tag and the text up to the next '<', e.g. "<xstyle:width>2.50" for the
        // route's line width of 2.5.
        const int at = bytes.indexOf(QByteArray("<") + tag + ">");
        out << bytes.mid(at, bytes.indexOf('<', at + 1) - at);
    }
    GPXDocument document;
    std::string error;
    // The program's own reader must accept the file it just wrote and give back the mark's
    // position.
    if (!ReadGPX(std::string_view(bytes.constData(), size_t(bytes.size())), document, error))
        return "the program's reader refuses its own file: " + QString::fromStdString(error);
    out << QString("read %1,%2").arg(number(document.waypoints[0].lat, 6), number(document.waypoints[0].lon, 6));
    return out.join('\n');
}

// What a file exported with decimal commas gets: the reader refuses it and
// names the line, never taking whole degrees.
QString gpxWithCommas()
{
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx version=\"1.1\" creator=\"x\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                             "<wpt lat=\"42,4388780000\" lon=\"-8,1234560000\"><name>Buoy</name></wpt>\n"
                             "</gpx>\n";
    GPXDocument document;
    std::string error;
    // If the reader accepts the file, the count of waypoints is returned so the row fails instead
    // of passing with truncated degrees.
    if (ReadGPX(std::string_view(bytes.constData(), size_t(bytes.size())), document, error))
        return QString("read %1 waypoints").arg(document.waypoints.size());
    return QString::fromStdString(error);
}

QString xmlNumbers()
{
    const char text[] = "<r x=\"12.75\"><d>3.5</d><f>-0.125</f></r>";
    // sizeof text - 1 leaves out the terminating zero.
    std::unique_ptr<CXMLnode> root(CXMLnode::ParseBuffer(text, sizeof text - 1));
    if (!root)
        return "no document";
    // Works whether the parser returns the <r> element itself or a node holding it as a child.
    CXMLnode *r = root->name == "r" ? root.get() : root->FindChild("r");
    double d = 0;
    float f = 0;
    if (!r || !r->FindChildGetContents("d", d) || !r->FindChildGetContents("f", f))
        return "missing";
    // 0 is the value used when the attribute is missing, so a missing x shows as 0.000 instead of
    // failing.
    return QString("%1 %2 %3").arg(number(r->FindAttributeDbl("x", 0), 3), number(d, 3), number(f, 3));
}

// NOAA's WMM2025 test value: 80° N 0° E at sea level on 2025-01-01.
QString magneticModel()
{
    // The coefficients file is looked up among the bundled files; the arguments after it are 80°
    // N, 0° E, sea level and the time of 2025-01-01, and the expected declination is 1.28.
    const std::string cof = getBundleFilepath("WMM_COF", "txt");
    return number(get_magnetic_declination(cof.c_str(), 80, 0, 0, 1735689600), 2);
}

QString settingsValues()
{
    CAttributes a;
    // SetDecimal stores the text "0.5000000000", which Get returns as written; "w" is stored as
    // text and read back through GetDecimal.
    a.SetDecimal("v", 0.5);
    a.Set("w", "-12.25");
    return QString("%1 %2 %3").arg(QString::fromStdString(a.Get("v")), number(a.GetDecimal("v", 0), 3),
                                   number(a.GetDecimal("w", 0), 3));
}

// A chart's world file: pixel size, rotations, and the centre of the upper
// left pixel; pixel (100, 200) lies 100 steps east and 200 south of it.
QString worldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("chart.tfw");
    QFile f(path);
    // Lines in order: x pixel size, two rotations, y pixel size (negative, rows run south), then
    // longitude and latitude of the upper left pixel.
    if (!f.open(QIODevice::WriteOnly) || f.write("0.001\n0\n0\n-0.0005\n-1.2345\n50.7654\n") < 0)
        return "not written";
    f.close();
    CPolynomialProjection p;
    if (!p.ReadGeoWorldFile(path.toLocal8Bit().constData(), 1000, 1000))
        return "refused";
    double lat = 0, lon = 0;
    // lon = -1.2345 + 100*0.001 = -1.1345 and lat = 50.7654 + 200*(-0.0005) = 50.6654.
    p.xy_to_latlong(100, 200, lat, lon);
    return number(lat, 6) + " " + number(lon, 6);
}

QString iconAnchor()
{
    const QString folder = QString::fromStdString(CIconManager::iconsFolder());
    // The icons folder may not exist yet in the isolated user folders, so it is made before the
    // file is written.
    QDir().mkpath(folder);
    QFile f(folder + "/Locale_xy.txt");
    // The two values are separated by a comma, so a reader that takes ',' as the decimal mark
    // would misread them.
    if (!f.open(QIODevice::WriteOnly) || f.write("0.25,0.75\n") < 0)
        return "not written";
    f.close();
    // LoadXY("Locale") reads the Locale_xy.txt just written.
    const FPoint p = CIconManager::CIconAttributes::LoadXY("Locale");
    return number(p.x, 3) + " " + number(p.y, 3);
}

// ---- Typed text and labels ----------------------------------------------------------

QString typedNumbers()
{
    QStringList out;
    // Both marks are accepted and surrounding spaces are allowed; "1,500" is expected to be
    // refused.
    for (const char *text : {"12,5", "12.5", " -0,125 ", "1,500"}) {
        const std::optional<double> v = numberFromText(QString(text));
        out << (v ? number(*v, 3) : QString("refused"));
    }
    return out.join(' ');
}

QString typedPositions()
{
    QStringList out;
    const auto scan = [&](const char *format, const char *text, int decimals) {
        double lat = 0, lon = 0;
        out << (CUnits::PositionFormatType::Find(format)->scan(text, lat, lon)
                    ? number(lat, decimals) + "," + number(lon, decimals)
                    : QString("refused"));
    };
    // The same positions typed with '.' and with ',' decimals must give the same result.
    scan("Deg,Min", "50 45.678N, 1 17.890W", 5);
    scan("Deg,Min", "50 45,678N, 1 17,890W", 5);
    scan("Degrees", "50.7613, -1.29817", 5);
    scan("Degrees", "50,7613 -1,29817", 5);
    // "50,1" is expected as latitude 50, longitude 1, the comma taken as the separator between the
    // two.
    scan("Degrees", "50,1", 5);
    // PROJ: cs2cs EPSG:2193 EPSG:4326 of 1750000.5 E, 5900000.25 N gives
    // -37.0342321, 174.6865411.
    scan("NZTM", "1750000,5 5900000,25", 6);
    scan("NZTM", "1750000.5 5900000.25", 6);
    return out.join(' ');
}

QString labels()
{
    std::string position;
    // The expected label is 50°45.678'N, 1°17.890'W, in degrees and minutes.
    appendPosition(position, 50.7613, -1.29817, 1);
    // Expected "6.2", "0.12" and "1.23e+03", all with '.', under every locale.
    return QString::fromStdString(stringprintf("%.1f kn", 6.25) + " " + formatFixed(0.125, 2) + " " +
                                  stringprintf("%5.2e", 1234.5) + " " + position);
}

// name tags the test rows, run computes the result under the row's locale, and expected is
// compared with it exactly.
struct Case
{
    const char *name;
    std::function<QString()> run;
    QString expected;
};

const std::vector<Case> &numberCases()
{
    // Built once; the rows hold indexes into this vector, so _data and the test function must use
    // the same vector in the same order.
    static const std::vector<Case> cases = {
        {"NMEA fixes against pynmea2", fixesAgainstPynmea2, "366 fixes agree, 187 with speeds"},
        {"NMEA fields", nmeaFields, "50.761300 35256.25 12.75"},
        {"autopilot RMB", autopilotRmb,
         "$ECRMB,A,0.06663,L,X,BUOY1,5045.678,N,00117.890,W,2.70005,45.5,0.00,V,A"},
        {"start sentences", startSentences,
         "$POVI,SetStartTimer,1765432100,5*5D $POVI,SetStartLine,50.761300,-1.298170,50.762000,-1.297000*09 "
         "read 50.761300 -1.298170 50.762000 -1.297000"},
        {"GPX export", gpxExport,
         "valid\n"
         "wpt 42.438878,-8.123456\n"
         "rte 50.761300,-1.298170\nrte 50.750000,-1.302500\n"
         "trk -33.856800,151.215000\ntrk -33.856900,151.215100\n"
         "ele 12.2\nele 13.8\n"
         "waypoints 42.4388780000,-8.1234560000\n"
         "route_points 50.7613000000,-1.2981700000\nroute_points 50.7500000000,-1.3025000000\n"
         "track_points -33.8568000000,151.2150000000\ntrack_points -33.8569000000,151.2151000000\n"
         "proximity 25.5\n"
         "<xstyle:width>2.50\n<xstyle:opacity>1.00\n"
         "read 42.438878,-8.123456"},
        {"GPX with decimal commas", gpxWithCommas, "line 3: latitude \"42,4388780000\" is no latitude"},
        {"XML numbers", xmlNumbers, "12.750 3.500 -0.125"},
        {"magnetic model", magneticModel, "1.28"},
        {"settings values", settingsValues, "0.5000000000 0.500 -12.250"},
        {"world file", worldFile, "50.665400 -1.134500"},
        {"icon anchor", iconAnchor, "0.250 0.750"},
        {"typed numbers", typedNumbers, "12.500 12.500 -0.125 refused"},
        {"typed positions", typedPositions,
         "50.76130,-1.29817 50.76130,-1.29817 50.76130,-1.29817 50.76130,-1.29817 50.00000,1.00000 "
         "-37.034232,174.686541 -37.034232,174.686541"},
        {"labels", labels, QString::fromUtf8("6.2 kn 0.12 1.23e+03 50\xC2\xB0" "45.678'N, 1\xC2\xB0" "17.890'W")},
    };
    return cases;
}

// ---- ASCII names -------------------------------------------------------------------------

QString asciiNames()
{
    QStringList out;
    // Appends the label followed by "yes" or "no".
    const auto yes = [&](const char *what, bool v) { out << QString("%1 %2").arg(what, v ? "yes" : "no"); };
    // 10 is the length of both names; the extension matches whichever side is upper case.
    yes("extension", filename_has_extension("SOLENT.OVI", 10, "ovi") && filename_has_extension("solent.ovi", 10, "OVI"));
    yes("pattern", pattern_match_ignorecase("SOLENT.OVI", "*.ovi"));
    yes("ends", string_ends_with("Orvane.INI", ".ini"));
    yes("compare", _tcsicmp("ini", "INI") == 0);
    // Only the extension is lowered: "maps/SOLENT.ovi".
    out << QString::fromStdString(make_extension_lower_case("maps/SOLENT.OVI"));
    std::string upper = "isle of wight";
    // Under tr_TR the C library's toupper keeps 'i'; the expected text is still "ISLE OF WIGHT".
    make_upper_case(upper);
    out << QString::fromStdString(upper) << QString::fromStdString(string_tolower("ISLE OF WIGHT"));
    return out.join(' ');
}

QString linkSchemes()
{
    QStringList out;
    // Schemes are matched whatever their letter case; "javascrIpt", with an upper-case I, must
    // still be refused.
    for (const char *link : {"OVMAP://VIEW?lat=50.5&lon=-1.25", "FILE:///tmp/Isle%20of%20Wight.gpx",
                             "HTTPS://example.invalid/Isle.ztl", "javascrIpt:alert(1)"}) {
        const activity::LinkAction a = activity::actionForLink(link);
        // A command is shown with its query, e.g. "open" with the percent-decoded path.
        out << (a.kind == activity::LinkAction::Command ? QString::fromStdString(a.command + " " + a.query)
                : a.kind == activity::LinkAction::Refuse ? QString("refused")
                                                          : QString("ignored"));
    }
    return out.join(" | ");
}

// The chart list's search and the search of marks, as the dialogs call
// them: the typed text upper-cased, then matched against the names.
QString searches()
{
    QTemporaryDir dir;
    chartfixture::Spec spec;
    spec.title = "Isle of Wight";
    spec.mapType = "Nautical";
    if (!chartfixture::write(dir.path() + "/wight.ztl", spec))
        return "no chart";
    CChartList list;
    list.add_to_folders(dir.path().toStdString(), 0);
    list.Refresh();
    // Selects the fixture's map type so its chart is offered; the setting is not restored
    // afterwards.
    CSelectMapTypes::map_types_selected = {"Nautical"};
    TreeViewNode root;
    // The lower-case text goes to the chart list's search, which must find "Isle of Wight" under
    // tr_TR too.
    list.CreateTypeTree(&root, "isle", false);
    int charts = 0;
    // Each child carrying data is counted as one listed chart; the fixture gives exactly one.
    root.forEachChildWithData([&](void *) { ++charts; });
    COverlayMark mark;
    mark.name = "Isle of Wight";
    std::string typed = "isle";
    // The typed text is upper-cased as the dialogs do; under tr_TR this must still give "ISLE".
    make_upper_case(typed);
    return QString("charts %1, mark %2, list %3")
        .arg(charts)
        .arg(mark.matches_search(typed.c_str()) ? "found" : "missed")
        .arg(findNocase(mark.name, typed) ? "found" : "missed");
}

const std::vector<Case> &letterCases()
{
    static const std::vector<Case> cases = {
        {"names", asciiNames,
         "extension yes pattern yes ends yes compare yes maps/SOLENT.ovi ISLE OF WIGHT isle of wight"},
        {"link schemes", linkSchemes,
         "view lat=50.5&lon=-1.25 | open /tmp/Isle of Wight.gpx | fetch HTTPS://example.invalid/Isle.ztl | refused"},
        {"searches", searches, "charts 1, mark found, list found"},
    };
    return cases;
}

// That the C library really is in the locale: its own printf and toupper.
QString libraryLocale()
{
    char text[16];
    // Under de_DE and tr_TR the C library prints "0,5", and under tr_TR its toupper leaves 'i'.
    std::snprintf(text, sizeof text, "%.1f", 0.5);
    return QString("%1 %2").arg(text).arg(QChar(std::toupper('i')));
}

void addRows(const std::vector<Case> &cases, std::initializer_list<const char *> locales)
{
    // Each row carries an index into cases and the locale to run it under.
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("locale");
    for (size_t i = 0; i < cases.size(); ++i)
        for (const char *locale : locales)
            QTest::addRow("%s, %s", cases[i].name, locale) << int(i) << QByteArray(locale);
}

void runRow(const std::vector<Case> &cases)
{
    QFETCH(int, index);
    QFETCH(QByteArray, locale);
    // A locale that cannot be set fails the row and names that locale.
    QVERIFY2(ovtest::setLocale(locale.constData()), locale.constData());
    // Checked before the case, so a row whose locale did not really take effect fails instead of
    // passing under C.
    const QString live = libraryLocale();
    const QString got = cases[size_t(index)].run();
    // The C locale is restored before either comparison; a failing QCOMPARE returns at once, and
    // later rows must not start in the failed row's locale.
    QVERIFY(ovtest::setLocale("C"));
    const QString want = locale == "C" ? "0.5 I" : locale.startsWith("tr_TR") ? "0,5 i" : "0,5 I";
    QCOMPARE(live, want);
    QCOMPARE(got, cases[size_t(index)].expected);
}

} // namespace

class tst_Locales : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // User folders are isolated before any case writes files such as the icon anchor.
        ovtest::isolateUserFolders();
        // Stops the run early when the locales the rows need are not built.
        QVERIFY2(!qEnvironmentVariableIsEmpty("ORVANTA_TEST_LOCALES"), "the tests' locales are not built");
    }

    // Numbers run under C, de_DE and tr_TR, since both de_DE and tr_TR use ',' as the decimal
    // mark.
    void numbersInData_data() { addRows(numberCases(), {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}); }
    void numbersInData() { runRow(numberCases()); }

    // Letter cases need only C and tr_TR, the locale whose toupper keeps 'i'.
    void asciiLetters_data() { addRows(letterCases(), {"C", "tr_TR.UTF-8"}); }
    void asciiLetters() { runRow(letterCases()); }
};

QTEST_MAIN(tst_Locales)
#include "tst_Locales.moc"
