// Twenty thousand clips asked for export at once, on the engine's own queue without a window:
// how long the call that queues them holds the message thread (wall time and the thread's CPU
// time), and the longest turn of the message thread over the first seconds of writes, as a
// thread of its own that posts to it every 5 ms sees it. The target: no turn over 50 ms.
//
//   bench-export-queue [clips (20000)] [seconds of writes (3)]
#include "engine/engine.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace
{
double threadCpuMs()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Posts to the message thread every 5 ms (the next once the last ran) and keeps the longest
// wait from a post to its run.
class TurnProbe
{
public:
    TurnProbe()
        : poster (
              [this]
              {
                  while (!done.load())
                  {
                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                      const double posted = nowMs();
                      auto ran = std::make_shared<std::atomic<bool>> (false);
                      juce::MessageManager::callAsync (
                          [this, posted, ran]
                          {
                              const double late = nowMs() - posted;
                              if (late > worst.load())
                                  worst.store (late);
                              ran->store (true);
                          });
                      while (!ran->load() && !done.load())
                          std::this_thread::sleep_for (std::chrono::microseconds (200));
                  }
              })
    {
    }
    ~TurnProbe()
    {
        done = true;
        poster.join();
    }
    std::atomic<double> worst{0.0};

private:
    std::atomic<bool> done{false};
    std::thread poster;
};
} // namespace

int main (int argc, char** argv)
{
    const int count = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 20000;
    const double seconds = argc > 2 ? juce::jmax (0.5, juce::String (argv[2]).getDoubleValue()) : 3.0;
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::createTempFile ("export-queue-bench");
    folder.getChildFile ("exports").createDirectory();
    {
        Engine engine (folder.getChildFile ("audio-device.xml"));
        auto& list = engine.getClipList();
        const auto sound = makeSharedBuffer (2, 480);
        sound->clear();
        juce::StringArray ids;
        for (int i = 0; i < count; ++i)
        {
            ClipRecord clip;
            clip.id = "c" + juce::String (i);
            clip.name = "Tone " + juce::String (i);
            clip.audio = sound;
            clip.sampleRate = 48000.0;
            clip.channels = 2;
            clip.state = ClipState::ready;
            list.editRecords().push_back (std::move (clip));
            ids.add ("c" + juce::String (i));
        }
        list.changed (false);
        auto& queue = engine.getExportQueue();
        queue.links.context = [&folder]
        {
            ClipRenderContext context;
            context.saveFolder = folder.getChildFile ("exports").getFullPathName();
            return context;
        };

        TurnProbe probe;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const double wall = nowMs(), cpu = threadCpuMs();
        queue.exportSelectedClips (ids);
        const double queuedWallMs = nowMs() - wall, queuedCpuMs = threadCpuMs() - cpu;
        const double end = nowMs() + seconds * 1000.0;
        while (nowMs() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        const int written = queue.getActivity().finished;
        std::printf ("%d clips queued in %.1f ms (%.1f ms on the thread's CPU clock); over %.1f s of writes "
                     "(%d written) the message thread's longest turn was %.1f ms (target: under 50 ms)\n",
                     count, queuedWallMs, queuedCpuMs, seconds, written, probe.worst.load());
        queue.links = {};
        engine.stopPoolJobs (10000);
    }
    folder.deleteRecursively();
    return 0;
}
