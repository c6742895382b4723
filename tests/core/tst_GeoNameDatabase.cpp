// The place-name file reader against byte fixtures: what opens, what is
// refused (and stays on the disk byte for byte), where a walk ends on a
// record that lies about its size, and the matching rule.
#include "core/GeoNameDatabase.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <string>

namespace {

using Db = CGeoNameDatabase;
// The size field of a record written as it should be.
constexpr int32_t kTrue = INT32_MIN;

// A place file built field by field.
struct Ovi
{
    // put32 and putDouble append the value's bytes in host byte order.
    std::string bytes;

    void put32(int32_t v) { bytes.append(reinterpret_cast<const char *>(&v), 4); }
    void putDouble(double v) { bytes.append(reinterpret_cast<const char *>(&v), 8); }

    // The header is 16 bytes: magic, version, category count and a zero word. The defaults give a
    // header the reader opens.
    static Ovi header(int32_t categories, int32_t version = 1, uint32_t magic = Db::kMagic)
    {
        Ovi o;
        o.put32(int32_t(magic));
        o.put32(version);
        o.put32(categories);
        o.put32(0);
        return o;
    }
    // `nul` false leaves the terminator out.
    Ovi &category(const std::string &name, int32_t size = kTrue, bool nul = true)
    {
        // kTrue means the record's real size: 24 fixed bytes (4 size bytes and 20 zero bytes) plus
        // the name and its NUL, so "Towns" gives 30. Any other value is written as given, to build
        // a record whose size is wrong.
        put32(size != kTrue ? size : int32_t(24 + name.size() + 1));
        bytes.append(20, '\0');
        bytes += name;
        if (nul)
            bytes += '\0';
        return *this;
    }
    Ovi &place(const std::string &name, int32_t category = 0, double lat = 50.8, double lon = -1.1,
               int32_t size = kTrue, bool nul = true)
    {
        // The fixed part is 4 size bytes, 4 category bytes and two 8-byte coordinates, again 24
        // bytes in all; "Abc" gives a 28-byte record.
        put32(size != kTrue ? size : int32_t(24 + name.size() + 1));
        put32(category);
        putDouble(lat);
        putDouble(lon);
        bytes += name;
        if (nul)
            bytes += '\0';
        return *this;
    }
};

// Reads a file back for the byte-for-byte check. A file that cannot be opened yields a marker text
// instead of its bytes.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList names(const Db &db, int category = -1, const char *text = "")
{
    QStringList out;
    const Db::geo_name_entry *e = nullptr;
    // From a null cursor, each call moves e to the next record whose category and name match.
    // Category -1 with empty text yields every record, and a null e ends the walk.
    for (db.GetNextMatchingEntry(e, category, text); e; db.GetNextMatchingEntry(e, category, text))
        out << QString::fromLatin1(e->name());
    return out;
}

} // namespace

class tst_GeoNameDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &leaf, const std::string &bytes)
    {
        const QString path = m_dir.filePath(leaf);
        QFile f(path);
        // Truncate lets every row reuse the same leaf name. A short write would leave the row
        // testing other bytes, so it stops the run.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            qFatal("cannot write the fixture");
        return path;
    }

private Q_SLOTS:
    // Whether a file opens, why not, and the names a full walk yields. The
    // reader never changes a file, whatever it thinks of it.
    void openAndWalk_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("walked");
        const int none = int(Db::OpenError::None), damaged = int(Db::OpenError::Damaged);
        auto row = [](const char *name, const Ovi &o, int error, const QStringList &walked) {
            QTest::newRow(name) << QByteArray::fromStdString(o.bytes) << error << walked;
        };
        // The 16-byte header plus the 28-byte record of "Abc" is 44 bytes. "Ab" makes 43, one byte
        // short, and that file is refused as damaged.
        row("44 bytes open", Ovi::header(0).place("Abc"), none, {"Abc"});
        row("43 bytes are refused", Ovi::header(0).place("Ab"), damaged, {});
        row("empty file", Ovi(), damaged, {});
        row("version 0", Ovi::header(0, 0).place("Abc"), none, {"Abc"});
        // The version is read signed, so -1 opens like 0; only 2 is refused as newer.
        row("version -1 (signed)", Ovi::header(0, -1).place("Abc"), none, {"Abc"});
        row("version 2 is newer", Ovi::header(0, 2).place("Abc"), int(Db::OpenError::Newer), {});
        row("foreign magic", Ovi::header(0, 1, 0x6187FEB3).place("Abc"), damaged, {});
        // Both category records are stepped over by their sizes, and the walk yields only the
        // place.
        row("categories skipped", Ovi::header(2).category("Towns").category("Peaks").place("Ryde"), none, {"Ryde"});
        // A negative count means no categories: the names start at byte 16.
        row("count -1", Ovi::header(-1).place("Ryde").place("Cowes"), none, {"Ryde", "Cowes"});
        // A count of INT32_MAX, far beyond what the file holds, makes the file damaged rather than
        // starting a long walk.
        row("count 0x7fffffff", Ovi::header(0x7fffffff).category("Towns").place("Ryde"), damaged, {});
        row("category without NUL", Ovi::header(1).category("Towns", kTrue, false).place("Ryde"), damaged, {});
        // Category sizes of 4000 (past the end), 0 and -8 each make the whole file damaged. The
        // same sizes in a name record only end the walk.
        row("category past the end", Ovi::header(1).category("Towns", 4000).place("Ryde"), damaged, {});
        row("category size 0", Ovi::header(1).category("Towns", 0).place("Ryde"), damaged, {});
        row("category size -8", Ovi::header(1).category("Towns", -8).place("Ryde"), damaged, {});
        // A bad name record ends the walk; what came before stands.
        row("name size 0", Ovi::header(0).place("Ryde").place("Cowes", 0, 0, 0, 0).place("Poole").place("Hythe"),
            none, {"Ryde"});
        row("name size -8", Ovi::header(0).place("Ryde").place("Cowes", 0, 0, 0, -8).place("Poole"), none, {"Ryde"});
        // 20 is below the 24-byte fixed part, and 24 leaves no byte for the NUL. Both end the walk
        // after Ryde, and Poole is never reached.
        row("name below its fixed part", Ovi::header(0).place("Ryde").place("Cowes", 0, 0, 0, 20).place("Poole"),
            none, {"Ryde"});
        row("name only its fixed part", Ovi::header(0).place("Ryde").place("Cowes", 0, 0, 0, 24).place("Poole"),
            none, {"Ryde"});
        // Size 200 runs past the end. Ryde and Poole before it are still yielded, and the file
        // still opens.
        row("name runs past the end", Ovi::header(0).place("Ryde").place("Poole").place("Cowes", 0, 0, 0, 200), none,
            {"Ryde", "Poole"});
        row("name without NUL at the end", Ovi::header(0).place("Ryde").place("Cowes", 0, 0, 0, kTrue, false), none,
            {"Ryde"});
        // "Southampton" needs 36 bytes. With a size of 28, only four name bytes fall inside the
        // record and its NUL lies beyond it, so the walk stops.
        row("NUL beyond its record", Ovi::header(0).place("Ryde").place("Southampton", 0, 0, 0, 28).place("Poole"),
            none, {"Ryde"});
        // The 8 trailing bytes are fewer than a 24-byte fixed part, and the walk ends after Poole
        // without any error.
        row("fixed part cut at the end", [] {
            Ovi o = Ovi::header(0).place("Ryde").place("Poole");
            o.put32(40);
            o.put32(0);
            return o;
        }(), none, QStringList{"Ryde", "Poole"});
    }
    void openAndWalk()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, error);
        QFETCH(QStringList, walked);
        const QString path = write("walk.ovi", bytes.toStdString());
        Db db;
        // Open must return true exactly when lastError is None.
        QCOMPARE(db.Open(QFile::encodeName(path).constData()), error == int(Db::OpenError::None));
        QCOMPARE(int(db.lastError()), error);
        QCOMPARE(names(db), walked);
        // The plain walk sees the same records as the match with no text.
        QStringList plain;
        const Db::geo_name_entry *e = nullptr;
        for (db.GetNextEntry(e); e; db.GetNextEntry(e))
            plain << QString::fromLatin1(e->name());
        QCOMPARE(plain, walked);
        db.Close();
        // After Close the file must equal the fixture byte for byte, whether it was refused or
        // not.
        QCOMPARE(fileBytes(path), bytes);
    }

    void missingFiles()
    {
        Db db;
        // An empty path, a null pointer, a missing file and a directory all fail to open. The test
        // expects Unreadable for the three cases it checks.
        QVERIFY(!db.Open(""));
        QCOMPARE(db.lastError(), Db::OpenError::Unreadable);
        QVERIFY(!db.Open(nullptr));
        QVERIFY(!db.Open(QFile::encodeName(m_dir.filePath("absent.ovi")).constData()));
        QCOMPARE(db.lastError(), Db::OpenError::Unreadable);
        QVERIFY(!db.Open(QFile::encodeName(m_dir.path()).constData()));
        QCOMPARE(db.lastError(), Db::OpenError::Unreadable);
        // Walks on a closed reader leave the cursor as it was.
        const Db::geo_name_entry *e = nullptr;
        db.GetNextEntry(e);
        QVERIFY(!e);
        // The reader's own address serves only as a recognisable non-null value, so an unchanged
        // pointer shows the call moved nothing.
        const auto *marker = reinterpret_cast<const Db::geo_name_entry *>(&db);
        e = marker;
        db.GetNextMatchingEntry(e, -1, "");
        QCOMPARE(e, marker);
        const Db::geo_cat_entry *c = nullptr;
        db.GetNextCategory(c);
        QVERIFY(!c);
    }

    void categoriesAndFields()
    {
        const Ovi o = Ovi::header(3)
                          .category("Towns")
                          .category("Peaks")
                          .category("Bays")
                          .place("Ryde", 0, 50.7298, -1.1607)
                          .place("Boniface Down", 1, 50.6, -1.2)
                          .place("Stray", 3)
                          .place("Nowhere", -1);
        Db db;
        QVERIFY(db.Open(QFile::encodeName(write("cats.ovi", o.bytes)).constData()));
        // headerCategoryCount is the count as stored and categoryCount the one the reader uses.
        // They agree here and differ for the negative count at the end.
        QCOMPARE(db.headerCategoryCount(), 3);
        QCOMPARE(db.categoryCount(), 3);
        QStringList cats;
        const Db::geo_cat_entry *c = nullptr;
        for (db.GetNextCategory(c); c; db.GetNextCategory(c))
            cats << QString::fromLatin1(c->name());
        QCOMPARE(cats, (QStringList{"Towns", "Peaks", "Bays"}));

        const Db::geo_name_entry *e = nullptr;
        db.GetNextEntry(e);
        QVERIFY(e);
        QCOMPARE(e->category(), 0);
        QCOMPARE(e->latitude(), 50.7298);
        QCOMPARE(e->longitude(), -1.1607);
        // A category index at the count, or negative, comes with a walk of
        // any category; the caller decides about it.
        QCOMPARE(names(db), (QStringList{"Ryde", "Boniface Down", "Stray", "Nowhere"}));
        // Category 3 equals the count, yet the walk still yields Stray for it. Bays, which no
        // place uses, yields nothing.
        QCOMPARE(names(db, 1), QStringList{"Boniface Down"});
        QCOMPARE(names(db, 3), QStringList{"Stray"});
        QCOMPARE(names(db, 2), QStringList{});

        // No categories: the category walk yields nothing.
        QVERIFY(db.Open(QFile::encodeName(write("nocats.ovi", Ovi::header(0).place("Ryde").bytes)).constData()));
        // The same reader was reopened on another file, so the category cursor starts again from
        // null.
        c = nullptr;
        db.GetNextCategory(c);
        QVERIFY(!c);
        // A stored -1 reads as no categories: categoryCount is 0 while headerCategoryCount keeps
        // -1.
        QVERIFY(db.Open(QFile::encodeName(write("negcats.ovi", Ovi::header(-1).place("Ryde").bytes)).constData()));
        QCOMPARE(db.categoryCount(), 0);
        QCOMPARE(db.headerCategoryCount(), -1);
    }

    // The text is upper case already; lower-case ASCII letters of a name
    // (0x61 to 0x7F) match it, other bytes only themselves.
    void matching_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("found");
        // Matching is a substring search, so WEST and West contain ST just as Stoke and STOKE do.
        // Text in lower case matches only names with those same lower-case bytes.
        QTest::newRow("ST") << QByteArray("ST") << QStringList{"Stoke", "WEST", "castle", "West", "STOKE"};
        QTest::newRow("st, not upper-cased") << QByteArray("st") << QStringList{"castle", "West"};
        // '{' is 0x7B and '[' is 0x5B. The 0x20 lowering covers the whole 0x61 to 0x7F range, not
        // only letters.
        QTest::newRow("bracket matches brace") << QByteArray("[X") << QStringList{"{x}"};
        // 0xE9 lies outside that range, so the name starting with 0xE9 does not match text
        // starting with 0xC9.
        QTest::newRow("accent matches only itself") << QByteArray("\xC9MILE") << QStringList{QString::fromLatin1("\xC9mile")};
        QTest::newRow("whole name") << QByteArray("CASTLE") << QStringList{"castle"};
        // Text longer than a name never matches it, while empty text matches even the empty name.
        QTest::newRow("longer than every name") << QByteArray("STOKESTOKE") << QStringList{};
        QTest::newRow("empty text: every record") << QByteArray("")
                                                  << QStringList{"Stoke", "WEST", "castle", "West", "STOKE", "{x}",
                                                                 QString::fromLatin1("\xC9mile"),
                                                                 QString::fromLatin1("\xE9mile"), ""};
    }
    void matching()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, found);
        Ovi o = Ovi::header(0);
        // An empty name still gets its NUL, which makes a 25-byte record.
        for (const char *n : {"Stoke", "WEST", "castle", "West", "STOKE", "{x}", "\xC9mile", "\xE9mile", ""})
            o.place(n);
        Db db;
        QVERIFY(db.Open(QFile::encodeName(write("match.ovi", o.bytes)).constData()));
        QCOMPARE(names(db, -1, text.constData()), found);
    }

    // 64-bit sizes: records past 4 GiB of a sparse 5 GiB file are walked, and
    // the zeros after the last record end the walk.
    void fileOver4GiB()
    {
        const qint64 size = 5LL << 30;
        // The file is sparse, so only a few pages need disk space; 64 MiB free is the bar this
        // test sets.
        if (QStorageInfo(m_dir.path()).bytesFree() < (64 << 20))
            QSKIP("no room for the sparse file's few pages");
        const QString path = m_dir.filePath("big.ovi");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(size)); // sparse: the pages are never written
        // step is just under INT32_MAX. Two such records put the third at 16 + 2 × 2147483392 =
        // 4294966800, 496 bytes short of 4 GiB.
        const int32_t step = 0x7FFFFF00;
        const qint64 at[] = {16, 16 + qint64(step), 16 + 2 * qint64(step), 16 + 2 * qint64(step) + (1LL << 30)};
        // The third record's size of 1 GiB puts the fourth at 5368708624, past 4 GiB and 496 bytes
        // before the end of the 5 GiB file. Only that last record has its true size, 36 bytes.
        const int32_t sizes[] = {step, step, 1 << 30, kTrue};
        const char *labels[] = {"First", "Second", "Third", "Beyond four"};
        QVERIFY(f.seek(0));
        Ovi head = Ovi::header(0);
        QCOMPARE(f.write(head.bytes.data(), 16), qint64(16));
        for (int i = 0; i < 4; ++i) {
            Ovi r;
            r.place(labels[i], 0, 1, 2, sizes[i]);
            QVERIFY(f.seek(at[i]));
            QCOMPARE(f.write(r.bytes.data(), qint64(r.bytes.size())), qint64(r.bytes.size()));
        }
        f.close();
        QCOMPARE(QFileInfo(path).size(), size);
        Db db;
        QVERIFY(db.Open(QFile::encodeName(path).constData()));
        QCOMPARE(db.fileSize(), size);
        // After "Beyond four" the remaining 460 bytes are zeros. They read as a size-0 record,
        // which ends the walk.
        QCOMPARE(names(db), (QStringList{"First", "Second", "Third", "Beyond four"}));
        // FOUR matches the lower-case "four" in the last name, at an offset beyond what 32 bits
        // can hold.
        QCOMPARE(names(db, -1, "FOUR"), QStringList{"Beyond four"});
        db.Close();
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(tst_GeoNameDatabase)
#include "tst_GeoNameDatabase.moc"
