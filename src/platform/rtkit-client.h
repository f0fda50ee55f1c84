#pragma once

#include <juce_core/juce_core.h>

// Real-time scheduling through the desktop's RealtimeKit, asked over the system bus: the way a
// user without a real-time priority limit gets SCHED_FIFO for one thread. Blocks for a bus round
// trip or two, so it runs on neither the audio thread nor the message thread.
namespace Rtkit
{
struct Outcome
{
    bool granted = false;
    int priority = 0;   // what RealtimeKit was asked for: the wanted priority within its maximum
    juce::String error; // why not, when not granted
};

// Asks for thread threadId (a kernel thread id of this process) to run SCHED_FIFO at wanted, or
// at RealtimeKit's maximum when that is lower. RealtimeKit only serves a process whose
// RLIMIT_RTTIME is within its bound, so the limit is lowered to that bound first where it is
// above it. The system bus is the one DBUS_SYSTEM_BUS_ADDRESS names, else the standard one.
Outcome makeThreadRealtime (juce::int64 threadId, int wanted, int timeoutMilliseconds = 2000);
} // namespace Rtkit
