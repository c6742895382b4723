// The range model under the circular gauge: limiting and snapping of the
// value, the position scale (also inverted), the order of its notices, and
// what it holds back until the QML engine completes it.
#include "instruments/RangeModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The notices of a model in the order they came, as "name(value)".
struct Log : QObject
{
    QStringList entries;
    explicit Log(QQuickRangeModel1 &m)
    {
        // `add` makes one slot per notice name, logging "name(value)". QString::arg formats the
        // double, so 9.9 is logged as "9.9" and 10.0 as "10".
        auto add = [this](const char *name) { return [this, name](double v) { entries << QString("%1(%2)").arg(name).arg(v); }; };
        connect(&m, &QQuickRangeModel1::valueChanged, this, add("value"));
        connect(&m, &QQuickRangeModel1::minimumChanged, this, add("min"));
        connect(&m, &QQuickRangeModel1::maximumChanged, this, add("max"));
        connect(&m, &QQuickRangeModel1::stepSizeChanged, this, add("step"));
        connect(&m, &QQuickRangeModel1::positionChanged, this, add("position"));
        connect(&m, &QQuickRangeModel1::positionAtMinimumChanged, this, add("posMin"));
        connect(&m, &QQuickRangeModel1::positionAtMaximumChanged, this, add("posMax"));
        // The inverted notice carries a bool, so it gets its own slot.
        connect(&m, &QQuickRangeModel1::invertedChanged, this,
                [this](bool b) { entries << QString("inverted(%1)").arg(b ? "true" : "false"); });
    }
};

// A model as the QML engine leaves it: complete.
struct Model
{
    QQuickRangeModel1 m;
    // Mirrors the engine: range and step are set between classBegin and componentComplete, and the
    // model is complete when the constructor returns.
    Model(double min, double max, double step = 0)
    {
        m.classBegin();
        m.setRange(min, max);
        m.setStepSize(step);
        m.componentComplete();
    }
};

} // namespace

class tst_RangeModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rangeChanges_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("argument");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QStringList>("notices");
        // A maximum of 5 below the minimum of 10 pulls the minimum down to 5. The value, held at
        // the old minimum 10, follows to 5, and the notices come in the order min, max, value.
        QTest::newRow("maximum below minimum pulls it down")
            << 10.0 << 20.0 << "setMaximum" << 5.0 << "5..5" << QStringList{"min(5)", "max(5)", "value(5)"};
        QTest::newRow("minimum above maximum") << 0.0 << 10.0 << "setMinimum" << 15.0 << "15..15"
                                               << QStringList{"min(15)", "max(15)", "value(15)"};
        QTest::newRow("same maximum") << 0.0 << 10.0 << "setMaximum" << 10.0 << "0..10" << QStringList{};
        // A change of one part in 1e12 counts as no change, so nothing is announced.
        QTest::newRow("maximum within a part in 1e12") << 0.0 << 10.0 << "setMaximum" << 10.000000000001 << "0..10"
                                                       << QStringList{};
    }
    void rangeChanges()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, call);
        QFETCH(double, argument);
        QFETCH(QString, range);
        QFETCH(QStringList, notices);
        Model model(min, max);
        // The log is attached after completion, so only the call under test is recorded.
        Log log(model.m);
        if (call == "setMaximum")
            model.m.setMaximum(argument);
        else
            model.m.setMinimum(argument);
        QCOMPARE(QString("%1..%2").arg(model.m.minimum()).arg(model.m.maximum()), range);
        QCOMPARE(log.entries, notices);
    }

    // The raw value stays: it reads back once the range covers it again.
    void valueOutsideTheRangeIsKept()
    {
        Model model(0, 10);
        Log log(model.m);
        // 15 is above the range and reads 10, but the raw 15 is kept. Raising the maximum to 20
        // makes it read 15 again.
        model.m.setValue(15);
        QCOMPARE(model.m.value(), 10.0);
        model.m.setMaximum(20);
        QCOMPARE(model.m.value(), 15.0);
        QCOMPARE(log.entries, (QStringList{"value(10)", "max(20)", "value(15)"}));
        model.m.setValue(15);
        // Setting the same value, or one off by 1e-12, announces nothing, so the log stays at
        // three entries.
        model.m.setValue(15 + 1e-12);
        QCOMPARE(log.entries.size(), 3);
    }

    void snapping_data()
    {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("reads");
        // With step 3 in 0..10 the value snaps to 0, 3, 6 or 9, or to the maximum 10. 4.4 is
        // nearer to 3 than to 6.
        QTest::newRow("4.4") << 4.4 << 3.0;
        QTest::newRow("4.5, a tie goes down") << 4.5 << 3.0;
        // 9.7 lies above 9.5, the middle of 9..10, so it snaps to the maximum of 10 rather than to
        // 9.
        QTest::newRow("9.7, above the middle of 9..10") << 9.7 << 10.0;
        QTest::newRow("-0.5") << -0.5 << 0.0;
        QTest::newRow("12") << 12.0 << 10.0;
    }
    void snapping()
    {
        QFETCH(double, raw);
        QFETCH(double, reads);
        Model model(0, 10, 3);
        model.m.setValue(raw);
        QCOMPARE(model.m.value(), reads);
        QCOMPARE(model.m.valueForPosition(0), 0.0);
    }

    void stepSize()
    {
        Model model(0, 99);
        Log log(model.m);
        // A negative step is taken as 0. That equals the current step, so no notice is sent.
        model.m.setStepSize(-2);
        QCOMPARE(model.m.stepSize(), 0.0);
        QVERIFY(log.entries.isEmpty());
        // With no step size, one step is a tenth of the range: 99 / 10 = 9.9.
        model.m.increaseSingleStep();
        QCOMPARE(model.m.value(), 9.9);
        model.m.setStepSize(2);
        model.m.setStepSize(-2);
        // Step 2 snaps 9.9 to 10. Going back to step 0 brings back the raw 9.9, each change with
        // its own value notice.
        QCOMPARE(log.entries, (QStringList{"value(9.9)", "step(2)", "value(10)", "step(0)", "value(9.9)"}));
        model.m.decreaseSingleStep();
        // 9.9 − 9.9 comes out only near zero in floating point, hence the tolerance.
        QVERIFY(std::fabs(model.m.value()) < 1e-9);
    }

    void positionScale()
    {
        Model model(0, 10);
        model.m.setPositionRange(0, 100);
        model.m.setValue(2);
        // Value 2 in 0..10 maps to position 20 in 0..100.
        QCOMPARE(model.m.position(), 20.0);
        Log log(model.m);
        model.m.setInverted(true);
        // Inverted, the position becomes 100 − 20 = 80 while the value stays 2. Only the inverted
        // and position notices follow.
        QCOMPARE(model.m.position(), 80.0);
        QCOMPARE(model.m.value(), 2.0);
        QCOMPARE(log.entries, (QStringList{"inverted(true)", "position(80)"}));
        // The ends map exactly from either side.
        QCOMPARE(model.m.valueForPosition(100), 0.0);
        QCOMPARE(model.m.valueForPosition(0), 10.0);
        QCOMPARE(model.m.positionForValue(10), 0.0);
        model.m.setPosition(25);
        // Inverted, position 25 maps to 10 − 25 / 100 × 10 = 7.5.
        QCOMPARE(model.m.value(), 7.5);
    }

    void emptyRange()
    {
        // In the empty range 5..5 every value reads 5, its position is the start of the position
        // range, and every position gives 5.
        Model model(5, 5);
        model.m.setPositionRange(0, 100);
        model.m.setValue(7);
        QCOMPARE(model.m.value(), 5.0);
        QCOMPARE(model.m.position(), 0.0);
        QCOMPARE(model.m.valueForPosition(50), 5.0);
    }

    // Before completion value and position changes are only noted; the
    // completion announces the range, then what was noted.
    void completion_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("atCompletion");
        QTest::newRow("value 5") << 5.0 << QStringList{"min(0)", "max(99)", "value(5)"};
        QTest::newRow("value 0") << 0.0 << QStringList{"min(0)", "max(99)"};
    }
    void completion()
    {
        QFETCH(double, value);
        QFETCH(QStringList, atCompletion);
        QQuickRangeModel1 m;
        Log log(m);
        m.classBegin();
        m.setValue(value);
        m.setStepSize(1);
        // Before completion the step notice goes out at once, while the value is only noted.
        QCOMPARE(log.entries, QStringList{"step(1)"});
        log.entries.clear();
        m.componentComplete();
        // At completion the range is announced first, then the noted value. A noted 0 equals the
        // default, so it gets no notice.
        QCOMPARE(log.entries, atCompletion);
        m.setValue(value + 1);
        // After completion, value changes are announced at once.
        QCOMPARE(log.entries.last(), QString("value(%1)").arg(value + 1));
    }
};

QTEST_MAIN(tst_RangeModel)
#include "tst_RangeModel.moc"
