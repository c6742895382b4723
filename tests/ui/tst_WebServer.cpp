/*
 * Drives CWebServer_NB, its sliced variant and GetFileProgressDlg against a local test server,
 * Rig, that serves files from a temporary folder, records each request and injects faults
 * described by JSON rules. initTestCase writes the fixture files and starts the rig once. init
 * clears faults, recorded requests and network hooks before every test, so tests do not depend on
 * each other. Downloads land in a second temporary folder. Checks compare the bytes, any leftover
 * ".tmp" file, the result code given to resultCallback and the requests the rig saw. Small helpers
 * turn the callback-based client calls into blocking calls by polling until a -2 sentinel changes.
 */
#include "core/MessageBox.h"
#include "core/NetworkTestHooks.h"
#include "core/platform_utils.h"
#include "core/WebServer.h"
#include "ui/Dialog.h"
#include "support/QmlWarnings.h"
#include "support/Rig.h"
#include "support/TestSupport.h"
#include "support/DialogHost.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>

using ovtest::Rig;
using ovtest::waitUntil;

namespace {

// The .invalid top-level name never resolves in public DNS, so this host is reachable only through
// the loopback mapping or the rig route set up in the tests.
const char *kHost = "files.orvane.invalid";

QByteArray readFileWebServer(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file reads as empty, which the comparisons then report as a content
    // mismatch.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFileWebServer(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY returns from this helper only, so a failed open is recorded as a test failure while
    // the caller goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Bytes whose content tells their offset, so that a lost or doubled piece shows.
QByteArray pattern(qsizetype size)
{
    // Worked value: offset 1 holds 7, offset 4096 holds (28672 + 1) & 0xFF = 1 while offset 0
    // holds 0. The i >> 12 term shifts every 4 KiB block, so a block written twice or at the wrong
    // place never matches.
    QByteArray bytes(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + (i >> 12)) & 0xFF);
    return bytes;
}

QByteArray curlRange(const QString &url, qint64 first, qint64 last)
{
    QProcess p;
    // curl's -r range is inclusive at both ends, so 1000 and 1511 ask for 512 bytes. -s keeps
    // progress output out of stdout.
    p.start("curl", {"-s", "-r", QString("%1-%2").arg(first).arg(last), url});
    p.waitForFinished(ovtest::kHangMs);
    // If curl is missing or times out, this is empty and the caller's comparison fails.
    return p.readAllStandardOutput();
}

// Runs one GetFile on a fresh client; returns the result (-2: none arrived).
int getFile(CWebServer_NB &client, const std::string &remote, const std::string &local, int ms = ovtest::kHangMs)
{
    // -2 is the "no answer yet" sentinel; the client reports 1, 0 or -1 through the callback. If
    // nothing arrives within ms, -2 is returned as is.
    int result = -2;
    client.resultCallback = [&result](int r) { result = r; };
    client.GetFile(remote, local);
    waitUntil([&] { return result != -2; }, ms);
    return result;
}

int readRange(CWebServer_NB &client, const std::string &remote, long offset, int length, void *dest)
{
    int result = -2;
    client.resultCallback = [&result](int r) { result = r; };
    // dest must hold at least length bytes. The returned result is the byte count copied, or -1.
    client.ReadPartialFileSlice_NB(remote, offset, length, dest);
    waitUntil([&] { return result != -2; });
    return result;
}

long sizeOf(CWebServer_NB &client, const std::string &remote)
{
    // -2 stays distinct from the -1 of a failed query.
    long size = -2;
    client.GetSizeOnly(remote, [&size](long s) { size = s; });
    waitUntil([&] { return size != -2; });
    return size;
}

} // namespace

class tst_WebServer : public QObject
{
    Q_OBJECT
    std::unique_ptr<Rig> rig;
    // Document root for the rig; its files must exist before the Rig is constructed in
    // initTestCase.
    QTemporaryDir served;
    // Destination folder for downloads, shared by all tests, so each test uses its own file names.
    QTemporaryDir work;
    // 3 MiB + 123 random bytes. That is not a multiple of the 256 KiB write size, so the last
    // write is a partial one.
    QByteArray big;

    std::string local(const char *name) const { return (work.path() + "/" + name).toStdString(); }
    // Plain HTTP to the rig on loopback. The caller owns the returned object.
    CWebServer_NB *httpClient() { return new CWebServer_NB("127.0.0.1", false, false, rig->httpPort()); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        installDialogPresenters();
        // 3 * 1024 * 1024 + 123 = 3145851 bytes.
        big.resize(3 * 1024 * 1024 + 123);
        // A fixed seed keeps the content the same from run to run.
        QRandomGenerator gen(7);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char(gen.generate() & 0xFF);
        writeFileWebServer(served.filePath("big.bin"), big);
        writeFileWebServer(served.filePath("small.txt"), "hello, rig\n");
        writeFileWebServer(served.filePath("empty.bin"), QByteArray());
        // These names match the downloadSizes rows and the "/pattern204800.bin" of the disk-full
        // test (200 * 1024 = 204800).
        for (const qsizetype size : {200 * 1024, 256 * 1024, 256 * 1024 + 1, 1024 * 1024})
            writeFileWebServer(served.filePath(QString("pattern%1.bin").arg(size)), pattern(size));
        // Started last, so every fixture is in place before the first request.
        rig = std::make_unique<Rig>(served.path(), QStringList{kHost});
        QVERIFY(rig->isRunning());
    }
    void init()
    {
        // Drops fault rules, recorded requests and virtual files from the previous test.
        // slicedReads re-adds its virtual file after each clear for this reason.
        rig->clear();
        // Forgets host mappings and trusted CAs, so tlsHostChecks starts untrusted whatever ran
        // before.
        CNetworkTestHooks::clear();
    }

    // A whole file with progress, moved into place over an older copy.
    void downloadWithProgress()
    {
        std::unique_ptr<CWebServer_NB> client(httpClient());
        // An older copy at the target shows that the finished download replaces it rather than
        // appending or failing.
        writeFileWebServer(QString::fromStdString(local("big.bin")), "old");
        QList<QPair<qint64, qint64>> progress;
        client->progressCallback = [&progress](int64_t got, int64_t total) {
            progress.append({got, total});
            return true;
        };
        QCOMPARE(getFile(*client, "/big.bin", local("big.bin")), 1);
        QVERIFY(!client->failed);
        QCOMPARE(readFileWebServer(QString::fromStdString(local("big.bin"))), big);
        // The download is staged in "<target>.tmp" and moved into place, so the .tmp must be gone
        // after success.
        QVERIFY(!QFile::exists(QString::fromStdString(local("big.bin.tmp"))));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first, qint64(big.size()));
        QCOMPARE(progress.last().second, qint64(big.size()));
        // Received counts may repeat but never go back.
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first >= progress[i - 1].first);
        const auto reqs = rig->requests();
        // Exactly one GET: no retry, and no HEAD sent first for the size.
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs[0].method, QString("GET"));
        QCOMPARE(reqs[0].path, QString("/big.bin"));
    }

    // The body reaches the file in writes of 256 KiB: sizes on either side of
    // one write, several writes and none at all arrive whole.
    void downloadSizes_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("less than a write") << qsizetype(200 * 1024);
        QTest::newRow("one write") << qsizetype(256 * 1024);
        QTest::newRow("one write and a byte") << qsizetype(256 * 1024 + 1);
        QTest::newRow("four writes") << qsizetype(1024 * 1024);
    }
    void downloadSizes()
    {
        QFETCH(qsizetype, size);
        std::unique_ptr<CWebServer_NB> client(httpClient());
        const std::string target = local("sized.bin");
        // Size 0 has no pattern file, so the empty row downloads /empty.bin instead.
        const std::string remote = size ? "/pattern" + std::to_string(size) + ".bin" : "/empty.bin";
        QCOMPARE(getFile(*client, remote, target), 1);
        const QByteArray got = readFileWebServer(QString::fromStdString(target));
        QCOMPARE(got.size(), size);
        // Comparing against the offset-bearing pattern catches a chunk lost or repeated at a 256
        // KiB write boundary, which a size check alone would miss.
        QVERIFY(got == pattern(size));
    }

    // The download is on the disk, not only in the page cache, by the time it
    // is in place: filefrag shows no extent still waiting for its blocks.
    void downloadIsOnDiskWhenInPlace()
    {
        // filefrag ships with e2fsprogs and often sits in sbin folders outside a normal user's
        // PATH.
        const QString filefrag = QStandardPaths::findExecutable("filefrag", {"/usr/sbin", "/sbin"});
        if (filefrag.isEmpty())
            QSKIP("filefrag (e2fsprogs) is not installed");
        std::unique_ptr<CWebServer_NB> client(httpClient());
        const QString target = QString::fromStdString(local("durable.bin"));
        QFile::remove(target);
        QCOMPARE(getFile(*client, "/big.bin", target.toStdString()), 1);
        QProcess p;
        p.start(filefrag, {"-v", target});
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // filefrag prints "N extents found" when the file system supports extent queries; without
        // it there is nothing to judge.
        if (p.exitCode() != 0 || !out.contains("found"))
            QSKIP("the file system of the temporary folder does not report extents");
        // The delalloc and unknown_loc flags mark extents whose blocks are not yet allocated,
        // meaning data still only in the page cache.
        QVERIFY2(!out.contains("delalloc") && !out.contains("unknown_loc"), qPrintable(out));
    }

    // Every failure: result 0, no ".tmp" left, the old local file untouched.
    void downloadFailures_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("how");
        // False where the stop comes from the caller (Cancel or the progress callback), so no
        // error text is expected.
        QTest::addColumn<bool>("expectText");
        QTest::newRow("404") << QJsonObject{{"path", "/big.bin"}, {"status", 404}} << "" << true;
        QTest::newRow("500") << QJsonObject{{"path", "/big.bin"}, {"status", 500}} << "" << true;
        QTest::newRow("short body") << QJsonObject{{"path", "/big.bin"}, {"short_body", 100000}} << "" << true;
        QTest::newRow("dropped") << QJsonObject{{"path", "/big.bin"}, {"drop", true}} << "" << true;
        // The stall of 7 is meant to outlast the client's time-out.
        QTest::newRow("stalled past the time-out")
            << QJsonObject{{"path", "/big.bin"}, {"stall", 7}} << "" << true;
        QTest::newRow("stalls after some bytes")
            << QJsonObject{{"path", "/big.bin"}, {"trickle", QJsonArray{65536, 6.0}}} << "" << true;
        // Trickle rows slow the body so that a cancel or a stop lands while bytes are still
        // arriving.
        QTest::newRow("cancel") << QJsonObject{{"path", "/big.bin"}, {"trickle", QJsonArray{4096, 0.05}}} << "cancel"
                                << false;
        QTest::newRow("progress says stop")
            << QJsonObject{{"path", "/big.bin"}, {"trickle", QJsonArray{4096, 0.05}}} << "progress" << false;
    }
    void downloadFailures()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, how);
        QFETCH(bool, expectText);
        QVERIFY(rig->fault(rule));
        const QString target = QString::fromStdString(local("target.bin"));
        writeFileWebServer(target, "old content");
        std::unique_ptr<CWebServer_NB> client(httpClient());
        int result = -2;
        bool cancelledSeenInCallback = false;
        client->resultCallback = [&](int r) {
            result = r;
            // Captures the flag at the moment of the callback, not after Cancel returns.
            cancelledSeenInCallback = client->cancelled;
        };
        int64_t received = 0;
        if (how == "progress")
            client->progressCallback = [](int64_t got, int64_t) { return got < 20000; };
        else
            client->progressCallback = [&received](int64_t got, int64_t) {
                received = got;
                return true;
            };
        client->GetFile("/big.bin", target.toStdString());
        if (how == "cancel") {
            // Waits until the body is partly written to the .tmp file, so Cancel must remove a
            // real partial file.
            QVERIFY(waitUntil([&] { return received > 8000 && QFile::exists(target + ".tmp"); }));
            client->Cancel();
            QCOMPARE(result, 0); // delivered before Cancel returned
            // The answer already sees the cancel: a caller that would chain
            // another request from it learns not to.
            QVERIFY(cancelledSeenInCallback);
            QVERIFY(client->cancelled);
        }
        // In the cancel row the result is already 0, so this returns at once; in the other rows it
        // waits for the failure.
        QVERIFY(waitUntil([&] { return result != -2; }, ovtest::kHangMs));
        QCOMPARE(result, 0);
        QVERIFY(client->failed);
        QCOMPARE(!client->errorText.empty(), expectText);
        QVERIFY(!QFile::exists(target + ".tmp"));
        QCOMPARE(readFileWebServer(target), QByteArray("old content"));
        // After a failure the client is idle and can take another request.
        QVERIFY(!client->busy());
    }

    void downloadIntoMissingFolder()
    {
        std::unique_ptr<CWebServer_NB> client(httpClient());
        const std::string target = local("no/such/folder/x.bin");
        // -1, not 0: the .tmp file is opened before any request, so a local failure is reported
        // without contacting the server.
        QCOMPARE(getFile(*client, "/big.bin", target), -1);
        QCOMPARE(client->errorText, "Could not open tmp file for writing: " + target + ".tmp");
        // Confirms that no request was sent.
        QVERIFY(rig->requests().isEmpty());
    }

    // A disk that fills up: a 128 KiB tmpfs in a private mount namespace when
    // the process may mount one, else the same as a file-size limit. The body
    // overflows it while it arrives, or only with its last bytes, written
    // when the reply has finished.
    void downloadDiskFull_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::newRow("while the body arrives") << "/big.bin";
        // 200 KiB is under the 256 KiB write size, so the whole body stays buffered and the write
        // fails only at the end. big.bin is 3 MiB and overflows 128 KiB mid-transfer.
        QTest::newRow("with the last bytes") << "/pattern204800.bin";
    }
    void downloadDiskFull()
    {
        QFETCH(QString, remote);
        QTemporaryDir mnt;
        const QByteArray point = QFile::encodeName(mnt.path());
        const bool tmpfs = ovtest::mountSmallTmpfs(mnt.path(), 128 * 1024);
        struct rlimit old = {};
        getrlimit(RLIMIT_FSIZE, &old);
        if (!tmpfs) {
            // Without this, exceeding RLIMIT_FSIZE raises SIGXFSZ, which kills the process by
            // default. Ignored, the write fails with EFBIG instead.
            std::signal(SIGXFSZ, SIG_IGN);
            // Lowers only the soft limit and keeps the hard limit, so the old limit can be
            // restored.
            struct rlimit small = {128 * 1024, old.rlim_max};
            QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        }
        qInfo("disk full by %s", tmpfs ? "a 128 KiB tmpfs" : "RLIMIT_FSIZE of 128 KiB");
        const QString target = mnt.path() + "/chart.bin";
        // 11 bytes, well under 128 KiB, so writing the old copy succeeds.
        writeFileWebServer(target, "old content");
        std::unique_ptr<CWebServer_NB> client(httpClient());
        const int result = getFile(*client, remote.toStdString(), target.toStdString());
        if (!tmpfs)
            setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(result, 0);
        QCOMPARE(QString::fromStdString(client->errorText),
                 QString("Write error: errno %1").arg(tmpfs ? ENOSPC : EFBIG));
        QVERIFY(!QFile::exists(target + ".tmp"));
        QCOMPARE(readFileWebServer(target), QByteArray("old content"));
        if (tmpfs)
            umount(point.constData());
    }

    void sizeQueries()
    {
        std::unique_ptr<CWebServer_NB> client(httpClient());
        QCOMPARE(sizeOf(*client, "/big.bin"), long(big.size()));
        QVERIFY(client->errorText.empty());
        // Size comes from a HEAD request, so no body is fetched.
        QCOMPARE(rig->requests().last().method, QString("HEAD"));

        // No Content-Length: the size is unknown, not 0.
        QVERIFY(rig->fault({{"path", "/big.bin"}, {"no_content_length", true}}));
        QCOMPARE(sizeOf(*client, "/big.bin"), CWebServer_NB::kUnknownSize);
        QCOMPARE(client->errorText, std::string("Unknown size"));

        // A missing file gives -1 and marks the client failed, unlike the unknown-size case above.
        QCOMPARE(sizeOf(*client, "/missing.bin"), -1L);
        QVERIFY(client->failed);
        QVERIFY(!client->errorText.empty());
    }

    // Byte ranges against the same bytes as `curl -r` gets from the server.
    void rangeReads()
    {
        std::unique_ptr<CWebServer_NB> client(httpClient());
        QByteArray buf(512, 0);
        QCOMPARE(readRange(*client, "/big.bin", 1000, 512, buf.data()), 512);
        // Range end is inclusive: 1000 + 512 - 1 = 1511.
        QCOMPARE(rig->requests().last().header("Range"), QByteArray("bytes=1000-1511"));
        QCOMPARE(buf, curlRange(rig->url("/big.bin"), 1000, 1511));
        QCOMPARE(buf, big.mid(1000, 512));

        // At the end of the file the server sends what there is.
        QByteArray tail(100, 0);
        // Offset 3145811 asks for 100 bytes, but only 40 remain. The result is the 40 received,
        // not the 100 asked for.
        QCOMPARE(readRange(*client, "/big.bin", long(big.size()) - 40, 100, tail.data()), 40);
        QCOMPARE(tail.left(40), big.right(40));
    }

    // A reply that is not the range asked for fails, and nothing is copied.
    void rangeReplyMustMatch_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::newRow("range ignored") << QJsonObject{{"path", "/big.bin"}, {"ignore_range", true}};
        QTest::newRow("other bytes") << QJsonObject{{"path", "/big.bin"}, {"bad_content_range", true}};
        QTest::newRow("404") << QJsonObject{{"path", "/big.bin"}, {"status", 404}};
        QTest::newRow("dropped") << QJsonObject{{"path", "/big.bin"}, {"drop", true}};
    }
    void rangeReplyMustMatch()
    {
        QFETCH(QJsonObject, rule);
        QVERIFY(rig->fault(rule));
        std::unique_ptr<CWebServer_NB> client(httpClient());
        // Pre-filled with 'z', so any byte copied from a rejected reply shows.
        QByteArray buf(512, 'z');
        QCOMPARE(readRange(*client, "/big.bin", 1000, 512, buf.data()), -1);
        QVERIFY(client->failed);
        QVERIFY(!client->errorText.empty());
        QCOMPARE(buf, QByteArray(512, 'z'));
    }

    // 2 GiB server slices, across the boundary and beyond 4 GiB, checked with
    // curl against the same server.
    void slicedReads()
    {
        // 5 GiB, more than two full slices, so offsets past 4 GiB and a third piece file exist.
        const qint64 total = 5LL * 1024 * 1024 * 1024;
        QVERIFY(rig->addVirtual("/mapchunks/big.zt3", total, true));
        CWebServer_NB_sliced client("127.0.0.1", false, false, rig->httpPort());
        auto read = [&](qint64 offset, int count, QByteArray &out) {
            out = QByteArray(count, 0);
            int result = -2;
            client.slicePath = "/mapchunks/big.zt3";
            client.sliceOffset = offset;
            client.sliceRemaining = count;
            client.sliceDone = 0;
            client.sliceTarget = reinterpret_cast<uint8_t *>(out.data());
            client.sliceCallback = [&result](int r) { result = r; };
            client.ReadSlices();
            waitUntil([&] { return result != -2; });
            // -3 if sliceCallback is still set after it ran: the client must clear it once the
            // read finishes.
            return client.sliceCallback ? -3 : result;
        };
        QByteArray out;
        const qint64 slice = CWebServer_NB_sliced::kSliceSize;
        // kSliceSize is 2147483648 here, as the Range below shows (2147483600 + 48). The 100 bytes
        // split into 48 from the base file and 52 from ".1".
        QCOMPARE(read(slice - 48, 100, out), 100);
        auto reqs = rig->requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[0].path, QString("/mapchunks/big.zt3"));
        QCOMPARE(reqs[0].header("Range"), QByteArray("bytes=2147483600-2147483647"));
        QCOMPARE(reqs[1].path, QString("/mapchunks/big.zt3.1"));
        QCOMPARE(reqs[1].header("Range"), QByteArray("bytes=0-51"));
        const QByteArray viaCurl = curlRange(rig->url("/mapchunks/big.zt3"), slice - 48, slice - 1)
                                   + curlRange(rig->url("/mapchunks/big.zt3.1"), 0, 51);
        QCOMPARE(out, viaCurl);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(quint8(out[i]), Rig::virtualByte(quint64(slice - 48 + i)));

        rig->clear();
        QVERIFY(rig->addVirtual("/mapchunks/big.zt3", total, true));
        // An offset of exactly 2 * slice starts inside piece ".2" at 0, so a single request is
        // enough.
        QCOMPARE(read(2 * slice, 64, out), 64);
        reqs = rig->requests();
        QCOMPARE(reqs.size(), 1);
        QCOMPARE(reqs[0].path, QString("/mapchunks/big.zt3.2"));
        QCOMPARE(reqs[0].header("Range"), QByteArray("bytes=0-63"));
        QCOMPARE(out, curlRange(rig->url("/mapchunks/big.zt3.2"), 0, 63));

        // The second piece fails, or the first brings nothing: -1.
        QVERIFY(rig->fault({{"path", "/mapchunks/big.zt3.1"}, {"status", 500}, {"count", 1}}));
        QCOMPARE(read(slice - 48, 100, out), -1);
        // (Qt resends a GET once when a reused connection drops: drop every time.)
        QVERIFY(rig->fault({{"path", "/mapchunks/big.zt3"}, {"drop", true}}));
        QCOMPARE(read(slice - 48, 100, out), -1);
    }

    void callbackRelease()
    {
        // Released before the call: the callback may delete the client.
        auto *client = httpClient();
        QByteArray buf(16, 0);
        bool ran = false;
        client->releaseCallbackBeforeCall = true;
        // Deletes its own client from inside the callback. This is allowed only because the client
        // let go of the callback before calling it.
        client->resultCallback = [&ran, client](int r) {
            ran = r == 16;
            delete client;
        };
        client->ReadPartialFileSlice_NB("/big.bin", 0, 16, buf.data());
        // 16 confirms the read finished before the client was deleted.
        QVERIFY(waitUntil([&] { return ran; }));

        // Kept: it runs again for the next request.
        std::unique_ptr<CWebServer_NB> kept(httpClient());
        int calls = 0;
        // Without the release flag the same callback stays installed and serves every later
        // request.
        kept->resultCallback = [&calls](int) { ++calls; };
        kept->ReadPartialFileSlice_NB("/big.bin", 0, 16, buf.data());
        QVERIFY(waitUntil([&] { return calls == 1; }));
        kept->ReadPartialFileSlice_NB("/big.bin", 16, 16, buf.data());
        QVERIFY(waitUntil([&] { return calls == 2; }));
    }

    // HTTPS to a service host name mapped to the rig: the certificate is
    // checked against that name and trusted only through the test CA.
    void tlsHostChecks()
    {
        // Sends the .invalid name to the rig's HTTPS port, while the name itself still reaches TLS
        // for the certificate check.
        CNetworkTestHooks::mapHostToLoopback(kHost, rig->httpsPort());
        std::unique_ptr<CWebServer_NB> client(new CWebServer_NB(kHost, false, true, 0));
        // The rig's certificate is not trusted yet, so the request fails and no file is created.
        QCOMPARE(getFile(*client, "/small.txt", local("untrusted.txt")), 0);
        QVERIFY(!client->errorText.empty());
        QVERIFY(!QFile::exists(QString::fromStdString(local("untrusted.txt"))));

        QVERIFY(CNetworkTestHooks::trustCaFile(rig->caFile().toStdString()));
        QVERIFY2(getFile(*client, "/small.txt", local("trusted.txt")) == 1, client->errorText.c_str());
        QCOMPARE(readFileWebServer(QString::fromStdString(local("trusted.txt"))), QByteArray("hello, rig\n"));
        const auto last = rig->requests().last();
        QVERIFY(last.tls);
        // The Host header carries the service name, not the loopback address.
        QCOMPARE(last.header("Host"), QByteArray(kHost));

        // A name the certificate was not made for is refused even with the CA.
        CNetworkTestHooks::mapHostToLoopback("other.orvane.invalid", rig->httpsPort());
        // Same client, new server name: the certificate was not issued for it, so the trusted CA
        // alone does not let the request through.
        client->SetServer("other.orvane.invalid", true, 0);
        QCOMPARE(getFile(*client, "/small.txt", local("wrongname.txt")), 0);
        QVERIFY(!QFile::exists(QString::fromStdString(local("wrongname.txt"))));
    }

    void progressDialogDownloads()
    {
        QVERIFY(rig->routeHost(kHost));
        auto anchorItem = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(anchorItem.get());
        const OV_HWND anchor(anchorItem.get());
        std::vector<CMessageBoxRequest> boxes;
        // Records every message box and presses OK on it, so no dialog waits for a user.
        setMessageBoxPresenter([&boxes](CMessageBoxRequest &box) {
            boxes.push_back(box);
            ovtest::pressOkOf(box);
        });

        // Address form: secure scheme, default port, the path without the query.
        int ok = -1;
        const std::string target = local("dlg.bin");
        // The query "?token=1" must not reach the server path; https selects TLS on the default
        // port.
        GetFileProgressDlg(anchor, std::string("https://") + kHost + "/big.bin?token=1", target, "Downloading map",
                           [&ok](bool r) { ok = r; });
        // The description is registered as a background activity while the download runs.
        QCOMPARE(BackgroundActivityReasons.front(), std::string("Downloading map"));
        // Waits for both the callback and the progress dialog closing, since the callback may come
        // first.
        QVERIFY(waitUntil([&] { return ok != -1 && !COVDialog::findLive<CDlg_progress>(); }));
        QCOMPARE(ok, 1);
        QCOMPARE(readFileWebServer(QString::fromStdString(target)), big);
        QVERIFY(BackgroundActivityReasons.empty());
        auto last = rig->requests().last();
        QVERIFY(last.tls);
        QCOMPARE(last.path, QString("/big.bin"));
        QVERIFY(boxes.empty());

        // Two at once, then Cancel in one dialog while bytes arrive.
        QVERIFY(rig->fault({{"path", "/big.bin"}, {"trickle", QJsonArray{4096, 0.05}}}));
        int first = -1, second = -1;
        // The same host against one trickled /big.bin, so both dialogs stay open long enough to
        // cancel one mid-body.
        GetFileProgressDlg(anchor, kHost, "/big.bin", local("a.bin"), "first", [&first](bool r) { first = r; }, true, 0);
        GetFileProgressDlg(anchor, kHost, "/big.bin", local("b.bin"), "second", [&second](bool r) { second = r; },
                           true, 0);
        QCOMPARE(BackgroundActivityReasons.size(), size_t(2));
        QCOMPARE(COVDialog::liveDialogs().size(), size_t(2));
        auto *dlg = qobject_cast<CDlg_progress *>(COVDialog::liveDialogs().front());
        QVERIFY(waitUntil([&] { return dlg->fraction() > 0; }));
        dlg->onCancel();
        // Cancel gives the callback 0 at once, and, unlike a failure, shows no Error box.
        QCOMPARE(first, 0);
        QVERIFY(waitUntil([&] { return COVDialog::liveDialogs().size() == 1; }));
        QCOMPARE(BackgroundActivityReasons.size(), size_t(1));
        QVERIFY(boxes.empty());
        QVERIFY(!QFile::exists(QString::fromStdString(local("a.bin.tmp"))));
        qobject_cast<CDlg_progress *>(COVDialog::liveDialogs().front())->onCancel();
        QVERIFY(waitUntil([&] { return COVDialog::liveDialogs().empty(); }));
        QCOMPARE(second, 0);
        QVERIFY(BackgroundActivityReasons.empty());

        // A failure shows its text in an "Error" box.
        rig->clear();
        int failed = -1;
        GetFileProgressDlg(anchor, kHost, "/missing.bin", local("m.bin"), "missing", [&failed](bool r) { failed = r; },
                           true, 0);
        QVERIFY(waitUntil([&] { return COVDialog::liveDialogs().empty(); }));
        QCOMPARE(failed, 0);
        // A real failure, unlike a cancel, shows exactly one box with the error text.
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, std::string("Error"));
        QVERIFY(!boxes[0].text.empty());

        // An anchor that is gone: no download, no callback.
        rig->clear();
        // Destroys the anchor item; anchor still holds the handle, now pointing at nothing.
        anchorItem.reset();
        bool called = false;
        GetFileProgressDlg(anchor, kHost, "/big.bin", local("gone.bin"), "gone", [&called](bool) { called = true; },
                           true, 0);
        // No dialog opens and no activity is registered for a gone anchor.
        QVERIFY(COVDialog::liveDialogs().empty());
        QVERIFY(BackgroundActivityReasons.empty());
        // A download from the same server afterwards: once it is in, a
        // request for the gone anchor would have reached the server first.
        std::unique_ptr<CWebServer_NB> after(new CWebServer_NB(kHost, false, true, 0));
        // Requests reach the rig in order, so once this one is in, a request for gone.bin would
        // already be recorded.
        QCOMPARE(getFile(*after, "/small.txt", local("after.txt")), 1);
        QVERIFY(!called);
        const auto requests = rig->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.front().path, QString("/small.txt"));
        QVERIFY(!QFile::exists(QString::fromStdString(local("gone.bin"))));
        // boxes lives on this stack; the presenter holding a reference to it must go before the
        // function returns.
        setMessageBoxPresenter({});
    }
};

// Creates the application object the client and dialogs need, then runs each private slot as a
// test, with init before each one.
QTEST_MAIN(tst_WebServer)
#include "tst_WebServer.moc"
