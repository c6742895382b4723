#pragma once
// Lock calls that ThreadSanitizer can follow. Qt's read-write lock, wait
// condition and thread join live in the uninstrumented Qt library, so in a
// -fsanitize=thread build these wrappers tell the sanitizer what they do.
// In every other build they are the plain Qt calls.
#include <QMutex>
#include <QReadWriteLock>
#include <QThread>
#include <QWaitCondition>

#if defined(__SANITIZE_THREAD__)
#define OV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OV_TSAN 1
#endif
#endif

#ifdef OV_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace ovsync {

inline void lockForRead(QReadWriteLock &l)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_lock(&l, __tsan_mutex_read_lock);
    l.lockForRead();
    __tsan_mutex_post_lock(&l, __tsan_mutex_read_lock, 0);
#else
    l.lockForRead();
#endif
}

inline void lockForWrite(QReadWriteLock &l)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_lock(&l, 0);
    l.lockForWrite();
    __tsan_mutex_post_lock(&l, 0, 0);
#else
    l.lockForWrite();
#endif
}

inline bool tryLockForWrite(QReadWriteLock &l)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_lock(&l, __tsan_mutex_try_lock);
    const bool ok = l.tryLockForWrite();
    __tsan_mutex_post_lock(&l, __tsan_mutex_try_lock | (ok ? 0 : __tsan_mutex_try_lock_failed), 0);
    return ok;
#else
    return l.tryLockForWrite();
#endif
}

inline void unlockRead(QReadWriteLock &l)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_unlock(&l, __tsan_mutex_read_lock);
    l.unlock();
    __tsan_mutex_post_unlock(&l, __tsan_mutex_read_lock);
#else
    l.unlock();
#endif
}

inline void unlockWrite(QReadWriteLock &l)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_unlock(&l, 0);
    l.unlock();
    __tsan_mutex_post_unlock(&l, 0);
#else
    l.unlock();
#endif
}

// Waits on `c`, releasing the locked `m` meanwhile.
inline void wait(QWaitCondition &c, QMutex &m)
{
#ifdef OV_TSAN
    __tsan_mutex_pre_unlock(&m, 0);
    __tsan_mutex_post_unlock(&m, 0);
    c.wait(&m);
    __tsan_mutex_pre_lock(&m, 0);
    __tsan_mutex_post_lock(&m, 0, 0);
#else
    c.wait(&m);
#endif
}

// Waits for `t` to end: what the thread did happens before the return.
inline void join(QThread &t)
{
    t.wait();
#ifdef OV_TSAN
    __tsan_acquire(&t);
#endif
}

// Called by a thread's run() as its last step, to pair with join().
inline void threadEnds(QThread &t)
{
#ifdef OV_TSAN
    __tsan_release(&t);
#else
    (void)t;
#endif
}

} // namespace ovsync
