#include "main/main-component.h"
#include "app/test-folders.h"

#include "app/folders.h"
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
} // namespace

TEST (MainAudio, OpensTheDefaultDeviceAndLetsItGoAtClose)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";

    rig::TempFolder root;
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();

    {
        juce::ScopedJuceInitialiser_GUI gui;
        rig::PulseDaemon daemon;
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

        auto main = MainComponent::createWithAudioDevice();
        ASSERT_NE (main->getDeviceManager().getCurrentAudioDevice(), nullptr) << main->getStatusText();
        EXPECT_FALSE (main->getStatusText().startsWith ("Audio output: ")) << main->getStatusText();
        EXPECT_EQ (main->getDeviceManager().getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(),
                   2);
        EXPECT_TRUE (main->getDeviceManager().getCurrentAudioDevice()->isPlaying());
        EXPECT_GE (sinkInputs (daemon).size(), 1) << "the device plays no stream into the daemon";

        main.reset();
        // The stream is gone once the window is: the callback was detached and the device closed.
        EXPECT_TRUE (sinkInputs (daemon).isEmpty()) << sinkInputs (daemon).joinIntoString ("\n");
    }
    setFolderBases (platform::systemFolderBases());
}
