#include "main/main-component-controls.h"

#include "main-window-test.h"
#include "app/settings-store.h"
#include "main/module-table.h"

#include <gtest/gtest.h>

#include <cmath>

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
                    block.setSample (c, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f
                                                                 * (float)(b * 512 + i) / 48000.0f));
            chain.process (block, 0, 512, 120.0);
            peak = std::max (peak, block.getMagnitude (0, 512));
        }
        return peak;
    }
};
} // namespace

TEST_F (MasterControlsTest, PanelsSitInTheirPlaces)
{
    const auto holds = [&] (int module, juce::Component& panel) {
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
