#pragma once

// The call counter of the checks that a thread allocates, frees, locks and waits for nothing at
// the C library's level, libraries' calls included (libpulse's, JUCE's message queue's): it
// replaces malloc, free and their kin, the blocking pthread calls and getpid. Linked into a test
// program (the tundrel_thread_calls object library) it counts the threads that asked to be
// watched; preloaded into the program (thread-calls.so, LD_PRELOAD) it watches the threads named
// TUNDREL_COUNT_THREAD (the stream's render loop, "tundrel-render", unless set) and writes what
// it counted to TUNDREL_COUNT_REPORT (else stderr) when the process ends.
#ifdef __cplusplus
extern "C"
{
#endif

    struct rig_thread_calls
    {
        long allocations; // malloc, calloc, realloc, memalign and kin
        long frees;       // of non-null pointers
        long locks;       // mutexes and read-write locks taken, whether waited for or not
        long waits;       // of those, the ones another thread held: the caller waited
        long sleeps;      // condition and semaphore waits
        long pids;        // getpid calls
    };

    // The calling thread is watched for the rest of its life, from now on.
    void rig_thread_calls_watch (void);
    // What the watched threads did so far, in all.
    struct rig_thread_calls rig_thread_calls_read (void);

#ifdef __cplusplus
}
#endif
