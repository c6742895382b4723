#include "core/GraphicsColor.h"
#include "core/Serializable.h"
#include "core/file_utils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

using Bytes = QByteArray;

Bytes fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : Bytes("<missing>");
}

void putFile(const std::string &path, const Bytes &bytes)
{
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool exists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

// One section of `count` int32 fields, then a second section of one int32,
// the shape of a record that grew by a field between versions.
struct Versioned : CSerializable
{
    int count;
    int32_t field[4] = {-1, -1, -1, -1};
    int32_t next = -1;
    explicit Versioned(int n) : count(n) {}
    bool Serialize(IOStream &s) override
    {
        {
            Section sec(s);
            for (int i = 0; i < count; ++i)
                if (!sec.declare_fblock(&field[i], 4))
                    return false;
        }
        Section second(s);
        return second.declare_fblock(&next, 4);
    }
};

struct OneInt : CSerializable
{
    int32_t value = 0;
    bool failWrite = false;
    bool Serialize(IOStream &s) override
    {
        Section sec(s);
        return sec.declare_fblock(&value, 4) && !(failWrite && s.isWriting());
    }
};

// A record type registered under id 77.
struct Named : CSerializable
{
    std::string name;
    int GetTypeId() const override { return 77; }
    bool Serialize(IOStream &s) override
    {
        Section sec(s);
        return sec.declare(name);
    }
    struct cType : Type
    {
        cType() : Type(77) {}
        CSerializable *Create() override { return new Named; }
    };
};
Named::cType namedType;

struct Unregistered : Named
{
    int GetTypeId() const override { return 9999; }
};

template <class F> struct Lambda : CSerializable
{
    F f;
    explicit Lambda(F fn) : f(fn) {}
    bool Serialize(IOStream &s) override { return f(s); }
};
template <class F> Lambda<F> serializer(F f) { return Lambda<F>(f); }

// A generation of a file: `count` int32s that all hold the generation, so
// that a file made of two generations shows.
struct Generations : CSerializable
{
    int32_t gen = 0;
    int32_t count = 0;
    bool consistent = true;
    bool Serialize(IOStream &s) override
    {
        Section sec(s);
        if (!sec.declare_fblock(&gen, 4) || !sec.declare_fblock(&count, 4) || count < 0 || count > 1000000)
            return false;
        std::vector<int32_t> values(size_t(count), gen);
        if (!sec.declare_fblock(values.data(), count * 4))
            return false;
        consistent = std::all_of(values.begin(), values.end(), [this](int32_t v) { return v == gen; });
        return true;
    }
};

} // namespace

class tst_Serializable : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    std::string path(const char *name) { return m_dir.filePath(name).toStdString(); }

private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void goldenBytes()
    {
        OneInt o;
        o.value = 258;
        const std::string p = path("golden.ovtf");
        QVERIFY(o.WriteFile(p));
        QCOMPARE(fileBytes(p), Bytes::fromHex("49F2AC73BE0900000002010000"));
        QVERIFY(!exists(p + ".tmp"));
        QVERIFY(o.WriteFile(p, OV_HWND(), 0x23592A83));
        QCOMPARE(fileBytes(p), Bytes::fromHex("49F2AC73BE09000000832A5923BE0900000002010000"));
        QCOMPARE(CSerializable::readMagic(p), 0x23592A83);
        OneInt back;
        QVERIFY(back.ReadFile(p, OV_HWND(), 0x23592A83));
        QCOMPARE(back.value, 258);
    }

    // Older and newer readers of a file written with three fields.
    void versions_data()
    {
        QTest::addColumn<int>("readerFields");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("older reader, 2 fields") << 2 << true;
        QTest::newRow("same reader, 3 fields") << 3 << false;
        QTest::newRow("newer reader, 4 fields") << 4 << false;
    }
    void versions()
    {
        QFETCH(int, readerFields);
        QFETCH(bool, skipped);
        Versioned writer(3);
        writer.field[0] = 10, writer.field[1] = 11, writer.field[2] = 12, writer.next = 99;
        CSerializable::OutStream out;
        QVERIFY(out.OpenMemory());
        QVERIFY(writer.Serialize(out));
        QVERIFY(out.Finish(false));
        const std::vector<uint8_t> bytes = out.bytes();

        Versioned reader(readerFields);
        CSerializable::InStream in;
        QVERIFY(in.Open(bytes.data(), bytes.size()));
        QVERIFY(reader.Serialize(in));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(reader.field[i], i < std::min(3, readerFields) ? 10 + i : -1);
        QCOMPARE(reader.next, 99);
        QCOMPARE(in.dataSkipped, skipped);
        QCOMPARE(in.position(), int64_t(bytes.size()));
    }

    // A reader that opens a section where the older file has none reads it as
    // empty and goes on at the same byte; one opened at the end of the
    // section around it does not take the next section as its own.
    void missingSections()
    {
        const Bytes file = Bytes::fromHex("49F2AC73") + Bytes::fromHex("BE0900000005000000") + // outer: int 5
                           Bytes::fromHex("BE0900000009000000") +                            // next: int 9
                           Bytes::fromHex("07000000");                                      // a bare int 7
        int32_t a = 0, inner = -1, last = 0, absentField = -1, bare = 0;
        auto reader = serializer([&](CSerializable::IOStream &s) {
            {
                CSerializable::Section outer(s);
                outer.declare_fblock(&a, 4);
                CSerializable::Section newer(s); // a newer reader's nested section
                newer.declare_fblock(&inner, 4);
            }
            {
                CSerializable::Section next(s);
                next.declare_fblock(&last, 4);
            }
            CSerializable::Section absent(s); // the byte 07 is no marker
            return absent.declare_fblock(&absentField, 4);
        });
        CSerializable::InStream in;
        QVERIFY(in.Open(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())));
        QVERIFY(reader.Serialize(in));
        QCOMPARE(a, 5);
        QCOMPARE(inner, -1);
        QCOMPARE(last, 9);
        QCOMPARE(absentField, -1);
        QCOMPARE(in.position(), int64_t(22));
        QVERIFY(in.read(&bare, 4));
        QCOMPARE(bare, 7);
    }

    void blocksAndArrays()
    {
        uint8_t twelve[12], four[4];
        for (int i = 0; i < 12; ++i)
            twelve[i] = uint8_t(i + 1);
        std::memcpy(four, twelve, 4);
        int16_t wide[2][3] = {{1, 2, 3}, {4, 5, 6}}; // element 6 bytes
        auto writer = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section sec(s);
            return sec.declare_vblock(twelve, 12) && sec.declare_vblock(four, 4) && sec.declare_array(wide, 6, 2);
        });
        CSerializable::OutStream out;
        QVERIFY(out.OpenMemory());
        QVERIFY(writer.Serialize(out));
        QVERIFY(out.Finish(false));

        uint8_t room1[8], room2[8];
        std::memset(room1, 0xee, 8);
        std::memset(room2, 0xee, 8);
        int16_t narrow[2][2] = {}; // element 4 bytes: the third short is skipped
        auto reader = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section sec(s);
            return sec.declare_vblock(room1, 8) && sec.declare_vblock(room2, 8) && sec.declare_array(narrow, 4, 2);
        });
        CSerializable::InStream in;
        QVERIFY(in.Open(out.bytes().data(), out.bytes().size()));
        QVERIFY(reader.Serialize(in));
        QCOMPARE(Bytes(reinterpret_cast<char *>(room1), 8).toHex(), Bytes("0102030405060708"));
        QCOMPARE(Bytes(reinterpret_cast<char *>(room2), 8).toHex(), Bytes("01020304eeeeeeee"));
        QCOMPARE(narrow[0][0], int16_t(1));
        QCOMPARE(narrow[0][1], int16_t(2));
        QCOMPARE(narrow[1][0], int16_t(4));
        QCOMPARE(narrow[1][1], int16_t(5));
        QVERIFY(in.dataSkipped);
        QCOMPARE(in.position(), int64_t(out.bytes().size()));
    }

    // Strings over the limit, negative, or cut short by the end of the file fail.
    void badStrings_data()
    {
        QTest::addColumn<Bytes>("field");
        QTest::addColumn<bool>("ok");
        QTest::newRow("fits") << Bytes::fromHex("0300000061 6263") << true;
        QTest::newRow("empty") << Bytes::fromHex("00000000") << true;
        QTest::newRow("negative") << Bytes::fromHex("ffffffff") << false;
        QTest::newRow("over 1,000,000") << Bytes::fromHex("41420f00") << false;
        QTest::newRow("cut short") << Bytes::fromHex("0a000000616263") << false;
    }
    void badStrings()
    {
        QFETCH(Bytes, field);
        QFETCH(bool, ok);
        const Bytes header = Bytes::fromHex("49F2AC73BE");
        uint32_t length = uint32_t(5 + field.size());
        const Bytes file = header + Bytes(reinterpret_cast<const char *>(&length), 4) + field;
        std::string text = "untouched";
        auto reader = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section sec(s);
            return sec.declare(text);
        });
        CSerializable::InStream in;
        QVERIFY(in.Open(reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())));
        QCOMPARE(reader.Serialize(in), ok);
        if (!ok)
            QCOMPARE(text, std::string("untouched"));
    }

    void fileNamesRelativeToTheFile()
    {
        QTemporaryDir other;
        const std::string folder = path("charts");
        QVERIFY(createPath(folder));
        std::string chart = folder + "/a.ztl", absolute = "/elsewhere/b.ztl", single = "c";
        auto rw = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section sec(s);
            return sec.declarefilename(chart) && sec.declarefilename(absolute) && sec.declarefilename(single);
        });
        const std::string list = folder + "/list.ovtf";
        QVERIFY(rw.WriteFile(list));
        QVERIFY(fileBytes(list).contains(Bytes::fromHex("05000000") + "a.ztl"));
        const std::string copy = other.filePath("list.ovtf").toStdString();
        QVERIFY(QFile::copy(QString::fromStdString(list), QString::fromStdString(copy)));
        QVERIFY(rw.ReadFile(copy));
        QCOMPARE(chart, other.filePath("a.ztl").toStdString());
        QCOMPARE(absolute, std::string("/elsewhere/b.ztl"));
        QCOMPARE(single, other.filePath("c").toStdString());
    }

    void polymorphicRecords()
    {
        Named first, third;
        Unregistered second;
        first.name = "one";
        second.name = "unknown";
        third.name = "three";
        auto writer = serializer([&](CSerializable::IOStream &s) {
            return first.WritePolymorphic(s) && second.WritePolymorphic(s) && third.WritePolymorphic(s);
        });
        CSerializable::OutStream out;
        QVERIFY(out.OpenMemory());
        QVERIFY(writer.Serialize(out));
        QVERIFY(out.Finish(false));
        // The unknown record: id 9999, length 16 (section of 5 + string of 4 + 7).
        QVERIFY(Bytes(reinterpret_cast<const char *>(out.bytes().data()), int(out.bytes().size()))
                    .contains(Bytes::fromHex("0f27000010000000BE1000000007000000") + "unknown"));

        CSerializable::InStream in;
        QVERIFY(in.Open(out.bytes().data(), out.bytes().size()));
        std::unique_ptr<CSerializable> a(CSerializable::ReadPolymorphic(in));
        std::unique_ptr<CSerializable> b(CSerializable::ReadPolymorphic(in));
        std::unique_ptr<CSerializable> c(CSerializable::ReadPolymorphic(in));
        QVERIFY(a && a->IsType(77));
        QCOMPARE(static_cast<Named *>(a.get())->name, std::string("one"));
        QVERIFY(!b);
        QVERIFY(in.dataSkipped);
        QVERIFY(c);
        QCOMPARE(static_cast<Named *>(c.get())->name, std::string("three"));
        QVERIFY(!CSerializable::ReadPolymorphic(in)); // end of the data
    }

    void temporaryFileRecovery()
    {
        OneInt o;
        o.value = 5;
        const std::string p = path("recover.ovtf");
        QVERIFY(o.WriteFile(p));
        QVERIFY(QFile::rename(QString::fromStdString(p), QString::fromStdString(p + ".tmp")));
        // Only the ".tmp" is there: it is read and moved into place.
        OneInt r;
        QVERIFY(r.ReadFile(p));
        QCOMPARE(r.value, 5);
        QVERIFY(exists(p) && !exists(p + ".tmp"));

        // An empty target (data never reached the disk) is replaced too.
        QVERIFY(QFile::copy(QString::fromStdString(p), QString::fromStdString(p + ".tmp")));
        putFile(p, Bytes());
        OneInt e;
        QVERIFY(e.ReadFile(p));
        QCOMPARE(e.value, 5);
        QVERIFY(!exists(p + ".tmp"));
    }

    // A ".tmp" that does not read completely is neither promoted nor loaded.
    void badTemporaryFileIsKept_data()
    {
        QTest::addColumn<Bytes>("tmp");
        QTest::newRow("cut inside a field") << Bytes::fromHex("49F2AC73BE0900000002");
        QTest::newRow("cut before the section") << Bytes::fromHex("49F2AC73");
        QTest::newRow("bad signature") << Bytes::fromHex("00000000BE0900000002010000");
        QTest::newRow("trailing garbage") << Bytes::fromHex("49F2AC73BE090000000201000000");
    }
    void badTemporaryFileIsKept()
    {
        QFETCH(Bytes, tmp);
        const std::string p = path("badtmp.ovtf");
        QFile::remove(QString::fromStdString(p));
        putFile(p + ".tmp", tmp);
        OneInt r;
        r.value = 33;
        QVERIFY(!r.ReadFile(p));
        QCOMPARE(r.value, 33);
        QVERIFY(!exists(p));
        QCOMPARE(fileBytes(p + ".tmp"), tmp);
    }

    // A file that exists but does not read stays for the user: nothing
    // replaces it, not even a good ".tmp" or the next WriteFile.
    void unreadableFileIsNeverReplaced_data()
    {
        QTest::addColumn<Bytes>("file");
        QTest::newRow("other magic") << Bytes::fromHex("49F2AC73BE0900000001000000BE0900000002010000");
        QTest::newRow("zero section length") << Bytes::fromHex("49F2AC73BE09000000832A5923BE00000000");
        QTest::newRow("truncated") << Bytes::fromHex("49F2AC73BE09000000832A5923BE09000000");
        QTest::newRow("not ours") << Bytes("plain text notes");
    }
    void unreadableFileIsNeverReplaced()
    {
        QFETCH(Bytes, file);
        const std::string p = path("keep.ovtf");
        putFile(p, file);
        OneInt good;
        good.value = 1;
        CSerializable::OutStream out; // a valid ".tmp" beside it
        QVERIFY(out.Open(p + ".tmp"));
        {
            CSerializable::Section magic(out);
            magic.declaremagic(0x23592A83);
        }
        QVERIFY(good.Serialize(out) && out.Finish(true));
        const Bytes tmp = fileBytes(p + ".tmp");

        OneInt r;
        r.value = 44;
        QVERIFY(!r.ReadFile(p, OV_HWND(), 0x23592A83));
        if (file.startsWith(Bytes::fromHex("49F2AC73BE0900000001")))
            QCOMPARE(r.value, 44); // another kind of file: the object is not touched
        r.value = 45;
        QVERIFY(!r.WriteFile(p, OV_HWND(), 0x23592A83));
        QVERIFY(!r.WriteFileInBackground(p, 0x23592A83)); // nothing handed over
        QVERIFY(CSerializable::FinishBackgroundSaves(p));
        QCOMPARE(fileBytes(p), file);
        QCOMPARE(fileBytes(p + ".tmp"), tmp);
        QFile::remove(QString::fromStdString(p + ".tmp"));
    }

    // ---- Saves in the background ---------------------------------------------------------------

    // The caller does not wait for the disk. The ".tmp" is a pipe that the
    // test reads only after the call has returned: the writer thread is
    // still held in it then, and the bytes that come out are those that
    // WriteFile writes. (A pipe cannot be flushed to disk: that save fails,
    // is told as failed on the main thread and leaves nothing behind.)
    void backgroundSaveDoesNotWaitForTheDisk()
    {
        Generations g;
        g.gen = 7;
        g.count = 100000; // more than a pipe holds
        const std::string reference = path("nowait-ref.ovtf"), p = path("nowait.ovtf");
        QVERIFY(g.WriteFile(reference, OV_HWND(), 0x5eed));
        QCOMPARE(::mkfifo((p + ".tmp").c_str(), 0600), 0);
        QList<bool> results;
        QThread *toldOn = nullptr;
        QVERIFY(g.WriteFileInBackground(p, 0x5eed, [&](bool ok) {
            results << ok;
            toldOn = QThread::currentThread();
        }));
        const int fd = ::open((p + ".tmp").c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        Bytes piped;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            QVERIFY(n > 0);
            piped.append(buffer, n);
        }
        ::close(fd);
        QCOMPARE(piped, fileBytes(reference));
        QVERIFY(!CSerializable::FinishBackgroundSaves(p));
        QTRY_COMPARE(results, QList<bool>{false});
        QCOMPARE(toldOn, QThread::currentThread());
        QVERIFY(!exists(p) && !exists(p + ".tmp"));

        // On a plain file the same save succeeds; a read of the file waits
        // for it.
        g.gen = 8;
        QVERIFY(g.WriteFileInBackground(p, 0x5eed, [&](bool ok) { results << ok; }));
        Generations r;
        QVERIFY(r.ReadFile(p, OV_HWND(), 0x5eed));
        QCOMPARE(r.gen, 8);
        QVERIFY(r.consistent);
        QVERIFY(CSerializable::FinishBackgroundSaves(p));
        QTRY_COMPARE(results, (QList<bool>{false, true}));
        QVERIFY(!exists(p + ".tmp"));
    }

    // Saves of one file never overlap and never go back in time: a waiting
    // save gives way to a newer one, a save written now drops a waiting one
    // and waits for the one being written, and the file always holds the
    // last generation given, whole. Results come in the order of the saves.
    void backgroundSavesOfOneFileFollowEachOther()
    {
        const std::string p = path("generations.ovtf");
        QList<int> written;
        Generations g;
        g.count = 50000;
        for (int round = 0; round < 20; ++round) {
            for (int k = 1; k <= 5; ++k) {
                g.gen = round * 10 + k;
                QVERIFY(g.WriteFileInBackground(p, 0x5eed, [&written, gen = g.gen](bool ok) {
                    if (ok)
                        written << gen;
                }));
            }
            g.gen = round * 10 + 6;
            if (round % 2 == 0)
                QVERIFY(g.WriteFile(p, OV_HWND(), 0x5eed));
            else
                QVERIFY(g.WriteFileInBackground(p, 0x5eed, [&written, gen = g.gen](bool ok) {
                    if (ok)
                        written << gen;
                }));
            Generations r;
            QVERIFY(r.ReadFile(p, OV_HWND(), 0x5eed));
            QCOMPARE(r.gen, round * 10 + 6);
            QVERIFY(r.consistent);
        }
        CSerializable::FinishBackgroundSaves();
        QVERIFY(CSerializable::FinishBackgroundSaves(p));
        QTRY_VERIFY(!written.isEmpty() && written.last() == 196);
        QVERIFY2(std::is_sorted(written.begin(), written.end()), qPrintable(QString::number(written.size())));
        QVERIFY(!exists(p + ".tmp"));
    }

    // A background save that cannot be written is told as failed, leaves no
    // ".tmp", and the file stays failed until a save writes it.
    void failedBackgroundSave()
    {
        OneInt o;
        o.value = 9;
        const std::string blocker = path("blocker");
        putFile(blocker, Bytes("x"));
        const std::string p = blocker + "/sub/x.ovtf";
        QList<bool> results;
        QVERIFY(o.WriteFileInBackground(p, 0, [&](bool ok) { results << ok; }));
        QVERIFY(!CSerializable::FinishBackgroundSaves(p));
        QVERIFY(!CSerializable::FinishBackgroundSaves(p));
        QTRY_COMPARE(results, QList<bool>{false});
        QVERIFY(!exists(p + ".tmp"));
        QVERIFY(QFile::remove(QString::fromStdString(blocker)));
        QVERIFY(o.WriteFile(p));
        QVERIFY(CSerializable::FinishBackgroundSaves(p));
        OneInt r;
        QVERIFY(r.ReadFile(p));
        QCOMPARE(r.value, 9);
    }

    void failedWriteKeepsTheOldFile()
    {
        OneInt o;
        o.value = 1;
        const std::string p = path("failed.ovtf");
        QVERIFY(o.WriteFile(p));
        const Bytes before = fileBytes(p);
        o.value = 2;
        o.failWrite = true;
        QVERIFY(!o.WriteFile(p));
        QCOMPARE(fileBytes(p), before);
        QVERIFY(!exists(p + ".tmp")); // no half-written file left behind
        o.failWrite = false;
        QVERIFY(o.WriteFile(p));
        QVERIFY(!exists(p + ".tmp"));
        OneInt r;
        QVERIFY(r.ReadFile(p));
        QCOMPARE(r.value, 2);
    }

    // A save that cannot be completed reports failure and leaves nothing but
    // what was there: no folder can be made, or the written file cannot be
    // moved to its name.
    void failedSaveLeavesNoTemporaryFile()
    {
        OneInt o;
        o.value = 3;
        const std::string blocker = path("plainfile");
        putFile(blocker, Bytes("x"));
        QVERIFY(!o.WriteFile(blocker + "/sub/x.ovtf"));
        QVERIFY(!exists(blocker + "/sub/x.ovtf.tmp"));

        const std::string folderInTheWay = path("taken.ovtf");
        QVERIFY(QDir().mkpath(QString::fromStdString(folderInTheWay + "/inside")));
        QVERIFY(!o.WriteFile(folderInTheWay));
        QVERIFY(!exists(folderInTheWay + ".tmp"));
        QVERIFY(exists(folderInTheWay + "/inside"));
    }

    // A file cut short at any byte (copied from a full card, a truncated
    // backup) does not read: no record of it is made up from the missing
    // bytes, and the file is left for the user, not replaced by the next save.
    void cutShortFileDoesNotRead()
    {
        struct Records : CSerializable
        {
            std::vector<std::string> names;
            std::string tail;
            bool Serialize(IOStream &s) override
            {
                Section outer(s);
                int32_t count = s.isReading() ? 0 : int32_t(names.size());
                if (!outer.declare_fblock(&count, 4))
                    return false;
                if (s.isReading()) {
                    names.clear();
                    // As the overlay lists do: a record that fails is dropped,
                    // the others kept.
                    for (int32_t i = 0; i < count && s.good(); ++i) {
                        std::string name = "?";
                        Section record(s);
                        if (record.declare(name) && s.good())
                            names.push_back(name);
                    }
                } else {
                    for (std::string &name : names) {
                        Section record(s);
                        if (!record.declare(name))
                            return false;
                    }
                }
                Section last(s);
                return last.declare(tail);
            }
        };
        Records written;
        written.names = {"Harbour", "Buoy 7", "Anchorage"};
        written.tail = "template";
        const std::string whole = path("whole.ovtf");
        QVERIFY(written.WriteFile(whole, OV_HWND(), 0x23592A83));
        const Bytes bytes = fileBytes(whole);
        QCOMPARE(bytes.size(), 88);

        const std::string p = path("cut.ovtf");
        int compared = 0;
        for (int cut = 1; cut < bytes.size(); ++cut) {
            QFile::remove(QString::fromStdString(p));
            putFile(p, bytes.left(cut));
            Records r;
            r.names = {"mine"};
            QVERIFY2(!r.ReadFile(p, OV_HWND(), 0x23592A83), qPrintable(QString("cut at %1").arg(cut)));
            for (const std::string &name : r.names)
                QVERIFY2(name == "mine" || std::find(written.names.begin(), written.names.end(), name) !=
                                               written.names.end(),
                         qPrintable(QString("cut at %1 made up \"%2\"").arg(cut).arg(name.c_str())));
            QVERIFY(!r.WriteFile(p, OV_HWND(), 0x23592A83));
            QCOMPARE(fileBytes(p), bytes.left(cut));
            ++compared;
        }
        QCOMPARE(compared, 87);
        Records r;
        QVERIFY(r.ReadFile(whole, OV_HWND(), 0x23592A83));
        QVERIFY(r.names == written.names);
        QCOMPARE(r.tail, written.tail);
    }

    // Texts longer than a file can hold are cut at a character boundary,
    // and then save.
    void cutToFit_data()
    {
        QTest::addColumn<int>("letters"); // plain letters first
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("kept");
        const int max = CSerializable::kMaxStringLength;
        QTest::newRow("short") << 10 << QByteArray() << 10;
        QTest::newRow("at the limit") << max << QByteArray() << max;
        QTest::newRow("one byte over") << max + 1 << QByteArray() << max;
        QTest::newRow("letter of two bytes across the limit") << max - 1 << QByteArray("\xC3\xA9") << max - 1;
        QTest::newRow("sign of four bytes across the limit") << max - 2 << QByteArray("\xF0\x9F\x98\x80") << max - 2;
        QTest::newRow("letter of two bytes ending at the limit") << max - 2 << QByteArray("\xC3\xA9z") << max;
    }
    void cutToFit()
    {
        QFETCH(int, letters);
        QFETCH(QByteArray, tail);
        QFETCH(int, kept);
        std::string text(size_t(letters), 'a');
        text += tail.toStdString();
        const std::string before = text;
        QCOMPARE(CSerializable::CutToFit(text), before.size() > size_t(CSerializable::kMaxStringLength));
        QCOMPARE(int(text.size()), kept);
        QVERIFY(before.compare(0, text.size(), text) == 0);
        auto rw = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section sec(s);
            return sec.declare(text);
        });
        QVERIFY(rw.WriteFile(path("fits.ovtf")));
    }

    void readMagicForms()
    {
        const std::string p = path("magic.ovtf");
        putFile(p, Bytes::fromHex("49F2AC73BE0900000002010000"));
        QCOMPARE(CSerializable::readMagic(p), 258); // reads as a magic: a section holding only an int
        putFile(p, Bytes::fromHex("49F2AC73BE0D0000000201000003000000"));
        QCOMPARE(CSerializable::readMagic(p), 0); // more than the magic in the first section
        putFile(p, Bytes::fromHex("49F2AC7302010000"));
        QCOMPARE(CSerializable::readMagic(p), 0);
        QCOMPARE(CSerializable::readMagic(path("absent")), 0);
    }

    // Sections back-patched across buffer flushes: a file larger than the
    // stream's buffer, with sections opened before and closed after a flush.
    void largeFile()
    {
        std::vector<uint8_t> payload(3 * 1024 * 1024 + 17);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 7);
        int32_t tail = 0x0badf00d;
        auto rw = serializer([&](CSerializable::IOStream &s) {
            CSerializable::Section outer(s);
            for (int k = 0; k < 3; ++k) {
                CSerializable::Section chunk(s);
                if (!chunk.declare_fblock(payload.data() + k * 1024 * 1024, 1024 * 1024))
                    return false;
            }
            return outer.declare_vblock(payload.data() + 3 * 1024 * 1024, 17) && outer.declare_fblock(&tail, 4);
        });
        const std::string p = path("large.ovtf");
        QVERIFY(rw.WriteFile(p));
        const std::vector<uint8_t> expected = payload;
        std::fill(payload.begin(), payload.end(), 0);
        tail = 0;
        QVERIFY(rw.ReadFile(p));
        QVERIFY(payload == expected);
        QCOMPARE(tail, 0x0badf00d);
        const Bytes bytes = fileBytes(p);
        uint32_t outerLength;
        std::memcpy(&outerLength, bytes.constData() + 5, 4);
        QCOMPARE(int64_t(outerLength), int64_t(bytes.size() - 4));
        QCOMPARE(bytes.mid(9, 5).toHex(), Bytes("be05001000")); // 5 + 1 MiB
    }
};

QTEST_GUILESS_MAIN(tst_Serializable)
#include "tst_Serializable.moc"
