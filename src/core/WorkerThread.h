#pragma once
// A fixed pool of worker threads sharing one mutex and one wait condition.
// The subclass owns one job object per thread and the work queue; job
// objects take work under the pool's mutex (GetNextJob) and do it without
// it (ProcessJob). A subclass adds work by locking mutex(), queueing, waking
// a thread on condition() and unlocking.
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <vector>

class QThread_created : public QThread
{
public:
    explicit QThread_created(std::function<void()> fn) : m_fn(std::move(fn)) {}

protected:
    void run() override;

private:
    std::function<void()> m_fn;
};

class CWorkerThread
{
public:
    class JobData
    {
    public:
        virtual ~JobData() = default;
        // Called with the pool's mutex held: takes the next piece of work.
        virtual bool GetNextJob() = 0;
        // Called without the mutex: does the work.
        virtual void ProcessJob() = 0;

        CWorkerThread *pool = nullptr;
    };

    // Priority level below 2: normal thread priority; otherwise low.
    CWorkerThread(int priorityLevel, int threadCount);
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread &) = delete;
    CWorkerThread &operator=(const CWorkerThread &) = delete;

    void Start();
    void RunJobsUntilIdle();
    void Shutdown();

    QMutex &mutex() { return m_mutex; }
    QWaitCondition &condition() { return m_condition; }
    int threadCount() const { return int(m_threads.size()); }

protected:
    virtual JobData *GetJobForThread(int index) = 0;
    virtual bool startup_in_first_thread() { return true; }

    // Read under the mutex.
    bool m_stop = false;
    bool m_exitWhenIdle = false;

private:
    void firstThreadRoutine(JobData *job0);
    void jobLoop(JobData *job);
    void waitForThreads();

    QMutex m_mutex;
    QWaitCondition m_condition;
    std::vector<QThread_created *> m_threads;
    QThread::Priority m_priority;
};
