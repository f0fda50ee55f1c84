#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Tests that judge a time judge it against the machine: a plain thread sleeping over the same
// time, and what the kernel says of the threads (their CPU time, and their run delay: the time
// they were ready to run but had no core). A time late while the machine was late too cannot
// be judged: the test ends skipped with the figures.
namespace rig
{
// What the kernel counted for the calling thread, in ms.
struct ThreadClock
{
    double cpuMs = 0.0, runDelayMs = 0.0;
};
ThreadClock readThisThreadClock();

// The run delay of every thread of this process so far, in ms (threads that ended are not
// counted): near nothing on a machine with cores to spare.
double processRunDelayMs();

// The machine's CPU pressure so far, in ms: the time during which some task of any process was
// ready to run but had no core (the kernel's pressure stall information; 0 where it has none).
double cpuPressureMs();
// The same for the disk: the time during which some task waited on it (told, not judged).
double ioPressureMs();

// What the host took from each of the machine's cores so far, in ms (a virtual machine's steal
// time: the core stood still, and no task inside the machine counts as waiting meanwhile);
// empty where the kernel does not say.
std::vector<double> stolenPerCoreMs();
// The most any one core surely lost to the host between two such readings.
double mostStolenMs (const std::vector<double>& before, const std::vector<double>& after);

// Where a thread sits while it is off a core, sampled from another thread every few ms: the
// system call it waits in (with the file it waits on, for one that names a descriptor) and the
// kernel function it sleeps in. What a gap of the window was spent waiting on.
class WaitSampler
{
public:
    WaitSampler(); // samples the calling thread
    ~WaitSampler();
    // The samples since the last mark, most frequent first ("futex in futex_wait_queue x12, ...").
    std::string sinceMark() const;
    void mark();

private:
    void run();
    const int tid;
    mutable std::mutex lock;
    std::vector<std::pair<std::string, int>> counts;
    std::atomic<bool> done{false};
    std::thread sampler;
};

// How long the threads of this process, and of the processes named (a sound server, say), sat in
// the kernel waiting uninterruptibly: on the disk, nearly always (a read, a page of code brought
// back in, the file system's journal), which a busy disk makes long and no core count sees.
// Sampled every millisecond from a thread of its own while it lives; a wait counts from the
// sample that first saw it to the last one that did, so a thread seen waiting once counts nothing.
class UninterruptibleWaits
{
public:
    explicit UninterruptibleWaits (std::vector<int> otherProcesses = {});
    ~UninterruptibleWaits();
    void stop();
    // The most any one thread waited in all, and where it waited most ("filemap_fault", ...).
    double longestThreadMs() const;
    std::string longestThreadWaitedIn() const;

private:
    struct Waiter
    {
        std::string name;
        bool waitingAtLastSample = false;
        double waitedMs = 0.0;
        std::vector<std::pair<std::string, int>> where;
    };
    void run();
    const Waiter* longest() const;
    const std::vector<std::string> taskFolders;
    mutable std::mutex lock;
    std::vector<std::pair<std::string, Waiter>> waiters; // by task folder
    std::atomic<bool> done{false};
    std::thread sampler; // last: it starts once the rest is built
};

// How late the message thread answers: a plain thread of the probe's own posts a message to it
// every period (the next once the last has run), and the longest time from a post to its run is
// the longest gap. For that gap it also keeps what the kernel says of the message thread (its CPU
// time, and its run delay: the time it was ready to run but had no core), so a gap the machine
// made can be told from one the program made, and where the thread waited meanwhile. The posts
// come from a thread like the machine's sleeping one, not from the toolkit's timer thread, whose
// own lateness a busy machine would add to the window's. Made on the message thread.
class LatenessProbe
{
public:
    explicit LatenessProbe (int periodMs = 10);
    ~LatenessProbe();
    double worstGapMs() const;
    double worstGapCpuMs() const;
    double worstGapRunDelayMs() const;
    // The machine's CPU pressure within that gap: some task of any process was ready and had no
    // core (the X server the thread waits on, say).
    double worstGapPressureMs() const;
    // The most the host took from any one core within that gap.
    double worstGapStolenMs() const;
    // Where the message thread waited during that gap.
    std::string worstGapWaits() const;
    void stop();

private:
    struct State;
    void post();
    std::shared_ptr<State> state;
    std::thread poster; // last: it starts once the rest is built
};

// How late the machine wakes a plain thread that sleeps for the period, over the same time as a
// probe of the window: the window late while this thread kept time is the program's fault; both
// late is a machine too busy to judge.
class SleeperLateness
{
public:
    explicit SleeperLateness (int periodMs = 10)
        : sleeper (
              [this, periodMs]
              {
                  const auto period = std::chrono::milliseconds (periodMs);
                  while (!done.load())
                  {
                      const auto before = std::chrono::steady_clock::now();
                      std::this_thread::sleep_for (period);
                      const auto late =
                          std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before - period)
                              .count();
                      if (measuring.load() && late > worst.load())
                          worst.store (late);
                      if (measuring.load())
                      {
                          total.store (total.load() + late);
                          sleeps.fetch_add (1);
                      }
                  }
              })
    {
    }
    ~SleeperLateness()
    {
        done = true;
        sleeper.join();
    }

    std::atomic<bool> measuring{true};
    double worstMs() const { return worst.load(); }
    double meanMs() const { return sleeps.load() > 0 ? total.load() / (double)sleeps.load() : 0.0; }

private:
    std::atomic<bool> done{false};
    std::atomic<double> worst{0.0}, total{0.0}; // total: written by the sleeper alone
    std::atomic<int> sleeps{0};
    std::thread sleeper; // last: it starts once the rest is built
};

// A time the test measured against the limit it must keep, with what the machine did meanwhile.
// On time; late for the program's sake; or late while the machine itself was, which cannot be
// judged, and the test ends skipped with the figures (RIG_EXPECT_ON_TIME).
struct TimingVerdict
{
    double measuredMs = 0.0, limitMs = 0.0;
    bool machineLate = false;
    std::string figures;

    bool onTime() const { return measuredMs < limitMs; }
    bool machineWasLate() const { return !onTime() && machineLate; }
    // Something outside the program stood still for stallMs within the time measured (a sound
    // server that fed nobody, say): the machine was late too when the rest is within the limit.
    void allowFor (double stallMs, const std::string& what);
};

// The message thread's longest gap (the probe's) against limitMs. The machine was late when a
// plain thread sleeping over the same time woke more than sleeperLimitMs late (a quarter of the
// limit unless given: the probe's thread and the message thread each wait on such a wake), or
// when the kernel kept the message thread from a core for so long that the rest of the gap
// is within the limit; the time the thread waited off a core (on the X server, say) counts as
// the machine's while other tasks waited for a core as long. Its own time on a core never does.
TimingVerdict judgeWindow (const LatenessProbe& probe, const SleeperLateness& machine, double limitMs,
                           double sleeperLimitMs = -1.0);

// A span the test times (a reply, a start, a redraw) from its making until stop(), with what the
// machine did meanwhile. Against limitMs, the machine was late when a plain thread sleeping over
// the span woke more than sleeperLimitMs late, or when this process's threads (or, for work in
// other processes, any task of the machine) waited for a core so long that the rest of the span
// is within the limit.
class Span
{
public:
    Span();
    void stop();
    double elapsedMs() const;
    double startedAtMs() const { return startedMs; }
    double endedAtMs() const { return endedMs >= 0.0 ? endedMs : startedMs + elapsedMs(); }
    // Stops the span first. The time judged is the span's own, or measuredMs when given (the
    // longest of several things timed within it).
    TimingVerdict judge (double limitMs, double sleeperLimitMs, double measuredMs = -1.0);

private:
    SleeperLateness machine;
    double startedMs = 0.0, startDelayMs = 0.0, startPressureMs = 0.0, endedMs = -1.0, endDelayMs = 0.0,
           endPressureMs = 0.0;
    double startIoMs = 0.0, endIoMs = 0.0;
    std::vector<double> startStolen, endStolen;
};
} // namespace rig

// Expects a verdict on time; when it was late while the machine was too, the test ends there as
// skipped with the figures (so judge the time after the test's other checks). Void functions only.
#define RIG_EXPECT_ON_TIME(verdict, what)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        const ::rig::TimingVerdict rigVerdict = (verdict);                                                             \
        if (rigVerdict.machineWasLate())                                                                               \
            GTEST_SKIP() << "the machine was too busy to judge " << (what) << ": " << rigVerdict.figures;              \
        EXPECT_TRUE (rigVerdict.onTime()) << (what) << ": " << rigVerdict.figures;                                     \
    } while (false)
