// DSC calls: the published sentences of the reference table, the joining of
// a call with its expansion, and the marks, alerts and goto they make.
#include "input/AlertMarks.h"
#include "input/DSCTargetManager.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "input/UserNotificationManager.h"
#include "core/Units.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Collects every mark that the target manager places through the alert-marks slot, together with
// its goto flag. initTestCase installs it once, and init empties it before each test.
struct MarkSink : IAlertMarks
{
    struct Placed
    {
        Mark mark;
        bool startGoto;
    };
    std::vector<Placed> placed;
    // Marks are appended in the order they are placed, so placed[0] is the first mark of the
    // current test.
    void placeAlertMark(const Mark &mark, bool startGoto) override { placed.push_back({mark, startGoto}); }
};

// Records the notifications the global notification manager shows and cancels. It is registered
// once in initTestCase, and its vectors are cleared in init.
struct AlertDisplay : UserNotificationManager::UserInterface
{
    struct Shown
    {
        int64_t id;
        std::string title, text;
    };
    std::vector<Shown> shown;
    std::vector<int64_t> cancelled;
    void ShowNotification(int64_t id, const std::string &title, const std::string &text) override
    {
        shown.push_back({id, title, text});
    }
    void CancelNotification(int64_t id) override { cancelled.push_back(id); }
};

// Flattens each parsed DSC or DSE sentence into one line of text, so that referenceTable can
// compare it with the strings in the values table. referenceTable expects it to receive sentences
// simply by being constructed.
struct Sentences : Listener<CNMEA_DSC::DSC>, Listener<CNMEA_DSC::DSE>
{
    QStringList seen;
    void OnUpdate(CNMEA_DSC::DSC &s) override
    {
        // Positions are printed with four decimals, so 42°31' reads as 42.5167, and the expansion
        // flag is printed after E, as in E1 or E0.
        seen << QString("DSC %1 format %2 code %3 at %4 %5 E%6")
                    .arg(s.mmsi)
                    .arg(s.format)
                    .arg(s.first_code)
                    .arg(s.latitude, 0, 'f', 4)
                    .arg(s.longitude, 0, 'f', 4)
                    .arg(s.expansion);
    }
    void OnUpdate(CNMEA_DSC::DSE &s) override
    {
        seen << QString("DSE %1 %2/%3 position %4 %5 %6").arg(s.mmsi).arg(s.number).arg(s.count).arg(
                    s.position_present).arg(s.lat_extension).arg(s.lon_extension);
    }
};

// Lets tests write a sentence body without working out its checksum.
bool feedBody(QByteArray body)
{
    // The four extra bytes give compute_checksum room to append the checksum to the body in place
    // before it is dispatched.
    body.resize(body.size() + 4);
    CNMEASentence::compute_checksum(body.data());
    return CNMEASentence::DispatchSentence(body.data(), nullptr);
}

// Dispatches a complete line with whatever checksum it carries, so a wrong checksum in captured
// data still leads to refusal.
bool feedDSCTargetManager(QByteArray line) { return CNMEASentence::DispatchSentence(line.data(), nullptr); }

// Builds the distance line that a distress alert is expected to end with, using the same default
// units formatter, so the expected text follows the unit setting.
std::string away(double metres)
{
    std::string text;
    CUnits::Default->FormatDistance(float(metres), text);
    return text + " away";
}

// The own ship at `metres` due south of 42°31'N 83°12'W, or without a
// position when negative.
void ownShipSouth(double metres)
{
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // A negative distance replaces the grid with a default one. init uses -1 to start each test
    // this way, and distress uses it for the no-position row.
    if (metres < 0) {
        own.grid = CSimpleGrid();
        return;
    }
    CSimpleGrid g;
    // 42°31'N 83°12'W is the position carried by kDistress and by the captured calls, 1423108312
    // in quadrant 1, which parses to 42.5167, -83.2000.
    g.SetOrigin(42 + 31 / 60.0, -(83 + 12 / 60.0));
    double lat = 0, lon = 0;
    // Moving -metres along y puts the ship due south. For example, 300 gives a ship 300 m from the
    // call, which the distress rows expect to start a goto, while 2000 does not.
    g.xy_to_latlon(0, -metres, lat, lon);
    own.set_latlon(lat, lon);
}

// A distress call, format 12, from address 3380400790, which parses to MMSI 338040079. Its nature
// code %1 is replaced by two digits per test, and it carries no checksum, so it is always sent
// through feedBody.
const char *const kDistress = "$CDDSC,12,3380400790,12,%1,00,1423108312,2019,,,S,";

} // namespace

// The test functions share the mark sink, the display and the global managers, and init resets all
// of them before each test so that no call or alert carries over.
class tst_DSCTargetManager : public QObject
{
    Q_OBJECT
    MarkSink marks;
    AlertDisplay *display = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before any sentence is fed, so every mark placed during the tests reaches
        // MarkSink.
        InterfaceSlot<IAlertMarks>::install(&marks);
        display = new AlertDisplay;
        g_user_notification_manager.AddInterface(display);
    }
    void init()
    {
        // The active set is copied before the loop, so cancelling works through a fixed list of
        // ids.
        const std::set<int64_t> standing = g_user_notification_manager.active();
        for (int64_t id : standing)
            CancelSystemNotification(id);
        // Clears standing marks and pending calls, so that a call still waiting for its expansion
        // in one test cannot be joined or published in the next.
        the_CDSC_to_Mark.standing.clear();
        marks.placed.clear();
        display->shown.clear();
        display->cancelled.clear();
        the_CDSCTargetManager.pending.clear();
        ownShipSouth(-1);
    }

    // Every sentence of the reference table: refused by the checksum rule,
    // refused as no call, or published with these values.
    void referenceTable_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("published");
        // One row per sentence, with the file, the line, the quoted sentence and whether its
        // checksum is valid.
        QFile csv(ovtest::sharedDir() + "/testdata/dsc/dsc_sentences_index.csv");
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Rows whose values are checked; the others only for being taken or
        // refused.
        const std::map<QString, QString> values{
            {"dsc_captured.nmea:1", "DSC 338040079 format 20 code 21 at 42.5167 -83.2000 E1"},
            {"dsc_captured.nmea:2", "DSE 338040079 1/1 position 1 4650 4437"},
            {"dsc_captured.nmea:3", "DSC 338040079 format 12 code 6 at 42.5167 -83.2000 E1"},
            {"dsc_captured.nmea:9", "DSC 366425141 format 20 code 21 at 33.8500 -118.0333 E1"},
            {"dsc_captured.nmea:11", "DSC 338021004 format 20 code 21 at 39.8000 -74.1667 E0"},
            {"dsc_parser_edge_cases.nmea:3", "DSC 338158137 format 12 code 6 at 42.5167 -83.2000 E0"},
            {"dsc_parser_edge_cases.nmea:4", "DSC 338158137 format 20 code 21 at 42.5167 -83.2000 E1"},
            {"dsc_parser_edge_cases.nmea:26", "DSC 338040079 format 12 code 6 at -42.5167 83.2000 E1"},
            {"dsc_parser_edge_cases.nmea:27", "DSC 338040079 format 12 code 6 at -42.5167 -83.2000 E1"},
            {"dsc_parser_edge_cases.nmea:35", "DSC 2380210102 format 2 code 21 at 39.8000 -74.1667 E1"},
        };
        // Refused although the checksum holds: no address, or a sentence
        // number beyond the count.
        const QStringList noCall{"dsc_parser_edge_cases.nmea:10", "dsc_parser_edge_cases.nmea:38",
                                 "dsc_parser_edge_cases.nmea:40", "dsc_parser_edge_cases.nmea:43",
                                 // a lower-case checksum fails the checksum rule
                                 "dsc_parser_edge_cases.nmea:2", "dsc_parser_edge_cases.nmea:9"};
        // Skips the header row.
        csv.readLine();
        while (!csv.atEnd()) {
            const QString row = QString::fromUtf8(csv.readLine());
            // file,line,"sentence",checksum_valid,...
            const QStringList head = row.section('"', 0, 0).split(',');
            const QString sentence = row.section('"', 1, 1);
            const QString valid = row.section('"', 2).split(',').value(1);
            const QString key = head.value(0) + ":" + head.value(1);
            // A checksum-valid row that is not listed in noCall is expected to publish exactly one
            // sentence, and any other row is expected to be refused. Rows listed in values must
            // also match that text exactly.
            QString expected = valid == "yes" && !noCall.contains(key) ? "published" : "refused";
            if (values.count(key))
                expected = values.at(key);
            // Each row is named after its file and line, so a failure points at the source
            // sentence.
            QTest::newRow(qPrintable(key)) << sentence.toLatin1() << expected;
        }
    }
    void referenceTable()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, published);
        // A fresh listener for each row means seen holds only this row's output.
        Sentences sentences;
        const bool taken = feedDSCTargetManager(line);
        if (published == "refused") {
            // A refusal means the dispatch reports that the sentence was not taken, and no
            // listener heard it.
            QVERIFY(!taken);
            QVERIFY(sentences.seen.isEmpty());
        } else {
            QCOMPARE(sentences.seen.size(), 1);
            if (published != "published")
                QCOMPARE(sentences.seen[0], published);
        }
    }

    void positions_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // The field is a quadrant digit, two digits of latitude degrees, two of minutes, three of
        // longitude degrees and two of minutes. Quadrant 1 gives north and west, so 51°23'N and
        // 5°12'W becomes -5.2.
        QTest::newRow("quadrant 1") << QByteArray("1512300512") << 51 + 23 / 60.0 << -(5 + 12 / 60.0);
        // -999 is what the parser leaves when it rejects a position. That happens for all nines,
        // quadrant 4, minutes of 60, latitude 91, longitude 181 (0 51 00 181 00), an empty field
        // and a short field.
        QTest::newRow("all nines") << QByteArray("9999999999") << -999.0 << -999.0;
        QTest::newRow("quadrant 4") << QByteArray("4512300512") << -999.0 << -999.0;
        QTest::newRow("minutes 60") << QByteArray("1516000512") << -999.0 << -999.0;
        QTest::newRow("latitude 91") << QByteArray("0910000512") << -999.0 << -999.0;
        QTest::newRow("longitude 181") << QByteArray("0510018100") << -999.0 << -999.0;
        QTest::newRow("empty") << QByteArray("") << -999.0 << -999.0;
        QTest::newRow("nine characters") << QByteArray("151230051") << -999.0 << -999.0;
    }
    void positions()
    {
        QFETCH(QByteArray, field);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QByteArray line = "$CDDSC,20,3380400790,00,21,26," + field + ",2021,,,B,";
        line.resize(line.size() + 4);
        CNMEASentence::compute_checksum(line.data());
        CNMEA_DSC::DSC s(&CNMEA_DSC::DSC::type);
        // Init still succeeds when the position is rejected, so the rejection shows only in the
        // two fields.
        QVERIFY(s.Init(line.data()));
        // Compared within a tolerance because minutes divided by 60 is not exact in binary.
        QVERIFY(std::fabs(s.latitude - latitude) < 1e-9);
        QVERIFY(std::fabs(s.longitude - longitude) < 1e-9);
    }

    void addresses_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<qulonglong>("mmsi");
        // A trailing 0 is dropped to give a nine-digit MMSI, while any other last digit keeps all
        // ten digits. A non-digit or an eleventh digit gives 0.
        QTest::newRow("last digit 0") << QByteArray("3380400790") << 338040079ull;
        QTest::newRow("ten digits kept whole") << QByteArray("5031105201") << 5031105201ull;
        QTest::newRow("leading zeros") << QByteArray("0031105201") << 31105201ull;
        QTest::newRow("not digits") << QByteArray("33804x0790") << 0ull;
        QTest::newRow("eleven digits") << QByteArray("33804007901") << 0ull;
    }
    void addresses()
    {
        QFETCH(QByteArray, field);
        QFETCH(qulonglong, mmsi);
        QCOMPARE(qulonglong(CNMEA_DSC::DSC::ParseAddress(field.constData())), mmsi);
    }

    // Distress calls: the mark, the alert text and the goto by the own
    // ship's distance.
    void distress_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<double>("ownDistance"); // negative: never had a position
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("startGoto");
        QTest::newRow("fire, 2 km") << QByteArray("00") << 2000.0 << "Fire" << false;
        QTest::newRow("fire, 300 m") << QByteArray("00") << 300.0 << "Fire" << true;
        QTest::newRow("no own position") << QByteArray("00") << -1.0 << "Fire" << false;
        QTest::newRow("adrift") << QByteArray("06") << 2000.0 << "Disabled" << false;
        QTest::newRow("man overboard") << QByteArray("10") << 2000.0 << "Man overboard" << false;
        // An unknown nature code falls back to a generic description carrying the code's number.
        QTest::newRow("code 12") << QByteArray("12") << 2000.0 << "Distress code 12" << false;
    }
    void distress()
    {
        QFETCH(QByteArray, code);
        QFETCH(double, ownDistance);
        QFETCH(QString, description);
        QFETCH(bool, startGoto);
        // The own ship is placed before the call is fed, because the goto decision and the
        // distance text depend on where it is when the call arrives.
        ownShipSouth(ownDistance);
        QVERIFY(feedBody(QByteArray(kDistress).replace("%1", code)));
        QCOMPARE(marks.placed.size(), size_t(1));
        const MarkSink::Placed &p = marks.placed[0];
        QCOMPARE(p.mark.name, std::string("DSC:338040079"));
        // Distress marks are red, while the routine call below is green.
        QVERIFY(p.mark.icon_color && *p.mark.icon_color == GraphicsColor(1, 0, 0, 1));
        QCOMPARE(QString::fromStdString(p.mark.description.value_or("")), description);
        QCOMPARE(p.startGoto, startGoto);
        QCOMPARE(display->shown.size(), size_t(1));
        // The notification id is the negated MMSI, so the same caller keeps the same id, which
        // CancelSystemNotification then uses.
        QCOMPARE(display->shown[0].id, int64_t(-338040079));
        QCOMPARE(display->shown[0].title, std::string("DSC Distress Call"));
        std::string text = description.toStdString();
        if (ownDistance >= 0)
            text += "\n" + away(ownDistance);
        QCOMPARE(display->shown[0].text, text);
        CancelSystemNotification(-338040079);
    }

    void routineCall()
    {
        ownShipSouth(100);
        // A format-20 call without the E flag is published at once, with no description, no goto
        // even at 100 m, and no alert.
        QVERIFY(feedDSCTargetManager("$CDDSC,20,3380210040,00,21,26,1394807410,0021,,,B,*31"));
        QCOMPARE(marks.placed.size(), size_t(1));
        QCOMPARE(marks.placed[0].mark.name, std::string("DSC:338021004"));
        QVERIFY(*marks.placed[0].mark.icon_color == GraphicsColor(0, 1, 0, 1));
        QVERIFY(!marks.placed[0].mark.description);
        QVERIFY(!marks.placed[0].startGoto);
        QVERIFY(display->shown.empty());
    }

    void expansion()
    {
        // The captured call and its expansion: 42°31.4650'N 83°12.4437'W.
        QVERIFY(feedDSCTargetManager("$CDDSC,20,3380400790,00,21,26,1423108312,2021,,,B,E*73"));
        // The E flag makes the call wait for its expansion, so no mark is placed yet.
        QVERIFY(marks.placed.empty());
        // The expansion is joined to the call by MMSI. Its 4650 and 4437 add decimals of minutes,
        // giving 31.4650' and 12.4437'.
        QVERIFY(feedDSCTargetManager("$CDDSE,1,1,A,3380400790,00,46504437*15"));
        QCOMPARE(marks.placed.size(), size_t(1));
        QVERIFY(std::fabs(marks.placed[0].mark.latitude - (42 + 31.4650 / 60)) < 1e-9);
        QVERIFY(std::fabs(marks.placed[0].mark.longitude + (83 + 12.4437 / 60)) < 1e-9);
        // Quadrant 1 with 5000 and 2500: north grows, west grows.
        QVERIFY(feedBody("$CDDSC,20,3380400790,00,21,26,1512300512,2021,,,B,E"));
        QVERIFY(feedBody("$CDDSE,1,1,A,3380400790,00,50002500,03,1234"));
        QCOMPARE(marks.placed.size(), size_t(2));
        // 5000 adds 0.5' (0.0083333°) to the latitude, and 2500 adds 0.25' (0.0041667°), which is
        // subtracted because west is negative.
        QVERIFY(std::fabs(marks.placed[1].mark.latitude - (51 + 23 / 60.0 + 0.0083333333)) < 1e-9);
        QVERIFY(std::fabs(marks.placed[1].mark.longitude - (-(5 + 12 / 60.0) - 0.0041666667)) < 1e-9);
        CNMEA_DSC::DSE dse(&CNMEA_DSC::DSE::type);
        QByteArray line = "$CDDSE,1,1,A,3380400790,00,12345678,03,1234";
        line.resize(line.size() + 4);
        CNMEASentence::compute_checksum(line.data());
        QVERIFY(dse.Init(line.data()));
        // Group 03 with 1234 makes position and course present and speed absent, and the course
        // reads as 123.4 degrees.
        QVERIFY(dse.position_present && dse.course_present && !dse.speed_present);
        QCOMPARE(int(dse.lat_extension), 1234);
        QCOMPARE(int(dse.lon_extension), 5678);
        QCOMPARE(dse.course, 123.4f);
        // An expansion without its call changes nothing.
        QVERIFY(feedDSCTargetManager("$CDDSE,1,1,A,3664251410,00,47800350*1D"));
        QCOMPARE(marks.placed.size(), size_t(2));
    }

    void expansionNeverComes()
    {
        QVERIFY(feedDSCTargetManager("$CDDSC,20,3380400790,00,21,26,1423108312,2021,,,B,E*73"));
        const double called = the_CDSCTargetManager.pending.at(338040079).time;
        // At 1.9 s after the call, the call is still waiting.
        the_CDSCTargetManager.publishOverdue(called + 1.9);
        QVERIFY(marks.placed.empty());
        // Once kExpansionWait has passed, the call is published with only its own position and
        // removed from pending.
        the_CDSCTargetManager.publishOverdue(called + CDSCTargetManager::kExpansionWait);
        QCOMPARE(marks.placed.size(), size_t(1));
        QVERIFY(the_CDSCTargetManager.pending.empty());
    }

    void distressWithoutPosition()
    {
        // The all-nines position gives no mark, but the alert is still shown: code 01 reads as
        // Flooding, and the ten-digit MMSI is kept whole in the id.
        QVERIFY(feedBody("$CDDSC,12,5031105201,12,01,00,9999999999,2019,,,S,"));
        QVERIFY(marks.placed.empty());
        QCOMPARE(display->shown.size(), size_t(1));
        QCOMPARE(display->shown[0].id, -int64_t(5031105201));
        QCOMPARE(display->shown[0].text, std::string("Flooding"));
        CancelSystemNotification(-int64_t(5031105201));
    }

    void acknowledgedDistressEnds()
    {
        ownShipSouth(2000);
        QVERIFY(feedBody(QByteArray(kDistress).replace("%1", "00")));
        QVERIFY(g_user_notification_manager.IsActive(-338040079));
        // The acknowledge-all sentence cancels the alert and leaves it neither active nor
        // acknowledged.
        QVERIFY(feedBody("$POVI,ACKALLALERTS"));
        QCOMPARE(display->cancelled, std::vector<int64_t>{-338040079});
        QVERIFY(!g_user_notification_manager.IsActive(-338040079));
        QVERIFY(!g_user_notification_manager.IsAcknowledged(-338040079));
        QCOMPARE(marks.placed.size(), size_t(1)); // the mark stays
    }
};

// Runs the tests without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(tst_DSCTargetManager)
#include "tst_DSCTargetManager.moc"
