// Every reader of a text file over a stream whose reads fail with EIO (a
// failing memory card, a network home that went away) and over a folder
// that stands where its file goes: the reading stops at the first error and
// the reader reports the failure; a reader that took the error for an empty
// line read on for ever. The program's own fopen is interposed here: a path
// under kFailing opens a failing stream.
#include "core/Attributes.h"
#include "core/MagneticModel.h"
#include "core/XMLParse.h"
#include "core/file_utils.h"

#include "support/ChildRun.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

const std::string kFailing = "/ov-failing-stream/";
// The bytes the stream of each such path gives before it fails.
std::map<std::string, QByteArray> g_before;
int g_failedReads = 0;

} // namespace

using ovtest::nextSymbol;

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static const auto real = nextSymbol<FILE *(const char *, const char *)>("fopen");
    if (path && std::string(path).starts_with(kFailing))
        return ovtest::failingStream(g_before[path], &g_failedReads);
    return real(path, mode);
}

namespace {

struct FileCloser
{
    void operator()(FILE *f) const { std::fclose(f); }
};

// What each reader makes of the file at `path`, as a short text.
using Reader = std::function<QString(const std::string &path)>;

QString readLines(const std::string &path, bool (*read)(FILE *, std::string &))
{
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rb"));
    if (!f)
        return "not opened";
    std::string line;
    int n = 0;
    // Far more than the fixtures hold: a reader that does not stop at the
    // error returns an empty line for each failed read.
    while (n < 1000 && read(f.get(), line))
        ++n;
    return QString("%1 lines%2").arg(n).arg(std::ferror(f.get()) ? ", error" : "");
}

const std::map<QString, Reader> &readers()
{
    static const std::map<QString, Reader> all{
        {"read_line", [](const std::string &path) { return readLines(path, read_line); }},
        {"read_line_noncomment", [](const std::string &path) { return readLines(path, read_line_noncomment); }},
        {"read_first_line",
         [](const std::string &path) { return "\"" + QString::fromStdString(read_first_line(path)) + "\""; }},
        {"settings",
         [](const std::string &path) {
             CAttributes store;
             bool complete = true;
             const bool opened = store.AddFile(path, complete);
             return QString("%1, %2: %3")
                 .arg(opened ? "opened" : "not opened", complete ? "complete" : "incomplete",
                      QString::fromStdString(store.ToString()));
         }},
        {"xml tag", [](const std::string &path) { return "\"" + QString::fromStdString(getTopXMLtag(path)) + "\""; }},
        {"xml document",
         [](const std::string &path) {
             std::unique_ptr<CXMLnode> root(CXMLnode::ParseFile(path.c_str()));
             return QString(root ? "parsed" : "null");
         }},
        {"magnetic model",
         [](const std::string &path) {
             // 1 March 2025, the Solent.
             const float d = get_magnetic_declination(path.c_str(), 50.75, -1.3, 0, 1740787200);
             return d == 0 ? QString("none") : QString("%1 degrees").arg(double(d), 0, 'f', 2);
         }},
    };
    return all;
}

} // namespace

class tst_ReadErrors : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        QVERIFY(QDir().mkpath(m_dir.filePath("folder")));
    }

    // `before`: what the stream gives before its first failed read.
    void readErrorEndsTheReading_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("result");
        QFile cof(ovtest::sharedDir() + "/data/WMM_COF.txt");
        QVERIFY(cof.open(QIODevice::ReadOnly));
        QByteArray model;
        for (int i = 0; i < 20; ++i)
            model += cof.readLine();
        const QByteArray text = "# comment\nfirst\nsecond\n";
        QTest::newRow("read_line at once") << "read_line" << QByteArray() << "0 lines, error";
        QTest::newRow("read_line after three lines") << "read_line" << text << "3 lines, error";
        QTest::newRow("read_line amid a line") << "read_line" << QByteArray("whole\ncut") << "1 lines, error";
        QTest::newRow("read_line_noncomment") << "read_line_noncomment" << text << "2 lines, error";
        QTest::newRow("read_first_line") << "read_first_line" << QByteArray("# only a comment\n") << "\"\"";
        QTest::newRow("settings") << "settings" << QByteArray("a=1\nb=2\n") << "opened, incomplete: a=1&b=2";
        QTest::newRow("xml tag") << "xml tag" << QByteArray("<?xml version=\"1.0\"?>\n") << "\"\"";
        QTest::newRow("xml document") << "xml document" << QByteArray("<gpx><wpt lat=\"1\" lon=\"2\">") << "null";
        // The header and the first terms: a model without its later terms
        // gives a wrong declination.
        QTest::newRow("magnetic model") << "magnetic model" << model << "none";
    }
    void readErrorEndsTheReading()
    {
        QFETCH(QString, reader);
        QFETCH(QByteArray, before);
        QFETCH(QString, result);
        const std::string path = kFailing + QTest::currentDataTag();
        g_before[path] = before;
        g_failedReads = 0;
        QCOMPARE(readers().at(reader)(path), result);
        // It stopped at the error: a reader that reads on after it fails
        // each further read.
        QVERIFY2(g_failedReads >= 1 && g_failedReads <= 2, qPrintable(QString::number(g_failedReads)));
    }

    // A folder where the file goes opens, and its every read fails (EISDIR).
    void folderInThePlaceOfTheFile_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("result");
        QTest::newRow("read_line") << "read_line" << "0 lines, error";
        QTest::newRow("read_line_noncomment") << "read_line_noncomment" << "0 lines, error";
        QTest::newRow("read_first_line") << "read_first_line" << "\"\"";
        QTest::newRow("settings") << "settings" << "opened, incomplete: ";
        QTest::newRow("xml tag") << "xml tag" << "\"\"";
        QTest::newRow("xml document") << "xml document" << "null";
        QTest::newRow("magnetic model") << "magnetic model" << "none";
    }
    void folderInThePlaceOfTheFile()
    {
        QFETCH(QString, reader);
        QFETCH(QString, result);
        QCOMPARE(readers().at(reader)(m_dir.filePath("folder").toStdString()), result);
    }

    // The stream itself: glibc asks the source again after a failed read,
    // which is what kept a reader that ignored the error going.
    void streamFailsAgainAtEachRead()
    {
        int failed = 0;
        std::unique_ptr<FILE, FileCloser> f(ovtest::failingStream("x", &failed));
        QCOMPARE(std::getc(f.get()), int('x'));
        QCOMPARE(std::getc(f.get()), EOF);
        QVERIFY(std::ferror(f.get()) && !std::feof(f.get()));
        QCOMPARE(std::getc(f.get()), EOF);
        QCOMPARE(failed, 2);
    }
};

QTEST_GUILESS_MAIN(tst_ReadErrors)
#include "tst_ReadErrors.moc"
