// Strings, natural order, splitters, URLs, name templates with dates (checked
// against date(1) in several time zones and under a faked clock), Latin-1 and
// UTF-8, byte counts, environment, change-tracking setters and rectangles.
#include "core/utils.h"

#include "core/Geometry.h"
#include "core/GraphicsColor.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <algorithm>
#include <ctime>

namespace {

// Comparing as QByteArray checks the exact bytes and prints them readably when a comparison fails.
QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

// Keeps order and empty strings, so empty fields from the splitters show up in the comparisons.
QStringList Q(const std::vector<std::string> &v)
{
    QStringList l;
    for (const std::string &s : v)
        l << QString::fromStdString(s);
    return l;
}

// date(1) in the given time zone, for a time in seconds since 1970.
QString dateTool(const QByteArray &tz, qint64 time, const QString &format)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TZ is set only in the child's environment; this process keeps its own zone.
    env.insert("TZ", QString::fromLatin1(tz));
    p.setProcessEnvironment(env);
    p.start("date", {"-d", "@" + QString::number(time), "+" + format});
    // The result of the wait is not checked; on a timeout, whatever was read so far (possibly
    // nothing) is returned.
    p.waitForFinished(ovtest::kHangMs);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Sets TZ for this process and calls tzset so the C library rereads it; without tzset, local-time
// conversions may keep the old zone.
void setTimeZone(const QByteArray &tz)
{
    qputenv("TZ", tz);
    tzset();
}

// Environment variable that marks the copy of this test binary run by fakeClock as the child
// process.
constexpr const char *kFakeClockChild = "OV_FAKE_CLOCK_CHILD";

} // namespace

class tst_utils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // trimSpaces removes spaces, tabs, CR and LF from both ends but keeps the inner space, and a
    // text that is all blanks becomes empty.
    void caseAndTrim()
    {
        std::string s = "MiXed 1.Ä";
        make_string_lower_case(s);
        // Only the ASCII letters are lowered; the multibyte bytes at the end are expected
        // unchanged.
        QCOMPARE(B(s), QByteArray("mixed 1.\xC3\x84"));
        QCOMPARE(string_tolower("ABC"), std::string("abc"));
        QCOMPARE(trimSpaces(" \t\r\n a b \n"), std::string("a b"));
        QCOMPARE(trimSpaces(" \t "), std::string());
    }

    // string_starts_with compares with case, while string_ends_with ignores it. An empty prefix or
    // suffix always matches, and a text shorter than the prefix never does.
    void startsEnds()
    {
        QVERIFY(string_starts_with("ovmap://view", "ovmap:"));
        QVERIFY(!string_starts_with("ovmap://view", "OVMAP:"));
        QVERIFY(string_starts_with("x", ""));
        QVERIFY(!string_starts_with("ov", "ovmap"));
        QVERIFY(string_ends_with("CHART.ZTL", ".ztl"));
        QVERIFY(!string_ends_with("ztl", ".ztl"));
        QVERIFY(string_ends_with("a", ""));
    }

    // The results are expected to be exactly -1, 0 or 1. "b" against "A" gives 1, so case is
    // folded before comparing, and a byte above 127 orders before 'A'.
    void compareIgnoringCase_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("case") << QByteArray("abc") << QByteArray("ABC") << 0;
        QTest::newRow("prefix") << QByteArray("ab") << QByteArray("abc") << -1;
        QTest::newRow("b A") << QByteArray("b") << QByteArray("A") << 1;
        QTest::newRow("high bytes first") << QByteArray("\xC3") << QByteArray("A") << -1;
        QTest::newRow("empty") << QByteArray("") << QByteArray("") << 0;
    }
    void compareIgnoringCase()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, result);
        QCOMPARE(_tcsicmp(a.constData(), b.constData()), result);
    }

    // The needle is expected already in upper case: the text is matched without regard to case,
    // but a lower-case needle finds nothing even in "Harbour". A match returns a pointer into the
    // text. An empty needle returns the text itself unless the text is empty too, and a needle
    // longer than the text returns null.
    void search()
    {
        const char *text = "Harbour Marina";
        // "Harbour " is eight characters, so "Marina" starts at text + 8.
        QCOMPARE(stristr_upper(text, "MARINA"), text + 8);
        QCOMPARE(stristr_upper("Harbour", "harbour"), nullptr);
        QCOMPARE(stristr_upper("HARBOUR", "HARBOUR") != nullptr, true);
        const char *x = "x";
        QCOMPARE(stristr_upper(x, ""), x);
        QCOMPARE(stristr_upper("", ""), nullptr);
        QCOMPARE(stristr_upper("abc", "ABCD"), nullptr);
        QVERIFY(findNocase("Old Harbour", "HARB"));
        QVERIFY(!findNocase("Old Harbour", "harb"));
    }

    // Digit runs compare by value, so leading zeros are ignored, and letters compare without case.
    // When two numbers are equal, the rest decides, so in "p10q" against "p010r", q before r gives
    // -1. A digit sorts before a letter, and a prefix sorts before the longer text.
    void naturalOrder_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("route 9 10") << QByteArray("Route 9") << QByteArray("route 10") << -1;
        QTest::newRow("leading zero") << QByteArray("a1b") << QByteArray("a01b") << 0;
        QTest::newRow("empty") << QByteArray("") << QByteArray("a") << -1;
        QTest::newRow("map2 map10") << QByteArray("Map2") << QByteArray("map10") << -1;
        QTest::newRow("x01 x1") << QByteArray("x01") << QByteArray("x1") << 0;
        QTest::newRow("prefix") << QByteArray("abc") << QByteArray("abcd") << -1;
        QTest::newRow("longer first") << QByteArray("abcd") << QByteArray("abc") << 1;
        QTest::newRow("digit vs letter") << QByteArray("a1") << QByteArray("aa") << -1;
        QTest::newRow("after equal numbers") << QByteArray("p10q") << QByteArray("p010r") << -1;
        QTest::newRow("same") << QByteArray("Chart 7") << QByteArray("chart 7") << 0;
    }
    void naturalOrder()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, result);
        // The C-string and std::string forms must agree on every row.
        QCOMPARE(alnumcmp(a.constData(), b.constData()), result);
        QCOMPARE(CompareAlphaNumeric(a.toStdString(), b.toStdString()), result);
    }

    // "Map 2a" comes before "Map 02b" because 2 and 02 are equal and 'a' < 'b'. "map 2" precedes
    // "Map 2a" as its prefix, and "chart" leads because case is ignored.
    void naturalSort()
    {
        std::vector<std::string> names{"Map 10", "map 2", "Map 1", "chart", "Map 02b", "Map 2a"};
        std::sort(names.begin(), names.end(),
                  [](const std::string &a, const std::string &b) { return CompareAlphaNumeric(a, b) < 0; });
        QCOMPARE(Q(names), (QStringList{"chart", "Map 1", "map 2", "Map 2a", "Map 02b", "Map 10"}));
    }

    void splitters()
    {
        std::vector<std::string> p{"kept"};
        // Results are appended, so "kept" stays first. A single-character delimiter keeps every
        // empty field, including the trailing one, so "a;;b;" gives four fields.
        break_string_args("a;;b;", ';', p);
        QCOMPARE(Q(p), (QStringList{"kept", "a", "", "b", ""}));
        p.clear();
        // Empty input still yields one empty field.
        break_string_args("", ';', p);
        QCOMPARE(Q(p), QStringList{""});

        p.clear();
        // With a set of delimiters, a run of them makes one break, so ",," adds no empty field.
        // Quote characters keep delimiters inside them and stay in the token. The space after the
        // closing quote starts "f".
        break_string_args("a, 'b c',,\"d,e\" f", ", ", p, "'\"");
        QCOMPARE(Q(p), (QStringList{"a", "'b c'", "\"d,e\"", "f"}));
        p.clear();
        // A null quote set gives plain splitting on the delimiters.
        break_string_args("a b", " ", p, nullptr);
        QCOMPARE(Q(p), (QStringList{"a", "b"}));
    }

    // Quotes are removed from fields; the doubled quote is expected to leave no quote character. A
    // trailing empty field is dropped, but an empty middle one is kept. An empty line yields no
    // fields, and an unclosed quote runs to the end of the line.
    void csv_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("three") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("empty middle") << "a,,c" << QStringList{"a", "", "c"};
        QTest::newRow("empty last dropped") << "a,b," << QStringList{"a", "b"};
        QTest::newRow("quoted comma") << "\"1,5\",2" << QStringList{"1,5", "2"};
        QTest::newRow("quoted pair") << "\"x,y\",z" << QStringList{"x,y", "z"};
        QTest::newRow("doubled quote") << "\"a\"\"b\"" << QStringList{"ab"};
        QTest::newRow("empty line") << "" << QStringList{};
        QTest::newRow("unclosed") << "\"a,b" << QStringList{"a,b"};
    }
    void csv()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        std::vector<std::string> p;
        break_string_csv(line.toStdString(), p);
        QCOMPARE(Q(p), fields);
    }

    // Whitespace only separates, "=" becomes a token of its own, and quotes are stripped. An empty
    // quoted value still yields an empty token, and a quote in mid-word splits the word into three
    // tokens. The other quote character inside a quoted value is kept, and an unclosed quote runs
    // to the end.
    void xmlTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("attributes") << "href=\"a b\" x='1'" << QStringList{"href", "=", "a b", "x", "=", "1"};
        QTest::newRow("empty value") << "v=\"\"" << QStringList{"v", "=", ""};
        QTest::newRow("spaces") << " \t a\r\nb " << QStringList{"a", "b"};
        QTest::newRow("quote joins") << "a\"b c\"d" << QStringList{"a", "b c", "d"};
        QTest::newRow("other quote inside") << "\"it's\"" << QStringList{"it's"};
        QTest::newRow("unclosed") << "x='ab" << QStringList{"x", "=", "ab"};
    }
    void xmlTokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        std::vector<std::string> p;
        // The buffer behind qPrintable lasts until the end of this statement, which covers the
        // call.
        break_string_special(qPrintable(text), " \t\r\n", "=", p, "\"'");
        QCOMPARE(Q(p), tokens);
        std::vector<std::string> none;
        // With no separator or token sets, the whole text comes back as one token.
        break_string_special("a=b", nullptr, nullptr, none, nullptr);
        QCOMPARE(Q(none), QStringList{"a=b"});
    }

    // The three-part form lowercases the scheme, keeps the host's case and port, and puts
    // everything from the first '/' after the host into the path, query included. Text without
    // "://" is all path. The four-part form splits off the query at '?' first. With no '/', the
    // part before '?' moves from host to path. This is why "view?u=a/b" splits differently in the
    // two forms.
    void urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("three"); // scheme, host, path
        QTest::addColumn<QStringList>("four");  // scheme, host, path, query
        QTest::newRow("server") << "svc://server" << QStringList{"svc", "server", ""} << QStringList{"svc", "server", "", ""};
        QTest::newRow("plain") << "readme.txt" << QStringList{"", "", "readme.txt"} << QStringList{"", "", "readme.txt", ""};
        QTest::newRow("command") << "ovmap://mark?lat=1&lon=2" << QStringList{"ovmap", "mark?lat=1&lon=2", ""}
                                 << QStringList{"ovmap", "", "mark", "lat=1&lon=2"};
        QTest::newRow("no scheme query") << "x?y" << QStringList{"", "", "x?y"} << QStringList{"", "", "x", "y"};
        QTest::newRow("full") << "SVC://Server:8080/a/b?x=1&y=2" << QStringList{"svc", "Server:8080", "/a/b?x=1&y=2"}
                              << QStringList{"svc", "Server:8080", "/a/b", "x=1&y=2"};
        QTest::newRow("file") << "file:///home/u/t.gpx" << QStringList{"file", "", "/home/u/t.gpx"}
                              << QStringList{"file", "", "/home/u/t.gpx", ""};
        QTest::newRow("query slash") << "ovmap://view?u=a/b" << QStringList{"ovmap", "view?u=a", "/b"}
                                     << QStringList{"ovmap", "", "view", "u=a/b"};
    }
    void urls()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, three);
        QFETCH(QStringList, four);
        // The outputs start as "x" to prove that each one is overwritten, even with an empty
        // string.
        std::string scheme = "x", host = "x", path = "x", query = "x";
        MParseURL(url.toStdString(), scheme, host, path);
        QCOMPARE(Q({scheme, host, path}), three);
        MParseURL(url.toStdString(), scheme, host, path, query);
        QCOMPARE(Q({scheme, host, path, query}), four);
    }

    // Zones with 45-minute offsets, a southern zone with daylight saving and a northern one, so
    // local hours and minutes differ from UTC in both directions.
    void nameTemplates_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addRow("UTC") << QByteArray("UTC");
        QTest::addRow("Kathmandu") << QByteArray("Asia/Kathmandu");
        QTest::addRow("Chatham DST") << QByteArray("Pacific/Chatham");
        QTest::addRow("New York") << QByteArray("America/New_York");
    }
    void nameTemplates()
    {
        QFETCH(QByteArray, tz);
        const QByteArray saved = qgetenv("TZ");
        // The process zone is changed so ExpandDateAndTime converts to this local time, and
        // dateTool is given the same zone.
        setTimeZone(tz);
        // 2025-06-01 02:05:07.999 UTC and a winter time.
        for (const double t : {1748743507.999, 1735700000.0}) {
            const qint64 whole = qint64(t);
            std::string name = "Track %yyyy-MM-dd hh:mm%";
            ExpandDateAndTime(name, t);
            QCOMPARE(QString::fromStdString(name), "Track " + dateTool(tz, whole, "%Y-%m-%d %H:%M"));
            // Two adjacent templates each expand to the year, with no literal percent left between
            // them.
            name = "%yyyy%%yyyy%";
            ExpandDateAndTime(name, t);
            const QString year = dateTool(tz, whole, "%Y");
            QCOMPARE(QString::fromStdString(name), year + year);
            name = "x%ss%y";
            ExpandDateAndTime(name, t);
            QCOMPARE(QString::fromStdString(name), "x" + dateTool(tz, whole, "%S") + "y");
        }
        // TZ is restored exactly, including unset when it was unset, and reread with tzset so
        // later tests keep the original zone.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    }

    // "%%" yields one '%', and an unclosed or unknown sequence stays as it is. Output is not
    // scanned again, so "%%U" ends as "%U" rather than a user name. In "a%%%b", the "%%" gives '%'
    // and the unclosed "%b" stays.
    void namePlaceholders_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("percent") << "%" << "%";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("double") << "50%%" << "50%";
        QTest::newRow("unclosed") << "%abc" << "%abc";
        QTest::newRow("trailing") << "100%" << "100%";
        QTest::newRow("no user") << "%Uname" << "%Uname";
        QTest::newRow("not expanded again") << "%%U" << "%U";
        QTest::newRow("percent then unclosed") << "a%%%b" << "a%%b";
    }
    void namePlaceholders()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // With no user-name source, "%U" is left as it is.
        setAccountUserNameSource(nullptr);
        std::string name = before.toStdString();
        ExpandDateAndTime(name, 86400.0);
        QCOMPARE(QString::fromStdString(name), after);
    }

    void nameUserAndDevice()
    {
        // "%U" and "%u" both insert the source's name, and "%%V" becomes a literal "%V".
        setAccountUserNameSource([] { return std::string("skipper"); });
        std::string name = "%U-%u %%V";
        ExpandDateAndTime(name, 1.0);
        QCOMPARE(QString::fromStdString(name), QString("skipper-skipper %V"));
        // A returned name that looks like a template is inserted literally and not expanded.
        setAccountUserNameSource([] { return std::string("50%yyyy%"); });
        name = "%U";
        ExpandDateAndTime(name, 1.0);
        QCOMPARE(name, std::string("50%yyyy%"));
        setAccountUserNameSource(nullptr);
        const QString host = QSysInfo::machineHostName();
        name = "on %v";
        ExpandDateAndTime(name, 1.0);
        // "%v" becomes the host name, or stays as it is when the host name is empty.
        QCOMPARE(QString::fromStdString(name), host.isEmpty() ? QString("on %v") : "on " + host);
    }

    // Day numbers and "now" under a faked clock: the test runs itself again
    // under faketime and reads what the child printed.
    void fakeClock_data()
    {
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("tz");
        QTest::newRow("epoch morning") << "1970-01-01 00:00:01" << "UTC";
        QTest::newRow("epoch evening") << "1970-01-01 23:59:00" << "UTC";
        QTest::newRow("2024") << "2024-01-01 00:00:30" << "UTC";
        QTest::newRow("2024 local") << "2024-01-01 00:00:30" << "Asia/Tokyo";
    }
    void fakeClock()
    {
        // In the child, this function only prints the day number and today's expanded date, then
        // returns without checks. It runs once per row, but the parent reads only the first line.
        if (qEnvironmentVariableIsSet(kFakeClockChild)) {
            std::string name = "%yyyy-MM-dd%";
            // The 2024 rows expect the current faked date here, so a time of 0 is read as now.
            ExpandDateAndTime(name, 0);
            std::printf("CHILD %u %s\n", DayNumToday(), name.c_str());
            std::fflush(stdout);
            return;
        }
        QFETCH(QString, clock);
        QFETCH(QString, tz);
        const QString lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
        if (!QFile::exists(lib))
            QSKIP("faketime is not installed");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kFakeClockChild, "1");
        env.insert("TZ", tz);
        env.insert("FAKETIME", "@" + clock); // starts at that time, then runs
        env.insert("LD_PRELOAD", lib);
        // With faketime preloaded ahead of the sanitizer runtime, ASan's link-order check would
        // stop the child, so it is turned off.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        p.setProcessEnvironment(env);
        // Runs this same binary with only fakeClock selected, under the faked clock and zone.
        p.start(QCoreApplication::applicationFilePath(), {"fakeClock"});
        QVERIFY(p.waitForFinished(ovtest::kHangMs));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        // The first "CHILD " line is searched for past QTest's own output. If it is missing, the
        // failure shows everything the child wrote.
        const int at = out.indexOf("CHILD ");
        QVERIFY2(at >= 0, qPrintable(out + p.readAllStandardError()));
        // The first line splits into "CHILD", the day number and the date, which are three parts.
        const QStringList parts = out.mid(at).section('\n', 0, 0).split(' ');
        QCOMPARE(parts.size(), 3);
        // The same clock as date(1) reads it.
        QProcess date;
        // date reads the same faked clock and zone a moment later. Each row starts at least 60 s
        // before a local midnight, so both readings fall on the same day.
        date.setProcessEnvironment(env);
        date.start("date", {"+%s %Y-%m-%d"});
        QVERIFY(date.waitForFinished(ovtest::kHangMs));
        const QStringList ref = QString::fromLocal8Bit(date.readAllStandardOutput()).trimmed().split(' ');
        // The epoch seconds divided by 86400 give the UTC day number.
        QCOMPARE(parts[1].toLongLong(), ref[0].toLongLong() / 86400);
        QCOMPARE(parts[2], ref[1]);
        if (clock.startsWith("1970"))
            QCOMPARE(parts[1], QString("0"));
        if (clock.startsWith("2024")) {
            // The day number counts UTC days; the name template shows local time.
            QCOMPARE(parts[1], QString(tz == "UTC" ? "19723" : "19722"));
            QCOMPARE(parts[2], QString("2024-01-01"));
        }
    }

    void dayNumberNow()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch() / 86400;
        const uint32_t day = DayNumToday();
        // Midnight may pass between the two readings, so the next day is also accepted.
        QVERIFY(day == before || day == before + 1);
    }

    // Dates become one integer ordered as year, month, day, from either the m/d/y or the ISO form.
    // A missing year counts as 0, so "12/31/" gives 12*100 + 31 = 1231. Text without digits gives
    // 0.
    void dateNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("us") << "12/31/2023" << 20231231;
        QTest::newRow("iso") << "2023-12-31" << 20231231;
        QTest::newRow("short") << "1/2/3" << 123;
        QTest::newRow("single digit month") << "1/2/2024" << 20240102;
        QTest::newRow("missing year") << "12/31/" << 1231;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void dateNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(parse_date_for_comparison(text.toStdString()), number);
    }

    void latin1()
    {
        // Each byte above 127 becomes two UTF-8 bytes on the way in. On the way back, the
        // sequences expected to vanish are removed with no replacement character, and a null input
        // gives an empty result.
        QCOMPARE(B(Latin_to_UTF8("caf\xE9")), QByteArray("caf\xC3\xA9"));
        QCOMPARE(B(Latin_to_UTF8("\xFF")), QByteArray("\xC3\xBF"));
        QCOMPARE(B(UTF8_to_Latin("\xC3\xA9")), QByteArray("\xE9"));
        QCOMPARE(B(UTF8_to_Latin("\xE2\x82\xAC")), QByteArray());
        QCOMPARE(B(UTF8_to_Latin("a\xE2\x82\xAC" "b")), QByteArray("ab"));
        QCOMPARE(B(UTF8_to_Latin("A\x80" "B")), QByteArray("B"));
        QCOMPARE(B(UTF8_to_Latin(nullptr)), QByteArray());
        // Every Latin-1 text comes back unchanged, and Qt agrees on the UTF-8.
        QByteArray all;
        // The loop starts at 1 because a zero byte would end the C string passed through
        // constData.
        for (int c = 1; c < 256; ++c)
            all.append(char(c));
        const std::string utf8 = Latin_to_UTF8(all.constData());
        QCOMPARE(B(utf8), QString::fromLatin1(all).toUtf8());
        QCOMPARE(B(UTF8_to_Latin(utf8.c_str())), all);
    }

    void smallTexts()
    {
        std::string list;
        // AddMessage joins with ", " and skips a message that is already in the list.
        AddMessage(list, "disk full");
        AddMessage(list, "no network");
        AddMessage(list, "disk full");
        QCOMPARE(list, std::string("disk full, no network"));
        // The local part keeps its first and last character, and a text without '@' gives an empty
        // string.
        QCOMPARE(ObscureEmail("skipper@example.org"), std::string("s...r@example.org"));
        QCOMPARE(ObscureEmail("nobody"), std::string());
        // "s" for every count except 1, including zero and negative counts.
        QCOMPARE(std::string(plural_s(0)), std::string("s"));
        QCOMPARE(std::string(plural_s(1)), std::string(""));
        QCOMPARE(std::string(plural_s(-1)), std::string("s"));
    }

    // FormatDataSize writes "Bytes" with a space up to 1023, then one decimal in KB, MB or GB, and
    // a negative size gives an empty string. format_filesize keeps bytes through 1024 and moves to
    // the next unit only above 1024, so 1 MiB still reads 1024.0kB. At 3 GiB it shows two
    // decimals; for example, 1536/1024 gives 1.5kB.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("file");
        QTest::newRow("negative") << qint64(-1) << "" << "-1Bytes";
        QTest::newRow("zero") << qint64(0) << "0 Bytes" << "0Bytes";
        QTest::newRow("1023") << qint64(1023) << "1023 Bytes" << "1023Bytes";
        QTest::newRow("1024") << qint64(1024) << "1.0KB" << "1024Bytes";
        QTest::newRow("1536") << qint64(1536) << "1.5KB" << "1.5kB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0MB" << "1024.0kB";
        QTest::newRow("1 GiB") << (qint64(1) << 30) << "1.0GB" << "1024.0MB";
        // The qint64 left operand keeps 3 * 2^30 out of int, where it would overflow.
        QTest::newRow("3 GiB") << qint64(3) * (1 << 30) << "3.0GB" << "3.00GB";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.5MB" << "1.5MB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, data);
        QFETCH(QString, file);
        QCOMPARE(QString::fromStdString(FormatDataSize(bytes)), data);
        QCOMPARE(QString::fromStdString(format_filesize(bytes)), file);
    }

    void environment()
    {
        qputenv("OV_TEST_EMPTY", "");
        qunsetenv("OV_TEST_UNSET");
        // A variable that is set but empty returns empty; the default is used only when the
        // variable is unset. Setenv returns 0 and overwrites an existing value.
        QCOMPARE(Getenv("OV_TEST_EMPTY", "default"), std::string());
        QCOMPARE(Getenv("OV_TEST_UNSET", "default"), std::string("default"));
        QCOMPARE(Setenv("OV_TEST_UNSET", "value"), 0);
        QCOMPARE(Getenv("OV_TEST_UNSET", "default"), std::string("value"));
        QCOMPARE(Setenv("OV_TEST_UNSET", "other"), 0);
        QCOMPARE(qgetenv("OV_TEST_UNSET"), QByteArray("other"));
    }

    // saveChanged assigns and returns true only when the new value differs. An equal value returns
    // false and leaves the target as it is. The same holds for strings, bool, int, float, double
    // and GraphicsColor.
    void changeTracking()
    {
        std::string s = "a";
        QVERIFY(!saveChanged(s, std::string("a")));
        QVERIFY(saveChanged(s, std::string("b")));
        QCOMPARE(s, std::string("b"));
        bool b = false;
        QVERIFY(saveChanged(b, true));
        QVERIFY(!saveChanged(b, true));
        int i = 1;
        QVERIFY(!saveChanged(i, 1));
        QVERIFY(saveChanged(i, 2));
        QCOMPARE(i, 2);
        float f = 1.5f;
        QVERIFY(saveChanged(f, 2.5f));
        QCOMPARE(f, 2.5f);
        double d = 0.1;
        QVERIFY(!saveChanged(d, 0.1));
        QVERIFY(saveChanged(d, 0.2));
        GraphicsColor c, red;
        red.SetHash("#FFFF0000");
        QVERIFY(saveChanged(c, red));
        QVERIFY(c == red);
        QVERIFY(!saveChanged(c, red));
    }

    // The expected areas show that a shared edge at 10 does not overlap. The quarter row is 5 by 5
    // = 25, the inside row 2 by 5 = 10, and the negative row 5 by 5 = 25.
    void rectangles_data()
    {
        QTest::addColumn<QList<int>>("a");
        QTest::addColumn<QList<int>>("b");
        QTest::addColumn<bool>("overlap");
        QTest::addColumn<int>("area");
        QTest::newRow("touching") << QList<int>{0, 0, 10, 10} << QList<int>{10, 0, 20, 10} << false << 0;
        QTest::newRow("quarter") << QList<int>{0, 0, 10, 10} << QList<int>{5, 5, 15, 15} << true << 25;
        QTest::newRow("inside") << QList<int>{0, 0, 10, 10} << QList<int>{2, 3, 4, 8} << true << 10;
        QTest::newRow("apart") << QList<int>{0, 0, 10, 10} << QList<int>{20, 20, 30, 30} << false << 0;
        QTest::newRow("below") << QList<int>{0, 0, 10, 10} << QList<int>{0, 10, 10, 20} << false << 0;
        QTest::newRow("negative") << QList<int>{-10, -10, 0, 0} << QList<int>{-5, -20, 5, -5} << true << 25;
    }
    void rectangles()
    {
        QFETCH(QList<int>, a);
        QFETCH(QList<int>, b);
        QFETCH(bool, overlap);
        QFETCH(int, area);
        // The four values are read as left, top, right, bottom, the order the expected areas
        // assume.
        const RECT ra{a[0], a[1], a[2], a[3]};
        const RECT rb{b[0], b[1], b[2], b[3]};
        // Both argument orders are checked, so overlap and area must not depend on which rectangle
        // comes first.
        QCOMPARE(RectsOverlap(ra, rb), overlap);
        QCOMPARE(RectsOverlap(rb, ra), overlap);
        QCOMPARE(RectOverlapArea(ra, rb), area);
        QCOMPARE(RectOverlapArea(rb, ra), area);
    }
};

QTEST_GUILESS_MAIN(tst_utils)
#include "tst_utils.moc"
