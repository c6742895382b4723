// Map package downloads against the local rig: only chunks that differ from
// the index are fetched, a broken-off download resumes, retries, failures and
// the space question.
#include "PackageFixture.h"
#include "core/MessageBox.h"
#include "support/TestShell.h"
#include "ui/Dialog.h"
#include "catalogue/map_package_download.h"
#include "core/NetworkTestHooks.h"
#include "core/platform_utils.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

using namespace pkgtest;

namespace {
const char *kHost = "files.orvane.invalid";
constexpr int MiB = 1 << 20;
} // namespace

class tst_MapPackageDownload : public QObject
{
    Q_OBJECT
    QTemporaryDir serverRoot;
    QTemporaryDir work;
    std::unique_ptr<ovtest::Rig> rig;
    std::unique_ptr<ovtest::TestShell> app;
    std::vector<CMessageBoxRequest> boxes;
    std::unique_ptr<QQuickItem> anchorItem;
    int caseNumber = 0;

    // A package "folder" served below /OVS/<name>/ and an empty local folder
    // for it; returns the local index path.
    QString makePackage(const std::vector<Entry> &entries, int64_t total = -1)
    {
        const QString name = QString("pkg%1").arg(++caseNumber);
        for (const Entry &e : entries)
            if (e.name.find("..") == std::string::npos && !e.name.empty() && e.name[0] != '/')
                writeFile(serverRoot.filePath("OVS/" + name + "/" + QString::fromStdString(e.name)), e.content);
        const QString local = work.filePath(name);
        QDir().mkpath(local);
        const QString idx = local + "/" + name + ".ovpkg";
        writeIndex(idx, kHost, "OVS/" + name.toStdString(), "Package " + name.toStdString(), entries, total);
        return idx;
    }

    // Runs a download to its end; -1 when it never called back.
    int run(const QString &idx, bool *sync = nullptr)
    {
        int result = -1;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&result](bool ok) { result = ok; });
        if (sync)
            *sync = result != -1;
        ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); }, 30000);
        return result;
    }

    QStringList ranges()
    {
        QStringList out;
        for (const auto &r : rig->requests())
            out << r.path + " " + QString::fromLatin1(r.header("Range"));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        installDialogPresenters();
        rig = std::make_unique<ovtest::Rig>(serverRoot.path());
        QVERIFY(rig->isRunning());
        CNetworkTestHooks::mapHostToLoopback(kHost, rig->httpPort());
        app = std::make_unique<ovtest::TestShell>();
        anchorItem = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(anchorItem.get());
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            boxes.push_back(box);
            ovtest::pressOkOf(box);
        });
    }

    void init()
    {
        rig->clear();
        boxes.clear();
    }

    void freshThenNothingToDo()
    {
        const std::vector<Entry> entries = {{"charts/a.ztl", pattern(3 * MiB + 5, 1)}, {"b.ovi", pattern(1000, 2)}};
        const QString idx = makePackage(entries);
        const QString folder = QFileInfo(idx).path();
        QCOMPARE(run(idx), 1);
        QCOMPARE(readFile(folder + "/charts/a.ztl"), entries[0].content);
        QCOMPARE(readFile(folder + "/b.ovi"), entries[1].content);
        QCOMPARE(rig->requests().size(), 5);
        QCOMPARE(app->mapsClosedForDownload(), 0);
        QVERIFY(BackgroundActivityReasons.empty());

        // Everything already correct: no request, no dialog, the answer comes
        // back inside the call.
        rig->clear();
        bool sync = false;
        QCOMPARE(run(idx, &sync), 1);
        QVERIFY(sync);
        QVERIFY(rig->requests().isEmpty());
        QVERIFY(boxes.empty());
    }

    // One changed chunk in the middle of a 3 MiB file costs exactly one range
    // read of that chunk.
    void oneChunkChanged()
    {
        const std::vector<Entry> entries = {{"m.ztl", pattern(3 * MiB, 3)}};
        const QString idx = makePackage(entries);
        const QString file = QFileInfo(idx).path() + "/m.ztl";
        QByteArray old = entries[0].content;
        for (int i = MiB + 100; i < MiB + 200; ++i)
            old[i] = char(old[i] ^ 0x5A);
        QVERIFY(writeFile(file, old));
        QCOMPARE(run(idx), 1);
        QCOMPARE(ranges(), QStringList{QString("/OVS/%1/m.ztl bytes=1048576-2097151").arg(QFileInfo(idx).baseName())});
        QCOMPARE(readFile(file), entries[0].content);
    }

    // A download broken off half-way (the state a killed program leaves: the
    // first file complete, the second cut after one chunk, the third missing)
    // fetches only what is missing.
    void resumeAfterKill()
    {
        const std::vector<Entry> entries = {
            {"a.ztl", pattern(2 * MiB, 4)}, {"b.ztl", pattern(3 * MiB + 7, 5)}, {"c.ztl", pattern(MiB / 2, 6)}};
        const QString idx = makePackage(entries);
        const QString folder = QFileInfo(idx).path();
        const QString name = QFileInfo(idx).baseName();

        // A real break-off: the rig stalls, and the download is abandoned
        // (cancelled) while reads are under way.
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/c.ztl"}, {"stall", 2.0}});
        int result = -1;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return readFile(folder + "/a.ztl") == entries[0].content; }, 20000));
        if (auto *dlg = COVDialog::findLive<CDlg_progress>())
            dlg->onCancel();
        QVERIFY(ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); }, 20000));
        QCOMPARE(result, 0);

        // Now cut the files back to the chosen state and resume.
        QVERIFY(writeFile(folder + "/a.ztl", entries[0].content));
        QVERIFY(writeFile(folder + "/b.ztl", entries[1].content.left(MiB)));
        QFile::remove(folder + "/c.ztl");
        rig->clear();
        QCOMPARE(run(idx), 1);
        QStringList got = ranges();
        got.sort();
        QCOMPARE(got, (QStringList{QString("/OVS/%1/b.ztl bytes=1048576-2097151").arg(name),
                                   QString("/OVS/%1/b.ztl bytes=2097152-3145727").arg(name),
                                   QString("/OVS/%1/b.ztl bytes=3145728-3145734").arg(name),
                                   QString("/OVS/%1/c.ztl bytes=0-524287").arg(name)}));
        for (const Entry &e : entries)
            QCOMPARE(readFile(folder + "/" + QString::fromStdString(e.name)), e.content);
    }

    void retries_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expected");
        QTest::newRow("three failures then success") << 3 << 1;
        QTest::newRow("four failures") << 4 << 0;
    }
    void retries()
    {
        QFETCH(int, failures);
        QFETCH(int, expected);
        const std::vector<Entry> entries = {{"r.ztl", pattern(1000, 7)}};
        const QString idx = makePackage(entries);
        const QString name = QFileInfo(idx).baseName();
        const QString file = QFileInfo(idx).path() + "/r.ztl";
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/r.ztl"}, {"status", 503}, {"count", failures}});
        QCOMPARE(run(idx), expected);
        QCOMPARE(rig->requests().size(), std::min(failures + 1, 4));
        if (expected) {
            QCOMPARE(readFile(file), entries[0].content);
        } else {
            // The file this run created goes; the failure is told once.
            QVERIFY(!QFile::exists(file));
            QCOMPARE(boxes.size(), size_t(1));
            QCOMPARE(boxes[0].title, std::string("Error"));
            QVERIFY(!boxes[0].text.empty());
        }
    }

    // A failed update keeps the files that were there before it started.
    void failedUpdateKeepsOldFiles()
    {
        const std::vector<Entry> entries = {{"keep.ztl", pattern(2 * MiB, 8)}};
        const QString idx = makePackage(entries);
        const QString name = QFileInfo(idx).baseName();
        const QString file = QFileInfo(idx).path() + "/keep.ztl";
        const QByteArray old(2 * MiB, 'x');
        QVERIFY(writeFile(file, old));
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/keep.ztl"}, {"status", 500}});
        QCOMPARE(run(idx), 0);
        QVERIFY(QFile::exists(file));
        QCOMPARE(QFileInfo(file).size(), qint64(2 * MiB));
    }

    // Entries that leave the package folder, a folder in the way that holds
    // other files, and a size-0 entry all fail and are told.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("parent") << "../escape.ztl" << 10 << "Failed to open local file: Permission denied";
        QTest::newRow("absolute") << "/tmp/abs.ztl" << 10 << "Failed to open local file: Permission denied";
        QTest::newRow("size 0") << "zero.ztl" << 0 << "Bad entry in the package index: zero.ztl";
        QTest::newRow("folder with files") << "dir.ztl" << 10 << "Failed to open local file: Is a directory";
    }
    void refusedEntries()
    {
        QFETCH(QString, entryName);
        QFETCH(int, size);
        QFETCH(QString, message);
        Entry e{entryName.toStdString(), pattern(size, 1)};
        const QString idx = makePackage({e}, 10);
        const QString folder = QFileInfo(idx).path();
        QVERIFY(writeFile(folder + "/dir.ztl/user.txt", "mine"));
        QCOMPARE(run(idx), 0);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text).trimmed(), message);
        QVERIFY(!QFile::exists(work.filePath("escape.ztl")));
        QCOMPARE(readFile(folder + "/dir.ztl/user.txt"), QByteArray("mine"));
        QVERIFY(rig->requests().isEmpty());
    }

    // An empty folder where a file belongs is not anybody's data: it makes
    // way for the file.
    void emptyFolderInTheWay()
    {
        const std::vector<Entry> entries = {{"e.ztl", pattern(100, 2)}};
        const QString idx = makePackage(entries);
        QDir().mkpath(QFileInfo(idx).path() + "/e.ztl");
        QCOMPARE(run(idx), 1);
        QCOMPARE(readFile(QFileInfo(idx).path() + "/e.ztl"), entries[0].content);
    }

    void badIndex()
    {
        QVERIFY(writeFile(work.filePath("junk.ovpkg"), "not an index"));
        QCOMPARE(run(work.filePath("junk.ovpkg")), -1);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Error opening OV Package"));
        QCOMPARE(boxes[0].text, work.filePath("junk.ovpkg").toStdString());
    }

    // On a small file system the user is asked first; declining does nothing.
    void notEnoughSpace()
    {
        QTemporaryDir mnt;
        if (!ovtest::mountSmallTmpfs(mnt.path(), 2 * MiB))
            QSKIP("this process may not mount a tmpfs");
        const std::vector<Entry> entries = {{"big.ztl", pattern(3 * MiB, 1)}};
        const QString name = "space";
        writeFile(serverRoot.filePath("OVS/space/big.ztl"), entries[0].content);
        const QString idx = mnt.path() + "/space.ovpkg";
        QVERIFY(writeIndex(idx, kHost, "OVS/space", "Space Test", entries));
        int result = -1;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&result](bool ok) { result = ok; });
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Not enough space"));
        const QString text = QString::fromStdString(boxes[0].text);
        QVERIFY2(text.startsWith("The package \"Space Test\" will take up 3.0MB, but the device has only "),
                 qPrintable(text));
        QVERIFY(text.endsWith(" available.\n\nWould you like to continue?"));
        QTest::qWait(100);
        QCOMPARE(result, -1);
        QVERIFY(rig->requests().isEmpty());
        umount(QFile::encodeName(mnt.path()).constData());
    }
};

QTEST_MAIN(tst_MapPackageDownload)
#include "tst_MapPackageDownload.moc"
