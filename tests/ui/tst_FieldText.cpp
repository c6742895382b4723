// The one rule for the text of a number field, which the connection, AIS,
// screen and settings dialogs all answer their QML by: which texts are
// numbers, which numbers a range takes, and that a refused text writes
// nothing.
#include "ui/FieldText.h"

#include <QObject>
#include <QTest>

#include <cmath>

class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(double scale MEMBER scale)
public:
    int port = 7;
    double scale = 1.5;
};

class tst_FieldText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("value");
        const double big = 1e9;
        // Numbers in the C locale, blanks around them allowed.
        QTest::newRow("whole") << "12" << 0.0 << big << false << true << 12.0;
        QTest::newRow("blanks around") << " \t12 " << 0.0 << big << false << true << 12.0;
        QTest::newRow("negative fraction") << "-0.5" << -1.0 << 1.0 << false << true << -0.5;
        QTest::newRow("exponent") << "1.5e2" << 0.0 << big << false << true << 150.0;
        QTest::newRow("leading point") << ".5" << 0.0 << big << false << true << 0.5;
        QTest::newRow("plus sign") << "+3" << 0.0 << big << false << true << 3.0;
        // Texts that are no number.
        for (const char *text : {"", "   ", "abc", "12abc", "1 2", "1.5.2", "0x10", "1e", "--1"})
            QTest::addRow("no number \"%s\"", text) << text << -big << big << false << false << 0.0;
        // One comma is a decimal mark as a point is; a comma that may as well
        // be a thousands separator is refused, never read as either.
        QTest::newRow("comma decimal") << "1,5" << 0.0 << big << false << true << 1.5;
        QTest::newRow("comma decimal, negative") << "-12,25" << -big << big << false << true << -12.25;
        QTest::newRow("comma, three decimals after a zero") << "0,125" << 0.0 << big << false << true << 0.125;
        QTest::newRow("comma decimal in a whole field") << "2,5" << 0.0 << 100.0 << true << false << 0.0;
        QTest::newRow("comma, whole in a whole field") << "2,0" << 0.0 << 100.0 << true << true << 2.0;
        QTest::newRow("thousands") << "1,000" << 0.0 << big << false << false << 0.0;
        QTest::newRow("thousands, negative") << "-12,500" << -big << big << false << false << 0.0;
        QTest::newRow("two commas") << "1,000,000" << 0.0 << big << false << false << 0.0;
        QTest::newRow("comma and point") << "1,000.5" << 0.0 << big << false << false << 0.0;
        QTest::newRow("point and comma") << "1.000,5" << 0.0 << big << false << false << 0.0;
        QTest::newRow("other digits") << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92") << 0.0 << big << false << false
                                      << 0.0;
        // Not finite.
        for (const char *text : {"nan", "NaN", "inf", "-inf", "Infinity", "1e400", "-1e400"})
            QTest::addRow("not finite \"%s\"", text) << text << -big << big << false << false << 0.0;
        // The range's ends belong to it.
        QTest::newRow("least") << "1" << 1.0 << 65535.0 << true << true << 1.0;
        QTest::newRow("greatest") << "65535" << 1.0 << 65535.0 << true << true << 65535.0;
        QTest::newRow("below") << "0" << 1.0 << 65535.0 << true << false << 0.0;
        QTest::newRow("above") << "65536" << 1.0 << 65535.0 << true << false << 0.0;
        QTest::newRow("just below") << "-0.0001" << 0.0 << 100.0 << false << false << 0.0;
        // A whole field takes a whole number however it is written.
        QTest::newRow("fraction in whole field") << "2.5" << 0.0 << 100.0 << true << false << 0.0;
        QTest::newRow("whole written as fraction") << "2.0" << 0.0 << 100.0 << true << true << 2.0;
        QTest::newRow("whole by exponent") << "2e1" << 0.0 << 100.0 << true << true << 20.0;
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, whole);
        QFETCH(bool, taken);
        QFETCH(double, value);
        const FieldRange table[] = {{"other", 0, 1, false}, {"field", min, max, whole}};
        const std::optional<double> number = numberFromText(text, table[1]);
        QCOMPARE(number.has_value(), taken);
        QCOMPARE(fieldAcceptsText(table, 2, "field", text), taken);
        if (taken) {
            QCOMPARE(*number, value);
            QVERIFY(rangeTakes(table[1], value));
        }
    }

    // A taken text is written through the property, converted to its type;
    // a refused one, or a field the table does not have, writes nothing.
    void apply()
    {
        const FieldRange table[] = {{"port", 1, 65535, true}, {"scale", 0, 100, false}};
        Target target;
        QVERIFY(applyFieldText(&target, table, 2, "port", " 10110 "));
        QCOMPARE(target.port, 10110);
        QVERIFY(applyFieldText(&target, table, 2, "scale", "2.25"));
        QCOMPARE(target.scale, 2.25);
        for (const char *refused : {"", "70000", "1.5", "NaN", "1,5", "1,000"})
            QVERIFY2(!applyFieldText(&target, table, 2, "port", refused), refused);
        QVERIFY(!applyFieldText(&target, table, 2, "speed", "3"));
        QCOMPARE(target.port, 10110);
        QCOMPARE(target.scale, 2.25);
        QVERIFY(applyFieldText(&target, table, 2, "scale", "2,75"));
        QCOMPARE(target.scale, 2.75);
        QVERIFY(!rangeTakes(table[1], std::nan("")));
    }
};

QTEST_APPLESS_MAIN(tst_FieldText)
#include "tst_FieldText.moc"
