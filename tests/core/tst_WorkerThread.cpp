// The worker-thread pool: start-up on thread 0, background and until-idle
// runs, and shutdown while sleeping, while working and after a failed start.
#include "core/WorkerThread.h"
#include "support/TestSupport.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// A pool whose queue holds job numbers; every processed job is recorded
// with the thread that ran it.
class TestPool : public CWorkerThread
{
public:
    // One record per processed job: its number and the thread that ran it, so tests can check the
    // order and which threads took part.
    struct Done
    {
        int job;
        QThread *thread;
    };

    // One job object per pool thread. GetNextJob takes the next number from the shared queue under
    // the pool's mutex and ProcessJob runs it, so all threads drain one queue.
    class Job : public JobData
    {
    public:
        explicit Job(TestPool *owner) : m_owner(owner) {}
        bool GetNextJob() override
        {
            if (m_owner->queue.empty()) {
                // Under the pool's mutex, which the thread keeps until its
                // wait gives it up: whoever takes the mutex next finds it
                // waiting.
                m_owner->idle.insert(this);
                return false;
            }
            // Having found work, the thread is no longer idle; erasing a job that is not in the
            // set does nothing.
            m_owner->idle.erase(this);
            m_current = m_owner->queue.front();
            m_owner->queue.pop_front();
            return true;
        }
        void ProcessJob() override
        {
            // The optional hook runs before doneMutex is taken, so a job blocked in it leaves
            // finished() free for the test thread to poll.
            if (m_owner->work)
                m_owner->work(m_current);
            QMutexLocker lock(&m_owner->doneMutex);
            m_owner->done.push_back({m_current, QThread::currentThread()});
            // Collected so that priorityLevel can check that every thread ran at one priority.
            m_owner->priorities.insert(QThread::currentThread()->priority());
        }

    private:
        TestPool *m_owner;
        int m_current = -1;
    };

    // One Job per thread, in index order. GetJobForThread hands out m_jobs[index], so index must
    // be below threads or at() throws.
    TestPool(int priority, int threads, bool startupResult = true)
        : CWorkerThread(priority, threads), m_startupResult(startupResult)
    {
        for (int i = 0; i < threads; ++i)
            m_jobs.push_back(std::make_unique<Job>(this));
    }
    // The threads are stopped while m_jobs still exists. This class's members are destroyed before
    // the base destructor runs, and a thread still running then would use a freed Job.
    ~TestPool() override { Shutdown(); }

    // Queues jobs first..first+n-1 and wakes one thread per job.
    void add(int first, int n, bool wake = true)
    {
        // The queue is shared with GetNextJob, so it is filled under the same mutex. With wake
        // false no thread is signalled.
        QMutexLocker lock(&mutex());
        for (int i = 0; i < n; ++i) {
            queue.push_back(first + i);
            if (wake)
                condition().wakeOne();
        }
    }
    // Every thread of the pool has found the queue empty and waits for work.
    bool allWaiting()
    {
        QMutexLocker lock(&mutex());
        // idle holds each Job at most once, so equal sizes mean every thread has found the queue
        // empty and come to wait.
        return idle.size() == m_jobs.size();
    }
    // Shutdown() has begun.
    bool stopping()
    {
        QMutexLocker lock(&mutex());
        // m_stop belongs to the base class and is read under its mutex.
        return m_stop;
    }
    std::vector<Done> finished()
    {
        QMutexLocker lock(&doneMutex);
        // Returns a copy, so the caller can inspect it while workers keep appending.
        return done;
    }
    // Keeps the event loop running until n jobs are recorded or ovtest::kHangMs runs out.
    bool waitForDone(size_t n) { return QTest::qWaitFor([&] { return finished().size() >= n; }, ovtest::kHangMs); }

    std::deque<int> queue;       // under the pool's mutex
    std::set<const Job *> idle;  // under the pool's mutex: jobs whose thread found no work
    std::function<void(int)> work;
    QMutex doneMutex;
    std::vector<Done> done;
    std::set<QThread::Priority> priorities;
    // Written by whichever thread runs startup and read by the test thread, hence atomic.
    std::atomic<QThread *> startupThread{nullptr};
    std::atomic<int> startupCalls{0};
    std::atomic<int> jobsHandedOutBeforeStartup{0};

protected:
    JobData *GetJobForThread(int index) override { return m_jobs.at(size_t(index)).get(); }
    // Counts the calls and records the calling thread. Returning false makes the start fail, which
    // failedStartupProcessesNothing uses.
    bool startup_in_first_thread() override
    {
        startupThread = QThread::currentThread();
        ++startupCalls;
        return m_startupResult;
    }

private:
    std::vector<std::unique_ptr<Job>> m_jobs;
    bool m_startupResult;
};

} // namespace

class tst_WorkerThread : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneThreadRunsJobsInOrderInTheBackground()
    {
        // Level 1 with a single thread: the five jobs queued before Start must come out as 0..4,
        // all on the thread that ran startup.
        TestPool pool(1, 1);
        pool.add(0, 5);
        pool.Start();
        QVERIFY(pool.waitForDone(5));
        const auto done = pool.finished();
        QCOMPARE(pool.startupCalls.load(), 1);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(done[size_t(i)].job, i);
            QCOMPARE(done[size_t(i)].thread, pool.startupThread.load());
        }
        // Start returned to the caller while another thread did the work.
        QVERIFY(pool.startupThread.load() != QThread::currentThread());
        // Work added later wakes the sleeping thread.
        pool.add(5, 1);
        QVERIFY(pool.waitForDone(6));
        pool.Shutdown();
    }

    void priorityLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("priority");
        // Level 1 is expected to give NormalPriority and level 2 LowPriority.
        QTest::newRow("1: normal") << 1 << int(QThread::NormalPriority);
        QTest::newRow("2: low") << 2 << int(QThread::LowPriority);
    }
    void priorityLevel()
    {
        QFETCH(int, level);
        QFETCH(int, priority);
        TestPool pool(level, 2);
        pool.add(0, 4);
        pool.Start();
        QVERIFY(pool.waitForDone(4));
        pool.Shutdown();
        // A one-element set: both threads ran their jobs at exactly the level's priority.
        QCOMPARE(pool.priorities, (std::set<QThread::Priority>{QThread::Priority(priority)}));
    }

    void fourThreadsUntilIdle()
    {
        // The first four jobs meet: each waits until four threads are inside
        // a job at once, which proves the caller and three workers run them.
        TestPool pool(1, 4);
        QSemaphore arrived, released;
        std::atomic<bool> met{false};
        // Each of jobs 0..3 releases arrived once. Only the fourth to arrive can take all four
        // permits at once, and it lets the other three go. A waiter gives up after kHangMs, so
        // with fewer than four threads inside jobs the test ends with met false instead of
        // hanging.
        pool.work = [&](int job) {
            if (job >= 4)
                return;
            arrived.release();
            if (arrived.tryAcquire(4, 0)) {
                met = true;
                released.release(3);
            } else {
                released.tryAcquire(1, ovtest::kHangMs);
            }
        };
        pool.add(0, 10);
        // Runs on the calling thread too and returns with the queue empty, so no Shutdown follows.
        pool.RunJobsUntilIdle();
        const auto done = pool.finished();
        QCOMPARE(done.size(), size_t(10));
        QVERIFY(met);
        std::set<int> jobs;
        std::set<QThread *> threads;
        for (const auto &d : done) {
            jobs.insert(d.job);
            threads.insert(d.thread);
        }
        QCOMPARE(jobs.size(), size_t(10));
        QCOMPARE(threads.size(), size_t(4));
        // The calling thread took part in the work and also ran startup.
        QVERIFY(threads.count(QThread::currentThread()));
        QCOMPARE(pool.startupThread.load(), QThread::currentThread());
    }

    void untilIdleWithNoWork()
    {
        TestPool pool(1, 3);
        pool.RunJobsUntilIdle();
        QVERIFY(pool.finished().empty());
        // Startup runs once even when there is nothing to do.
        QCOMPARE(pool.startupCalls.load(), 1);
    }

    void shutdownWhileAllSleepLeavesQueuedJobs()
    {
        TestPool pool(1, 4);
        pool.Start();
        // Jobs are queued only after every thread sleeps, and without a wake, so no thread can
        // take one before Shutdown.
        QVERIFY(QTest::qWaitFor([&] { return pool.allWaiting(); }, ovtest::kHangMs));
        pool.add(0, 3, false);
        pool.Shutdown();
        QVERIFY(pool.finished().empty());
        QMutexLocker lock(&pool.mutex());
        // All three jobs are still queued; the queue is read under the pool's mutex, as its rule
        // says.
        QCOMPARE(pool.queue.size(), size_t(3));
    }

    void shutdownWaitsForTheRunningJob()
    {
        TestPool pool(1, 2);
        QSemaphore started, finish;
        pool.work = [&](int) {
            started.release();
            finish.acquire();
        };
        pool.add(0, 1);
        pool.Start();
        // The single job is now blocked inside work.
        QVERIFY(started.tryAcquire(1, ovtest::kHangMs));
        // What the job had finished when Shutdown() returned.
        std::atomic<int> doneAtReturn{-1};
        // Shutdown should block until the job ends, so it runs on its own thread while this one
        // holds the job back.
        std::thread stopper([&] {
            pool.Shutdown();
            doneAtReturn = int(pool.finished().size());
        });
        // Shutdown has begun and the job is not yet recorded. After the job is released,
        // doneAtReturn of 1 shows Shutdown waited for it.
        QVERIFY(QTest::qWaitFor([&] { return pool.stopping(); }, ovtest::kHangMs));
        QVERIFY(pool.finished().empty());
        finish.release();
        stopper.join();
        QCOMPARE(doneAtReturn.load(), 1);
    }

    void failedStartupProcessesNothing_data()
    {
        QTest::addColumn<bool>("untilIdle");
        QTest::newRow("Start") << false;
        QTest::newRow("RunJobsUntilIdle") << true;
    }
    void failedStartupProcessesNothing()
    {
        QFETCH(bool, untilIdle);
        TestPool pool(1, 4, false);
        pool.add(0, 5);
        if (untilIdle) {
            pool.RunJobsUntilIdle();
        } else {
            pool.Start();
            // Waits for the background startup attempt before Shutdown, so the check covers a
            // failed start and not a stop that came first.
            QTRY_COMPARE_WITH_TIMEOUT(pool.startupCalls.load(), 1, ovtest::kHangMs);
        }
        pool.Shutdown();
        QVERIFY(pool.finished().empty());
    }

    void shutdownBeforeStartReturns()
    {
        TestPool pool(1, 2);
        pool.Shutdown();
        // Shutdown on a pool that was never started returns, and startup is never called.
        QCOMPARE(pool.startupCalls.load(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_WorkerThread)
#include "tst_WorkerThread.moc"
