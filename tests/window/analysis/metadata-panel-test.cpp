/*
 * Checks a panel of label and value pairs for one sample, shown for reading or for editing, and
 * the window around it. The reading form cleans the pairs it is given; the editing form turns them
 * into rows, and the text in those rows is read back as pairs. Tests change the rows directly and
 * then ask the panel what it holds, while the close by Escape also needs the message loop to run.
 */
#include "window/analysis/metadata-panel.h"

#include "platform/x11-atoms.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class MetadataPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
    }
    // Built before SetUp runs and destroyed after the test body, so JUCE outlives the components a
    // test makes.
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (MetadataPanelTest, ReadingOnlyShowsCleanLinesOrSaysThereAreNone)
{
    MetadataPanel empty ("c1", "Kick", {}, false);
    EXPECT_EQ (empty.getNoteLabel().getText(), "No metadata on this sample.");
    EXPECT_TRUE (empty.getTags().empty());
    EXPECT_FALSE (empty.getAddButton().isVisible());

    const juce::String longLabel = juce::String::repeatedString ("L", 60);
    // Four pairs go in and two come out: the one with no label and the one with a blank value are
    // dropped.
    MetadataPanel view ("c1", "Kick", {{"Title", " Two\r\nlines "}, {"", "no label"}, {longLabel, "x"}, {"Key", " "}},
                        false);
    EXPECT_EQ (view.getNoteLabel().getText(), "Reading only.");
    ASSERT_EQ (view.getTags().size(), 2u);
    // The outer spaces go, and CR and LF each become a space, hence two between the words.
    EXPECT_EQ (view.getTags()[0].value, "Two  lines");
    EXPECT_EQ (view.getTags()[1].label.length(), 48);
    EXPECT_FALSE (view.hasIncompleteRow());
}

TEST_F (MetadataPanelTest, EditingRowsUpToFortyAndReadingThemBack)
{
    MetadataPanel panel ("c1", "Kick", {}, true);
    EXPECT_EQ (panel.getNoteLabel().getText(), "Edits here are kept, including Type, BPM, Key, Rate, and Bit.");
    ASSERT_EQ (panel.getNumRows(), 1); // an empty list gives one empty row
    EXPECT_TRUE (panel.getAddButton().isEnabled());

    // Starts at 1 because the empty row already counts, so 39 more fill the panel.
    for (int i = 1; i < MetadataPanel::maxRows; ++i)
        panel.addRow ("Tag " + juce::String (i), "v", false);
    EXPECT_EQ (panel.getNumRows(), 40);
    EXPECT_FALSE (panel.getAddButton().isEnabled());
    panel.addRow ("One more", "v", false);
    EXPECT_EQ (panel.getNumRows(), 40);
    panel.removeRow (&panel.getRow (5));
    EXPECT_EQ (panel.getNumRows(), 39);
    EXPECT_TRUE (panel.getAddButton().isEnabled());

    // The empty first row is left out of the lines and does not count as incomplete.
    EXPECT_EQ (panel.getTags().size(), 38u);
    EXPECT_FALSE (panel.hasIncompleteRow());
    // A label alone or a value alone makes a row incomplete, but the label "description" may stand
    // without a value.
    panel.getRow (0).getNameBox().setText ("Mood");
    EXPECT_TRUE (panel.hasIncompleteRow());
    panel.getRow (0).getNameBox().setText ("description");
    EXPECT_FALSE (panel.hasIncompleteRow());
    panel.getRow (0).getNameBox().setText ("");
    panel.getRow (0).getValueBox().setText ("a value");
    EXPECT_TRUE (panel.hasIncompleteRow());

    // Typing is limited to 48 and 2000 characters.
    auto& value = panel.getRow (1).getValueBox();
    // Inserting at the caret passes through the editor's input limit, which setText does not, so
    // the box is emptied first and then filled that way.
    value.setText ({});
    value.insertTextAtCaret (juce::String::repeatedString ("w", 2100));
    EXPECT_EQ (value.getText().length(), 2000);
}

TEST_F (MetadataPanelTest, RowsGrowWithTheirTextUpToALimit)
{
    EXPECT_EQ (MetadataPanel::rowHeightFor ("short", 480), 30);
    const auto tall = MetadataPanel::rowHeightFor (juce::String::repeatedString ("word ", 200), 480);
    EXPECT_GT (tall, 60);
    EXPECT_LE (tall, 640);
    EXPECT_EQ (MetadataPanel::rowHeightFor (juce::String::repeatedString ("word ", 2000), 480), 640);
    EXPECT_EQ (MetadataPanel::lineHeightFor ("short", 480), 22);

    MetadataPanel panel ("c1", "Kick", {{"Lyrics", juce::String::repeatedString ("word ", 200)}}, true);
    panel.setSize (520, 420);
    // The height comes from the trimmed value at the row's own width, so the last repeat's
    // trailing space does not count.
    EXPECT_EQ (
        panel.getRow (0).getHeight(),
        MetadataPanel::rowHeightFor (juce::String::repeatedString ("word ", 200).trim(), panel.getRow (0).getWidth()));
}

TEST_F (MetadataPanelTest, TheWindowKeepsItsSizeWithinItsLimits)
{
    struct Case
    {
        int savedW, savedH, w, h;
    };
    for (const auto& c : {Case{300, 200, 440, 300}, Case{5000, 5000, 2400, 1600}, Case{700, 500, 700, 500}})
    {
        MetadataWindow window (nullptr, std::make_unique<MetadataPanel> ("c1", "Kick", FileTagList{}, true), nullptr,
                               c.savedW, c.savedH);
        EXPECT_EQ (window.getWidth(), c.w);
        EXPECT_EQ (window.getHeight(), c.h);
        int closes = 0;
        window.onClose = [&closes] { ++closes; };
        // Escape in a row closes as the button does (the editor posts its Escape to the loop).
        window.getPanel().getRow (0).getValueBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Waits up to about a second for the posted Escape and stops at the first close, so the
        // button's direct call below brings the count to exactly 2.
        for (int i = 0; i < 100 && closes == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        window.closeButtonPressed();
        EXPECT_EQ (closes, 2);
    }
}
