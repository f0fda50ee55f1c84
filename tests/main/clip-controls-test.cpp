#include "app/test-folders.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-component-widgets.h"
#include "main/main-window-test.h"
#include "window/audio/audio-controls.h"
#include "window/clips/work-file-controls.h"

#include "window/audio/max-seconds-field.h"
#include "window/clips/import-dialog.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/session-log.h"
#include "app/shared-audio.h"
#include "clips/clip-list-file.h"
#include "clips/clip-table-text.h"
#include "rig/captured-log.h"
#include "rig/menu-items.h"
#include "rig/read-only-folder.h"
#include "rig/test-environment.h"
#include "rig/timing.h"
#include "window/page/page-controls-test-support.h"

#include "platform/x11-atoms.h"
#include "rig/ffprobe-entry.h"
#include "ui/main-component-ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
// Runs the message loop until the condition holds or the time is up; true when it held.
template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames, double rate = 48000.0)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.lengthSeconds = frames / rate;
    clip.state = ClipState::ready;
    return clip;
}

// A main component whose folders lie in a fresh temporary folder.
class ClipControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms(); // the import dialog is a window of its own
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::ClipControls& controls() { return main->getClipControls(); }

    void addClips (std::initializer_list<ClipRecord> clips)
    {
        for (const auto& clip : clips)
            main->getClipList().editRecords().push_back (clip);
        main->getClipList().changed (false);
    }

    juce::File listFile() const { return getLibraryFolder().getChildFile ("clip-list.json"); }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (ClipControlsTest, StartWritesTheEmptyListAndTheTableIsBuilt)
{
    // No list at the first start: the empty version-2 list is written at once.
    EXPECT_EQ (listFile().loadFileAsString(), "{\r\n  \"version\": 2,\r\n  \"clips\": []\r\n}");

    auto& table = controls().getTable();
    EXPECT_EQ (table.getName(), "Clips");
    EXPECT_EQ (table.getRowHeight(), 32);
    auto& header = table.getHeader();
    EXPECT_EQ (header.getNumColumns (true), 11);
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 7);
    EXPECT_EQ (header.getColumnIdOfIndex (1, true), 1);
    EXPECT_NE (dynamic_cast<MainComponent::ClipHeader*> (&header), nullptr);
    EXPECT_EQ (main->getModuleComponent (Module::clips) == nullptr ||
                   main->getModuleComponent (Module::clips) == &controls().getTablePanel(),
               true);
}

TEST_F (ClipControlsTest, RowsShowTheClipsMetadata)
{
    auto clip = toneClip ("c1", "Kick", 96000);
    clip.kind = "short";
    clip.key = "Am";
    clip.bpm = 120.0;
    setFileTag (clip.fileTags, "Artist", "Me");
    addClips ({toneClip ("c0", "Pad", 4800), clip});

    auto& panel = controls().getTablePanel();
    ASSERT_EQ (panel.getNumRows(), 2);
    EXPECT_EQ (panel.getCellTooltip (1, 1), "Double-click to play. Right-click Rename, or Ctrl+R, changes the name.");
    EXPECT_TRUE (panel.getCellTooltip (5, 1).isEmpty());

    // The painted row holds the clip's texts: draw it and compare with the cell texts.
    const auto& shown = main->getClipList().editRecords()[1];
    const std::pair<int, const char*> cells[] = {{7, "2"},   {1, "Kick"}, {2, "short"}, {3, "2.00 s"},
                                                 {6, "120"}, {5, "Am"},   {4, "48kHz"}, {9, "Yes"}};
    for (auto [column, text] : cells)
        EXPECT_EQ (clipCellText (shown, 1, column), text) << column;
    juce::Image image (juce::Image::ARGB, 200, 32, true);
    juce::Graphics g (image);
    panel.paintRowBackground (g, 1, 200, 32, false);
    panel.paintCell (g, 1, 1, 200, 32, false);
    EXPECT_EQ (image.getPixelAt (150, 2), juce::Colour (0xff000000)); // odd row
    bool textPainted = false;
    for (int x = 6; x < 60 && !textPainted; ++x)
        for (int y = 8; y < 24 && !textPainted; ++y)
            textPainted = image.getPixelAt (x, y).getBrightness() > 0.5f;
    EXPECT_TRUE (textPainted);
    EXPECT_LE (panel.getColumnAutoSizeWidth (10), 600);

    // The chosen row stands out from both row shades: its luminance lies well above theirs.
    const auto luminanceOfRow = [&panel] (int row, bool selected)
    {
        juce::Image shot (juce::Image::ARGB, 200, 32, true);
        juce::Graphics rowGraphics (shot);
        panel.paintRowBackground (rowGraphics, row, 200, 32, selected);
        const auto c = shot.getPixelAt (150, 16);
        return 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
    };
    for (const int row : {0, 1})
        EXPECT_GT (luminanceOfRow (row, true) - luminanceOfRow (row, false), 30.0) << row;
}

TEST_F (ClipControlsTest, RenameDuplicateAndCropFromTheTable)
{
    addClips ({toneClip ("k", "Kick", 5 * 48000)});
    main->getClipList().setCurrentRow (0);

    controls().duplicateClips ({"k"});
    EXPECT_EQ (main->getStatusText(), "Duplicated Kick 2.");
    controls().duplicateClips ({"k"});
    EXPECT_EQ (main->getStatusText(), "Duplicated Kick 3.");
    ASSERT_EQ (main->getClipList().editRecords().size(), 3u);
    EXPECT_EQ (main->getClipList().editRecords()[1].name, "Kick 3");
    // The copy is highlighted, and so it is the current clip too (shown, played).
    EXPECT_EQ (main->getClipList().getCurrentRow(), 1);
    EXPECT_EQ (controls().selectedClipIds(), juce::StringArray ({main->getClipList().editRecords()[1].id}));
    // The copies hold the source's sound: one session WAV for the three.
    const auto sessionWavs = [] {
        return getLibraryFolder().getChildFile ("session-clips").getNumberOfChildFiles (juce::File::findFiles, "*.wav");
    };
    ASSERT_TRUE (pumpUntil ([this] { return listFile().loadFileAsString().contains ("Kick 3"); }, 20000));
    EXPECT_EQ (sessionWavs(), 1);

    // Rename through the cell editor: it opens on the name and commits what was typed.
    controls().editClipCell ("k", 1);
    EXPECT_EQ (controls().getTablePanel().getEditingId(), "k");
    EXPECT_EQ (controls().getTablePanel().getEditText(), "Kick");
    auto* editor = dynamic_cast<MainHelpers::NameEditor*> (controls().getTablePanel().getRenameEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Kick");
    editor->setText ("  Big Kick ", true);
    editor->commit();
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().editRecords()[0].name == "Big Kick"; }, 20000));
    EXPECT_EQ (main->getStatusText(), "Renamed to Big Kick");
    EXPECT_TRUE (controls().getTablePanel().getEditingId().isEmpty());

    auto& clip = main->getClipList().editRecords()[0];
    clip.cropStart = 48000;
    clip.cropEnd = 3 * 48000;
    const auto original = clip.audio;
    const auto undoBefore = main->getClipList().getHistory().undoCount();
    controls().cropClips ({"k"});
    // The render runs on the disk pool; the sound comes back by id.
    ASSERT_TRUE (pumpUntil ([this] { return main->getEngine().getCropJobs().getRunning() == 0; }, 20000));
    EXPECT_EQ (main->getClipList().editRecords()[0].audio->getNumSamples(), 96000);
    EXPECT_TRUE (main->getStatusText().startsWith ("Cropped Big Kick: "));
    EXPECT_EQ (main->getClipList().getHistory().undoCount(), undoBefore + 1);
    // The cropped clip's new sound takes a file of its own; the copies keep the one they share.
    ASSERT_TRUE (pumpUntil ([&] { return sessionWavs() == 2; }, 20000)) << sessionWavs();
    EXPECT_EQ (main->getClipList().editRecords()[1].audio, main->getClipList().editRecords()[2].audio);
    EXPECT_EQ (main->getClipList().editRecords()[1].audio->getNumSamples(), 5 * 48000);

    juce::String status;
    ASSERT_TRUE (main->getClipList().getHistory().undo (main->getClipList().editRecords(), status));
    EXPECT_EQ (main->getClipList().editRecords()[0].audio, original);
    EXPECT_EQ (main->getClipList().editRecords()[0].audio->getNumSamples(), 5 * 48000);

    // Opening another cell while the name is edited commits the name first.
    controls().editClipCell ("k", 1);
    editor = dynamic_cast<MainHelpers::NameEditor*> (controls().getTablePanel().getRenameEditor());
    ASSERT_NE (editor, nullptr);
    editor->setText ("Kick X", true);
    controls().editClipCell ("k", 5);
    ASSERT_TRUE (pumpUntil ([this] { return controls().getTablePanel().getEditingField() == 5; }, 20000));
    EXPECT_EQ (main->getClipList().editRecords()[0].name, "Kick X");
    EXPECT_EQ (controls().getTablePanel().getEditingId(), "k");
    controls().closeNameEditor();
    EXPECT_EQ (controls().getTablePanel().getRenameEditor(), nullptr);
}

TEST_F (ClipControlsTest, ExportWritesTheFileAndTheClipIsSaved)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    const auto folder = root.get().getChildFile ("exports");
    controls().getExportRow().useSaveFolder (folder);
    controls().getExportRow().saveFormat.setSelectedId (3); // FLAC
    addClips ({toneClip ("t", "Tone", 3 * 48000)});

    controls().exportSelectedClips ({"t"});
    EXPECT_EQ (main->getStatusText(), "Exporting Tone");
    EXPECT_EQ (main->getClipList().editRecords()[0].state, ClipState::saving);
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().editRecords()[0].state != ClipState::saving; }));

    const auto& clip = main->getClipList().editRecords()[0];
    EXPECT_EQ (clip.state, ClipState::saved);
    const juce::File written (clip.savedFile);
    EXPECT_EQ (written.getParentDirectory(), folder);
    EXPECT_EQ (written.getFileName(), "tone_48kHz.flac");
    EXPECT_EQ (probeEntry (written, "format=format_name"), "flac");
    EXPECT_EQ (probeEntry (written, "stream=sample_rate"), "48000");
    EXPECT_NEAR (probeEntry (written, "format=duration").getDoubleValue(), 3.0, 0.01);
    EXPECT_EQ (main->getStatusText(), "Exported " + written.getFullPathName());
    EXPECT_EQ (controls().runningExports(), 0);

    // Through the compressor and a reverb: the devices render on threads of their own beside
    // the encoder, from the pool's export job.
    auto& edited = main->getClipList().editRecords()[0];
    edited.devices.comp.compOn = true;
    edited.devices.fx.reverb.on = true;
    controls().exportSelectedClips ({"t"});
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().editRecords()[0].state != ClipState::saving; }));
    const juce::File reverbed (main->getClipList().editRecords()[0].savedFile);
    EXPECT_NE (reverbed, written);
    EXPECT_EQ (probeEntry (reverbed, "format=format_name"), "flac");
    EXPECT_NEAR (probeEntry (reverbed, "format=duration").getDoubleValue(), 3.0, 0.01);
    EXPECT_EQ (main->getStatusText(), "Exported " + reverbed.getFullPathName());
    juce::MemoryBlock plainBytes, reverbedBytes;
    ASSERT_TRUE (written.loadFileAsData (plainBytes) && reverbed.loadFileAsData (reverbedBytes));
    EXPECT_FALSE (plainBytes == reverbedBytes);

    controls().exportSelectedClips ({"gone"});
    EXPECT_EQ (main->getStatusText(), "That clip is not ready to export yet");
}

TEST_F (ClipControlsTest, ADroppedWavBecomesAClipAndTheListIsWrittenOnThePool)
{
    const auto wav = root.get().getChildFile ("drop").getChildFile ("snare_hit.wav");
    wav.getParentDirectory().createDirectory();
    const auto tone = toneClip ("x", "x", 24000);
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *tone.audio, 48000.0, 16, {}, error)) << error;

    auto& panel = controls().getTablePanel();
    EXPECT_TRUE (panel.isInterestedInFileDrag ({wav.getFullPathName()}));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({root.get().getChildFile ("a.txt").getFullPathName()}));
    panel.fileDragEnter ({wav.getFullPathName()}, 10, 10);
    EXPECT_TRUE (panel.isFileDragOver());
    panel.filesDropped ({wav.getFullPathName(), root.get().getChildFile ("notes.txt").getFullPathName()}, 10, 10);
    EXPECT_FALSE (panel.isFileDragOver());

    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 1; }));
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    const auto& clip = main->getClipList().editRecords()[0];
    EXPECT_EQ (clip.name, "snare hit");
    EXPECT_EQ (clip.audio->getNumSamples(), 24000);
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    EXPECT_EQ (panel.getNumRows(), 1);

    panel.filesDropped ({root.get().getChildFile ("notes.txt").getFullPathName()}, 0, 0);
    EXPECT_EQ (main->getStatusText(), "Nothing to import");

    // The scheduled save writes the list and the session WAV on the disk pool.
    ASSERT_TRUE (pumpUntil (
        [this] { return listFile().loadFileAsString().contains (main->getClipList().editRecords()[0].id); }));
    ASSERT_TRUE (pumpUntil ([this] { return !main->getClipList().editRecords()[0].sessionDirty; }));
    const auto session = main->getClipList().editRecords()[0].sessionFile;
    EXPECT_TRUE (session.existsAsFile());
    EXPECT_EQ (session.getParentDirectory().getFileName(), "session-clips");
}

// A file that comes in cut short says so where it is seen while the status line is hidden (the
// first 3,000 bytes of a WAV, as a cut download leaves it); one that comes in whole says nothing
// there.
TEST_F (ClipControlsTest, ACutFileSaysSoWhileTheStatusLineIsHidden)
{
    main->setSize (1280, 800);
    const auto& note = main->getStatusNote();
    const auto wav = root.get().getChildFile ("drop").getChildFile ("whole.wav");
    wav.getParentDirectory().createDirectory();
    const auto tone = toneClip ("x", "x", 4 * 48000);
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *tone.audio, 48000.0, 16, {}, error)) << error;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wav.loadFileAsData (bytes));
    const auto cut = wav.getSiblingFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), 3000));

    controls().importFiles ({wav.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 1; }));
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    EXPECT_FALSE (note.isVisible());

    controls().importFiles ({cut.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 2; }));
    const auto said = main->getStatusText();
    EXPECT_TRUE (said.startsWith ("Imported 1 sound. cut.wav: it was cut short, and 0.")) << said;
    EXPECT_TRUE (note.isVisible());
    EXPECT_EQ (note.getSentences(), juce::StringArray (said));
}

TEST_F (ClipControlsTest, MovedClipsStaySelectedAndTheLastIsCurrent)
{
    addClips ({toneClip ("A", "A", 480), toneClip ("B", "B", 480), toneClip ("C", "C", 480), toneClip ("D", "D", 480)});
    main->getClipList().setCurrentRow (1); // B
    controls().moveClipsTo ({"A", "C"}, 4);
    juce::StringArray order;
    for (const auto& c : main->getClipList().editRecords())
        order.add (c.id);
    EXPECT_EQ (order.joinIntoString (""), "BDAC");
    EXPECT_EQ (main->getClipList().getCurrentId(), "C"); // the highlighted clip is the one played
    EXPECT_EQ (main->getStatusText(), "Moved 2 samples.");
    EXPECT_EQ (controls().selectedClipIds(), juce::StringArray ({"A", "C"}));

    main->setStatus ("before");
    controls().moveClipsTo ({"A", "C"}, 3);
    EXPECT_EQ (main->getStatusText(), "before"); // an unchanged order reports nothing
}

TEST_F (ClipControlsTest, ColumnChangesAreStoredAndTheFixedColumnsStayFirst)
{
    auto& header = controls().getTable().getHeader();
    // The header tells its listeners on a later message.
    const auto stored = [this, &header] { return main->getSettings().getString ("clipColumns") == header.toString(); };
    header.moveColumn (2, 6); // Type after Key
    EXPECT_TRUE (pumpUntil (stored, 20000));
    EXPECT_EQ (header.getIndexOfColumnId (2, true), 6);

    header.moveColumn (7, 4); // "#" cannot leave the front
    pumpUntil ([&header] { return header.getColumnIdOfIndex (0, true) == 7; }, 3000);
    EXPECT_TRUE (pumpUntil (stored, 20000));
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 7);
    EXPECT_EQ (header.getColumnIdOfIndex (1, true), 1);
}

TEST_F (ClipControlsTest, TableAndExportRowTakeTheirPlacesInTheWindow)
{
    auto kick = toneClip ("k", "Kick", 96000);
    kick.normalize = true;
    kick.kind = "short";
    auto failed = toneClip ("f", "Broken", 48000);
    setClipFailed (failed, "Could not open the file");
    failed.quality = "WAV 16-bit 48kHz";
    addClips ({kick, failed, toneClip ("p", "Pad", 48000 * 40)});
    main->setSize (1280, 800);
    main->resized();

    auto& panel = controls().getTablePanel();
    auto& row = controls().getExportRow();
    EXPECT_GT (panel.getWidth(), 200);
    EXPECT_GT (panel.getHeight(), 64);
    EXPECT_GT (row.getWidth(), 0);
    // The first line holds the take boxes and the folder with its two buttons at the right.
    EXPECT_EQ (row.openFolderButton->getRight(), row.getWidth());
    EXPECT_EQ (row.setFolderButton->getRight() + 4, row.openFolderButton->getX());
    EXPECT_EQ (row.saveFolderField.getRight() + 6, row.setFolderButton->getX());
    EXPECT_EQ (row.saveFormat.getY(), std::min (row.getHeight(), 32) + 8);
    EXPECT_EQ (row.saveFolderField.getText(), main->getSaveFolder().getFullPathName());
    EXPECT_TRUE (main->getSaveFolder().getFullPathName().isNotEmpty());

    row.takeKind.setSelectedId (2, juce::sendNotificationSync); // Video: the second line holds the video format alone
    EXPECT_TRUE (row.videoFormat.isVisible());
    EXPECT_FALSE (row.saveFormat.isVisible());
    EXPECT_EQ (main->getSettings().getString ("takeKind"), "video");
    row.takeKind.setSelectedId (1, juce::sendNotificationSync);

    // For a person looking at the table: the window with three rows.
    const auto image = main->createComponentSnapshot (main->getLocalBounds());
    juce::PNGImageFormat png;
    juce::FileOutputStream out (rig::shotFile ("clip-table.png"));
    if (out.openedOk())
        png.writeImageToStream (image, out);
}

TEST_F (ClipControlsTest, CloseWritesChangesThatWereStillWaiting)
{
    addClips ({toneClip ("late", "Late", 4800)});
    main->getClipList().changed (true); // the pool write waits for the burst to end
    main.reset();
    const auto text = listFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\"late\"")) << text;
    EXPECT_TRUE (getLibraryFolder().getChildFile ("session-clips").getNumberOfChildFiles (juce::File::findFiles) == 1);
}

// A read-only data folder: the failed store is shown and logged, the clips stay in memory and
// are stored once the folder takes them again; a close that still cannot store them says in
// the log which clips are lost instead of calling itself normal.
TEST_F (ClipControlsTest, AStoreThatFailsIsShownKeptInMemoryRetriedAndNamedAtTheClose)
{
    CapturedLog log;
    controls().getKeeper().storeRetryMs = 200;
    const auto library = getLibraryFolder();
    const auto sessions = controls().getListFile().sessionFolder();
    {
        rig::ReadOnlyFolder lockedList (library), lockedSounds (sessions);
        if (!lockedList.isReadOnly() || !lockedSounds.isReadOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        addClips ({toneClip ("kick", "Kick", 4800)});
        main->getClipList().changed (true);
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Could not store"); }))
            << main->getStatusText();
        EXPECT_TRUE (main->getStatusText().startsWith ("Could not store Kick in " + library.getFullPathName() + ": "))
            << main->getStatusText();
        EXPECT_TRUE (main->getStatusText().endsWith (". It stays in memory, and storing is tried again every 30 "
                                                     "seconds."));
        EXPECT_TRUE (log.has ("Could not store Kick in "));
        EXPECT_NE (main->getClipList().find ("kick")->audio, nullptr);
        EXPECT_FALSE (listFile().loadFileAsString().contains ("\"kick\""));
        EXPECT_TRUE (controls().unstoredClipsText().startsWith ("1 clip is lost (Kick); storing in "))
            << controls().unstoredClipsText();
        // The retries that fail for the same reason say nothing more.
        const auto lines = log.lines().size();
        pumpUntil ([] { return false; }, 700);
        EXPECT_EQ (log.lines().size(), lines);
    }
    // The folder takes files again: the next retry stores the clip, without a change of the list.
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText() == "Stored the clip list again."; }))
        << main->getStatusText();
    EXPECT_TRUE (listFile().loadFileAsString().contains ("\"kick\""));
    EXPECT_EQ (controls().unstoredClipsText(), juce::String());

    // Locked again, with the autosave's folder too: a new clip cannot go anywhere before the close.
    {
        rig::ReadOnlyFolder lockedList (library), lockedSounds (sessions), lockedData (getDataFolder());
        addClips ({toneClip ("snare", "Snare", 9600)});
        main->getClipList().changed (true);
        main.reset();
    }
    endSessionLog();
    EXPECT_TRUE (log.has ("ERROR  Closed with work that could not be stored: 1 clip is lost (Snare); storing in " +
                          library.getFullPathName() + " failed: "))
        << log.text();
    EXPECT_FALSE (log.has ("Closed normally"));
}

// The list cannot be stored (its folder takes no file, as a full disk): a rename and a removal
// made then are said and kept, the removed clip's WAV stays while the stored list names it, and
// the close asks first, trying again on request, until room comes and the list is stored.
TEST_F (ClipControlsTest, ChangesTheDiskCannotTakeAreSaidKeptAndTheCloseTriesAgain)
{
    addClips ({toneClip ("kick", "Kick", 4800), toneClip ("snare", "Snare", 4800)});
    ASSERT_TRUE (controls().saveClipListNow());
    const auto library = getLibraryFolder();
    const auto snareWav = main->getClipList().find ("snare")->sessionFile;
    auto& work = main->getWorkFileControls();
    juce::StringArray asked;
    std::function<void (bool)> answer;
    work.askUser = [&] (const juce::String&, const juce::String& message, const juce::String& okText,
                        const juce::String& cancelText, std::function<void (bool)> reply)
    {
        asked.add (message);
        EXPECT_EQ (okText, "Close anyway");
        EXPECT_EQ (cancelText, "Try again");
        answer = std::move (reply);
    };
    bool closed = false;
    {
        rig::ReadOnlyFolder full (library);
        if (!full.isReadOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        controls().renameClip ("kick", "Big Kick");
        ASSERT_TRUE (pumpUntil (
            [&] {
                return main->getStatusText().startsWith ("Could not store the clip list in " +
                                                         library.getFullPathName() + ": ");
            }))
            << main->getStatusText();
        controls().removeClips ({"snare"});
        const auto said = "Could not store the change in " + library.getFullPathName() + ": ";
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith (said); })) << main->getStatusText();
        EXPECT_TRUE (main->getStatusText().endsWith (". It stays in memory, and storing is tried again every 30 "
                                                     "seconds."));
        EXPECT_TRUE (snareWav.existsAsFile()) << "the stored list still names it";
        EXPECT_TRUE (controls().unstoredClipsText().startsWith ("the latest changes to the clip list are lost; "
                                                                "storing in " +
                                                                library.getFullPathName() + " failed: "))
            << controls().unstoredClipsText();

        work.confirmClose ([&] { closed = true; });
        ASSERT_EQ (asked.size(), 1);
        EXPECT_TRUE (asked[0].startsWith ("The latest changes to the clip list are lost; ")) << asked[0];
        answer (false); // try again, still full: asked again
        ASSERT_TRUE (pumpUntil ([&] { return asked.size() == 2; }));
        EXPECT_FALSE (closed);
    }
    answer (false); // room again
    ASSERT_TRUE (pumpUntil ([&] { return closed; })) << main->getStatusText();
    EXPECT_EQ (asked.size(), 2);
    const auto stored = listFile().loadFileAsString();
    EXPECT_TRUE (stored.contains ("Big Kick") && !stored.contains ("\"snare\"")) << stored;
    EXPECT_TRUE (pumpUntil ([&] { return !snareWav.exists(); }));
    EXPECT_EQ (controls().unstoredClipsText(), juce::String());
}

// Only the settings disk is full: the autosave beside the sounds holds a rename the clip list
// cannot. The close still asks, since the list is what a start shows; closed anyway, the next
// start offers the work file that holds the rename, even after a clean close.
TEST_F (ClipControlsTest, AChangeOnlyTheAutosaveHoldsIsAskedAtTheCloseAndOfferedAtTheNextStart)
{
    addClips ({toneClip ("kick", "Kick", 4800)});
    ASSERT_TRUE (controls().saveClipListNow());
    const auto library = getLibraryFolder();
    juce::StringArray asked;
    std::function<void (bool)> answer;
    const auto askInto = [&] (MainComponent& window)
    {
        window.getWorkFileControls().askUser = [&] (const juce::String& title, const juce::String& message,
                                                    const juce::String& okText, const juce::String& cancelText,
                                                    std::function<void (bool)> reply)
        {
            asked.add (title + ": " + message + " [" + okText + "/" + cancelText + "]");
            answer = std::move (reply);
        };
    };
    askInto (*main);
    const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
    bool closed = false;
    {
        rig::ReadOnlyFolder full (library);
        if (!full.isReadOnly())
            GTEST_SKIP() << "no way to make a folder read-only here";
        controls().renameClip ("kick", "Big Kick");
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Could not store"); }))
            << main->getStatusText();
        auto& work = main->getWorkFileControls();
        work.saveWorkFile (autosave, false);
        ASSERT_TRUE (pumpUntil ([&] { return !work.isWorkJobRunning() && main->getDiskPool().getNumJobs() == 0; }));
        ASSERT_TRUE (autosave.existsAsFile());

        work.confirmClose ([&] { closed = true; });
        ASSERT_EQ (asked.size(), 1);
        EXPECT_TRUE (asked[0].startsWith ("Close Tundrel: The latest changes to the clip list are not stored; "))
            << asked[0];
        EXPECT_TRUE (asked[0].endsWith ("\n\nAutosave.jx holds them, and the next start offers them back. Make room "
                                        "there and try again, or close anyway. [Close anyway/Try again]"))
            << asked[0];
        answer (true);
        EXPECT_TRUE (closed);
        main.reset();
    }
    EXPECT_FALSE (listFile().loadFileAsString().contains ("Big Kick"));

    asked.clear();
    main = std::make_unique<MainComponent>();
    askInto (*main);
    ASSERT_TRUE (waitForClipList (*main));
    ASSERT_TRUE (pumpUntil ([&] { return asked.size() > 0; }, 20000)) << main->getStatusText();
    EXPECT_EQ (asked[0], "Restore work: Tundrel could not store its last changes in the clip list. Restore "
                         "Autosave.jx, which holds them? [Restore/Keep list]");
    answer (true);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto* clip = main->getClipList().find ("kick");
            return clip != nullptr && clip->name == "Big Kick" && listFile().loadFileAsString().contains ("Big Kick");
        }))
        << main->getStatusText();
    // The list is on disk a moment before the restore is told done, on the message thread.
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Opened Autosave.jx"); }))
        << main->getStatusText();

    // Offered once: the next start, with the list whole, asks nothing.
    main.reset();
    asked.clear();
    main = std::make_unique<MainComponent>();
    askInto (*main);
    ASSERT_TRUE (waitForClipList (*main));
    pumpUntil ([] { return false; }, 500);
    EXPECT_TRUE (asked.isEmpty()) << asked[0];
}

// Both data folders read-only from the start, as a read-only mount leaves them: each page capture
// that cannot be stored says so within moments, in the status line and the log, naming the clip,
// and the close says which clips are lost.
TEST_F (ClipControlsTest, CapturesIntoReadOnlyFoldersAreSaidAtOnce)
{
    main.reset();
    CapturedLog log;
    rig::ReadOnlyFolder lockedList (getLibraryFolder()), lockedData (getDataFolder());
    if (!lockedList.isReadOnly() || !lockedData.isReadOnly())
        GTEST_SKIP() << "no way to make a folder read-only here";
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    main->setStatus ("Ready.");

    for (const auto& [name, frequency] : {std::pair<const char*, double>{"First", 440.0}, {"Second", 660.0}})
    {
        const auto started = juce::Time::getMillisecondCounter();
        pagetest::sendCapture (main->getPageControls(), juce::String ("c-") + name, name,
                               pagetest::sineBytes (0.5, frequency), true, pagetest::foreignTop);
        ASSERT_NE (main->getClipList().find (juce::String ("c-") + name), nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Could not store"); }, 5000))
            << name << ": " << main->getStatusText();
        std::cout << name << " was said " << (juce::Time::getMillisecondCounter() - started) << " ms after its capture"
                  << std::endl;
        EXPECT_TRUE (main->getStatusText().startsWith (juce::String ("Could not store ") + name + " in " +
                                                       getLibraryFolder().getFullPathName() + ": "))
            << main->getStatusText();
        EXPECT_TRUE (log.has ("Could not store")) << log.text();
        if (juce::String (name) == "Second")
        {
            // For a person looking: where the window says it, with the status line hidden as at a first start.
            main->setSize (1280, 800);
            pumpUntil ([] { return false; }, 300);
            const auto image = main->createComponentSnapshot (main->getLocalBounds());
            juce::PNGImageFormat png;
            juce::FileOutputStream out (rig::shotFile ("read-only-store.png"));
            if (out.openedOk())
                png.writeImageToStream (image, out);
        }
        main->setStatus ("Ready.");
    }
    main.reset();
    endSessionLog();
    EXPECT_TRUE (log.has ("Closed with work that could not be stored: 2 clips are lost (Second, First)")) << log.text();
}

TEST_F (ClipControlsTest, TheMaxSecondsFieldStandsInTheTransportRowsSquare)
{
    main->setSize (1280, 800);
    main->resized();
    auto& field = main->getTimeFields().getMaxSecondsField();
    // The 32 px square at the left end of the transport row.
    EXPECT_EQ (field.getParentComponent(), main->getAudioControls().getStartField().getParentComponent());
    EXPECT_TRUE (field.isVisible());
    EXPECT_EQ (field.getWidth(), 32);
    EXPECT_EQ (field.getHeight(), 32);
    EXPECT_EQ (field.getX(), 8);
    field.setText ("1:30", false);
    field.onReturnKey();
    EXPECT_EQ (main->getSettings().getNumberInRange ("maxCaptureSeconds", -1.0, -1.0, 4000.0), 90.0);
    EXPECT_EQ (main->getStatusText(), "Max length is 90 seconds.");
}

TEST_F (ClipControlsTest, SectionFieldsOfTheTransportRowCropTheCurrentClip)
{
    addClips ({toneClip ("k", "Kick", 5 * 48000), toneClip ("p", "Pad", 2 * 48000)});
    main->getClipList().setCurrentRow (0);
    auto& start = main->getAudioControls().getStartField();
    auto& end = main->getAudioControls().getEndField();
    ASSERT_TRUE (pumpUntil ([&] { return start.getText() == "0.00" && end.getText() == "5.00"; }, 20000))
        << start.getText() << " " << end.getText();
    EXPECT_TRUE (start.isEnabled());

    // A typed start crops the clip; the strip's own sentences report it.
    start.setText ("1.5", true);
    start.onReturnKey();
    EXPECT_EQ (main->getClipList().editRecords()[0].cropStart, 72000);
    EXPECT_EQ (start.getText(), "1.50");
    const auto cropped = main->getStatusText();
    EXPECT_FALSE (cropped.isEmpty());

    end.setText ("0:01", true); // before the start
    end.onReturnKey();
    EXPECT_EQ (main->getStatusText(), "The end stays after the start.");
    EXPECT_EQ (end.getText(), "5.00");

    end.setText ("later", true);
    end.onFocusLost();
    EXPECT_EQ (main->getStatusText(), "Type a time, such as 1.25 or 1:30.");
    EXPECT_EQ (end.getText(), "5.00");

    // A time typed for one clip is dropped when another clip became current meanwhile.
    const auto kickEnd = main->getClipList().editRecords()[0].cropEnd;
    end.setText ("2.5", true);
    main->getClipList().setCurrentRow (1);
    end.onFocusLost();
    EXPECT_EQ (main->getClipList().editRecords()[0].cropEnd, kickEnd);
    EXPECT_EQ (main->getClipList().editRecords()[1].cropEnd, -1);
    EXPECT_EQ (end.getText(), "2.00");

    // Without a current clip the fields are empty and off.
    main->getClipList().setCurrentRow (-1);
    ASSERT_TRUE (pumpUntil ([&] { return !start.isEnabled(); }, 20000));
    EXPECT_TRUE (start.getText().isEmpty());
}

TEST_F (ClipControlsTest, ExportAppliesTheClipsSaveOptions)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    const auto folder = root.get().getChildFile ("exports");
    controls().getExportRow().useSaveFolder (folder);
    controls().getExportRow().bitDepth.setSelectedId (16);
    auto clip = toneClip ("m", "Mono Loud", 48000);
    for (int i = 0; i < clip.audio->getNumSamples(); ++i)
        clip.audio->setSample (1, i, 0.0f); // a silent right side
    clip.mono = true;
    clip.normalize = true;
    clip.dither = 2;
    addClips ({clip});

    controls().exportSelectedClips ({"m"});
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().editRecords()[0].state != ClipState::saving; }));
    ASSERT_EQ (main->getClipList().editRecords()[0].state, ClipState::saved);
    const juce::File written (main->getClipList().editRecords()[0].savedFile);
    EXPECT_EQ (probeEntry (written, "stream=channels"), "1");
    EXPECT_EQ (probeEntry (written, "stream=sample_fmt"), "s16");
    // Mono halves the one-sided tone, then Normalize lifts its peak to 0.999.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (written));
    ASSERT_NE (reader, nullptr);
    juce::Range<float> range;
    reader->readMaxLevels (0, reader->lengthInSamples, &range, 1);
    EXPECT_NEAR (std::max (range.getEnd(), -range.getStart()), 0.999f, 0.001f);
}

// The stored list is read on the disk pool: the window is up before its clips are in, a change
// made meanwhile is stored beside them, and a close meanwhile waits for them rather than
// writing a list without them.
TEST (ClipListStart, TheStoredClipsArriveAfterTheWindowAndAreNeverWrittenAway)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    useTestFolders (root.get());
    const auto list = getLibraryFolder().getChildFile ("clip-list.json");
    {
        std::vector<ClipRecord> stored{toneClip ("s1", "Stored one", 48000 * 20), toneClip ("s2", "Stored two", 4800)};
        ASSERT_TRUE (ClipListFile (getLibraryFolder()).save (stored, nullptr));
    }

    {
        auto main = std::make_unique<MainComponent>();
        // Nothing of the stored list is in yet: its answer comes through the message loop.
        EXPECT_TRUE (main->getClipControls().isListLoading());
        EXPECT_EQ (main->getClipList().size(), 0);
        main->getClipList().add (toneClip ("new", "Dropped meanwhile", 4800));
        main->getClipList().changed (true);

        ASSERT_TRUE (waitForClipList (*main));
        ASSERT_EQ (main->getClipList().size(), 3);
        EXPECT_EQ (main->getClipList().idAt (0), "s1");
        EXPECT_EQ (main->getClipList().idAt (2), "new");
        EXPECT_EQ (main->getClipControls().getTable().getNumRows(), 3);
        ASSERT_TRUE (pumpUntil ([&list] { return list.loadFileAsString().contains ("\"new\""); }));
        EXPECT_TRUE (list.loadFileAsString().contains ("\"s1\""));
    }

    // Closed before the read came back: the list written at the close still holds every clip.
    {
        auto main = std::make_unique<MainComponent>();
        ASSERT_TRUE (main->getClipControls().isListLoading());
        main.reset();
    }
    const auto text = list.loadFileAsString();
    for (const char* id : {"\"s1\"", "\"s2\"", "\"new\""})
        EXPECT_TRUE (text.contains (id)) << id;
    setFolderBases (platform::systemFolderBases());
}

// Delete, then the undo key: the clips come back whole (sound, edits, rows) in one step, and
// the older edit of another clip stays until the next undo.
TEST_F (ClipControlsTest, DeletedClipsComeBackWholeWithOneUndo)
{
    addClips ({toneClip ("c-a", "Alpha", 4800), toneClip ("c-b", "Beta", 4800), toneClip ("c-c", "Gamma", 4800)});
    ASSERT_TRUE (controls().saveClipListNow());
    auto& list = main->getClipList();
    controls().renameClip ("c-a", "Alpha two"); // the older edit, of a clip that stays
    controls().renameClip ("c-b", "Beta two");
    const auto soundOfB = list.find ("c-b")->audio;
    const auto wavOfB = list.find ("c-b")->sessionFile;
    ASSERT_TRUE (wavOfB.existsAsFile());

    auto& table = controls().getTable();
    table.selectRow (1);
    table.selectRow (2, true, false);
    controls().getTablePanel().deleteKeyPressed (2);
    ASSERT_EQ (list.size(), 1);
    EXPECT_TRUE (wavOfB.exists()) << "the stored list still names it";

    auto& work = main->getWorkFileControls();
    const juce::KeyPress undo ('z', juce::ModifierKeys::commandModifier, 0);
    ASSERT_TRUE (work.handleKey (undo));
    EXPECT_EQ (main->getStatusText(), "Undid the removal of 2 clips.");
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list.idAt (1), "c-b");
    EXPECT_EQ (list.idAt (2), "c-c");
    EXPECT_EQ (list.find ("c-b")->name, "Beta two");
    EXPECT_EQ (list.find ("c-b")->audio, soundOfB);
    EXPECT_EQ (list.find ("c-a")->name, "Alpha two");
    EXPECT_TRUE (table.isRowSelected (1) && table.isRowSelected (2) && !table.isRowSelected (0));
    // The list is written with their sound again, so a restart keeps them.
    ASSERT_TRUE (controls().saveClipListNow());
    EXPECT_TRUE (wavOfB.existsAsFile());
    EXPECT_EQ (ClipListFile (getLibraryFolder()).load().clips.size(), 3u);

    // The next undo takes back Beta's rename, then Alpha's.
    ASSERT_TRUE (work.handleKey (undo));
    EXPECT_EQ (list.find ("c-b")->name, "Beta");
    ASSERT_TRUE (work.handleKey (undo));
    EXPECT_EQ (list.find ("c-a")->name, "Alpha");

    // Deleted again, its WAV goes once a stored list no longer names it.
    controls().removeClips ({"c-b"});
    EXPECT_TRUE (wavOfB.exists());
    ASSERT_TRUE (controls().saveClipListNow());
    EXPECT_FALSE (wavOfB.exists());
    EXPECT_EQ (controls().getKeeper().releasedSessionFiles(), 0u);
}

// The Import dialog lists and imports the AIFF-C, MP2 and Wave64 files the import reads (by what
// their bytes hold, and through the converter), as it does a WAV.
TEST_F (ClipControlsTest, TheImportDialogOffersAndImportsEveryKindTheImportReads)
{
    if (!rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto folder = root.get().getChildFile ("kinds");
    folder.createDirectory();
    const struct
    {
        const char* name;
        juce::StringArray codec;
    } kinds[] = {{"tone.aifc", {"-f", "aiff", "-c:a", "pcm_s16le"}}, {"tone.mp2", {"-c:a", "mp2"}}, {"tone.w64", {}}};
    for (const auto& kind : kinds)
    {
        juce::StringArray make{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2"};
        make.addArray (kind.codec);
        make.add (folder.getChildFile (kind.name).getFullPathName());
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (make) && tool.waitForProcessToFinish (30000) && tool.getExitCode() == 0) << kind.name;
    }

    for (int i = 0; i < (int)std::size (kinds); ++i)
    {
        SCOPED_TRACE (kinds[i].name);
        controls().chooseSoundsToImport();
        auto* window = controls().getImportDialog();
        ASSERT_NE (window, nullptr);
        auto& dialog = window->getDialog();
        auto type = [&dialog] (const juce::String& text)
        {
            dialog.getPathField().setText (text);
            dialog.getPathField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        };
        type (folder.getFullPathName());
        ASSERT_TRUE (pumpUntil ([&] { return dialog.getModel().getFolder() == folder; }));
        ASSERT_TRUE (pumpUntil ([&] { return !dialog.getContents().isStillLoading(); }));
        if (i == 0)
        {
            juce::FileOutputStream out (rig::shotFile ("import-dialog-kinds.png"));
            juce::PNGImageFormat().writeImageToStream (window->createComponentSnapshot (window->getLocalBounds()), out);
        }
        type (kinds[i].name);
        ASSERT_TRUE (pumpUntil (
            [&] { return main->getClipList().size() == i + 1 && !controls().isImportChooserOpen(); }, 60000));
        EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
    }
}

TEST_F (ClipControlsTest, AFolderAndAFileTypedInTheImportDialogImportLikeClickedOnes)
{
    const auto folder = root.get().getChildFile ("typed sounds");
    const auto wav = folder.getChildFile ("typed_tone.wav");
    folder.createDirectory();
    const auto tone = toneClip ("x", "x", 12000);
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, *tone.audio, 48000.0, 16, {}, error)) << error;

    controls().chooseSoundsToImport();
    auto* window = controls().getImportDialog();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (controls().isImportChooserOpen());
    controls().chooseSoundsToImport();
    EXPECT_EQ (controls().getImportDialog(), window);

    auto& dialog = window->getDialog();
    auto type = [&dialog] (const juce::String& text)
    {
        dialog.getPathField().setText (text);
        dialog.getPathField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    };
    type (folder.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { return dialog.getModel().getFolder() == folder; }));
    ASSERT_TRUE (pumpUntil ([&] { return !dialog.getContents().isStillLoading(); }));
    {
        juce::FileOutputStream out (rig::shotFile ("import-dialog.png"));
        juce::PNGImageFormat().writeImageToStream (window->createComponentSnapshot (window->getLocalBounds()), out);
    }

    type ("typed_tone.wav");
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 1 && !controls().isImportChooserOpen(); }));
    EXPECT_EQ (controls().getImportDialog(), nullptr);
    EXPECT_EQ (std::as_const (main->getClipList()).at (0)->name, "typed tone");
    EXPECT_EQ (main->getStatusText(), "Imported 1 sound");
}

// A right press on a row opens the row menu, and one on the list's background the list menu,
// whatever the row's selection, however long the button is held and whether it moved a little;
// the header keeps its own menu. The presses go in through the window's peer as the mouse's do,
// their times the ones a person holding the button gives.
TEST_F (ClipControlsTest, EveryRightPressOnTheTableOpensItsMenu)
{
    addClips ({toneClip ("a", "Alpha", 4800), toneClip ("b", "Beta", 4800), toneClip ("c", "Gamma", 4800)});
    main->setSize (1280, 800);
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setVisible (true);
    pumpUntil ([] { return false; }, 300);
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);
    auto& table = controls().getTable();
    ASSERT_TRUE (table.isShowing());
    const auto lastRow = table.getRowPosition (2, true);
    ASSERT_LT (lastRow.getBottom() + 40, table.getHeight()) << "room for the background below the rows";

    constexpr int header = -2, background = -1;
    const struct
    {
        const char* what;
        int target;      // a row, the background or the header
        int selectFirst; // the row selected before the press, -1 for none
        int holdMs, moveBy;
    } presses[] = {
        {"a row not selected", 1, 0, 60, 0},
        {"the selected row", 1, 1, 60, 0},
        {"the selected row, held", 1, 1, 450, 0},
        {"the selected row, held long", 2, 2, 1500, 0},
        {"the selected row, moved a little", 0, 0, 120, 6},
        {"a row not selected, held", 2, 0, 700, 0},
        {"the background", background, 0, 60, 0},
        {"the background, held", background, 1, 500, 0},
        {"the header", header, 0, 60, 0},
    };
    juce::int64 time = juce::Time::currentTimeMillis();
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.what);
        table.selectRow (press.selectFirst);
        const auto inTable = press.target == header ? juce::Point<int> (lastRow.getCentreX(), 8)
                             : press.target == background
                                 ? juce::Point<int> (lastRow.getCentreX(), lastRow.getBottom() + 30)
                                 : table.getRowPosition (press.target, true).getCentre();
        const auto at = main->getLocalPoint (&table, inTable).toFloat();
        const juce::ModifierKeys none, right (juce::ModifierKeys::rightButtonModifier);
        const auto send = [&] (juce::Point<float> where, juce::ModifierKeys mods, juce::int64 when)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    when);
        };
        juce::AccessibilityHandler* rename = nullptr;
        bool rowMenu = false, listMenu = false;
        rig::Span pressed;
        // Other test programs share the display: a menu closes itself at once while one of them
        // holds the focus, and then the gesture is made again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            peer->grabFocus();
            time += 2000;
            send (at, none, time);
            send (at, right, time + 10);
            pumpUntil ([] { return false; }, 20);
            if (press.moveBy > 0)
                send (at.translated ((float)press.moveBy, 0.0f), right, time + 10 + press.holdMs / 2);
            send (at.translated ((float)press.moveBy, 0.0f), none, time + 10 + press.holdMs);
            // Either menu is seen while it is open: one that closed itself before a late look
            // would pass for none.
            pumpUntil (
                [&]
                {
                    rename = rig::findMenuItem ("Rename");
                    listMenu = rig::findMenuItem ("Reset view") != nullptr;
                    return rename != nullptr || listMenu;
                },
                1500);
            rowMenu = rename != nullptr;
            if (rowMenu || listMenu || press.target == header || juce::Process::isForegroundProcess())
                break;
        }
        // A menu the window did not open within the wait while the machine kept it from a core.
        if ((press.target >= 0 && !rowMenu) || (press.target == background && !listMenu))
        {
            const auto verdict = pressed.judge (1500.0, 100.0);
            if (verdict.machineWasLate())
                GTEST_SKIP() << "the machine was too busy to judge " << press.what << ": " << verdict.figures;
        }
        if (press.target >= 0)
        {
            ASSERT_TRUE (rowMenu) << "the row menu is open";
            EXPECT_TRUE (table.isRowSelected (press.target));
            // Its Rename acts on the pressed clip.
            rename->getActions().invoke (juce::AccessibilityActionType::press);
            ASSERT_TRUE (pumpUntil ([&] { return controls().getTablePanel().getEditingId().isNotEmpty(); }, 2000));
            EXPECT_EQ (controls().getTablePanel().getEditingId(), main->getClipList().idAt (press.target));
            controls().closeNameEditor();
        }
        else
        {
            EXPECT_FALSE (rowMenu) << "no row menu";
            EXPECT_EQ (listMenu, press.target == background) << "the list menu";
        }
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return rig::findMenuItem ("Reset view") == nullptr; }, 2000));
    }
    juce::ModifierKeys::currentModifiers = {};
}
