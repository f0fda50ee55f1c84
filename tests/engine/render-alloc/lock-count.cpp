/*
 * Defines the pthread locking functions under their own names, so calls that bind to these symbols
 * pass through here first. Each wrapper calls noteLock, which adds to one shared total if the
 * calling thread is flagged, then forwards to the next definition and returns its result.
 * CountingScope sets the flag per thread.
 */
#include "lock-count.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace
{
// A depth rather than a bool, so nested scopes work: 1, 2, back to 1 is still flagged. Being per
// thread, a scope must end on the thread that began it.
thread_local int depth = 0;
std::atomic<long> flaggedLocks{0};

void noteLock() noexcept
{
    // Counted before the call, so an uncontended lock counts too.
    if (depth > 0)
        flaggedLocks.fetch_add (1, std::memory_order_relaxed);
}

// The C library's own function, found once (dlsym takes none of the locks replaced here).
template <typename Function> Function real (std::atomic<void*>& slot, const char* name) noexcept
{
    void* f = slot.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT skips the definitions below; finding those instead would recurse without end.
        // Threads racing here store the same address.
        f = dlsym (RTLD_NEXT, name);
        slot.store (f, std::memory_order_release);
    }
    return reinterpret_cast<Function> (f);
}

std::atomic<void*> mutexLock{nullptr}, mutexTimedLock{nullptr}, readLock{nullptr}, writeLock{nullptr},
    condWait{nullptr}, condTimedWait{nullptr};
} // namespace

namespace lockCount
{
CountingScope::CountingScope() noexcept
{
    ++depth;
}
CountingScope::~CountingScope()
{
    --depth;
}
long blockingLocks() noexcept
{
    // Never reset, so callers compare two readings.
    return flaggedLocks.load();
}
} // namespace lockCount

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        noteLock();
        return real<int (*) (pthread_mutex_t*)> (mutexLock, "pthread_mutex_lock") (m);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) noexcept
    {
        noteLock();
        return real<int (*) (pthread_mutex_t*, const struct timespec*)> (mutexTimedLock, "pthread_mutex_timedlock") (m,
                                                                                                                     t);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        noteLock();
        return real<int (*) (pthread_rwlock_t*)> (readLock, "pthread_rwlock_rdlock") (l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        noteLock();
        return real<int (*) (pthread_rwlock_t*)> (writeLock, "pthread_rwlock_wrlock") (l);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        noteLock();
        return real<int (*) (pthread_cond_t*, pthread_mutex_t*)> (condWait, "pthread_cond_wait") (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
    {
        noteLock();
        return real<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
            condTimedWait, "pthread_cond_timedwait") (c, m, t);
    }
}
