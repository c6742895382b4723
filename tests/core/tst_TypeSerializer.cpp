/*
 * Round-trips values through CTypeFileOut and CTypeFileIn in a temporary folder and checks the
 * exact bytes on disk. Each writer is closed or destroyed in an inner scope before its file is
 * read back. The tests pin the layout: little-endian magics and lengths, and strings as a 32-bit
 * byte count followed by the bytes. They also pin the size caps that writer and reader share, and
 * the good() flag, which stays false once a read or write has failed.
 */
#include "core/TypeFileIn.h"
#include "core/TypeFileOut.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns a marker instead of empty bytes when the file can't be opened, so an unopened file never
// matches an expected result.
QByteArray fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void putFile(const std::string &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class tst_TypeSerializer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Every name lands in the one temporary folder, which is removed together with the test
    // object.
    std::string path(const char *name) { return m_dir.filePath(name).toStdString(); }

private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void stringEncoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QByteArray>("bytes");
        // Wide strings store each byte as two. The 32-bit length counts the bytes of the text,
        // here 2.
        QTest::newRow("Ab wide") << QByteArray("Ab") << true << QByteArray::fromHex("0200000041006200");
        QTest::newRow("Ab narrow") << QByteArray("Ab") << false << QByteArray::fromHex("020000004162");
        // The two UTF-8 bytes of é are each widened with the high byte FF, as a signed char would
        // be, and the length is still 2.
        QTest::newRow("e acute wide") << QByteArray("\xc3\xa9") << true << QByteArray::fromHex("02000000C3FFA9FF");
        // Empty text writes only the zero length.
        QTest::newRow("empty") << QByteArray() << true << QByteArray::fromHex("00000000");
    }
    void stringEncoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, wide);
        QFETCH(QByteArray, bytes);
        const std::string p = path("string.bin");
        {
            CTypeFileOut out(p);
            out.wide_strings = wide;
            std::string t = text.toStdString();
            QVERIFY(out.declare(t));
            // count tracks the bytes written so far, so it equals the expected file size.
            QCOMPARE(out.count, bytes.size());
            QVERIFY(out.Close());
        }
        QCOMPARE(fileBytes(p), bytes);
        CTypeFileIn in(p);
        in.wide_strings = wide;
        // Starts non-empty, so the empty row proves that a read replaces the contents.
        std::string back = "x";
        QVERIFY(in.declare(back));
        QCOMPARE(QByteArray::fromStdString(back), text);
    }

    void allFieldKinds()
    {
        const std::string p = path("fields.bin");
        uint8_t block[3] = {1, 2, 3};
        uint8_t sized[10];
        for (int i = 0; i < 10; ++i)
            sized[i] = uint8_t(0xa0 + i);
        {
            CTypeFileOut out(p);
            std::string name = "chart";
            int size = 10;
            // The magic is written little-endian: 0x319E8613 becomes 13 86 9E 31, which the byte
            // check after this block confirms.
            out.declaremagic(0x319E8613);
            out.declare(block, 3);
            // declaresize writes a 32-bit count (10 becomes 0A000000) and then the bytes.
            out.declaresize(sized, size);
            out.declare(name);
            out.put("tail");
            QVERIFY(out.good());
        }
        QCOMPARE(fileBytes(p).left(11), QByteArray::fromHex("13869E31010203") + QByteArray::fromHex("0A000000"));
        CTypeFileIn in(p);
        uint8_t b[3] = {};
        uint8_t room[4] = {};
        // On input, size is the room available; after the read it holds the number of bytes kept.
        int size = 4;
        std::string name;
        char fixed[4];
        QVERIFY(in.declaremagic(0x319E8613));
        QVERIFY(in.declare(b, 3));
        QCOMPARE(int(b[2]), 3);
        QVERIFY(in.declaresize(room, size)); // 10 stored, room for 4: 6 skipped
        QCOMPARE(size, 4);
        QCOMPARE(int(room[3]), 0xa3);
        QVERIFY(in.declare(name));
        QCOMPARE(name, std::string("chart"));
        // getstr keeps a terminator in the fixed buffer, so four bytes of room hold three
        // characters.
        QVERIFY(in.getstr(fixed, sizeof fixed));
        QCOMPARE(QByteArray(fixed), QByteArray("tai"));
        // Bytes consumed: magic 4, block 3, size 4 plus all 10 stored bytes (skipped ones count
        // too), "chart" 4 + 10 and "tail" 4 + 8. Strings default to two bytes per character.
        QCOMPARE(in.count, 4 + 3 + 4 + 10 + 4 + 10 + 4 + 8);
        uint8_t more;
        // At end of file a read fails and clears good() for good.
        QVERIFY(!in.declare(&more, 1));
        QVERIFY(!in.good());
    }

    // A magic that differs is a probe, not a failure; a failed read is sticky.
    void stickyGoodFlag()
    {
        const std::string p = path("sticky.bin");
        putFile(p, QByteArray::fromHex("0100000002000000"));
        CTypeFileIn in(p);
        // A different magic returns false but still consumes its four bytes, so the next read sees
        // the value 2.
        QVERIFY(!in.declaremagic(7));
        QVERIFY(in.good());
        int32_t v = 0;
        QVERIFY(in.declare(&v, 4));
        QCOMPARE(v, 2);
        // The eight bytes are used up; from here every read fails, the string read included.
        QVERIFY(!in.declare(&v, 4));
        std::string s = "kept?";
        QVERIFY(!in.declare(s));
        QVERIFY(!in.good());

        // A file that can't be opened starts out not good.
        CTypeFileIn missing(path("absent.bin"));
        QVERIFY(!missing.good());
        QVERIFY(!missing.declare(&v, 4));
    }

    void failedWriteIsSticky()
    {
        CTypeFileOut out(path("no/such/folder/x.bin")); // cannot be created
        QVERIFY(!out.good());
        int32_t v = 1;
        QVERIFY(out.declare(&v, 4)); // writers say true; the caller checks good()
        // count still advances by the four bytes asked for.
        QCOMPARE(out.count, 4);
        QVERIFY(!out.good());
    }

    // Lengths a reader refuses: the reader fails for good, the writer refuses
    // to write them, so no body with a missing field is produced.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asString");
        // The row names give the values of these little-endian lengths; each is one past its cap.
        QTest::newRow("string over 100,000") << QByteArray::fromHex("A1860100") << true;
        QTest::newRow("negative string") << QByteArray::fromHex("FFFFFFFF") << true;
        QTest::newRow("block over 1,000,000") << QByteArray::fromHex("41420F00") << false;
        // Claims three characters, but only two wide characters follow.
        QTest::newRow("string cut short") << QByteArray::fromHex("0300000041004200") << true;
    }
    void limits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asString);
        const std::string p = path("limits.bin");
        putFile(p, bytes);
        CTypeFileIn in(p);
        if (asString) {
            std::string s;
            QVERIFY(!in.get(s));
        } else {
            uint8_t room[4];
            int size = 4;
            QVERIFY(!in.getsize(room, size));
        }
        QVERIFY(!in.good());
    }

    void writerRefusesWhatReadersRefuse()
    {
        const std::string p = path("refuse.bin");
        CTypeFileOut out(p);
        // 100001 characters is one past the string cap, so the stream goes bad instead of writing
        // a length the reader would refuse.
        out.put(std::string(100001, 'x'));
        QVERIFY(!out.good());
        CTypeFileOut out2(path("refuse2.bin"));
        std::vector<uint8_t> big(1000001);
        out2.putsize(big.data(), int(big.size()));
        QVERIFY(!out2.good());
        // Exactly 100000 characters and exactly 1000000 bytes are accepted: the caps are
        // inclusive.
        CTypeFileOut out3(path("fits.bin"));
        out3.put(std::string(100000, 'x'));
        out3.putsize(big.data(), 1000000);
        QVERIFY(out3.good());
    }
};

QTEST_GUILESS_MAIN(tst_TypeSerializer)
#include "tst_TypeSerializer.moc"
