#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "devices/tool-target.h"
#include "main-window-test.h"
#include "platform/x11-atoms.h"
#include "ui/module-table.h"

#include "ui/display-tick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace
{
class MasterControlsTest : public MainWindowTest
{
protected:
    MainComponent::MasterControls& master() { return main->getMasterControls(); }

    // Renders blocks of a 440 Hz tone through the stage's master chain; returns the output peak.
    float renderTone (int blocks, float amplitude)
    {
        auto& chain = main->getOutputStage().getMasterChain();
        juce::AudioBuffer<float> block (2, 512);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i,
                                     amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f *
                                                           (float)(b * 512 + i) / 48000.0f));
            chain.process (block, 0, 512, 120.0);
            peak = std::max (peak, block.getMagnitude (0, 512));
        }
        return peak;
    }
};
} // namespace

TEST_F (MasterControlsTest, PanelsSitInTheirPlaces)
{
    const auto holds = [&] (int module, juce::Component& panel)
    {
        for (auto* p = panel.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (p == main->getModuleComponent (module))
                return true;
        return false;
    };
    EXPECT_TRUE (holds (Module::master, master().getChainPanel()));
    EXPECT_TRUE (holds (Module::master, master().getLufsPanel()));
    EXPECT_TRUE (holds (Module::master, master().getScopePanel()));
    EXPECT_TRUE (holds (Module::mixer, master().getMixerPanel()));
    EXPECT_TRUE (holds (Module::tuner, master().getTunerPanel()));
    EXPECT_TRUE (holds (Module::spectrum, master().getSpectrumPanel()));
}

TEST_F (MasterControlsTest, ChainChangesAreHeardStoredAndMatched)
{
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    EXPECT_NEAR (renderTone (20, 0.5f), 0.5f, 0.01f) << "a new chain is off";

    // A Limiter with its ceiling at -3 dB, switched on from the panel, holds the tone down.
    auto& panel = master().getChainPanel();
    panel.addBlock (14);
    panel.getKnob (1).setValue (-3.0f, true);
    const float held = renderTone (40, 0.9f);
    EXPECT_LT (held, 0.72f);
    EXPECT_GT (held, 0.6f);
    const auto stored = parseMasterSettings (sessionGetString ("masterChain"));
    EXPECT_TRUE (stored.on);
    ASSERT_EQ (stored.slotCount, 1);
    EXPECT_FLOAT_EQ (stored.slots[0].values[1], -3.0f);

    // The loudness target goes into the chain text; Match pushes the Limiter and says so.
    master().getLufsPanel().getTargetBox().setSelectedId (16, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parseMasterSettings (sessionGetString ("masterChain")).lufsTarget, -16.0f);
    master().pushChainLimiter (3.0f);
    EXPECT_FLOAT_EQ (parseMasterSettings (sessionGetString ("masterChain")).slots[0].values[0], 3.0f);
    EXPECT_EQ (main->getStatusText(), "Match: the Chain's Limiter pushed 3.0 dB toward the target.");

    // The imager's change reaches the chain text too.
    master().getScopePanel().getKnob (0).setValue (1.5f, true);
    const auto withImager = parseMasterSettings (sessionGetString ("masterChain"));
    EXPECT_TRUE (withImager.imager.on);
    EXPECT_FLOAT_EQ (withImager.imager.width, 1.5f);

    // A new window starts from the stored chain.
    main.reset();
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_EQ (writeMasterChain (master().getChainPanel().getSettings()), writeMasterChain (withImager));
    EXPECT_FLOAT_EQ (master().getLufsPanel().getTarget(), -16.0f);
    EXPECT_FLOAT_EQ (master().getScopePanel().getSettings().width, 1.5f);
}

TEST_F (MasterControlsTest, MixerStripsMoveTheirLevelsAndStoreOnRelease)
{
    auto& mixer = master().getMixerPanel();
    auto& stage = main->getOutputStage();

    // Master: heard at once, stored on the release.
    mixer.getFader (MixerPanel::master).setDb (-6.0, false);
    EXPECT_NEAR (stage.getEngineGain(), 0.501f, 0.002f);
    EXPECT_NEAR (sessionGetLevel ("masterVolume", 1.0), 1.0, 1e-6) << "nothing stored during the move";
    mixer.getFader (MixerPanel::master).setDb (-6.0, true);
    EXPECT_NEAR (sessionGetLevel ("masterVolume", 1.0), 0.501, 0.002);

    // Drums and the vocoder reach their engines.
    mixer.getFader (MixerPanel::drums).setDb (-12.0, true);
    EXPECT_NEAR (main->getDrumControls().getRack().getDrumVolume(), 0.251f, 0.002f);
    mixer.getFader (MixerPanel::vocoder).setDb (-6.0, true);

    // Desktop: a click on the name mutes and stores the pair; a second brings the level back.
    mixer.getFader (MixerPanel::desktop).setDb (-20.0, true);
    EXPECT_NEAR (main->getInputTap().desktopGain.load(), 0.1f, 0.001f);
    master().toggleMixerMute (MixerPanel::desktop);
    EXPECT_EQ (main->getInputTap().desktopGain.load(), 0.0f);
    EXPECT_TRUE (sessionGetBool ("desktopMuted"));
    EXPECT_TRUE (mixer.getFader (MixerPanel::desktop).isMuted());
    master().toggleMixerMute (MixerPanel::desktop);
    EXPECT_NEAR (main->getInputTap().desktopGain.load(), 0.1f, 0.001f);

    // Out: the mute follows the window's own preview mute.
    master().toggleMixerMute (MixerPanel::out);
    EXPECT_TRUE (main->getAudioControls().getSourceVolumes().out.muted);
    EXPECT_TRUE (mixer.getFader (MixerPanel::out).isMuted());

    // The stored levels come back with a new window.
    main.reset();
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    auto& again = master().getMixerPanel();
    again.syncFromEngine();
    EXPECT_NEAR (main->getDrumControls().getRack().getDrumVolume(), 0.251f, 0.002f);
    EXPECT_NEAR (again.getFader (MixerPanel::drums).getDb(), -12.0, 0.05);
    EXPECT_NEAR (again.getFader (MixerPanel::vocoder).getDb(), -6.0, 0.05);
    EXPECT_NEAR (again.getFader (MixerPanel::master).getDb(), -6.0, 0.05);

    // The Desktop audio switch is the window's one switch: it shows what the audio controls decided.
    const auto statusBefore = main->getStatusText();
    again.getDesktopSwitch().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (again.getDesktopSwitch().getToggleState(), main->getAudioControls().isDesktopAudioOn());
    EXPECT_NE (main->getStatusText(), statusBefore);
}

namespace
{
// A stand-in Sampler whose roll voices are one 1 kHz sine of amplitude 0.5 while a key is down.
class ToneRollSampler : public RollSampler, public RollVoices
{
public:
    bool hasSample() override { return true; }
    RollVoices& getRollVoices() noexcept override { return *this; }
    void playRollNote (int note, float, bool on) noexcept override
    {
        if (note >= 0 && note <= 127)
            held.store (on);
    }
    void playRollNoteFromRender (int note, float velocity, bool on) noexcept override
    {
        playRollNote (note, velocity, on);
    }
    void renderRollVoices (float* out, int n, double rate) noexcept override
    {
        if (!held.load())
            return;
        for (int i = 0; i < n; ++i, ++t)
            out[i] += 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double)t / rate);
    }
    void releaseRollVoices() noexcept override { held.store (false); }
    void releaseRollVoicesFromRender() noexcept override { held.store (false); }
    OfflineRender takeOfflineRender() override { return {}; }

private:
    std::atomic<bool> held{false};
    long t = 0;
};

void writeSine (AnalyzerTaps& taps, int source, double hz)
{
    juce::AudioBuffer<float> block (1, 4096);
    for (int i = 0; i < 4096; ++i)
        block.setSample (0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
    taps.write (source, block, 0, 4096);
}

int loudestBand (const std::vector<float>& values)
{
    return (int)(std::max_element (values.begin(), values.end()) - values.begin());
}

// The band of the EQ background whose centre lies nearest hz (200 bands, 20 Hz to 20 kHz).
int bandOf (double hz)
{
    return (int)std::floor (200.0 * std::log (hz / 20.0) / std::log (1000.0));
}
} // namespace

// The window on the screen, as a user sees it.
class ShownMasterControlsTest : public MasterControlsTest
{
protected:
    void SetUp() override
    {
        // As the program does at start: a bare X server needs these before the first window.
        if (std::getenv ("DISPLAY") != nullptr)
            platform::internWindowManagerAtoms();
        MasterControlsTest::SetUp();
    }
};

TEST_F (ShownMasterControlsTest, TheEqPanelShowsTheSoundOfWhatItEdits)
{
    main->setSize (1600, 1000);
    main->addToDesktop (0);
    main->setVisible (true);
    main->setDeviceShown (Module::eq, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    auto& devices = main->getDeviceControls();
    auto& eq = devices.getEqPanel();
    ASSERT_TRUE (eq.isShowing());
    main->getOutputStage().prepareToPlay (512, 48000.0);

    // On the Drums bus the curve is the drums' live sound: a 1 kHz tone peaks at 1 kHz.
    devices.setToolTarget (ChainDevice::eq, "bus:0");
    writeSine (master().getTaps(), 5, 1000.0);
    master().updateEqBackground();
    ASSERT_EQ (eq.getSpectrum().size(), 200u);
    EXPECT_TRUE (eq.isSpectrumLive());
    EXPECT_NEAR (loudestBand (eq.getSpectrum()), bandOf (1000.0), 2);

    // Following the selected clip, it is the clip's still spectrum: a 200 Hz clip peaks there.
    ClipRecord clip;
    clip.id = "tone";
    clip.name = "Tone";
    clip.audio = makeSharedBuffer (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            clip.audio->setSample (
                c, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = 1.0;
    clip.state = ClipState::ready;
    main->getClipList().editRecords().push_back (clip);
    main->getClipList().changed (false);
    main->getClipList().setCurrentRow (0);
    devices.setToolTarget (ChainDevice::eq, "follow");
    master().updateEqBackground();
    // The clip's spectrum is read on the analysis pool.
    rig::runMessagesUntil ([&] { return !eq.getSpectrum().empty() && !eq.isSpectrumLive(); }, 10000);
    ASSERT_EQ (eq.getSpectrum().size(), 200u);
    EXPECT_FALSE (eq.isSpectrumLive());
    EXPECT_NEAR (loudestBand (eq.getSpectrum()), bandOf (200.0), 2);

    // With nothing to show the curve is cleared, and it stays cleared while the panel is hidden.
    main->getClipList().setCurrentRow (-1);
    master().updateEqBackground();
    EXPECT_TRUE (eq.getSpectrum().empty());
    main->setDeviceShown (Module::eq, false);
    devices.setToolTarget (ChainDevice::eq, "bus:0");
    writeSine (master().getTaps(), 5, 1000.0);
    master().updateEqBackground();
    EXPECT_TRUE (eq.getSpectrum().empty());
    main->getOutputStage().releaseResources();
}

// The spectrum's Clip view follows the current clip: its still spectrum is read on the analysis
// pool, so the view names the clip's tone once the reading comes, and a change of the list that
// leaves the current clip as it is reads nothing again.
TEST_F (MasterControlsTest, TheClipSpectrumIsReadOnThePoolForTheCurrentClip)
{
    auto& spectrum = master().getSpectrumPanel();
    spectrum.setOn (true);
    spectrum.setMode (0);
    auto& list = main->getClipList();
    for (const double hz : {200.0, 1000.0})
    {
        ClipRecord clip;
        clip.id = "tone-" + juce::String ((int)hz);
        clip.name = "Tone";
        clip.audio = makeSharedBuffer (2, 48000 * 10);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < clip.audio->getNumSamples(); ++i)
                clip.audio->setSample (
                    c, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
        clip.sampleRate = 48000.0;
        clip.channels = 2;
        clip.lengthSeconds = 10.0;
        clip.state = ClipState::ready;
        list.editRecords().push_back (clip);
    }
    list.changed (false);
    for (const auto& [row, hz] : {std::pair{0, 200.0}, std::pair{1, 1000.0}})
    {
        list.setCurrentRow (row);
        ASSERT_TRUE (
            rig::runMessagesUntil ([&] { return std::abs (spectrum.strongestFrequency() - hz) < 0.1 * hz; }, 10000))
            << hz << " Hz: " << spectrum.strongestFrequency();
    }
    // The other clip renamed: the shown spectrum stays, with no reading on its way.
    spectrum.setClipSpectrum ({}, 20.0, 20000.0, 0.0, false);
    list.update (
        "tone-200", [] (ClipRecord& c) { c.name = "Low"; }, ClipList::Change::shown);
    rig::runMessagesUntil ({}, 300);
    EXPECT_EQ (spectrum.strongestFrequency(), 0.0) << "the unchanged clip was read again";
}

TEST_F (MasterControlsTest, ThePianoStripSetsTheRollLevelThatIsHeardAsOneChange)
{
    auto& synth = main->getKeysControls().getSynth();
    ToneRollSampler tone;
    synth.setSamplePiano (&tone);
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    const auto render = [&]
    {
        juce::AudioBuffer<float> block (2, 512);
        float peak = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            peak = juce::jmax (peak, block.getMagnitude (0, 512));
        }
        return peak;
    };
    synth.pressRollKey (60, 1.0f);

    auto& piano = master().getMixerPanel().getFader (MixerPanel::piano);
    piano.setDb (0.0, true);
    EXPECT_FLOAT_EQ (synth.getRollLevel(), 1.0f);
    const float unity = render();
    ASSERT_GT (unity, 0.3f);

    // One gesture over MIDI through -27 dB to -12 dB: heard at -12 dB, and one undo step.
    piano.beginMidiChange();
    piano.setMidiValue (0.5f);
    piano.setMidiValue (48.0f / 66.0f);
    piano.endMidiChange();
    EXPECT_NEAR (synth.getRollLevel(), 0.2512f, 0.001f);
    EXPECT_NEAR (render() / unity, 0.2512f, 0.01f);
    master().getMixerPanel().syncFromEngine();
    EXPECT_NEAR (piano.getDb(), -12.0, 0.05);
    main->getWorkFileControls().undoLastChange();
    EXPECT_FLOAT_EQ (synth.getRollLevel(), 1.0f) << "the whole gesture is one step";

    synth.releaseRollKey (60);
    synth.setSamplePiano (nullptr);
    stage.releaseResources();
}

TEST_F (MasterControlsTest, SourceStripsStoreOnceAtTheEndOfTheirGesture)
{
    struct Case
    {
        int strip;
        const char* key;
        std::function<double()> applied;
    };
    const auto& volumes = main->getAudioControls().getSourceVolumes();
    const Case cases[] = {
        {MixerPanel::out, "previewVolume", [&] { return volumes.out.level; }},
        {MixerPanel::in, "inputVolume", [&] { return volumes.input.level; }},
        {MixerPanel::browser, "pageVolume", [&] { return volumes.page.level; }},
    };
    auto& mixer = master().getMixerPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto before = sessionGetString (c.key);
        auto& fader = mixer.getFader (c.strip);
        fader.setDb (-26.0, false);
        fader.setDb (-20.0, false);
        EXPECT_NEAR (c.applied(), 0.1, 0.001) << "the move is applied at once";
        EXPECT_EQ (sessionGetString (c.key), before) << "nothing stored during the gesture";
        fader.setDb (-20.0, true);
        EXPECT_NEAR (sessionGetLevel (c.key, 1.0), 0.1, 0.001);
    }

    // A gesture still open when the window goes (a MIDI knob turned just before quitting) is
    // stored then; what the ended gestures stored is there at the next start too.
    auto& out = mixer.getFader (MixerPanel::out);
    out.beginMidiChange();
    out.setMidiValue (34.0f / 66.0f); // -26 dB
    EXPECT_NEAR (sessionGetLevel ("previewVolume", 1.0), 0.1, 0.001);
    main.reset();
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    const auto& again = main->getAudioControls().getSourceVolumes();
    EXPECT_NEAR (again.out.level, 0.0501, 0.001);
    EXPECT_NEAR (again.input.level, 0.1, 0.001);
    EXPECT_NEAR (again.page.level, 0.1, 0.001);
}

// The live analysis tick runs only while a live display is on the screen: the spectrum's Live
// view, the tuner, or the EQ panel with its background; with none of them shown (or the window
// gone) it starts nothing.
TEST_F (ShownMasterControlsTest, TheLiveTickRunsOnlyWhileALiveDisplayIsShown)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const auto show = [this] (int module, bool shown)
    {
        main->setDeviceShown (module, shown);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };
    main->setSize (1600, 1000);
    main->addToDesktop (0);
    main->setVisible (true);
    show (Module::eq, false);
    show (Module::tuner, false);
    show (Module::spectrum, false);
    auto& spectrum = master().getSpectrumPanel();
    auto& tuner = master().getTunerPanel();
    spectrum.setOn (true);
    tuner.setOn (true);
    EXPECT_FALSE (master().isLiveTicking()) << "nothing live is shown";

    show (Module::spectrum, true);
    ASSERT_TRUE (spectrum.isShowing());
    spectrum.setMode (0);
    EXPECT_FALSE (master().isLiveTicking()) << "the spectrum's Clip view moves with nothing";
    spectrum.setMode (1);
    EXPECT_TRUE (master().isLiveTicking());
    show (Module::spectrum, false);
    EXPECT_FALSE (master().isLiveTicking());

    show (Module::tuner, true);
    ASSERT_TRUE (tuner.isShowing());
    EXPECT_TRUE (master().isLiveTicking());
    main->setVisible (false);
    EXPECT_FALSE (master().isLiveTicking()) << "a window taken off the screen shows nothing";
    main->setVisible (true);
    EXPECT_TRUE (master().isLiveTicking());
    show (Module::tuner, false);
    EXPECT_FALSE (master().isLiveTicking());

    show (Module::eq, true);
    ASSERT_TRUE (main->getDeviceControls().getEqPanel().isShowing());
    EXPECT_TRUE (master().isLiveTicking());
    show (Module::eq, false);
    EXPECT_FALSE (master().isLiveTicking());
}

// A live display of silence stops changing: after two seconds of it the tick looks only at the
// display tick's rest poll, and the first sound in its input brings back the full rate.
TEST_F (ShownMasterControlsTest, TheLiveTickSlowsOverSilenceAndComesBackWithSound)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    main->setSize (1600, 1000);
    main->addToDesktop (0);
    main->setVisible (true);
    main->setDeviceShown (Module::spectrum, true);
    auto& spectrum = master().getSpectrumPanel();
    spectrum.setOn (true);
    spectrum.setMode (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (master().isLiveTicking());
    const int active = master().getLiveTickInterval();
    EXPECT_LT (active, DisplayTick::restPollMs);

    // The window here draws on no vblank of its own: the ticks are given by hand, on the clock.
    const auto waitFor = [this] (int interval)
    {
        for (int waited = 0; master().getLiveTickInterval() != interval && waited < 5000; waited += 50)
        {
            master().tickLiveAnalysis();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
        return master().getLiveTickInterval() == interval;
    };
    // The audio thread writes silence into the taps as it plays nothing.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    master().getTaps().write (spectrum.getLiveSource(), silence, 0, silence.getNumSamples());
    EXPECT_TRUE (waitFor (DisplayTick::restPollMs)) << "the tick goes on at full rate over silence";

    juce::AudioBuffer<float> tone (2, 2048);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.3f * (float)std::sin (i * 0.05)), tone.setSample (1, i, tone.getSample (0, i));
    master().getTaps().write (spectrum.getLiveSource(), tone, 0, tone.getNumSamples());
    EXPECT_TRUE (waitFor (active)) << "sound did not bring the full rate back";
}

// With nothing playing the tuner's Auto input reads the selected clip; once no clip with a sound is
// selected it shows no note at once, rather than holding the last one with nothing to read.
TEST_F (ShownMasterControlsTest, TheTunerLetsGoOfTheNoteWhenNoClipIsLeftToRead)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    main->setSize (1600, 1000);
    main->addToDesktop (0);
    main->setVisible (true);
    main->setDeviceShown (Module::tuner, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    auto& tuner = master().getTunerPanel();
    tuner.setOn (true);
    tuner.getSourceBox().setSelectedId (1, juce::sendNotificationSync); // Auto
    ASSERT_TRUE (tuner.isShowing());

    auto& clips = main->getClipList();
    for (const auto* id : {"e5", "gone"})
    {
        ClipRecord clip;
        clip.id = id;
        clip.name = id;
        clip.sampleRate = 48000.0;
        clip.channels = 1;
        clip.state = ClipState::ready;
        if (juce::String (id) == "e5")
        {
            clip.audio = makeSharedBuffer (1, 48000);
            for (int i = 0; i < 48000; ++i)
                clip.audio->setSample (
                    0, i, 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 659.26 * i / 48000.0));
            clip.lengthSeconds = 1.0;
        }
        else
            clip.state = ClipState::failed; // a fetch that failed: a row with no sound
        clips.editRecords().push_back (clip);
    }
    clips.changed (false);

    for (const int row : {1, -1})
    {
        clips.setCurrentRow (0);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return tuner.hasReading(); }, 5000));
        EXPECT_EQ (tuner.getNoteName(), "E5");
        clips.setCurrentRow (row);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_FALSE (tuner.hasReading()) << "row " << row;
        EXPECT_EQ (tuner.getNoteName(), "A4") << "row " << row;
    }
}
