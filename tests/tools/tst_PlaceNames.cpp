// The place-name tool (tools/placenames/) over Debian's gazetteers and the
// demo charts' label lists: it remakes the demo's place file byte for byte,
// and a search for each label the charts carry finds it where they put it;
// the program's reader finds in the world file what grep finds in the names
// the tool wrote; names outside Latin-1 are written in their Latin-1 forms or
// skipped, and the counts the tool reports are those of its box.
#include "core/GeoNameDatabase.h"

#include "../core/ExternalTool.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const QString kLocations = QStringLiteral("/usr/share/libgweather-4/Locations.xml");

const QString kDemoBox = QStringLiteral("--box=-2.05/-0.65/50.45/51.1156482014");

QStringList demoLabelLists()
{
    const QString folder = ovtest::sourceDir() + "/tests/data/charts/demo/";
    return {folder + "solent_demo.labels", folder + "solent_central.labels"};
}

bool runPlaceTool(const QStringList &args, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + "/tools/placenames/make_placenames.py"} + args);
    const bool ok = p.waitForStarted(ovtest::kHangMs) && p.waitForFinished(ovtest::kHangMs) &&
                    p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *error = QString::fromUtf8(p.readAllStandardError());
    return ok;
}

int countMatches(const CGeoNameDatabase &db, const char *text)
{
    int n = 0;
    const CGeoNameDatabase::geo_name_entry *e = nullptr;
    for (db.GetNextMatchingEntry(e, -1, text); e; db.GetNextMatchingEntry(e, -1, text))
        ++n;
    return n;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Metres between two positions (a sphere; enough for kilometres).
double metresApart(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180;
    const double x = (lon2 - lon1) * rad * std::cos((lat1 + lat2) / 2 * rad);
    return std::hypot(x, (lat2 - lat1) * rad) * 6371008.8;
}

// One label of a chart's label list ("kind lon lat name").
struct Label
{
    QString kind;
    double lat, lon;
    QByteArray name; // Latin-1
};

QList<Label> readLabels(const QString &path)
{
    QList<Label> out;
    for (const QByteArray &line : readAll(path).split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(' ');
        out.append({QString::fromLatin1(f[0]), f[2].toDouble(), f[1].toDouble(),
                    QString::fromUtf8(line.mid(f[0].size() + f[1].size() + f[2].size() + 3)).toLatin1()});
    }
    return out;
}

} // namespace

class tst_PlaceNames : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        OVTEST_REQUIRE_TOOL("python3");
        OVTEST_REQUIRE_TOOL("Rscript");
    }

    void demoFileRemade()
    {
        const QString out = m_dir.filePath("solent_demo.ovi");
        QString error;
        QStringList args{out, "--no-weather", kDemoBox};
        for (const QString &list : demoLabelLists())
            args << "--labels" << list;
        QVERIFY2(runPlaceTool(args, &error), qPrintable(error));
        const QByteArray committed = readAll(ovtest::sourceDir() + "/resources/data/solent_demo.ovi");
        QVERIFY(!committed.isEmpty());
        QCOMPARE(readAll(out), committed);

        CGeoNameDatabase db;
        QVERIFY(db.Open(QFile::encodeName(out).constData()));
        QCOMPARE(db.categoryCount(), 7);
        QCOMPARE(countMatches(db, ""), 59);
        for (const char *town : {"PORTSMOUTH", "RYDE", "LYMINGTON", "SOUTHAMPTON", "YARMOUTH"})
            QVERIFY2(countMatches(db, town) == 1, town);
        // Cowes-Northwood of the gazetteer, the chart's Cowes and East
        // Cowes, and Cowes Roads.
        QCOMPARE(countMatches(db, "COWES"), 4);
    }

    // Every label of the demo's two charts: a search for its name finds a
    // place of that name where the chart puts it (a town's dot within 5 km,
    // a water's or the island's name within 30 km).
    void everyChartLabelFound()
    {
        CGeoNameDatabase db;
        QVERIFY(db.Open(QFile::encodeName(ovtest::sourceDir() + "/resources/data/solent_demo.ovi").constData()));
        int compared = 0;
        for (const QString &list : demoLabelLists()) {
            const QList<Label> labels = readLabels(list);
            QVERIFY2(labels.size() >= 14, qPrintable(list));
            for (const Label &label : labels) {
                const double near = label.kind.startsWith("town") ? 5000 : 30000;
                const QByteArray text = label.name.toUpper();
                bool found = false;
                const CGeoNameDatabase::geo_name_entry *e = nullptr;
                for (db.GetNextMatchingEntry(e, -1, text.constData()); e && !found;
                     db.GetNextMatchingEntry(e, -1, text.constData()))
                    found = QByteArray(e->name()).toUpper() == text &&
                            metresApart(e->latitude(), e->longitude(), label.lat, label.lon) < near;
                QVERIFY2(found, label.name.constData());
                ++compared;
            }
        }
        QCOMPARE(compared, 44);
    }

    // Names outside Latin-1: their letters in Latin-1 form where there is an
    // obvious one, Latin-1's own accents kept, the name skipped where a
    // letter has none; the counts are those of the box written.
    void latin1Forms()
    {
        struct Case
        {
            const char *source; // UTF-8
            const char *written; // Latin-1; null: skipped
        };
        const Case cases[] = {
            {"Lidk\u00f6ping\u2013Hovby Airport", "Lidk\xf6ping-Hovby Airport"},
            {"Beauvais\u2014Till\u00e9", "Beauvais-Till\xe9"},
            {"\u0141\u00f3d\u017a-Lublinek", "L\xf3" "dz-Lublinek"},
            {"Chi\u015fin\u0103u", "Chisinau"},
            {"Waiki\u2018i", "Waiki'i"},
            {"\u201cThe Point\u201d", "\"The Point\""},
            {"\u0152uilly", "OEuilly"},
            {"\u0132muiden", "IJmuiden"},
            {"\ufb01sh Cove", "fish Cove"},
            {"Sla\u0111ana \u0131zmit", "Sladana izmit"},
            {"Cafe\u0301 Bay", "Caf\xe9 Bay"}, // e and a combining acute compose to é
            {"\u00c6r\u00f8sk\u00f8bing", "\xc6r\xf8sk\xf8" "bing"}, // Latin-1 as it is
            {"\u0391\u03b8\u03ae\u03bd\u03b1", nullptr},
            {"Sankt-\u041f\u0435\u0442\u0435\u0440\u0431\u0443\u0440\u0433", nullptr},
            {"\u6771\u4eac", nullptr},
        };
        // Inside the box at 10 E, 50 N; the same names again outside it,
        // which no count may see.
        QByteArray table = "name\tcountry.etc\tpop\tlat\tlong\tcapital\n";
        QByteArray expected;
        for (const Case &c : cases) {
            for (const char *where : {"50.0\t10.0", "-30.0\t-60.0"})
                table += QByteArray(c.source) + "\tXX\t500\t" + where + "\t0\n";
            if (c.written)
                expected += QByteArray(c.written) + "\n";
        }
        const QString cities = m_dir.filePath("cities.tsv");
        {
            QFile f(cities);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(table) == table.size());
        }
        const QString names = m_dir.filePath("forms.txt");
        QString report;
        QVERIFY2(runPlaceTool({m_dir.filePath("forms.ovi"), "--no-weather", "--cities", cities, "--names", names,
                               "--box=0/20/40/60"},
                              &report),
                 qPrintable(report));
        QCOMPARE(readAll(names), expected);
        const QRegularExpressionMatch m = QRegularExpression(
            "^(\\d+) places in the box .*; (\\d+) names transliterated to Latin-1, (\\d+) skipped without a "
            "Latin-1 form\n$").match(report);
        QVERIFY2(m.hasMatch(), qPrintable(report));
        // All written but the last two: those are Latin-1 text already.
        QCOMPARE(m.captured(1).toInt(), 12);
        QCOMPARE(m.captured(2).toInt(), 10);
        QCOMPARE(m.captured(3).toInt(), 3);
    }

    // The reader's matches of each text against LC_ALL=C grep -ciF over the
    // names the tool wrote, one a line, in file order.
    void worldMatchesGrep()
    {
        if (!QFile::exists(kLocations))
            QSKIP("libgweather-4-common is not installed (see scripts/packages.txt)");
        OVTEST_REQUIRE_TOOL("grep");
        const QString out = m_dir.filePath("world.ovi");
        const QString names = m_dir.filePath("world.txt");
        QString error;
        QVERIFY2(runPlaceTool({out, "--names", names}, &error), qPrintable(error));

        CGeoNameDatabase db;
        QVERIFY(db.Open(QFile::encodeName(out).constData()));
        QCOMPARE(db.categoryCount(), 5);
        const QByteArray written = readAll(names);
        const int lines = int(written.count('\n'));
        QVERIFY(lines > 50000);
        // The weather library's airfield with an en dash in its name.
        QVERIFY(written.contains("\nLidk\xf6ping-Hovby Airport\n"));
        QCOMPARE(countMatches(db, ""), lines);

        // ASCII texts: the arguments reach grep in the locale's encoding.
        const QList<QByteArray> texts = {"PORT", "SAN", "AIRPORT", "ST", "LAKE", "NEW YORK", "BAD",
                                         "-ON-", "AIR BASE", "ZZQ", "MOUTH", "O'", "VILLE"};
        int compared = 0;
        for (const QByteArray &text : texts) {
            QProcess grep;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LC_ALL", "C");
            grep.setProcessEnvironment(env);
            grep.start("grep", {"-ciF", "-e", QString::fromLatin1(text), names});
            QVERIFY(grep.waitForFinished(ovtest::kHangMs));
            // grep answers 1 when it counted nothing.
            QVERIFY(grep.exitCode() == 0 || grep.exitCode() == 1);
            const int expected = grep.readAllStandardOutput().trimmed().toInt();
            QCOMPARE(countMatches(db, text.constData()), expected);
            ++compared;
        }
        QCOMPARE(compared, texts.size());
        qInfo("compared %d texts with grep over %d names", compared, lines);
    }
};

QTEST_GUILESS_MAIN(tst_PlaceNames)
#include "tst_PlaceNames.moc"
