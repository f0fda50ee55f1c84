/*
 * Checks that a double-click on a clip's table row plays the clip and logs what it is played
 * through. The fixture builds a MainComponent over temporary folders. The test puts a record with
 * three changed settings straight into the clip list, then runs the message loop until the log
 * line turns up.
 */
#include "app/test-folders.h"
#include "engine/preview-controls.h"
#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "rig/captured-log.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
ClipRecord noiseClip (const juce::String& id, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Noise " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.audio = makeSharedBuffer (2, frames);
    // The fixed seed gives the same noise on every run, with values from -0.4 up to 0.4.
    juce::Random random (5);
    for (int i = 0; i < frames; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.4f;
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    return clip;
}

// A main component without devices, its library and temporary folders in a fresh folder.
class PreviewTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, so main stays null; TearDown still runs, and its reset does
        // nothing then.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
    }

    void TearDown() override
    {
        // The window closes while the folders still point into root, so what it writes on closing
        // stays there.
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // Members go in reverse order, so JUCE outlives the window and the folder. tmpdir reads root
    // and must come after it.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    std::unique_ptr<MainComponent> main;
};

} // namespace

TEST_F (PreviewTableTest, APreviewFromTheTableLogsWhatItPlaysThrough)
{
    auto clip = noiseClip ("k", 4800);
    clip.name = "Kick";
    clip.bitDepth = 24;
    clip.devices.eq.bands[1].on = true;
    clip.pitch = 5;
    // Half the amplitude is 20 * log10 (0.5) = -6.02, which the log line shows as -6.0 dB.
    clip.editVolume = 0.5f;
    main->getClipList().editRecords().push_back (clip);
    main->getClipList().changed (false);

    CapturedLog log;
    auto& panel = main->getClipControls().getTablePanel();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    panel.cellDoubleClicked (0, 1, event);
    EXPECT_EQ (main->getStatusText(), "Playing: Kick");

    // The line is written once the rendered sound reaches the stage.
    juce::String line;
    rig::runMessagesUntil (
        [&]
        {
            for (const auto& l : log.lines())
                if (l.contains ("  INFO   Play \""))
                    line = l;
            return line.isNotEmpty();
        },
        5000);
    ASSERT_TRUE (line.isNotEmpty()) << log.text();
    EXPECT_TRUE (line.contains ("INFO   Play \"Kick\": file 48000 Hz 24-bit 2 ch, played at ")) << line;
    EXPECT_TRUE (line.contains (". Output none. Match off, browser ")) << line;
    EXPECT_TRUE (line.endsWith (". Clip effects: EQ, Pitch 5, Volume -6.0 dB.")) << line;
}
