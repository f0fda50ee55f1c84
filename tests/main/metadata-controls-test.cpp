/*
 * Drives the metadata window of a real main component. Tests open it through the clip table's menu
 * choices, edit its panel in place and read the outcome back from the clip list, the settings, the
 * status text and the files on disk. The fixture first puts two ready clips, c1 and c2, into the
 * list. The window and its panel are looked up anew on each use, because closing, updating or
 * switching from view to edit takes the old window away. Two further tests follow an import
 * through the disk pool and an export through sox.
 */
#include "main/main-window-test.h"
#include "rig/message-loop.h"

#include "main/main-component-controls.h"
#include "window/clips/metadata-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/shared-audio.h"
#include "clips/clip-table-text.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "window/analysis/metadata-panel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
// Callers assert on the result where the condition has to come true. The picture test passes one
// that never does, just to let the messages run for 300 ms.
bool pumpFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    // Both channels carry the same sine. A step of 0.05 radians is about 382 Hz at 48000 frames a
    // second, and the peak of 0.3 leaves the export test room to see normalizing.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.bitDepth = 24;
    // The length has to agree with the buffer: 24000 frames make 0.5 s.
    clip.lengthSeconds = frames / 48000.0;
    clip.cropEnd = -1;
    clip.kind = "short";
    clip.bpm = 120.0;
    clip.key = "C";
    clip.state = ClipState::ready;
    return clip;
}

class MetadataWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        platform::internWindowManagerAtoms();
        MainWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // still runs and must not touch a missing main component.
        if (main == nullptr)
            return;
        main->getClipList().add (toneClip ("c1", "Kick", 48000));
        main->getClipList().add (toneClip ("c2", "Snare", 24000));
        main->getClipList().changed (false);
    }

    MainComponent::MetadataControls& metadata() { return main->getMetadataControls(); }
    // There is no null check on the window, so a test asserts that one is open before it comes
    // here.
    MetadataPanel& panel() { return metadata().getWindow()->getPanel(); }
    // Finds a row by the exact text of its name box, the first one if two are equal, and gives
    // null if there is none.
    MetadataPanel::Row* row (const juce::String& label)
    {
        for (int i = 0; i < panel().getNumRows(); ++i)
            if (panel().getRow (i).getNameBox().getText() == label)
                return &panel().getRow (i);
        return nullptr;
    }
    // Calls the table's handler directly, without a popup menu, with the clip both as the whole
    // selection and as the clicked one. The tests use 30 for Update, 31 for viewing and 32 for
    // editing.
    void chooseFromMenu (int choice, const juce::String& id)
    {
        main->getClipControls().getTablePanel().handleMenuChoice (choice, {id}, id, {});
    }
    // The close button posts the closing; the loop runs until the window has gone.
    void closeWindow()
    {
        metadata().getWindow()->closeButtonPressed();
        ASSERT_TRUE (pumpFor ([this] { return metadata().getWindow() == nullptr; }));
    }
};
} // namespace

TEST_F (MetadataWindowTest, EditingTagsWritesThemIntoTheClipAsOneUndoableEdit)
{
    chooseFromMenu (32, "c1");
    ASSERT_NE (metadata().getWindow(), nullptr);
    EXPECT_TRUE (metadata().getWindow()->isVisible());
    EXPECT_EQ (panel().getTitleLabel().getText(), "Kick");
    ASSERT_NE (row ("BPM"), nullptr);
    ASSERT_NE (row ("Description"), nullptr);

    row ("BPM")->getValueBox().setText ("128");
    row ("Description")->getValueBox().setText ("A punchy kick");
    panel().addRow ("Mood", "Dark", true);
    // Read before the close, since the window is gone afterwards and the stored width is compared
    // with it.
    const int width = metadata().getWindow()->getWidth();
    closeWindow();

    const auto* clip = main->getClipList().find ("c1");
    EXPECT_DOUBLE_EQ (clip->bpm, 128.0);
    EXPECT_TRUE (clip->bpmEdited);
    EXPECT_EQ (clipDescription (*clip), "A punchy kick");
    EXPECT_EQ (main->getStatusText(), "Saved metadata for Kick");
    EXPECT_EQ (main->getSettings().getIntInRange ("metadataWidth", 0, 0, 10000), width);

    // The saved list holds the tags.
    ASSERT_TRUE (main->getClipControls().saveClipListNow());
    EXPECT_TRUE (getLibraryFolder().getChildFile ("clip-list.json").loadFileAsString().contains ("A punchy kick"));

    // One step of the history brings the clip back.
    main->getClipList().undoStep();
    // The tempo and the description come back together, which shows that closing the window made a
    // single history step of all its lines.
    EXPECT_DOUBLE_EQ (main->getClipList().find ("c1")->bpm, 120.0);
    EXPECT_EQ (clipDescription (*main->getClipList().find ("c1")), "");
}

TEST_F (MetadataWindowTest, AnIncompleteLineAloneSavesNothingAndSaysSo)
{
    chooseFromMenu (32, "c1");
    ASSERT_NE (metadata().getWindow(), nullptr);
    panel().addRow ("Mood", "", false);
    // Counted while the window is still open, so a tag added by the close would show as a
    // difference.
    const auto before = main->getClipList().find ("c1")->fileTags.size();
    closeWindow();
    EXPECT_EQ (main->getStatusText(), "A metadata line needs both a name and a value.");
    EXPECT_EQ (main->getClipList().find ("c1")->fileTags.size(), before);
}

TEST_F (MetadataWindowTest, ViewingWritesNothingAndTheSameWindowIsOnlyBroughtForward)
{
    chooseFromMenu (31, "c2");
    ASSERT_NE (metadata().getWindow(), nullptr);
    // Kept to compare addresses: the same pointer after the second choice means that no second
    // window was made.
    auto* first = metadata().getWindow();
    EXPECT_FALSE (panel().isEditable());
    EXPECT_GT (panel().getNumViewLines(), 0);
    chooseFromMenu (31, "c2");
    EXPECT_EQ (metadata().getWindow(), first);

    // The double-click on the Metadata cell edits; the view window goes first.
    auto& table = main->getClipControls().getTablePanel();
    // Built by hand with a click count of 2, as the table's handler is called without a real
    // mouse.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &table, &table, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  2, false);
    // Row 0 is c1, so the edit window is for another clip than the view window it replaces.
    table.cellDoubleClicked (0, 9, click);
    ASSERT_NE (metadata().getWindow(), nullptr);
    EXPECT_TRUE (panel().isEditable());
    EXPECT_EQ (metadata().getOpenClipId(), "c1");
}

TEST_F (MetadataWindowTest, UpdateAndCellEditsKeepTheEditsOfAnOpenWindow)
{
    chooseFromMenu (32, "c1");
    ASSERT_NE (row ("Key"), nullptr);
    row ("Key")->getValueBox().setText ("Dm");
    chooseFromMenu (30, "c1"); // Update
    EXPECT_EQ (main->getClipList().find ("c1")->key, "Dm");
    ASSERT_NE (metadata().getWindow(), nullptr) << "the window opens again";
    EXPECT_TRUE (panel().isEditable());
    ASSERT_NE (row ("Key"), nullptr);
    EXPECT_EQ (row ("Key")->getValueBox().getText(), "Dm");
    EXPECT_NE (row ("Channels"), nullptr);

    // A cell edit of the same clip writes the window's lines first, then its own value.
    row ("Key")->getValueBox().setText ("Em");
    // The order matters: column 6 is the tempo, and the window's BPM line still reads 120. Were
    // the window's lines written last, that 120 could replace the 90 given here.
    main->getClipControls().setClipField ("c1", 6, "90");
    EXPECT_EQ (metadata().getWindow(), nullptr);
    EXPECT_EQ (main->getClipList().find ("c1")->key, "Em");
    EXPECT_DOUBLE_EQ (main->getClipList().find ("c1")->bpm, 90.0);
}

TEST_F (MetadataWindowTest, ClosingTheWindowWritesItsEdits)
{
    chooseFromMenu (32, "c2");
    ASSERT_NE (row ("Type"), nullptr);
    row ("Type")->getValueBox().setText ("loop");
    main.reset(); // the close writes the edits and the list
    // A second component has only the saved list to read from, so finding the edit there proves
    // that it reached the disk.
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    ASSERT_TRUE (pumpFor ([this] { return main->getClipList().find ("c2") != nullptr; }, 20000));
    EXPECT_EQ (main->getClipList().find ("c2")->kind, "loop");
    // The type text and the loop flag are separate fields, and the edit of the one has to set the
    // other.
    EXPECT_TRUE (main->getClipList().find ("c2")->loop);
}

TEST_F (MetadataWindowTest, ImportsDecodeOnTheDiskPoolWhileTheWindowGoesOn)
{
    const auto wav = root.get().getChildFile ("sounds").getChildFile ("long_take.wav");
    wav.getParentDirectory().createDirectory();
    // 960000 frames, 20 seconds of sound.
    const auto tone = toneClip ("x", "x", 48000 * 20);
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *tone.audio, 48000.0, 16, {}, error)) << error;

    // The pool is held busy, so the import stays under way for as long as the test wants.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // The job refers to the mutex, the condition variable and the flag on this test's stack. Until
    // it is released only EXPECT checks are used, because an early return would destroy them under
    // the waiting job.
    main->getDiskPool().addJob (
        [&]
        {
            std::unique_lock<std::mutex> lock (mutex);
            released.wait (lock, [&] { return open; });
        });
    const auto count = main->getClipList().size();
    main->getClipControls().importFiles ({wav.getFullPathName()});
    EXPECT_EQ (main->getClipList().size(), count);
    EXPECT_EQ (main->getActivityState().importCount, 1);

    // The message loop runs meanwhile: a posted call and a cell edit go through.
    std::atomic<bool> ran{false};
    juce::MessageManager::callAsync ([&ran] { ran = true; });
    EXPECT_TRUE (pumpFor ([&ran] { return ran.load(); }, 20000));
    main->getClipControls().setClipField ("c1", 5, "Am");
    EXPECT_EQ (main->getClipList().find ("c1")->key, "Am");
    EXPECT_EQ (main->getClipList().size(), count);

    {
        // The flag changes under the lock, so the job cannot test it, miss the notification and
        // then sleep on.
        std::lock_guard<std::mutex> lock (mutex);
        open = true;
    }
    released.notify_all();
    ASSERT_TRUE (pumpFor ([&] { return main->getClipList().size() == count + 1; }));
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    // The name comes from the file name long_take.wav, without the extension and with a space for
    // the underscore.
    EXPECT_EQ (main->getClipList().getRecords().back().name, "long take");
    EXPECT_EQ (main->getActivityState().importCount, 0);
    // Rows count from 0, so the old size is the row of the new clip: with two clips before, it is
    // row 2.
    EXPECT_EQ (main->getClipControls().getTable().getSelectedRow(), count);
}

TEST_F (MetadataWindowTest, PicturesOfTheWindowForAPersonToLookAt)
{
    auto* clip = main->getClipList().find ("c1");
    setFileTag (clip->fileTags, "Title", "Night Loop");
    setFileTag (clip->fileTags, "Artist", "Someone");
    setFileTag (clip->fileTags, "Comment",
                juce::String::repeatedString ("A long comment that wraps over several lines. ", 8).trim());
    // Without the variable the pictures go to the test's own temporary folder.
    const auto* dir = std::getenv ("TUNDREL_SHOT_DIR");
    const auto folder = dir != nullptr ? juce::File (dir) : root.get();
    for (const bool editable : {true, false})
    {
        chooseFromMenu (editable ? 32 : 31, "c1");
        ASSERT_NE (metadata().getWindow(), nullptr);
        pumpFor ([] { return false; }, 300);
        auto& window = *metadata().getWindow();
        const auto image = window.createComponentSnapshot (window.getLocalBounds());
        juce::FileOutputStream stream (folder.getChildFile (editable ? "metadata-edit.png" : "metadata-view.png"));
        // A JUCE file stream opens an existing file at its end, so an older picture has to be cut
        // away before the new one is written.
        stream.setPosition (0);
        stream.truncate();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
}

TEST_F (MetadataWindowTest, AnExportEndsWithTheSavedMasterChainOrTheOneTheSeamHands)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox missing";
    const auto folder = root.get().getChildFile ("exports");
    auto& controls = main->getClipControls();
    controls.getExportRow().useSaveFolder (folder);
    main->getClipList().find ("c1")->normalize = true;

    // The peak of a written file as sox measures it.
    const auto peakOf = [] (const juce::String& path)
    {
        juce::ChildProcess sox;
        // sox writes the report of stat to the error stream, which is why both streams are read.
        if (!sox.start (juce::StringArray{"sox", path, "-n", "stat"},
                        juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
            return -1.0;
        const auto text = sox.readAllProcessOutput();
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Maximum amplitude"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        return -1.0;
    };
    const auto exportOnce = [&]
    {
        controls.exportSelectedClips ({"c1"});
        // The clip stays in the saving state while its export is under way, and its savedFile is
        // read only after that.
        EXPECT_TRUE (pumpFor ([&] { return main->getClipList().find ("c1")->state != ClipState::saving; }));
        return peakOf (main->getClipList().find ("c1")->savedFile);
    };

    EXPECT_NEAR (exportOnce(), 0.999, 0.002);
    // A limiter at -3 dB in the chain kept in the settings holds the normalized peak down.
    main->getSettings().setString ("masterChain", "chain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-3");
    // -3 dB is a factor of about 0.708, so 0.75 lies between the limited peak and the 0.999 of the
    // normalized one.
    EXPECT_LT (exportOnce(), 0.75);
    // The master section's own chain, once it hands one, is the one used.
    main->masterSettingsForExport = [] { return MasterSettings(); };
    // The settings still hold the limiter, so the full peak shows that the handed chain replaced
    // the stored one and was not added to it.
    EXPECT_NEAR (exportOnce(), 0.999, 0.002);
}
