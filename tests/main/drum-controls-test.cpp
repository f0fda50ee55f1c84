/*
 * Exercises the drum rack inside a whole main component and checks what the rest of the window
 * makes of it: where its panels sit, what the output stage plays, what a bounce leaves in the clip
 * list and save folder, and which sound the edit panel changes. The tests call the callbacks of
 * the rack and its controls directly instead of sending mouse events. Results are read back from
 * the clip records, the status text and the rack. Within a test, the steps build on the state left
 * by earlier ones, so their order matters.
 */
#include "main/main-component-controls.h"

#include "audio/midi-routing.h"
#include "drums/drum-panels.h"
#include "main-window-test.h"
#include "main/module-table.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The main window with the drum rack in its places.
class DrumControlsTest : public MainWindowTest
{
protected:
    DrumRack& rack() { return main->getDrumControls().getRack(); }

    // Pad 0 holds a short click; pad 1 has steps and no sample.
    void makeSequence()
    {
        juce::AudioBuffer<float> click (1, 2400);
        // A new AudioBuffer holds undefined samples, and the loop below writes just the first 240
        // of 2400: a 5 ms fall from 0.8 towards zero, then 45 ms that must be silent.
        click.clear();
        for (int i = 0; i < 240; ++i)
            click.setSample (0, i, 0.8f * (1.0f - (float)i / 240.0f));
        rack().setPadSample (0, click, 48000.0, "Kick", {});
        rack().setStep (0, 0, 0, true);
        rack().setStep (0, 0, 8, true);
    }

    // Null while the list is empty, so a test asserts on it before the first dereference. Fetch it
    // again after each bounce to see the newest record.
    const ClipRecord* lastClip() const
    {
        const auto& clips = main->getClipList().getRecords();
        return clips.empty() ? nullptr : &clips.back();
    }
};

bool holds (juce::Component* place, juce::Component& panel)
{
    // Accepts a direct parent only; a panel nested deeper in the place fails.
    return place != nullptr && panel.getParentComponent() == place;
}
} // namespace

TEST_F (DrumControlsTest, PanelsSitInTheirPlacesAndTheStageHearsMidiPads)
{
    EXPECT_TRUE (holds (main->getModuleComponent (Module::drums), rack().getRackPanel()));
    EXPECT_TRUE (holds (main->getModuleComponent (Module::seq), rack().getSeqPanel()));
    EXPECT_TRUE (holds (main->getModuleComponent (Module::edit), rack().getEditPanel()));

    makeSequence();
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    rack().refreshPlaybackCopies();

    juce::AudioBuffer<float> block (2, 512);
    // Returns the peak of the left channel for one block. Clearing first keeps the previous
    // block's samples out of the result.
    const auto render = [&]
    {
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, 512);
        stage.getNextAudioBlock (info);
        return block.getMagnitude (0, 512);
    };
    // Steps set while the hear switch is on sound once; let them die away.
    for (int i = 0; i < 40; ++i)
        render();
    // Forty blocks of 512 are 20480 samples, about 0.43 s, far longer than the 0.05 s click.
    // Starting from exact silence ties the next peak to the note.
    EXPECT_EQ (render(), 0.0f);

    // Note 36 is the first pad with the drum map on.
    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOn (10, 36, 1.0f));
    EXPECT_GT (render(), 0.05f);
    stage.releaseResources();
}

TEST_F (DrumControlsTest, BouncesBecomeClipsAndMidiFilesWithTheirNames)
{
    // The argument picks the result: 1 gives one clip of the pattern, 2 clips of single pads, 3 a
    // MIDI file.
    rack().onBounce (1);
    EXPECT_EQ (main->getStatusText(), "The sequence is empty.");
    rack().onBounce (3);
    EXPECT_EQ (main->getStatusText(), "The sequence is empty.");

    makeSequence();
    // Gives pad 1 a step without a sample, so the pad bounce below has one pad to render and one
    // to report.
    rack().setStep (1, 0, 4, true);
    rack().onBounce (1);
    ASSERT_NE (lastClip(), nullptr);
    EXPECT_TRUE (lastClip()->id.startsWith ("bounce-"));
    EXPECT_EQ (lastClip()->name, "Sequence");
    EXPECT_EQ (lastClip()->sampleRate, 48000.0);
    // Four beats of 0.5 s last 2 s, and 2 x 48000 is 96000.
    EXPECT_EQ (lastClip()->audio->getNumSamples(), 96000); // one bar at 120 BPM
    EXPECT_EQ (main->getClipList().getCurrentId(), lastClip()->id);
    EXPECT_EQ (main->getStatusText(), "Bounced Sequence to the clip list.");

    rack().onBounce (1);
    EXPECT_EQ (lastClip()->name, "Sequence 2");

    rack().onBounce (2);
    EXPECT_EQ (lastClip()->name, "Kick");
    EXPECT_EQ (main->getStatusText(), "Bounced 1 pads. 1 pad has steps and no sample.");

    const auto folder = main->getSaveFolder();
    rack().onBounce (3);
    EXPECT_EQ (main->getStatusText(),
               "Bounced MIDI to " + folder.getChildFile ("Sequence.mid").getFullPathName() + ".");
    rack().onBounce (3);
    // Files are numbered apart from clips: the first was Sequence.mid although two Sequence clips
    // existed, and the second does not replace it.
    EXPECT_TRUE (folder.getChildFile ("Sequence 2.mid").existsAsFile());
}

TEST_F (DrumControlsTest, ARackChangeIsOneUndoStep)
{
    auto& history = main->getClipList().getHistory();
    const auto before = history.undoCount();
    rack().beginChange();
    rack().setStep (3, 0, 2, true);
    rack().endChange();
    // Stops here on a mismatch, since the undo below would otherwise act on some other step.
    ASSERT_EQ (history.undoCount(), before + 1);
    EXPECT_TRUE (rack().getStep (3, 0, 2));

    const auto step = main->getClipList().undoStep();
    EXPECT_TRUE (step.applied);
    EXPECT_FALSE (rack().getStep (3, 0, 2));
}

TEST_F (DrumControlsTest, TheEditPanelEditsTheSelectedClipUntilAPadIsEdited)
{
    juce::AudioBuffer<float> loop (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (c, i, 0.3f * std::sin ((float)i * 0.03f));
    // Must precede the bounce, which moves the buffer away.
    rack().setPadSample (2, loop, 48000.0, "Kick", {});
    const auto id = main->bounceToClipList ("Loop", std::move (loop), 48000.0, true);
    ASSERT_EQ (main->getClipList().getCurrentId(), id);
    rack().selectPad (2);

    auto& edit = rack().getEditPanel();
    EXPECT_EQ (edit.getHeaderText(), "Clip > Loop");
    EXPECT_TRUE (edit.width.isEnabled());

    // One gesture on the clip: one undo record, the clip's form of the sentence.
    auto& history = main->getClipList().getHistory();
    const auto before = history.undoCount();
    edit.transpose.onPress();
    edit.transpose.setValue (2.0f, true);
    edit.transpose.setValue (3.0f, true);
    edit.transpose.onRelease();
    EXPECT_EQ (main->getClipList().find (id)->pitch, 3);
    EXPECT_EQ (history.undoCount(), before + 1);
    EXPECT_EQ (main->getStatusText(), "Transpose +3 st.");
    // Pad 2 is selected as well, so its unchanged pitch shows that the gesture reached the clip
    // alone.
    EXPECT_EQ (rack().getPadSound (2).pitch, 0);

    const auto step = main->getClipList().undoStep();
    EXPECT_TRUE (step.applied);
    main->getClipList().changed (true);
    EXPECT_EQ (main->getClipList().find (id)->pitch, 0);
    EXPECT_FLOAT_EQ (edit.transpose.getValue(), 0.0f);

    // The pad menu's Edit hands the panel to the pad even while the clip stays selected.
    rack().onEditPad (2);
    // Pads count from 0 in code and from 1 in text, so index 2 reads as Pad 3.
    EXPECT_EQ (edit.getHeaderText(), "Pad 3  Kick");
    EXPECT_FALSE (edit.on.isVisible());
    edit.transpose.onPress();
    edit.transpose.setValue (-5.0f, true);
    edit.transpose.onRelease();
    EXPECT_EQ (rack().getPadSound (2).pitch, -5);
    EXPECT_EQ (main->getClipList().find (id)->pitch, 0);
    EXPECT_EQ (main->getStatusText(), "Pad 3 transpose -5 st.");

    // Choosing a clip again gives it back to the clip.
    main->getClipList().setCurrentRow (-1);
    // The clip was still current during the pad edit, so the row is cleared first to make this a
    // fresh selection.
    main->getClipList().selectId (id);
    main->getClipList().changed (false);
    EXPECT_EQ (edit.getHeaderText(), "Clip > Loop");

    // Edit off and on through the panel's button.
    edit.on.onClick();
    EXPECT_TRUE (main->getClipList().find (id)->editOff);
    EXPECT_EQ (edit.on.getButtonText(), "Off");
}
