// The classic file-access calls over POSIX descriptors, including views of a
// sparse file beyond 4 GiB as large charts need them, and MIME types.
#include "core/file_utils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Returns true only when the file opens for writing and every byte is written, so a failed seed
// shows up before the handle calls read the file.
bool writeAccessBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds count pages of 4096 bytes, page i filled with 'A' + i, so page 0 is all 'A' and page 1
// all 'B'; the mapping test uses this to tell which page a view shows.
QByteArray pages(int count)
{
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b += QByteArray(4096, char('A' + i));
    return b;
}

} // namespace

// One QTemporaryDir lives as long as the test object, so every test works in the same folder and
// must pick file names that do not clash.
class tst_file_access : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Joins a name onto the temporary folder and returns it as std::string for the C-string calls.
    std::string path(const char *name) const { return (m_dir.path() + "/" + name).toStdString(); }

private Q_SLOTS:
    // The access column goes straight to CreateFileA; each row pairs it with whether the file
    // exists beforehand, whether the open succeeds and what the file holds after the handle
    // closes, showing which values create, truncate or keep a file.
    void openModes_data()
    {
        QTest::addColumn<uint>("access");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QByteArray>("contentAfter");
        QTest::newRow("read missing") << 2u << false << false << QByteArray();
        QTest::newRow("read existing") << 2u << true << true << QByteArray("content");
        QTest::newRow("write creates") << 1u << false << true << QByteArray("");
        QTest::newRow("write truncates") << 1u << true << true << QByteArray("");
        QTest::newRow("read-write creates") << 3u << false << true << QByteArray("");
        QTest::newRow("read-write keeps") << 3u << true << true << QByteArray("content");
    }
    void openModes()
    {
        QFETCH(uint, access);
        QFETCH(bool, existing);
        QFETCH(bool, opens);
        QFETCH(QByteArray, contentAfter);
        // The data tag doubles as the file name, so every row starts from its own file.
        const std::string p = path(QTest::currentDataTag());
        if (existing)
            QVERIFY(writeAccessBytes(QString::fromStdString(p), "content"));
        const HANDLE h = CreateFileA(p.c_str(), access, 1, nullptr, 3, 0, 0);
        QCOMPARE(h != INVALID_HANDLE_VALUE, opens);
        if (h != INVALID_HANDLE_VALUE) {
            QVERIFY(CloseHandle(h));
            QFile f(QString::fromStdString(p));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Read back through QFile after CloseHandle so the check sees what the handle left on
            // disk; "write truncates", for example, expects the seven bytes of "content" gone.
            QCOMPARE(f.readAll(), contentAfter);
        }
        // Closing the invalid handle value must report failure rather than succeed.
        QVERIFY(!CloseHandle(INVALID_HANDLE_VALUE));
    }

    void readSeekWrite()
    {
        const std::string p = path("rw");
        QVERIFY(writeAccessBytes(QString::fromStdString(p), "0123456789"));
        HANDLE h = CreateFileA(p.c_str(), 2, 1, nullptr, 3, 0, 0);
        QVERIFY(h >= 0);
        // With origin 2 and offset 0 the call returns the end position, here the ten bytes
        // written.
        QCOMPARE(SetFilePointer(h, 0, nullptr, 2), int64_t(10));
        QCOMPARE(SetFilePointer32(h, uint64_t(6)), int64_t(6));
        char buf[16] = {};
        // got starts at 77 so the comparison proves ReadFile overwrites the count.
        uint32_t got = 77;
        // Asking for 10 bytes at offset 6 of a 10-byte file yields only the 4 that remain, and
        // that short read still counts as success.
        QVERIFY(ReadFile(h, buf, 10, &got, nullptr));
        QCOMPARE(got, 4u);
        QCOMPARE(QByteArray(buf, 4), QByteArray("6789"));
        // At the end of the file the next read fails with a count of 0, unlike a call on a closed
        // handle, which sets the count to all ones below.
        QVERIFY(!ReadFile(h, buf, 10, &got, nullptr));
        QCOMPARE(got, 0u);
        // Seeking past the end is allowed.
        QCOMPARE(SetFilePointer32(h, uint64_t(1000)), int64_t(1000));
        // Origin 0 sets the position outright and origin 1 adds to the current one: 2, then 2 + 3
        // = 5, which a zero move from the current position confirms.
        QCOMPARE(SetFilePointer32(h, 2u, 0), int64_t(2));
        QCOMPARE(SetFilePointer32(h, 3u, 1), int64_t(5));
        QCOMPARE(SetFilePointer(h, 0, nullptr, 1), int64_t(5));
        // Writing through a read-only handle fails with the count -1.
        QVERIFY(!WriteFile(h, "x", 1, &got, nullptr));
        QCOMPARE(got, 0xFFFFFFFFu);
        QVERIFY(CloseHandle(h));
        // A closed handle: errors everywhere.
        QVERIFY(!ReadFile(h, buf, 1, &got, nullptr));
        QCOMPARE(got, 0xFFFFFFFFu);
        QCOMPARE(SetFilePointer32(h, uint64_t(0)), int64_t(-1));

        // Reopened with read-write access, a write at offset 10 appends, so the file becomes
        // "0123456789AB".
        h = CreateFileA(p.c_str(), 3, 1, nullptr, 3, 0, 0);
        QCOMPARE(SetFilePointer32(h, uint64_t(10)), int64_t(10));
        QVERIFY(WriteFile(h, "AB", 2, &got, nullptr));
        QCOMPARE(got, 2u);
        QVERIFY(CloseHandle(h));
        QFile f(QString::fromStdString(p));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("0123456789AB"));

        // The second move and the second delete of the same name must fail because the first call
        // already consumed it.
        QVERIFY(MoveFileA(p.c_str(), path("moved").c_str()));
        QVERIFY(!MoveFileA(p.c_str(), path("moved").c_str()));
        QVERIFY(DeleteFileA(path("moved").c_str()));
        QVERIFY(!DeleteFileA(path("moved").c_str()));
    }

    void mapViews()
    {
        const std::string p = path("pages");
        QVERIFY(writeAccessBytes(QString::fromStdString(p), pages(2)));
        const HANDLE h = CreateFileA(p.c_str(), 2, 1, nullptr, 3, 0, 0);
        QVERIFY(h >= 0);
        // Maps the second page by passing 4096 as the low word of the offset; the view must show
        // page 1's 'B' bytes.
        const auto *second = static_cast<const char *>(MapViewOfFile(h, 4, 0, 4096, 4096));
        QVERIFY(second);
        QCOMPARE(QByteArray(second, 4096), QByteArray(4096, 'B'));
        QVERIFY(UnmapViewOfFile(second, 4096));
        // Offset 100 is not a multiple of the page size, and zero or negative lengths are refused
        // as well; each gives a null view.
        QCOMPARE(MapViewOfFile(h, 4, 0, 100, 4096), nullptr);
        QCOMPARE(MapViewOfFile(h, 4, 0, 0, 0), nullptr);
        QCOMPARE(MapViewOfFile(h, 4, 0, 0, -5), nullptr);
        // The rest of the last page beyond the end of the file reads as 0.
        QVERIFY(writeAccessBytes(QString::fromStdString(path("short")), "xyz"));
        const HANDLE s = CreateFileA(path("short").c_str(), 2, 1, nullptr, 3, 0, 0);
        const auto *view = static_cast<const char *>(MapViewOfFile(s, 4, 0, 0, 4096));
        QVERIFY(view);
        QCOMPARE(QByteArray(view, 5), QByteArray("xyz\0\0", 5));
        QVERIFY(UnmapViewOfFile(view, 4096));
        QVERIFY(CloseHandle(s));
        QVERIFY(CloseHandle(h));
        // A handle not open for reading cannot be mapped.
        const HANDLE w = CreateFileA(path("wo").c_str(), 1, 1, nullptr, 3, 0, 0);
        // WriteFile accepts a null pointer for the count.
        QVERIFY(WriteFile(w, pages(1).constData(), 4096, nullptr, nullptr));
        QCOMPARE(MapViewOfFile(w, 4, 0, 0, 4096), nullptr);
        QVERIFY(CloseHandle(w));
        // The handle value -1 cannot be mapped either.
        QCOMPARE(MapViewOfFile(-1, 4, 0, 0, 4096), nullptr);
    }

    void beyondFourGiB()
    {
        // A sparse chart-sized file: markers at 1 MiB, 4 GiB + 32 MiB and near
        // its end, which lies beyond 4 GiB.
        const std::string p = path("big.ztl");
        // kSize ends 12345 bytes past 5 GiB, so its last page is partial; kHigh is 4 GiB + 32 MiB,
        // which does not fit in 32 bits and so needs the high word of the offset.
        constexpr uint64_t kSize = (5ull << 30) + 12345;
        constexpr uint64_t kWindow = 32ull << 20;
        constexpr uint64_t kHigh = (4ull << 30) + kWindow;
        const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // ftruncate extends the file without writing data, so it takes little space; where the
        // file system refuses, the test is skipped instead of failing.
        if (::ftruncate(fd, off_t(kSize)) != 0) {
            ::close(fd);
            QSKIP("no room for a sparse 5 GiB file here");
        }
        QCOMPARE(::pwrite(fd, "low", 3, 1 << 20), ssize_t(3));
        QCOMPARE(::pwrite(fd, "high", 4, off_t(kHigh + 100)), ssize_t(4));
        QCOMPARE(::pwrite(fd, "end", 3, off_t(kSize - 3)), ssize_t(3));
        ::close(fd);

        const HANDLE h = CreateFileA(p.c_str(), 2, 1, nullptr, 3, 0, 0);
        QVERIFY(h >= 0);
        QCOMPARE(SetFilePointer(h, 0, nullptr, 2), int64_t(kSize));
        // SetFilePointer32 takes the full 64-bit position, so reading "high" from kHigh + 100
        // shows the position crossed the 32-bit boundary intact.
        QCOMPARE(SetFilePointer32(h, kHigh + 100), int64_t(kHigh + 100));
        char buf[4];
        uint32_t got = 0;
        QVERIFY(ReadFile(h, buf, 4, &got, nullptr));
        QCOMPARE(QByteArray(buf, 4), QByteArray("high"));

        // The low window covers the first 32 MiB, which holds the "low" marker at 1 MiB.
        const auto *low = static_cast<const char *>(MapViewOfFile(h, 4, 0, 0, int(kWindow)));
        QVERIFY(low);
        QCOMPARE(QByteArray(low + (1 << 20), 3), QByteArray("low"));
        QVERIFY(UnmapViewOfFile(low, int(kWindow)));

        // The offset splits into high word 1 and low word 32 MiB (33554432); the marker sits 100
        // bytes into that view.
        const auto *high = static_cast<const char *>(MapViewOfFile(h, 4, uint32_t(kHigh >> 32), uint32_t(kHigh), int(kWindow)));
        QVERIFY(high);
        QCOMPARE(QByteArray(high + 100, 4), QByteArray("high"));
        // Byte 0 of the high view lies in the unwritten hole of the sparse file and must read as
        // zero.
        QCOMPARE(high[0], char(0));
        QVERIFY(UnmapViewOfFile(high, int(kWindow)));

        // Rounds the last byte's offset down to a page: kSize - 1 is 5 GiB + 12344, clearing the
        // low 12 bits gives 5 GiB + 12288, and "end" starts at 12342 - 12288 = 54 into that page.
        const uint64_t lastPage = (kSize - 1) & ~uint64_t(4095);
        const auto *tail = static_cast<const char *>(MapViewOfFile(h, 4, uint32_t(lastPage >> 32), uint32_t(lastPage), 4096));
        QVERIFY(tail);
        QCOMPARE(QByteArray(tail + (kSize - 3 - lastPage), 3), QByteArray("end"));
        QVERIFY(UnmapViewOfFile(tail, 4096));
        QVERIFY(CloseHandle(h));
        QVERIFY(DeleteFileA(p.c_str()));
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::newRow("gpx") << "GPX" << "application/gpx+xml";
        QTest::newRow("txt") << "txt" << "text/plain";
        QTest::newRow("dvtf") << "dvtf" << "application/vnd.orvane.dvtf";
        QTest::newRow("pstf") << "Pstf" << "application/vnd.orvane.pstf";
        QTest::newRow("ztl") << "ztl" << "application/vnd.orvane.ztl";
        QTest::newRow("png") << "png" << "*/*";
        QTest::newRow("empty") << "" << "*/*";
    }
    void mimeTypes()
    {
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        QCOMPARE(QString(mime_type_from_extension(qPrintable(extension))), mime);
    }
};

// A QCoreApplication is enough, as nothing here draws or loads images.
QTEST_GUILESS_MAIN(tst_file_access)
#include "tst_file_access.moc"
