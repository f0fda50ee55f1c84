#include "main/main-component-controls.h"

#include "main-window-test.h"
#include "audio/midi-routing.h"
#include "drums/drum-panels.h"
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
        click.clear();
        for (int i = 0; i < 240; ++i)
            click.setSample (0, i, 0.8f * (1.0f - (float) i / 240.0f));
        rack().setPadSample (0, click, 48000.0, "Kick", {});
        rack().setStep (0, 0, 0, true);
        rack().setStep (0, 0, 8, true);
    }

    const ClipRecord* lastClip() const
    {
        const auto& clips = main->getClipList().getRecords();
        return clips.empty() ? nullptr : &clips.back();
    }
};

bool holds (juce::Component* place, juce::Component& panel)
{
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
    EXPECT_EQ (render(), 0.0f);

    // Note 36 is the first pad with the drum map on.
    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOn (10, 36, 1.0f));
    EXPECT_GT (render(), 0.05f);
    stage.releaseResources();
}

TEST_F (DrumControlsTest, BouncesBecomeClipsAndMidiFilesWithTheirNames)
{
    rack().onBounce (1);
    EXPECT_EQ (main->getStatusText(), "The sequence is empty.");
    rack().onBounce (3);
    EXPECT_EQ (main->getStatusText(), "The sequence is empty.");

    makeSequence();
    rack().setStep (1, 0, 4, true);
    rack().onBounce (1);
    ASSERT_NE (lastClip(), nullptr);
    EXPECT_TRUE (lastClip()->id.startsWith ("bounce-"));
    EXPECT_EQ (lastClip()->name, "Sequence");
    EXPECT_EQ (lastClip()->sampleRate, 48000.0);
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
    EXPECT_EQ (main->getStatusText(), "Bounced MIDI to " + folder.getChildFile ("Sequence.mid").getFullPathName() + ".");
    rack().onBounce (3);
    EXPECT_TRUE (folder.getChildFile ("Sequence 2.mid").existsAsFile());
}

TEST_F (DrumControlsTest, ARackChangeIsOneUndoStep)
{
    auto& history = main->getClipList().getHistory();
    const auto before = history.undoCount();
    rack().beginChange();
    rack().setStep (3, 0, 2, true);
    rack().endChange();
    ASSERT_EQ (history.undoCount(), before + 1);
    EXPECT_TRUE (rack().getStep (3, 0, 2));

    const auto step = main->getClipList().undoStep();
    EXPECT_TRUE (step.applied);
    EXPECT_FALSE (rack().getStep (3, 0, 2));
}
