// The place-name tool (tools/placenames/) over Debian's gazetteers: it remakes
// the demo chart's place file byte for byte, and the program's reader finds
// in the world file what grep finds in the names the tool wrote.
#include "core/GeoNameDatabase.h"

#include "../core/ExternalTool.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kLocations = QStringLiteral("/usr/share/libgweather-4/Locations.xml");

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
        QVERIFY2(runPlaceTool({out, "--no-weather", "--box=-2.05/-0.65/50.45/51.1156482014"}, &error),
                 qPrintable(error));
        const QByteArray committed = readAll(ovtest::sourceDir() + "/resources/data/solent_demo.ovi");
        QVERIFY(!committed.isEmpty());
        QCOMPARE(readAll(out), committed);

        CGeoNameDatabase db;
        QVERIFY(db.Open(QFile::encodeName(out).constData()));
        QCOMPARE(countMatches(db, ""), 36);
        for (const char *town : {"PORTSMOUTH", "RYDE", "LYMINGTON", "SOUTHAMPTON"})
            QVERIFY2(countMatches(db, town) == 1, town);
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
        const int lines = int(readAll(names).count('\n'));
        QVERIFY(lines > 50000);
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
