#include "audio/realtime-priority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int RealtimePriority::priorityWithin (int limit, bool privileged) noexcept
{
    const auto highest = std::min (wantedPriority, sched_get_priority_max (SCHED_FIFO));
    if (limit < 0 || privileged)
        return highest;
    return std::min (highest, limit);
}

RealtimePriority::Outcome RealtimePriority::raiseCallingThread() noexcept
{
    Outcome outcome;
    outcome.threadId = (juce::int64)::syscall (SYS_gettid);
    rlimit rt{};
    if (getrlimit (RLIMIT_RTPRIO, &rt) == 0)
        outcome.limit = rt.rlim_cur == RLIM_INFINITY ? -1 : (int)std::min<rlim_t> (rt.rlim_cur, 99);
    const auto priority = priorityWithin (outcome.limit, geteuid() == 0);
    if (priority < sched_get_priority_min (SCHED_FIFO))
    {
        outcome.error = EPERM;
        return outcome;
    }
    sched_param param{};
    param.sched_priority = priority;
    // Only the calling thread changes; the process and its other threads keep their policy.
    outcome.error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    outcome.granted = outcome.error == 0;
    outcome.priority = outcome.granted ? priority : 0;
    return outcome;
}

juce::String RealtimePriority::describe (const Outcome& outcome)
{
    if (outcome.granted)
        return "Audio thread runs with real-time priority " + juce::String (outcome.priority);
    const auto limit = outcome.limit < 0 ? juce::String ("unlimited") : juce::String (outcome.limit);
    return "Audio thread runs at normal priority: real-time scheduling was refused (" +
           juce::String (std::strerror (outcome.error)) + ", real-time priority limit " + limit + ")";
}

juce::String RealtimePriority::describe (const Outcome& outcome, const Rtkit::Outcome& rtkit)
{
    if (outcome.granted)
        return describe (outcome);
    if (rtkit.granted)
        return "Audio thread runs with real-time priority " + juce::String (rtkit.priority) + " through RealtimeKit";
    return describe (outcome) + "; RealtimeKit did not grant it either (" + rtkit.error + ")";
}
