// The boat instrument items over real captures: every text equals what
// pynmea2 decodes from the same line, formatted as the items format it;
// and the rules the captures do not reach.
#include "core/PersistantData.h"
#include "core/Units.h"
#include "input/NMEASentence.h"
#include "input/TrueWind.h"
#include "instruments/DisplayInstruments.h"
#include "instruments/NavigationKinds.h"

#include "../core/ExternalTool.h"
#include "FakeItemWindows.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>

#include <map>

using ovtest::LiveItem;

namespace {

bool dispatch(const QByteArray &line)
{
    QByteArray copy = line;
    return CNMEASentence::DispatchSentence(copy.data(), nullptr);
}

// A body with its checksum added.
QByteArray sentence(const char *body)
{
    char line[300];
    std::snprintf(line, sizeof line - 5, "%s", body);
    CNMEASentence::compute_checksum(line);
    return QByteArray(line);
}

} // namespace

class tst_BoatItems : public QObject
{
    Q_OBJECT
    ovtest::FakePageWindow m_page;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        CUnits::Default->speed = 1;    // knots
        CUnits::Default->depth = 1;    // metres
        CUnits::Default->temperature = 0;
        installNavigationKinds();
    }

    void captures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("IJsselmeer") << "nmea/gpsd_bundg_zeus_9.nmea";
        QTest::newRow("test vectors") << "nmea/signalk_parser_test_vectors.nmea";
    }
    void captures()
    {
        QFETCH(QString, file);
        const QString path = ovtest::sharedDir() + "/testdata/" + file;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        bool ran = false;
        const QString decoded = ovtest::runTool("/usr/bin/python3", {QFINDTESTDATA("boat_values.py"), path}, {}, &ran);
        QVERIFY2(ran, "python3 with pynmea2 is needed (python3-nmea2)");
        // One row per item a line changes; a text may begin or end with a
        // blank, so rows are split on tabs only.
        std::multimap<int, std::pair<int, QString>> expected;
        for (const QString &line : decoded.split('\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split('\t');
            QCOMPARE(parts.size(), 3);
            expected.insert({parts[0].toInt(), {parts[1].toInt(), parts[2]}});
        }
        std::map<int, std::unique_ptr<LiveItem>> items;
        for (int kind : {33, 34, 35, 36, 78, 80, 81, 82})
            items[kind] = std::make_unique<LiveItem>(kind, m_page);
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        int index = 0, compared = 0;
        while (!in.atEnd()) {
            const QByteArray line = in.readLine().trimmed();
            dispatch(line);
            auto [from, to] = expected.equal_range(index);
            for (auto e = from; e != to; ++e) {
                const auto &[kind, text] = e->second;
                QVERIFY2(QString::fromStdString(items[kind]->value()) == text,
                         qPrintable(QString("line %1 (%2), kind %3: '%4', pynmea2 '%5'")
                                        .arg(index + 1)
                                        .arg(QString::fromLatin1(line))
                                        .arg(kind)
                                        .arg(QString::fromStdString(items[kind]->value()))
                                        .arg(text)));
                ++compared;
            }
            ++index;
        }
        QCOMPARE(compared, int(expected.size()));
        QVERIFY(compared > 10);
    }

    // What a capture does not reach: a speed line without knots keeps the
    // speed shown; a value that overflows the float shows "---"; true wind
    // sentences leave the apparent wind alone.
    void sentences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading only keeps the speed")
            << 33 << QStringList{"$IIVHW,,T,,M,6.12,N,11.33,K", "$SDVHW,182.5,T,181.8,M,,,,"} << "6.1";
        QTest::newRow("overflowing speed") << 33 << QStringList{"$IIVHW,,T,,M,1e39,N,,K"} << "---";
        QTest::newRow("true reference ignored")
            << 34 << QStringList{"$WIMWV,270,R,10,N,A", "$WIMWV,45,T,10,N,A"} << ">090 ";
        QTest::newRow("near the bow, starboard") << 34 << QStringList{"$WIMWV,0.6,R,10,N,A"} << " 001<";
        QTest::newRow("near the bow, port") << 34 << QStringList{"$WIMWV,359.6,R,10,N,A"} << ">000 ";
        QTest::newRow("dead astern") << 34 << QStringList{"$WIMWV,180,R,10,N,A"} << " 180<";
        QTest::newRow("depth with keel offset") << 36 << QStringList{"$SDDPT,3.2,-1.0"} << "3.2";
        QTest::newRow("overflowing depth") << 36 << QStringList{"$SDDPT,1e39,0"} << "---";
        QTest::newRow("engine 2 alone") << 82 << QStringList{"$IIRPM,E,1,0,0,A", "$IIRPM,E,2,1750,0,A"} << "0 1750";
        QTest::newRow("rudder port") << 80 << QStringList{"$IIRSA,-5.24,A,,V"} << "<5.2°";
        QTest::newRow("mast to port") << 94 << QStringList{"$IIXDR,A,-4.6,D,MAST"} << ">5°";
    }
    void sentences()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, bodies);
        QFETCH(QString, text);
        LiveItem item(kind, m_page);
        for (const QString &body : bodies)
            dispatch(sentence(body.toLatin1().constData()));
        QCOMPARE(QString::fromStdString(item.value()), text);
    }

    void trueWind()
    {
        CDataTrueWind::theTrueWind.speed_range.reset();
        CDataTrueWind::theAverageTrueWind.speed_range.reset();
        LiveItem direction(86, m_page), speed(87, m_page), range(112, m_page), gust(113, m_page);
        QCOMPARE(QString::fromStdString(direction.title()), QString("Wind Direction (°T)"));
        QCOMPARE(NDisplayInstruments::trueDirectionText(359.6f), std::string("360"));
        Feed_TrueWind_from_MWD::Take(90, 10, 1000);
        QCOMPARE(range.value(), std::string()); // a single speed: no range
        QVERIFY(!speed.value().empty());
        QVERIFY(!gust.value().empty());
        Feed_TrueWind_from_MWD::Take(90, 20, 1400);
        QVERIFY2(range.value().find('-') != std::string::npos, range.value().c_str());
    }
};

QTEST_MAIN(tst_BoatItems)
#include "tst_BoatItems.moc"
