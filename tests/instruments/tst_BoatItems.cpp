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
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <cmath>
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

    // gpsd's own decode of the IJsselmeer capture (its regression file,
    // each sentence followed by the reports it gave): at every report with a
    // depth or an apparent wind, the items show the same. gpsd reports the
    // depth below the transducer and leaves a DPT's waterline offset out;
    // the depth item adds a positive one, so it is added to gpsd's figure
    // while the last depth came from DPT. gpsd gives wind speeds in m/s to
    // 0.1, the items knots to 0.1; angles are whole degrees on either side.
    void agreeWithGpsdRegressionFile()
    {
        QFile in(ovtest::sharedDir() + "/testdata/nmea/gpsd_bundg_zeus_9.log.chk");
        QVERIFY(in.open(QIODevice::ReadOnly));
        LiveItem angle(34, m_page), speed(35, m_page), depth(36, m_page);
        double offset = 0; // of the last depth sentence
        int depths = 0, angles = 0, speeds = 0, line = 0;
        while (!in.atEnd()) {
            const QByteArray text = in.readLine().trimmed();
            ++line;
            if (text.startsWith('$')) {
                const QList<QByteArray> f = text.left(text.indexOf('*')).split(',');
                if (f[0].endsWith("DPT") && f.size() > 2 && !f[1].isEmpty())
                    offset = std::max(0.0, f[2].toDouble());
                else if (f[0].endsWith("DBT") && f.size() > 4 && !f[3].isEmpty() && f[4] == "M")
                    offset = 0;
                dispatch(text);
                continue;
            }
            const QJsonObject report = QJsonDocument::fromJson(text).object();
            if (report.value("class") != "TPV")
                continue;
            const QString where = QString(" (line %1)").arg(line);
            if (report.contains("depth")) {
                const double want = report.value("depth").toDouble() + offset;
                const QString shown = QString::fromStdString(depth.value());
                QVERIFY2(std::fabs(shown.toDouble() - want) < 0.051,
                         qPrintable(shown + " m, gpsd " + QString::number(want) + where));
                ++depths;
            }
            if (report.contains("wangler")) {
                const double want = report.value("wangler").toDouble();
                const QString shown = QString::fromStdString(angle.value());
                QVERIFY2(shown.size() == 5, qPrintable(shown + where));
                // " 074<" starboard, ">090 " port.
                const double a = shown.startsWith('>') ? 360 - shown.mid(1, 3).toDouble() : shown.mid(1, 3).toDouble();
                QVERIFY2(std::fabs(a - want) <= 0.5, qPrintable(shown + ", gpsd " + QString::number(want) + where));
                ++angles;
            }
            if (report.contains("wspeedr")) {
                const double want = report.value("wspeedr").toDouble() / (1852.0 / 3600);
                const QString shown = QString::fromStdString(speed.value());
                // gpsd's 0.05 m/s of rounding is 0.1 kn; the item's is 0.05 kn.
                QVERIFY2(std::fabs(shown.toDouble() - want) <= 0.15,
                         qPrintable(shown + " kn, gpsd " + QString::number(want) + where));
                ++speeds;
            }
        }
        // As many reports as the file holds with each figure.
        QCOMPARE(depths, 898);
        QCOMPARE(angles, 113);
        QCOMPARE(speeds, 113);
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
