/*
 * Tests the export row through its own controls: the typed save folder, the take mode and kind,
 * and the export formats. The fixture plays the owner of the save folder, which the row reads and
 * sets through two links, while the other choices go to the shared settings. Building a second row
 * on those settings stands for the next start of the program.
 */
#include "window/clips/export-row.h"

#include "app/test-folders.h"
#include "platform/folders-xdg.h"
#include "rig/memory-settings.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// Satisfies the interface and ignores hints; a panel handed to it is destroyed at once.
struct NoHost final : ModuleHost
{
    void installModulePanel (int, std::unique_ptr<juce::Component>) override {}
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }
    juce::Component window;
};

class ExportRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the row is built, so that the row never sees the user's own folders.
        useTestFolders (root.get());
        folder = root / "clips";
        folder.createDirectory();
        ExportRow::Links links;
        links.saveFolder = [this] { return folder; };
        links.setSaveFolder = [this] (const juce::File& f) { folder = f; };
        row = std::make_unique<ExportRow> (settings, status, host, links);
    }
    void TearDown() override
    {
        // The row goes first, while the test folders are still in force. The bases are global, so
        // the system's own are put back for the tests that follow.
        row.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // Declared first so that it is destroyed last, after the row and the host's window.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    MemorySettings settings;
    StatusRecord status;
    NoHost host;
    juce::File folder;
    std::unique_ptr<ExportRow> row;
};
} // namespace

TEST_F (ExportRowTest, OnlyAFullPathThatIsNoFileBecomesTheSaveFolder)
{
    const auto file = root / "a-file.wav";
    file.create();
    const auto made = root / "new/deeper", quoted = root / "with space";
    // The cases run in order on one row, and folderAfter carries over: a refused path expects the
    // folder that the last accepted one set. Quotes around a path are dropped, so a pair with
    // nothing between them counts as empty, like spaces. The last two cases type the same path,
    // and only the second Return makes the folder.
    const struct
    {
        juce::String typed;
        juce::File folderAfter;
        juce::String status;
    } cases[] = {
        {"relative/folder", root / "clips", "Type the full path of a folder."},
        {file.getFullPathName(), root / "clips", "Could not use that folder: " + file.getFullPathName() + " is a file"},
        {file.getChildFile ("inner").getFullPathName(), root / "clips",
         "Could not use that folder: " + file.getFullPathName() + " is a file"},
        {"   ", root / "clips", "unchanged"},
        {made.getFullPathName(), made, "Exporting clips to "},
        // A folder that cannot be made keeps the one before, and says why.
        {"/proc/nope/x", made, "Could not use that folder: "},
        {"\"" + quoted.getFullPathName() + "\"", quoted, "Exporting clips to "},
        {"\"\"", quoted, "unchanged"},
        // A missing folder named like a file is made at the second Return, as at the chooser's
        // second Choose.
        {(root / "newdir/take2.wav").getFullPathName(), quoted, "No folder take2.wav here. Choose again to make it."},
        {(root / "newdir/take2.wav").getFullPathName(), root / "newdir/take2.wav", "Exporting clips to "},
    };
    for (const auto& c : cases)
    {
        status.last = "unchanged";
        row->saveFolderField.setText (c.typed, false);
        row->saveFolderField.onReturnKey();
        EXPECT_EQ (folder, c.folderAfter) << c.typed;
        // After a "No folder" answer the typed path stays, ready for the second Return. In the
        // other cases the field goes back to showing the folder in use.
        EXPECT_EQ (row->saveFolderField.getText(),
                   c.status.startsWith ("No folder") ? c.typed : folder.getFullPathName())
            << c.typed;
        // Compares only the start, since some messages go on with a path or a reason.
        EXPECT_TRUE (status.last.startsWith (c.status)) << c.typed << ": " << status.last;
    }
    EXPECT_TRUE (made.isDirectory()) << "a typed folder that is not there yet is made";
}

TEST_F (ExportRowTest, TakeModeKindAndVideoFormatAreStoredAndSaid)
{
    row->setSize (600, 72);
    row->takeMode.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (settings.getString ("takeMode"), "direct");
    EXPECT_EQ (status.last, "Direct downloads the address instead of sampling it.");
    EXPECT_TRUE (row->downloadButton->isVisible());

    row->takeKind.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (settings.getString ("takeKind"), "video");
    // Choosing video swaps the two format boxes, so only the one that applies is seen.
    EXPECT_TRUE (row->videoFormat.isVisible());
    EXPECT_FALSE (row->saveFormat.isVisible());

    row->videoFormat.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (settings.getString ("videoFormat"), "webm");
    EXPECT_EQ (status.last, "Video saves WebM files.");

    // A second row reads back what the first stored.
    ExportRow again (settings, status, host, {});
    EXPECT_EQ (again.takeMode.getSelectedId(), 2);
    EXPECT_EQ (again.takeKind.getSelectedId(), 2);
    EXPECT_EQ (again.videoFormat.getText(), "WebM");
}

// The export format and depth chosen are what the next start offers; a depth a format has none
// of stays kept, shown off.
TEST_F (ExportRowTest, ExportFormatAndDepthAreKeptForTheNextStart)
{
    // With nothing stored yet, these are the defaults. Depth ids are the bit depths themselves,
    // while format ids are list positions: 3 is FLAC and 5 is MP3.
    EXPECT_EQ (row->saveFormat.getText(), "WAV");
    EXPECT_EQ (row->bitDepth.getSelectedId(), 24);

    row->bitDepth.setSelectedId (16, juce::sendNotificationSync);
    row->saveFormat.setSelectedId (3, juce::sendNotificationSync);
    {
        ExportRow again (settings, status, host, {});
        EXPECT_EQ (again.saveFormat.getText(), "FLAC");
        EXPECT_EQ (again.bitDepth.getSelectedId(), 16);
        EXPECT_TRUE (again.bitDepth.isEnabled());
    }

    row->bitDepth.setSelectedId (32, juce::sendNotificationSync);
    row->saveFormat.setSelectedId (5, juce::sendNotificationSync);
    ExportRow again (settings, status, host, {});
    EXPECT_EQ (again.saveFormat.getText(), "MP3");
    EXPECT_EQ (again.bitDepth.getSelectedId(), 32);
    // MP3 has no bit depth to choose, so the box is off, yet the 32 is still there for a format
    // that has one.
    EXPECT_FALSE (again.bitDepth.isEnabled());
}

// The root, the home folder and a link to one are refused as typed, with the reason, and the
// folder before stays.
TEST_F (ExportRowTest, NoFolderThatReachesEverythingBecomesTheSaveFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto linked = root / "linked";
    // The link points to the home folder, yet its expected message names the link, so being a link
    // is a reason of its own.
    ASSERT_TRUE (home.createSymbolicLink (linked, true));
    const auto before = folder;
    const struct
    {
        juce::File typed;
        const char* status;
    } cases[] = {
        {juce::File ("/"), "Could not use that folder: it is the root of the file system"},
        {home, "Could not use that folder: it is the home folder"},
        {linked, "Could not use that folder: it is a link to another folder"},
    };
    for (const auto& c : cases)
    {
        row->saveFolderField.setText (c.typed.getFullPathName(), false);
        row->saveFolderField.onReturnKey();
        EXPECT_EQ (folder, before) << c.typed.getFullPathName();
        EXPECT_EQ (row->saveFolderField.getText(), before.getFullPathName());
        // No marker is needed here: each case expects a different message, so one left over from
        // the case before would fail.
        EXPECT_EQ (status.last, c.status);
    }
}
