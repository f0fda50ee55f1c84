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

    // Audio thread: asks for SCHED_FIFO within the limit for the calling thread.
    static Outcome raiseCallingThread() noexcept;

    // Message thread: the threads the sound server's client library runs in this process
    // (libpulse's loops, "threaded-ml": the ALSA pulse plugin's and the input stream's), which the
    // audio thread waits on, get SCHED_FIFO at the given priority; all but `audioThread` (the
    // sound server's own device renders on one of them, at its own priority). Returns how many
    // run so.
    static int raiseSoundServerThreads (int priority, juce::int64 audioThread = 0) noexcept;
    // Their kernel thread ids, for RealtimeKit where the system refuses.
    static std::vector<juce::int64> soundServerThreadIds();

    // "Audio thread runs with real-time priority 20" or why it does not.
    static juce::String describe (const Outcome& outcome);
    // The same for a refusal that RealtimeKit was then asked to mend.
    static juce::String describe (const Outcome& outcome, const Rtkit::Outcome& rtkit);
};
