/*
 * Drives the main window through its file-drop calls and the page's edit callback, and checks the
 * clip list that results. Each test writes a short WAV under the test root and drops it on the
 * window. The import ends after filesDropped returns, so the message loop has to run until the
 * list has grown, and only then are the records read.
 */
#include "main-window-test.h"
#include "main/main-component-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/shared-audio.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Imports decode on the disk pool: the message loop runs until the list holds that many clips.
bool waitForImportedClips (MainComponent& main, int count)
{
    // An import that never arrives ends in a false return after 20 seconds, which the tests assert
    // on, instead of a hang.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (main.getClipList().size() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Short turns of the loop deliver what is posted to this thread; a plain sleep here would
        // hold those messages back.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

class MainHubTest : public MainWindowTest
{
protected:
    juce::File writeTone (const juce::String& name, int frames)
    {
        const auto file = root.get().getChildFile ("drops").getChildFile (name);
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio (1, frames);
        // A sine at a quarter of full scale: 0.03 radians a sample is about 229 Hz at 48 kHz.
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.25f * (float)std::sin (i * 0.03));
        juce::String error;
        EXPECT_TRUE (writeWavFile (file, audio, 48000.0, 16, {}, error)) << error;
        return file;
    }

    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (MainHubTest, SoundFilesDroppedOnTheWindowBecomeClipsOtherFilesAreNotTaken)
{
    const auto wav = writeTone ("hat.wav", 4800);
    const auto text = root.get().getChildFile ("drops").getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));

    EXPECT_FALSE (main->isInterestedInFileDrag ({text.getFullPathName()}));
    ASSERT_TRUE (main->isInterestedInFileDrag ({wav.getFullPathName()}));
    main->filesDropped ({wav.getFullPathName()}, 400, 300);
    ASSERT_TRUE (waitForImportedClips (*main, 1));
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    EXPECT_EQ (main->getClipList().editRecords()[0].audio->getNumSamples(), 4800);
}

TEST_F (MainHubTest, ThePagesUndoAndRedoStepTheClipHistory)
{
    const auto wav = writeTone ("kick.wav", 4800);
    main->filesDropped ({wav.getFullPathName()}, 400, 300);
    ASSERT_TRUE (waitForImportedClips (*main, 1));
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    // The id is kept because the name is what changes: every later check finds the clip by it.
    const auto id = main->getClipList().editRecords()[0].id;
    const auto before = main->getClipList().editRecords()[0].name;

    main->getClipControls().renameClip (id, "Big kick");
    ASSERT_EQ (main->getClipList().find (id)->name, "Big kick");

    auto& page = main->getPageControls();
    ASSERT_TRUE (page.onEditCommand != nullptr);
    page.onEditCommand (page::EditCommand::undo);
    EXPECT_EQ (main->getClipList().find (id)->name, before);
    page.onEditCommand (page::EditCommand::redo);
    EXPECT_EQ (main->getClipList().find (id)->name, "Big kick");
}
