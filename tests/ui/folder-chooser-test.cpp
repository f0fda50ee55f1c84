#include "ui/folder-chooser.h"

#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
juce::TextEditor* nameBox (FolderChooserPanel& panel)
{
    for (auto* child : panel.getBrowser().getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            return box;
    return nullptr;
}
} // namespace

// What the folder box names when Choose is pressed: the shown folder, a folder in it or one by its
// full path, made when it is not there yet. Choose is never greyed by what is typed; a file or a
// folder that cannot be made says why and chooses nothing.
TEST (FolderChooser, ChooseTakesTheTypedFolderAndMakesAMissingOne)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    (root / "there").createDirectory();
    (root / "song.wav").replaceWithText ("x");
    FolderChooserPanel panel (root.get());
    auto* box = nameBox (panel);
    ASSERT_NE (box, nullptr);
    juce::File chosen;
    int answers = 0;
    panel.onChosen = [&] (const juce::File& folder)
    {
        chosen = folder;
        ++answers;
    };

    const struct
    {
        juce::String typed;
        juce::File folder; // none: nothing is chosen
        juce::String error;
    } cases[] = {
        {"", root.get(), ""},
        {"there", root / "there", ""},
        {"new one", root / "new one", ""},
        {(root / "deep/er").getFullPathName(), root / "deep/er", ""},
        {"song.wav", {}, "That is a file. Choose a folder."},
        // A parent that is a file is named, not "File exists".
        {"song.wav/inner", {}, "Could not use that folder: " + (root / "song.wav").getFullPathName() + " is a file"},
        // A missing name that reads as a file's is made only when Choose is pressed again.
        {"take.wav", {}, "No folder take.wav here. Choose again to make it."},
        {"take.wav", root / "take.wav", ""},
        {"v1.2", root / "v1.2", ""},
        {"/proc/nope/x", {}, "Could not use that folder: "},
    };
    for (const auto& c : cases)
    {
        chosen = juce::File();
        answers = 0;
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_TRUE (panel.getChooseButton().isEnabled()) << c.typed;
        panel.getChooseButton().triggerClick();
        rig::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (answers, c.folder == juce::File() ? 0 : 1) << c.typed;
        EXPECT_EQ (chosen, c.folder) << c.typed;
        EXPECT_TRUE (panel.getErrorText().startsWith (c.error)) << c.typed << ": " << panel.getErrorText();
        if (c.folder != juce::File())
            EXPECT_TRUE (c.folder.isDirectory()) << c.typed;
    }

    // The box losing the focus to Choose (which the browser reports as a selection change, after
    // a quick click has been answered) leaves the refusal standing.
    box->setText ("/proc/nope/y", juce::sendNotificationSync);
    panel.getChooseButton().triggerClick();
    panel.getBrowser().selectionChanged();
    EXPECT_TRUE (panel.getErrorText().startsWith ("Could not use that folder: ")) << panel.getErrorText();

    // Enter in the box chooses as Choose does.
    box->setText ("by enter", juce::sendNotificationSync);
    box->onReturnKey();
    EXPECT_EQ (chosen, root / "by enter");
}

// The chooser answers once its window has gone, so the answer may let go of the chooser; a
// cancel answers with no folder.
TEST (FolderChooser, TheAnswerComesAfterTheWindowHasGone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    for (const bool cancel : {false, true})
    {
        auto chooser = std::make_unique<FolderChooser> ("Export drums", root.get());
        bool answered = false;
        juce::File answer{"/unset"};
        chooser->launchAsync (nullptr,
                              [&] (const juce::File& folder)
                              {
                                  answered = true;
                                  answer = folder;
                                  EXPECT_FALSE (chooser->isOpen());
                                  chooser.reset();
                              });
        ASSERT_TRUE (chooser->isOpen());
        auto* panel = chooser->getPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isShowing());
        if (cancel)
            panel->onCancel();
        else
            panel->getChooseButton().triggerClick();
        EXPECT_FALSE (answered) << "not from inside the window's own button";
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return answered; }, 5000));
        EXPECT_EQ (answer, cancel ? juce::File() : root.get());
        EXPECT_EQ (chooser, nullptr);
    }
}
