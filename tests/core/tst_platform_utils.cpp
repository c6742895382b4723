// Application folders, the builtin folder and its version, dates.
#include "core/platform_utils.h"
#include "resources/BuiltInStamp.h"
#include "core/Units.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cmath>

namespace {

// Converts the library's std::string results through the local 8-bit encoding, so they compare
// directly with QString paths built from m_root.
QString q(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }

// On failure, QVERIFY returns only from this helper. The failure is still recorded, but the
// calling test keeps running.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to
    // QByteArray().
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// m_root is the isolated user-folder root from initTestCase. Every expected folder path below is
// built from it as m_root + "/data" or "/cache" + "/Orvane/work".
class tst_platform_utils : public QObject
{
    Q_OBJECT
    QString m_root;

private Q_SLOTS:
    void initTestCase()
    {
        // The folders are isolated and both names are set before any test asks for a folder,
        // because the expected paths contain the organization and application names.
        m_root = ovtest::isolateUserFolders();
        QCoreApplication::setOrganizationName("Orvane");
        QCoreApplication::setApplicationName("work");
    }

    // An empty or null subfolder gives the base folder itself, and a nested "a/b" creates every
    // folder along the way, not just the last.
    void appDirectory()
    {
        const QString base = q(getAppDirectory());
        QCOMPARE(base, m_root + "/data/Orvane/work");
        QVERIFY(QFileInfo(base).isDir());
        QCOMPARE(q(getAppDirectory("")), base);
        QCOMPARE(q(getAppDirectory(nullptr)), base);
        const QString two = q(getAppDirectory("a/b"));
        QCOMPARE(two, base + "/a/b");
        QVERIFY(QFileInfo(base + "/a").isDir());
        QVERIFY(QFileInfo(two).isDir());
    }

    void otherFolders()
    {
        QCOMPARE(q(getCacheDirectory("x")), m_root + "/cache/Orvane/work/x");
        QVERIFY(QFileInfo(m_root + "/cache/Orvane/work/x").isDir());
        const QString docs = q(getDocsDirectory("maps"));
        QVERIFY(docs.endsWith("/Orvane/maps"));
        QVERIFY(QFileInfo(docs).isDir());
        // chopped(5) removes "/maps", which is five characters, so with no argument the documents
        // folder is the parent of the "maps" one.
        QCOMPARE(q(getDocsDirectory()), docs.chopped(5));
        QCOMPARE(q(getBundleDirectory()), q(getAppDirectory()) + "/builtin");
        // The non-volatile folder is only reported, not created; the check below expects it to be
        // absent.
        const QString nonVolatile = q(getNonVolatileDirectory());
        QCOMPARE(nonVolatile, q(getAppDirectory()) + "/no_such_directory");
        QVERIFY(!QFileInfo::exists(nonVolatile));
    }

    // TEMP is returned exactly as given and is not created. Once it is unset, the fallback is
    // "temp" under the cache folder, and that one is created.
    void tmpDirectory()
    {
        const QString temp = m_root + "/not/there";
        qputenv("TEMP", temp.toLocal8Bit());
        QCOMPARE(q(getTmpDirectory()), temp);
        QVERIFY(!QFileInfo::exists(temp));
        qunsetenv("TEMP");
        const QString fallback = q(getTmpDirectory());
        QCOMPARE(fallback, q(getCacheDirectory()) + "/temp");
        QVERIFY(QFileInfo(fallback).isDir());
    }

    // Each row gives the content of version.txt, the content of stamp.txt, and whether the bundle
    // folder is expected to be cleared and refilled. A folder is kept only when the version reads
    // exactly 2.2.1 and the stamp matches. A trailing line break, CR LF or a leading '#' line is
    // still accepted. A leading space or "2.2.10" counts as another version.
    void bundleFile_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("stamp");
        QTest::addColumn<bool>("cleared");
        // The rows that use this stamp differ only in their version file.
        const QByteArray stamp(kBuiltInFilesStamp);
        QTest::newRow("missing version file") << QByteArray() << stamp << true;
        QTest::newRow("2.2.0") << QByteArray("2.2.0") << stamp << true;
        QTest::newRow("2.2.1") << QByteArray("2.2.1") << stamp << false;
        QTest::newRow("2.2.1 and a line break") << QByteArray("2.2.1\n") << stamp + "\n" << false;
        QTest::newRow("2.2.1 with CR LF") << QByteArray("2.2.1\r\n") << stamp << false;
        QTest::newRow("comment line first") << QByteArray("# resources\n2.2.1\n") << stamp << false;
        QTest::newRow("leading space") << QByteArray(" 2.2.1") << stamp << true;
        QTest::newRow("2.2.10") << QByteArray("2.2.10") << stamp << true;
        // Copies from other built-in files under the same resource version
        // (an earlier build), or from a program before the stamp.
        QTest::newRow("2.2.1, other files") << QByteArray("2.2.1") << QByteArray("0123456789abcdef") << true;
        QTest::newRow("2.2.1, no stamp") << QByteArray("2.2.1") << QByteArray() << true;
    }

    // The folder is removed and recreated first, so no file from an earlier row affects this one.
    void bundleFile()
    {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, stamp);
        QFETCH(bool, cleared);
        const QString folder = q(getBundleDirectory());
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // A null array (the "missing version file" and "no stamp" rows) writes no file at all,
        // while an empty literal would still write an empty one.
        if (!version.isNull())
            writeFile(folder + "/version.txt", version);
        if (!stamp.isNull())
            writeFile(folder + "/stamp.txt", stamp);
        // A stale copy of the asked-for file and a file of the old version.
        writeFile(folder + "/appicon.png", "old copy");
        writeFile(folder + "/leftover.txt", "x");

        // Asking for a file is what triggers the version and stamp check, before the path is
        // returned.
        const QString path = q(getBundleFilepath("appicon", "png"));
        QCOMPARE(path, folder + "/appicon.png");
        QVERIFY(fileIsBundledWithApp(path.toStdString()));
        // The same file name under another application subfolder is not treated as bundled.
        QVERIFY(!fileIsBundledWithApp(getAppDirectory("elsewhere") + "/appicon.png"));

        // leftover.txt marks clearing: it survives only when the folder was kept.
        QCOMPARE(QFileInfo::exists(folder + "/leftover.txt"), !cleared);
        const QByteArray resource = readFile(":/appicon.png");
        // This size check keeps the cleared rows from passing by comparing two empty arrays when
        // the resource cannot be read.
        QVERIFY(resource.size() > 100);
        QCOMPARE(readFile(path), cleared ? resource : QByteArray("old copy"));
        if (cleared) {
            // After renewal the version file is rewritten as exactly "2.2.1" with no line break,
            // and the stamp as this build's.
            QCOMPARE(readFile(folder + "/version.txt"), QByteArray("2.2.1"));
            QCOMPARE(readFile(folder + "/stamp.txt"), QByteArray(kBuiltInFilesStamp));
        } else {
            // A kept folder keeps its version file byte for byte, for example "2.2.1\r\n".
            QCOMPARE(readFile(folder + "/version.txt"), version);
        }
        QVERIFY(bundleFolderIsCurrent(folder.toStdString()));

        // A second request finds the copy and copies nothing.
        writeFile(path, "changed");
        // The second request returns the same path and leaves the edited content alone, so no copy
        // is made when the file already exists.
        QCOMPARE(q(getBundleFilepath("appicon", "png")), path);
        QCOMPARE(readFile(path), QByteArray("changed"));
        QVERIFY(QFileInfo::exists(folder + "/version.txt"));
    }

    // A renewal that cannot finish (here a folder stands where a file is
    // staged), at start-up, is not tried again by the later requests of the
    // same run: the copies it did make stay, and the next start tries again.
    void bundleRenewalThatCannotFinish()
    {
        const QString folder = q(getBundleDirectory());
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(folder + "/version.txt", "2.2.1");
        writeFile(folder + "/stamp.txt", "0123456789abcdef");
        // A folder at the staging name of the WMM_COF.txt copy makes that one copy fail. The stamp
        // above differs from this build's, which forces a renewal.
        QVERIFY(QDir().mkpath(folder + "/.WMM_COF.txt.new/in-the-way"));
        // tries and previous are static because the lambda must capture nothing to convert to a
        // QtMessageHandler function pointer.
        static int tries = 0;
        // Only the copy-failure message for that resource is swallowed and counted. Every other
        // message goes on to the handler that was installed before.
        static QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                                                     const QString &text) {
            if (text.contains("could not copy \":/WMM_COF.txt\"")) {
                ++tries;
                return;
            }
            previous(type, context, text);
        });
        // The guard puts the earlier handler back on every exit, including the early return of a
        // failed QCOMPARE.
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

        // The start's copies, then the requests of the run.
        installBundleFiles(false);
        // Exactly one failed attempt at the blocked file during the start-up copy.
        QCOMPARE(tries, 1);
        const QString path = q(getBundleFilepath("appicon", "png"));
        // The other files are still copied even though the renewal as a whole failed.
        QCOMPARE(readFile(path), readFile(":/appicon.png"));
        // The folder is not marked current, so the next start renews it again.
        QVERIFY(!bundleFolderIsCurrent(folder.toStdString()));
        writeFile(path, "changed");
        // The layout file is removed to check that a missing file is still copied on its own
        // request.
        QVERIFY(QFile::remove(folder + "/default_page_layout.pstf"));
        QCOMPARE(q(getBundleFilepath("appicon", "png")), path);
        QCOMPARE(readFile(path), QByteArray("changed"));
        // A file missing still is copied on its own.
        const QString layout = q(getBundleFilepath("default_page_layout", "pstf"));
        QCOMPARE(readFile(layout), readFile(":/default_page_layout.pstf"));
        QCOMPARE(readFile(path), QByteArray("changed"));
        QVERIFY(!bundleFolderIsCurrent(folder.toStdString()));
        // No request in the run retried the blocked copy, so the count is still one.
        QCOMPARE(tries, 1);
    }

    void bundleFileMissingResource()
    {
        // For a resource that does not exist, the bundle path is still returned, but no file is
        // created there.
        const QString path = q(getBundleFilepath("no_such_resource", "txt"));
        QVERIFY(path.endsWith("/builtin/no_such_resource.txt"));
        QVERIFY(!QFileInfo::exists(path));
    }

    // The rows include a leap day, a date after the signed 32-bit seconds limit of 2038-01-19, and
    // a day before 1970, whose start is negative.
    void startOfDayUTC_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::newRow("1970-01-01") << 1970 << 1 << 1;
        QTest::newRow("1970-01-02") << 1970 << 1 << 2;
        QTest::newRow("1999-12-31") << 1999 << 12 << 31;
        QTest::newRow("2000-02-29") << 2000 << 2 << 29;
        QTest::newRow("2024-03-01") << 2024 << 3 << 1;
        QTest::newRow("2038-01-20") << 2038 << 1 << 20;
        QTest::newRow("1969-12-31") << 1969 << 12 << 31;
    }
    // Each result is checked against date(1) and against the next day's start, which must be
    // exactly 86400 s later. For example, 1969-12-31 gives -86400 and 1970-01-01 gives 0.
    void startOfDayUTC()
    {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        // GNU date is the independent reference.
        QProcess date;
        const QString day = QString::asprintf("%04d-%02d-%02d 00:00:00 UTC", y, m, d);
        date.start("date", {"-u", "-d", day, "+%s"});
        QVERIFY(date.waitForFinished(ovtest::kHangMs));
        const double expected = date.readAllStandardOutput().trimmed().toDouble();
        QCOMPARE(getStartOfDayUTC(y, m, d), expected);
        // QDate::addDays carries over months and years, so 1999-12-31 is compared with 2000-01-01.
        QCOMPARE(getStartOfDayUTC(y, m, d) + 86400, getStartOfDayUTC(QDate(y, m, d).addDays(1).year(),
                                                                     QDate(y, m, d).addDays(1).month(),
                                                                     QDate(y, m, d).addDays(1).day()));
    }

    // The fractional and negative times check how seconds are rounded before a day is chosen.
    void formatDate_data()
    {
        QTest::addColumn<double>("time");
        QTest::newRow("epoch") << 0.0;
        QTest::newRow("2024-02-29 12:00 UTC") << 1709208000.0;
        QTest::newRow("fraction of a second") << 1700000000.75;
        QTest::newRow("before 1970") << -86400.5;
    }
    void formatDate()
    {
        QFETCH(double, time);
        // GNU date in the C locale writes Qt's text date form: "Thu Feb 29 2024".
        QProcess date;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        date.setProcessEnvironment(env);
        // floor makes -86400.5 become -86401, one second earlier than truncation toward zero would
        // give, which can fall on the previous day. %-d prints the day without a leading zero, and
        // LC_ALL=C gives English day and month names.
        date.start("date", {"-d", "@" + QString::number(qint64(std::floor(time))), "+%a %b %-d %Y"});
        QVERIFY(date.waitForFinished(ovtest::kHangMs));
        QCOMPARE(QString::fromStdString(CUnits::FormatDate(time)), QString(date.readAllStandardOutput().trimmed()));
    }

    void timeNow()
    {
        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const double now = GetTimeNow();
        // The result must be at or after the earlier reading and less than one second past it.
        QVERIFY(now >= before && now - before < 1);
        // The value must survive rounding to milliseconds, so it carries no finer fraction.
        QCOMPARE(double(qRound64(now * 1000)) / 1000.0, now); // whole milliseconds
    }
};

QTEST_GUILESS_MAIN(tst_platform_utils)
#include "tst_platform_utils.moc"
