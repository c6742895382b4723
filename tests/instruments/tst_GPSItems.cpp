// GPS value items, the odometer, the drop-mark and overlays buttons.
#include "core/PersistantData.h"
#include "core/Units.h"
#include "core/platform_utils.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/DisplayViewGPS.h"
#include "instruments/NavigationKinds.h"
#include "overlays/MarkManager.h"
#include "views/ItemHost.h"

#include "../core/ExternalTool.h"
#include "FakeItemWindows.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <ctime>

using ovtest::LiveItem;

namespace {

// The one shared latest position that every item here reads; tests write its fields directly, so
// values carry from test to test in declaration order.
COverlayGPSPosition &own() { return COverlayGPSPosition::theLatestPosition; }

// The position is published under both listener types because items may subscribe to either; tests
// call this after changing own() wherever an item that already exists must show the change.
void publish()
{
    Listener<CDataGPSPosition>::Publish(own());
    Listener<CDataSpeedDirection>::Publish(own());
}

// Stub host: showOverlaysList only counts its calls, so overlaysButton can check that a click
// reached the host; ShowAreaOnTheMap always declines.
struct HostGPSItems : IItemHost
{
    int lists = 0;
    bool ShowAreaOnTheMap(const CBounds &) override { return false; }
    void showOverlaysList(OV_HWND) override { ++lists; }
};

// The base distance and paused flag of an odometer file, as od reads them.
std::pair<double, int> odRead(const QString &path)
{
    // With -A n od prints no address column; -t f8 -N 8 reads the first 8 bytes as one double,
    // while -t u1 -j 8 skips those and prints each remaining byte, so a well-formed file is 9
    // bytes: the distance and one flag byte.
    const auto rows = ovtest::toolLines(ovtest::runTool("od", {"-A", "n", "-t", "f8", "-N", "8", path}));
    const auto flag = ovtest::toolLines(ovtest::runTool("od", {"-A", "n", "-t", "u1", "-j", "8", path}));
    // Any other shape (missing file, a short file, more than one flag byte) gives NaN and -1; NaN
    // never compares equal, so every expected pair then fails.
    if (rows.size() != 1 || flag.size() != 1 || flag[0].size() != 1)
        return {NAN, -1};
    return {rows[0][0].toDouble(), flag[0][0].toInt()};
}

QString appFile(const char *name) { return QString::fromStdString(getAppDirectory()) + "/" + name; }

} // namespace

class tst_GPSItems : public QObject
{
    Q_OBJECT
    ovtest::FakePageWindow m_page;
    HostGPSItems m_host;

private Q_SLOTS:
    // Metric units with speed and depth unit 1 give the "m" and "km" texts the odometer checks
    // expect; setItemHost routes overlays-list requests to m_host.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        CUnits::Default->set_unit_family(CUnits::metric);
        CUnits::Default->speed = 1;
        CUnits::Default->depth = 1;
        installNavigationKinds();
        setItemHost(&m_host);
    }

    // Before the first fix: no position, no accuracy, no time of 1970.
    void beforeTheFirstFix()
    {
        // A fix_time of 0 is how "no fix yet" is shown; this holds only because this test runs
        // before timesAgainstDate sets a time.
        QCOMPARE(own().fix_time, 0.0);
        LiveItem position(43, m_page), accuracy(44, m_page), speed(42, m_page), time(46, m_page),
            seconds(68, m_page), course(41, m_page);
        QCOMPARE(position.value(), std::string("Not Available"));
        QCOMPARE(accuracy.title(), std::string("Est Pos Accuracy"));
        QCOMPARE(accuracy.value(), std::string());
        QCOMPARE(speed.title(), std::string("Speed"));
        QCOMPARE(speed.value(), std::string());
        QCOMPARE(time.value(), std::string("---"));
        QCOMPARE(seconds.value(), std::string("---"));
        QCOMPARE(course.value(), std::string());
    }

    // Times of a fix in two zones against date(1).
    void timesAgainstDate_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<double>("time");
        QTest::newRow("Amsterdam afternoon") << "Europe/Amsterdam" << 1534758457.0;
        QTest::newRow("New York morning") << "America/New_York" << 1534758457.0;
        QTest::newRow("Amsterdam noon") << "Europe/Amsterdam" << 1534759200.0;
    }
    // The zone must be in effect while the items are created; TZ is restored with tzset before the
    // comparisons, so a failing QCOMPARE, which returns early, still leaves the original zone for
    // later tests.
    void timesAgainstDate()
    {
        QFETCH(QString, zone);
        QFETCH(double, time);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone.toLatin1());
        tzset();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString stamp = QString("@%1").arg(qint64(time));
        // date(1) gives the reference texts: %-I is the unpadded 12-hour hour and %P the lowercase
        // am/pm, matched against the item's value plus its title from the seventh character on.
        const QString hm = ovtest::runTool("date", {"-d", stamp, "+%-I:%M %P"}).trimmed();
        const QString hms = ovtest::runTool("date", {"-d", stamp, "+%H:%M:%S"}).trimmed();
        // A fix status of 1 with a real position makes the items treat the time as a current fix
        // rather than showing "---".
        own().fix_status = 1;
        own().fix_time = time;
        own().latitude = 52.85;
        own().longitude = 5.31;
        LiveItem twelve(46, m_page), full(68, m_page);
        qputenv("TZ", before);
        tzset();
        QCOMPARE(QString::fromStdString(twelve.value()) + " " + QString::fromStdString(twelve.title()).mid(6),
                 hm);
        QCOMPARE(QString::fromStdString(full.value()), hms);
    }

    void satellites_data()
    {
        QTest::addColumn<QList<int>>("signals_");
        QTest::addColumn<QString>("text");
        QTest::newRow("three, one silent") << QList<int>{40, 35, 0} << "3/9/25";
        QTest::newRow("five largest of six") << QList<int>{45, 44, 44, 30, 20, 10} << "3/9/36";
        QTest::newRow("none") << QList<int>{} << "3/9/0";
    }
    // The text is in-use/in-view/mean of at most the five strongest signals, with integer
    // division: 40, 35, 0 gives 75 / 3 = 25, with the silent satellite counted; for six,
    // 45+44+44+30+20 = 183, and 183 / 5 = 36; none gives 0.
    void satellites()
    {
        QFETCH(QList<int>, signals_);
        QFETCH(QString, text);
        CDataGPSSatelliteSignals table;
        table.in_use = 3;
        table.in_view = 9;
        for (int i = 0; i < signals_.size(); ++i) {
            table.satellites[i].prn = i + 1;
            table.satellites[i].signal = signals_[i];
        }
        LiveItem item(76, m_page);
        Listener<CDataGPSSatelliteSignals>::Publish(table);
        QCOMPARE(QString::fromStdString(item.value()), text);
    }

    void positionBreaksWhenNarrow()
    {
        // At 300 the text is split at its last space, so the final field moves to a second line;
        // at 400 it stays on one line.
        QCOMPARE(NDisplayGPS::breakPositionText("52 50.9N 5", 300, 100), std::string("52 50.9N\n5"));
        QCOMPARE(NDisplayGPS::breakPositionText("52 50.9N 5", 400, 100), std::string("52 50.9N 5"));
        QCOMPARE(NDisplayGPS::breakPositionText("5 5.0N 5.1", 300, 100), std::string("5 5.0N\n5.1"));
    }

    // The title follows the altitude mode: before any data it reads "Altitude". A GPS altitude of
    // 12.34 is shown rounded to "12", and -9999 in terrain mode shows "---".
    void altitudeTitlesFollowTheMode()
    {
        LiveItem item(45, m_page);
        QCOMPARE(item.title(), std::string("Altitude"));
        own().mode = CDataAltitude::GPS_ONLY;
        own().altitude = 12.34;
        publish();
        QCOMPARE(item.title(), std::string("Alt (GPS)"));
        QCOMPARE(item.value(), std::string("12"));
        own().mode = CDataAltitude::TERRAIN;
        own().altitude = -9999;
        publish();
        QCOMPARE(item.title(), std::string("Elevation"));
        QCOMPARE(item.value(), std::string("---"));
    }

    void barometer()
    {
        // 101.325 becomes 1013.25 in mBar and is shown as "1013"; a pressure of 0 reads as no
        // value and shows "-".
        QCOMPARE(NDisplayBarometer::Pressure::text(101.325), std::string("1013"));
        QCOMPARE(NDisplayBarometer::Pressure::text(0), std::string("-"));
        LiveItem item(95, m_page);
        QCOMPARE(item.window->units, std::string("mBar"));
        publish();
        QCOMPARE(item.value(), std::string("-")); // no barometer here
    }

    // A new odometer starts at 0 and writes odometer.odo; pause, resume and
    // reset keep the trip; the file holds what od reads back.
    void odometer()
    {
        // Traced: base 10000 at total 10000 shows 0. Pausing at 10500 stores the trip of 500 with
        // flag 1, and the shown trip stays fixed at 500 while paused even as the total moves.
        // Resuming at 10700 stores the base 10700 - 500 = 10200. A total below the base shows 0,
        // not a negative distance.
        OVTEST_REQUIRE_TOOL("od");
        own().odometer_total = 10000;
        own().odometer_pending = 0;
        LiveItem item(118, m_page);
        auto *odo = item.as<NDisplayGPS::OdometerDisplay>();
        QVERIFY(odo);
        QCOMPARE(item.title(), std::string("Odometer"));
        QCOMPARE(item.value(), std::string("0.00 m"));
        QCOMPARE(odRead(appFile("odometer.odo")), std::make_pair(10000.0, 0));

        own().odometer_total = 10500;
        odo->pause();
        QCOMPARE(item.value(), std::string("|0.50 km|"));
        QCOMPARE(odRead(appFile("odometer.odo")), std::make_pair(500.0, 1));
        own().odometer_total = 10700;
        publish();
        QCOMPARE(item.value(), std::string("|0.50 km|"));
        odo->resume();
        QCOMPARE(item.value(), std::string("0.50 km"));
        QCOMPARE(odRead(appFile("odometer.odo")), std::make_pair(10200.0, 0));
        own().odometer_total = 10000; // below the base: 0
        publish();
        QCOMPARE(item.value(), std::string("0.00 m"));
        odo->pause();
        // Reset while paused also clears the pause; since the second item at 12000 shows 2.00 km,
        // reset must have written base 10000 to the file.
        odo->reset();
        QVERIFY(!odo->paused);
        QCOMPARE(item.value(), std::string("0.00 m"));

        // A second item of the same name takes up the file.
        own().odometer_total = 12000;
        LiveItem second(118, m_page);
        QCOMPARE(second.value(), std::string("2.00 km"));

        // The name is trimmed for the title and lowercased without spaces for the file, so "Trip
        // A" uses tripa.odo, which starts at 0; a name of only spaces is ignored; renaming back
        // takes up odometer.odo's base again.
        odo->rename("  Trip A \n");
        QCOMPARE(item.title(), std::string("Trip A"));
        QVERIFY(QFile::exists(appFile("tripa.odo")));
        QCOMPARE(item.value(), std::string("0.00 m"));
        odo->rename("   ");
        QCOMPARE(item.title(), std::string("Trip A"));
        odo->rename("Odometer");
        QCOMPARE(item.value(), std::string("2.00 km"));

        // After every write above, no temporary file may remain in the app directory.
        QCOMPARE(QStringList(QDir(QString::fromStdString(getAppDirectory())).entryList({"*.tmp"})), QStringList());
    }

    // An odometer file cut short or holding no number is set aside and the
    // odometer starts anew; the next file is whole.
    void damagedOdometerFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray("\x00\x00\x00\x00\x40", 5);
        QTest::newRow("too long") << QByteArray(12, '\x01');
        QTest::newRow("not a number") << QByteArray("\x00\x00\x00\x00\x00\x00\xf8\x7f\x00", 9);
        QTest::newRow("infinite") << QByteArray("\x00\x00\x00\x00\x00\x00\xf0\x7f\x01", 9);
    }
    void damagedOdometerFile()
    {
        OVTEST_REQUIRE_TOOL("od");
        QFETCH(QByteArray, bytes);
        QDir dir(QString::fromStdString(getAppDirectory()));
        // Earlier rows' files are removed first, so exactly one set-aside .bad file is counted for
        // this row.
        for (const QString &bad : dir.entryList({"damaged.odo*"}))
            dir.remove(bad);
        QFile file(appFile("damaged.odo"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        own().odometer_total = 777;
        ovtest::FakePageWindow page;
        // The settings object is owned by the unique_ptr; the item is declared after it, so the
        // item is destroyed first. The name "Damaged" maps to damaged.odo in the same way as
        // rename.
        auto *settings = dynamic_cast<NDisplayGPS::OdometerDisplay::CSettings *>(CSerializable::Type::CreateId(118));
        settings->name = "Damaged";
        std::unique_ptr<CDisplayView::CItemSettings> owned(settings);
        std::unique_ptr<CDisplayView::CItem> item(settings->CreateItem(page));
        // page.last is the fake page's newest item window.
        QCOMPARE(page.last->value, std::string("0.00 m"));
        // The rebuilt file holds the current total of 777 as its base, with the flag cleared, in
        // the 9-byte shape.
        QCOMPARE(odRead(appFile("damaged.odo")), std::make_pair(777.0, 0));
        QCOMPARE(QFileInfo(appFile("damaged.odo")).size(), 9);
        QCOMPARE(dir.entryList({"damaged.odo.*.bad"}).size(), 1);
    }

    void dropMark()
    {
        g_mark_manager.ClearAll();
        // A latitude of 999 stands for no position, so this click must create no mark.
        own().latitude = 999;
        LiveItem item(103, m_page);
        auto *button = item.as<NDisplayGPS::DropMarkButton>();
        QCOMPARE(item.window->label, std::string("Drop Mark"));
        button->OnClick();
        QVERIFY(g_mark_manager.marks.empty());
        for (const char *name : {"Drop Mark 1", "Drop Mark 7"})
            g_mark_manager.CreateNewMark(nullptr, 52, 5)->name = name;
        own().latitude = 52.85;
        own().longitude = 5.31;
        // A fix status of 0 still uses the last known position for the mark.
        own().fix_status = 0; // the last known position serves
        button->OnClick();
        QCOMPARE(g_mark_manager.marks.size(), size_t(3));
        const COverlayMark *mark = g_mark_manager.marks.back();
        QCOMPARE(mark->name, std::string("Drop Mark 8"));
        QCOMPARE(mark->lat, 52.85);
        QCOMPARE(mark->lon, 5.31);
        QVERIFY(!mark->goto_target);
        // A label that starts with '#' is kept whole; otherwise the text before '#' is trimmed, so
        // " Fish # here" becomes "Fish".
        QCOMPARE(NDisplayGPS::DropMarkButton::labelFor("#Anchor"), std::string("#Anchor"));
        QCOMPARE(NDisplayGPS::DropMarkButton::labelFor("MOB"), std::string("MOB"));
        QCOMPARE(NDisplayGPS::DropMarkButton::labelFor(" Fish # here"), std::string("Fish"));
        g_mark_manager.ClearAll();
    }

    // A template read with its goto flag set (an old layout, an imported
    // page) never becomes the goto target, and writes the flag cleared.
    void templateNeverNavigated()
    {
        g_mark_manager.ClearAll();
        const CDisplayView::CItemSettingsType *kind = CDisplayView::CItemSettingsType::findType(103);
        // Writes the base settings followed by a mark, the layout the drop-mark settings read
        // back, so that a goto flag of 1 can be put in the file.
        struct Hostile : CSerializable
        {
            CDisplayView::CItemSettings base;
            COverlayMark mark;
            explicit Hostile(const CDisplayView::CItemSettingsType &k) : base(k) {}
            bool Serialize(IOStream &stream) override { return base.Serialize(stream) && mark.Serialize(stream); }
        } hostile(*kind);
        hostile.mark.name = "Anchor #";
        hostile.mark.goto_target = 1;
        const std::string path = getAppDirectory() + "/template.bin";
        QVERIFY(hostile.WriteFile(path));
        {
            // The inner scope destroys the settings before the last check, so neither reading nor
            // destroying them may set a goto mark.
            auto *fresh = dynamic_cast<NDisplayGPS::DropMarkButton::CSettings *>(CSerializable::Type::CreateId(103));
            std::unique_ptr<CDisplayView::CItemSettings> owned(fresh);
            QVERIFY(fresh->ReadFile(path));
            QCOMPARE(fresh->mark_template.name, std::string("Anchor #"));
            QVERIFY(!fresh->mark_template.goto_target);
            QVERIFY(!g_mark_manager.goto_data.mark);
        }
        QVERIFY(!g_mark_manager.goto_data.mark);
    }

    void overlaysButton()
    {
        LiveItem item(122, m_page);
        QCOMPARE(item.window->label, std::string("Overlays"));
        QCOMPARE(item.window->icon, std::string("list_overlays.svg"));
        QCOMPARE(item.window->iconWidth, 24.0);
        // The click is counted by HostGPSItems::showOverlaysList exactly once.
        item.as<OverlaysButton>()->OnClick();
        QCOMPARE(m_host.lists, 1);
    }

    // gpsd's own decode of the captures (each regression file holds every
    // sentence followed by the reports gpsd gave for it): at each sky report
    // that lists the satellites, the satellites item shows gpsd's used and
    // in-view counts and the mean of the five strongest signals. gpsd leaves
    // a satellite the receiver names as used out of its count when it has
    // no signal; those reports are counted apart. The multi-constellation
    // u-blox capture is left out: the item follows one talker's satellites.
    void satellitesAgreeWithGpsd_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("reports");
        QTest::addColumn<int>("silentUsed");
        QTest::newRow("GPSmap 76S") << "gpsd_GPSmap-76S.log.chk" << 12 << 0;
        QTest::newRow("IJsselmeer") << "gpsd_bundg_zeus_9.log.chk" << 145 << 1;
        QTest::newRow("cold boot") << "gpsd_gp-320fw-2019-04-07-coldboot.log.chk" << 7 << 0;
    }
    void satellitesAgreeWithGpsd()
    {
        QFETCH(QString, file);
        QFETCH(int, reports);
        QFETCH(int, silentUsed);
        QFile in(ovtest::sharedDir() + "/testdata/nmea/" + file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Counts left over from the satellites test are cleared before this capture is replayed.
        own().in_use = own().in_view = 0;
        LiveItem item(76, m_page);
        int compared = 0, silent = 0, line = 0;
        QList<int> used; // the PRNs of the last GSA
        while (!in.atEnd()) {
            QByteArray text = in.readLine().trimmed();
            ++line;
            if (text.startsWith('$')) {
                const QList<QByteArray> f = text.left(text.indexOf('*')).split(',');
                // A GSA sentence's fields 3 to 14 are its twelve used-PRN slots; they are recorded
                // before the sentence is dispatched, so each later sky report is judged against
                // the latest list.
                if (f[0].endsWith("GSA") && f.size() > 14) {
                    used.clear();
                    for (int i = 3; i < 15; ++i)
                        if (!f[i].trimmed().isEmpty())
                            used << f[i].toInt();
                }
                CNMEASentence::DispatchSentence(text.data(), nullptr);
                continue;
            }
            const QJsonObject sky = QJsonDocument::fromJson(text).object();
            if (sky.value("class") != "SKY" || !sky.contains("satellites"))
                continue;
            QList<int> strengths;
            bool silentOne = false;
            for (const QJsonValue &v : sky.value("satellites").toArray()) {
                const QJsonObject sat = v.toObject();
                strengths << sat.value("ss").toInt();
                // A satellite with no signal whose PRN the receiver lists as used marks the report
                // as one where gpsd's uSat and the item's count differ.
                silentOne = silentOne || (sat.value("ss").toDouble() == 0 && used.contains(sat.value("PRN").toInt()));
            }
            std::sort(strengths.begin(), strengths.end(), std::greater<int>());
            strengths = strengths.mid(0, 5);
            long sum = 0;
            for (int v : strengths)
                sum += v;
            // The integer mean of the five strongest matches the item's truncating mean; no
            // satellites gives 0.
            const long mean = strengths.isEmpty() ? 0 : sum / strengths.size();
            const QStringList shown = QString::fromStdString(item.value()).split('/');
            QCOMPARE(shown.size(), 3);
            const QString where = QString("line %1: %2").arg(line).arg(QString::fromStdString(item.value()));
            QVERIFY2(shown[1].toInt() == sky.value("nSat").toInt(), qPrintable(where));
            QVERIFY2(shown[2].toLong() == mean, qPrintable(where));
            if (silentOne) {
                // For such reports the item's used count must equal the length of the GSA list
                // instead of gpsd's uSat.
                QVERIFY2(shown[0].toInt() == used.size(), qPrintable(where));
                ++silent;
            } else {
                QVERIFY2(shown[0].toInt() == sky.value("uSat").toInt(), qPrintable(where));
            }
            ++compared;
        }
        // Both counts must equal the row's numbers, so reports that are skipped or misread fail
        // the test as well.
        QCOMPARE(compared, reports);
        QCOMPARE(silent, silentUsed);
    }
};

QTEST_MAIN(tst_GPSItems)
#include "tst_GPSItems.moc"
