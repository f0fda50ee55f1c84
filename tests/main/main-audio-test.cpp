#include "app/test-folders.h"
#include "engine/engine.h"
#include "main/main-component.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/offline-session.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The streams the daemon plays, one line each; empty when none is open.
juce::StringArray sinkInputs (const rig::PulseDaemon& daemon)
{
    const auto listed = daemon.pactl ({"list", "short", "sink-inputs"});
    juce::StringArray lines;
    lines.addLines (listed.output);
    lines.removeEmptyStrings();
    return lines;
}

// The daemon running and the folders in a fresh temporary folder; skipped without the tools
// or a display.
class MainAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        offline = std::make_unique<rig::OfflineSession> (getSessionFile());
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    }

    void TearDown() override { setFolderBases (platform::systemFolderBases()); }

    rig::TempFolder root;
    std::unique_ptr<rig::OfflineSession> offline;
    juce::ScopedJuceInitialiser_GUI gui;
    rig::PulseDaemon daemon;
};
} // namespace

TEST_F (MainAudio, OpensTheDefaultDeviceAndLetsItGoAtClose)
{
    auto main = MainComponent::createWithAudioDevice();
    ASSERT_TRUE (waitForClipList (*main));
    ASSERT_NE (main->getDeviceManager().getCurrentAudioDevice(), nullptr) << main->getStatusText();
    EXPECT_FALSE (main->getStatusText().startsWith ("Audio output: ")) << main->getStatusText();
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_TRUE (main->getDeviceManager().getCurrentAudioDevice()->isPlaying());
    EXPECT_GE (sinkInputs (daemon).size(), 1) << "the device plays no stream into the daemon";

    main.reset();
    // The stream is gone once the window is: the callback was detached and the device closed.
    EXPECT_TRUE (sinkInputs (daemon).isEmpty()) << sinkInputs (daemon).joinIntoString ("\n");
}

// The program's order: the engine first, the window on it, the window gone, then the engine.
// The window opens the engine's device and lets its callback go at close; what the window put
// in the engine's clip list stays there, and the stream ends only with the engine.
TEST_F (MainAudio, TheWindowUsesTheEngineAndLeavesItWholeAtClose)
{
    auto engine = std::make_unique<Engine>();
    auto main = MainComponent::createWithAudioDevice (*engine);
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_EQ (&main->getEngine(), engine.get());
    EXPECT_EQ (&main->getOutputStage(), &engine->getOutputStage());
    EXPECT_EQ (&main->getClipList(), &engine->getClipList());
    EXPECT_EQ (&main->getDiskPool(), &engine->getDiskPool());
    EXPECT_EQ (&main->getDeviceManager(), &engine->getDeviceManager());
    ASSERT_TRUE (engine->hasCurrentAudioDevice()) << main->getStatusText();
    EXPECT_EQ (engine->getDeviceOutput().getHooks(), &engine->getStageHooks());
    EXPECT_GE (sinkInputs (daemon).size(), 1);

    juce::AudioBuffer<float> sound (2, 4800);
    sound.clear();
    sound.setSample (0, 100, 0.5f);
    const auto id = main->bounceToClipList ("Bounce", std::move (sound), 48000.0, false);
    ASSERT_TRUE (id.isNotEmpty()) << main->getStatusText();

    main.reset();
    // The callback went with the window; the engine, its device and its clips did not.
    EXPECT_EQ (engine->getDeviceOutput().getHooks(), nullptr);
    EXPECT_TRUE (engine->hasCurrentAudioDevice());
    ASSERT_NE (engine->getClipList().find (id), nullptr);
    engine->getClipList().changed (true); // nobody left to hear it
    EXPECT_EQ (engine->getDiskPool().getNumJobs(), 0);

    engine.reset();
    EXPECT_TRUE (sinkInputs (daemon).isEmpty()) << sinkInputs (daemon).joinIntoString ("\n");
}
