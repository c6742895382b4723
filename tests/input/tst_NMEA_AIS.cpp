// AIS sentences: every capture decoded as gpsd's decoder decodes it (run at
// test time), assembly of fragments per kind, channel and sequential id, and
// the values that say "not available".
#include "input/NMEA_AIS.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using CNEMA_AIS::CAIS_Sentence;
using Fields = std::map<QString, QVariant>;

namespace {

// One published message, as the fields that the reference prints.
struct Decoded
{
    int type = 0;
    uint32_t mmsi = 0;
    char channel = 0;
    // True for VDO sentences, the station's own reports, and false for VDM.
    bool own = false;
    // Field name to value, in the reference decoder's raw units as fieldsOf produces them.
    Fields fields;
    // Set from Recorder::line when the message is published, for naming the capture line in
    // disagreements.
    int line = 0; // of the capture, from 1
};

// Formats an ETA as month-day, hour and minute, zero padded: 3, 7, 14, 5 gives "03-07T14:05Z".
QString eta(int month, int day, int hour, int minute)
{
    return QString::asprintf("%02d-%02dT%02d:%02dZ", month, day, hour, minute);
}

// Our decoded values in the reference's raw units, rounded as the decoder
// stored them.
Fields fieldsOf(const CAIS_Sentence &m)
{
    Fields f;
    auto pos = [&] {
        // Degrees times 600000 gives 1/10000 minutes, the reference's unit: 42 degrees becomes
        // 25200000. llround keeps float error from dropping a unit.
        f["lat"] = qint64(std::llround(m.latitude * 600000));
        f["lon"] = qint64(std::llround(m.longitude * 600000));
    };
    // Speed, course and draught become whole tenths: 10.0 kn is 100.
    auto tenths = [](float v) { return qint64(std::lround(v * 10)); };
    auto dims = [&] {
        f["to_bow"] = m.to_bow;
        f["to_stern"] = m.to_stern;
        f["to_port"] = m.to_port;
        f["to_starboard"] = m.to_starboard;
    };
    switch (m.message_type) {
    case 1:
    case 2:
    case 3:
        f["status"] = m.nav_status;
        // An invalid rate of turn is the string "invalid"; a valid one stays a double, so same
        // compares it within 0.01.
        f["turn"] = m.rate_of_turn_valid ? QVariant(double(m.rate_of_turn)) : QVariant("invalid");
        f["speed"] = tenths(m.speed);
        pos();
        f["course"] = tenths(m.course);
        f["heading"] = qint64(m.heading);
        f["second"] = m.time_stamp;
        break;
    case 4:
    case 11:
        f["timestamp"] = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", m.year, m.month, m.day, m.hour,
                                           m.minute, m.second);
        pos();
        break;
    case 5:
        f["imo"] = m.imo;
        f["callsign"] = QString(m.callsign);
        f["shipname"] = QString(m.name);
        f["shiptype"] = m.ship_type;
        dims();
        f["eta"] = eta(m.eta_month, m.eta_day, m.eta_hour, m.eta_minute);
        f["draught"] = tenths(m.draught);
        f["destination"] = QString(m.destination);
        break;
    case 9:
        f["alt"] = m.altitude;
        // Type 9 speed stays in whole knots, and expectedOf skips its over-100-kn rule for type 9
        // too.
        f["speed"] = qint64(m.speed);
        pos();
        f["course"] = tenths(m.course);
        f["second"] = m.time_stamp;
        break;
    case 18:
    case 19:
        f["speed"] = tenths(m.speed);
        pos();
        f["course"] = tenths(m.course);
        f["heading"] = qint64(m.heading);
        f["second"] = m.time_stamp;
        if (m.message_type == 19) {
            f["shipname"] = QString(m.name);
            f["shiptype"] = m.ship_type;
            dims();
        }
        break;
    case 21:
        f["aid_type"] = m.aid_type;
        f["name"] = QString(m.name);
        pos();
        // The aid's size is compared against the reference's to_stern value.
        f["to_stern"] = m.size;
        break;
    case 24:
        // Part 0 is "A" and carries only the name; any other part number is "B" with type, vendor,
        // callsign and dimensions.
        f["part"] = m.part_number == 0 ? "A" : "B";
        if (m.part_number == 0) {
            f["shipname"] = QString(m.name);
        } else {
            f["shiptype"] = m.ship_type;
            f["vendorid"] = QString(m.vendor_id);
            f["callsign"] = QString(m.callsign);
            dims();
        }
        break;
    }
    return f;
}

// The reference's record with our scaling applied (speeds over 100 kn read
// 0, rate of turn in degrees per minute), in the same keys.
Fields expectedOf(const QJsonObject &o, const Fields &ours)
{
    Fields f;
    // Only keys our decoder produced are filled, so reference fields without a counterpart are
    // never compared.
    for (const auto &[key, value] : ours) {
        const QJsonValue v = o.value(key);
        if (key == "turn") {
            const int r = v.toInt();
            // The raw rate r becomes degrees per minute as (r/4.733) squared with r's sign.
            // Worked: 126 gives 708.7, under 720 and kept; 127 gives 720.01 and -128 gives 731.4,
            // both "invalid".
            const double rot = (r / 4.733) * (r / 4.733);
            f[key] = rot < 720 ? QVariant(r < 0 ? -rot : rot) : QVariant("invalid");
        } else if (key == "speed" && o.value("type").toInt() != 9) {
            // A raw speed over 1000 (over 100.0 kn) is expected as 0, so 1022 and 1023 both read
            // 0.
            f[key] = v.toInt() > 1000 ? 0 : qint64(v.toInt());
        } else if (key == "part") {
            // A record without a part is taken as part "B".
            f[key] = o.value("part").toString("B");
        } else if (v.isString()) {
            f[key] = v.toString();
        } else {
            // Any other number is truncated to an integer, matching the integers fieldsOf stores.
            f[key] = qint64(v.toDouble());
        }
    }
    return f;
}

// If either side is a double the two are compared numerically within 0.01; otherwise their string
// forms are compared, so an int and a qint64 of the same value agree.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double)
        return a.canConvert<double>() && b.canConvert<double>() && std::fabs(a.toDouble() - b.toDouble()) < 0.01;
    return a.toString() == b.toString();
}

// Takes both VDM and VDO messages; message type 0 marks a fragment that completed nothing and is
// only counted.
struct Recorder : Listener<CNEMA_AIS::VDM>, Listener<CNEMA_AIS::VDO>
{
    std::vector<Decoded> messages;
    int incomplete = 0;
    // The capture line being fed, set by the test before each feed.
    int line = 0;
    void take(CAIS_Sentence &m, bool own)
    {
        if (m.message_type == 0) {
            ++incomplete;
            return;
        }
        messages.push_back({m.message_type, m.mmsi, m.channel, own, fieldsOf(m), line});
    }
    void OnUpdate(CNEMA_AIS::VDM &m) override { take(m, false); }
    void OnUpdate(CNEMA_AIS::VDO &m) override { take(m, true); }
};

bool feed(const QByteArray &line)
{
    QByteArray copy = line;
    // DispatchSentence needs a writable buffer, hence the copy; no connection is given as the
    // source.
    return CNMEASentence::DispatchSentence(copy.data(), nullptr);
}

// A sentence of the given kind and fields with its checksum.
QByteArray sentence(const char *kind, int count, int number, const char *id, char channel, const QByteArray &payload)
{
    // The fields are kind, fragment count, fragment number, sequential id, channel, payload and
    // zero fill bits.
    QByteArray body = QByteArray("!AI") + kind + "," + QByteArray::number(count) + "," + QByteArray::number(number) +
                      "," + id + "," + QByteArray(1, channel) + "," + payload + ",0";
    // Four spare bytes hold the "*", two hex digits and the terminator that compute_checksum
    // writes; copying from constData stops at that terminator.
    body.resize(body.size() + 4);
    CNMEASentence::compute_checksum(body.data());
    return QByteArray(body.constData());
}

// Armours (value, width) pairs into a payload, most significant bit first,
// padded with zero bits to `bits`.
QByteArray armour(const std::vector<std::pair<qint64, int>> &fields, int bits)
{
    std::vector<int> b;
    for (const auto &[value, width] : fields)
        for (int i = width - 1; i >= 0; --i)
            b.push_back(int((quint64(value) >> i) & 1));
    // Short field lists are zero-padded up to bits, then up to a multiple of six so every
    // character is whole.
    b.resize(size_t(std::max(bits, int(b.size()))), 0);
    while (b.size() % 6)
        b.push_back(0);
    QByteArray out;
    for (size_t i = 0; i < b.size(); i += 6) {
        int v = 0;
        for (int k = 0; k < 6; ++k)
            v = v * 2 + b[i + k];
        // Six-bit values 0 to 39 map to characters 48 to 87 and 40 to 63 to 96 to 119, skipping
        // the 88 to 95 gap: 1 is "1", 40 is "`".
        out += char(v < 40 ? v + 48 : v + 56);
    }
    return out;
}

// A class A report with the given navigation fields.
QByteArray classA(uint32_t mmsi, int speed, int turn, int heading = 90, int course = 900)
{
    // The fields are type 1, repeat, MMSI, status, the turn as an 8-bit two's complement (-10
    // becomes 246), speed in tenths, accuracy, longitude -70 as a 28-bit two's complement,
    // latitude 42, course in tenths (900 is 90.0), heading and second, padded to 168 bits, 28
    // characters.
    return armour({{1, 6}, {0, 2}, {mmsi, 30}, {0, 4}, {turn & 0xff, 8}, {speed, 10}, {0, 1},
                   {qint64(-70 * 600000) & 0xfffffff, 28}, {42 * 600000, 27}, {course, 12}, {heading, 9}, {30, 6}},
                  168);
}

// A type 24 part A whose name field holds `name`, "@" padding after it.
QByteArray partA(const char *name)
{
    std::vector<std::pair<qint64, int>> f{{24, 6}, {0, 2}, {1, 30}, {0, 2}};
    for (int i = 0; i < 20; ++i) {
        const int c = i < int(std::strlen(name)) ? name[i] : '@';
        // Six-bit text keeps 32 to 63 and maps 64 to 95 down to 0 to 31, so "@" becomes 0 and "A"
        // 1.
        f.push_back({c >= 64 ? c - 64 : c, 6});
    }
    return armour(f, 168);
}

} // namespace

class tst_NMEA_AIS : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Clears fragments left half assembled by the previous row, which could otherwise complete a
    // message in this one.
    void init() { CAIS_Sentence::ResetAssembly(); }

    void capturesAgreeWithGpsdecode_data()
    {
        QTest::addColumn<QString>("capture");
        const QDir dir(ovtest::sharedDir() + "/testdata/ais");
        for (const QString &f : dir.entryList(QDir::Files)) {
            // Reference outputs and logs lying next to the captures are not captures and are
            // skipped.
            if (f.endsWith(".json") || f.endsWith(".csv") || f.endsWith(".chk") || f.endsWith("stderr.txt"))
                continue;
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
        }
        QTest::newRow("gpsd_saab-r4.nmea") << ovtest::sharedDir() + "/testdata/nmea/gpsd_saab-r4.nmea";
    }
    void capturesAgreeWithGpsdecode()
    {
        QFETCH(QString, capture);
        if (QStandardPaths::findExecutable("gpsdecode").isEmpty())
            QSKIP("gpsdecode (gpsd-clients) is not installed");
        QProcess decode;
        decode.setStandardInputFile(capture);
        // Type 24 parts come one by one, as we publish them.
        decode.start("gpsdecode", {"-u", "-j", "--split24"});
        QVERIFY(decode.waitForFinished(60000));
        std::vector<QJsonObject> reference;
        for (const QByteArray &row : decode.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(row).object();
            const int type = o.value("type").toInt();
            // Only AIS records of the types that fieldsOf converts are kept for comparison.
            if (o.value("class").toString() == "AIS" && std::set<int>{1, 2, 3, 4, 5, 9, 11, 18, 19, 21, 24}.count(type))
                reference.push_back(o);
        }

        Recorder recorder;
        QFile file(capture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        while (!file.atEnd()) {
            // Counted before the comment check so the numbers match the capture's own line
            // numbers.
            ++recorder.line;
            const QByteArray line = file.readLine().trimmed();
            if (!line.startsWith('#')) // the capture's comments
                feed(line);
        }

        // Walk both in order; a message one side lacks is a disagreement.
        QStringList disagreements;
        size_t r = 0;
        int compared = 0;
        for (const Decoded &d : recorder.messages) {
            if (!std::set<int>{1, 2, 3, 4, 5, 9, 11, 18, 19, 21, 24}.count(d.type))
                continue;
            size_t k = r;
            // r is the first reference record not yet matched; up to eight records ahead are
            // searched for the same type and MMSI, and any skipped before a match are reported as
            // gpsdecode's alone.
            while (k < reference.size() && k < r + 8 &&
                   (reference[k].value("type").toInt() != d.type ||
                    uint32_t(reference[k].value("mmsi").toDouble()) != d.mmsi))
                ++k;
            // With no match in the window the message is reported as ours alone and r stays put,
            // so the next message searches from the same place.
            if (k >= reference.size() || k >= r + 8) {
                disagreements << QString("only ours: type %1 MMSI %2 line %3").arg(d.type).arg(d.mmsi).arg(d.line);
                continue;
            }
            for (; r < k; ++r)
                disagreements << QString("only gpsdecode: type %1 MMSI %2")
                                     .arg(reference[r].value("type").toInt())
                                     .arg(qint64(reference[r].value("mmsi").toDouble()));
            const Fields expected = expectedOf(reference[r], d.fields);
            for (const auto &[key, value] : d.fields)
                if (!same(value, expected.at(key)))
                    disagreements << QString("type %1 MMSI %2 %3: ours %4, gpsdecode %5")
                                         .arg(d.type)
                                         .arg(d.mmsi)
                                         .arg(key, value.toString(), expected.at(key).toString());
            ++r;
            ++compared;
        }
        for (; r < reference.size(); ++r)
            disagreements << QString("only gpsdecode: type %1 MMSI %2")
                                 .arg(reference[r].value("type").toInt())
                                 .arg(qint64(reference[r].value("mmsi").toDouble()));
        // Where the two decoders part, python3-ais decided; each row says why.
        struct Known
        {
            const char *capture, *disagreement, *reason;
        };
        static const Known known[] = {
            {"pyais_ais_test_messages.txt", "only ours: type 5 MMSI 351759000 line 9",
             "the capture's last line has no line end, and gpsdecode drops an unended line; python3-ais "
             "decodes the same type 5 (EVER DIADEM)"},
        };
        for (const Known &k : known)
            if (QFileInfo(capture).fileName() == k.capture)
                QVERIFY2(disagreements.removeAll(k.disagreement) == 1, k.reason);
        qInfo() << QFileInfo(capture).fileName() << "messages compared:" << compared;
        QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join('\n')));
    }

    // What is published, in order (0: a fragment that completes nothing),
    // for sentences arriving as a receiver sends them.
    void assembly_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QList<int>>("published");
        // Real sentences: a two-fragment type 5 on channel A and one on B
        // with other ids, and single-fragment reports.
        const QByteArray a1 = "!AIVDM,2,1,2,A,542M92h00001@<7;?G0PD4i@R0<tqA8tj37>220o0h:2240Ht500000000000000,0*3C";
        const QByteArray a2 = "!AIVDM,2,2,2,A,0000002,2*24";
        const QByteArray b1 = "!AIVDM,2,1,6,B,542M92h00001@<7;?G0PD4i@R0<tqA8tj37>220o0h:2240Ht50000000000,0*3B";
        const QByteArray b2 = "!AIVDM,2,2,6,B,00000000000,2*21";
        const QByteArray single = "!AIVDM,1,1,,A,13aIkM@P00PJ@qPNL=e@0?wJ28JO,0*66";
        const QByteArray own = sentence("VDO", 1, 1, "", 'A', classA(244000000, 50, 0));
        QTest::newRow("two fragments") << QList<QByteArray>{a1, a2} << QList<int>{0, 5};
        QTest::newRow("single report between fragments")
            << QList<QByteArray>{a1, single, a2} << QList<int>{0, 1, 5};
        QTest::newRow("own report between fragments") << QList<QByteArray>{a1, own, a2} << QList<int>{0, 1, 5};
        // Fragments are held per channel and id, so two messages can be assembled at once.
        QTest::newRow("two messages interleaved") << QList<QByteArray>{b1, a1, a2, b2} << QList<int>{0, 0, 5, 5};
        // A second fragment with no first publishes nothing at all, not even an incomplete 0.
        QTest::newRow("second fragment alone") << QList<QByteArray>{a2} << QList<int>{};
        // A repeated first fragment reports 0 again, and the following second fragment still
        // completes the message.
        QTest::newRow("first fragment twice") << QList<QByteArray>{a1, a1, a2} << QList<int>{0, 0, 5};
        // The same id on another channel does not complete the message waiting on A.
        QTest::newRow("same id, other channel") << QList<QByteArray>{a1, sentence("VDM", 2, 2, "2", 'B', "0000002")}
                                               << QList<int>{0};
        QTest::newRow("third fragment after the first")
            << QList<QByteArray>{"!AIVDM,3,1,7,A,85Mwp=iKfGwushJ?gNlt2QU3osVGe:4?cNhQqf2VH8t,0*08",
                                 "!AIVDM,3,3,7,A,Uq:1Kk`e8,4*27"}
            << QList<int>{0};
        // The extra "X" (88) falls in the gap between "W" and "`", so the sentence is dropped
        // without publishing.
        QTest::newRow("character outside the armour")
            << QList<QByteArray>{sentence("VDM", 1, 1, "", 'A', "13aIkM@P00PJ@qPNXL=e@0?wJ28JO")} << QList<int>{};
        // "Z" (90) is also outside the armour; the bad fragment ends the waiting message instead
        // of completing it.
        QTest::newRow("bad armour ends the message")
            << QList<QByteArray>{a1, sentence("VDM", 2, 2, "2", 'A', "0000Z02")} << QList<int>{0};
        QTest::newRow("fragment number beyond the count")
            << QList<QByteArray>{sentence("VDM", 2, 3, "2", 'A', "0000002")} << QList<int>{};
        // Shorter than the layout: missing fields would read 0.
        QTest::newRow("class A report of 156 bits")
            << QList<QByteArray>{sentence("VDM", 1, 1, "", 'B', classA(244000000, 50, 0).left(26))} << QList<int>{};
        QTest::newRow("static data cut short") << QList<QByteArray>{a1, sentence("VDM", 2, 2, "2", 'A', "0")}
                                               << QList<int>{0};
    }
    void assembly()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QList<int>, published);
        Recorder recorder;
        QList<int> seen;
        for (const QByteArray &line : lines) {
            // Counts are taken before each line so each line is seen to add a 0, a message type,
            // or nothing.
            const size_t before = recorder.messages.size();
            const int incomplete = recorder.incomplete;
            feed(line);
            if (recorder.incomplete > incomplete)
                seen << 0;
            if (recorder.messages.size() > before)
                seen << recorder.messages.back().type;
        }
        QCOMPARE(seen, published);
        // As gpsdecode reads the whole message.
        for (const Decoded &d : recorder.messages)
            if (d.type == 5) {
                // Every assembled type 5 in these rows comes from the same vessel.
                QCOMPARE(d.mmsi, 271010059u);
                QCOMPARE(d.fields.at("shipname").toString(), QString("HEALTH CONTROL 13"));
            }
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("speed not available") << classA(1, 1023, 0) << "speed" << QVariant(0);
        // Our decoder turns speeds over 100 kn into 0, the same rule expectedOf applies to the
        // reference.
        QTest::newRow("speed 102.2 kn") << classA(1, 1022, 0) << "speed" << QVariant(0);
        QTest::newRow("speed 10 kn") << classA(1, 100, 0) << "speed" << QVariant(100);
        QTest::newRow("turn not available") << classA(1, 0, -128) << "turn" << QVariant("invalid");
        QTest::newRow("turn hard right") << classA(1, 0, 127) << "turn" << QVariant("invalid");
        QTest::newRow("turn 126") << classA(1, 0, 126) << "turn" << QVariant((126 / 4.733) * (126 / 4.733));
        QTest::newRow("turn -10") << classA(1, 0, -10) << "turn" << QVariant(-(10 / 4.733) * (10 / 4.733));
        QTest::newRow("heading not available") << classA(1, 0, 0, 511) << "heading" << QVariant(511);
        QTest::newRow("name padded with @") << partA("ABC") << "shipname" << QVariant("ABC");
        // Names end at the first "@", and trailing blanks are trimmed.
        QTest::newRow("text ends at @") << partA("AB@CD") << "shipname" << QVariant("AB");
        QTest::newRow("trailing blanks") << partA("AB  ") << "shipname" << QVariant("AB");
    }
    void values()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        Recorder recorder;
        feed(sentence("VDM", 1, 1, "", 'A', payload));
        QCOMPARE(recorder.messages.size(), size_t(1));
        QVERIFY2(same(recorder.messages[0].fields.at(field), value),
                 qPrintable(recorder.messages[0].fields.at(field).toString()));
    }

    void shipTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Unknown";
        QTest::newRow("36") << 36 << "Sailing";
        QTest::newRow("52") << 52 << "Tug";
        QTest::newRow("60") << 60 << "Passenger ship";
        QTest::newRow("71") << 71 << "Cargo ship:Haz A";
        QTest::newRow("89") << 89 << "Tanker";
        QTest::newRow("99") << 99 << "Ship";
        QTest::newRow("255") << 255 << "Type 255";
    }
    void shipTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        char out[25];
        // A code outside the table is written as "Type" and its number, as the 255 row shows.
        CAIS_Sentence::decode_type(static_cast<unsigned char>(type), out);
        QCOMPARE(QString(out), text);
    }
};

QTEST_GUILESS_MAIN(tst_NMEA_AIS)
#include "tst_NMEA_AIS.moc"
