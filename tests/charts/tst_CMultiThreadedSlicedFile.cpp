// The sliced file under the chunk store: single files and folders of slices,
// positional reads and writes, appending across the 4 GiB slice limit, and
// sparse stores checked with the system's own du and truncate.
#include "charts/CMultiThreadedSlicedFile.h"
#include "support/TestSupport.h"
#include "core/ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Makes `path` a sparse file of `size` bytes with the system's truncate.
bool sparseFile(const QString &path, qint64 size)
{
    // The result rests only on the tool's success flag; with size 0 it gives an empty plain file,
    // which the single-file test opens as a store.
    bool ok = false;
    ovtest::runTool("truncate", {"-s", QString::number(size), path}, {}, &ok);
    return ok;
}

// Bytes that the system's du reports for `path`. With `apparent` set, this is the sum of the file
// lengths. Without it, this is the blocks actually allocated, so a sparse store shows a large
// apparent size and a small used one. The result is -1 when du fails.
qint64 duBytes(const QString &path, bool apparent)
{
    QStringList args{"-s", "-B1"};
    if (apparent)
        args << "--apparent-size";
    args << path;
    bool ok = false;
    const QString out = ovtest::runTool("du", args, {}, &ok);
    // du prints "size<TAB>path", so the first tab-separated field is the byte count;
    // "5368709120\t/tmp/x" gives 5368709120.
    return ok ? out.split('\t').value(0).toLongLong() : -1;
}

} // namespace

// Checks CMultiThreadedSlicedFile against real files in temporary folders. An offset's upper 32
// bits pick the slice file named by its number, and the lower 32 bits are the position in it: (3L
// << 32) + 0x10 is byte 0x10 of the file "3". A path that already exists as a plain file is used
// as one file with plain offsets. Positional reads and writes, end allocation and the two-block
// write are driven directly, and the du and truncate tools check sparseness.
class tst_CMultiThreadedSlicedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ovtest::isolateUserFolders(); }

    // Each row opens a path whose parent folder "sub" does not exist yet. Opening either creates
    // the parent, the store folder and slice 0 together, or creates none of them.
    void openModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("opens");
        QTest::newRow("read of nothing fails") << int(CFile64::modeRead) << false;
        QTest::newRow("read-write creates folder and slice 0") << int(CFile64::modeReadWrite) << true;
        QTest::newRow("write creates folder and slice 0") << int(CFile64::modeWrite) << true;
        QTest::newRow("closed mode opens nothing") << int(CFile64::modeClosed) << false;
    }
    void openModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/store.zt3");
        CMultiThreadedSlicedFile f;
        QCOMPARE(f.ReOpen(path.toUtf8().constData(), CFile64::EOpenMode(mode)), opens);
        QCOMPARE(QFileInfo(path).isDir(), opens);
        QCOMPARE(QFileInfo(path + "/0").isFile(), opens);
        QCOMPARE(QFileInfo::exists(dir.filePath("sub")), opens);
    }

    // Truncate to 0 leaves a plain file at the path, so the store opens it as one file instead of
    // a folder of slices.
    void singleFileHasPlainOffsets()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("store.zt3");
        QVERIFY(sparseFile(path, 0));
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(path.toUtf8().constData(), CFile64::modeReadWrite));
        QVERIFY(f.isSingleFile());
        // No 4 GiB limit: 5 GiB is an offset into the one file.
        const long far = 5L << 30;
        QVERIFY(f.LockedWrite(far, "abcd", 4));
        QCOMPARE(QFileInfo(path).size(), far + 4);
        char buf[8] = {};
        // Asking for 8 bytes where only 4 exist gives the count actually read.
        QCOMPARE(f.LockedRead(far, buf, 8), 4);
        QCOMPARE(QByteArray(buf, 4), QByteArray("abcd"));
        // Appending to a single file stays in it, past 4 GiB too.
        QCOMPARE(f.AllocAtEnd2(100, 64), ((far + 4 + 63) & ~63L));
        QVERIFY(!QFileInfo::exists(path + "/1"));
    }

    // `sliceSize` is slice 0's length before the call. `position` is the offset returned, and
    // `sliceAfter` is slice 0's length afterwards.
    void allocAtEnd_data()
    {
        QTest::addColumn<qint64>("sliceSize");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("sliceAfter");
        // 1000 rounded up to 64 is 1024, and 1024 + 100 = 1124.
        QTest::newRow("aligned up in slice 0") << qint64(1000) << 100 << 64 << qint64(1024) << qint64(1124);
        // An alignment of 0 rounds nothing: the block starts at 1000 and the slice ends at 1100.
        QTest::newRow("unaligned") << qint64(1000) << 100 << 0 << qint64(1000) << qint64(1100);
        // The offset is still rounded, to 1008, but with nothing to write the padding is not added
        // and the slice stays at 1000.
        QTest::newRow("zero size writes nothing") << qint64(1000) << 0 << 16 << qint64(1008) << qint64(1000);
        // 0xFFFFFF00 + 1000 would pass 0xFFFFFFFF, so the block starts at offset 0 of slice 1 and
        // slice 0 keeps its length.
        QTest::newRow("past 4 GiB moves to slice 1")
            << qint64(0xFFFFFF00) << 1000 << 16 << (qint64(1) << 32) << qint64(0xFFFFFF00);
        // 0xFFFFFF00 + 0xFF = 0xFFFFFFFF still fits, so a slice may grow to exactly that length.
        QTest::newRow("exactly to the limit stays")
            << qint64(0xFFFFFF00) << 0xFF << 0 << qint64(0xFFFFFF00) << qint64(0xFFFFFFFF);
    }
    void allocAtEnd()
    {
        QFETCH(qint64, sliceSize);
        QFETCH(int, size);
        QFETCH(int, alignment);
        QFETCH(qint64, position);
        QFETCH(qint64, sliceAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath("store");
        QVERIFY(QDir().mkpath(path));
        // Truncate makes slice 0 sparse, so the rows near 4 GiB take almost no disk.
        QVERIFY(sparseFile(path + "/0", sliceSize));
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(path.toUtf8().constData(), CFile64::modeReadWrite));
        QCOMPARE(qint64(f.AllocAtEnd2(size, alignment)), position);
        QCOMPARE(QFileInfo(path + "/0").size(), sliceAfter);
        // A non-zero upper half means the block went to slice 1, which then holds only that block.
        if (position >> 32)
            QCOMPARE(QFileInfo(path + "/1").size(), qint64(size));
    }

    // Allocation appends after the highest existing slice, not after slice 0 with its spare room.
    // A store opened for reading refuses with -1.
    void allocAppendsToLastExistingSlice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("store");
        QVERIFY(QDir().mkpath(path));
        QVERIFY(sparseFile(path + "/0", 5000));
        QVERIFY(sparseFile(path + "/1", 300));
        {
            CMultiThreadedSlicedFile ro;
            QVERIFY(ro.ReOpen(path.toUtf8().constData(), CFile64::modeRead));
            QCOMPARE(ro.AllocAtEnd2(10, 4), -1L);
        }
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(path.toUtf8().constData(), CFile64::modeReadWrite));
        // Slice 1 ends at 300, already a multiple of 4, so the block starts there and grows slice
        // 1 to 310.
        QCOMPARE(f.AllocAtEnd2(10, 4), (1L << 32) + 300);
        QCOMPARE(QFileInfo(path + "/1").size(), qint64(310));
        QVERIFY(!QFileInfo::exists(path + "/2"));
    }

    void writeTwoBlocksInOneSlice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("store");
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(path.toUtf8().constData(), CFile64::modeReadWrite));
        QByteArray head(76, 'h'), data(8, 'd');
        // The data block follows the head directly: 0x10 + 76 = 0x5C, so slice 3 ends at 0x5C + 8
        // = 100 bytes.
        QVERIFY(f.LockedWrite2((3L << 32) + 0x10, head.constData(), head.size(), data.constData(), data.size()));
        QFile slice(path + "/3");
        QVERIFY(slice.open(QIODevice::ReadOnly));
        const QByteArray bytes = slice.readAll();
        QCOMPARE(bytes.size(), 0x5C + 8);
        QCOMPARE(bytes.mid(0x10, 76), head);
        QCOMPARE(bytes.mid(0x5C), data);
    }

    void sliceNumberAbove99Fails()
    {
        QTemporaryDir dir;
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(dir.filePath("s").toUtf8().constData(), CFile64::modeReadWrite));
        char c;
        // Slice 100 is beyond the accepted numbers: the read returns -1 with EINVAL, and the write
        // fails without creating a file.
        QCOMPARE(f.LockedRead(100L << 32, &c, 1), -1);
        QCOMPARE(f.lastError(), EINVAL);
        QVERIFY(!f.LockedWrite(100L << 32, &c, 1));
        QVERIFY(!QFileInfo::exists(dir.filePath("s/100")));
    }

    // A descriptor of 0 is a good descriptor: with standard input closed the
    // first file opened gets it.
    void descriptorZeroIsValid()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("single");
        QFile seed(path);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write("xyz");
        seed.close();
        // Descriptor 0 is saved so standard input can be restored afterwards. Closing it lets the
        // store's open receive 0.
        const int saved = ::dup(0);
        ::close(0);
        CMultiThreadedSlicedFile f;
        const bool opened = f.ReOpen(path.toUtf8().constData(), CFile64::modeRead);
        char buf[3] = {};
        const int n = f.LockedRead(0, buf, 3);
        // This is checked before Close: descriptor 0 is open only if the store took it.
        const bool gotZero = ::fcntl(0, F_GETFD) != -1;
        f.Close();
        ::dup2(saved, 0);
        ::close(saved);
        // The checks come after standard input is restored, so a failing check cannot leave
        // descriptor 0 closed.
        QVERIFY(gotZero);
        QVERIFY(opened);
        QCOMPARE(n, 3);
        QCOMPARE(QByteArray(buf, 3), QByteArray("xyz"));
    }

    // Readers on other threads never see half of a two-block write.
    void concurrentReadersSeeWholeWrites()
    {
        QTemporaryDir dir;
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(dir.filePath("c").toUtf8().constData(), CFile64::modeReadWrite));
        const int kBlock = 4096;
        std::vector<char> zero(kBlock * 2, 0);
        QVERIFY(f.LockedWrite(0, zero.data(), int(zero.size())));
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        // Every write fills both blocks with the same byte, so a full read whose first and last
        // bytes differ mixed two writes. Short reads are skipped, not counted.
        auto reader = [&] {
            std::vector<char> buf(kBlock * 2);
            while (!stop) {
                if (f.LockedRead(0, buf.data(), int(buf.size())) != int(buf.size()))
                    continue;
                if (buf[0] != buf[buf.size() - 1])
                    ++torn;
            }
        };
        QThread *a = QThread::create(reader), *b = QThread::create(reader);
        a->start();
        b->start();
        for (int i = 1; i <= 300; ++i) {
            std::vector<char> h(kBlock, char(i)), d(kBlock, char(i));
            QVERIFY(f.LockedWrite2(0, h.data(), kBlock, d.data(), kBlock));
        }
        // The readers use `f` and `stop` by reference, so they must finish before the threads are
        // deleted and the test returns.
        stop = true;
        a->wait();
        b->wait();
        delete a;
        delete b;
        QCOMPARE(torn.load(), 0);
    }

    // A store past 4 GiB: slice 0 is made 4 GiB long and sparse with truncate,
    // the next block lands in slice 1, and the folder takes almost no disk.
    void sparseStorePast4GiB()
    {
        if (!ovtest::toolAvailable("du") || !ovtest::toolAvailable("truncate"))
            QSKIP("du and truncate are needed");
        QTemporaryDir dir;
        const QString path = dir.filePath("big.zt3");
        CMultiThreadedSlicedFile f;
        QVERIFY(f.ReOpen(path.toUtf8().constData(), CFile64::modeReadWrite));
        QVERIFY(f.LockedWrite(0, "head", 4));
        // Slice 0 is stretched behind the open store, leaving 0xFFF bytes free. A 1 MiB block
        // cannot fit there, so it starts slice 1 at offset 0.
        QVERIFY(sparseFile(path + "/0", 0xFFFFF000));
        const long second = f.AllocAtEnd2(1 << 20, 4);
        QCOMPARE(second, 1L << 32);
        // Grow slice 1 to 1 GiB + 1 MiB with a block at its end.
        const long third = f.AllocAtEnd2(1 << 30, 4);
        // This is the second block's end in slice 1. The block makes slice 1 1 GiB + 1 MiB long,
        // and "tail" fills its last 4 bytes.
        QCOMPARE(third, (1L << 32) + (1 << 20));
        QVERIFY(f.LockedWrite(third + (1 << 30) - 4, "tail", 4));
        char buf[4];
        QCOMPARE(f.LockedRead(0, buf, 4), 4);
        QCOMPARE(QByteArray(buf, 4), QByteArray("head"));
        QCOMPARE(f.LockedRead(third + (1 << 30) - 4, buf, 4), 4);
        QCOMPARE(QByteArray(buf, 4), QByteArray("tail"));
        f.Close();

        const qint64 apparent = duBytes(path, true);
        const qint64 used = duBytes(path, false);
        // 0xFFFFF000 + 1 GiB + 1 MiB = 5369753600 bytes, just over 5 GiB = 5368709120.
        QVERIFY2(apparent >= (5LL << 30), qPrintable(QString::number(apparent)));
        // Under 64 MiB of allocated blocks shows that the gaps in both slices hold no data on
        // disk.
        QVERIFY2(used >= 0 && used < (64LL << 20), qPrintable(QString::number(used)));
        QVERIFY(!QFileInfo::exists(path + "/2"));
    }
};

// The tests need only a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_CMultiThreadedSlicedFile)
#include "tst_CMultiThreadedSlicedFile.moc"
