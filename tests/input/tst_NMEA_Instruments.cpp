// Instrument and GPS sentence parsers: what each line yields, and which
// lines are refused.
#include "input/NMEA_GPS.h"
#include "input/NMEA_Instruments.h"

#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Parses `body` with a fresh object of kind T (or the pooled one when
// `object` is given); answers what Init said.
template <class T>
bool parse(const char *body, T &object)
{
    // The buffer keeps its last five bytes free past any copied body, because compute_checksum
    // writes its checksum after the body.
    char line[300];
    std::strncpy(line, body, sizeof line - 5);
    // strncpy leaves the copy unterminated when the body fills all 295 bytes, so the terminator is
    // set here; a longer body is cut at 295 characters.
    line[sizeof line - 5] = 0;
    CNMEASentence::compute_checksum(line);
    // The caller's object is passed in, so a second parse into the same object shows which fields
    // Init resets and which it keeps.
    return object.Init(line);
}

// This is an absolute tolerance of 0.001 by default, so it allows for the float rounding of parsed
// values.
bool near(double a, double b, double eps = 1e-3) { return std::fabs(a - b) < eps; }

} // namespace

class tst_NMEA_Instruments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the line, whether Init accepts it, the expected speed in knots and the
    // expected reference code. Ten m/s gives 10 × 3600 / 1852 = 19.438 kn, and ten km/h gives
    // 10000 / 1852 = 5.400 kn.
    void mwv_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("published");
        QTest::addColumn<double>("knots");
        QTest::addColumn<int>("reference");
        QTest::newRow("status V") << "$WIMWV,214.8,R,10,N,V" << false << 0.0 << 0;
        // T yields reference 1 and R yields 0, and the speed is already in knots.
        QTest::newRow("true wind") << "$WIMWV,214.8,T,10,N,A" << true << 10.0 << 1;
        QTest::newRow("metres per second") << "$WIMWV,214.8,R,10,M,A" << true << 19.438 << 0;
        QTest::newRow("km/h") << "$WIMWV,214.8,R,10,K,A" << true << 5.400 << 0;
        QTest::newRow("empty speed") << "$WIMWV,214.8,R,,N,A" << false << 0.0 << 0;
    }
    void mwv()
    {
        QFETCH(QString, line);
        QFETCH(bool, published);
        QFETCH(double, knots);
        QFETCH(int, reference);
        CNMEA_Instruments::MWV s(&CNMEA_Instruments::MWV::type);
        // The QString row value is turned into Latin-1 bytes for the char-based parser.
        QCOMPARE(parse(line.toLatin1().constData(), s), published);
        // Speed and reference are checked only for accepted lines; refused rows compare nothing
        // more.
        if (published) {
            QVERIFY2(near(s.wind_speed, knots), qPrintable(QString::number(s.wind_speed)));
            QCOMPARE(s.reference, reference);
        }
    }

    void others()
    {
        CNMEA_Instruments::MWD mwd(&CNMEA_Instruments::MWD::type);
        QVERIFY(!parse("$WIMWD,10.1,M,10.1,M,12,N,40,M", mwd));
        CNMEA_Instruments::VHW vhw(&CNMEA_Instruments::VHW::type);
        // The heading fields are empty but the line is still accepted. The speed comes from the
        // knots field (3.5), not from the km/h field (6.5).
        QVERIFY(parse("$VWVHW,,T,,M,3.5,N,6.5,K", vhw));
        QVERIFY(!vhw.heading_present && vhw.speed_present && near(vhw.speed, 3.5));
        CNMEA_Instruments::HDG hdg(&CNMEA_Instruments::HDG::type);
        QVERIFY(parse("$HCHDG,98.3,0.0,E,3.0,W", hdg));
        // A west variation of 3.0 is stored as -3.0.
        QVERIFY(hdg.heading_present && near(hdg.variation, -3.0));
        // The same object is parsed again with every field empty, so heading_present must be
        // cleared by Init and not left over from the line before.
        QVERIFY(parse("$SDHDG,,,,,", hdg));
        QVERIFY(!hdg.heading_present);
        CNMEA_Instruments::DPT dpt(&CNMEA_Instruments::DPT::type);
        QVERIFY(parse("$SDDPT,5.0,-0.5", dpt));
        // A negative offset is expected to fill keel_offset with its magnitude and leave
        // waterline_offset at zero; a positive one fills waterline_offset, 5.0 + 0.3 = 5.3.
        QVERIFY(near(dpt.keel_offset, 0.5) && dpt.waterline_offset == 0);
        QVERIFY(parse("$SDDPT,5.0,0.3", dpt));
        QVERIFY(near(dpt.depth + dpt.waterline_offset, 5.3));
        CNMEA_Instruments::DBT dbt(&CNMEA_Instruments::DBT::type);
        // The flag is preset true so that the refused line must clear it.
        dbt.depth_valid = true;
        QVERIFY(!parse("$SDDBT,7.8,f,,,1.3,F", dbt));
        QVERIFY(!dbt.depth_valid);
        CNMEA_Instruments::RPM rpm(&CNMEA_Instruments::RPM::type);
        QVERIFY(parse("$IIRPM,E,2,2418.2,10.5,A", rpm));
        // Source E with number 2 fills engine2 only.
        QVERIFY(rpm.engine1 == 0 && near(rpm.engine2, 2418.2));
        CNMEA_Instruments::RSA rsa(&CNMEA_Instruments::RSA::type);
        QVERIFY(parse("$IIRSA,10,A,,V", rsa));
        // The first reading is taken as it is.
        QVERIFY(near(rsa.smoothed_rudder_angle, 10));
        QVERIFY(parse("$IIRSA,20,A,,V", rsa));
        // The second reading of 20 moves the smoothed angle only 0.115 degrees away from 10.
        QVERIFY(near(rsa.smoothed_rudder_angle, 10.115));
        CNMEA_Instruments::XDR xdr(&CNMEA_Instruments::XDR::type);
        QVERIFY(parse("$IIXDR,A,12.5,D,MAST", xdr));
        QCOMPARE(xdr.name1, "MAST");
        // With only one quadruple on the line, the second slot's type stays zero.
        QCOMPARE(xdr.type2, char(0));
    }

    void gps()
    {
        CNMEA_GPS::RMC rmc(&CNMEA_GPS::RMC::type);
        // A fix with status V is still accepted but marked not valid. Here east variation 2.5
        // becomes -2.5, and the empty course field gives the marker 999.
        QVERIFY(parse("$GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,2.5,E,N", rmc));
        QVERIFY(!rmc.valid);
        QCOMPARE(rmc.magnetic_variation, -2.5f);
        QCOMPARE(rmc.course, 999.f); // absent course
        // The same sentence without the trailing mode field is accepted too.
        QVERIFY(parse("$GPRMC,123519,V,4807.038,N,01131.000,E,,,230394,2.5,E", rmc));
        QVERIFY(!rmc.valid);
        CNMEA_GPS::GGA gga(&CNMEA_GPS::GGA::type);
        // The quality 8 is kept even though the position fields are empty. Latitude and longitude
        // stay zero, with no position or altitude flag.
        QVERIFY(parse("$GPGGA,123519,,,,,8,00,,,M,,M,,", gga));
        QCOMPARE(gga.quality, 8);
        QVERIFY(!gga.has_position && gga.latitude == 0 && gga.longitude == 0);
        QVERIFY(!gga.has_altitude);
        CNMEA_GPS::GSV gsv(&CNMEA_GPS::GSV::type);
        QVERIFY(parse("$GPGSV,3,3,09,28,09,300,36", gsv));
        QCOMPARE(gsv.sats[0].azimuth, uint16_t(300));
        // The last page holds one satellite, so slots 1 to 3 keep prn 0.
        for (int k = 1; k < 4; ++k)
            QCOMPARE(gsv.sats[k].prn, uint8_t(0));
        CNMEA_GPS::VTG vtg(&CNMEA_GPS::VTG::type);
        QVERIFY(parse("$GPVTG,054.7,034.4,005.5,010.2", vtg));
        // The fields carry no unit letters, so no speed is taken.
        QVERIFY(!vtg.has_speed);
        QCOMPARE(vtg.speed, 0.f);
    }
};

QTEST_GUILESS_MAIN(tst_NMEA_Instruments)
#include "tst_NMEA_Instruments.moc"
