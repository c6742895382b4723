// Package index readers and the chunk checksum.
#include "catalogue/CPackageCatalog.h"
#include "PackageFixture.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pkgtest;

// Each slot writes its own index into one temporary folder that lives as long as the test object,
// so files from earlier slots are still on disk; every slot uses names of its own.
class tst_CPackageCatalog : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // The name may hold sub-folders, which have to be made first, as emptyIndex does with mkpath.
    QString at(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // Every later slot writes into this folder, so a failure to create it stops the run here.
        QVERIFY(dir.isValid());
    }

    void wrongMagic()
    {
        // The explicit length of 14 is the four leading bytes plus the ten characters of "rest of
        // it".
        QVERIFY(writeFile(at("bad.ovpkg"), QByteArray("\x13\x86\x9E\x32rest of it", 14)));
        QCOMPARE(GetPackageName(at("bad.ovpkg").toStdString()), std::string());
        QCOMPARE(EstimateNeededSpaceForPackage(at("bad.ovpkg").toStdString()), int64_t(-1));
        // A missing file and a file with a wrong header both give -1 from the estimate, so the
        // caller cannot tell the two apart.
        QCOMPARE(EstimateNeededSpaceForPackage(at("missing.ovpkg").toStdString()), int64_t(-1));
        std::set<std::string> folders;
        QVERIFY(!GetPackageContentFolders(at("bad.ovpkg").toStdString(), folders, "ztl"));
        QVERIFY(!LastPackageFileIsPresent(at("bad.ovpkg").toStdString()));
        std::string first = "x";
        // The output is preset to "x", so the check proves the reader clears it rather than
        // leaving it untouched.
        GetDefaultFilePath(at("bad.ovpkg").toStdString(), first);
        QCOMPARE(first, std::string());
    }

    void emptyIndex()
    {
        const QString idx = at("empty/e.ovpkg");
        QDir().mkpath(at("empty"));
        // With no entries, the default path falls back to the index's own folder with a trailing
        // slash, the space needed is 0 and the last-file check passes.
        QVERIFY(writeIndex(idx, "files.invalid", "OVS/x", "Empty One", {}));
        QCOMPARE(GetPackageName(idx.toStdString()), std::string("Empty One"));
        std::string first;
        GetDefaultFilePath(idx.toStdString(), first);
        QCOMPARE(first, at("empty").toStdString() + "/");
        QCOMPARE(EstimateNeededSpaceForPackage(idx.toStdString()), int64_t(0));
        QVERIFY(LastPackageFileIsPresent(idx.toStdString()));
    }

    // Layout across chunk boundaries: the readers must skip exactly one
    // checksum per started MiB to find the next entry.
    void contentsAndSpace()
    {
        const QString base = at("pkg");
        QDir().mkpath(base);
        // a.ztl is exactly one MiB, so one chunk and one checksum; b.ZTL is one byte more, so two
        // chunks and two checksums. The upper-case extension still matches "ztl".
        std::vector<Entry> entries = {
            {"charts/a.ztl", pattern(1 << 20, 1)},
            {"charts/b.ZTL", pattern((1 << 20) + 1, 2)},
            {"other/readme.txt", QByteArray("x")},
            {"top.ztl", QByteArray("yy")},
        };
        const QString idx = base + "/p.ovpkg";
        QVERIFY(writeIndex(idx, "files.invalid", "/OVS/p/", "P", entries));
        QCOMPARE(GetPackageName(idx.toStdString()), std::string("P"));
        std::string first;
        GetDefaultFilePath(idx.toStdString(), first);
        QCOMPARE(first, (base + "/charts/a.ztl").toStdString());

        std::set<std::string> folders;
        QVERIFY(GetPackageContentFolders(idx.toStdString(), folders, "ztl"));
        // other/ is left out because its only file is a .txt; base comes from top.ztl.
        QCOMPARE(folders, (std::set<std::string>{(base + "/charts").toStdString(), base.toStdString()}));
        std::vector<std::string> files;
        QVERIFY(GetPackageContents(idx.toStdString(), files, "ztl"));
        // Three matches are a.ztl, b.ZTL and top.ztl, kept in index order, so top.ztl comes last.
        QCOMPARE(files.size(), size_t(3));
        QCOMPARE(files[2], (base + "/top.ztl").toStdString());
        files.clear();
        GetPackageFiles(idx.toStdString(), files);
        // GetPackageFiles has no extension filter, so readme.txt makes four.
        QCOMPARE(files.size(), size_t(4));

        // 1048576 + 1048577 + 1 + 2 = 2097156 bytes, the sizes of all four entries while none is
        // on disk.
        const int64_t all = (1 << 20) + (1 << 20) + 1 + 1 + 2;
        QCOMPARE(EstimateNeededSpaceForPackage(idx.toStdString()), all);
        QVERIFY(!LastPackageFileIsPresent(idx.toStdString()));
        // A present file counts as complete whatever its length.
        QVERIFY(writeFile(base + "/charts/b.ZTL", "short"));
        QVERIFY(writeFile(base + "/top.ztl", "t"));
        // b.ZTL and top.ztl now exist, so their declared sizes drop out, leaving a.ztl (1048576)
        // plus readme.txt (1) = 1048577.
        QCOMPARE(EstimateNeededSpaceForPackage(idx.toStdString()), all - ((1 << 20) + 1) - 2);
        QVERIFY(LastPackageFileIsPresent(idx.toStdString()));
    }

    void sizeRuleAndUnsafeNames()
    {
        const QString base = at("rules");
        QDir().mkpath(base);
        const QString idx = base + "/r.ovpkg";
        // The trailing 3 is the header's total, and b.ztl is declared with size 0. The file on
        // disk has one byte, yet the last-file check still fails.
        QVERIFY(writeIndex(idx, "h", "f", "R", {{"a.ztl", QByteArray("abc")}, {"b.ztl", QByteArray(), 0}}, 3));
        QVERIFY(writeFile(base + "/b.ztl", "x"));
        QVERIFY(!LastPackageFileIsPresent(idx.toStdString()));

        const QString bad = base + "/u.ovpkg";
        // "../escape.ztl" and "/abs.ztl" leave the package folder, while "ok/..x.ztl" only has
        // dots inside a name.
        QVERIFY(writeIndex(bad, "h", "f", "U", {{"../escape.ztl", QByteArray("abc")}, {"/abs.ztl", QByteArray("d")},
                                                 {"ok/..x.ztl", QByteArray("e")}}));
        std::vector<std::string> files;
        QVERIFY(GetPackageContents(bad.toStdString(), files, "ztl"));
        QCOMPARE(files, std::vector<std::string>{(base + "/ok/..x.ztl").toStdString()});
        std::string first = "x";
        GetDefaultFilePath(bad.toStdString(), first);
        // The first entry is unsafe, so the default path is cleared instead of moving on to a
        // later entry.
        QCOMPARE(first, std::string());
    }

    void isSafeEntryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "a.ztl" << true;
        QTest::newRow("sub") << "x/y/a.ztl" << true;
        QTest::newRow("dots in name") << "a..b.ztl" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << "../a.ztl" << false;
        QTest::newRow("inner parent") << "x/../../a.ztl" << false;
        QTest::newRow("trailing parent") << "x/.." << false;
        // A backslash counts as a separator when looking for "..".
        QTest::newRow("backslash parent") << "x\\..\\a" << false;
    }
    void isSafeEntryName()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(CPackageCatalog::isSafeEntryName(name.toStdString()), safe);
    }

    void chunkChecksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero bytes") << QByteArray("abc") << 0 << 0 << 0;
        QTest::newRow("one 0xFF") << QByteArray("\xFF", 1) << 0 << 1 << 255;
        // Three bytes from offset 1 run past the end of the three-byte file, which gives -1.
        QTest::newRow("past the end") << QByteArray("abc") << 1 << 3 << -1;
        const QByteArray ff(1 << 20, char(0xFF));
        // 255 × 1048576 = 267386880, which still fits in an int.
        QTest::newRow("full MiB of 0xFF") << ff << 0 << (1 << 20) << 255 * (1 << 20);
        const QByteArray p = pattern((1 << 20) + 13, 5);
        // The offset and length are odd and not a whole number of MiB; the expected value is
        // summed from the same bytes.
        QTest::newRow("odd tail") << p << 7 << (1 << 20) + 6 << byteSum(p.constData() + 7, (1 << 20) + 6);
    }
    void chunkChecksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(int, expected);
        const QString path = at("sum.bin");
        QVERIFY(writeFile(path, data));
        CFile64 file;
        QVERIFY(file.Open(path.toUtf8().constData(), CFile64::modeRead));
        // The buffer holds at least one byte, so data() is valid for the zero-size row.
        std::vector<uint8_t> buffer(size_t(std::max(size, 1)));
        QCOMPARE(read_pkg_chunk_checksum(file, offset, size, buffer.data()), expected);
        // On success, the in-memory checksum over the bytes the read left in the buffer must match
        // what the read returned.
        if (expected >= 0)
            QCOMPARE(pkg_chunk_checksum(buffer.data(), size), expected);
    }

    // A reply that replaces an index must be a whole one: cut anywhere, with
    // a size outside the total, or with a wrong magic, it is not.
    void completeIndex_data()
    {
        QTest::addColumn<int>("cut");       // bytes cut from the end
        QTest::addColumn<int>("total");     // the header's total; -1: the sum of the sizes
        QTest::addColumn<bool>("magicOk");
        QTest::addColumn<bool>("complete");
        QTest::newRow("whole") << 0 << -1 << true << true;
        QTest::newRow("last checksum cut") << 1 << -1 << true << false;
        // b.ztl spans two chunks, so cutting these bytes removes checksums that belong to its
        // second chunk.
        QTest::newRow("last entry's checksums missing") << 8 << -1 << true << false;
        // A total of 1000 is smaller than b.ztl's 1048577 bytes.
        QTest::newRow("entry larger than the total") << 0 << 1000 << true << false;
        QTest::newRow("wrong magic") << 0 << -1 << false << false;
    }
    void completeIndex()
    {
        QFETCH(int, cut);
        QFETCH(int, total);
        QFETCH(bool, magicOk);
        QFETCH(bool, complete);
        const QString idx = at("whole.ovpkg");
        QVERIFY(writeIndex(idx, "files.invalid", "/OVS/w/", "W",
                           {{"a.ztl", pattern(1000, 1)}, {"b.ztl", pattern((1 << 20) + 1, 2)}}, total));
        QByteArray bytes = readFile(idx);
        bytes.chop(cut);
        if (!magicOk)
            bytes[3] = 0x32;
        QVERIFY(writeFile(idx, bytes));
        QCOMPARE(IsCompletePackageIndex(idx.toStdString()), complete);
    }
};

// The tests need no GUI, so the non-GUI application object is enough.
QTEST_GUILESS_MAIN(tst_CPackageCatalog)
#include "tst_CPackageCatalog.moc"
