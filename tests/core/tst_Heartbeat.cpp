// The heartbeat: random first phase, periods, the per-tick time, clock alignment.
#include "core/Heartbeat.h"
#include "core/platform_utils.h"

#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class TestCounter : public CHeartbeat::Counter
{
public:
    explicit TestCounter(int period, std::function<void()> action = {}) : Counter(period), m_action(std::move(action)) {}
    void OnHeartbeat() override
    {
        ++runs;
        if (m_action)
            m_action();
    }
    int runs = 0;

private:
    std::function<void()> m_action;
};

// Returns once the live clock reads later than `t`.
void heartbeatClockPasses(double t)
{
    while (GetTimeNow() <= t)
        QThread::yieldCurrentThread();
}

// The counter's first countdown comes from the C random generator: the
// draw that seed gives, taken the way the heartbeat takes it.
int firstDraw(unsigned seed)
{
    std::srand(seed);
    return std::rand() % 32768;
}

unsigned seedGivingDraw(int period, int wanted)
{
    for (unsigned seed = 1; seed < 100000; ++seed)
        if (firstDraw(seed) % period == wanted)
            return seed;
    return 0;
}

// The ticks (1-based) on which the counter ran, over `ticks` pulses.
std::vector<int> runTicks(TestCounter &counter, int ticks)
{
    std::vector<int> at;
    for (int t = 1; t <= ticks; ++t) {
        const int before = counter.runs;
        CHeartbeat::TheHeartbeat.Pulse();
        if (counter.runs != before)
            at.push_back(t);
    }
    return at;
}

} // namespace

class tst_Heartbeat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noCounterNoSourceNoTime()
    {
        // Before any counter exists a pulse does nothing and the time is live.
        QVERIFY(Listener<CHeartbeat>::pDatasource == nullptr);
        CHeartbeat::TheHeartbeat.Pulse();
        const double t1 = CHeartbeat::Timestamp();
        heartbeatClockPasses(t1);
        QVERIFY(CHeartbeat::Timestamp() > t1);
    }

    void firstPhase_data()
    {
        QTest::addColumn<int>("draw");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::newRow("draw 0: first tick, then every 10") << 0 << std::vector<int>{1, 11, 21};
        QTest::newRow("draw 9: tenth tick first") << 9 << std::vector<int>{10, 20, 30};
        QTest::newRow("draw 4") << 4 << std::vector<int>{5, 15, 25};
    }
    void firstPhase()
    {
        QFETCH(int, draw);
        QFETCH(std::vector<int>, expected);
        const unsigned seed = seedGivingDraw(10, draw);
        QVERIFY(seed != 0);
        std::srand(seed);
        TestCounter counter(10);
        QCOMPARE(counter.countdown, draw + 1);
        QCOMPARE(counter.period, 10);
        QCOMPARE(runTicks(counter, 30), expected);
    }

    void twoCountersDrawTwoNumbers()
    {
        std::srand(7);
        const int d1 = std::rand() % 32768, d2 = std::rand() % 32768;
        std::srand(7);
        TestCounter a(50), b(1200);
        QCOMPARE(a.countdown, d1 % 50 + 1);
        QCOMPARE(b.countdown, d2 % 1200 + 1);
    }

    void periodOneAndBelowRunEveryTick_data()
    {
        QTest::addColumn<int>("period");
        QTest::newRow("1") << 1;
        QTest::newRow("0") << 0;
        QTest::newRow("-3") << -3;
    }
    void periodOneAndBelowRunEveryTick()
    {
        QFETCH(int, period);
        TestCounter counter(period);
        QCOMPARE(runTicks(counter, 5), (std::vector<int>{1, 2, 3, 4, 5}));
    }

    void countersRunInSubscriptionOrder()
    {
        std::vector<int> order;
        TestCounter a(1, [&] { order.push_back(1); });
        TestCounter b(1, [&] { order.push_back(2); });
        TestCounter c(1, [&] { order.push_back(3); });
        CHeartbeat::TheHeartbeat.Pulse();
        QCOMPARE(order, (std::vector<int>{1, 2, 3}));
    }

    void timestampFixedPerTick()
    {
        std::vector<double> stamps;
        TestCounter counter(1, [&] {
            stamps.push_back(CHeartbeat::Timestamp());
            heartbeatClockPasses(stamps.back());
            stamps.push_back(CHeartbeat::Timestamp());
        });
        CHeartbeat::TheHeartbeat.Pulse();
        heartbeatClockPasses(stamps.back());
        CHeartbeat::TheHeartbeat.Pulse();
        QCOMPARE(stamps.size(), size_t(4));
        QCOMPARE(stamps[0], stamps[1]);
        QCOMPARE(stamps[2], stamps[3]);
        QVERIFY(stamps[2] > stamps[0]);
    }

    // A clock set from a fix in the middle of a tick holds for the rest of
    // that tick: the countdown and the fix's own time agree at once.
    void clockSetInsideATick()
    {
        std::vector<double> stamps;
        TestCounter counter(1, [&] {
            stamps.push_back(CHeartbeat::Timestamp());
            CDataSource::timestamp_correction = 3600;
            stamps.push_back(CHeartbeat::Timestamp());
        });
        const auto restore = qScopeGuard([] { CDataSource::timestamp_correction = 0; });
        CHeartbeat::TheHeartbeat.Pulse();
        QCOMPARE(stamps.size(), size_t(2));
        QCOMPARE(stamps[1] - stamps[0], 3600.0);
    }

    void alignToClock_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("countdown");
        QTest::newRow("1000.37 s, n 1") << 1000.37 << 1 << 3;
        QTest::newRow("1000.95 s, n 1") << 1000.95 << 1 << 9;
        QTest::newRow("1000.37 s, n 2") << 1000.37 << 2 << 3; // 10 * 0.74 / 2
        QTest::newRow("n 0 keeps the countdown") << 1000.37 << 0 << -1;
    }
    void alignToClock()
    {
        QFETCH(double, time);
        QFETCH(int, n);
        QFETCH(int, countdown);
        TestCounter counter(10);
        counter.countdown = -1;
        // Fix the tick's time near `time`: a pulse clears it, and the
        // correction shifts the clock by what is needed. The few
        // milliseconds between the two readings stay far below a tenth.
        CHeartbeat::TheHeartbeat.Pulse();
        counter.countdown = -1;
        CDataSource::timestamp_correction = time - GetTimeNow();
        const auto restore = qScopeGuard([] { CDataSource::timestamp_correction = 0; });
        Listener<CHeartbeat>::pDatasource->ClearTimestamp();
        const double tick = CHeartbeat::Timestamp();
        QVERIFY(qAbs(tick - time) < 0.02);
        counter.AlignToClock(n);
        QCOMPARE(counter.countdown, countdown);
    }

    void counterLeavesWithItsDestruction()
    {
        int runs = 0;
        {
            TestCounter gone(1, [&] { ++runs; });
            CHeartbeat::TheHeartbeat.Pulse();
        }
        CHeartbeat::TheHeartbeat.Pulse();
        QCOMPARE(runs, 1);
        QVERIFY(!Listener<CHeartbeat>::pDatasource->hasListeners());
    }
};

QTEST_GUILESS_MAIN(tst_Heartbeat)
#include "tst_Heartbeat.moc"
