// The call counter of thread-calls.h. Built twice: as an object linked into a test program, and
// with TUNDREL_THREAD_CALLS_PRELOAD as a library to preload into the program itself.
#define _GNU_SOURCE
#include "thread-calls.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The C library's own allocator, which every replacement below hands on to.
extern void* __libc_malloc (size_t);
extern void* __libc_calloc (size_t, size_t);
extern void* __libc_realloc (void*, size_t);
extern void* __libc_memalign (size_t, size_t);
extern void __libc_free (void*);

// The initial-exec model reads the flag at a fixed offset from the thread pointer. A dynamic model
// may allocate a thread's storage on first access, which would re-enter malloc from within
// count().
static __thread int watched __attribute__ ((tls_model ("initial-exec")));

// The values index totals and the columns of perSecond. The report prints columns 0 to 5 under a
// fixed heading, so a change of order or a new kind must be made there too; kinds stays last
// because it sizes the arrays.
enum
{
    allocationsKind,
    freesKind,
    locksKind,
    waitsKind,
    sleepsKind,
    pidsKind,
    kinds
};
static atomic_long totals[kinds];

#ifdef TUNDREL_THREAD_CALLS_PRELOAD
// What was counted in each second since the first watched thread was named, for the report.
enum
{
    seconds = 3600
};
// One row for each second of the first hour; later calls still reach totals but no row.
static atomic_long perSecond[seconds][kinds];
// Stays -1 until a thread is watched, which is how report() knows that there is nothing to write.
static atomic_long firstSecond = -1;
// Holds 15 characters and the terminator, the longest thread name Linux keeps.
static char wantedName[16] = "tundrel-render";

static long nowSeconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC_COARSE, &t);
    return (long)t.tv_sec;
}
#endif

// Called by the replacements on each call, so it must not allocate or lock: it touches only the
// thread's flag, the clock and relaxed atomics.
static void count (int kind)
{
    if (!watched)
        return;
    atomic_fetch_add_explicit (&totals[kind], 1, memory_order_relaxed);
#ifdef TUNDREL_THREAD_CALLS_PRELOAD
    // With firstSecond at 100, a call at 103 lands in row 3. The range check also drops anything
    // past the last row.
    const long second = nowSeconds() - atomic_load_explicit (&firstSecond, memory_order_relaxed);
    if (second >= 0 && second < seconds)
        atomic_fetch_add_explicit (&perSecond[second][kind], 1, memory_order_relaxed);
#endif
}

void rig_thread_calls_watch (void)
{
    watched = 1;
#ifdef TUNDREL_THREAD_CALLS_PRELOAD
    // Only the first watched thread swaps -1 for its own second; later ones find another value and
    // leave it, so all rows share one origin.
    long none = -1;
    atomic_compare_exchange_strong (&firstSecond, &none, nowSeconds());
#endif
}

// The counters are loaded one after another, so while watched threads are running the fields need
// not belong to the same instant.
struct rig_thread_calls rig_thread_calls_read (void)
{
    struct rig_thread_calls calls;
    calls.allocations = atomic_load (&totals[allocationsKind]);
    calls.frees = atomic_load (&totals[freesKind]);
    calls.locks = atomic_load (&totals[locksKind]);
    calls.waits = atomic_load (&totals[waitsKind]);
    calls.sleeps = atomic_load (&totals[sleepsKind]);
    calls.pids = atomic_load (&totals[pidsKind]);
    return calls;
}

//==============================================================================
void* malloc (size_t size)
{
    count (allocationsKind);
    // Called by its own name rather than looked up through real(), because dlsym may allocate and
    // would come back here.
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    count (allocationsKind);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    // A realloc is one allocation and no free, even when the block moves.
    count (allocationsKind);
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    count (allocationsKind);
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    count (allocationsKind);
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    // An alignment must be a power of two no smaller than a pointer: 24 & 23 is 16, so 24 is
    // refused. Refused calls are not counted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    count (allocationsKind);
    void* p = __libc_memalign (alignment, size);
    if (p == NULL)
        return ENOMEM;
    *out = p;
    return 0;
}

void free (void* p)
{
    if (p != NULL)
        count (freesKind);
    __libc_free (p);
}

//==============================================================================
// The C library's function, found once (dlsym takes none of the locks replaced here; what it
// allocates goes to the C library's allocator through the replacements above).
static void* real (_Atomic (void*)* slot, const char* name)
{
    // Threads that race here at worst each look the name up and store the same address.
    void* f = atomic_load_explicit (slot, memory_order_acquire);
    if (f == NULL)
    {
        f = dlsym (RTLD_NEXT, name);
        atomic_store_explicit (slot, f, memory_order_release);
    }
    return f;
}

// One slot for each C library function, null until real() first fills it. A slot must always be
// used with the same name, as real() does not check the name once the slot is set.
static _Atomic (void*) mutexLock, mutexTryLock, mutexTimedLock, readLock, tryReadLock, writeLock, tryWriteLock,
    condWait, condTimedWait, semWait, semTimedWait, getPid;

// A watched thread tries the lock first, which is how a contended lock is told from a free one: a
// free mutex adds one to locks, a held one adds one to locks and one to waits.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Unwatched threads skip the try, so their locking keeps its usual path.
    if (!watched)
        return ((int (*) (pthread_mutex_t*))real (&mutexLock, "pthread_mutex_lock")) (m);
    count (locksKind);
    const int got = ((int (*) (pthread_mutex_t*))real (&mutexTryLock, "pthread_mutex_trylock")) (m);
    // Zero means that the mutex is already held by this call, and locking it again below could
    // deadlock. Other errors are handed to the caller as they are.
    if (got != EBUSY)
        return got;
    count (waitsKind);
    return ((int (*) (pthread_mutex_t*))real (&mutexLock, "pthread_mutex_lock")) (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
    count (locksKind);
    count (waitsKind);
    return ((int (*) (pthread_mutex_t*, const struct timespec*))real (&mutexTimedLock, "pthread_mutex_timedlock")) (m,
                                                                                                                    t);
}

// Works like pthread_mutex_lock() above, with the read try-lock; only EBUSY leads to the blocking
// call.
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    if (!watched)
        return ((int (*) (pthread_rwlock_t*))real (&readLock, "pthread_rwlock_rdlock")) (l);
    count (locksKind);
    const int got = ((int (*) (pthread_rwlock_t*))real (&tryReadLock, "pthread_rwlock_tryrdlock")) (l);
    if (got != EBUSY)
        return got;
    count (waitsKind);
    return ((int (*) (pthread_rwlock_t*))real (&readLock, "pthread_rwlock_rdlock")) (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    if (!watched)
        return ((int (*) (pthread_rwlock_t*))real (&writeLock, "pthread_rwlock_wrlock")) (l);
    count (locksKind);
    const int got = ((int (*) (pthread_rwlock_t*))real (&tryWriteLock, "pthread_rwlock_trywrlock")) (l);
    if (got != EBUSY)
        return got;
    count (waitsKind);
    return ((int (*) (pthread_rwlock_t*))real (&writeLock, "pthread_rwlock_wrlock")) (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    count (sleepsKind);
    return ((int (*) (pthread_cond_t*, pthread_mutex_t*))real (&condWait, "pthread_cond_wait")) (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    count (sleepsKind);
    return ((int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*))real (
        &condTimedWait, "pthread_cond_timedwait")) (c, m, t);
}

int sem_wait (sem_t* s)
{
    // Each call counts as a sleep, even one that finds the semaphore posted and returns at once.
    count (sleepsKind);
    return ((int (*) (sem_t*))real (&semWait, "sem_wait")) (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    count (sleepsKind);
    return ((int (*) (sem_t*, const struct timespec*))real (&semTimedWait, "sem_timedwait")) (s, t);
}

pid_t getpid (void)
{
    count (pidsKind);
    return ((pid_t (*) (void))real (&getPid, "getpid"))();
}

//==============================================================================
#ifdef TUNDREL_THREAD_CALLS_PRELOAD
// A thread that names itself as watched is watched from then on.
static void named (const char* name)
{
    // Compares up to 15 characters, terminator included when it falls within them. The default
    // name has 14, so a thread called "tundrel-render2" differs at the fifteenth and is not
    // watched.
    if (name != NULL && strncmp (name, wantedName, sizeof (wantedName) - 1) == 0)
        rig_thread_calls_watch();
}

static _Atomic (void*) realPrctl, realSetName;

int prctl (int option, ...)
{
    va_list args;
    va_start (args, option);
    // How many arguments were passed depends on the option, so four are always read and handed on,
    // the most that prctl takes.
    unsigned long a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = va_arg (args, unsigned long);
    va_end (args);
    // PR_SET_NAME names the calling thread, the one whose flag named() sets.
    if (option == PR_SET_NAME)
        named ((const char*)a[0]);
    return ((int (*) (int, unsigned long, unsigned long, unsigned long, unsigned long))real (&realPrctl, "prctl")) (
        option, a[0], a[1], a[2], a[3]);
}

int pthread_setname_np (pthread_t thread, const char* name)
{
    // The flag is thread-local, so naming another thread from here could only mark the wrong one.
    if (pthread_equal (thread, pthread_self()))
        named (name);
    return ((int (*) (pthread_t, const char*))real (&realSetName, "pthread_setname_np")) (thread, name);
}

__attribute__ ((constructor)) static void readSettings (void)
{
    const char* name = getenv ("TUNDREL_COUNT_THREAD");
    // An unset or empty variable keeps the default. A longer name is cut to 15 characters, the
    // length named() compares.
    if (name != NULL && *name != 0)
        snprintf (wantedName, sizeof (wantedName), "%s", name);
}

__attribute__ ((destructor)) static void report (void)
{
    if (atomic_load (&firstSecond) < 0) // no thread of that name: a program this one started
        return;
    const char* path = getenv ("TUNDREL_COUNT_REPORT");
    // Opened for appending, so several processes can report to one file in turn.
    FILE* out = path != NULL && *path != 0 ? fopen (path, "a") : stderr;
    if (out == NULL)
        return;
    const struct rig_thread_calls all = rig_thread_calls_read();
    // The direct system call gets the pid without passing through the getpid() replacement above.
    fprintf (out, "thread %s, pid %d: %ld allocations, %ld frees, %ld locks (%ld waited), %ld sleeps, %ld getpid\n",
             wantedName, (int)syscall (SYS_getpid), all.allocations, all.frees, all.locks, all.waits, all.sleeps,
             all.pids);
    fprintf (out, "second allocations frees locks waited sleeps getpid\n");
    for (int s = 0; s < seconds; ++s)
    {
        // Seconds in which nothing was counted are left out, so the first column can jump, for
        // example from 3 to 17.
        long any = 0;
        for (int k = 0; k < kinds; ++k)
            any += atomic_load (&perSecond[s][k]);
        if (any == 0)
            continue;
        fprintf (out, "%d %ld %ld %ld %ld %ld %ld\n", s, atomic_load (&perSecond[s][0]), atomic_load (&perSecond[s][1]),
                 atomic_load (&perSecond[s][2]), atomic_load (&perSecond[s][3]), atomic_load (&perSecond[s][4]),
                 atomic_load (&perSecond[s][5]));
    }
    if (out != stderr)
        fclose (out);
}
#endif
