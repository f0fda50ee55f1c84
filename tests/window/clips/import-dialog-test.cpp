/*
 * Checks which entries an import offers, opens or refuses, first through ImportDialogModel alone
 * and then through a live ImportDialog. Both levels work on the same temporary tree built by
 * Folders. The model tests call it directly and need neither a display nor a message loop. The
 * dialog tests do need both: input goes in through the path field, the list or the button,
 * messages are run so that it takes effect, and the results are read from the recorded onImport
 * calls, the error text and the model's folder. After a folder change, a test waits for the
 * listing before it reads names.
 */
#include "window/clips/import-dialog.h"

#include "app/import-kinds.h"
#include "clips/clip-table-ops.h"

#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// A shown folder with a sound, a sound in upper case, a text file, a FIFO and a sub-folder; a home apart.
struct Folders
{
    Folders()
    {
        shown.createDirectory();
        home.createDirectory();
        // File::create also makes missing parent folders, so sub and sub/deep come from the last
        // two names, and home/Music from the tune below.
        for (auto name : {"kick.wav", "LOUD.MP3", "notes.txt", "sub/snare.flac", "sub/deep/hat.ogg"})
            shown.getChildFile (name).create();
        home.getChildFile ("Music/tune.opus").create();
        // Named like a sound, but reading it would wait for a writer.
        mkfifo (shown.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600);
    }
    // Declared first because the initialisers of shown and home below are built from it.
    rig::TempFolder root;
    juce::File shown = root / "shown", home = root / "home";
};
} // namespace

TEST (ImportDialogModel, TypedPathsResolveFromTheRootHomeOrTheShownFolder)
{
    Folders f;
    const ImportDialogModel model (f.shown, f.home);
    // Blank text resolves to a default File and outer spaces are dropped. The home is the one
    // handed to the model, so the ~ rows do not depend on the user's own. "../home/Music" works
    // because shown and home are siblings under root.
    const struct
    {
        const char* typed;
        juce::File expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"kick.wav", f.shown.getChildFile ("kick.wav")},
        {"  sub/snare.flac ", f.shown.getChildFile ("sub/snare.flac")},
        {"../home/Music", f.home.getChildFile ("Music")},
        {"~", f.home},
        {"~/Music/tune.opus", f.home.getChildFile ("Music/tune.opus")},
        {"/tmp", juce::File ("/tmp")},
    };
    for (const auto& c : cases)
        EXPECT_EQ (model.resolve (c.typed), c.expected) << c.typed;
}

TEST (ImportDialogModel, ATypedFolderOpensASoundImportsAndAnythingElseSaysWhyInOneSentence)
{
    Folders f;
    const ImportDialogModel model (f.shown, f.home);
    using Kind = ImportDialogModel::Answer::Kind;
    const struct
    {
        const char* typed;
        Kind kind;
        const char* error;
    } cases[] = {
        {"", Kind::nothing, ""},
        {"sub", Kind::openFolder, ""},
        {"~", Kind::openFolder, ""},
        {"kick.wav", Kind::import, ""},
        {"LOUD.MP3", Kind::import, ""},
        {"~/Music/tune.opus", Kind::import, ""},
        {"notes.txt", Kind::error, "notes.txt is not a sound or video file the import reads"},
        {"pipe.wav", Kind::error, "pipe.wav is not a sound or video file the import reads"},
        {"gone.wav", Kind::error, "There is no file or folder at "},
    };
    for (const auto& c : cases)
    {
        const auto answer = model.answerTyped (c.typed);
        EXPECT_EQ (answer.kind, c.kind) << c.typed;
        // The expected text is a prefix. An empty one matches any string, so the rows without an
        // error test the kind alone, and the gone.wav row leaves its path to the exact comparison
        // after the loop.
        EXPECT_TRUE (answer.error.startsWith (c.error)) << c.typed << ": " << answer.error;
        if (c.kind == Kind::error)
        {
            EXPECT_FALSE (answer.error.containsChar ('\n'));
        }
    }
    EXPECT_EQ (model.answerTyped ("gone.wav").error,
               "There is no file or folder at " + f.shown.getChildFile ("gone.wav").getFullPathName());
}

TEST (ImportDialogModel, OnlyRegularFilesOfTheImportPatternsAreOffered)
{
    Folders f;
    // A folder with a sound's extension, to show that a matching name is not enough.
    f.shown.getChildFile ("folder.wav").createDirectory();
    const auto fifo = f.shown.getChildFile ("pipe.wav");
    // Without this, a FIFO that was never made would be refused merely for being missing, and the
    // check below would prove nothing.
    ASSERT_TRUE (fifo.exists());

    EXPECT_TRUE (ImportDialogModel::isImportable (f.shown.getChildFile ("kick.wav")));
    EXPECT_TRUE (ImportDialogModel::isImportable (f.shown.getChildFile ("LOUD.MP3")));
    EXPECT_FALSE (ImportDialogModel::isImportable (f.shown.getChildFile ("notes.txt")));
    EXPECT_FALSE (ImportDialogModel::isImportable (f.shown.getChildFile ("folder.wav")));
    EXPECT_FALSE (ImportDialogModel::isImportable (f.shown.getChildFile ("missing.wav")));
    EXPECT_FALSE (ImportDialogModel::isImportable (fifo));
    for (auto name : {"a.aiff", "a.aif", "a.aifc", "a.mp2", "a.w64", "a.ogg", "a.mp4", "a.m4v", "a.mov", "a.webm",
                      "a.mkv", "a.avi", "a.wmv", "a.flv", "a.mpg", "a.mpeg", "a.ts", "a.3gp"})
    {
        f.shown.getChildFile (name).create();
        EXPECT_TRUE (ImportDialogModel::isImportable (f.shown.getChildFile (name))) << name;
    }
    // The dialog offers what a drop takes and the import reads, from the one list.
    for (const auto* kinds : {&importedSoundExtensions(), &importedVideoExtensions()})
        for (const auto& extension : *kinds)
        {
            // The upper-case extension also checks that matching ignores case. The file has to be
            // created, as a missing one is refused whatever its name.
            const auto file = f.shown.getChildFile ("every." + extension.toUpperCase());
            file.create();
            EXPECT_TRUE (ImportDialogModel::isImportable (file)) << extension;
            EXPECT_TRUE (isInterestingFileDrop ({file.getFullPathName()})) << extension;
        }
}

TEST (ImportDialogModel, ChosenEntriesKeepTheirOrderAndOneFolderOpens)
{
    Folders f;
    const auto kick = f.shown.getChildFile ("kick.wav"), loud = f.shown.getChildFile ("LOUD.MP3");
    const auto text = f.shown.getChildFile ("notes.txt"), sub = f.shown.getChildFile ("sub");

    // The text file and the folder are passed over without an error because sounds remain. The
    // answer keeps the order given, loud before kick, not the alphabetical one.
    const auto mixed = ImportDialogModel::answerChosen ({loud, text, sub, kick});
    EXPECT_EQ (mixed.files, (juce::Array<juce::File>{loud, kick}));
    EXPECT_TRUE (mixed.error.isEmpty());

    const auto folder = ImportDialogModel::answerChosen ({sub});
    EXPECT_TRUE (folder.files.isEmpty());
    EXPECT_EQ (folder.folder, sub);

    // Nothing chosen, no importable file, and two folders, where neither can be picked to open.
    // The first element spells out its type because the bare braces after it cannot supply one for
    // the loop.
    for (const auto& entries : {juce::Array<juce::File>{}, {text}, {sub, f.home}})
    {
        const auto none = ImportDialogModel::answerChosen (entries);
        EXPECT_TRUE (none.files.isEmpty());
        EXPECT_EQ (none.folder, juce::File());
        EXPECT_EQ (none.error, "Choose a sound or video file to import");
    }
}

TEST (ImportDialogModel, AMissingStartFolderShowsTheNearestFolderAboveIt)
{
    Folders f;
    // Both gone and deeper are missing, so the search climbs two levels to reach shown.
    EXPECT_EQ (ImportDialogModel (f.shown.getChildFile ("gone/deeper"), f.home).getFolder(), f.shown);
    EXPECT_EQ (ImportDialogModel (juce::File(), f.home).getFolder(), f.home);

    ImportDialogModel model (f.shown, f.home);
    // A file is refused as a folder, and the model stays where it was.
    EXPECT_FALSE (model.openFolder (f.shown.getChildFile ("kick.wav")));
    EXPECT_EQ (model.getFolder(), f.shown);
    model.goUp();
    EXPECT_EQ (model.getFolder(), f.root.get());
    ImportDialogModel top (juce::File ("/"), f.home);
    EXPECT_FALSE (top.canGoUp());
}

namespace
{
// Runs a real dialog on the Folders tree. Members are destroyed in reverse order, so the dialog
// goes before the folders it lists, and JUCE shuts down last.
class ImportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        dialog = std::make_unique<ImportDialog> (f.shown);
        dialog->onImport = [this] (const juce::StringArray& paths) { imported.push_back (paths); };
        // A fatal failure in SetUp keeps the test body from running, so no test starts on a
        // half-loaded list.
        ASSERT_TRUE (listed());
    }

    bool listed()
    {
        const bool done = rig::runMessagesUntil ([this] { return !dialog->getContents().isStillLoading(); }, 10000);
        // The list hears of the folder's last change through a message, and the first one it hears
        // for a new folder clears the choice: it has to arrive before a test chooses.
        rig::runMessagesUntil ({}, 300);
        // Brings the list's rows in line with the loaded contents, since tests select by row
        // index.
        dialog->getList().updateContent();
        return done;
    }

    // Hands the key straight to the field, so no keyboard focus is needed. setText replaces
    // whatever was left from an earlier call.
    void type (const juce::String& text)
    {
        dialog->getPathField().setText (text);
        dialog->getPathField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        rig::runMessagesUntil ({}, 100); // the field tells of its text and of Return through messages
    }

    juce::StringArray shownNames()
    {
        juce::StringArray names;
        for (int i = 0; i < dialog->getContents().getNumFiles(); ++i)
            names.add (dialog->getContents().getFile (i).getFileName());
        // Sorting without regard to case makes the result independent of the list's own order and
        // puts LOUD.MP3 between kick.wav and sub.
        names.sort (true);
        return names;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    Folders f;
    std::unique_ptr<ImportDialog> dialog;
    // One element for each onImport call, so its size counts imports and each element holds the
    // paths of one import.
    std::vector<juce::StringArray> imported;
};
} // namespace

TEST_F (ImportDialogTest, TheListOffersFoldersAndImportableFilesOnly)
{
    // notes.txt and pipe.wav are left out, and the contents of sub are not listed at this level.
    EXPECT_EQ (shownNames(), (juce::StringArray{"kick.wav", "LOUD.MP3", "sub"}));
}

TEST_F (ImportDialogTest, ATypedPathOpensAFolderOrImportsAFileLikeAClick)
{
    type ("sub");
    EXPECT_EQ (dialog->getModel().getFolder(), f.shown.getChildFile ("sub"));
    EXPECT_TRUE (dialog->getPathField().isEmpty());
    // Opening sub starts a new listing, so the names can be compared only once it has loaded.
    ASSERT_TRUE (listed());
    EXPECT_EQ (shownNames(), (juce::StringArray{"deep", "snare.flac"})) << shownNames().joinIntoString (",");
    EXPECT_TRUE (imported.empty());

    // The bare name now resolves from sub, which the step before opened.
    type ("snare.flac");
    ASSERT_EQ (dialog->getErrorText(), "");
    ASSERT_EQ (imported.size(), 1u);
    EXPECT_EQ (imported[0], juce::StringArray{f.shown.getChildFile ("sub/snare.flac").getFullPathName()});

    type ("nothing-here.wav");
    EXPECT_EQ (imported.size(), 1u);
    EXPECT_TRUE (dialog->getErrorText().startsWith ("There is no file or folder at "));
    // An edit to the text, without Return, is enough to clear the error.
    dialog->getPathField().insertTextAtCaret ("x");
    rig::runMessagesUntil ({}, 100);
    EXPECT_TRUE (dialog->getErrorText().isEmpty());

    // A full path imports from shown although the dialog still shows sub.
    type (f.shown.getChildFile ("kick.wav").getFullPathName());
    ASSERT_EQ (imported.size(), 2u);
    EXPECT_EQ (imported[1], juce::StringArray{f.shown.getChildFile ("kick.wav").getFullPathName()});

    int cancelled = 0;
    dialog->onCancel = [&cancelled] { ++cancelled; };
    dialog->getPathField().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    rig::runMessagesUntil ({}, 100);
    EXPECT_EQ (cancelled, 1) << "Escape in the path field is Cancel";
    EXPECT_EQ (imported.size(), 2u);
}

TEST_F (ImportDialogTest, SeveralChosenFilesImportTogether)
{
    // A path typed and left in the field gives way to the files picked after it.
    dialog->getPathField().setText ("nothing-here.wav");
    auto& list = dialog->getList();
    juce::SparseSet<int> rows;
    // Contents index and list row are the same number. The range is half-open, so {i, i + 1} adds
    // just row i; skipping sub leaves the two sounds.
    for (int i = 0; i < dialog->getContents().getNumFiles(); ++i)
        if (!dialog->getContents().getFile (i).isDirectory())
            rows.addRange ({i, i + 1});
    list.setSelectedRows (rows);
    ASSERT_EQ (list.getNumSelectedFiles(), 2);
    EXPECT_TRUE (dialog->getPathField().isEmpty());
    // triggerClick only posts the click, so the import happens while the messages below run.
    dialog->getImportButton().triggerClick();
    rig::runMessagesUntil ([this] { return !imported.empty(); }, 2000);
    ASSERT_EQ (imported.size(), 1u) << dialog->getErrorText();
    // One call carries both paths; their order is left open.
    EXPECT_EQ (imported[0].size(), 2);
    EXPECT_TRUE (imported[0].contains (f.shown.getChildFile ("kick.wav").getFullPathName()));
    EXPECT_TRUE (imported[0].contains (f.shown.getChildFile ("LOUD.MP3").getFullPathName()));
}
