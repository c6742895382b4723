// Path and file-name functions, file and folder functions, file kinds by
// content and gzip unpacking; checked against coreutils, gzip and file(1).
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "support/Rig.h"
#include "support/TestSupport.h"

#include "ExternalTool.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QPainter>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <set>

namespace {

// Converts through QString::toStdString, which encodes UTF-8, so non-ASCII names reach the
// functions under test as UTF-8 bytes.
std::string S(const QString &s) { return s.toStdString(); }

// Returns true only when the file opens for writing and every byte is written; an empty array
// makes an empty file, as several tests need.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns an empty array for a file that cannot be opened, so a missing file and an empty one read
// back the same.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a tool and returns its standard output, trimmed.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A tool that runs past ovtest::kHangMs or crashes yields an empty string, so the caller's
    // comparison fails instead of blocking the run.
    if (!p.waitForFinished(ovtest::kHangMs) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

void setTime(const QString &path, time_t t)
{
    // Sets both access and modification time to t, giving the time checks a known value.
    struct utimbuf times = {t, t};
    QVERIFY(::utime(path.toLocal8Bit().constData(), &times) == 0);
}

// Fills with xorshift steps from a fixed seed, so every run writes the same pseudo-random bytes;
// they compress poorly and expose any byte that is lost or moved.
QByteArray randomBytes(int size)
{
    QByteArray b(size, 0);
    uint32_t x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

} // namespace

// init gives every test function and every data row a new QTemporaryDir, and cleanup deletes it
// with its contents, so no test sees another's files.
class tst_file_utils : public QObject
{
    Q_OBJECT
    QTemporaryDir *m_dir = nullptr;
    QString m_root;

    QString path(const QString &name) const { return m_dir->path() + "/" + name; }

private Q_SLOTS:
    // Redirects the user folders once for the whole run, before any test function starts.
    void initTestCase() { m_root = ovtest::isolateUserFolders(); }
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    // ---- Path and file-name functions ---------------------------------------

    void pathParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ext");
        // The rows pin down the splitting rules: a bare name has dir ".", a name straight under
        // the root has dir "", ':' and '\\' separate like '/', a trailing separator leaves an
        // empty file name, and a leading dot makes the whole name the extension with an empty
        // base.
        QTest::newRow("plain") << "file.txt" << "." << "file.txt" << "file" << "txt";
        QTest::newRow("root") << "/file.txt" << "" << "file.txt" << "file" << "txt";
        QTest::newRow("drive") << "C:file" << "C" << "file" << "file" << "";
        QTest::newRow("colon") << "a/b:c" << "a/b" << "c" << "c" << "";
        QTest::newRow("backslash") << "a\\b.c" << "a" << "b.c" << "b" << "c";
        QTest::newRow("trailing") << "a/b/" << "a/b" << "" << "" << "";
        QTest::newRow("slash x") << "/x" << "" << "x" << "x" << "";
        QTest::newRow("dot in folder") << "dir.d/file" << "dir.d" << "file" << "file" << "";
        // Only the last dot splits base from extension: "archive.tar.gz" gives base "archive.tar"
        // and extension "gz".
        QTest::newRow("two dots") << "archive.tar.gz" << "." << "archive.tar.gz" << "archive.tar" << "gz";
        QTest::newRow("hidden") << "dir/.hidden" << "dir" << ".hidden" << "" << "hidden";
        QTest::newRow("ends in dot") << "file." << "." << "file." << "file" << "";
        QTest::newRow("url") << "svc://h/p.gpx" << "svc://h" << "p.gpx" << "p" << "gpx";
        // An empty path gives dir "." and empty parts, like a bare name.
        QTest::newRow("empty") << "" << "." << "" << "" << "";
    }
    void pathParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, dir);
        const std::string p = S(path);
        QCOMPARE(QString::fromStdString(dirname(p)), dir);
        QFETCH(QString, file);
        QFETCH(QString, base);
        QFETCH(QString, ext);
        QCOMPARE(QString::fromStdString(filename(p)), file);
        QCOMPARE(QString::fromStdString(basename(p)), base);
        QCOMPARE(QString::fromStdString(extension(p)), ext);
    }

    void newExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("result");
        // The extension replaces only what follows the last dot of the file name; a dot in a
        // folder is left alone, and a given leading dot is not stripped, so ".gpx" yields
        // "track..gpx".
        QTest::newRow("none") << "track" << "gpx" << "track.gpx";
        QTest::newRow("replace") << "track.csv" << "gpx" << "track.gpx";
        QTest::newRow("empty ext") << "track." << "gpx" << "track.gpx";
        QTest::newRow("dot in folder") << "a.b/track" << "gpx" << "a.b/track.gpx";
        QTest::newRow("leading dot given") << "track" << ".gpx" << "track..gpx";
    }
    void newExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(filename_with_extension(S(path), S(ext))), result);
    }

    void lowerCaseExtension()
    {
        // Only the extension is lowered; the dot in folder "DIR.X" does not count as one, and a
        // name without an extension comes back unchanged.
        QCOMPARE(make_extension_lower_case("DIR.X/MAP.ZTL"), std::string("DIR.X/MAP.ztl"));
        QCOMPARE(make_extension_lower_case("DIR.X/MAP"), std::string("DIR.X/MAP"));
    }

    void hasExtension_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("result");
        // Case is ignored and a dot must precede the extension; the length argument limits how
        // much of the name is looked at, so "map.ztl.bak" with length 7 is seen as "map.ztl".
        QTest::newRow("upper") << QByteArray("MAP.ZTL") << 7 << true;
        QTest::newRow("only ext") << QByteArray(".ztl") << 4 << true;
        QTest::newRow("bare") << QByteArray("ztl") << 3 << false;
        QTest::newRow("no dot") << QByteArray("mapztl") << 6 << false;
        QTest::newRow("length counts") << QByteArray("map.ztl.bak") << 7 << true;
        QTest::newRow("other") << QByteArray("map.zt3") << 7 << false;
    }
    void hasExtension()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, length);
        QFETCH(bool, result);
        QCOMPARE(filename_has_extension(name.constData(), size_t(length), "ztl"), result);
    }

    void safeName_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("result");
        // Bytes outside the kept set are dropped: the two UTF-8 bytes of the umlaut, ':', '/' and
        // the spaces vanish, leaving "rger12"; letters, digits and "+@_-." stay, as the "short"
        // row shows.
        QTest::newRow("umlaut") << QByteArray("\xC3\x84rger: 1/2") << QByteArray("rger12");
        QTest::newRow("spaces") << QByteArray("     ") << QByteArray("");
        // The base is cut to 25 bytes before the last extension is put back: the 26-byte
        // "Verylongnamewithspacesanda" loses its final 'a' and ".gpx" follows.
        QTest::newRow("long keeps ext") << QByteArray("Very long name with spaces and a.gpx")
                                        << QByteArray("Verylongnamewithspacesand.gpx");
        // Thirty kept bytes with no dot are cut to the first 25.
        QTest::newRow("30 safe, no dot") << QByteArray("abcdefghijklmnopqrstuvwxyz0123")
                                         << QByteArray("abcdefghijklmnopqrstuvwxy");
        QTest::newRow("short") << QByteArray("a+b@c_d-e.f") << QByteArray("a+b@c_d-e.f");
        // When a dot falls within the first 25 bytes the base is expected to end at it, with the
        // last extension after it, giving "abc.csv".
        QTest::newRow("dot inside first 25") << QByteArray("abc.defghijklmnopqrstuvwxyz.csv")
                                             << QByteArray("abc.csv");
    }
    void safeName()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, result);
        QCOMPARE(QByteArray::fromStdString(make_safe_filename(text.toStdString())), result);
    }

    void tempFiles()
    {
        // Two calls must give different names, both in getTmpDirectory and formed as "tmp",
        // digits, a dot and the given suffix, which may itself hold a dot.
        const std::string a = getTempFile("ver");
        const std::string b = getTempFile("screendup.tmp");
        QVERIFY(!a.empty() && a != b);
        QCOMPARE(QString::fromStdString(dirname(a)), QString::fromStdString(getTmpDirectory()));
        QVERIFY(QRegularExpression("^tmp\\d+\\.ver$").match(QString::fromStdString(filename(a))).hasMatch());
        QVERIFY(QRegularExpression("^tmp\\d+\\.screendup\\.tmp$").match(QString::fromStdString(filename(b))).hasMatch());
        // Made exclusively, private to the user, and empty.
        struct stat st;
        // lstat rather than stat, so a symbolic link in place of the file would fail the S_ISREG
        // check.
        QVERIFY(::lstat(a.c_str(), &st) == 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(st.st_size, off_t(0));

        // A folder that does not exist gives no name at all.
        qputenv("TEMP", path("missing").toLocal8Bit());
        // With TEMP naming a missing folder the result is an empty string, not a path that cannot
        // be created.
        QCOMPARE(getTempFile("ver"), std::string());

        // deleteAllTempFiles keeps folders and hidden names.
        qputenv("TEMP", m_dir->path().toLocal8Bit());
        // TEMP now points at this test's folder, so deleteAllTempFiles works there and must remove
        // x.tmp while keeping ".keep" and the folder "sub".
        QVERIFY(writeBytes(path("x.tmp"), "x"));
        QVERIFY(writeBytes(path(".keep"), "x"));
        QVERIFY(QDir().mkdir(path("sub")));
        deleteAllTempFiles();
        QVERIFY(!QFile::exists(path("x.tmp")));
        QVERIFY(QFile::exists(path(".keep")));
        QVERIFY(QFileInfo(path("sub")).isDir());
        qunsetenv("TEMP");
    }

    void uniqueNames()
    {
        // When the folder does not exist the path comes back unchanged.
        const std::string missing = S(path("nofolder/photo.png"));
        QCOMPARE(makeUniqueFilename(missing), missing);
        QVERIFY(writeBytes(path("photo.png"), "x"));
        QVERIFY(writeBytes(path("notes"), "x"));
        QVERIFY(QDir().mkdir(path("dir.d")));
        // An existing name gets "_" and digits before its last extension ("photo_N.png"), at the
        // end when it has none ("notes_N"), and a folder the same way ("dir_N.d"); the returned
        // name must not exist yet.
        const QString photo = QString::fromStdString(makeUniqueFilename(S(path("photo.png"))));
        QVERIFY2(QRegularExpression("/photo_\\d+\\.png$").match(photo).hasMatch(), qPrintable(photo));
        QVERIFY(!QFile::exists(photo));
        const QString notes = QString::fromStdString(makeUniqueFilename(S(path("notes"))));
        QVERIFY2(QRegularExpression("/notes_\\d+$").match(notes).hasMatch(), qPrintable(notes));
        const QString folder = QString::fromStdString(makeUniqueFilename(S(path("dir.d"))));
        QVERIFY2(QRegularExpression("/dir_\\d+\\.d$").match(folder).hasMatch(), qPrintable(folder));
    }

    // ---- Reading ----------------------------------------------------------------

    void readBinaryLimits()
    {
        const std::string exact = S(path("exact"));
        const std::string over = S(path("over"));
        QVERIFY(writeBytes(path("exact"), {}) && writeBytes(path("over"), {}));
        // Both files grow through truncate, so the 100 MB sizes cost no disk blocks; 100000000
        // bytes is accepted and one byte more is refused.
        QVERIFY(::truncate(exact.c_str(), 100000000) == 0);
        QVERIFY(::truncate(over.c_str(), 100000001) == 0);
        std::vector<uint8_t> bytes{1, 2, 3};
        QVERIFY(!read_whole_file(over, bytes));
        // A refused read leaves the vector as it was, here {1, 2, 3}.
        QCOMPARE(bytes, (std::vector<uint8_t>{1, 2, 3}));
        QVERIFY(read_whole_file(exact, bytes));
        QCOMPARE(bytes.size(), size_t(100000000));
        // Refilled with three bytes so the empty-file read proves the vector is cleared rather
        // than left with old content.
        bytes.assign(3, 7);
        QVERIFY(writeBytes(path("empty"), {}));
        QVERIFY(read_whole_file(S(path("empty")), bytes));
        QVERIFY(bytes.empty());
        QVERIFY(!read_whole_file(S(path("missing")), bytes));
    }

    void readBinaryShortRead()
    {
        // sysfs reports a size of a whole page but delivers only a few bytes.
        const std::string sys = "/sys/devices/system/cpu/online";
        // getFileSize reports 0 for a missing path, so a zero means the attribute is absent and
        // the test skips.
        if (getFileSize(sys) == 0)
            QSKIP("no sysfs attribute to read");
        std::vector<uint8_t> bytes{9};
        // Getting fewer bytes than the reported size counts as failure for the binary reader, and
        // the vector keeps its single 9.
        QVERIFY(!read_whole_file(sys, bytes));
        QCOMPARE(bytes, std::vector<uint8_t>{9});
        // The text form reads to the end, whatever the size says.
        QVERIFY(!read_whole_file(sys).empty());
    }

    void readText()
    {
        // The text form returns an empty string for a missing file.
        QCOMPARE(read_whole_file(S(path("missing"))), std::string());
        // 200000 random bytes include NUL and high bytes, which the text reader must return byte
        // for byte.
        const QByteArray content = randomBytes(200000);
        QVERIFY(writeBytes(path("big"), content));
        QCOMPARE(QByteArray::fromStdString(read_whole_file(S(path("big")))), content);

        QVERIFY(writeBytes(path("lines"), "\r\n# note\n  value  \r\nnext\n"));
        // The first line skips the leading empty line and the "#" comment, keeps the spaces around
        // "value" and drops its "\r".
        QCOMPARE(read_first_line(S(path("lines"))), std::string("  value  "));
        QVERIFY(writeBytes(path("comments"), "# a\n   \n\t# b\n"));
        // A file of only comments and blank lines, including a tab-indented "#" line, gives an
        // empty string, as a missing file does.
        QCOMPARE(read_first_line(S(path("comments"))), std::string());
        QCOMPARE(read_first_line(S(path("missing"))), std::string());

        QVERIFY(writeBytes(path("two"), "AB"));
        // Bytes are packed lowest first and absent bytes count as 0xFF: 'A' = 0x41 and 'B' = 0x42
        // fill the low half as 0x4241, with 0xFFFF above; a missing file gives all ones.
        QCOMPARE(first4BytesOfFile(S(path("two"))), 0xFFFF4241u);
        QCOMPARE(first4BytesOfFile(S(path("missing"))), 0xFFFFFFFFu);
    }

    // ---- Writing, copying, moving ---------------------------------------------------

    void writeFiles()
    {
        // The write itself creates the parent folders a/b.
        const std::string nested = S(path("a/b/c.txt"));
        // The seven-byte string holds a NUL, and the file is expected to keep only "one", the
        // bytes before it.
        QVERIFY(write_to_file(nested, std::string("one\0two", 7)));
        QCOMPARE(readBytes(path("a/b/c.txt")), QByteArray("one"));
        QVERIFY(write_to_file(nested, std::vector<uint8_t>{0, 1, 2}));
        QCOMPARE(readBytes(path("a/b/c.txt")), QByteArray("\0\1\2", 3));
        // An empty vector truncates the existing file to zero bytes.
        QVERIFY(write_to_file(nested, std::vector<uint8_t>{}));
        QCOMPARE(QFileInfo(path("a/b/c.txt")).size(), 0);
        // A ':' in a file name separates nothing on this file system.
        QVERIFY(write_to_file(S(path("logs/Track 14:05.gpx")), std::string("<gpx/>")));
        QCOMPARE(QDir(path("logs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Track 14:05.gpx"});
        QVERIFY(createPath(S(path("t/a:b"))));
        QCOMPARE(QDir(path("t")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a:b"});
        // A full disk is a failure, not a success.
        QVERIFY(!write_to_file(std::string("/dev/full"), std::string("text")));
        QVERIFY(!write_to_file(std::string("/dev/full"), std::vector<uint8_t>(10, 1)));
    }

    void touch()
    {
        QVERIFY(touchFile(S(path("new"))));
        QVERIFY(QFile::exists(path("new")));
        QVERIFY(writeBytes(path("old"), "keep"));
        // Dated far in the past so a touch that moved the time would show.
        setTime(path("old"), 1000000);
        // Touching an existing file keeps its content and its modification time; only a missing
        // file is created, and a missing folder makes the call fail.
        QVERIFY(touchFile(S(path("old"))));
        QCOMPARE(readBytes(path("old")), QByteArray("keep"));
        QCOMPARE(getLastWriteTime(S(path("old"))), 1000000.0);
        QVERIFY(!touchFile(S(path("no/such/folder/x"))));
    }

    void copy()
    {
        // 3 MiB of random data is copied over a longer, older file, so the target must also be
        // truncated to the new length.
        const QByteArray content = randomBytes(3 << 20);
        QVERIFY(writeBytes(path("src"), content));
        QVERIFY(writeBytes(path("dst"), "old and longer than nothing"));
        QVERIFY(CopyFile(S(path("src")), S(path("dst"))));
        QCOMPARE(readBytes(path("dst")), content);
        QVERIFY(writeBytes(path("empty"), {}));
        // Copying an empty file must empty the target too.
        QVERIFY(CopyFile(S(path("empty")), S(path("dst"))));
        QCOMPARE(QFileInfo(path("dst")).size(), 0);
        // Onto itself: refused, the file stays whole.
        QVERIFY(!CopyFile(S(path("src")), S(path("src"))));
        QCOMPARE(readBytes(path("src")), content);
        // A missing source must not leave an empty target behind.
        QVERIFY(!CopyFile(S(path("missing")), S(path("dst2"))));
        QVERIFY(!QFile::exists(path("dst2")));
        QVERIFY(!CopyFile(S(path("src")), S(path("no/folder/x"))));
        // A file whose size the kernel does not know is still copied whole.
        const std::string sys = "/sys/devices/system/cpu/online";
        // Compared with a direct read of the same attribute; skipped where the attribute is
        // absent, as getFileSize then gives 0.
        if (getFileSize(sys) != 0) {
            QVERIFY(CopyFile(sys, S(path("online"))));
            QCOMPARE(readBytes(path("online")), readBytes(QString::fromStdString(sys)));
        }
        // Across file systems.
        QTemporaryDir shm("/dev/shm/ovtest-XXXXXX");
        // Skipped where /dev/shm cannot hold a temporary folder.
        if (shm.isValid()) {
            QVERIFY(CopyFile(S(path("src")), S(shm.path() + "/copy")));
            QCOMPARE(readBytes(shm.path() + "/copy"), content);
        }
    }

    void renameFiles()
    {
        QVERIFY(writeBytes(path("a"), "A"));
        // Renaming a file onto itself succeeds and leaves the content intact.
        QVERIFY(rename(S(path("a")), S(path("a"))));
        QCOMPARE(readBytes(path("a")), QByteArray("A"));
        QVERIFY(writeBytes(path("b"), "B"));
        // An existing target is replaced, and the source name is gone afterwards.
        QVERIFY(rename(S(path("a")), S(path("b"))));
        QVERIFY(!QFile::exists(path("a")));
        QCOMPARE(readBytes(path("b")), QByteArray("A"));
    }

    void renameAcrossFileSystems()
    {
        QTemporaryDir shm("/dev/shm/ovtest-XXXXXX");
        struct stat a, b;
        // Compares the device numbers of both folders; only when they differ must the rename copy,
        // so the test skips otherwise.
        if (!shm.isValid() || ::stat(qPrintable(shm.path()), &a) != 0 || ::stat(qPrintable(m_dir->path()), &b) != 0 ||
            a.st_dev == b.st_dev)
            QSKIP("needs two file systems");
        const QByteArray content = randomBytes(1 << 20);
        QVERIFY(writeBytes(shm.path() + "/src", content));
        // Mode 0640 is set on the source so the check after the move shows the copy took over its
        // permission bits.
        QVERIFY(::chmod(qPrintable(shm.path() + "/src"), 0640) == 0);
        QVERIFY(writeBytes(path("target"), "old"));
        QVERIFY(rename(S(shm.path() + "/src"), S(path("target"))));
        QVERIFY(!QFile::exists(shm.path() + "/src"));
        QCOMPARE(readBytes(path("target")), content);
        QVERIFY(writeBytes(shm.path() + "/second", "2"));
        // The ':' in the target name must survive the copying path unchanged.
        QVERIFY(rename(S(shm.path() + "/second"), S(path("at 14:05"))));
        QCOMPARE(readBytes(path("at 14:05")), QByteArray("2"));
        QVERIFY(QFile::remove(path("at 14:05")));
        struct stat st;
        QVERIFY(::stat(qPrintable(path("target")), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);

        // A move whose copy fails keeps the target and leaves nothing behind.
        QVERIFY(QDir().mkdir(shm.path() + "/folder"));
        // A folder cannot be copied as a file, so this move fails; the listing with hidden names
        // then shows no temporary file was left beside the target.
        QVERIFY(!rename(S(shm.path() + "/folder"), S(path("target"))));
        QCOMPARE(readBytes(path("target")), content);
        QVERIFY(QFileInfo(shm.path() + "/folder").isDir());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"target"});
    }

    // Every failure is reported, with errno telling why; the target stays as
    // it was, or, when only the source could not be removed after a copy
    // across file systems, holds the copy.
    void renameReportsFailure()
    {
        QVERIFY(writeBytes(path("target"), "old"));
        QVERIFY(writeBytes(path("src"), "new"));
        // errno is cleared before each call so the comparison shows the function set it.
        errno = 0;
        QVERIFY(!rename(S(path("missing")), S(path("target"))));
        QCOMPARE(errno, ENOENT);
        errno = 0;
        // A target folder that does not exist fails with ENOENT and leaves both files untouched.
        QVERIFY(!rename(S(path("src")), S(path("no/folder/x"))));
        QCOMPARE(errno, ENOENT);
        QCOMPARE(readBytes(path("target")), QByteArray("old"));
        QCOMPARE(readBytes(path("src")), QByteArray("new"));

        QTemporaryDir small, readOnly;
        // A 64 KiB tmpfs is too small for the 256 KiB file below, and the second mount is later
        // made read-only; mounting needs privilege, so the test skips where it fails.
        if (!ovtest::mountSmallTmpfs(small.path(), 64 * 1024) || !ovtest::mountSmallTmpfs(readOnly.path(), 1 << 20))
            QSKIP("this process may not mount a tmpfs");
        // Onto a full file system: the copy fails, the target stays whole and
        // no temporary file is left beside it.
        QVERIFY(writeBytes(small.path() + "/target", "old"));
        QVERIFY(writeBytes(path("big"), randomBytes(256 * 1024)));
        errno = 0;
        // The source lies on the test folder's file system, so the move must copy into the small
        // tmpfs, run out of room and report ENOSPC, keeping the source.
        QVERIFY(!rename(S(path("big")), S(small.path() + "/target")));
        QCOMPARE(errno, ENOSPC);
        QCOMPARE(readBytes(small.path() + "/target"), QByteArray("old"));
        QCOMPARE(QDir(small.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"target"});
        QVERIFY(QFile::exists(path("big")));
        // From a file system that turned read-only: the copy arrives, but the
        // source cannot be removed, and the move is not reported as done.
        QVERIFY(writeBytes(readOnly.path() + "/kept", "copied"));
        // Remounted read-only after "kept" was written, so the file can still be read and copied
        // but not unlinked.
        QVERIFY(::mount(nullptr, QFile::encodeName(readOnly.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                        nullptr) == 0);
        errno = 0;
        QVERIFY(!rename(S(readOnly.path() + "/kept"), S(path("target"))));
        QCOMPARE(errno, EROFS);
        // The target now holds the copy in place of "old", the source stays, and errno is EROFS.
        QCOMPARE(readBytes(path("target")), QByteArray("copied"));
        QVERIFY(QFile::exists(readOnly.path() + "/kept"));
        ::umount(QFile::encodeName(small.path()).constData());
        ::umount(QFile::encodeName(readOnly.path()).constData());
    }

    void gunzip()
    {
        // 100000 random bytes followed by 300000 'a' make a stream with both poorly and highly
        // compressible parts; gzip -k keeps "data" beside "data.gz".
        const QByteArray content = randomBytes(100000) + QByteArray(300000, 'a');
        QVERIFY(writeBytes(path("data"), content));
        QCOMPARE(QProcess::execute("gzip", {"-k", "-9", path("data")}), 0);
        const QByteArray gz = readBytes(path("data.gz"));
        // More than 100 bytes keeps the halving and the offset size - 8 below inside the archive.
        QVERIFY(gz.size() > 100);
        QVERIFY(GUnzipFile(S(path("data.gz")), S(path("out"))));
        QCOMPARE(readBytes(path("out")), content);

        // Cut short, damaged in the middle, or its check value wrong: failures
        // that leave the earlier output as it was.
        QVERIFY(writeBytes(path("cut.gz"), gz.left(gz.size() / 2)));
        QVERIFY(!GUnzipFile(S(path("cut.gz")), S(path("out"))));
        QCOMPARE(readBytes(path("out")), content);
        QByteArray damaged = gz;
        // XOR with 0x55 flips four bits of the middle byte.
        damaged[gz.size() / 2] = char(damaged[gz.size() / 2] ^ 0x55);
        QVERIFY(writeBytes(path("damaged.gz"), damaged));
        QVERIFY(!GUnzipFile(S(path("damaged.gz")), S(path("out"))));
        QByteArray badCrc = gz;
        // A gzip member ends with a 4-byte CRC-32 and a 4-byte length, so size - 8 is the first
        // CRC byte; flipping one bit leaves the data decodable but the check wrong.
        badCrc[gz.size() - 8] = char(badCrc[gz.size() - 8] ^ 1);
        QVERIFY(writeBytes(path("crc.gz"), badCrc));
        QVERIFY(!GUnzipFile(S(path("crc.gz")), S(path("out"))));
        QCOMPARE(readBytes(path("out")), content);
        // No hidden ".out.*" file may remain in the folder after the failed runs.
        QCOMPARE(QDir(m_dir->path()).entryList({".out.*"}, QDir::Hidden | QDir::Files), QStringList());
        // gzip itself agrees about the damaged files.
        QVERIFY(QProcess::execute("gzip", {"-t", path("cut.gz")}) != 0);
        QVERIFY(QProcess::execute("gzip", {"-t", path("crc.gz")}) != 0);

        // A missing input and a missing output folder fail as well.
        QVERIFY(!GUnzipFile(S(path("missing.gz")), S(path("out"))));
        QVERIFY(!GUnzipFile(S(path("data.gz")), S(path("no/folder/out"))));
    }

    // ---- File facts -------------------------------------------------------------------

    void facts()
    {
        QVERIFY(writeBytes(path("f"), "12345"));
        setTime(path("f"), 1700000000);
        QVERIFY(isDirectory(S(m_dir->path())));
        QVERIFY(!isDirectory(S(path("f"))));
        QVERIFY(!isDirectory(S(path("missing"))));
        // A missing file gives size 0, the same as an empty one.
        QCOMPARE(getFileSize(S(path("f"))), uint64_t(5));
        QCOMPARE(getFileSize(S(path("missing"))), uint64_t(0));
        // t starts at 42 so the failed call can be seen to leave it untouched.
        uint64_t t = 42, size = 0;
        QVERIFY(!getLastWriteTime(S(path("missing")), t));
        QCOMPARE(t, uint64_t(42));
        QVERIFY(getLastWriteTime(S(path("f")), t));
        // Compared with stat -c %Y, the modification time in whole seconds.
        QCOMPARE(QString::number(t), run("stat", {"-c", "%Y", path("f")}));
        // The one-argument form returns 0.0 for a missing file.
        QCOMPARE(getLastWriteTime(S(path("missing"))), 0.0);
        QVERIFY(getLastWriteTimeAndSize(S(path("f")), t, size));
        QCOMPARE(size, uint64_t(5));

        QVERIFY(writeBytes(path("g"), "x"));
        setTime(path("g"), 1700000100);
        // f, dated 1700000000, is 100 seconds older than g; with either file missing the answer is
        // false in both orders.
        QVERIFY(fileIsOlder(S(path("f")), S(path("g"))));
        QVERIFY(!fileIsOlder(S(path("g")), S(path("f"))));
        QVERIFY(!fileIsOlder(S(path("f")), S(path("missing"))));
        QVERIFY(!fileIsOlder(S(path("missing")), S(path("g"))));
        // f's date is long past, so it is not within an hour, while "now" was just written; a
        // missing file never counts, even with a window of 1e12 seconds.
        QVERIFY(!fileWrittenWithin(S(path("f")), 3600));
        QVERIFY(writeBytes(path("now"), "x"));
        QVERIFY(fileWrittenWithin(S(path("now")), 3600));
        QVERIFY(!fileWrittenWithin(S(path("missing")), 1e12));
    }

    void inode()
    {
        QVERIFY(writeBytes(path("f"), "x"));
        const QStringList parts = run("stat", {"-c", "%d %i", path("f")}).split(' ');
        QCOMPARE(parts.size(), 2);
        // Expected: the device number shifted left by 24 bits plus the inode number, both as
        // printed by stat -c "%d %i".
        const uint64_t expected = (parts[0].toULongLong() << 24) + parts[1].toULongLong();
        QCOMPARE(getINode(S(path("f"))), expected);
        QVERIFY(QFile::link(path("f"), path("link")));
        // The link gives the target's own value, so getINode follows symbolic links.
        QCOMPARE(getINode(S(path("link"))), expected);

        // For a path that does not exist the value comes from a hash of the path: the same path
        // gives the same value, another path a different one.
        const uint64_t h1 = getINode("/no/such/file-a");
        QCOMPARE(getINode("/no/such/file-a"), h1);
        QVERIFY(getINode("/no/such/file-b") != h1);
        // The hash adds each byte as a signed value and rotates by 4 bits.
        QCOMPARE(getINode("ab"), uint64_t(((0x61 << 4) + 0x62) << 4));
        QCOMPARE(getINode("\xFF"), uint64_t(0xFFFFFFFFFFFFFFFFull));
    }

    void freeSpace()
    {
        // A missing path reports -1.
        QCOMPARE(getFreeDiskSpace(S(path("missing"))), int64_t(-1));
        // What df reports as available: blocks reserved for root not counted.
        for (const QString &folder : {m_dir->path(), QString("/dev/shm")}) {
            if (!QFileInfo(folder).isDir())
                continue;
            const int64_t ours = getFreeDiskSpace(S(folder));
            const QStringList df = run("df", {"-B1", "--output=avail", folder}).split('\n');
            // df prints a header and then one value, hence two lines.
            QCOMPARE(df.size(), 2);
            const int64_t theirs = df[1].trimmed().toLongLong();
            // Free space may change between the two readings, so a difference below 64 MiB is
            // tolerated.
            QVERIFY2(std::llabs(ours - theirs) < (64 << 20),
                     qPrintable(QString("%1: %2 vs df %3").arg(folder).arg(ours).arg(theirs)));
        }
    }

    // ---- Folders --------------------------------------------------------------------------

    void createFolders()
    {
        QVERIFY(createPath(S(path("a/b/c"))));
        QVERIFY(QFileInfo(path("a/b/c")).isDir());
        // 0x7000 is Qt's ReadOwner | WriteOwner | ExeOwner, so each created level must be fully
        // open to its owner.
        QCOMPARE(int(QFileInfo(path("a/b")).permissions() & 0x7000), 0x7000);
        // Creating a path that already exists succeeds again.
        QVERIFY(createPath(S(path("a/b/c"))));
        QVERIFY(writeBytes(path("file"), "x"));
        // A regular file in the way makes it fail.
        QVERIFY(!createPath(S(path("file"))));
        // A trailing '/' creates the folder but reports false.
        QVERIFY(!createPath(S(path("x/"))));
        QVERIFY(QFileInfo(path("x")).isDir());
    }

    void listing()
    {
        for (const char *name : {".hidden", "b", "a", "Icon@2x.png", "ICON_c.png"})
            QVERIFY(writeBytes(path(name), "x"));
        QVERIFY(QDir().mkdir(path("sub")));
        QVERIFY(QDir().mkdir(path(".hiddendir")));
        // linkdir is a symbolic link to sub, and the listing is expected to include it.
        QVERIFY(QFile::link(path("sub"), path("linkdir")));

        // The vector starts with "kept" to show names are appended rather than replacing its
        // content.
        std::vector<std::string> names{"kept"};
        QVERIFY(listDirectory(S(m_dir->path()), names));
        QCOMPARE(names.front(), std::string("kept"));
        const std::set<std::string> got(names.begin() + 1, names.end());
        // Hidden names, files and folders alike, are left out, while the link is listed.
        QCOMPARE(got, (std::set<std::string>{"a", "b", "Icon@2x.png", "ICON_c.png", "sub", "linkdir"}));
        // In the platform's order, as ls -U gives it.
        QStringList lsOrder = run("ls", {"-U", m_dir->path()}).split('\n');
        QStringList ours;
        for (size_t i = 1; i < names.size(); ++i)
            ours << QString::fromStdString(names[i]);
        QCOMPARE(ours, lsOrder);

        std::vector<std::string> none;
        // A missing folder reports false and adds nothing.
        QVERIFY(!listDirectory(S(path("missing")), none));
        QVERIFY(none.empty());

        std::vector<std::string> icons;
        // The pattern form returns full paths and ignores case: "icon_c.*" finds ICON_c.png.
        QVERIFY(listDirectory(S(m_dir->path()), "*@?x*", icons));
        QCOMPARE(icons, std::vector<std::string>{S(path("Icon@2x.png"))});
        std::vector<std::string> colours;
        QVERIFY(listDirectory(S(m_dir->path()), "icon_c.*", colours));
        QCOMPARE(colours, std::vector<std::string>{S(path("ICON_c.png"))});

        std::vector<std::string> subs;
        // Only real subfolders come back, by name alone: the link and the hidden folder are left
        // out.
        QVERIFY(listSubDirectories(S(m_dir->path()), subs));
        QCOMPARE(subs, std::vector<std::string>{"sub"});
        QVERIFY(!listSubDirectories(S(path("missing")), subs));
    }

    void wildcards_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        // The rows fix the matcher's rules: case is ignored on both sides, '?' needs exactly one
        // byte, '*' may match nothing, and the whole name must be used up, so "abc" fails "ab".
        QTest::newRow("icon") << "ICON@2X" << "*@?x*" << true;
        QTest::newRow("? needs a byte") << "ab" << "ab?" << false;
        QTest::newRow("empty star") << "" << "*" << true;
        QTest::newRow("empty empty") << "" << "" << true;
        QTest::newRow("case") << "_C.PNG" << "_c.*" << true;
        QTest::newRow("xy") << "_xy.txt" << "_xy.*" << true;
        QTest::newRow("star middle") << "abcde" << "a*e" << true;
        QTest::newRow("star no end") << "abcdf" << "a*e" << false;
        QTest::newRow("two stars") << "a.b.c" << "*.*.c" << true;
        // A '*' in the pattern also matches the literal '*' in the name.
        QTest::newRow("literal star") << "a*b" << "a*b" << true;
        QTest::newRow("longer name") << "abc" << "ab" << false;
    }
    void wildcards()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(pattern_match_ignorecase(qPrintable(name), qPrintable(pattern)), match);
    }

    void deleteFolder()
    {
        QVERIFY(QDir().mkpath(path("d/sub")));
        QVERIFY(writeBytes(path("d/file"), "x"));
        QVERIFY(writeBytes(path("d/.dot"), "x"));
        // Both folders get 0700 so the mode checks below show the delete did not change them.
        QVERIFY(::chmod(qPrintable(path("d")), 0700) == 0 && ::chmod(qPrintable(path("d/sub")), 0700) == 0);
        // A remaining subfolder makes the call report false, though the files, hidden ones
        // included, are gone already.
        QVERIFY(!deleteDirectorySingleLevel(S(path("d"))));
        QVERIFY(!QFile::exists(path("d/file")));
        QVERIFY(!QFile::exists(path("d/.dot")));
        QVERIFY(QFileInfo(path("d/sub")).isDir());
        // What stays behind keeps its mode: nothing was opened up to others.
        struct stat st;
        QVERIFY(::stat(qPrintable(path("d")), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY(::stat(qPrintable(path("d/sub")), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        QVERIFY(QDir().rmdir(path("d/sub")));
        QVERIFY(writeBytes(path("d/ro"), "x"));
        // A read-only file is still removed; with nothing left, the folder goes too and the call
        // succeeds.
        QVERIFY(QFile::setPermissions(path("d/ro"), QFileDevice::ReadOwner));
        QVERIFY(deleteDirectorySingleLevel(S(path("d"))));
        QVERIFY(!QFile::exists(path("d")));
        QVERIFY(writeBytes(path("plain"), "x"));
        // Given a plain file, the call just deletes it.
        QVERIFY(deleteDirectorySingleLevel(S(path("plain"))));
        QVERIFY(!QFile::exists(path("plain")));
        // A missing path reports false.
        QVERIFY(!deleteDirectorySingleLevel(S(path("missing"))));
    }

    void folderSizeAndTimes()
    {
        QVERIFY(QDir().mkpath(path("top/sub/deeper")));
        QVERIFY(QDir().mkpath(path("top/chart.ZT3/inner")));
        QVERIFY(QDir().mkpath(path("top/redir")));
        QVERIFY(writeBytes(path("top/a"), QByteArray(100, 'a')));
        QVERIFY(writeBytes(path("top/b"), QByteArray(23, 'b')));
        // A subfolder counts with the size its own entry reports, not the size of its contents, so
        // the expected value adds the three folder entries to the 100 + 23 file bytes.
        const uint64_t subSize = getFileSize(S(path("top/sub")));
        const uint64_t expected = 123 + subSize + getFileSize(S(path("top/chart.ZT3"))) + getFileSize(S(path("top/redir")));
        QCOMPARE(getDirectorySizeSingleLevel(S(path("top"))), expected);
        // Given a file, the result is that file's size.
        QCOMPARE(getDirectorySizeSingleLevel(S(path("top/a"))), uint64_t(100));

        // Every entry exists before any time is set, so no later creation inside a folder moves a
        // time already set.
        setTime(path("top"), 1000);
        setTime(path("top/sub"), 2000);
        setTime(path("top/sub/deeper"), 5000);
        setTime(path("top/chart.ZT3"), 9000);
        setTime(path("top/chart.ZT3/inner"), 9000);
        setTime(path("top/redir"), 9000);
        setTime(path("top/a"), 9999); // files do not count
        uint64_t latest = 77;
        // Only top, sub and deeper are expected to count: chart.ZT3, its inner folder and redir,
        // all dated 9000, do not, so the latest is deeper's 5000.
        QVERIFY(getLastWriteTime_recursive_noZT3(S(path("top")), latest));
        QCOMPARE(latest, uint64_t(5000));
        // A missing folder reports false and resets the result to 0.
        QVERIFY(!getLastWriteTime_recursive_noZT3(S(path("missing")), latest));
        QCOMPARE(latest, uint64_t(0));
    }

    void platformFolders()
    {
        std::vector<std::string> cards;
        // No storage cards are expected on this platform, and a move across volumes is refused
        // with the file left in place.
        enumerateStorageCards(cards);
        QVERIFY(cards.empty());
        QVERIFY(writeBytes(path("f"), "x"));
        QVERIFY(!MoveAcrossVolumes(S(path("f")), S(path("g"))));
        QVERIFY(QFile::exists(path("f")));
    }

    // ---- File kinds by content --------------------------------------------------------------

    void kindByContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mime"); // what file(1) says; empty: not asked
        QTest::newRow("png") << "t.png" << "png" << "image/png";
        QTest::newRow("jpg") << "t.jpg" << "jpg" << "image/jpeg";
        QTest::newRow("pdf") << "t.pdf" << "pdf" << "application/pdf";
        QTest::newRow("zip") << "t.zip" << "zip" << "application/zip";
        QTest::newRow("tiff") << "t.tif" << "zip" << "image/tiff";
        // The gpx and kml rows expect the kind from the top element, passing over the declaration,
        // blank lines, a byte-order mark, a comment and upper case.
        QTest::newRow("gpx with declaration") << "decl.gpx" << "gpx" << "text/xml";
        QTest::newRow("gpx bare") << "bare.gpx" << "gpx" << "";
        QTest::newRow("kml") << "t.kml" << "kml" << "text/xml";
        QTest::newRow("bom kml") << "bom.kml" << "kml" << "";
        // The only element follows ten comment lines, and the expected kind is then plain "xml".
        QTest::newRow("xml no element") << "comments.xml" << "xml" << "";
        // A csv kind is expected for content starting "WP0" or "RT0", and none for "WP1".
        QTest::newRow("csv WP0") << "wp.csv" << "csv" << "";
        QTest::newRow("csv RT0") << "rt.csv" << "csv" << "";
        QTest::newRow("not csv") << "wp1.csv" << "" << "";
        QTest::newRow("layout") << "layout.pstf" << "pstf" << "";
        QTest::newRow("page") << "page.dvpage" << "dvpage" << "";
        // The serialised rows share one leading signature; layout.pstf and page.dvpage expect
        // their kinds, while marks.ovtf and the file with the longer body expect none.
        QTest::newRow("other serialised") << "marks.ovtf" << "" << "";
        QTest::newRow("serialised without magic") << "nomagic.pstf" << "" << "";
        QTest::newRow("chart") << "c.ztl" << "ztl" << "";
        // old.ztl differs from c.ztl only in its first byte and is expected to give no kind.
        QTest::newRow("older chart magic") << "old.ztl" << "" << "";
        QTest::newRow("package") << "p.ovpkg" << "ovpkg" << "";
        QTest::newRow("text") << "t.txt" << "" << "text/plain";
        // An empty file and a missing one both give an empty kind.
        QTest::newRow("empty") << "empty" << "" << "";
        QTest::newRow("missing") << "missing" << "" << "";
    }
    void kindByContent()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, mime);
        const QString f = path(name);
        const QString ext = QFileInfo(name).suffix();
        // The branch picked by the row's name writes its file; "missing" matches none, so that
        // file is never made.
        if (name == "t.png" || name == "t.jpg") {
            QImage img(4, 4, QImage::Format_RGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(f));
        } else if (name == "t.tif") {
            // Through runTool, under C.UTF-8: under tr_TR ImageMagick
            // upper-cases its "xc" to a format it does not know.
            bool made = false;
            // made reports whether the tool produced the file.
            ovtest::runTool("convert", {"-size", "2x2", "xc:red", f}, {}, &made);
            QVERIFY(made);
        } else if (name == "t.pdf") {
            QPdfWriter pdf(f);
            // The painter is declared after the writer, so it is destroyed first and ends painting
            // before the writer goes away at the end of the branch.
            QPainter painter(&pdf);
            painter.drawText(100, 100, "chart");
        } else if (name == "t.zip") {
            QVERIFY(writeBytes(path("inside.txt"), "hello"));
            // -j stores the file without its folder path.
            QCOMPARE(QProcess::execute("zip", {"-q", "-j", f, path("inside.txt")}), 0);
        } else if (name == "decl.gpx") {
            QVERIFY(writeBytes(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\">\n</gpx>\n"));
        } else if (name == "bare.gpx") {
            QVERIFY(writeBytes(f, "<gpx version=\"1.1\"></gpx>\n"));
        } else if (name == "t.kml") {
            QVERIFY(writeBytes(f, "<?xml version=\"1.0\"?>\n\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n</kml>\n"));
        } else if (name == "bom.kml") {
            QVERIFY(writeBytes(f, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n  <KML>\n</KML>\n"));
        } else if (name == "comments.xml") {
            QByteArray text = "<?xml version=\"1.0\"?>\n";
            for (int i = 0; i < 10; ++i)
                text += "<!-- line -->\n";
            text += "<late/>\n";
            QVERIFY(writeBytes(f, text));
        } else if (name == "wp.csv") {
            QVERIFY(writeBytes(f, "WP0"));
        } else if (name == "rt.csv") {
            QVERIFY(writeBytes(f, "RT0,route,1\n"));
        } else if (name == "wp1.csv") {
            QVERIFY(writeBytes(f, "WP1,x\n"));
        } else if (ext == "pstf" || ext == "dvpage" || ext == "ovtf") {
            // Each serialised file is this signature, a body chosen by the row and trailing text.
            const QByteArray sig("\x49\xF2\xAC\x73", 4);
            QByteArray body;
            if (name == "layout.pstf")
                body = QByteArray("\xBE\x09\0\0\0\x82\xFB\xF8\x47", 9);
            else if (name == "page.dvpage")
                body = QByteArray("\xBE\x09\0\0\0\xB9\x1A\x83\x71", 9);
            else if (name == "marks.ovtf")
                body = QByteArray("\xBE\x09\0\0\0\x82\xAF\x2E\xCA", 9);
            else
                body = QByteArray("\xBE\x0D\0\0\0\x82\xFB\xF8\x47\0\0\0\0", 13);
            QVERIFY(writeBytes(f, sig + body + "rest"));
        } else if (name == "c.ztl") {
            QVERIFY(writeBytes(f, QByteArray("\xFF\xD5\x23\x14rest", 8)));
        } else if (name == "old.ztl") {
            QVERIFY(writeBytes(f, QByteArray("\xFE\xD5\x23\x14rest", 8)));
        } else if (name == "p.ovpkg") {
            QVERIFY(writeBytes(f, QByteArray("\x13\x86\x9E\x31", 4)));
        } else if (name == "t.txt") {
            QVERIFY(writeBytes(f, "just some text\n"));
        } else if (name == "empty") {
            QVERIFY(writeBytes(f, {}));
        }
        // file(1) is asked only where the row names a MIME type, confirming the test file really
        // has that type.
        if (!mime.isEmpty())
            QCOMPARE(run("file", {"-b", "--mime-type", f}), mime);
        QCOMPARE(QString::fromStdString(FileExtensionFromFileContent(S(f))), kind);
    }

    void topXmlTag()
    {
        // "#" lines, blank lines and the declaration are passed over, and the name is cut to nine
        // characters: "abcdefghijklmnop" gives "abcdefghi".
        QVERIFY(writeBytes(path("a.xml"), "# c\n\n<?xml?>\n  <abcdefghijklmnop x='1'>\n"));
        QCOMPARE(getTopXMLtag(S(path("a.xml"))), std::string("abcdefghi"));
        // A lone "<" line does not count, and the name stops at '-', so "<a-b>" gives "a".
        QVERIFY(writeBytes(path("b.xml"), "<\n<a-b>\n"));
        QCOMPARE(getTopXMLtag(S(path("b.xml"))), std::string("a"));
        // A missing file gives an empty tag.
        QCOMPARE(getTopXMLtag(S(path("missing"))), std::string());
    }
};

// QTEST_MAIN rather than the GUI-less form, since QImage, QPainter and QPdfWriter are used.
QTEST_MAIN(tst_file_utils)
#include "tst_file_utils.moc"
