/*
 * Checks CAttributes, a store of string keys and values, and the text helpers it is built on. In
 * the escaping, a space becomes '+' and other bytes outside a kept set become lowercase %hh.
 * Values are trimmed and unescaped when pairs are parsed from '&'-joined text or from file lines.
 * The tests cover the typed setters and getters, the file round trip and the line-length limit.
 * writeTemp and readAll move raw bytes to and from files in a temporary folder.
 */
#include "core/Attributes.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Binary mode keeps CR LF endings and NUL bytes exactly as given.
std::string writeTemp(const QTemporaryDir &dir, const char *name, const std::string &bytes)
{
    const std::string path = dir.filePath(name).toStdString();
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string readAll(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    // A marker string instead of an empty one, so a file that was never written cannot pass as an
    // empty file.
    if (!f)
        return "<missing>";
    std::string s = read_text_file(f);
    std::fclose(f);
    return s;
}

} // namespace

class tst_Attributes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ovtest::isolateUserFolders(); }

    void escaping_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("escaped");
        // The space becomes '+', while '&', '/' and bytes above ASCII become lowercase %hh.
        QTest::newRow("utf8 and reserved") << QByteArray("a b&c/\xc3\xbc") << QByteArray("a+b%26c%2f%c3%bc");
        QTest::newRow("kept set") << QByteArray("Az09$-_.!*'()") << QByteArray("Az09$-_.!*'()");
        QTest::newRow("controls") << QByteArray("\n\r\t=%+", 6) << QByteArray("%0a%0d%09%3d%25%2b");
        // The explicit length keeps the embedded NUL, which the literal alone would cut off at
        // "a".
        QTest::newRow("nul byte") << QByteArray("a\0b", 3) << QByteArray("a%00b");
    }
    void escaping()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, escaped);
        // Built with the size so that a NUL byte in the plain column survives into the
        // std::string.
        const std::string p(plain.constData(), size_t(plain.size()));
        QCOMPARE(QByteArray::fromStdString(escape_string(p)), escaped);
        QCOMPARE(QByteArray::fromStdString(unescape_string(escaped.toStdString())), plain);
    }

    void unescaping_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // A '%' with fewer than two characters after it is dropped along with them. A '%' followed
        // by a pair that is not hex is kept as it stands.
        QTest::newRow("trailing percent") << "100%" << "100";
        QTest::newRow("one char after percent") << "100%4" << "100";
        QTest::newRow("not hex kept") << "50%zz" << "50%zz";
        QTest::newRow("half hex kept") << "%4g!" << "%4g!";
        QTest::newRow("upper hex and plus") << "a%41+b" << "aA b";
        QTest::newRow("lower hex") << "%6a" << "j";
    }
    void unescaping()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(QString::fromStdString(unescape_string(in.toStdString())), out);
    }

    void unescapeMultipleAndTrim()
    {
        // Unescaping repeats: "%2541" becomes "%41" and then "A".
        QCOMPARE(unescape_multiple("%2541"), std::string("A"));
        std::string t = " \t\r\nx y\n\r ";
        TrimSpaces(t);
        QCOMPARE(t, std::string("x y"));
        t = " \t ";
        TrimSpaces(t);
        QCOMPARE(t, std::string());
        QCOMPARE(convert_hex_digit('F'), 15);
        // A character that is not a hex digit converts to 0.
        QCOMPARE(convert_hex_digit('g'), 0);
    }

    void addString()
    {
        CAttributes a;
        // Pairs split on '&' and are trimmed, so " k1 = v%20x " gives k1 = "v x". The pairs "k2="
        // (empty value), "=v3" (empty key) and "k4" (no '=') are not stored, which leaves size 1.
        a.AddString(" k1 = v%20x & k2=&=v3 & k4");
        QCOMPARE(a.size(), size_t(1));
        QCOMPARE(a.Get("k1"), std::string("v x"));
        // An escaped space at either end survives the trimming; a later pair wins.
        a.AddString("k1=%20a%20&k1=b+&k5= c=d ");
        // "b+" is trimmed first and then unescaped, so the '+' becomes a trailing space that
        // stays. The later k1 replaces the earlier one.
        QCOMPARE(a.Get("k1"), std::string("b ")); // trimmed before unescaping
        // Only the first '=' splits the pair, so the value keeps its inner '='.
        QCOMPARE(a.Get("k5"), std::string("c=d"));
        a.AddString("k6=%20a%20");
        QCOMPARE(a.Get("k6"), std::string(" a "));
    }

    void typedValues()
    {
        CAttributes a;
        a.SetInt("i", -2);
        // Stored as 32-bit hex: -2 is 0xfffffffe, and GetInt reads it back as -2.
        QCOMPARE(a.Get("i"), std::string("0xfffffffe"));
        QCOMPARE(a.GetInt("i", 0), -2);
        a.SetInt("m", -1);
        QCOMPARE(a.Get("m"), std::string("0xffffffff"));
        QCOMPARE(a.GetInt("m", 0), -1);
        a.Set("o", "010");
        // A leading 0 is read as octal, so "010" gives 8.
        QCOMPARE(a.GetInt("o", 0), 8);
        a.Set("bad", "x12");
        QCOMPARE(a.GetInt("bad", 7), 7);
        QCOMPARE(a.GetInt("absent", 9), 9);
        a.SetIntD("d", -5);
        QCOMPARE(a.Get("d"), std::string("-5"));

        a.SetDecimal("x", 1);
        // SetDecimal always writes nine decimal places.
        QCOMPARE(a.Get("x"), std::string("1.000000000"));
        a.SetDecimal("y", 0.1);
        QCOMPARE(a.GetDecimal("y", 0), 0.1);
        QCOMPARE(a.GetDecimal("bad", 2.5), 2.5);

        a.Set("t", "true");
        a.Set("f", "0");
        QVERIFY(a.GetBool("t"));
        QVERIFY(!a.GetBool("f"));
        QVERIFY(!a.GetBool("absent"));

        uint8_t buf[8] = {0};
        a.Set("h", "0aff1");
        // Hex digits are read in pairs: "0a" is 10 and "ff" is 255. The odd trailing digit is not
        // counted, so 2 bytes are returned.
        QCOMPARE(a.GetData("h", buf, 8), 2);
        QCOMPARE(int(buf[0]), 10);
        QCOMPARE(int(buf[1]), 255);
        const uint8_t bytes[3] = {0, 0x7f, 0xa0};
        a.SetData("raw", bytes, 3);
        QCOMPARE(a.Get("raw"), std::string("007fa0"));
        // The buffer length 2 limits the read to 2 of the 3 stored bytes.
        QCOMPARE(a.GetData("raw", buf, 2), 2);
        a.SetData("none", bytes, 0);
        QCOMPARE(a.Get("none"), std::string());

        a.SetNumberedInt("arr", 3, 16);
        // A numbered key is stored as "name[index]", with the value in hex.
        QCOMPARE(a.Get("arr[3]"), std::string("0x10"));
        QCOMPARE(a.GetNumberedInt("arr", 3), 16);
    }

    void emptyValueCountsAsAbsent()
    {
        CAttributes a;
        a.Set("e", "");
        a.Set("k", "v");
        QVERIFY(!a.Has("e"));
        // An empty stored value makes Has() false, yet GetStr returns the empty value, not the
        // default. The default is returned only for a key that was never set.
        QCOMPARE(a.GetStr("e", "def"), std::string());
        QCOMPARE(a.GetStr("absent", "def"), std::string("def"));
        std::string out = "keep";
        QVERIFY(!a.GetIfPresent("absent", out));
        QCOMPARE(out, std::string("keep"));
        QCOMPARE(a.ToString(), std::string("k=v"));
        a.Set("a b", "x y&");
        // ToString leaves out empty values and escapes values but not the space in the key, with
        // keys in sorted order.
        QCOMPARE(a.ToString(), std::string("a b=x+y%26&k=v"));
        // ToText joins the unescaped pairs with newlines.
        QCOMPARE(a.ToText(), std::string("a b=x y&\nk=v"));
        CAttributes b;
        b.Add(a);
        // Add copies across only the pairs that have a value.
        QVERIFY(!b.pairs().count("e"));
        a.Clear("k");
        QVERIFY(!a.Has("k"));
    }

    // Comment and blank lines, CR LF endings, NUL bytes, several pairs on a line.
    void fileRoundTrip()
    {
        QTemporaryDir dir;
        const std::string in = writeTemp(dir, "in.ini",
                                         std::string("  #k=v\n \t \nk=v\r\nb=1&c=%41\nn=a\0b\nlast=no-newline", 47));
        CAttributes a;
        QVERIFY(a.AddFile(in));
        QCOMPARE(a.Get("k"), std::string("v"));
        QCOMPARE(a.Get("c"), std::string("A"));
        // The NUL byte is dropped from the value, so "a\0b" reads as "ab".
        QCOMPARE(a.Get("n"), std::string("ab"));
        QCOMPARE(a.Get("last"), std::string("no-newline"));
        // The five keys are k, b, c, n and last; the '#' line and the blank line add nothing.
        QCOMPARE(a.size(), size_t(5));
        QVERIFY(!a.AddFile(dir.filePath("missing").toStdString()));

        a.Set("z", "é x");
        const std::string out = dir.filePath("out.ini").toStdString();
        QVERIFY(a.ToFile(out));
        // ToFile writes one escaped pair per line in key order, with a newline after each line.
        QCOMPARE(readAll(out), std::string("b=1\nc=A\nk=v\nlast=no-newline\nn=ab\nz=%c3%a9+x\n"));
        CAttributes back;
        QVERIFY(back.AddFile(out));
        QVERIFY(back == a);
        QVERIFY(!a.ToFile(dir.filePath("no/such/folder/x.ini").toStdString()));
    }

    void readLine()
    {
        QTemporaryDir dir;
        FILE *f = std::fopen(writeTemp(dir, "empty", "").c_str(), "rb");
        std::string line = "x";
        // An empty file gives one empty line; the next call returns false.
        QVERIFY(read_line(f, line)); // an empty file gives one empty line
        QCOMPARE(line, std::string());
        QVERIFY(!read_line(f, line));
        std::fclose(f);
        QVERIFY(!read_line(nullptr, line));

        // An over-long line ends the reading of the file, and AddFile says so.
        const std::string path = writeTemp(dir, "long", "a=1\nb=" + std::string(1000001, 'x') + "\nc=3\n");
        CAttributes a;
        bool complete = true;
        QVERIFY(a.AddFile(path, complete));
        QVERIFY(!complete);
        QCOMPARE(a.Get("a"), std::string("1"));
        QVERIFY(!a.Has("c"));
        const std::string fits = writeTemp(dir, "fits", "b=" + std::string(999998, 'x') + "\nc=3");
        CAttributes b;
        QVERIFY(b.AddFile(fits, complete));
        QVERIFY(complete);
        QCOMPARE(b.Get("c"), std::string("3"));
    }

    // Numbers use '.' whatever the user's locale says.
    void localeIndependent()
    {
        const char *old = std::setlocale(LC_NUMERIC, nullptr);
        // Copies the locale name, because a later setlocale call may overwrite the string that the
        // pointer refers to.
        const std::string saved = old ? old : "C";
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
            QSKIP("no locale with a decimal comma installed");
        CAttributes a;
        a.SetDecimal("x", 2.5);
        QCOMPARE(a.Get("x"), std::string("2.500000000"));
        QCOMPARE(a.GetDecimal("x", 0), 2.5);
        // Puts back the locale that was saved at the start.
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
};

QTEST_GUILESS_MAIN(tst_Attributes)
#include "tst_Attributes.moc"
