// The message thread's longest turn while a work file of many clips is saved and opened again,
// the work files wired as the window wires them: the clip list stored to clip-list.json on the
// disk pool (its rows taking their written sounds back on the message thread), every change of
// the list a change of the work. Each clip is as the list holds a captured one: a short sound,
// its overview, texts, tags and readings. Prints, for each road, the longest turn, the message
// thread's own CPU time within it, the most CPU time the thread spent between two answers to a
// probe that asks every 2 ms (the longest turn as the program made it, whatever the machine did),
// and how late a plain sleeping thread woke meanwhile (the machine's share). No window, no network.
//
//   bench-work-file-turns [clips, 20000 unless given]
#include "app/folders.h"
#include "app/life-steps.h"
#include "clips/clip-list.h"
#include "clips/clip-selection-follow.h"
#include "clips/clip-table-text.h"
#include "clips/waveform-overview.h"
#include "engine/clip-list-store.h"
#include "engine/work-files.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include "app/test-folders.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace
{
ClipRecord capturedClip (int i)
{
    ClipRecord clip;
    clip.id = "clip-" + juce::String (i);
    clip.name = "Captured sound " + juce::String (i);
    clip.description = "A sound the page played, with the page's description beside it: " + juce::String (i * 7919);
    clip.pageUrl = "https://example.org/watch?v=" + juce::String::toHexString (i * 104729);
    clip.pageTitle = "A page title of some length " + juce::String (i % 97);
    clip.fileTags = {{"artist", "Someone " + juce::String (i % 13)}, {"album", "Album " + juce::String (i % 31)}};
    const int frames = 400 + i % 200;
    clip.audio = makeSharedBuffer (1, frames);
    for (int s = 0; s < frames; ++s)
        clip.audio->setSample (0, s, 0.2f * (float)std::sin (s * (0.01 + 0.0001 * (i % 50))));
    clip.sampleRate = 16000.0;
    clip.channels = 1;
    clip.cropEnd = frames;
    clip.lengthSeconds = frames / 16000.0;
    clip.state = ClipState::ready;
    clip.bpm = 120.0;
    clip.key = "A minor";
    clip.analysisDetailed = true;
    clip.kind = "short";
    clip.overview = makeWaveformPoints (*clip.audio);
    clipInfoRows (clip);
    return clip;
}

struct Road
{
    double worstMs = 0.0, worstCpuMs = 0.0, mostCpuMs = 0.0, sleeperMs = 0.0, tookMs = 0.0;
};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

// Asks the message thread every 2 ms (the next once the last was answered) and keeps the most CPU
// time it spent between two answers.
class CpuProbe
{
public:
    CpuProbe()
        : asker (
              [this]
              {
                  while (!done.load())
                  {
                      std::this_thread::sleep_for (std::chrono::milliseconds (2));
                      state->answered = false;
                      juce::MessageManager::callAsync (
                          [state = state]
                          {
                              const auto now = threadCpuMs();
                              if (state->last >= 0.0)
                                  state->most = std::max (state->most, now - state->last);
                              state->last = now;
                              state->answered.store (true);
                          });
                      while (!done.load() && !state->answered.load())
                          std::this_thread::sleep_for (std::chrono::microseconds (200));
                  }
              })
    {
    }
    ~CpuProbe() { stop(); }
    void stop()
    {
        done = true;
        if (asker.joinable())
            asker.join();
    }
    double mostMs() const { return state->most; }

private:
    struct State
    {
        double last = -1.0, most = 0.0; // message thread
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<bool> done{false};
    std::thread asker; // last: it starts once the rest is built
};

// Runs the loop until done, with the probe's gaps measured from its first ticks on.
Road measure (const std::function<void()>& start, const std::function<bool()>& done)
{
    Road road;
    rig::SleeperLateness sleeper (5);
    rig::LatenessProbe probe (5);
    CpuProbe cpu;
    rig::runMessagesUntil ({}, 50);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    start();
    if (!rig::runMessagesUntil (done, 600000))
        std::fprintf (stderr, "the road did not end\n");
    road.tookMs = juce::Time::getMillisecondCounterHiRes() - began;
    rig::runMessagesUntil ({}, 60);
    probe.stop();
    cpu.stop();
    sleeper.measuring = false;
    road.mostCpuMs = cpu.mostMs();
    road.worstMs = probe.worstGapMs();
    road.worstCpuMs = probe.worstGapCpuMs();
    road.sleeperMs = sleeper.worstMs();
    return road;
}

struct Window : ClipList::Listener
{
    Window()
    {
        WorkFiles::Links links;
        links.statusText = [this] { return status.last; };
        work = std::make_unique<WorkFiles> (list, status, disk, steps, links);
        work->readTempRoot = root / "tmp";
        (root / "tmp").createDirectory();
        work->storeClipList = [this] { return ClipListFile (getLibraryFolder()).save (list.editRecords()); };
        work->storeClipListInBackground =
            [this] (std::function<void (bool)> done, std::shared_ptr<std::vector<ClipRecord>> listNow)
        {
            store.storeOnPool (
                getLibraryFolder(), false,
                [this, done] (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)
                {
                    if (!report.movedSounds.empty())
                        work->soundsMoved (report.movedSounds);
                    // The written sounds taken back are no change of the work, as the window tells it.
                    if (list.noteWritten (written, report.movedSounds))
                    {
                        const juce::ScopedValueSetter<bool> taking (takingWritten, true);
                        list.changed (false);
                    }
                    if (done)
                        done (report.error.isEmpty());
                },
                std::move (listNow));
        };
        steps.run (StartStep::checkSessionMarker);
        list.addListener (this);
    }
    ~Window() override
    {
        list.removeListener (this);
        disk.removeAllJobs (false, 60000);
    }
    void clipListChanged (bool) override
    {
        if (!takingWritten)
            work->noteChange();
        // The clip table's selection follows its clips through every change, as the window's does.
        const auto wanted = selection.follow (list, shownRows, shownLast);
        if (wanted.change)
        {
            shownRows = wanted.rows;
            shownLast = wanted.last;
            juce::StringArray ids;
            for (int i = 0; i < wanted.rows.size(); ++i)
                ids.add (list.idAt (wanted.rows[i]));
            selection.noteSelected (ids);
        }
    }

    rig::TempFolder root;
    ClipList list;
    StatusRecord status;
    juce::ThreadPool disk{1};
    ClipListStore store{list, disk};
    LifeSteps steps;
    std::unique_ptr<WorkFiles> work;
    bool takingWritten = false;
    ClipSelectionFollow selection;
    juce::SparseSet<int> shownRows;
    int shownLast = -1;
};

void print (const char* road, const Road& r)
{
    std::printf ("%-5s the longest turn %7.1f ms (the message thread's CPU in it %6.1f ms); the most CPU between two "
                 "answers %6.1f ms; a sleeping thread %5.1f ms late at worst; done in %.1f s\n",
                 road, r.worstMs, r.worstCpuMs, r.mostCpuMs, r.sleeperMs, r.tookMs / 1000.0);
}
} // namespace

int main (int argc, char** argv)
{
    const int clips = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20000;
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folders;
    useTestFolders (folders.get());
    getLibraryFolder().createDirectory();
    getDataFolder().createDirectory();

    int exitCode = 0;
    {
        Window window;
        {
            std::vector<ClipRecord> made;
            made.reserve ((size_t)clips);
            for (int i = 0; i < clips; ++i)
                made.push_back (capturedClip (i));
            window.list.replaceAll (std::move (made), true);
            window.list.changed (true);
            window.list.setCurrentRow (5);
        }
        const auto file = folders / "many.jx";
        const auto save = measure ([&] { window.work->saveWorkFile (file, true); },
                                   [&] { return window.status.last.startsWith ("Saved work to "); });
        const auto open =
            measure ([&] { window.work->openWorkFile (file); },
                     [&] { return window.status.last.startsWith ("Opened ") && !window.work->isWorkJobRunning(); });
        std::printf ("%d clips\n", clips);
        print ("save", save);
        print ("open", open);
        if (window.list.size() != clips)
        {
            std::printf ("the opened list holds %d clips\n", window.list.size());
            exitCode = 1;
        }
    }
    setFolderBases (platform::systemFolderBases());
    return exitCode;
}
