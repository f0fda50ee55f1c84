/*
 * Loads a long synthetic clip into the engine's preview player from a message-loop callback, while
 * probes time that loop. The verdict comes from the output stage's state, from two listings of one
 * temporary tree taken around the start, and from the measured lateness. A listing sees only what
 * lands under that tree, so the folders are redirected before the engine is built.
 */
#include "app/folders.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFullPathName());
    // Directory iteration promises no order, so sorting lets two listings be compared with ==.
    names.sort (false);
    return names;
}
} // namespace

// A long clip's preview (170 s at 48 kHz on a 44.1 kHz device, so the whole crop is resampled):
// the start neither holds the message thread nor writes a file anywhere, and the preview plays.
TEST (PreviewStart, ALongClipStartsWithoutHoldingTheMessageThreadOrWritingAFile)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    useTestFolders (root.get());
    getDataFolder().createDirectory();
    const auto temporary = root / "tmp";
    ASSERT_TRUE (temporary.createDirectory());
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", temporary.getFullPathName()};

    {
        Engine engine (root / "audio-device.xml");
        ClipRecord clip;
        clip.id = "long";
        clip.name = "Long";
        clip.state = ClipState::ready;
        clip.sampleRate = 48000.0;
        clip.channels = 2;
        // 8,160,000 frames per channel, about 65 MB as stereo floats.
        const int frames = 48000 * 170;
        clip.audio = makeSharedBuffer (2, frames);
        juce::Random random (3);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = clip.audio->getWritePointer (c);
            for (int i = 0; i < frames; ++i)
                samples[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
        }
        engine.getOutputStage().prepareToPlay (512, 44100.0);
        // Taken after the engine is built and prepared, so files from its setup don't count.
        const auto before = filesUnder (root.get());

        auto& player = engine.getPreviewPlayer();
        rig::LatenessProbe lateness (5);
        rig::SleeperLateness machine;
        rig::runMessagesUntil ({}, 100); // the timer settles
        bool started = false;
        juce::MessageManager::callAsync ([&] { started = player.load (clip, 0.0, true, 44100.0).isEmpty(); });
        // Before the posted load runs, isRendering() may already be false, so started must hold
        // too; a load that returns an error leaves it false and the wait fails.
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return started && !player.isRendering(); }, 60000));
        rig::runMessagesUntil ({}, 100);
        // Measuring ends before the checks, whose directory walk also occupies this thread.
        lateness.stop();
        machine.measuring = false;

        EXPECT_TRUE (engine.getOutputStage().isPreviewPlaying());
        EXPECT_DOUBLE_EQ (player.getFileRate(), 44100.0);
        EXPECT_EQ (filesUnder (root.get()), before) << "a preview start wrote a file";
        player.stop();
        RIG_EXPECT_ON_TIME (rig::judgeWindow (lateness, machine, 50.0), "the message thread during the start");
    }
}
