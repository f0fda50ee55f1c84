// The message thread's longest turn on the roads that used to write a file or walk a whole sound
// there: arrangement edits (mute, solo, mono, a region added and moved), each one a change of the
// session settings; a long sound's waveform overview; and a list of thousands of clips let go
// through the pool. Each road runs with the settings written at once on the message thread (as
// they were) and through the disk pool (as the running program writes them), on a quiet disk and
// beside a thread that writes and syncs 8 MB files into the same folder. No window, no network.
//
//   bench-message-turns [edits per road, 200 unless given]
#include "app/folders.h"
#include "app/pool-job.h"
#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "arrange/arrange-engine.h"
#include "clips/clip-list.h"
#include "clips/waveform-overview.h"
#include "engine/clip-list-store.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include "app/test-folders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Writes and syncs 8 MB files beside the settings until stopped: a disk others keep busy.
class BusyDisk
{
public:
    explicit BusyDisk (const juce::File& folder)
        : path (folder.getChildFile ("busy.bin").getFullPathName().toStdString()), writer ([this] { run(); })
    {
    }
    ~BusyDisk()
    {
        done = true;
        writer.join();
        ::unlink (path.c_str());
    }

private:
    void run()
    {
        std::vector<char> block (1 << 20, 'x');
        while (!done.load())
        {
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                return;
            for (int i = 0; i < 8 && !done.load(); ++i)
                if (::write (fd, block.data(), block.size()) < 0)
                    break;
            ::fsync (fd);
            ::close (fd);
        }
    }
    std::string path;
    std::atomic<bool> done{false};
    std::thread writer;
};

struct Turns
{
    double longestMs = 0.0, probeMs = 0.0, sleeperMs = 0.0;
    std::vector<double> each;
    double median()
    {
        if (each.empty())
            return 0.0;
        std::sort (each.begin(), each.end());
        return each[each.size() / 2];
    }
};

// Runs each edit in a turn of its own, 5 ms apart, and keeps how long each took; the probe
// answers every 5 ms meanwhile and gives the longest gap whatever caused it.
Turns runEdits (int count, const std::function<void (int)>& edit)
{
    Turns turns;
    rig::SleeperLateness sleeper (5);
    rig::LatenessProbe probe (5);
    rig::runMessagesUntil ({}, 50);
    for (int i = 0; i < count; ++i)
    {
        const auto began = nowMs();
        edit (i);
        const auto took = nowMs() - began;
        turns.each.push_back (took);
        turns.longestMs = std::max (turns.longestMs, took);
        rig::runMessagesUntil ({}, 5);
    }
    // What went to the pool is written before the road counts as done.
    rig::runMessagesUntil ([] { return !hasUnwrittenSessionChanges(); }, 60000);
    rig::runMessagesUntil ({}, 30);
    probe.stop();
    sleeper.measuring = false;
    turns.probeMs = probe.worstGapMs();
    turns.sleeperMs = sleeper.worstMs();
    return turns;
}

void print (const char* road, const char* how, Turns t)
{
    std::printf ("%-28s %-18s longest turn %6.2f ms, median %5.2f ms; probe's longest gap %6.1f ms; a sleeping "
                 "thread %5.1f ms late at worst\n",
                 road, how, t.longestMs, t.median(), t.probeMs, t.sleeperMs);
}

// A session as a user's holds it: a few dozen settings and an arrangement of 96 regions.
void fillSession (ArrangementEngine& arrangement)
{
    for (int i = 0; i < 40; ++i)
        sessionSetVar ("setting" + juce::String (i), "a value of some length " + juce::String (i * 31));
    for (int i = 0; i < 96; ++i)
        arrangement.addRegion ({"arr-" + juce::String::toHexString (0x10000000 + i).paddedLeft ('0', 32),
                                "clip-" + juce::String (i % 20), "Clip " + juce::String (i % 20), i % 8, i * 4.0});
    flushSessionWrites();
}

void arrangementRoads (juce::ThreadPool* pool, const char* how, int count)
{
    setSessionWritePool (pool);
    ArrangementEngine arrangement;
    fillSession (arrangement);
    print ("mute", how, runEdits (count, [&] (int i) { arrangement.toggleTrackMute (i % 8); }));
    print ("solo", how, runEdits (count, [&] (int i) { arrangement.toggleTrackSolo (i % 8); }));
    print ("mono", how, runEdits (count, [&] (int i) { arrangement.toggleTrackMono (i % 8); }));
    // A region added, and taken away again at the next edit (a track holds 16 at most).
    const auto added = [] (int i)
    { return "arr-" + juce::String::toHexString (0x20000000 + i / 2).paddedLeft ('0', 32); };
    print ("region add", how,
           runEdits (count,
                     [&] (int i)
                     {
                         if (i % 2 == 0)
                             arrangement.addRegion ({added (i), "clip-1", "Clip 1", i % 8, 1000.0 + i * 4.0});
                         else
                             arrangement.removeRegion (added (i));
                     }));
    print ("region move", how,
           runEdits (count,
                     [&] (int i)
                     {
                         arrangement.moveRegion (
                             "arr-" + juce::String::toHexString (0x10000000 + i % 96).paddedLeft ('0', 32), (i + 1) % 8,
                             i * 4.0 + 2.0, true);
                     }));
    flushSessionWrites();
    setSessionWritePool (nullptr);
}

ClipRecord smallClip (int i)
{
    ClipRecord clip;
    clip.id = "clip-" + juce::String (i);
    clip.name = "Captured sound " + juce::String (i);
    clip.description = "A sound the page played " + juce::String (i * 7919);
    clip.audio = makeSharedBuffer (1, 500);
    clip.sampleRate = 16000.0;
    clip.channels = 1;
    clip.lengthSeconds = 500 / 16000.0;
    clip.state = ClipState::ready;
    clip.overview = makeWaveformPoints (*clip.audio);
    return clip;
}

// Lets a list of clips go as an opened work file lets the old list go, and keeps the longest turn.
Turns releaseRoad (int clips, int rounds, bool asBefore)
{
    ClipList list;
    juce::ThreadPool disk{1};
    ClipListStore store{list, disk};
    Turns turns;
    rig::LatenessProbe probe (5);
    rig::runMessagesUntil ({}, 50);
    for (int r = 0; r < rounds; ++r)
    {
        auto records = std::make_shared<std::vector<ClipRecord>>();
        records->reserve ((size_t)clips);
        for (int i = 0; i < clips; ++i)
            records->push_back (smallClip (i));
        rig::runMessagesUntil ({}, 20);
        const auto began = nowMs();
        if (asBefore) // the pool's own addJob of a callable, which keeps copies on this thread
            disk.addJob ([held = std::shared_ptr<void> (std::move (records))]() mutable { held.reset(); });
        else
            store.release (std::move (records));
        const auto took = nowMs() - began;
        turns.each.push_back (took);
        turns.longestMs = std::max (turns.longestMs, took);
        rig::runMessagesUntil ({}, 300);
    }
    probe.stop();
    turns.probeMs = probe.worstGapMs();
    disk.removeAllJobs (false, 60000);
    return turns;
}
} // namespace

int main (int argc, char** argv)
{
    const int count = argc > 1 ? std::max (8, std::atoi (argv[1])) : 200;
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folders;
    useTestFolders (folders.get());
    getLibraryFolder().createDirectory();
    getDataFolder().createDirectory();

    {
        juce::ThreadPool disk{1};
        std::printf ("%d edits a road, the settings in %s\n", count, getSessionFile().getFullPathName().toRawUTF8());
        arrangementRoads (nullptr, "at once", count);
        arrangementRoads (&disk, "on the disk pool", count);
        {
            const BusyDisk busy (getLibraryFolder());
            arrangementRoads (nullptr, "at once, busy", count);
            arrangementRoads (&disk, "on the pool, busy", count);
        }
        disk.removeAllJobs (false, 60000);
    }

    {
        // Ten minutes of stereo at 44.1 kHz: the walk an import's first showing made in its turn.
        const auto sound = makeSharedBuffer (2, 44100 * 600);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < sound->getNumSamples(); ++s)
                sound->setSample (c, s, 0.3f * (float)std::sin (s * 0.01 + c));
        double longest = 0.0;
        for (int r = 0; r < 5; ++r)
        {
            const auto began = nowMs();
            const auto points = makeWaveformPoints (*sound);
            longest = std::max (longest, nowMs() - began);
            juce::ignoreUnused (points);
        }
        std::printf ("%-28s %-18s the walk takes %6.2f ms at longest (now made on the overview pool)\n",
                     "10-minute overview", "", longest);
    }

    print ("20,000 clips let go", "as before", releaseRoad (20000, 6, true));
    print ("20,000 clips let go", "owned by the job", releaseRoad (20000, 6, false));

    setFolderBases (platform::systemFolderBases());
    return 0;
}
