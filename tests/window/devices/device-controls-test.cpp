#include "window/devices/device-rig.h"

#include "app/shared-audio.h"
#include "clips/clip-render.h"
#include "fx/eq-unit.h"
#include "main/daemon-output.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using devicerig::noiseClip;

// The device panels on an engine of their own, with no window; a live test plays the engine's
// own device callback into the test daemon's sink.
class DeviceControlsTest : public ::testing::Test
{
protected:
    DeviceControls& devices() { return *rig.devices; }

    void addClip (ClipRecord clip)
    {
        rig.clips().add (std::move (clip));
        rig.clips().changed (false);
    }

    void cutFromThePanel() { devicerig::cutFromThePanel (devices().getEqPanel()); }

    // Resumes the cued preview on the daemon's sink and plays a second and a half of it once its
    // sound reached the stage, the tap keeping what the device callback rendered.
    daemon_output::Played playCuedPreview (const juce::String& name, rig::LiveOutput& live)
    {
        const auto played = daemon_output::play (
            rig.engine, name, live, rig::PulseDaemon::sampleRate * 3 / 2,
            [&] { EXPECT_TRUE (rig.preview->resumePreview()); },
            [&] { return !rig.engine.getPreviewPlayer().isRendering(); });
        EXPECT_TRUE (played.error.isEmpty()) << played.error;
        EXPECT_TRUE (live.neverWaited());
        return played;
    }

    devicerig::DeviceRig rig;
};
} // namespace

TEST_F (DeviceControlsTest, AnEqGestureOnAClipIsOneUndoRecordAndOneSentence)
{
    addClip (noiseClip ("a", 4800, 1));
    addClip (noiseClip ("b", 4800, 2));
    rig.clips().setCurrentRow (1);
    auto& eq = devices().getEqPanel();
    EXPECT_TRUE (eq.isEditable());

    auto& history = rig.clips().getHistory();
    const auto before = history.undoCount();
    auto& gain = eq.getGainKnob();
    eq.selectBand (3);
    EXPECT_EQ (history.undoCount(), before + 1);
    gain.beginMidiChange();
    for (float v : {0.6f, 0.7f, 0.75f})
        gain.setMidiValue (v);
    gain.endMidiChange();
    EXPECT_EQ (history.undoCount(), before + 2);
    const auto* clip = rig.clips().find ("b");
    EXPECT_TRUE (clip->devices.eq.on);
    EXPECT_NEAR (clip->devices.eq.bands[3].db, 6.0f, 0.01f);
    EXPECT_EQ (rig.statusText(), "Smooth rolloff off. 1 filter point on.");
    EXPECT_FALSE (rig.clips().find ("a")->devices.eq.bands[3].on);

    // Selecting the other clip reloads the following panel with that clip's bands.
    rig.clips().setCurrentRow (0);
    EXPECT_FALSE (eq.getBand (3).on);
    rig.clips().setCurrentRow (1);
    EXPECT_TRUE (eq.getBand (3).on);

    // The drive: a knob drag is one record, a colour knob drag one more, each one sentence.
    auto& drive = devices().getDrivePanel();
    drive.getDriveOnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (rig.clips().find ("b")->devices.drive.driveOn);
    EXPECT_EQ (rig.statusText(), "Drive Soft, Low, 35%.");
    drive.showSection (1);
    const auto beforeColour = history.undoCount();
    auto& colourGain = drive.getColorKnob (0);
    colourGain.beginMidiChange();
    colourGain.setMidiValue (0.5f);
    colourGain.setMidiValue (0.9f);
    colourGain.endMidiChange();
    EXPECT_EQ (history.undoCount(), beforeColour + 1);
    EXPECT_FLOAT_EQ (rig.clips().find ("b")->devices.drive.color.gain, 0.9f);

    // The arpeggio of a clip is kept in "clipArps".
    devices().getArpPanel().getOnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (rig.statusText(), "Arp on.");
    EXPECT_TRUE (rig.settings.getString ("clipArps").startsWith ("b=1,0,2,2,0.700"));
}

TEST_F (DeviceControlsTest, AnEqCutOnThePreviewedClipSoundsAsTheOfflineRender)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    const auto name = daemon_output::useAlsaDefault (rig.engine.getDeviceManager());
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device";

    const int rate = rig::PulseDaemon::sampleRate;
    addClip (noiseClip ("w", rate, 9));
    rig.clips().setCurrentRow (0);
    auto& preview = *rig.preview;
    ASSERT_TRUE (preview.cuePreview ("w", 0.0)) << rig.statusText();
    // The cut goes to the clip loaded for preview and reaches the stage at once.
    cutFromThePanel();
    const auto* clip = rig.clips().find ("w");
    ASSERT_TRUE (clip->devices.eq.bands[7].on);

    rig::LiveOutput live;
    const auto played = playCuedPreview (name, live);
    ASSERT_FALSE (HasFailure());
    if (!played.pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    auto reference = renderClipEditsAudio (*clip);
    EqUnit::renderOffline (*reference, rate, eqSettingsFromClip (*clip));
    const int n = reference->getNumSamples();
    // Leave out the fades the preview starts and ends with.
    const auto match = rig::matchRendered (*reference, 2048, n - 4096, live.rendered(), live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();

    // Without the cut the output would not fit the offline render so well.
    auto dry = renderClipEditsAudio (*clip);
    EXPECT_LT (rig::compareAt (*dry, 2048, n - 4096, live.rendered(), live.framesCollected(), match.lag, 0).correlation,
               0.99);
}

// A clip that starts to play, or is cued, hands its own arpeggio to the stage.
TEST_F (DeviceControlsTest, APreviewStartPublishesTheClipsArpeggio)
{
    addClip (noiseClip ("a", 4800, 1));
    addClip (noiseClip ("b", 4800, 2));
    rig.clips().setCurrentRow (1);
    ClipArpSettings arp;
    arp.on = true;
    arp.pattern = 3;
    arp.rate = 4;
    arp.octaves = 3;
    arp.gate = 0.5f;
    devices().getBusRacks().setClipArp ("b", arp);
    auto& stage = rig.engine.getOutputStage();
    EXPECT_FALSE (stage.getClipArp().on);

    auto& preview = *rig.preview;
    ASSERT_TRUE (preview.cuePreview ("b", 0.0)) << rig.statusText();
    const auto published = stage.getClipArp();
    EXPECT_TRUE (published.on);
    EXPECT_EQ (published.pattern, 3);
    EXPECT_EQ (published.rate, 4);
    EXPECT_EQ (published.octaves, 3);
    EXPECT_FLOAT_EQ (published.gate, 0.5f);

    // Clip "a" has no arpeggio of its own.
    ASSERT_TRUE (preview.startPreview ("a", 0.0)) << rig.statusText();
    EXPECT_FALSE (stage.getClipArp().on);
    preview.stopPreview();
}

// The Auto-Tune meter reads the notes the stage publishes: "-" until a voice is heard.
TEST_F (DeviceControlsTest, TheAutoTuneMeterShowsTheHeardAndTunedNotes)
{
    auto& panel = devices().getAutoTunePanel();
    ASSERT_TRUE (panel.getDetectedNote != nullptr && panel.getTargetNote != nullptr);
    EXPECT_EQ (AutoTunePanel::noteName (panel.getDetectedNote()), "-");

    auto settings = devices().getAutoTuneSettings();
    settings.on = true;
    devices().applyAutoTuneSettings (settings, false);
    auto& stage = rig.engine.getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    std::vector<float> voice (512);
    juce::AudioBuffer<float> block (2, 512);
    double phase = 0.0;
    for (int b = 0; b < 100; ++b)
    {
        for (auto& v : voice)
        {
            v = (float)(0.4 * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 261.63 / 48000.0; // C4
        }
        const float* input[2] = {voice.data(), voice.data()};
        stage.setLiveInput (input, 2, 512);
        juce::AudioSourceChannelInfo info (&block, 0, 512);
        stage.getNextAudioBlock (info);
    }
    EXPECT_EQ (AutoTunePanel::noteName (panel.getDetectedNote()), "C4");
    EXPECT_EQ (AutoTunePanel::noteName (panel.getTargetNote()), "C4");

    settings.on = false;
    devices().applyAutoTuneSettings (settings, false);
    EXPECT_EQ (AutoTunePanel::noteName (panel.getDetectedNote()), "-");
    stage.releaseResources();
}

// The stage's tone filters on the previewed clip, as the device callback handed them to the
// daemon's sink, sound as one offline pass of the same filters over the clip; a new preview
// starts them neutral.
TEST_F (DeviceControlsTest, APreviewedToneFilterSoundsAsTheOfflinePass)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    const auto name = daemon_output::useAlsaDefault (rig.engine.getDeviceManager());
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device";

    const int rate = rig::PulseDaemon::sampleRate;
    addClip (noiseClip ("t", rate, 4));
    rig.clips().setCurrentRow (0);
    auto& preview = *rig.preview;
    auto& stage = rig.engine.getOutputStage();
    stage.setClipToneFilters (500.0f, 2500.0f, 2, true);
    ASSERT_TRUE (preview.cuePreview ("t", 0.0)) << rig.statusText();
    EXPECT_FALSE (toneFiltersActive (stage.getClipToneFilters())); // a new preview starts neutral
    stage.setClipToneFilters (500.0f, 2500.0f, 2, true);

    rig::LiveOutput live;
    const auto played = playCuedPreview (name, live);
    ASSERT_FALSE (HasFailure());
    if (!played.pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    const auto* clip = rig.clips().find ("t");
    auto reference = renderClipEditsAudio (*clip);
    ToneFilterStates states;
    applyToneFilters (designToneFilters (rate, 500.0, 2500.0, 2), states, reference->getArrayOfWritePointers(),
                      reference->getNumChannels(), reference->getNumSamples());
    const int n = reference->getNumSamples();
    const auto match = rig::matchRendered (*reference, 2048, n - 4096, live.rendered(), live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();

    // The unfiltered clip does not fit the output so well.
    auto dry = renderClipEditsAudio (*clip);
    EXPECT_LT (rig::compareAt (*dry, 2048, n - 4096, live.rendered(), live.framesCollected(), match.lag, 0).correlation,
               0.9);
}

// A module's show button shows its module and loads the panel from its target; once the panels
// are gone it only shows and hides the module.
TEST_F (DeviceControlsTest, AShowButtonLoadsItsPanelAndOutlivesIt)
{
    addClip (noiseClip ("a", 4800, 1));
    rig.clips().setCurrentRow (0);
    auto& eq = devices().getEqPanel();
    EXPECT_FALSE (eq.getBand (2).on);
    // A change the panel did not hear of: showing the module brings it in.
    rig.clips().update (
        "a", [] (ClipRecord& clip) { clip.devices.eq.bands[2].on = true; }, ClipList::Change::quiet);
    // A click is posted: it arrives from the message loop.
    const auto click = [] (juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };
    auto& eqButton = *rig.buttons.at (Module::eq);
    click (eqButton);
    EXPECT_TRUE (eq.getBand (2).on);
    auto& fxButton = *rig.buttons.at (Module::fx);
    click (fxButton);
    click (fxButton);
    using Shown = std::vector<std::pair<int, bool>>;
    EXPECT_EQ (rig.shownModules, (Shown{{Module::eq, true}, {Module::fx, true}, {Module::fx, false}}));

    rig.edits.reset();
    rig.devices.reset();
    rig.shownModules.clear();
    click (eqButton);
    click (fxButton);
    EXPECT_EQ (rig.shownModules, (Shown{{Module::eq, false}, {Module::fx, true}}));
}
