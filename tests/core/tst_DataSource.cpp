// The data bus: listener order, detaching during a pass, the pass timestamp.
#include "core/DataSource.h"
#include "core/platform_utils.h"

#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The record type the Recorder listens to; value tags each publish in g_calls.
struct Sample
{
    int value = 0;
};
// No listener of this type is ever made, so its source stays null throughout.
struct NeverSubscribed
{
};
// Only listenersOutliveTheirSource uses this type, because that test deletes the type's source.
struct Retired
{
};

// Each OnUpdate appends name=value here. init empties it before every test, so each comparison
// sees only one test's calls, in order.
std::vector<std::string> g_calls;

class Recorder : public Listener<Sample>
{
public:
    // Constructing a Recorder attaches it: the tests publish to it without any other call.
    explicit Recorder(std::string name, std::function<void(Recorder &)> action = {})
        : m_name(std::move(name)), m_action(std::move(action))
    {
    }
    void OnUpdate(Sample &record) override
    {
        g_calls.push_back(m_name + "=" + std::to_string(record.value));
        if (m_action)
            m_action(*this);
    }
    // Re-attaches with another priority, as a producer of an early type may.
    void reattach(int priority) { m_node.attach(pDatasource, &Listener::m_func, this, priority); }

private:
    std::string m_name;
    std::function<void(Recorder &)> m_action;
};

// Returns once the live clock reads later than `t`.
void clockPasses(double t)
{
    // The comparison is strict, so a timestamp taken afterwards cannot equal t.
    while (GetTimeNow() <= t)
        QThread::yieldCurrentThread();
}

void publish(int value)
{
    Sample s{value};
    Listener<Sample>::Publish(s);
}

} // namespace

class tst_DataSource : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { g_calls.clear(); }

    void subscriptionOrderAndPriority()
    {
        Recorder a("A"), b("B"), c("C");
        publish(1);
        QCOMPARE(g_calls, (std::vector<std::string>{"A=1", "B=1", "C=1"}));

        Recorder high("H"), low("L");
        // H at priority 5 is called first and L at -1 last. D is attached afterwards at the
        // default priority and comes after C, in attach order.
        high.reattach(5);
        low.reattach(-1);
        Recorder d("D");
        g_calls.clear();
        publish(2);
        QCOMPARE(g_calls, (std::vector<std::string>{"H=2", "A=2", "B=2", "C=2", "D=2", "L=2"}));
    }

    void detachSelfDuringPass()
    {
        Recorder a("A");
        // B detaches while the pass is running. C still gets value 1 in that pass, and B gets
        // nothing from the second pass.
        Recorder b("B", [](Recorder &self) { self.DetachListener(); });
        Recorder c("C");
        publish(1);
        publish(2);
        QCOMPARE(g_calls, (std::vector<std::string>{"A=1", "B=1", "C=1", "A=2", "C=2"}));
        QVERIFY(!b.isAttached());
        b.DetachListener(); // twice is harmless
    }

    void destroyedListenerIsNotCalled()
    {
        Recorder a("A");
        {
            // G's destructor detaches it, so the second publish reaches only A.
            Recorder gone("G");
            publish(1);
        }
        publish(2);
        QCOMPARE(g_calls, (std::vector<std::string>{"A=1", "G=1", "A=2"}));
    }

    // A source deleted under its listeners, as the program does at its end,
    // leaves them detached: their own end later writes nothing into it (the
    // sanitised build catches such a write).
    void listenersOutliveTheirSource()
    {
        struct Late : Listener<Retired>
        {
            int calls = 0;
            void OnUpdate(Retired &) override { ++calls; }
        };
        auto first = std::make_unique<Late>();
        auto second = std::make_unique<Late>();
        QVERIFY(first->isAttached() && second->isAttached());
        // std::exchange nulls the static pointer before the source's destructor runs. After that,
        // both listeners must report that they are no longer attached.
        delete std::exchange(Listener<Retired>::pDatasource, nullptr);
        QVERIFY(!first->isAttached());
        QVERIFY(!second->isAttached());
        Retired record;
        // With no source, Publish reaches neither listener.
        Listener<Retired>::Publish(record);
        QCOMPARE(first->calls + second->calls, 0);
        // Destroying the detached listeners afterwards must not write into the deleted source.
        second.reset();
        first.reset();
    }

    void nobodySubscribedPublishesNothing()
    {
        // Publish on a type with no listeners must not create a source.
        QVERIFY(Listener<NeverSubscribed>::pDatasource == nullptr);
        NeverSubscribed n;
        Listener<NeverSubscribed>::Publish(n);
        QVERIFY(Listener<NeverSubscribed>::pDatasource == nullptr);
    }

    void timestampFixedPerPass()
    {
        std::vector<double> stamps;
        // A waits until the live clock has moved past the stamp it read, so a second read taken
        // from the clock would differ. Both of A's reads and B's read must be equal.
        Recorder a("A", [&](Recorder &) {
            stamps.push_back(Listener<Sample>::pDatasource->Timestamp());
            clockPasses(stamps.back());
            stamps.push_back(Listener<Sample>::pDatasource->Timestamp());
        });
        Recorder b("B", [&](Recorder &) { stamps.push_back(Listener<Sample>::pDatasource->Timestamp()); });
        const double before = GetTimeNow();
        publish(1);
        QCOMPARE(stamps.size(), size_t(3));
        QCOMPARE(stamps[0], stamps[1]);
        QCOMPARE(stamps[0], stamps[2]);
        // The pass stamp lies between the clock before publish and the clock after it.
        QVERIFY(stamps[0] >= before && stamps[0] <= GetTimeNow());
        // The value stays between passes...
        QCOMPARE(Listener<Sample>::pDatasource->Timestamp(), stamps[0]);
        clockPasses(stamps[0]);
        // ...and the next pass fixes a new one.
        publish(2);
        // stamps[3] is A's first read in the second pass.
        QVERIFY(stamps[3] > stamps[0]);
    }

    void timestampIncludesCorrection()
    {
        double stamp = 0;
        Recorder a("A", [&](Recorder &) { stamp = Listener<Sample>::pDatasource->Timestamp(); });
        // The static correction is reset before the check, so a failure does not shift the stamps
        // of later tests. The expected window is the clock range shifted by 3600.
        CDataSource::timestamp_correction = 3600;
        const double before = GetTimeNow();
        publish(1);
        CDataSource::timestamp_correction = 0;
        QVERIFY(stamp >= before + 3600 && stamp <= GetTimeNow() + 3600);
    }

    void nestedDispatchOnSameSourceRestartsTimestamp()
    {
        std::vector<double> stamps;
        int depth = 0;
        Recorder a("A", [&](Recorder &) {
            stamps.push_back(Listener<Sample>::pDatasource->Timestamp());
            // depth stops A from publishing again inside the nested pass, which would otherwise
            // recurse without end.
            if (depth++ == 0) {
                clockPasses(stamps.back());
                publish(2);
                stamps.push_back(Listener<Sample>::pDatasource->Timestamp());
            }
        });
        publish(1);
        QCOMPARE(g_calls, (std::vector<std::string>{"A=1", "A=2"}));
        QCOMPARE(stamps.size(), size_t(3));
        // The nested pass takes a later stamp. Once it returns, the outer pass reads that nested
        // stamp, not its own first one.
        QVERIFY(stamps[1] > stamps[0]);
        QCOMPARE(stamps[2], stamps[1]);
    }
};

QTEST_GUILESS_MAIN(tst_DataSource)
#include "tst_DataSource.moc"
