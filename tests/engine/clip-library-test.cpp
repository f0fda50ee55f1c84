#include "clips/clip-export.h"
#include "clips/clip-list-file.h"
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Clicks at `bpm` over a low hum, so the readings have something to find; seeded noise keeps
// the clips apart.
ClipRecord clickClip (const juce::String& id, double seconds, double bpm, unsigned seed)
{
    constexpr double rate = 44100.0;
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clicks " + id;
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.bitDepth = 24;
    const int frames = (int)(seconds * rate);
    clip.audio = makeSharedBuffer (2, frames);
    juce::Random random ((juce::int64)seed);
    const int beat = (int)std::lround (rate * 60.0 / bpm);
    for (int i = 0; i < frames; ++i)
    {
        const float click = (i % beat) < 200 ? 0.8f * std::sin ((float)i * 0.9f) : 0.0f;
        const float v = click + 0.05f * std::sin ((float)i * 0.0314f) + (random.nextFloat() - 0.5f) * 0.01f;
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    clip.lengthSeconds = seconds;
    return clip;
}

struct CountingListener : ClipList::Listener
{
    void clipListChanged (bool save) override
    {
        ++calls;
        saves += save ? 1 : 0;
    }
    int calls = 0, saves = 0;
};

class ClipLibraryTest : public ::testing::Test
{
protected:
    // A stored list of these clips, session WAVs and all, in the test's library folder.
    void storeList (std::vector<ClipRecord> clips)
    {
        ClipListFile file (library.get());
        ASSERT_TRUE (file.save (clips, nullptr));
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder library, exports;
    Engine engine{library / "audio-device.xml"};
    ClipList& list = engine.getClipList();
};
} // namespace

TEST_F (ClipLibraryTest, ALongStoredListLoadsWhileTheMessageThreadRuns)
{
    std::vector<ClipRecord> stored;
    for (unsigned i = 0; i < 6; ++i)
        stored.push_back (clickClip ("long-" + juce::String (i), 60.0, 100.0 + 10.0 * i, i + 1));
    storeList (stored);
    stored.clear();

    // What the read costs, read where the start used to read it.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    const auto direct = ClipListFile (library.get()).load();
    const double directMs = juce::Time::getMillisecondCounterHiRes() - before;
    ASSERT_EQ (direct.clips.size(), 6u);
    ASSERT_GT (directMs, 50.0) << "the fixture reads too fast to show a stall";

    auto& load = engine.getListLoad();
    int arrivals = 0;
    load.onArrived = [&arrivals] (const ClipListLoad::Arrived&) { ++arrivals; };
    rig::LatenessProbe probe;
    rig::SleeperLateness machine;
    rig::runMessagesUntil ({}, 60); // the probe's first ticks
    load.start (library.get());
    EXPECT_TRUE (load.isLoading());
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !load.isLoading(); }, 60000));
    rig::runMessagesUntil ({}, 60);
    probe.stop();
    machine.measuring = false;

    EXPECT_EQ (arrivals, 1);
    ASSERT_EQ (list.size(), 6);
    EXPECT_EQ (list.idAt (0), "long-0");
    EXPECT_EQ (clipAudioLength (*list.at (5)), (int)(60.0 * 44100.0));
    RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, machine, 50.0),
                        "the message thread while the list loads (read directly: " + std::to_string (directMs) +
                            " ms)");
}

TEST_F (ClipLibraryTest, ClipsThatCameMeanwhileStayAndAReplacedListKeepsItsPlace)
{
    storeList ({clickClip ("a", 2.0, 120.0, 1), clickClip ("b", 2.0, 120.0, 2)});
    auto& load = engine.getListLoad();
    ClipListLoad::Arrived last;
    load.onArrived = [&last] (const ClipListLoad::Arrived& arrived) { last = arrived; };

    // A capture came in while the list was read, and is the current clip: it stays both.
    load.start (library.get());
    list.insert (0, clickClip ("meanwhile", 1.0, 120.0, 3));
    list.setCurrentRow (0);
    ASSERT_TRUE (load.finishNow (20000)); // as the close does
    EXPECT_FALSE (load.isLoading());
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list.idAt (0), "a");
    EXPECT_EQ (list.idAt (2), "meanwhile");
    EXPECT_EQ (list.getCurrentId(), "meanwhile");
    EXPECT_TRUE (last.joinedMeanwhile);
    EXPECT_FALSE (last.dropped);
    // The answer posted by the read finds nothing left to do.
    rig::runMessagesUntil ({}, 100);
    EXPECT_EQ (list.size(), 3);

    // A list opened meanwhile (a work file) is what stays.
    load.start (library.get());
    list.replaceAll ({clickClip ("opened", 1.0, 120.0, 4)}, true);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !load.isLoading(); }));
    EXPECT_TRUE (last.dropped);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list.idAt (0), "opened");
}

TEST_F (ClipLibraryTest, AnExportMarksItsClipAndTheWriteGivesItsFile)
{
    list.add (clickClip ("e", 1.0, 120.0, 5));
    auto& queue = engine.getExportQueue();
    std::vector<ClipExportQueue::Activity> seen;
    juce::StringArray statuses;
    queue.links.setStatus = [&statuses] (const juce::String& text, StatusKind) { statuses.add (text); };
    queue.links.context = [this]
    {
        ClipRenderContext context;
        context.saveFolder = exports.get().getFullPathName();
        return context;
    };
    queue.links.activityChanged = [&seen] (const ClipExportQueue::Activity& a) { seen.push_back (a); };
    CountingListener listener;
    list.addListener (&listener);

    queue.exportSelectedClips ({"gone"});
    EXPECT_EQ (queue.runningExports(), 0);
    EXPECT_TRUE (seen.empty());

    queue.exportSelectedClips ({"e"});
    EXPECT_EQ (queue.runningExports(), 1);
    EXPECT_EQ (list.find ("e")->state, ClipState::saving);
    EXPECT_EQ (listener.saves, 0);     // "saving" is shown, not stored
    queue.exportSelectedClips ({"e"}); // a write already running is not started twice
    EXPECT_EQ (queue.runningExports(), 1);

    ASSERT_TRUE (rig::runMessagesUntil ([&] { return queue.runningExports() == 0; }, 30000));
    const auto* clip = list.find ("e");
    ASSERT_EQ (clip->state, ClipState::saved) << clip->stateError;
    const juce::File written (clip->savedFile);
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.isAChildOf (exports.get()));
    EXPECT_GE (listener.saves, 1);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (written));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100);
    ASSERT_FALSE (seen.empty());
    EXPECT_EQ (seen.back().finished, 1);
    EXPECT_EQ (seen.back().started, 1);

    // A clip that went while its write ran: the counts still end.
    list.update (
        "e", [] (ClipRecord& c) { c.state = ClipState::ready; }, ClipList::Change::quiet);
    queue.exportAllClips();
    list.remove ("e");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return queue.runningExports() == 0; }, 30000));
    EXPECT_FALSE (seen.back().all);
    list.removeListener (&listener);
    queue.links = {};
}

TEST_F (ClipLibraryTest, AReadingComesBackToTheUnchangedClipOnly)
{
    list.add (clickClip ("t", 8.0, 120.0, 6));
    list.add (clickClip ("moved", 8.0, 120.0, 7));
    ClipRecord silent;
    silent.id = "silent";
    list.add (silent);
    auto& jobs = engine.getAnalysisJobs();
    juce::StringArray statuses;
    juce::String summary;
    jobs.links.setStatus = [&statuses] (const juce::String& text, StatusKind) { statuses.add (text); };
    jobs.links.batchFinished = [&summary] (const juce::String& text) { summary = text; };

    jobs.analyzeClips ({"silent", "gone"});
    EXPECT_EQ (statuses.strings.getLast(), "Nothing to analyze");

    jobs.analyzeClip ("t");
    jobs.analyzeClip ("moved");
    // The crop moved while the reading ran: that reading is stale.
    list.update ("moved", [] (ClipRecord& c) { c.cropStart = 4410; });
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return list.find ("t")->analysisDetailed; }, 30000));
    rig::runMessagesUntil ([&] { return list.find ("moved")->analysisDetailed; }, 2000);
    EXPECT_NEAR (list.find ("t")->bpm, 120.0, 2.0);
    EXPECT_FALSE (list.find ("moved")->analysisDetailed);

    // The store hands a clip's sound to its file while the reading runs: the same samples in
    // another buffer, and no edit asks for a reading again. The clip still gets its reading.
    list.add (clickClip ("stored", 8.0, 120.0, 8));
    jobs.analyzeClip ("stored");
    list.update ("stored", [] (ClipRecord& c) { c.audio = std::make_shared<juce::AudioBuffer<float>> (*c.audio); });
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return list.find ("stored")->analysisDetailed; }, 30000));
    EXPECT_NEAR (list.find ("stored")->bpm, 120.0, 2.0);

    // The Analyze command lets a typed tempo go and sums the batch up.
    list.update ("t",
                 [] (ClipRecord& c)
                 {
                     c.bpm = 90.0;
                     c.bpmEdited = true;
                 });
    jobs.analyzeClips ({"t"});
    EXPECT_EQ (statuses.strings.getLast(), "Analyzing Clicks t");
    EXPECT_FALSE (list.find ("t")->bpmEdited);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return summary.isNotEmpty(); }, 30000));
    EXPECT_NEAR (list.find ("t")->bpm, 120.0, 2.0);
    EXPECT_EQ (jobs.getAnalysisBatch().getRemaining(), 0);
    jobs.links = {};
}
