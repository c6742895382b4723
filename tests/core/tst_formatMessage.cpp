// printf into strings with the 999-byte cap (never cutting a UTF-8 character),
// the formatted message box, and the small string helpers beside them.
#include "core/formatMessage.h"

#include "core/MessageBox.h"

#include "support/TestSupport.h"

#include <QScopeGuard>
#include <QTest>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

// Wrapping the std::string as a QByteArray makes QCOMPARE show the bytes when it fails.
QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

// What the C library gives for the same format, without a cap.
QByteArray reference(const char *format, const char *value)
{
    // snprintf with a null buffer and size 0 returns the length needed. The second call writes n
    // characters plus the terminating NUL, and only the n characters are kept.
    const int n = std::snprintf(nullptr, 0, format, value);
    std::unique_ptr<char[]> buf(new char[size_t(n) + 1]);
    std::snprintf(buf.get(), size_t(n) + 1, format, value);
    return QByteArray(buf.get(), n);
}

} // namespace

class tst_formatMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cap_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray ascii1500(1500, 'x');
        QTest::newRow("1500 bytes") << ascii1500 << ascii1500.left(999);
        QTest::newRow("999 bytes") << QByteArray(999, 'y') << QByteArray(999, 'y');
        // One byte over the cap: 1000 bytes become 999.
        QTest::newRow("1000 bytes") << QByteArray(1000, 'z') << QByteArray(999, 'z');
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // "é" is two bytes: 998 ASCII bytes then "é" would be cut after its
        // first byte, so the whole character goes.
        QTest::newRow("two-byte cut") << QByteArray(998, 'a') + "\xC3\xA9tail" << QByteArray(998, 'a');
        // 997 + 2 = 999 bytes, so the character fits exactly and "tail" is dropped.
        QTest::newRow("two-byte fits") << QByteArray(997, 'a') + "\xC3\xA9tail" << QByteArray(997, 'a') + "\xC3\xA9";
        // 997 + 3 = 1000 bytes: the cap falls after two of the three bytes, so all three go.
        QTest::newRow("euro cut after 2") << QByteArray(997, 'a') + "\xE2\x82\xAC" << QByteArray(997, 'a');
        // 998 + 3: the cap falls after the first byte of three, leaving the 998 ASCII bytes.
        QTest::newRow("euro cut after 1") << QByteArray(998, 'a') + "\xE2\x82\xAC" << QByteArray(998, 'a');
        // 996 + 3 = 999 fits exactly, and the "!" beyond the cap is dropped.
        QTest::newRow("euro fits") << QByteArray(996, 'a') + "\xE2\x82\xAC!" << QByteArray(996, 'a') + "\xE2\x82\xAC";
        // 996 + 4 = 1000: the four-byte sequence would be cut after three bytes, so it goes
        // entirely.
        QTest::newRow("four-byte cut") << QByteArray(996, 'a') + "\xF0\x9F\x8C\x8A" << QByteArray(996, 'a');
        QTest::newRow("four-byte fits") << QByteArray(995, 'a') + "\xF0\x9F\x8C\x8A" + "b"
                                        << QByteArray(995, 'a') + "\xF0\x9F\x8C\x8A";
        // Plain bytes that are no UTF-8 lead byte are cut as they come.
        QTest::newRow("latin-1 byte kept") << QByteArray(998, 'a') + "\xFF\xFF" << QByteArray(998, 'a') + "\xFF";
        QString umlauts;
        // Each QChar(0xE4) is two bytes in UTF-8, so 600 of them make 1200 bytes. 499 characters
        // make 998 bytes, and the 500th would end at byte 1000, so it is dropped.
        for (int i = 0; i < 600; ++i)
            umlauts += QChar(0xE4);
        QTest::newRow("all two-byte") << umlauts.toUtf8() << umlauts.left(499).toUtf8();
    }
    void cap()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        const std::string text = stringprintf("%s", value.constData());
        QCOMPARE(B(text), expected);
        std::string appended = "abc";
        // The cap applies to the appended text, not the total: "abc" plus up to 999 bytes can
        // reach 1002.
        appendprintf(appended, "%s", value.constData());
        QCOMPARE(B(appended), "abc" + expected);
        // Whatever was kept is valid UTF-8 when the input was.
        if (QString::fromUtf8(value).toUtf8() == value)
            QCOMPARE(QString::fromUtf8(B(text)).toUtf8(), B(text));
    }

    void formats_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("padded") << QByteArray("[%-8s]") << QByteArray("ab");
        QTest::newRow("precision") << QByteArray("%.3s|") << QByteArray("abcdef");
        QTest::newRow("width") << QByteArray("%10s") << QByteArray("x");
        QTest::newRow("percent") << QByteArray("100%% %s") << QByteArray("sure");
    }
    void formats()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, value);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        QCOMPARE(B(stringprintf(format.constData(), value.constData())), reference(format.constData(), value.constData()));
#pragma GCC diagnostic pop
        // "%05.1f" on 3.14159 rounds to "3.1" and zero-pads it to width 5, giving "003.1".
        QCOMPARE(stringprintf("%d|%05.1f|%c|%x|%zu", -42, 3.14159, 'q', 255u, size_t(7)), std::string("-42|003.1|q|ff|7"));
    }

    // Labels with "%s", "%d" and "%.Nf" (also written "%.0Nf") come out
    // byte for byte as the C library writes them in the C locale, whatever
    // the value and whatever the locale the test was started in; and
    // formatFixed as "%.Nf" does.
    void sameAsCLibrary()
    {
        // The reference is the C library's printf in the C locale: this
        // thread's for the length of the test.
        const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        QVERIFY(cLocale);
        // uselocale returns this thread's previous locale. The scope guard restores it and frees
        // cLocale even when a failing QCOMPARE returns early.
        const locale_t before = uselocale(cLocale);
        const auto restore = qScopeGuard([&] {
            uselocale(before);
            freelocale(cLocale);
        });
        // The values cover signed zeros, ties such as 0.125, 2.5 and -123.5 where rounding
        // matters, the extremes and subnormals, NaNs of both signs, infinities, and large integers
        // near the edge of exact doubles.
        std::vector<double> values{0.0,    -0.0,    0.05,    0.15,          0.25,     2.5,         -2.5,
                                   0.125,  1e300,   -1e300,  1e-300,        4.9e-324, 1.7976931348623157e308,
                                   1e22,   1e23,    6.25,    123456789.125, 0.5,      1.5,
                                   999.95, 9.9999,  -0.004,  std::nan(""),  -std::nan(""),
                                   HUGE_VAL, -HUGE_VAL, -0.5, 3.5, -123.5, 4503599627370495.5,
                                   9.999999999999999e17, 1e18, -1e18, 1e17 + 1};
        // The fixed seed makes every run test the same values.
        std::mt19937_64 rng(1);
        for (int i = 0; i < 3000; ++i) {
            uint64_t bits = rng();
            double d;
            // Random bit patterns copied into a double reach any value, including NaNs, infinities
            // and subnormals. The second value has three decimals in -1000..1000.
            std::memcpy(&d, &bits, sizeof d);
            values.push_back(d);
            values.push_back(double(int64_t(rng() % 2000001) - 1000000) / 1000.0);
        }
        char expected[2000];
        for (const double v : values) {
            for (int precision = 0; precision <= 12; ++precision) {
                for (const char *lead : {"", "0"}) {
                    // For example, precision 3 with lead "0" gives "v=%.03f kn". Both spellings
                    // must match the C output.
                    const std::string format = "v=%." + std::string(lead) + std::to_string(precision) + "f kn";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                    std::snprintf(expected, sizeof expected, format.c_str(), v);
                    const std::string ours = stringprintf(format.c_str(), v);
#pragma GCC diagnostic pop
                    // Long outputs, such as 1e300 in fixed notation, are compared against their
                    // first 999 bytes. They are plain ASCII, so no character trimming applies.
                    QCOMPARE(ours, std::string(expected).substr(0, 999));
                }
                // formatFixed is compared in full, without the 999-byte cut.
                std::snprintf(expected, sizeof expected, "%.*f", precision, v);
                QCOMPARE(formatFixed(v, precision), std::string(expected));
            }
            std::snprintf(expected, sizeof expected, "%f|%s|%d%%", v, "x", int(v));
            QCOMPARE(stringprintf("%f|%s|%d%%", v, "x", int(v)), std::string(expected).substr(0, 999));
        }
        int padded = 0;
        for (const int n : {0, -1, 7, -7, 42, 359, -359, 1000, 12345, INT_MAX, INT_MIN}) {
            QCOMPARE(stringprintf("%d", n), std::to_string(n));
            for (int width = 0; width <= 99; width += width < 12 ? 1 : 29) {
                const std::string format = "<%0" + std::to_string(width) + "d>";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                std::snprintf(expected, sizeof expected, format.c_str(), n);
                QCOMPARE(stringprintf(format.c_str(), n), std::string(expected));
#pragma GCC diagnostic pop
                ++padded;
            }
        }
        QCOMPARE(padded, 11 * 16);
        const char *none = nullptr;
        // A null %s argument must produce whatever the C library writes for it.
        std::snprintf(expected, sizeof expected, "[%s]", none);
        QCOMPARE(stringprintf("[%s]", none), std::string(expected));
    }

    // Where the locale's decimal point is a comma, the C library's own
    // printf writes one; labels keep '.', data and screen alike.
    void decimalComma()
    {
        // The three results are captured before the locale is set back to "C". That way the
        // QCOMPAREs, which return on failure, cannot leave de_DE active.
        QVERIFY(ovtest::setLocale("de_DE.UTF-8"));
        char expected[64];
        // 6.25 is exact in binary, so the tie rounds to "6,2" in the C library's output.
        std::snprintf(expected, sizeof expected, "%.1f kn", 6.25);
        const std::string ours = stringprintf("%.1f kn", 6.25);
        const std::string twoDigits = stringprintf("%.01f kn", 6.25);
        const std::string fixed = formatFixed(6.25, 1);
        QVERIFY(ovtest::setLocale("C"));
        QCOMPARE(std::string(expected), std::string("6,2 kn"));
        QCOMPARE(ours, std::string("6.2 kn"));
        QCOMPARE(twoDigits, std::string("6.2 kn"));
        QCOMPARE(fixed, std::string("6.2"));
    }

    void nulEndsText()
    {
        // A %c of 0 writes a NUL, and the result ends there. "ab%cc" gives "ab", and appendprintf
        // likewise stops at "kv".
        QCOMPARE(stringprintf("%c%s", 0, "x"), std::string());
        QCOMPARE(stringprintf("ab%cc", 0), std::string("ab"));
        std::string s = "k";
        appendprintf(s, "%s%c%s", "v", 0, "w");
        QCOMPARE(s, std::string("kv"));
    }

    void messageBox()
    {
        std::vector<CMessageBoxRequest> shown;
        const auto previous = setMessageBoxPresenter([&](CMessageBoxRequest &r) { shown.push_back(r); });
        // Flags of 0 and of all bits set give the same box: title "Message", one OK button, and no
        // answer callback.
        for (unsigned flags : {0u, 0xFFFFFFFFu})
            QVERIFY(messageprintf(OV_HWND(), flags, "Saved %d file%s to %s", 3, "s", "/tmp/a%s%n.gpx"));
        QCOMPARE(shown.size(), size_t(2));
        for (const CMessageBoxRequest &r : shown) {
            QCOMPARE(r.title, std::string("Message"));
            // Outside text passed as a value stays as it is.
            QCOMPARE(r.text, std::string("Saved 3 files to /tmp/a%s%n.gpx"));
            QCOMPARE(r.buttons, std::vector<std::string>{"  OK  "});
            QVERIFY(!r.answer);
        }
        // The message goes through the same cap.
        shown.clear();
        QVERIFY(messageprintf(OV_HWND(), 0, "%s", std::string(1200, 'm').c_str()));
        // 1200 bytes come back as 999.
        QCOMPARE(shown.at(0).text.size(), size_t(999));
        setMessageBoxPresenter(previous);
        // Without a presenter the box is logged and the call still returns true.
        QVERIFY(messageprintf(OV_HWND(), 0, "%s", "logged"));
    }

    void messageBoxesAsk()
    {
        std::vector<CMessageBoxRequest> shown;
        const auto previous = setMessageBoxPresenter([&](CMessageBoxRequest &r) { shown.push_back(r); });
        int yes = 0;
        MessageBoxYes(OV_HWND(), "Delete", "Delete 3 marks?", [&] { ++yes; });
        MessageBoxHint(OV_HWND(), "Tap and hold");
        QCOMPARE(shown.size(), size_t(2));
        QCOMPARE(shown[0].buttons, (std::vector<std::string>{"  Yes  ", " No "}));
        // Button 1 is " No " and does not run the callback. Button 0, "  Yes  ", runs it once.
        shown[0].answer(1);
        QCOMPARE(yes, 0);
        shown[0].answer(0);
        QCOMPARE(yes, 1);
        QCOMPARE(shown[1].title, std::string("Hint"));
        QCOMPARE(shown[1].buttons, std::vector<std::string>{" Got it! "});
        setMessageBoxPresenter(previous);
    }

    void changeExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("result");
        // The extension after the final dot of the last path component is replaced, and a leading
        // dot on ext is optional.
        QTest::newRow("replace") << "chart.ztl" << "png" << "chart.png";
        QTest::newRow("with dot") << "chart.ztl" << ".png" << "chart.png";
        QTest::newRow("dot in folder") << "a.b/chart" << "png" << "a.b/chart.png";
        QTest::newRow("none") << "chart" << "png" << "chart.png";
        QTest::newRow("folder dot") << "dir.d/file" << "txt" << "dir.d/file.txt";
        // A backslash separates folders just as '/' does, so "dir.d" keeps its dot.
        QTest::newRow("backslash") << "dir.d\\file" << "txt" << "dir.d\\file.txt";
        QTest::newRow("trailing dot") << "name." << "gpx" << "name.gpx";
        // ':' is no separator, so the dot after "c" counts as the extension and everything from it
        // is replaced.
        QTest::newRow("colon is no folder") << "c.d:file" << "txt" << "c.txt";
    }
    void changeExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, result);
        QCOMPARE(QString::fromStdString(change_file_extension(name.toStdString(), qPrintable(ext))), result);
    }

    void upperAndClear()
    {
        // make_upper_case changes only ASCII letters. Digits, punctuation and the two UTF-8 bytes
        // stay as they are, and clearString then leaves the string empty.
        std::string s = "abc-123_x.\xC3\xA4";
        make_upper_case(s);
        QCOMPARE(B(s), QByteArray("ABC-123_X.\xC3\xA4"));
        clearString(s);
        QVERIFY(s.empty());
    }
};

QTEST_GUILESS_MAIN(tst_formatMessage)
#include "tst_formatMessage.moc"
