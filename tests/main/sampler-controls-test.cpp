/*
 * Drives the Sampler through the main window: a tone is loaded, keys arrive as MIDI or as presses
 * on the panel, and the result is read from the output stage or the status line. The roll's bounce
 * is checked too, both called directly and through its panel. Sample loading and the panel's
 * bounce finish on the message loop, so the tests run messages before they look at the outcome.
 */
#include "main/main-component-controls.h"
#include "window/keys/roll-panel.h"

#include "audio/midi-routing.h"
#include "main-window-test.h"
#include "ui/module-table.h"
#include "window/master/mixer-panel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class SamplerControlsTest : public MainWindowTest
{
protected:
    SamplePiano& piano() { return main->getSamplerControls().getPiano(); }
    SamplePiano::Panel& panel() { return main->getSamplerControls().getPanel(); }

    void loadTone()
    {
        juce::AudioBuffer<float> tone (1, 48000);
        // One second of 440 Hz, which is A4 or MIDI note 69. The status text names that note, and
        // the tests play it.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
        piano().setSample (tone, 48000.0, "tone");
        // The engine works the new sample out on its pools; it comes in on the message loop.
        ASSERT_TRUE (rig::runMessagesUntil ([this] { return piano().isIdle(); }, 20000));
    }

    // Returns the highest peak over the blocks, pulled by hand as a device would. Eight blocks of
    // 512 are 4096 frames, about 85 ms at 48 kHz. The stage must have been prepared first.
    float render (int blocks = 8)
    {
        auto& stage = main->getOutputStage();
        juce::AudioBuffer<float> block (2, 512);
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i)
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            peak = juce::jmax (peak, block.getMagnitude (0, 512));
        }
        return peak;
    }
};
} // namespace

TEST_F (SamplerControlsTest, ThePanelSitsInTheSamplerPlaceAndMidiKeysAreHeard)
{
    auto* place = main->getModuleComponent (Module::sampler);
    ASSERT_NE (place, nullptr);
    EXPECT_TRUE (place->isParentOf (&panel()));

    loadTone();
    EXPECT_TRUE (main->getStatusText().startsWith ("Sampler loaded tone. It plays A4"));
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    // Silence before the key shows that the level measured later comes from the note.
    EXPECT_EQ (render(), 0.0f);
    // The keys are pointed at the Sampler before the note is sent, since routeMidiInput works from
    // this routing.
    main->getMidiRouting().keysTarget.store (1);
    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOn (1, 69, 1.0f));
    EXPECT_TRUE (piano().isNoteLit (69));
    const float full = render();
    EXPECT_GT (full, 0.05f);

    // The mixer's Sampler fader sets the Sampler's volume.
    main->getMasterControls().getMixerPanel().onLevel (MixerPanel::sampler, 0.5, false);
    EXPECT_FLOAT_EQ (piano().getVolume(), 0.5f);
    // Half the volume should give about half the peak; the limit of 0.7 leaves room for the level
    // to drift between the two renders.
    EXPECT_LT (render(), full * 0.7f);

    routeMidiInput (main->getMidiRouting(), juce::MidiMessage::noteOff (1, 69));
    EXPECT_FALSE (piano().isNoteLit (69));
    stage.releaseResources();

    panel().getButton ("On").setToggleState (false, juce::dontSendNotification);
    panel().getButton ("Off").onClick();
    EXPECT_EQ (main->getStatusText(), "Sampler off. The wave shows the clip.");
}

TEST_F (SamplerControlsTest, TheRollBouncesThroughTheSampler)
{
    auto& synth = main->getKeysControls().getSynth();
    synth.addNote (0, 4, 69);
    loadTone();
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (synth.bounceRoll (out, 48000.0, 120.0));
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.05f);

    // Bounce > Audio renders on the work pool; the clip comes when it is back.
    auto& clips = main->getClipList();
    const int before = clips.size();
    main->getKeysControls().getViews().getRollPanel().onBounce (1);
    // An unchanged count right after the call shows that the bounce did not finish inside it.
    EXPECT_EQ (clips.size(), before);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return clips.size() == before + 1; }, 20000));
    ASSERT_NE (clips.at (before), nullptr);
    EXPECT_EQ (clips.at (before)->name, "Piano Roll");
    EXPECT_EQ (clips.at (before)->sampleRate, 48000.0);
}

// A key of the Sampler's keyboard pressed with no sample sounds nothing, and the line says why.
TEST_F (SamplerControlsTest, AKeyWithNoSampleSaysWhatItNeeds)
{
    panel().setSize (900, 320);
    juce::Point<int> key (-1, -1);
    // Searches from the bottom edge upwards for a point where keyAt finds a key, so the test does
    // not depend on the keyboard's exact layout. A negative key.x means nothing was found yet and
    // keeps both loops going.
    for (int y = panel().getHeight() - 4; y > 0 && key.x < 0; y -= 4)
        for (int x = 80; x < panel().getWidth() && key.x < 0; x += 8)
            if (panel().keyAt ({x, y}) >= 0)
                key = {x, y};
    ASSERT_GE (key.x, 0) << "the keyboard is on the panel";

    panel().pressScreenKey (key);
    EXPECT_EQ (main->getStatusText(), "Drop a sample on the Sampler to play its keys.");
    panel().pressScreenKey ({-100, -100});

    loadTone();
    // A marker text: if it is still there after the press, the loaded Sampler wrote no message.
    main->setStatus ("Before.");
    panel().pressScreenKey (key);
    EXPECT_EQ (main->getStatusText(), "Before.");
}
