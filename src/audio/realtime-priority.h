#pragma once

#include "platform/rtkit-client.h"

#include <juce_core/juce_core.h>

#include <vector>

// Real-time scheduling for the thread that renders the device's blocks. The thread asks for
// itself, once, as it starts: a system call and nothing that allocates or waits, so it may run
// on the audio thread. What came of it is reported as plain values; the message thread words
// it for the log.
struct RealtimePriority
{
    // SCHED_FIFO priority asked for: high enough to run ahead of ordinary threads, below the
    // levels a sound server and the kernel's own threads use.
    static constexpr int wantedPriority = 20;

    struct Outcome
    {
        bool granted = false;
        int priority = 0;         // the SCHED_FIFO priority held when granted
        int limit = 0;            // the soft RLIMIT_RTPRIO (-1: unlimited)
        int error = 0;            // errno of the refusal
        juce::int64 threadId = 0; // the kernel's id of the thread that asked
    };

    // The priority asked for under a soft limit: the wanted one, lowered to the limit (-1:
    // unlimited); 0 where the limit allows none (root may still be granted one).
    static int priorityWithin (int limit, bool privileged) noexcept;

    // Audio thread: asks for SCHED_FIFO within the limit for the calling thread, once: a thread
    // that asked before (a device started again on the same loop) gets the first answer again,
    // without a system call.
    static Outcome raiseCallingThread() noexcept;
    static Outcome raiseOnce() noexcept; // the same, asked again whatever came before

    // Message thread: the threads that feed the device's blocks get SCHED_FIFO at the given
    // priority: the render's own loop ("tundrel-render") and the loops of other clients of the
    // sound server inside the process (ALSA's pulse plugin's, "threaded-ml"); never the program's
    // shared connection, whose loop carries the lists, the mixer link and the record streams. All
    // but `audioThread`, which has its own. Returns how many run so.
    static int raiseSoundServerThreads (int priority, juce::int64 audioThread = 0) noexcept;
    // Their kernel thread ids, for RealtimeKit where the system refuses.
    static std::vector<juce::int64> soundServerThreadIds();
    // Any thread but the audio thread: the threads with the name (the shared connection's loop while a record
    // stream on it feeds the device's input) get SCHED_FIFO at the priority, or (0) their
    // ordinary policy back. Returns how many changed.
    static int setThreadsNamed (const char* name, int priority) noexcept;

    // "Audio thread runs with real-time priority 20" or why it does not.
    static juce::String describe (const Outcome& outcome);
    // The same for a refusal that RealtimeKit was then asked to mend.
    static juce::String describe (const Outcome& outcome, const Rtkit::Outcome& rtkit);
};
