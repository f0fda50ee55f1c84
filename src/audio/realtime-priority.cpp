/*
 * Puts threads on SCHED_FIFO through the Linux scheduler calls and words the outcome for a log. A
 * thread raises itself through raiseCallingThread, which works out a priority within its resource
 * limit, asks once and keeps the answer per thread. Other threads of the process are found by name
 * under /proc/self/task and changed by kernel id. The outcome travels as plain values, so text is
 * built only when describe is called.
 */
#include "audio/realtime-priority.h"

#include "platform/sound-server-threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// With 20 wanted, a limit of 10 gives 10, a limit of 50 gives 20 and -1 gives 20. A limit of 0
// gives 0, which raiseOnce treats as a refusal.
int RealtimePriority::priorityWithin (int limit, bool privileged) noexcept
{
    const auto highest = std::min (wantedPriority, sched_get_priority_max (SCHED_FIFO));
    if (limit < 0 || privileged)
        return highest;
    return std::min (highest, limit);
}

RealtimePriority::Outcome RealtimePriority::raiseCallingThread() noexcept
{
    // Both values are per thread, so each thread asks for itself. A refusal is kept just like a
    // grant.
    thread_local bool asked = false;
    thread_local Outcome given;
    if (asked)
        return given;
    asked = true;
    given = raiseOnce();
    return given;
}

RealtimePriority::Outcome RealtimePriority::raiseOnce() noexcept
{
    Outcome outcome;
    outcome.threadId = (juce::int64)::syscall (SYS_gettid);
    rlimit rt{};
    // The limit is capped at 99 before the cast because rlim_t is wider than int. If the call
    // fails, limit stays 0 and only root gets past the check below.
    if (getrlimit (RLIMIT_RTPRIO, &rt) == 0)
        outcome.limit = rt.rlim_cur == RLIM_INFINITY ? -1 : (int)std::min<rlim_t> (rt.rlim_cur, 99);
    const auto priority = priorityWithin (outcome.limit, geteuid() == 0);
    // No scheduling call is made here; the refusal carries EPERM so that describe has a reason to
    // print.
    if (priority < sched_get_priority_min (SCHED_FIFO))
    {
        outcome.error = EPERM;
        return outcome;
    }
    sched_param param{};
    param.sched_priority = priority;
    // Only the calling thread changes; the process and its other threads keep their policy.
    outcome.error = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
    // pthread_setschedparam returns the error number itself and does not set errno, so zero means
    // granted.
    outcome.granted = outcome.error == 0;
    outcome.priority = outcome.granted ? priority : 0;
    return outcome;
}

namespace
{
// The kernel ids of this process's threads whose name is one of `names`.
std::vector<juce::int64> threadIdsNamed (std::initializer_list<const char*> names)
{
    std::vector<juce::int64> ids;
    DIR* tasks = ::opendir ("/proc/self/task");
    if (tasks == nullptr)
        return ids;
    while (const auto* entry = ::readdir (tasks))
    {
        // "." and ".." turn into 0 here and are skipped.
        const auto tid = std::atoi (entry->d_name);
        if (tid <= 0)
            continue;
        // The zeroed name stays empty if the thread ends before its file is opened, so it matches
        // no wanted name. Linux keeps at most 15 characters of a thread name, so a longer wanted
        // name could not match.
        char path[64], name[32] = {};
        std::snprintf (path, sizeof (path), "/proc/self/task/%d/comm", tid);
        if (auto* file = std::fopen (path, "r"))
        {
            if (std::fgets (name, sizeof (name), file) == nullptr)
                name[0] = 0;
            std::fclose (file);
        }
        // The kernel ends the name with a newline, which would make strcmp fail.
        name[std::strcspn (name, "\n")] = 0;
        for (const auto* wanted : names)
            if (std::strcmp (name, wanted) == 0)
                ids.push_back (tid);
    }
    ::closedir (tasks);
    return ids;
}

// Linux applies the call to the single thread behind the id. Priority 0 selects SCHED_OTHER, which
// accepts no other value. A refused thread is left out of the count, and an `except` of 0 excludes
// nobody, since the collected ids are positive.
int setPolicy (const std::vector<juce::int64>& ids, int priority, juce::int64 except) noexcept
{
    int changed = 0;
    for (const auto tid : ids)
    {
        if (tid == except)
            continue;
        sched_param param{};
        param.sched_priority = priority;
        if (::sched_setscheduler ((pid_t)tid, priority > 0 ? SCHED_FIFO : SCHED_OTHER, &param) == 0)
            ++changed;
    }
    return changed;
}
} // namespace

std::vector<juce::int64> RealtimePriority::soundServerThreadIds()
{
    return threadIdsNamed ({platform::soundServerRenderThreadName, "threaded-ml"});
}

int RealtimePriority::raiseSoundServerThreads (int priority, juce::int64 audioThread) noexcept
{
    if (priority < sched_get_priority_min (SCHED_FIFO))
        return 0;
    // Collecting the ids allocates, and an exception leaving a noexcept function would end the
    // program.
    try
    {
        return setPolicy (soundServerThreadIds(), priority, audioThread);
    }
    catch (...)
    {
        return 0;
    }
}

int RealtimePriority::setThreadsNamed (const char* name, int priority) noexcept
{
    // Priority 0 passes on purpose: it asks setPolicy for the ordinary policy.
    if (priority > 0 && priority < sched_get_priority_min (SCHED_FIFO))
        return 0;
    try
    {
        return setPolicy (threadIdsNamed ({name}), priority, 0);
    }
    catch (...)
    {
        return 0;
    }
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
    // A direct grant wins; RealtimeKit's answer matters only after a refusal, and a double refusal
    // prints both reasons.
    if (outcome.granted)
        return describe (outcome);
    if (rtkit.granted)
        return "Audio thread runs with real-time priority " + juce::String (rtkit.priority) + " through RealtimeKit";
    return describe (outcome) + "; RealtimeKit did not grant it either (" + rtkit.error + ")";
}
