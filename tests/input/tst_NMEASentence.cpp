// The sentence framework: checksum, filters, field converters, composing,
// and the dispatch of lines to listeners and to raw-line listeners.
#include "input/DataConnection.h"
#include "input/NMEA_GPS.h"
#include "input/NMEASentence.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records the text of each raw line published while the sink exists; the tests compare these
// copies, which end in the CR LF the dispatch adds.
struct RawSink : Listener<CNMEA_Raw>
{
    std::vector<std::string> lines;
    void OnUpdate(CNMEA_Raw &raw) override { lines.emplace_back(raw.text); }
};

// Counts parsed RMC sentences and keeps the latitude of the last one, in signed decimal degrees as
// GetLat gives them.
struct RmcSink : Listener<CNMEA_GPS::RMC>
{
    int count = 0;
    double latitude = 0;
    void OnUpdate(CNMEA_GPS::RMC &s) override
    {
        ++count;
        latitude = s.latitude;
    }
};

// A connection that opens without any device, so tests can pass it as the source of dispatched
// lines and set its input and output filters.
class TestConnection : public CDataConnection
{
public:
    bool Open() override { return true; }
    void Close() override {}
};

// compute_checksum writes "*" and two hex digits after the body in the same buffer, so the body is
// first copied into 400 writable bytes, far more than the 198-character lines used here.
std::string withChecksumNMEASentence(const std::string &body)
{
    char buf[400];
    std::strcpy(buf, body.c_str());
    CNMEASentence::compute_checksum(buf);
    return buf;
}

// DispatchSentence takes a non-const char pointer, so the line is copied into a zero-terminated
// vector and the caller's string stays unchanged.
bool dispatch(std::string line, CDataConnection *source)
{
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    return CNMEASentence::DispatchSentence(buf.data(), source);
}

} // namespace

class tst_NMEASentence : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A lowercase hex digit, a missing star and a one-digit checksum are all refused, while "$*00"
    // passes: an empty body checks out with checksum 00.
    void checksum_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::newRow("valid") << "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A" << true;
        QTest::newRow("lower case digits count as 0") << "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a" << false;
        QTest::newRow("no star") << "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W" << false;
        QTest::newRow("one digit") << "$GPTXT*5" << false;
        QTest::newRow("empty sentence") << "$*00" << true;
    }
    void checksum()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QCOMPARE(CNMEASentence::check_checksum(line.toLatin1().constData()), ok);
    }

    // Rules are applied in order and a later match overrides an earlier one, so "Allow *" then
    // "Reject GPGSV" rejects only GPGSV. "?" matches any one character, the keyword's case doesn't
    // matter, a short pattern matches the front of the address, and a pattern longer than the
    // address never matches.
    void filters_data()
    {
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("verdict");
        QTest::newRow("allow all") << QStringList{"Allow *"} << "$GPGSV" << false << true;
        QTest::newRow("allow all but GPGSV: GSV") << QStringList{"Allow *", "Reject GPGSV"} << "$GPGSV" << false << false;
        QTest::newRow("allow all but GPGSV: RMC") << QStringList{"Allow *", "Reject GPGSV"} << "$GPRMC" << false << true;
        QTest::newRow("reject ??GSV then GPGSV: GP") << QStringList{"Reject ??GSV", "Allow GPGSV"} << "$GPGSV" << false << true;
        QTest::newRow("reject ??GSV then GPGSV: GL") << QStringList{"Reject ??GSV", "Allow GPGSV"} << "$GLGSV" << false << false;
        QTest::newRow("talker prefix") << QStringList{"allow GP"} << "$GPGGA" << false << true;
        QTest::newRow("no rules keeps accept") << QStringList{} << "$GPGGA" << true << true;
        QTest::newRow("pattern longer than line") << QStringList{"Allow GPGSVX"} << "$GP" << false << false;
    }
    void filters()
    {
        QFETCH(QStringList, rules);
        QFETCH(QString, address);
        QFETCH(bool, start);
        QFETCH(bool, verdict);
        CNMEA_filter f;
        for (const QString &r : rules)
            f.add(r.toLatin1().constData());
        // v carries the verdict in and out of apply; with no matching rule the rows expect it to
        // keep its starting value.
        bool v = start;
        // The filter is given a whole sentence with fields and a star, as a received line would
        // be, not only the address.
        f.apply((address + ",1,2*00").toLatin1().constData(), v);
        QCOMPARE(v, verdict);
    }

    // Latitude is ddmm.mm and longitude dddmm.mm; S and W negate. Worked example: "4530.5" S is 45
    // + 30.5/60 = 45.508333, negated. NaN means no position: a misplaced point, an empty
    // hemisphere, a letter among the digits or 60 minutes.
    void positions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("hemisphere");
        QTest::addColumn<bool>("isLatitude");
        QTest::addColumn<double>("degrees"); // NaN: no position
        QTest::newRow("45 30.5 S") << "4530.5" << "S" << true << -45.508333;
        QTest::newRow("lon W") << "07726.4523" << "W" << false << -(77 + 26.4523 / 60);
        QTest::newRow("no point in fifth place") << "453.05" << "N" << true << double(NAN);
        QTest::newRow("empty") << "" << "" << true << double(NAN);
        QTest::newRow("empty hemisphere") << "4530.5" << "" << true << double(NAN);
        QTest::newRow("letters") << "45x0.5" << "N" << true << double(NAN);
        QTest::newRow("minutes 60") << "4560.0" << "N" << true << double(NAN);
    }
    void positions()
    {
        QFETCH(QString, value);
        QFETCH(QString, hemisphere);
        QFETCH(bool, isLatitude);
        QFETCH(double, degrees);
        QByteArray v = value.toLatin1(), h = hemisphere.toLatin1();
        // GetLat and GetLon read the value and the hemisphere from two consecutive field slots;
        // the byte arrays own that text until the end of the test.
        char *fields[2] = {v.data(), h.data()};
        const double got = isLatitude ? CNMEASentence::GetLat(fields) : CNMEASentence::GetLon(fields);
        if (std::isnan(degrees))
            QVERIFY2(std::isnan(got), qPrintable(QString::number(got)));
        else
            QVERIFY(std::fabs(got - degrees) < 5e-7);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("iso");
        QTest::newRow("00") << "010100" << "2000-01-01";
        QTest::newRow("99") << "010199" << "2099-01-01";
        QTest::newRow("three-digit 119") << "01011" "19" << "2019-01-01";
        QTest::newRow("capture") << "241011" << "2011-10-24";
    }
    void dates()
    {
        QFETCH(QString, field);
        QFETCH(QString, iso);
        // GetDate returns seconds since the epoch for a ddmmyy field, so only the UTC date is
        // compared; two-digit years land in 2000 to 2099.
        const double t = CNMEASentence::GetDate(field.toLatin1().constData());
        QCOMPARE(QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC).date(), QDate::fromString(iso, Qt::ISODate));
        QCOMPARE(CNMEASentence::GetDate(""), 0.0);
        // hhmmss.ss becomes seconds of the day: 12*3600 + 51*60 + 6.5 = 46266.5.
        QCOMPARE(CNMEASentence::GetUTC("125106.50"), 12 * 3600 + 51 * 60 + 6.5);
    }

    void splitKeepsMissingFieldsEmpty()
    {
        // A writable array is needed: f[1] compares equal to "054.7", so SplitArgs ends each field
        // in the line itself.
        char line[] = "$GPVTG,054.7,T*00";
        char *f[6];
        CNMEASentence::SplitArgs(line, 6, f);
        QCOMPARE(f[1], "054.7");
        QCOMPARE(f[2], "T");
        // Slots past the last field present, up to the count asked for, point at empty strings
        // rather than staying unset.
        for (int i = 3; i < 6; ++i)
            QCOMPARE(f[i], "");
    }

    // Composed sentences go out with checksum and CR LF up to 194 characters.
    void composedLength_data()
    {
        // length is the body before the checksum: 194 plus "*", two hex digits and CR LF gives the
        // 199 characters checked below, and at 195 nothing is published.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("sent");
        QTest::newRow("194") << 194 << true;
        QTest::newRow("195") << 195 << false;
    }
    void composedLength()
    {
        QFETCH(int, length);
        QFETCH(bool, sent);
        RawSink sink;
        CNMEA_Raw raw;
        // "$POVI," is six characters, so the body is exactly length long.
        std::string body = "$POVI," + std::string(size_t(length - 6), 'x');
        std::strcpy(raw.text, body.c_str());
        raw.AddChecksumAndDispatch();
        QCOMPARE(sink.lines.size(), size_t(sent ? 1 : 0));
        if (sent) {
            QCOMPARE(sink.lines[0].size(), size_t(199));
            QVERIFY(sink.lines[0].ends_with("\r\n"));
            QVERIFY(CNMEASentence::check_checksum(sink.lines[0].c_str()));
        }
    }

    void dispatchToListenersAndRaw()
    {
        TestConnection source;
        RawSink raw;
        RmcSink rmc;
        const std::string line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
        // Leading junk before the "$" is skipped; the raw copy starts at the "$" and ends with CR
        // LF added.
        QVERIFY(dispatch("garbage" + line, &source));
        QCOMPARE(rmc.count, 1);
        // 4807.038 N is 48 degrees plus 7.038 minutes, that is 48 + 7.038/60.
        QVERIFY(std::fabs(rmc.latitude - (48 + 7.038 / 60)) < 1e-9);
        QCOMPARE(raw.lines.size(), size_t(1));
        QCOMPARE(raw.lines[0], line + "\r\n");

        // A kind nobody listens to is not parsed, but its raw copy goes out.
        QVERIFY(dispatch(withChecksumNMEASentence("$GPZDA,1,2,3"), &source));
        QCOMPARE(raw.lines.size(), size_t(2));

        // The input filter rejects before anything is published.
        source.input_filter.add("Reject GPRMC");
        // A rejected line makes DispatchSentence return false, and neither the parsed nor the raw
        // listeners see it.
        QVERIFY(!dispatch(line, &source));
        QCOMPARE(rmc.count, 1);
        QCOMPARE(raw.lines.size(), size_t(2));
    }

    void overlongLineIsParsedWithoutRawCopy()
    {
        TestConnection source;
        RawSink raw;
        RmcSink rmc;
        // The extra fields and the zero padding bring the body to 195 characters, so the three
        // checksum characters make the 198 checked below.
        std::string body = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,";
        body += std::string(size_t(198 - 3 - body.size()), '0');
        const std::string line = withChecksumNMEASentence(body);
        QCOMPARE(line.size(), size_t(198));
        QVERIFY(dispatch(line, &source));
        QCOMPARE(rmc.count, 1);
        // The line is parsed, but at 198 characters plus CR LF it is longer than the 199 a raw
        // line may have, so no raw copy is published.
        QVERIFY(raw.lines.empty());
    }

    // Output goes through the filter; a connection never echoes its own lines.
    void outputFilterAndNoEcho()
    {
        // Records each line handed to Output instead of writing it anywhere.
        struct Out : TestConnection
        {
            std::vector<std::string> sent;
            bool Output(const char *text) override
            {
                sent.emplace_back(text);
                return true;
            }
        } out;
        // "Allow *" passes every line, so an empty sent list after the dispatch comes from the
        // no-echo rule, not from the filter.
        out.output_filter.add("Allow *");
        const std::string line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
        dispatch(line, &out);
        QVERIFY(out.sent.empty());
        CNMEA_Raw composed;
        std::strcpy(composed.text, "$ECRMB,A");
        composed.AddChecksumAndDispatch();
        QCOMPARE(out.sent.size(), size_t(1));
        // A composed line reaches Output through the filter with its checksum and CR LF, the same
        // text withChecksumNMEASentence plus CR LF gives.
        QCOMPARE(out.sent[0], withChecksumNMEASentence("$ECRMB,A") + "\r\n");
    }
};

QTEST_GUILESS_MAIN(tst_NMEASentence)
#include "tst_NMEASentence.moc"
