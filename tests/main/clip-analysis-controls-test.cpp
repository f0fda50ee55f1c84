/*
 * Follows clips from import, bounce, crop, start and the Analyze command to their finished tempo
 * and key readings. The readings arrive in the background, so the tests start an action, run the
 * message loop until a field or status text changes, and then check the values. Most of them use a
 * click loop generated with the sox command line tool, whose tempo and key are known beforehand. A
 * reading is taken as finished when the clip's analysisDetailed flag is set.
 */
#include "main/main-window-test.h"

#include "main/main-component-controls.h"
#include "window/audio/audio-controls.h"
#include "window/clips/strip-controls.h"

#include "clips/clip-list-file.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// Tests the condition first, so one that already holds returns without running any messages.
// Otherwise it alternates 10 ms of message loop with a new test, because results delivered on this
// thread cannot arrive while it blocks. It returns false once the timeout has passed.
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

// Succeeds only if the tool starts, ends within 60 seconds and exits with 0. A tool that is not
// installed therefore gives false.
bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    return process.start (arguments, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (60000) &&
           process.getExitCode() == 0;
}

// Eight seconds of clicks at 119.5 BPM under a held A-minor triad, made with sox.
juce::File soxClickLoop (const rig::TempFolder& folder)
{
    // One beat lasts 60 / 119.5 = 0.502092 s: a 0.004 s click and 0.498092 s of silence. Repeating
    // it 15 times gives 16 beats, about 8.03 s, which are trimmed to 8. The sawtooth tones at 220,
    // 261.63 and 329.63 Hz are A, C and E.
    const auto beat = folder / "beat.wav", clicks = folder / "clicks.wav", chord = folder / "chord.wav",
               loop = folder / "click_loop.wav";
    const bool made =
        runTool ({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", beat.getFullPathName(), "synth", "0.004", "sine",
                  "1500", "pad", "0", juce::String (60.0 / 119.5 - 0.004, 6)}) &&
        runTool ({"sox", beat.getFullPathName(), clicks.getFullPathName(), "repeat", "15", "trim", "0", "8"}) &&
        runTool (
            {"sox",   "-n",  "-r",       "44100", "-c",       "1",      "-b",       "16",     chord.getFullPathName(),
             "synth", "8",   "sawtooth", "220",   "sawtooth", "261.63", "sawtooth", "329.63", "remix",
             "-",     "vol", "0.3"}) &&
        runTool ({"sox", "-m", clicks.getFullPathName(), chord.getFullPathName(), loop.getFullPathName()});
    // If any step fails, the rest are not run and an empty File comes back, which the callers
    // catch with existsAsFile().
    return made ? loop : juce::File();
}

class ClipAnalysisWindowTest : public MainWindowTest
{
protected:
    MainComponent::ClipControls& controls() { return main->getClipControls(); }
    // Looks up the first record on each call, so a waiting condition sees the list as it is at
    // that moment; null means the list is empty.
    ClipRecord* clip() { return main->getClipList().isEmpty() ? nullptr : &main->getClipList().editRecords()[0]; }
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder sounds;
};
} // namespace

TEST_F (ClipAnalysisWindowTest, AnImportedLoopGetsItsFullReadingAndAnalyzeSumsItUp)
{
    const auto file = soxClickLoop (sounds);
    ASSERT_TRUE (file.existsAsFile());
    controls().importFiles ({file.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return clip() != nullptr; }));

    // The background reading comes back to the unchanged clip.
    ASSERT_TRUE (pumpUntil ([this] { return clip()->analysisDetailed; }, 120000));
    // The tolerance accepts 119 to 121, which covers the loop's real 119.5 BPM as well as a
    // rounded 120.
    EXPECT_NEAR (clip()->bpm, 120.0, 1.0);
    EXPECT_EQ (clip()->key, "Am");

    // Typed values survive the background reading but not the Analyze command.
    clip()->bpm = 90.0;
    clip()->bpmEdited = true;
    clip()->key = "C";
    clip()->keyEdited = true;
    const auto id = clip()->id;
    const auto name = clip()->name;
    // Menu choice 8 runs Analyze. The edited flags are checked straight after it, before any
    // messages run, so they have to be cleared when the command starts and not when its result
    // arrives.
    controls().getTablePanel().handleMenuChoice (8, {id}, id, {});
    EXPECT_EQ (main->getStatusText(), "Analyzing " + name);
    EXPECT_FALSE (clip()->bpmEdited);
    EXPECT_FALSE (clip()->keyEdited);

    // Both typed values differ from what the loop reads as, so the summary has to report both
    // changes: C to Am and 90 to 120.
    const auto expected =
        juce::String ("Key changed from C to Am, its relative minor. Tempo changed from 90 to 120 BPM");
    // The full reading runs on the pools, which a loaded machine shares: it may take a while.
    juce::StringArray said;
    // Collects each status text that differs from the one before it, so a timeout prints the
    // sequence of messages instead of only the last.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (said.isEmpty() || said[said.size() - 1] != main->getStatusText())
                said.add (main->getStatusText());
            return main->getStatusText() == expected;
        },
        120000))
        << said.joinIntoString (" | ");
    EXPECT_NEAR (clip()->bpm, 120.0, 1.0);
    EXPECT_EQ (clip()->key, "Am");
    EXPECT_TRUE (clip()->analysisDetailed);
}

TEST_F (ClipAnalysisWindowTest, AnalyzeOfClipsWithoutSoundAndOfAClipGoneBeforeItsResult)
{
    ClipRecord empty;
    empty.id = "empty";
    empty.name = "Empty";
    main->getClipList().editRecords().push_back (empty);
    main->getClipList().changed (false);
    // One id names a clip without audio and the other names no clip, so there is nothing to read
    // and the answer comes at once.
    controls().analyzeClips ({"empty", "missing"});
    EXPECT_EQ (main->getStatusText(), "Nothing to analyze");

    const auto file = soxClickLoop (sounds);
    ASSERT_TRUE (file.existsAsFile());
    controls().importFiles ({file.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 2; }));
    // The empty clip was added first and holds index 0, so the imported one is at index 1.
    const auto id = main->getClipList().editRecords()[1].id;
    ASSERT_TRUE (pumpUntil ([&] { return main->getClipList().find (id)->analysisDetailed; }));

    // A crop made while the reading runs makes its result stale.
    controls().analyzeClips ({id});
    // No messages run between the command and this change, so a result delivered through the
    // message loop finds the crop already moved.
    main->getClipList().find (id)->cropStart = 4410;
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "The clip changed before the reading finished"; }))
        << main->getStatusText();
}

// A clip stored before its background reading came back (or by a build that stored none)
// shows a tempo and key at once at the next start, and gets its full reading then.
TEST_F (ClipAnalysisWindowTest, ClipsReadAtStartGetTheirTempoAndKey)
{
    const auto file = soxClickLoop (sounds);
    ASSERT_TRUE (file.existsAsFile());
    ClipRecord stored;
    stored.id = "c-loop";
    stored.name = "Loop";
    stored.state = ClipState::ready;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ASSERT_TRUE (readClipAudio (stored, file, formats));
    // The crop covers the whole clip, so the reading at start sees all of the loop.
    stored.cropEnd = clipAudioLength (stored);
    std::vector<ClipRecord> list{stored};
    // The running main component goes before the list is written, and a new one then reads the
    // saved file as at a normal start.
    main.reset();
    ASSERT_TRUE (ClipListFile (getLibraryFolder()).save (list));

    main = std::make_unique<MainComponent> (*engine);
    ASSERT_TRUE (waitForClipList (*main));
    ASSERT_NE (clip(), nullptr);
    // Checked as soon as the list has loaded, before waiting for the full reading: a first tempo
    // and key must already be there.
    EXPECT_GT (clip()->bpm, 0.0) << "no quick reading at start";
    EXPECT_TRUE (clip()->key.isNotEmpty());
    ASSERT_TRUE (pumpUntil ([this] { return clip()->analysisDetailed; })) << "no full reading after start";
    EXPECT_NEAR (clip()->bpm, 120.0, 1.0);
    EXPECT_EQ (clip()->key, "Am");
}

TEST_F (ClipAnalysisWindowTest, ABouncedClipGetsItsFullReading)
{
    juce::AudioBuffer<float> buffer (1, 44100 * 4);
    // A 200-sample pulse every 22050 samples is one every half second at 44100 Hz, so the four
    // seconds hold 8 pulses at 120 BPM.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, (i % 22050) < 200 ? 0.8f : 0.0f);
    const auto id = main->bounceToClipList ("Bounce", std::move (buffer), 44100.0, false);
    ASSERT_TRUE (id.isNotEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return main->getClipList().find (id)->analysisDetailed; }));
}

TEST_F (ClipAnalysisWindowTest, ACropReadsTheClipAgain)
{
    const auto file = soxClickLoop (sounds);
    ASSERT_TRUE (file.existsAsFile());
    controls().importFiles ({file.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return clip() != nullptr; }));
    ASSERT_TRUE (pumpUntil ([this] { return clip()->analysisDetailed; }));
    main->getClipList().setCurrentRow (0);

    // The typed end of the section.
    auto& end = main->getAudioControls().getEndField();
    // The end field takes input only once it is enabled, so the test waits for that after
    // selecting the row.
    ASSERT_TRUE (pumpUntil ([&] { return end.isEnabled(); }, 20000));
    // The ticket changes with each crop made here, which shows that a new reading was asked for.
    auto ticket = clip()->analysisTicket;
    end.setText ("4", true);
    end.onReturnKey();
    // The typed 4 is in seconds: 4 * 44100 = 176400 samples.
    EXPECT_EQ (clip()->cropEnd, 4 * 44100);
    // The flag is cleared at once, so the wait below can only end with the new reading.
    EXPECT_FALSE (clip()->analysisDetailed);
    EXPECT_NE (clip()->analysisTicket, ticket);
    ASSERT_TRUE (pumpUntil ([this] { return clip()->analysisDetailed; }));
    EXPECT_NEAR (clip()->bpm, 120.0, 1.0);

    // A crop dragged in the strip.
    auto& strip = main->getStripControls();
    ticket = clip()->analysisTicket;
    // Seconds 1 to 5 of the clip, as samples 44100 to 220500. The checks follow the end of the
    // drag.
    strip.setCropRange (44100, 5 * 44100);
    strip.finishCropDrag();
    EXPECT_EQ (clip()->cropStart, 44100);
    EXPECT_NE (clip()->analysisTicket, ticket);
    ASSERT_TRUE (pumpUntil ([this] { return clip()->analysisDetailed; }));
    EXPECT_EQ (clip()->key, "Am");
}

// The window after Analyze, written to "clip-analysis.png" in the test's temporary folder
// (or TUNDREL_SHOT_DIR), for a person to look at.
TEST_F (ClipAnalysisWindowTest, PictureOfTheTableAfterAnalyze)
{
    const auto file = soxClickLoop (sounds);
    ASSERT_TRUE (file.existsAsFile());
    main->setSize (1600, 1000);
    controls().importFiles ({file.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return clip() != nullptr && clip()->analysisDetailed; }));
    const auto id = clip()->id;
    controls().getTablePanel().handleMenuChoice (8, {id}, id, {});
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().contains ("BPM"); })) << main->getStatusText();
    // Lays the window out again so that the snapshot shows the table with its new values.
    main->resized();
    const auto image = main->createComponentSnapshot (main->getLocalBounds());
    const auto* dir = std::getenv ("TUNDREL_SHOT_DIR");
    const auto out = (dir != nullptr ? juce::File (dir) : root.get()).getChildFile ("clip-analysis.png");
    juce::FileOutputStream stream (out);
    // JUCE opens an existing file for appending, so going back to the start and truncating
    // replaces an earlier picture.
    stream.setPosition (0);
    stream.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}
