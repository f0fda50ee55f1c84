/*
 * Checks the sentences the transport commands answer with and the arithmetic behind the level
 * dials. A fake preview stands in for the player and logs its starts and stops, so a test can
 * compare the returned status with what was really asked of the preview. The paused clip and its
 * position are kept between calls, so the steps inside a test build on each other and cannot be
 * reordered. The level tests need no fixture: they call plain functions on a SourceLevel or on a
 * remembered volume passed in.
 */
#include "audio/level-dials.h"
#include "audio/transport-commands.h"

#include <gtest/gtest.h>

namespace
{
// A preview that records what it was asked.
struct FakePreview : PreviewPort
{
    // position does not advance by itself; tests set it by hand to say how far the clip has
    // played.
    bool playing = false;
    bool refuse = false;
    double position = 0.0;
    juce::StringArray calls;

    bool startPreview (const juce::String& id, double from) override
    {
        // Logged even when the start is refused. Two decimals make the text exact to compare: 0.5
        // becomes "0.50".
        calls.add ("start " + id + " " + juce::String (from, 2));
        playing = !refuse;
        position = from;
        return !refuse;
    }
    void stopPreview() override
    {
        // position is left alone, so it can still be read after the stop.
        calls.add ("stop");
        playing = false;
    }
    bool isPreviewPlaying() const override { return playing; }
    double getPreviewPosition() const override { return position; }
};

// setup, takes and commands are built on the members above them, so the declaration order matters.
// The third value of a SelectedClip says whether it is ready to preview.
struct AudioControlsTransport : public ::testing::Test
{
    juce::AudioDeviceManager manager;
    AudioDeviceSetup setup{manager, juce::File()};
    InputTap recorder;
    RecordingTakes takes{recorder, setup};
    FakePreview preview;
    TransportCommands commands{preview};
    SelectedClip kick{"c1", "Kick", true};
};
} // namespace

TEST_F (AudioControlsTransport, RefusalsNameWhatIsMissing)
{
    // With no clip selected, the second argument picks the sentence: true for no clips at all,
    // false for none selected.
    EXPECT_EQ (commands.play ({}, true), "No clips to preview");
    EXPECT_EQ (commands.play ({}, false), "Select a clip to preview");
    EXPECT_EQ (commands.previewSelected ({"c2", "Pad", false}, false), "That clip is not ready to preview yet");
    // A refusal must not reach the preview, not even as a stop.
    EXPECT_TRUE (preview.calls.isEmpty());
    EXPECT_EQ (commands.togglePause (takes, false, {}), "Nothing is playing");
    EXPECT_EQ (commands.stop (false, false), "Nothing to stop");
}

TEST_F (AudioControlsTransport, PauseKeepsThePositionAndPlayResumesOnlyThatClip)
{
    EXPECT_EQ (commands.play (kick, false), "") << "the preview says its own status";
    preview.position = 1.25;
    EXPECT_EQ (commands.togglePause (takes, false, kick), "Paused");
    EXPECT_TRUE (commands.isPaused());
    EXPECT_FALSE (preview.playing);

    // Play with another clip selected starts that clip from its start.
    const SelectedClip snare{"c3", "Snare", true};
    EXPECT_EQ (commands.play (snare, false), "");
    // The pause at 1.25 belonged to c1, so c3 starts at 0.00 and the pause is dropped.
    EXPECT_EQ (preview.calls[preview.calls.size() - 1], "start c3 0.00");
    EXPECT_FALSE (commands.isPaused());

    preview.position = 0.5;
    EXPECT_EQ (commands.togglePause (takes, false, snare), "Paused");
    // The same clip as the paused one goes on from 0.50, and here the command itself supplies the
    // status, unlike on a fresh start.
    EXPECT_EQ (commands.play (snare, false), "Playing: Snare");
    EXPECT_EQ (preview.calls[preview.calls.size() - 1], "start c3 0.50");

    // Pause twice resumes where it stopped; a nameless clip reads "Playing".
    const SelectedClip nameless{"c4", "", true};
    commands.play (nameless, false);
    preview.position = 2.0;
    commands.togglePause (takes, false, nameless);
    EXPECT_EQ (commands.togglePause (takes, false, nameless), "Playing");
    EXPECT_EQ (preview.calls[preview.calls.size() - 1], "start c4 2.00");

    // Rewind restarts from the beginning even while playing.
    EXPECT_EQ (commands.previewSelected (nameless, false), "");
    EXPECT_EQ (preview.calls[preview.calls.size() - 1], "start c4 0.00");
}

TEST_F (AudioControlsTransport, StopEndsPreviewAndPauseAndStaysQuietAfterATake)
{
    commands.play (kick, false);
    EXPECT_EQ (commands.stop (false, false), "Stopped");
    EXPECT_FALSE (preview.playing);

    commands.play (kick, false);
    commands.togglePause (takes, false, kick);
    // The preview is already silent here; the pause alone is enough for "Stopped" instead of
    // "Nothing to stop".
    EXPECT_EQ (commands.stop (false, false), "Stopped");
    EXPECT_FALSE (commands.isPaused());

    // Nothing plays or is paused by now, so the answer comes from the second flag alone.
    EXPECT_EQ (commands.stop (false, true), "Stopped") << "a page capture was stopped";
    EXPECT_EQ (commands.stop (true, false), "") << "the take reports its own end";
}

TEST_F (AudioControlsTransport, PauseHoldsTheTakeBeforeThePreview)
{
    EXPECT_EQ (commands.togglePause (takes, true, kick),
               "Pause holds a microphone take. Press Stop to finish the page recording.");

    ASSERT_TRUE (takes.startResampleTake (48000.0, 0.0).ok);
    // Set directly, without a start, so that both a take and a preview are there to pause and the
    // take has to win.
    preview.playing = true;
    EXPECT_EQ (commands.togglePause (takes, false, kick), "Recording paused.");
    EXPECT_TRUE (recorder.paused.load());
    EXPECT_TRUE (preview.playing) << "the preview is what Resample records";
    EXPECT_EQ (commands.togglePause (takes, false, kick), "Recording.");
    EXPECT_FALSE (recorder.paused.load());
    takes.abort();
}

TEST (AudioControlsLevels, DialMovesRememberAndMuteClicksRestore)
{
    SourceLevel out;
    out.level = 0.6;
    // The return value says whether the dial now looks muted. An audible level such as 0.4 is also
    // remembered for a later restore.
    EXPECT_FALSE (moveSourceLevel (out, 0.4));
    EXPECT_DOUBLE_EQ (out.levelBeforeMute, 0.4);

    // Exactly 0.0005 is silent: the muted look shows but the flag stays clear.
    EXPECT_TRUE (moveSourceLevel (out, 0.0005));
    EXPECT_FALSE (out.muted);
    EXPECT_EQ (sourceGain (out), 0.0f);
    EXPECT_DOUBLE_EQ (out.levelBeforeMute, 0.4) << "a silent level is not remembered";

    // A click on a silent dial puts the remembered level back and asks for the level callback.
    auto click = clickSourceMute (out);
    EXPECT_TRUE (click.restoreLevel);
    EXPECT_DOUBLE_EQ (click.level, 0.4);

    // An audible dial mutes and keeps its level; the next click unmutes without moving it.
    click = clickSourceMute (out);
    EXPECT_FALSE (click.restoreLevel);
    EXPECT_TRUE (out.muted);
    EXPECT_EQ (sourceGain (out), 0.0f);
    click = clickSourceMute (out);
    EXPECT_FALSE (click.restoreLevel);
    EXPECT_FALSE (out.muted);
    EXPECT_NEAR (sourceGain (out), 0.4f, 1e-6f);

    // The In dial starts at 0 with nothing audible remembered: a click gives full level.
    SourceLevel in;
    in.level = 0.0;
    in.levelBeforeMute = 0.0;
    // Level and remembered level are both 0, so restoring the remembered one would leave the dial
    // silent; 1.0 is used instead.
    click = clickSourceMute (in);
    EXPECT_TRUE (click.restoreLevel);
    EXPECT_DOUBLE_EQ (click.level, 1.0);
}

TEST (AudioControlsLevels, MasterMuteRemembersAndRestoresTheVolume)
{
    double remembered = 0.0;
    // An audible volume is stored in remembered and 0 comes back; a volume of 0 returns what was
    // stored, or 1.0 if that is 0 too.
    EXPECT_DOUBLE_EQ (clickMasterMute (1.5, remembered), 0.0);
    EXPECT_DOUBLE_EQ (clickMasterMute (0.0, remembered), 1.5) << "1.5 comes back, not 1.0";
    double none = 0.0;
    EXPECT_DOUBLE_EQ (clickMasterMute (0.0, none), 1.0);
    // Volumes beyond either end are held to the range: 3.0 gives no more than 1.9953 and -1.0
    // gives silence, not an inverted signal.
    EXPECT_FLOAT_EQ (masterGainFor (3.0), 1.9953f);
    EXPECT_FLOAT_EQ (masterGainFor (-1.0), 0.0f);
}
