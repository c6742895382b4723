/*
 * Tests the PersistantData settings store. Components subclass it and bind their fields in
 * DeclareData. LoadAll reads one personality's .ini file in the app directory as lines of the form
 * Section:key=value, and SaveAll writes modified components back. The tests cover the exact file
 * text and lenient reading of hand-edited values. They also cover merging with the file on save,
 * failures that keep modified flags and leave the file untouched, lookup by key, seeding from the
 * non-volatile folder, colour text, and the ordering of settings menus. initTestCase calls
 * ovtest::isolateUserFolders before any test touches files.
 */
#include "core/Attributes.h"
#include "core/GlobalSettingsType.h"
#include "core/GraphicsColor.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QTest>

#include <unistd.h>

namespace {

// One field of each declared kind, each starting from a distinct value so a load can be seen to
// change or keep it.
struct Values
{
    int number = 7;
    bool flag = false;
    std::string text = "default";
    uint8_t block[4] = {1, 2, 3, 4};
    double real = 2.0;
    float single = 1.5f;
    std::set<std::string> names;
    std::list<std::string> order;
    GraphicsColor color{1.0f, 0.0f, 0.0f, 1.0f};
};

class CTestComponent
{
public:
    // Each instance binds one section name to a Values by reference; the tests never register it
    // explicitly, yet LoadAll and SaveAll reach it.
    struct Persistant : PersistantData
    {
        explicit Persistant(const char *section, Values &v) : PersistantData(section), v(v) {}
        // The key names here become the part after "Section:" in the file, and the file text lists
        // them sorted.
        void DeclareData() override
        {
            Declare("number", v.number);
            Declare("flag", v.flag);
            Declare("text", v.text);
            // A fixed-size byte block needs its length and is written as hex bytes.
            Declare("block", v.block, sizeof v.block);
            Declare("real", v.real);
            Declare("single", v.single);
            Declare("names", v.names);
            Declare("order", v.order);
            Declare("color", v.color);
        }
        // A reference, so the Values must outlive the Persistant.
        Values &v;
    };
};

// Reads the whole file so the tests can compare its text exactly.
std::string settingsText(const std::string &personality)
{
    return read_whole_file(getAppDirectory() + "/" + personality + ".ini");
}

void writeSettings(const std::string &personality, const std::string &text)
{
    write_to_file(getAppDirectory() + "/" + personality + ".ini", text);
}

} // namespace

class tst_PersistantData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void fileFormatAndRoundTrip()
    {
        Values v;
        CTestComponent::Persistant p("CTest", v);
        PersistantData::LoadAll("format");
        QCOMPARE(v.number, 7); // no file: defaults stay
        v.number = 255;
        v.flag = true;
        v.text = "a b&c";
        v.real = 0.5;
        v.single = 0.5f;
        v.names = {"b", "a"};
        v.order = {"z", "y"};
        // Alpha 128/255 is byte 0x80, so the colour is written as #80FF0000 in AARRGGBB order.
        v.color.set(1.0f, 0.0f, 0.0f, 128 / 255.0f);
        p.modified = true;
        // A successful save clears the modified flag.
        QVERIFY(PersistantData::SaveAll());
        QVERIFY(!p.modified);
        // Keys are sorted, and spaces in text become + while & becomes %26. Integers are written
        // in hex, so 255 becomes 0xff, and the # of a colour is written as %23. Containers get a
        // :n count, a set in sorted order and a list in insertion order. The double and the float
        // are written as hex bytes.
        QCOMPARE(settingsText("format"),
                 std::string("CTest:block=01020304\n"
                             "CTest:color=%2380FF0000\n"
                             "CTest:flag=1\n"
                             "CTest:names:n=2\n"
                             "CTest:names[0]=a\n"
                             "CTest:names[1]=b\n"
                             "CTest:number=0xff\n"
                             "CTest:order:n=2\n"
                             "CTest:order[0]=z\n"
                             "CTest:order[1]=y\n"
                             "CTest:real=000000000000e03f\n"
                             "CTest:single=0000003f\n"
                             "CTest:text=a+b%26c\n"));
        Values fresh;
        CTestComponent::Persistant q("CTest", fresh);
        p.section = "Unused"; // only q reads CTest now
        PersistantData::LoadAll("format");
        QCOMPARE(fresh.number, 255);
        QVERIFY(fresh.flag);
        QCOMPARE(fresh.text, std::string("a b&c"));
        QCOMPARE(fresh.real, 0.5);
        QCOMPARE(fresh.single, 0.5f);
        QCOMPARE(fresh.names, (std::set<std::string>{"a", "b"}));
        QCOMPARE(fresh.order, (std::list<std::string>{"z", "y"}));
        QCOMPARE(fresh.color.ToHash(), std::string("#80FF0000"));
    }

    // Hand-edited values in the settings file.
    void handEditedValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("real");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("text");
        // The bytes of the default 2.0 in memory, as handEditedValues prints them.
        const QByteArray d = "0000000000000040";
        QTest::newRow("decimal int") << "CTest:number=255" << 255 << d << "#FFFF0000" << "default";
        // A leading 0 reads as octal: 0377 is 3*64 + 7*8 + 7 = 255.
        QTest::newRow("octal int") << "CTest:number=0377" << 255 << d << "#FFFF0000" << "default";
        // An unreadable number leaves the default 7.
        QTest::newRow("not a number") << "CTest:number=lots" << 7 << d << "#FFFF0000" << "default";
        QTest::newRow("decimal double") << "CTest:real=0.5" << 7 << QByteArray("000000000000e03f") << "#FFFF0000" << "default";
        // A single hex digit is not a whole byte, so nothing is written and 2.0 stays.
        QTest::newRow("no whole byte") << "CTest:real=1" << 7 << d << "#FFFF0000" << "default";
        // ff replaces only the first byte of 2.0 (00 00 00 00 00 00 00 40).
        QTest::newRow("first byte") << "CTest:real=ff" << 7 << QByteArray("ff00000000000040") << "#FFFF0000" << "default";
        // Each single digit becomes the high nibble: 8, F, 0, 0 give 80, F0, 00, 00.
        QTest::newRow("short colour") << "CTest:color=%238F00" << 7 << d << "#80F00000" << "default";
        QTest::newRow("rgb colour") << "CTest:color=%2300ff00" << 7 << d << "#FF00FF00" << "default";
        QTest::newRow("bad colour length") << "CTest:color=%2312345" << 7 << d << "#FFFF0000" << "default";
        // The older raw-float colour form still loads. A negative component or a short value
        // leaves the default red.
        QTest::newRow("older colour form") << "CTest:color=0000803f000000000000803f0000003f" << 7 << d << "#80FF00FF"
                                           << "default";
        QTest::newRow("older colour, negative red") << "CTest:color=000080bf000000000000803f0000003f" << 7 << d
                                                    << "#FFFF0000" << "default";
        QTest::newRow("older colour, short") << "CTest:color=0000803f00000000" << 7 << d << "#FFFF0000" << "default";
        // Comment lines are skipped, the CR is dropped and blanks around key and value are
        // trimmed, but an escaped %20 space survives.
        QTest::newRow("comment, CR LF, spaces") << "# note\r\n  CTest:text =  spaced%20 \r" << 7 << d << "#FFFF0000"
                                                << "spaced ";
        // & separates pairs within a line as well as a newline does.
        QTest::newRow("two pairs on a line") << "CTest:number=1&CTest:text=x" << 1 << d << "#FFFF0000" << "x";
    }
    void handEditedValues()
    {
        QFETCH(QString, line);
        Values v;
        CTestComponent::Persistant p("CTest", v);
        writeSettings("hand", line.toStdString() + "\n");
        PersistantData::LoadAll("hand");
        QTEST(v.number, "number");
        // Compares the raw eight bytes of the double, so a partial overwrite shows.
        QTEST(QByteArray(reinterpret_cast<const char *>(&v.real), 8).toHex(), "real");
        QTEST(QString::fromStdString(v.color.ToHash()), "color");
        QTEST(QString::fromStdString(v.text), "text");
    }

    // The save is a merge: hand edits of other sections, unknown keys and
    // left-over elements survive; comments do not.
    void saveMergesWithFile()
    {
        Values a, b;
        CTestComponent::Persistant pa("CAlpha", a);
        CTestComponent::Persistant pb("CBeta", b);
        writeSettings("merge", "# comment\nCFuture:key=kept\nCBeta:number=0x2\nCAlpha:names:n=2\nCAlpha:names[0]=p\n"
                               "CAlpha:names[1]=q\n");
        PersistantData::LoadAll("merge");
        QCOMPARE(b.number, 2);
        QCOMPARE(a.names, (std::set<std::string>{"p", "q"}));
        // Meanwhile, someone edits CBeta by hand.
        writeSettings("merge", settingsText("merge") + "CBeta:number=0x3\n");
        a.names = {"c"};
        a.text.clear(); // an empty text is left out, so the default comes back next start
        pa.modified = true;
        QVERIFY(PersistantData::SaveAll());
        const std::string text = settingsText("merge");
        QVERIFY(text.find("CFuture:key=kept\n") != std::string::npos);
        QVERIFY(text.find("CBeta:number=0x3\n") != std::string::npos);
        // names shrank to one element: the count becomes 1 and [0] is replaced, while the stale
        // [1]=q stays in the file. The next load still gives only {"c"}.
        QVERIFY(text.find("CAlpha:names:n=1\nCAlpha:names[0]=c\nCAlpha:names[1]=q\n") != std::string::npos);
        QVERIFY(text.find("CAlpha:text") == std::string::npos);
        QVERIFY(text.find("comment") == std::string::npos);
        Values again;
        CTestComponent::Persistant pc("CAlpha", again);
        // Moves pa to another section so that only pc reads CAlpha.
        pa.section = "Gone";
        PersistantData::LoadAll("merge");
        QCOMPARE(again.names, std::set<std::string>{"c"});
        QCOMPARE(again.text, std::string("default"));
    }

    void twoComponentsOneSave()
    {
        Values a, b;
        CTestComponent::Persistant pa("COne", a);
        CTestComponent::Persistant pb("CTwo", b);
        PersistantData::LoadAll("two");
        a.number = 1;
        b.number = 2;
        pa.modified = pb.modified = true;
        QVERIFY(PersistantData::SaveAll());
        const std::string text = settingsText("two");
        QVERIFY(text.find("COne:number=0x1\n") != std::string::npos);
        QVERIFY(text.find("CTwo:number=0x2\n") != std::string::npos);
    }

    void saveBeforeLoadWritesNothing()
    {
        // With no personality loaded, SaveAll reports success but writes nothing and keeps the
        // flag, and no ".ini" file appears.
        PersistantData::appname.clear();
        Values v;
        CTestComponent::Persistant p("CTest", v);
        p.modified = true;
        QVERIFY(PersistantData::SaveAll());
        QVERIFY(p.modified);
        QVERIFY(!QFile::exists(QString::fromStdString(getAppDirectory() + "/.ini")));
    }

    // A failed write keeps the modified flags, so the next save (or the one at
    // exit) still writes the change; a file that cannot be read in full is
    // not replaced by a partial merge.
    void failedSaveKeepsChanges()
    {
        Values v;
        CTestComponent::Persistant p("CTest", v);
        PersistantData::LoadAll("unwritable");
        // A folder where the temporary file would go makes every write fail, even for root.
        const std::string blocker = getAppDirectory() + "/unwritable.ini.tmp";
        QVERIFY(createPath(blocker));
        v.number = 42;
        p.modified = true;
        // The write fails and the flag stays set for a later save.
        QVERIFY(!PersistantData::SaveAll());
        QVERIFY(p.modified);
        QVERIFY(::rmdir(blocker.c_str()) == 0);
        // With the blocker removed, the same pending change is written: 42 is 0x2a.
        QVERIFY(PersistantData::SaveAll());
        QVERIFY(!p.modified);
        QVERIFY(settingsText("unwritable").find("CTest:number=0x2a") != std::string::npos);
    }

    void overlongLineBlocksSave()
    {
        Values v;
        CTestComponent::Persistant p("CTest", v);
        // One line of over a million characters. Load then save must refuse, leaving the file
        // identical byte for byte.
        const std::string original = "CKeep:a=1\nCKeep:b=" + std::string(1000001, 'x') + "\nCKeep:c=3\n";
        writeSettings("long", original);
        PersistantData::LoadAll("long");
        p.modified = true;
        QVERIFY(!PersistantData::SaveAll());
        QVERIFY(p.modified);
        QVERIFY(settingsText("long") == original);
    }

    void valueByKey()
    {
        Values v;
        CTestComponent::Persistant p("CKeyed", v);
        v.names = {"m", "n"};
        std::string out;
        // GetValue returns the text exactly as it would appear in the file, so 7 is 0x7.
        QVERIFY(PersistantData::GetValue("CKeyed:number", out));
        QCOMPARE(out, std::string("0x7"));
        QVERIFY(PersistantData::GetValue("CKeyed:names[1]", out));
        QCOMPARE(out, std::string("n"));
        QVERIFY(!PersistantData::GetValue("CNobody:number", out));
        QVERIFY(!PersistantData::GetValue("CKeyed:unknown", out));

        // Only the named setting changes; the set keeps its elements.
        QVERIFY(PersistantData::SetValue("CKeyed:number", "0x10"));
        // 0x10 reads as 16.
        QCOMPARE(v.number, 16);
        QCOMPARE(v.names, (std::set<std::string>{"m", "n"}));
        QVERIFY(p.modified);
        // Replacing index 0 of the set {m, n} gives {a, n}.
        QVERIFY(PersistantData::SetValue("CKeyed:names[0]", "a"));
        QCOMPARE(v.names, (std::set<std::string>{"a", "n"}));
        QCOMPARE(v.number, 16);
        QVERIFY(!PersistantData::SetValue("CNobody:x", "1"));

        QCOMPARE(std::string(PersistantData::Numbered("item", 12)), std::string("item[12]"));
        const std::string longName(300, 'n');
        // The name is cut to 180 characters before the index is added.
        QCOMPARE(std::string(PersistantData::Numbered(longName.c_str(), 1)), std::string(180, 'n') + "[1]");
        // Finds the component by the section before the colon; the key after it need not exist.
        QCOMPARE(PersistantData::find_persistor("CKeyed:x"), &p);
    }

    void damagedCountIsIgnored()
    {
        Values v;
        v.order = {"keep"};
        CTestComponent::Persistant p("CTest", v);
        // The count 0x7fffffff leaves the list as it was, while the count -3 leaves the set empty.
        writeSettings("count", "CTest:order:n=0x7fffffff\nCTest:names:n=-3\n");
        v.names = {"gone"};
        PersistantData::LoadAll("count");
        QCOMPARE(v.order, std::list<std::string>{"keep"});
        QVERIFY(v.names.empty());
    }

    void seededFromResourcesOrNonVolatileFolder()
    {
        // No seed anywhere: the path is still returned and nothing exists.
        const std::string path = PersistantData::Filename("noseed");
        // The path is returned even when the file does not exist.
        QCOMPARE(path, getAppDirectory() + "/noseed.ini");
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
        const std::string nv = getNonVolatileDirectory();
        QVERIFY(createPath(nv));
        // A seed in the non-volatile folder is loaded and copied into the app directory with the
        // same text.
        write_to_file(nv + "/seeded.ini", "CTest:number=0x5\n");
        Values v;
        CTestComponent::Persistant p("CTest", v);
        PersistantData::LoadAll("seeded");
        QCOMPARE(v.number, 5);
        QCOMPARE(settingsText("seeded"), std::string("CTest:number=0x5\n"));
    }

    void colourText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hash");
        QTest::newRow("#RGB") << "#F00" << "#FFF00000";
        QTest::newRow("#ARGB") << "#8F00" << "#80F00000";
        QTest::newRow("#RRGGBB") << "#12aB34" << "#FF12AB34";
        QTest::newRow("#AARRGGBB") << "#80ff0000" << "#80FF0000";
        // A non-hex digit counts as 0: 1, G, 2 give 10, 00, 20 with alpha FF.
        QTest::newRow("bad digit is 0") << "#1G2" << "#FF100020";
        QTest::newRow("six characters") << "#12345" << "invalid";
        QTest::newRow("no hash") << "FF0000" << "invalid";
        QTest::newRow("empty") << "" << "invalid";
    }
    void colourText()
    {
        QFETCH(QString, text);
        QFETCH(QString, hash);
        GraphicsColor c;
        c.SetHash(text.toStdString());
        // An invalid colour is mapped to the word "invalid" so every row compares as text.
        QCOMPARE(c.isValid() ? QString::fromStdString(c.ToHash()) : QString("invalid"), hash);
    }

    void settingsMenuOrder()
    {
        // Each entry has a title and an order number.
        CGlobalSettingsType units("Units", 60);
        CGlobalSettingsType about("About", 100);
        CGlobalSettingsType map("Map Options", 10);
        CGlobalSettingsType display("Display Options", 30);
        CGlobalSettingsType route("Route Settings", 31);
        CGlobalSettingsType sameAsDisplay("Later", 30);
        const std::set<const CGlobalSettingsType *> mine = {&units, &about, &map, &display, &route, &sameAsDisplay};
        QStringList titles;
        // Other entries may be in the list too, so only these six are picked out.
        for (auto *e = CGlobalSettingsType::head; e; e = e->next)
            if (mine.count(e))
                titles << QString::fromStdString(e->title);
        // The list runs in ascending order number. With equal numbers, the later-constructed
        // "Later" comes before "Display Options".
        QCOMPARE(titles, (QStringList{"Map Options", "Later", "Display Options", "Route Settings", "Units", "About"}));
        // With a null menu, addMenu answers false.
        QVERIFY(!units.addMenu(nullptr, "Settings:", OV_HWND()));
    }
};

QTEST_GUILESS_MAIN(tst_PersistantData)
#include "tst_PersistantData.moc"
