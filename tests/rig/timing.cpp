#include "rig/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace rig
{
namespace
{
// The first two fields of a schedstat file: time on a core and time waiting for one, in ns.
bool readSchedstat (int fd, double& cpuMs, double& runDelayMs)
{
    char text[96] = {};
    unsigned long long runNs = 0, delayNs = 0;
    if (fd < 0 || ::pread (fd, text, sizeof (text) - 1, 0) <= 0 ||
        std::sscanf (text, "%llu %llu", &runNs, &delayNs) != 2)
        return false;
    cpuMs = (double)runNs / 1.0e6;
    runDelayMs = (double)delayNs / 1.0e6;
    return true;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

ThreadClock readThisThreadClock()
{
    // /proc/thread-self names the thread that opens it, so each thread keeps its own.
    struct File
    {
        int fd = ::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~File()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };
    thread_local File schedstat;
    ThreadClock clock;
    if (readSchedstat (schedstat.fd, clock.cpuMs, clock.runDelayMs))
        return clock;
    timespec cpu{};
    if (::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        clock.cpuMs = (double)cpu.tv_sec * 1000.0 + (double)cpu.tv_nsec / 1.0e6;
    return clock;
}

double processRunDelayMs()
{
    double total = 0.0;
    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const dirent* task = ::readdir (tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            const auto path = std::string ("/proc/self/task/") + task->d_name + "/schedstat";
            const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            double cpuMs = 0.0, delayMs = 0.0;
            if (readSchedstat (fd, cpuMs, delayMs))
                total += delayMs;
            if (fd >= 0)
                ::close (fd);
        }
        ::closedir (tasks);
    }
    return total;
}

double cpuPressureMs()
{
    char text[256] = {};
    const int fd = ::open ("/proc/pressure/cpu", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0.0;
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    unsigned long long totalUs = 0;
    const char* some = got > 0 ? std::strstr (text, "some") : nullptr;
    const char* total = some != nullptr ? std::strstr (some, "total=") : nullptr;
    if (total == nullptr || std::sscanf (total, "total=%llu", &totalUs) != 1)
        return 0.0;
    return (double)totalUs / 1000.0;
}

TimingVerdict judgeWindow (const LatenessProbe& probe, const SleeperLateness& machine, double limitMs,
                           double sleeperLimitMs)
{
    if (sleeperLimitMs < 0.0)
        sleeperLimitMs = limitMs / 4.0;
    TimingVerdict v;
    v.measuredMs = probe.worstGapMs();
    v.limitMs = limitMs;
    const double waitedOffCore = std::max (0.0, v.measuredMs - probe.worstGapCpuMs() - probe.worstGapRunDelayMs());
    const double othersWaited = std::min (waitedOffCore, std::max (0.0, probe.worstGapPressureMs()));
    v.machineLate =
        machine.worstMs() > sleeperLimitMs || v.measuredMs - probe.worstGapRunDelayMs() - othersWaited < limitMs;
    std::ostringstream text;
    text.precision (3);
    text << std::fixed << "the message thread's longest gap " << v.measuredMs << " ms against " << limitMs
         << " ms (in it " << probe.worstGapCpuMs() << " ms on a core and " << probe.worstGapRunDelayMs()
         << " ms waiting for one, while some task of the machine waited for one during " << probe.worstGapPressureMs()
         << " ms); a plain sleeping thread woke at most " << machine.worstMs() << " ms late (mean " << machine.meanMs()
         << " ms, judged up to " << sleeperLimitMs << " ms)";
    v.figures = text.str();
    return v;
}

Span::Span() : startedMs (nowMs()), startDelayMs (processRunDelayMs()), startPressureMs (cpuPressureMs()) {}

void Span::stop()
{
    if (endedMs >= 0.0)
        return;
    endedMs = nowMs();
    endDelayMs = processRunDelayMs();
    endPressureMs = cpuPressureMs();
    machine.measuring = false;
}

double Span::elapsedMs() const
{
    return (endedMs >= 0.0 ? endedMs : nowMs()) - startedMs;
}

TimingVerdict Span::judge (double limitMs, double sleeperLimitMs, double measuredMs)
{
    stop();
    TimingVerdict v;
    v.measuredMs = measuredMs >= 0.0 ? measuredMs : elapsedMs();
    v.limitMs = limitMs;
    const auto waited = endDelayMs - startDelayMs, pressure = endPressureMs - startPressureMs;
    v.machineLate = machine.worstMs() > sleeperLimitMs || v.measuredMs - std::max (waited, pressure) < limitMs;
    std::ostringstream text;
    text.precision (3);
    text << std::fixed << "took " << v.measuredMs << " ms against " << limitMs << " ms, while this process's threads "
         << "waited " << waited << " ms for a core, some task of the machine waited for one during " << pressure
         << " ms, and a plain sleeping thread woke at most " << machine.worstMs() << " ms late (mean "
         << machine.meanMs() << " ms, judged up to " << sleeperLimitMs << " ms)";
    v.figures = text.str();
    return v;
}
} // namespace rig
