#include "core/WorkerThread.h"

#include "core/TsanAnnotations.h"

#include <algorithm>

void QThread_created::run()
{
    m_fn();
    ovsync::threadEnds(*this);
}

CWorkerThread::CWorkerThread(int priorityLevel, int threadCount)
    : m_threads(size_t(std::max(threadCount, 1)), nullptr),
      m_priority(priorityLevel < 2 ? QThread::NormalPriority : QThread::LowPriority)
{
}

CWorkerThread::~CWorkerThread()
{
    // Shutdown() should have come first; a pool that is still running is at
    // least not left asleep on a condition that is about to go.
    Shutdown();
    for (QThread_created *t : m_threads)
        delete t;
}

void CWorkerThread::Start()
{
    JobData *job0 = GetJobForThread(0);
    job0->pool = this;
    m_threads[0] = new QThread_created([this, job0] { firstThreadRoutine(job0); });
    m_threads[0]->start(m_priority);
}

void CWorkerThread::firstThreadRoutine(JobData *job0)
{
    if (!startup_in_first_thread()) {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        return;
    }
    for (size_t i = 1; i < m_threads.size(); ++i) {
        QMutexLocker lock(&m_mutex);
        if (m_stop)
            break;
        JobData *job = GetJobForThread(int(i));
        job->pool = this;
        m_threads[i] = new QThread_created([this, job] { jobLoop(job); });
        m_threads[i]->start(m_priority);
    }
    jobLoop(job0);
}

void CWorkerThread::jobLoop(JobData *job)
{
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            for (;;) {
                if (m_stop)
                    return;
                if (job->GetNextJob())
                    break;
                if (m_exitWhenIdle)
                    return;
                ovsync::wait(m_condition, m_mutex);
            }
        }
        job->ProcessJob();
    }
}

void CWorkerThread::waitForThreads()
{
    // Slot objects are created by thread 0 under the mutex; read them there.
    for (size_t i = 0; i < m_threads.size(); ++i) {
        QThread_created *t;
        {
            QMutexLocker lock(&m_mutex);
            t = m_threads[i];
        }
        if (t)
            ovsync::join(*t);
    }
}

void CWorkerThread::RunJobsUntilIdle()
{
    {
        QMutexLocker lock(&m_mutex);
        m_exitWhenIdle = true;
    }
    JobData *job0 = GetJobForThread(0);
    job0->pool = this;
    firstThreadRoutine(job0);
    waitForThreads();
    QMutexLocker lock(&m_mutex);
    m_stop = true;
}

void CWorkerThread::Shutdown()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_condition.wakeAll();
    }
    // Thread 0 may still be starting the others: wait for it first, then the
    // rest it created.
    waitForThreads();
}
