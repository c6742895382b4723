// Map package downloads against the local rig: only chunks that differ from
// the index are fetched, each is checked before it is kept, nothing changes
// in the files unless the whole package arrived, a killed download resumes,
// retries, failures, the space question and one run per package. The killed
// downloader is this test binary started with "--download".
#include "PackageFixture.h"
#include "core/MessageBox.h"
#include "support/QmlWarnings.h"
#include "support/TestShell.h"
#include "ui/Dialog.h"
#include "catalogue/map_package_download.h"
#include "core/NetworkTestHooks.h"
#include "core/platform_utils.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
        ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs);
        return result;
    }

    // Whether `size` bytes at `offset` of the file equal those of `data`.
    static bool holds(const QString &path, qint64 offset, const QByteArray &data, qint64 size)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
            return false;
        return f.read(size) == data.mid(offset, size);
    }

    // No part file is left in the folder.
    static bool noPartFiles(const QString &folder)
    {
        QDirIterator it(folder, {"*.part"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        return !it.hasNext();
    }

    // A file equal to `base` except for the chunks listed, whose bytes are
    // flipped.
    static QByteArray changedChunks(QByteArray base, std::initializer_list<int> chunks)
    {
        for (int c : chunks)
            for (qint64 i = qint64(c) * MiB + 10; i < qint64(c) * MiB + 60 && i < base.size(); ++i)
                base[int(i)] = char(~base[int(i)]);
        return base;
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
        ovtest::trapQmlWarnings();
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
        QVERIFY(noPartFiles(folder));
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
        QVERIFY(noPartFiles(QFileInfo(idx).path()));
    }

    // A file longer than its entry ends up with the entry's size, whether a
    // chunk of it changed or none did.
    void longerFileIsCut_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("requests");
        QTest::newRow("no chunk changed") << false << 0;
        QTest::newRow("one chunk changed") << true << 1;
    }
    void longerFileIsCut()
    {
        QFETCH(bool, changed);
        QFETCH(int, requests);
        const std::vector<Entry> entries = {{"l.ztl", pattern(2 * MiB + 100, 11)}};
        const QString idx = makePackage(entries);
        const QString file = QFileInfo(idx).path() + "/l.ztl";
        const QByteArray local = changed ? changedChunks(entries[0].content, {0}) : entries[0].content;
        QVERIFY(writeFile(file, local + QByteArray(5000, 'z')));
        QCOMPARE(run(idx), 1);
        QCOMPARE(rig->requests().size(), requests);
        QCOMPARE(readFile(file), entries[0].content);
    }

    // A downloader killed half-way (a real SIGKILL, while one chunk stalls
    // and every other has arrived) has changed no file; the next run fetches
    // only the chunk it never got and completes the package.
    void resumeAfterKill()
    {
        const std::vector<Entry> entries = {
            {"a.ztl", pattern(2 * MiB, 4)}, {"b.ztl", pattern(3 * MiB + 7, 5)}, {"c.ztl", pattern(MiB / 2, 6)}};
        const QString idx = makePackage(entries);
        const QString folder = QFileInfo(idx).path();
        const QString name = QFileInfo(idx).baseName();
        const QByteArray oldA = changedChunks(entries[0].content, {0});
        QVERIFY(writeFile(folder + "/a.ztl", oldA));

        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/b.ztl"}, {"range_start", 2 * MiB}, {"hold", "b2"},
                               {"count", 1}});
        QProcess downloader;
        downloader.setProcessChannelMode(QProcess::ForwardedChannels);
        downloader.start(QCoreApplication::applicationFilePath(),
                         {"--download", idx, QString::number(rig->httpPort())});
        QVERIFY(downloader.waitForStarted());
        // Everything but the stalled chunk has arrived and waits in the part files.
        const auto arrived = [&] {
            const QString a = folder + "/a.ztl.part", b = folder + "/b.ztl.part", c = folder + "/c.ztl.part";
            return holds(a, 0, entries[0].content, MiB) && holds(b, 0, entries[1].content, 2 * MiB) &&
                   holds(b, 3 * MiB, entries[1].content, 7) && holds(c, 0, entries[2].content, MiB / 2);
        };
        QVERIFY(ovtest::waitUntil(arrived, ovtest::kHangMs));
        QCOMPARE(downloader.state(), QProcess::Running);
        ::kill(pid_t(downloader.processId()), SIGKILL);
        QVERIFY(downloader.waitForFinished(20000));

        QCOMPARE(readFile(folder + "/a.ztl"), oldA);
        QVERIFY(!QFile::exists(folder + "/b.ztl"));
        QVERIFY(!QFile::exists(folder + "/c.ztl"));

        rig->clear();
        QCOMPARE(run(idx), 1);
        QCOMPARE(ranges(), QStringList{QString("/OVS/%1/b.ztl bytes=2097152-3145727").arg(name)});
        for (const Entry &e : entries)
            QCOMPARE(readFile(folder + "/" + QString::fromStdString(e.name)), e.content);
        QVERIFY(noPartFiles(folder));
    }

    // A run killed while it changed the files: the part file holds every
    // changed chunk and the file some of them. The next run completes the
    // file from the part file; a chunk damaged in the part file is fetched.
    void interruptedChange_data()
    {
        QTest::addColumn<bool>("damagedPart");
        QTest::addColumn<QStringList>("fetched");
        QTest::newRow("part file whole") << false << QStringList{};
        QTest::newRow("part file damaged") << true << QStringList{"bytes=2097152-3145727"};
    }
    void interruptedChange()
    {
        QFETCH(bool, damagedPart);
        QFETCH(QStringList, fetched);
        const std::vector<Entry> entries = {{"i.ztl", pattern(3 * MiB, 9)}};
        const QString idx = makePackage(entries);
        const QString file = QFileInfo(idx).path() + "/i.ztl";
        const QByteArray &fresh = entries[0].content;
        // Chunks 0 and 2 changed; chunk 0 was copied in before the kill.
        const QByteArray old = changedChunks(fresh, {0, 2});
        QVERIFY(writeFile(file, fresh.left(MiB) + old.mid(MiB)));
        QByteArray part(3 * MiB, '\0');
        part.replace(0, MiB, fresh.left(MiB));
        part.replace(2 * MiB, MiB, damagedPart ? old.mid(2 * MiB) : fresh.mid(2 * MiB));
        QVERIFY(writeFile(file + ".part", part));

        QCOMPARE(run(idx), 1);
        QStringList got;
        for (const auto &r : rig->requests())
            got << QString::fromLatin1(r.header("Range"));
        QCOMPARE(got, fetched);
        QCOMPARE(readFile(file), fresh);
        QVERIFY(!QFile::exists(file + ".part"));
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

    // One chunk of an update fails for good: the file stays exactly as it
    // was (the chunk that did arrive is not written into it, but kept aside)
    // and the maps reopen on the old file. The next run fetches only the
    // chunk that failed.
    void failedUpdateLeavesTheFile()
    {
        const std::vector<Entry> entries = {{"keep.ztl", pattern(3 * MiB, 8)}};
        const QString idx = makePackage(entries);
        const QString name = QFileInfo(idx).baseName();
        const QString file = QFileInfo(idx).path() + "/keep.ztl";
        const QByteArray old = changedChunks(entries[0].content, {0, 2});
        QVERIFY(writeFile(file, old));
        QSignalSpy reopened(app.get(), &ovtest::TestShell::mapsReopeningAfterDownload);
        // Chunk 2 fails every time; its first try is held until chunk 0 has arrived.
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/keep.ztl"}, {"range_start", 2 * MiB}, {"status", 500}});
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/keep.ztl"}, {"range_start", 2 * MiB}, {"status", 500},
                               {"hold", "first try"}, {"count", 1}});
        int result = -1;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&result](bool ok) { result = ok; });
        QVERIFY(ovtest::waitUntil([&] { return holds(file + ".part", 0, entries[0].content, MiB); }, ovtest::kHangMs));
        QVERIFY(rig->release("first try"));
        QVERIFY(ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); },
                                  ovtest::kHangMs));
        QCOMPARE(result, 0);
        QCOMPARE(reopened.size(), 1);
        QCOMPARE(readFile(file), old);

        rig->clear();
        QCOMPARE(run(idx), 1);
        QCOMPARE(ranges(), QStringList{QString("/OVS/%1/keep.ztl bytes=2097152-3145727").arg(name)});
        QCOMPARE(readFile(file), entries[0].content);
        QVERIFY(!QFile::exists(file + ".part"));
    }

    // Bytes changed on the way are caught by the index's checksum: a chunk
    // that arrives damaged once is fetched again; one that always arrives
    // damaged fails the download, and the file keeps its old content.
    void tamperedChunk_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("requests"); // of the damaged chunk
        QTest::newRow("damaged once") << 1 << 1 << 2;
        QTest::newRow("always damaged") << -1 << 0 << 4;
    }
    void tamperedChunk()
    {
        QFETCH(int, times);
        QFETCH(int, expected);
        QFETCH(int, requests);
        const std::vector<Entry> entries = {{"v.ztl", pattern(MiB + MiB / 2, 10)}};
        const QString idx = makePackage(entries);
        const QString name = QFileInfo(idx).baseName();
        const QString file = QFileInfo(idx).path() + "/v.ztl";
        const QByteArray old = changedChunks(entries[0].content, {0, 1});
        QVERIFY(writeFile(file, old));
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/v.ztl"}, {"range_start", MiB}, {"tamper", 100},
                               {"count", times}});
        QCOMPARE(run(idx), expected);
        int tries = 0;
        for (const auto &r : rig->requests())
            tries += r.header("Range").startsWith("bytes=1048576-") ? 1 : 0;
        QCOMPARE(tries, requests);
        if (expected) {
            QCOMPARE(readFile(file), entries[0].content);
            QVERIFY(boxes.empty());
        } else {
            QCOMPARE(readFile(file), old);
            QCOMPARE(boxes.size(), size_t(1));
            QCOMPARE(QString::fromStdString(boxes[0].text).trimmed(),
                     QString("The data received does not match the package index: v.ztl"));
        }
    }

    // Entries that leave the package folder, a folder in the way that holds
    // other files, and a size-0 entry all fail and are told.
    void refusedEntries_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        // The reason is the system's own text, in the language of the locale.
        const QString openFailed = QStringLiteral("Failed to open local file: %1");
        const QString denied = openFailed.arg(QString::fromLocal8Bit(std::strerror(EACCES)));
        QTest::newRow("parent") << "../escape.ztl" << 10 << denied;
        QTest::newRow("absolute") << "/tmp/abs.ztl" << 10 << denied;
        QTest::newRow("size 0") << "zero.ztl" << 0 << "Bad entry in the package index: zero.ztl";
        QTest::newRow("folder with files") << "dir.ztl" << 10
                                           << openFailed.arg(QString::fromLocal8Bit(std::strerror(EISDIR)));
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
        bool sync = false;
        QCOMPARE(run(work.filePath("junk.ovpkg"), &sync), 0);
        QVERIFY(sync);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Error opening OV Package"));
        QCOMPARE(boxes[0].text, work.filePath("junk.ovpkg").toStdString());
    }

    // On a small file system the user is asked first. Declining, or a box
    // that goes unanswered, ends the download with false and no request;
    // "Yes" goes on, and fails when the disk fills up, leaving no part file.
    void notEnoughSpace_data()
    {
        QTest::addColumn<int>("answer"); // the button chosen; -1 none
        QTest::addColumn<bool>("fetches");
        QTest::newRow("yes") << 0 << true;
        QTest::newRow("no") << 1 << false;
        QTest::newRow("no answer") << -1 << false;
    }
    void notEnoughSpace()
    {
        QFETCH(int, answer);
        QFETCH(bool, fetches);
        QTemporaryDir mnt;
        if (!ovtest::mountSmallTmpfs(mnt.path(), 2 * MiB))
            QSKIP("this process may not mount a tmpfs");
        const std::vector<Entry> entries = {{"big.ztl", pattern(3 * MiB, 1)}};
        writeFile(serverRoot.filePath("OVS/space/big.ztl"), entries[0].content);
        const QString idx = mnt.path() + "/space.ovpkg";
        QVERIFY(writeIndex(idx, kHost, "OVS/space", "Space Test", entries));
        int result = -1, calls = 0;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&](bool ok) {
            result = ok;
            ++calls;
        });
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Not enough space"));
        const QString text = QString::fromStdString(boxes[0].text);
        QVERIFY2(text.startsWith("The package \"Space Test\" will take up 3.0MB, but the device has only "),
                 qPrintable(text));
        QVERIFY(text.endsWith(" available.\n\nWould you like to continue?"));
        QCOMPARE(calls, 0);
        if (answer >= 0)
            boxes[0].answer(answer);
        boxes.clear();
        QVERIFY(ovtest::waitUntil([&] { return calls > 0 && !COVDialog::findLive<CDlg_progress>(); }, ovtest::kHangMs));
        QCOMPARE(calls, 1);
        QCOMPARE(result, 0);
        QCOMPARE(!rig->requests().isEmpty(), fetches);
        // A full disk is not kept full by the chunks that did arrive.
        QVERIFY(noPartFiles(mnt.path()));
        QVERIFY(!QFile::exists(mnt.path() + "/big.ztl"));
        umount(QFile::encodeName(mnt.path()).constData());
    }

    // One run per package: a second run on a package that is downloading is
    // refused at once. A download whose dialog goes away before it ends
    // still answers, once, with false, and the maps reopen.
    void oneRunPerPackage()
    {
        const std::vector<Entry> entries = {{"s.ztl", pattern(1000, 3)}};
        const QString idx = makePackage(entries);
        const QString name = QFileInfo(idx).baseName();
        rig->fault(QJsonObject{{"path", "/OVS/" + name + "/s.ztl"}, {"hold", "s"}, {"count", 1}});
        int first = -1, firstCalls = 0;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&](bool ok) {
            first = ok;
            ++firstCalls;
        });
        QVERIFY(ovtest::waitUntil([&] { return rig->requests().size() == 1; }, ovtest::kHangMs));

        int second = -1;
        DownloadMapPackage(OV_HWND(anchorItem.get()), idx.toStdString(), [&](bool ok) { second = ok; });
        QCOMPARE(second, 0);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text).trimmed(),
                 QString("This package is being downloaded already"));
        QCOMPARE(first, -1);

        auto *dialog = COVDialog::findLive<CDlg_progress>();
        QVERIFY(dialog);
        dialog->closeDialog(-1);
        // (QTRY_ runs the deferred deletion that the dialog's dismissal asks for.)
        QTRY_VERIFY_WITH_TIMEOUT(firstCalls > 0, ovtest::kHangMs);
        QCOMPARE(first, 0);
        QCOMPARE(app->mapsClosedForDownload(), 0);
        // The package is free again.
        rig->clear();
        QCOMPARE(run(idx), 1);
        QCOMPARE(firstCalls, 1);
        QCOMPARE(readFile(QFileInfo(idx).path() + "/s.ztl"), entries[0].content);
    }
};

// "--download <index> <port>": runs one package download against the rig on
// that port, for the test that kills it.
int runDownloader(const char *index, int port)
{
    CNetworkTestHooks::mapHostToLoopback(kHost, port);
    int status = -1;
    auto *download = new CMapPackageDownload(OV_HWND(), index, [&status](bool ok) {
        status = ok ? 0 : 1;
        QCoreApplication::exit(status);
    });
    download->deleteWhenFinished = true;
    return status >= 0 ? status : QCoreApplication::exec();
}

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--download") == 0) {
        QCoreApplication app(argc, argv);
        return runDownloader(argv[2], std::atoi(argv[3]));
    }
    QGuiApplication app(argc, argv);
    tst_MapPackageDownload test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MapPackageDownload.moc"
