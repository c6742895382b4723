/*
 * Tests the registry of position text formats and each format's format and scan.
 * Latitude/longitude writing is checked with its rounding carries, and reading is checked
 * leniently, including decimal commas. UTM with and without bands, British and Irish grid text,
 * NZTM and MGRS are covered. The UTM and MGRS results are compared with GeographicLib's GeoConvert
 * when that tool is present. A final table feeds hostile texts to every reader and requires a
 * false answer or a finite, in-range position.
 */
#include "core/UnitsMGRS.h"
#include "core/UnitsNZMG.h"
#include "core/units_position.h"

#include "ExternalTool.h"

#include <QTest>
#include <cmath>

// Position text formats: the registry, latitude/longitude writing and the
// lenient reading, UTM with and without bands, and MGRS, checked against
// GeographicLib's GeoConvert where a reference exists.
namespace {
// Find falls back to Deg,Min for an unknown name, so the assert on the exact name stops a misspelt
// name from quietly testing Deg,Min.
const CUnits::PositionFormatType &fmt(const char *name)
{
    const auto *f = CUnits::PositionFormatType::Find(name);
    Q_ASSERT(f && f->name == name);
    return *f;
}

// The returned text is whatever format wrote; its true/false answer is ignored.
std::string written(const char *name, double lat, double lon)
{
    std::string text;
    fmt(name).format(lat, lon, text);
    return text;
}
} // namespace

class tst_PositionFormats : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registryOrder()
    {
        QStringList names;
        for (auto *f = CUnits::PositionFormatType::head; f; f = f->next)
            names << QString::fromStdString(f->name);
        // The registry list runs in a fixed order, which this comparison pins.
        QCOMPARE(names, QStringList({"UTM/WGS84 bands", "UTM on WGS84", "British National Grid", "NZTM", "MGRS",
                                     "Irish Grid", "Degrees", "Deg,Min,Sec", "Deg,Min"}));
        // Unknown names give Deg,Min, and matching is case-sensitive, so "deg,min" also falls
        // back.
        QCOMPARE(CUnits::PositionFormatType::Find("no such format")->name, std::string("Deg,Min"));
        QCOMPARE(CUnits::PositionFormatType::Find("deg,min")->name, std::string("Deg,Min")); // byte for byte
    }

    void writeLatLon_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("text");
        // 0.477° * 60 = 28.62' and 0.0015° * 60 = 0.09', with W for the negative longitude.
        QTest::newRow("deg,min") << "Deg,Min" << 51.477 << -0.0015 << "51°28.620'N, 0°00.090'W";
        // 0.99999999° is 59.9999994', which rounds to 60.000', so the degrees carry to 51°00.000'.
        QTest::newRow("minutes carry") << "Deg,Min" << 50.99999999 << 0.0 << "51°00.000'N, 0°00.000'E";
        // 0.99999° is 59'59.964". That rounds to 60.0", which carries to 60', which carries to
        // 11°.
        QTest::newRow("seconds carry twice") << "Deg,Min,Sec" << 10.99999 << -10.99999
                                             << "11°0'00.0\"N, 11°0'00.0\"W";
        // 59.97" rounds to 60.0" and carries to 13'.
        QTest::newRow("seconds carry once") << "Deg,Min,Sec" << -33.0 - 12 / 60.0 - 59.97 / 3600 << 151.5
                                            << "33°13'00.0\"S, 151°30'00.0\"E";
        // Degrees pads the latitude to a fixed width, hence the leading blank.
        QTest::newRow("degrees") << "Degrees" << 1.5 << -151.25 << " 1.50000°N, 151.25000°W";
    }
    void writeLatLon()
    {
        QFETCH(QString, format);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, text);
        // out starts with text so the test shows format replaces it.
        std::string out = "old";
        QVERIFY(fmt(format.toUtf8().constData()).format(lat, lon, out));
        QCOMPARE(QString::fromStdString(out), text);
    }

    void scanLatLon_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("comma") << "51 28.62N, 0 0.09W" << true << 51.477 << -0.0015;
        QTest::newRow("no comma") << "33 52.0S 151 12.5E" << true << -33.866667 << 151.208333;
        // 28'.62 reads as 28.62', and 5'.5 reads as 5.5' = 0.091667°.
        QTest::newRow("minute marks before the point") << "51°28'.62N, 0°5'.5W" << true << 51.477 << -0.091667;
        QTest::newRow("marks after the minutes") << "51°28.62'N, 0°5.5'W" << true << 51.477 << -0.091667;
        // 59'59.964" is 0.99999°, and 36" is 0.01°.
        QTest::newRow("d m s") << "10°59'59.964\"N, 10°0'36\"W" << true << 10.99999 << -10.01;
        QTest::newRow("space after a digit") << "12.5 -7.25" << true << 12.5 << -7.25;
        QTest::newRow("our own output") << "51°28.620'N, 0°00.090'W" << true << 51.477 << -0.0015;
        // A latitude of 90 is rejected.
        QTest::newRow("latitude 90") << "90 0N, 0 0E" << false << 0.0 << 0.0;
        QTest::newRow("nothing after the letter") << "45N" << false << 0.0 << 0.0;
        QTest::newRow("empty") << "" << false << 0.0 << 0.0;
        QTest::newRow("no separator") << "abc" << false << 0.0 << 0.0;
        QTest::newRow("longitude too large") << "10N, 400E" << false << 0.0 << 0.0;
        QTest::newRow("no number") << "N, E" << false << 0.0 << 0.0;
        // Decimal commas, where something else parts the two halves.
        QTest::newRow("decimal commas, blank between") << "50,5 -1,25" << true << 50.5 << -1.25;
        QTest::newRow("decimal commas, comma between") << "50,5, -1,25" << true << 50.5 << -1.25;
        QTest::newRow("decimal commas, no blank") << "50,5,-1,25" << true << 50.5 << -1.25;
        QTest::newRow("decimal commas in minutes") << "51 28,62N, 0 5,5W" << true << 51.477 << -0.091667;
        QTest::newRow("one decimal comma") << "50,5 -1" << true << 50.5 << -1.0;
        QTest::newRow("our own output with commas") << "51°28,620'N, 0°00,090'W" << true << 51.477 << -0.0015;
        // With a point in the text, or a lone comma, the comma parts them.
        QTest::newRow("points and a comma") << "50.5,-1.25" << true << 50.5 << -1.25;
        // A lone comma separates two whole numbers: 50 and 1.
        QTest::newRow("lone comma") << "50,1" << true << 50.0 << 1.0;
        // Two decimal commas with nothing between them cannot be split and are rejected.
        QTest::newRow("two decimal commas, nothing between") << "50,1,2" << false << 0.0 << 0.0;
    }
    void scanLatLon()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, lat);
        QFETCH(double, lon);
        double la = 0, lo = 0;
        QCOMPARE(fmt("Deg,Min").scan(text.toUtf8().constData(), la, lo), ok);
        if (ok) {
            QVERIFY2(std::fabs(la - lat) < 1e-6 && std::fabs(lo - lon) < 1e-6, qPrintable(QString("%1 %2").arg(la).arg(lo)));
        }
        // A null text answers false.
        QVERIFY(!fmt("Degrees").scan(nullptr, la, lo));
    }

    // Every lat/long format reads back what it writes, to its precision.
    void latLonRoundTrip()
    {
        // Half of the last printed digit: 0.00001°, 0.001' and 0.1".
        const double tol[] = {0.5e-5, 0.0005 / 60, 0.05 / 3600};
        const char *names[] = {"Degrees", "Deg,Min", "Deg,Min,Sec"};
        // 3 formats × 6 latitudes × 6 longitudes = 108 round trips, each allowed 1% over half the
        // last printed digit.
        for (int k = 0; k < 3; ++k)
            for (double lat : {-88.5, -33.8, 0.0, 12.345678, 51.477, 88.9})
                for (double lon : {-179.99, -0.0015, 0.0, 45.5, 151.2083, 179.5}) {
                    const std::string text = written(names[k], lat, lon);
                    double la, lo;
                    QVERIFY2(fmt(names[k]).scan(text.c_str(), la, lo), text.c_str());
                    QVERIFY2(std::fabs(la - lat) <= tol[k] * 1.01 && std::fabs(lo - lon) <= tol[k] * 1.01, text.c_str());
                }
    }

    void utmFormats()
    {
        // Plain UTM writes N or S for the hemisphere; the bands form writes the latitude band, U
        // at 51.5°.
        QCOMPARE(written("UTM on WGS84", 51.5, 0.0).substr(0, 4), std::string("31N "));
        QCOMPARE(written("UTM/WGS84 bands", 51.5, 0.0).substr(0, 4), std::string("31U "));
        // Latitudes beyond the usual band range still get C in the south and X in the north.
        QCOMPARE(written("UTM/WGS84 bands", -85, 10.0).substr(2, 1), std::string("C"));
        QCOMPARE(written("UTM/WGS84 bands", 83, 10.0).substr(2, 1), std::string("X"));
        QCOMPARE(written("UTM on WGS84", -33.86, 151.21), std::string("56S 334416E 6251925N"));
        QCOMPARE(written("UTM/WGS84 bands", -33.86, 151.21), std::string("56H 334416E 6251925N"));

        double lat, lon;
        // Zones 0 and 61 are rejected by plain UTM but accepted by the bands form.
        QVERIFY(!fmt("UTM on WGS84").scan("0N 500000E 5700000N", lat, lon));
        QVERIFY(!fmt("UTM on WGS84").scan("61N 500000E 5700000N", lat, lon));
        QVERIFY(fmt("UTM/WGS84 bands").scan("61N 500000E 5700000N", lat, lon));
        QVERIFY(fmt("UTM/WGS84 bands").scan("0N 500000E 5700000N", lat, lon));
        // A missing northing, or an easting too large to read, is rejected.
        QVERIFY(!fmt("UTM on WGS84").scan("31N 500000", lat, lon));
        QVERIFY(!fmt("UTM on WGS84").scan("31N 99999999999999999999E 5700000N", lat, lon));
        QVERIFY(fmt("UTM on WGS84").scan("56s 334416E 6251925N", lat, lon));
        QVERIFY(std::fabs(lat + 33.86) < 1e-5 && std::fabs(lon - 151.21) < 1e-5);
        QVERIFY(fmt("UTM/WGS84 bands").scan("56h 334416E 6251925N", lat, lon)); // band before N: south
        QVERIFY(std::fabs(lat + 33.86) < 1e-5 && std::fabs(lon - 151.21) < 1e-5);
    }

    // UTM text against GeoConvert's UTM/UPS output at millimetre precision.
    void utmAgainstGeoConvert()
    {
        OVTEST_REQUIRE_TOOL("GeoConvert");
        const QList<QPair<double, double>> points = {{51.5, 0.0}, {-33.86, 151.21}, {0.5, -80.5}, {64.1, -21.9},
                                                     {-54.8, -68.3}, {10.0, 126.9}, {45.0, -93.0}, {-0.1, 5.9}};
        QString input;
        for (const auto &p : points)
            input += QString::asprintf("%.10f %.10f\n", p.first, p.second);
        // -u asks for UTM/UPS output and -p 3 for millimetres. Each row holds the zone with a
        // hemisphere letter, the easting and the northing.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeoConvert", {"-u", "-p", "3"}, input));
        QCOMPARE(rows.size(), points.size());
        for (int i = 0; i < rows.size(); ++i) {
            const std::string text = written("UTM on WGS84", points[i].first, points[i].second);
            int zone, e, n;
            char hemi;
            QVERIFY(std::sscanf(text.c_str(), "%d%c %dE %dN", &zone, &hemi, &e, &n) == 4);
            const QString ref = rows[i][0];
            // GeoConvert writes the hemisphere in lower case.
            QCOMPARE(QString("%1%2").arg(zone).arg(QChar(hemi).toLower()), ref);
            // The program writes whole metres, so it may differ by half a metre plus the
            // reference's millimetre rounding.
            QVERIFY2(std::fabs(e - rows[i][1].toDouble()) <= 0.502 && std::fabs(n - rows[i][2].toDouble()) <= 0.502,
                     qPrintable(QString::fromStdString(text) + " vs " + rows[i].join(' ')));
        }
    }

    // MGRS text against GeoConvert at 1 m, and read back as GeoConvert reads it.
    void mgrsAgainstGeoConvert()
    {
        OVTEST_REQUIRE_TOOL("GeoConvert");
        const QList<QPair<double, double>> points = {{51.5, 0.0},   {-33.86, 151.21}, {78.2, 15.6},
                                                     {-85.0, 10.0}, {86.0, -120.0},   {60.5, 5.3},
                                                     {0.0, 0.0},    {-17.5, 179.99}};
        QString input;
        for (const auto &p : points)
            input += QString::asprintf("%.10f %.10f\n", p.first, p.second);
        // -m asks for MGRS and -p 0 for 1 m precision, so the program's text must match exactly.
        const auto rows = ovtest::toolLines(ovtest::runTool("GeoConvert", {"-m", "-p", "0"}, input));
        QCOMPARE(rows.size(), points.size());
        QString back;
        for (int i = 0; i < rows.size(); ++i) {
            const std::string text = written("MGRS", points[i].first, points[i].second);
            QCOMPARE(QString::fromStdString(text), rows[i][0]);
            back += rows[i][0] + "\n";
        }
        // GeoConvert reads its own MGRS back to latitude and longitude with nine decimals, the
        // reference for scan.
        const auto ll = ovtest::toolLines(ovtest::runTool("GeoConvert", {"-p", "9"}, back));
        QCOMPARE(ll.size(), points.size());
        for (int i = 0; i < ll.size(); ++i) {
            double lat, lon;
            // Read with separators, as a user types it.
            QString typed = rows[i][0];
            // The last ten characters are the two five-digit halves: AAAAA1234567890 becomes AAAAA
            // 12345-67890.
            typed.insert(typed.size() - 10, ' ');
            typed.insert(typed.size() - 5, '-');
            QVERIFY2(fmt("MGRS").scan(typed.toUtf8().constData(), lat, lon), qPrintable(typed));
            QVERIFY2(std::fabs(lat - ll[i][0].toDouble()) < 1e-8 && std::fabs(lon - ll[i][1].toDouble()) < 1e-8,
                     qPrintable(typed));
        }
    }

    void mgrsFailures()
    {
        std::string text;
        // A position the library cannot convert answers false.
        QVERIFY(!fmt("MGRS").format(std::nan(""), 0, text));
        // A failed write leaves the text INVALID; latitude 95 does too.
        QCOMPARE(text, std::string("INVALID"));
        QVERIFY(!fmt("MGRS").format(95, 0, text));
        QCOMPARE(text, std::string("INVALID"));
        double lat, lon;
        QVERIFY(!fmt("MGRS").scan("31UIT9178309696", lat, lon)); // no square I
        // scan must reject the INVALID text that a failed format leaves behind.
        QVERIFY(!fmt("MGRS").scan("INVALID", lat, lon));
        QVERIFY(!fmt("MGRS").scan("", lat, lon));
        QVERIFY(!fmt("MGRS").scan("99ZZZ", lat, lon));
    }

    void nztm()
    {
        // Any position is written, even far from New Zealand.
        QVERIFY(!written("NZTM", 51.5, 0.0).empty());
        // Whole metres, easting then northing, separated by a blank.
        QCOMPARE(written("NZTM", -41.29, 174.78), std::string("1749046 5427521"));
        double lat, lon;
        QVERIFY(fmt("NZTM").scan("1749046 5427521", lat, lon));
        QVERIFY(std::fabs(lat + 41.29) < 1e-5 && std::fabs(lon - 174.78) < 1e-5);
        // A lone number, a NaN and an out-of-range 1e308 are all rejected.
        QVERIFY(!fmt("NZTM").scan("1749046", lat, lon));
        QVERIFY(!fmt("NZTM").scan("nan 5427521", lat, lon));
        QVERIFY(!fmt("NZTM").scan("1e308 -1e308", lat, lon));
    }

    // Hostile texts for every reader: each answers false, or true with a
    // finite position on the ellipsoid, never true with NaN, infinity or a
    // latitude past the pole.
    void hostileTexts_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        const QList<QPair<QString, QString>> rows = {
            {"NZTM", "1e308 -1e308"},
            {"NZTM", "-1e308 1e308"},
            {"NZTM", "1e308 5427521"},
            {"NZTM", "1749046 1e308"},
            {"NZTM", "1e20 5427521"},
            {"NZTM", "1749046 -1e20"},
            {"NZTM", "0x1p1023 0x1p1023"},
            {"NZTM", "inf 5427521"},
            {"NZTM", "1749046 -inf"},
            {"NZTM", "nan nan"},
            {"UTM on WGS84", "31N 999999999E 999999999N"},
            {"UTM on WGS84", "1S -999999999E -999999999N"},
            {"UTM on WGS84", "60N 999999999E 0N"},
            {"UTM on WGS84", "31N 500000E 999999999N"},
            {"UTM/WGS84 bands", "9999X 500000E 5700000N"},
            {"UTM/WGS84 bands", "-999C 999999999E 999999999N"},
            {"UTM/WGS84 bands", "31U 999999999E -999999999N"},
            {"MGRS", "60XZZ9999999999"},
            {"MGRS", "1CAA0000000000"},
            {"MGRS", "ZZZ9999999999"},
            {"MGRS", "AAN0000000000"},
            {"British National Grid", "HP 99999 99999"},
            {"British National Grid", "JV 99999 99999"},
            {"British National Grid", "SV 00000 00000"},
            {"Irish Grid", "A 99999 99999"},
            {"Irish Grid", "Z 00000 00000"},
            {"Deg,Min", "nan, 0"},
            {"Deg,Min", "10N, nanE"},
            {"Deg,Min", "10 inf -inf N, 0E"},
            {"Deg,Min", "10N, 10 inf -inf E"},
            {"Deg,Min", "-inf, 0"},
            {"Deg,Min", "1e308N, 1e308E"},
            {"Degrees", "nan nan"},
            {"Deg,Min,Sec", "0 0 nan N, 0 0 nan E"},
        };
        // Each row is named "format: text", so a failure names the exact input.
        for (const auto &[format, text] : rows)
            QTest::newRow(qPrintable(format + ": " + text)) << format << text;
    }
    void hostileTexts()
    {
        QFETCH(QString, format);
        QFETCH(QString, text);
        double lat = 0, lon = 0;
        // Only a successful scan is checked; an answer of false passes.
        if (fmt(format.toUtf8().constData()).scan(text.toUtf8().constData(), lat, lon))
            QVERIFY2(std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 360,
                     qPrintable(QString("%1 %2").arg(lat).arg(lon)));
    }
};

QTEST_GUILESS_MAIN(tst_PositionFormats)
#include "tst_PositionFormats.moc"
