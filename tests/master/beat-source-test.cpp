#include "master/beat-source.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "rig/message-loop.h"
#include "rig/sound-tools.h"
#include "rig/test-environment.h"
#include "rig/work-clip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Holds a pool's only thread until opened, so that a test sees what the message thread did
// before the pool's work.
struct PoolGate
{
    explicit PoolGate (juce::ThreadPool& pool)
    {
        pool.addJob (
            [this]
            {
                while (!open.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            });
    }
    ~PoolGate() { open = true; }
    std::atomic<bool> open{false};
};

ClipRecord toneClip (int frames, double rate)
{
    auto clip = rig::workClip ("c1", "Kick", frames);
    clip.sampleRate = rate;
    clip.bpm = 96.0;
    return clip;
}

class BeatSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
    }
    void TearDown() override
    {
        source.reset();
        analysis.removeAllJobs (true, 5000);
        disk.removeAllJobs (true, 5000);
        setFolderBases (platform::systemFolderBases());
    }

    BeatSource& make (bool withPools)
    {
        BeatSource::Links links;
        if (withPools)
        {
            links.analysisPool = &analysis;
            links.diskPool = &disk;
        }
        links.outputRate = [this] { return outputRate; };
        links.say = [this] (const juce::String& text, StatusKind) { said.add (text); };
        links.beatChanged = [this] { ++changes; };
        source = std::make_unique<BeatSource> (model, std::move (links));
        return *source;
    }

    bool settle()
    {
        return rig::runMessagesUntil ([this] { return !source->isBusy(); }, 60000);
    }

    juce::String made (const char* name, double seconds)
    {
        const auto file = root.get().getChildFile (name);
        EXPECT_TRUE (rig::runsOk ({"sox", "-n", "-r", "44100", "-c", "2", file.getFullPathName(), "synth",
                                   juce::String (seconds), "sine", "220"}))
            << name;
        return file.getFullPathName();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    juce::ThreadPool analysis{2}, disk{1};
    LooperBeat model;
    double outputRate = 48000.0;
    juce::StringArray said;
    int changes = 0;
    std::unique_ptr<BeatSource> source;
};
} // namespace

// A dropped file is read on the analysis pool, not by the call; the latest load is the beat even
// when an earlier, longer read ends after it, and a later file that cannot be read keeps it.
TEST_F (BeatSourceTest, AFileIsReadOnThePoolAndTheLatestLoadWins)
{
    if (!rig::hasTools ({"sox"}))
        GTEST_SKIP() << "sox is not installed";
    const auto longFile = made ("long.wav", 120.0);
    const auto shortFile = made ("short.wav", 0.25);
    const auto badFile = root.get().getChildFile ("bad.wav");
    badFile.replaceWithText ("RIFF and nothing after it");

    auto& beat = make (true);
    beat.loadFile (longFile, true, 100.0);
    beat.loadFile (shortFile, true, 100.0);
    EXPECT_FALSE (beat.isLoaded()) << "read by the call itself";
    EXPECT_EQ (model.getLength(), 0);
    ASSERT_TRUE (settle());
    ASSERT_TRUE (beat.isLoaded());
    EXPECT_EQ (beat.getTitle(), "short");
    EXPECT_EQ (beat.getSound()->getNumSamples(), 11025);
    EXPECT_EQ (model.getLength(), 12000) << "handed over at the output rate";
    EXPECT_EQ (beat.getSourceBpm(), 100);
    EXPECT_EQ (sessionGetString ("beatPath"), shortFile);
    EXPECT_EQ (said.joinIntoString ("|"), "Beat: short.");
    EXPECT_EQ (changes, 1);

    beat.loadFile (badFile.getFullPathName(), true, 100.0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (said[said.size() - 1], "Could not read that file. bad.wav: it holds no sound that can be read");
    EXPECT_EQ (beat.getTitle(), "short");
    EXPECT_EQ (model.getLength(), 12000);
}

// A clip's beat plays once its crop is copied on the analysis pool; beat.wav is written on the
// disk pool, and the settings name it only once it is written, unless another beat came first.
TEST_F (BeatSourceTest, AClipsBeatIsWrittenOnTheDiskPoolAndNamedOnceWritten)
{
    auto& beat = make (true);
    auto clip = toneClip (48000, 48000.0);
    clip.cropStart = 12000;
    clip.cropEnd = 36000;
    const auto beatFile = getLibraryFolder().getChildFile ("beat.wav");
    {
        PoolGate diskBusy (disk);
        ASSERT_TRUE (beat.takeClip (clip, 120.0));
        EXPECT_FALSE (beat.isLoaded());
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return beat.isLoaded(); }, 60000));
        EXPECT_EQ (model.getLength(), 24000) << "the crop plays before its file is written";
        EXPECT_EQ (beat.getSourceBpm(), 96);
        EXPECT_EQ (said.joinIntoString ("|"), "Beat: Kick.");
        EXPECT_FALSE (beatFile.existsAsFile());
        EXPECT_EQ (sessionGetString ("beatPath"), "");
    }
    ASSERT_TRUE (settle());
    ASSERT_TRUE (beatFile.existsAsFile());
    EXPECT_EQ (sessionGetString ("beatPath"), beatFile.getFullPathName());
    EXPECT_EQ (sessionGetString ("beatTitle"), "Kick");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (beatFile));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 24000);
    EXPECT_EQ (reader->bitsPerSample, 24u);

    // A clip whose file is still waiting when a sound file becomes the beat: the file's path stays.
    if (!rig::hasTools ({"sox"}))
        return;
    const auto fileBeat = made ("file.wav", 0.5);
    {
        PoolGate diskBusy (disk);
        clip.name = "Snare";
        ASSERT_TRUE (beat.takeClip (clip, 120.0));
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return beat.getTitle() == "Snare"; }, 60000));
        beat.loadFile (fileBeat, true, 120.0);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return beat.getTitle() == "file"; }, 60000));
    }
    ASSERT_TRUE (settle());
    EXPECT_EQ (sessionGetString ("beatPath"), fileBeat);
    EXPECT_EQ (sessionGetString ("beatTitle"), "");
}

// A new output rate is matched on the pool while the beat plays on at the old one, from where it
// stands; the beat then comes back at start at the new rate.
TEST_F (BeatSourceTest, ANewOutputRateIsMatchedOnThePoolAndRestoredAtStart)
{
    auto& beat = make (true);
    ASSERT_TRUE (beat.takeClip (toneClip (44100, 44100.0), 120.0));
    ASSERT_TRUE (settle());
    EXPECT_EQ (model.getLength(), 48000);
    model.setPlaying (true);

    outputRate = 96000.0;
    {
        PoolGate analysisBusy (analysis);
        PoolGate secondThread (analysis);
        beat.followOutputRate();
        beat.followOutputRate(); // the match under way is not asked again
        EXPECT_EQ (model.getLength(), 48000) << "the old beat plays on";
        EXPECT_TRUE (model.isPlaying());
    }
    ASSERT_TRUE (settle());
    EXPECT_EQ (model.getLength(), 96000);
    EXPECT_TRUE (model.isPlaying());
    EXPECT_DOUBLE_EQ (beat.getPublishedRate(), 96000.0);

    // What the settings hold comes back, silent, with the stored title and tempo.
    ASSERT_TRUE (settle());
    source.reset();
    EXPECT_EQ (model.getLength(), 0) << "the beat goes with its source";
    auto& again = make (true);
    again.restore (120.0);
    ASSERT_TRUE (settle());
    ASSERT_TRUE (again.isLoaded());
    EXPECT_EQ (again.getTitle(), "Kick");
    EXPECT_EQ (again.getSourceBpm(), 96);
    EXPECT_EQ (again.getSound()->getNumSamples(), 44100);
    EXPECT_EQ (model.getLength(), 96000);
    EXPECT_FALSE (model.isPlaying());
}
