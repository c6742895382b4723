// The saved-data formats checked against an independent Python reader and
// writer (tests/core/ovformats.py, written from the format tables): bytes
// the program writes decode there, and bytes written there read here.
#include "core/Attributes.h"
#include "core/GraphicsColor.h"
#include "core/PersistantData.h"
#include "core/Serializable.h"
#include "core/TypeFileIn.h"
#include "core/TypeFileOut.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <list>

namespace {

// Runs the Python reader/writer script with the given arguments and waits up to ovtest::kHangMs.
// On a timeout or a nonzero exit it logs the script's stderr and returns an undefined value, whose
// toObject() is empty, so the caller's checks fail instead of crashing. Otherwise it parses stdout
// as one JSON object.
QJsonValue runPython(const QStringList &arguments)
{
    QProcess p;
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + "/tests/core/ovformats.py"} + arguments);
    if (!p.waitForFinished(ovtest::kHangMs) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return QJsonValue();
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Compact JSON text, so that a whole schema or value list goes to the script as a single
// command-line argument.
QString json(const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

// A polymorphic record whose type id is whatever its constructor is given; its data is one section
// holding the name. A record written with an id other than 78 has no type on the reading side that
// can create it.
struct Record : CSerializable
{
    int id;
    std::string name;
    explicit Record(int i = 78) : id(i) {}
    int GetTypeId() const override { return id; }
    bool Serialize(IOStream &s) override
    {
        Section sec(s);
        return sec.declare(name);
    }
    struct cType : Type
    {
        // Creates records as type 78, the only id that the Python schemas below give a layout for.
        cType() : Type(78) {}
        CSerializable *Create() override { return new Record; }
    };
};
// The one instance at namespace scope. OlderReader casts every object that ReadPolymorphic gives
// back to Record.
Record::cType recordType;

// Fields of every kind, a nested section and a list of records.
struct ReaderSample : CSerializable
{
    int32_t i = 258;
    double d = 0.5;
    float f = -1.25f;
    std::string text = "h\xc3\xa9llo";
    std::string file;
    uint8_t block[3] = {0xde, 0xad, 0x01};
    int32_t array[2] = {1, -2};
    GraphicsColor color{1.0f, 0.5f, 0.25f, 0.125f};
    int32_t nested = 7;
    std::vector<std::string> names = {"one", "unknown", "three"};
    // Section b is opened while section a is still open, so it lands as a's last field; this
    // matches the nested section at the end of the first schema entry. The list section stays open
    // until return and holds the three records.
    bool Serialize(IOStream &s) override
    {
        {
            Section a(s);
            // The fixed-block sizes 4, 8 and 4 match i32, f64 and f32. declare_array(array, 4, 2)
            // writes two 4-byte elements, so -2 comes back as "feffffff".
            if (!(a.declare_fblock(&i, 4) && a.declare_fblock(&d, 8) && a.declare_fblock(&f, 4) && a.declare(text) &&
                  a.declarefilename(file) && a.declare_vblock(block, 3) && a.declare_array(array, 4, 2) &&
                  a.declarecolor(color)))
                return false;
            Section b(s);
            if (!b.declare_fblock(&nested, 4))
                return false;
        }
        Section list(s);
        for (size_t k = 0; k < names.size(); ++k) {
            // The middle record gets id 9999, so the Python side reports it as skipped rather than
            // decoded.
            Record r(k == 1 ? 9999 : 78);
            r.name = names[k];
            if (!r.WritePolymorphic(s))
                return false;
        }
        return true;
    }
};

// An older reader: one section of an int and a string, then records.
struct OlderReader : CSerializable
{
    int32_t a = 0;
    std::string s;
    std::vector<std::string> names;
    // The first section declares only an int and a string. The file written by Python adds an f64
    // and a nested section there, and the test expects reading to go on with the list section
    // after `first` closes.
    bool Serialize(IOStream &stream) override
    {
        {
            Section first(stream);
            if (!first.declare_fblock(&a, 4) || !first.declare(s))
                return false;
        }
        Section list(stream);
        // Reads records up to the list section's end. A null object with a good stream is one of
        // an unknown type (5150) and is passed over. A null object with a bad stream fails the
        // read.
        while (stream.position() < list.end()) {
            std::unique_ptr<CSerializable> object(ReadPolymorphic(stream));
            if (object)
                names.push_back(static_cast<Record *>(object.get())->name);
            else if (!stream.good())
                return false;
        }
        return true;
    }
};

// Saved keys appear as "CIndependent:<name>", as the checks below read them.
struct Settings : PersistantData
{
    Settings() : PersistantData("CIndependent") {}
    int number = -2;
    bool flag = true;
    // Leading space, '&', '%', a UTF-8 character and '=' test how the text format escapes values.
    std::string text = " spaced & 100% \xc3\xbc=";
    double real = 0.5;
    std::list<std::string> items;
    // Alpha 128/255 with full red gives "#80FF0000", alpha first.
    GraphicsColor color{1.0f, 0.0f, 0.0f, 128 / 255.0f};
    void DeclareData() override
    {
        Declare("number", number);
        Declare("flag", flag);
        Declare("text", text);
        Declare("real", real);
        Declare("items", items);
        Declare("color", color);
    }
};

} // namespace

class tst_IndependentReader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        // A trivial Python run, done first so that a missing interpreter fails once with a clear
        // message.
        QVERIFY2(QProcess::execute(ovtest::python(), {"-c", "pass"}) == 0, "python3 (scripts/packages.txt) is needed");
    }

    void serialisedFileDecodesInPython()
    {
        ReaderSample sample;
        // The filename field points inside the temporary folder; Python must give back that full
        // path (the check on first.at(4)).
        sample.file = m_dir.filePath("charts/a.ztl").toStdString();
        const QString path = m_dir.filePath("sample.ovtf");
        QVERIFY(sample.WriteFile(path.toStdString(), OV_HWND(), 0x23592A83));
        // Mirrors Serialize. The first section has eight fields plus a nested section of one i32;
        // the second holds the records, with a layout given only for id 78.
        const QJsonArray schema{
            QJsonObject{{"section", QJsonArray{"i32", "f64", "f32", "str", "fname", "vblock:3", "array:4:2", "color",
                                               QJsonObject{{"section", QJsonArray{"i32"}}}}}},
            QJsonObject{{"section", QJsonArray{QJsonObject{{"records", QJsonObject{{"78", QJsonArray{QJsonObject{
                                                                                       {"section", QJsonArray{"str"}}}}}}}}}}}};
        const QJsonObject out = runPython({"read-ovtf", json(schema), path, "0x23592A83"}).toObject();
        QVERIFY2(!out.contains("failed"), qPrintable(out.value("failed").toString()));
        const QJsonArray values = out.value("values").toArray();
        const QJsonArray first = values.at(0).toArray();
        QCOMPARE(first.at(0).toInt(), 258);
        QCOMPARE(first.at(1).toDouble(), 0.5);
        QCOMPARE(first.at(2).toDouble(), -1.25);
        QCOMPARE(first.at(3).toString(), QString::fromUtf8("h\xc3\xa9llo"));
        QCOMPARE(first.at(4).toString(), m_dir.filePath("charts/a.ztl"));
        QCOMPARE(first.at(5).toString(), QString("dead01"));
        QCOMPARE(first.at(6).toArray(), (QJsonArray{"01000000", "feffffff"}));
        QCOMPARE(first.at(7).toArray(), (QJsonArray{1.0, 0.5, 0.25, 0.125}));
        QCOMPARE(first.at(8).toArray(), QJsonArray{7});
        // values[1] is the list section, and its first item is the array of records.
        const QJsonArray records = values.at(1).toArray().at(0).toArray();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).toObject().value("values").toArray().at(0).toArray().at(0).toString(), QString("one"));
        QVERIFY(records.at(1).toObject().value("skipped").toBool());
        QCOMPARE(records.at(2).toObject().value("values").toArray().at(0).toArray().at(0).toString(), QString("three"));
        // "end" tells that Python's reading came out exactly at the end of the file.
        QVERIFY(out.value("end").toBool());
        // The file is named relative to its folder inside the file.
        QVERIFY(QFile(path).open(QIODevice::ReadOnly));
    }

    // A file from a "newer version" written in Python: an extra field, an
    // extra nested section and a record of an unknown type.
    void newerFileFromPythonReads()
    {
        const QString path = m_dir.filePath("newer.ovtf");
        const QJsonArray schema{
            QJsonObject{{"section", QJsonArray{"i32", "str", "f64", QJsonObject{{"section", QJsonArray{"i32"}}}}}},
            QJsonObject{{"section", QJsonArray{QJsonObject{{"records", QJsonObject{{"78", QJsonArray{QJsonObject{
                                                                                       {"section", QJsonArray{"str"}}}}}}}}}}}};
        // The values follow the schema. The record with id 5150 is given as raw bytes because the
        // schema has no layout for it.
        const QJsonArray values{
            QJsonArray{41, "forty-one", 2.5, QJsonArray{3}},
            QJsonArray{QJsonArray{QJsonObject{{"id", 78}, {"values", QJsonArray{QJsonArray{"x"}}}},
                                  QJsonObject{{"id", 5150}, {"raw", "0102030405"}},
                                  QJsonObject{{"id", 78}, {"values", QJsonArray{QJsonArray{"y"}}}}}}};
        QVERIFY(runPython({"write-ovtf", json(schema), json(values), path, "0x1234"}).toObject().value("written").toBool());
        OlderReader r;
        QVERIFY(r.ReadFile(path.toStdString(), OV_HWND(), 0x1234));
        QCOMPARE(r.a, 41);
        QCOMPARE(r.s, std::string("forty-one"));
        QCOMPARE(r.names, (std::vector<std::string>{"x", "y"}));
        QVERIFY(!r.ReadFile(path.toStdString(), OV_HWND(), 0x4321)); // another kind of file
    }

    void settingsFileDecodesInPython()
    {
        Settings settings;
        // Loads first, so that the fields set next are the ones SaveAll writes.
        PersistantData::LoadAll("independent");
        settings.items = {"b a", "#x"}; // an absent count loaded as an empty list
        settings.modified = true;
        QVERIFY(PersistantData::SaveAll());
        const QString path = QString::fromStdString(PersistantData::Filename());
        const QJsonObject out = runPython({"read-ini", path}).toObject();
        CAttributes here;
        QVERIFY(here.AddFile(path.toStdString()));
        // Python and CAttributes must find the same number of keys, with equal text for each key.
        QCOMPARE(size_t(out.size()), here.size());
        for (const auto &[key, value] : here.pairs())
            QCOMPARE(out.value(QString::fromStdString(key)).toString(), QString::fromStdString(value));
        QCOMPARE(out.value("CIndependent:text").toString(), QString::fromUtf8(" spaced & 100% \xc3\xbc="));
        // -2 is saved as its 32-bit hex. 0.5 is saved as its eight little-endian bytes:
        // "000000000000e03f".
        QCOMPARE(out.value("CIndependent:number").toString(), QString("0xfffffffe"));
        QCOMPARE(out.value("CIndependent:real").toString(), QString("000000000000e03f"));
        QCOMPARE(out.value("CIndependent:color").toString(), QString("#80FF0000"));
        QCOMPARE(out.value("CIndependent:items[0]").toString(), QString("b a"));
    }

    void typedStreamBothWays()
    {
        const QString path = m_dir.filePath("typed.bin");
        {
            CTypeFileOut out(path.toStdString());
            std::string wide = "Ab\xc3\xa9", narrow = "xyz";
            uint8_t block[3] = {1, 2, 3};
            int size = 3;
            out.declaremagic(0x319E8613);
            out.declare(wide);
            // The switch affects only the strings declared after it, which is why the schema has
            // "str" and then "nstr".
            out.wide_strings = false;
            out.declare(narrow);
            out.declaresize(block, size);
            QVERIFY(out.Close());
        }
        const QJsonArray schema{"i32", "str", "nstr", "size:3"};
        const QJsonObject out = runPython({"read-typed", json(schema), path}).toObject();
        QCOMPARE(out.value("values").toArray(),
                 (QJsonArray{0x319E8613, QString::fromUtf8("Ab\xc3\xa9"), "xyz", "010203"}));
        QVERIFY(out.value("end").toBool());

        const QString back = m_dir.filePath("typed2.bin");
        QVERIFY(runPython({"write-typed", json(schema), json(QJsonArray{7, "\xc3\xa9t\xc3\xa9", "n", "0a0b"}), back})
                    .toObject()
                    .value("written")
                    .toBool());
        CTypeFileIn in(back.toStdString());
        int32_t magic;
        std::string wide, narrow;
        uint8_t block[4] = {};
        // On input, size is the buffer's capacity. After reading the two bytes "0a0b" it becomes
        // 2, and block[1] holds 0x0b.
        int size = 4;
        QVERIFY(in.declare(&magic, 4) && in.declare(wide));
        in.wide_strings = false;
        QVERIFY(in.declare(narrow) && in.declaresize(block, size));
        QCOMPARE(magic, 7);
        QCOMPARE(wide, std::string("\xc3\xa9t\xc3\xa9"));
        QCOMPARE(narrow, std::string("n"));
        QCOMPARE(size, 2);
        QCOMPARE(int(block[1]), 0x0b);
    }
};

QTEST_GUILESS_MAIN(tst_IndependentReader)
#include "tst_IndependentReader.moc"
