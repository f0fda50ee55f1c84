#include "commands/window-keys.h"

#include <gtest/gtest.h>

TEST (WindowKeys, ChordsHeldKeysAndClipboardChoices)
{
    using Mods = juce::ModifierKeys;
    EXPECT_TRUE (
        chordMatches ("command+shift+z", juce::KeyPress ('Z', Mods::commandModifier | Mods::shiftModifier, 0)));
    EXPECT_FALSE (chordMatches ("command+z", juce::KeyPress ('z', Mods::commandModifier | Mods::shiftModifier, 0)));
    EXPECT_TRUE (chordMatches ("f12", juce::KeyPress (juce::KeyPress::F12Key)));
    EXPECT_TRUE (chordMatches ("alt+left", juce::KeyPress (juce::KeyPress::leftKey, Mods::altModifier, 0)));
    EXPECT_FALSE (chordMatches ("", juce::KeyPress ('a')));
    EXPECT_EQ (chordDisplayText (""), juce::String ("None"));
    // Status sentences name chords in the display form the hotkey window shows.
    EXPECT_EQ (chordDisplayText ("command+d"), juce::String ("Ctrl + D"));
    EXPECT_EQ (chordDisplayText ("command+shift+z"), juce::String ("Ctrl + Shift + Z"));

    MainWindowKeys keys;
    juce::String status;
    bool inText = false, held = false, rollOpen = false, seqOpen = false, rollSelection = false;
    bool notesCopied = false, stepsCopied = false;
    int plays = 0, pauses = 0, screenshots = 0, renames = 0, pastedNotes = 0, pastedSteps = 0;
    keys.setStatus = [&status] (const juce::String& text, bool) { status = text; };
    keys.textFieldFocused = [&inText] { return inText; };
    keys.isHeld = [&held] (int) { return held; };
    keys.currentRow = [] { return 0; };
    keys.rowIsPlayingUnpaused = [&plays, &pauses] { return plays > pauses; };
    keys.playRow = [&plays] { ++plays; };
    keys.togglePause = [&pauses] { ++pauses; };
    keys.takeScreenshot = [&screenshots] { ++screenshots; };
    keys.renameSelectedClip = [&renames] { ++renames; };
    keys.rollOpen = [&rollOpen] { return rollOpen; };
    keys.seqOpen = [&seqOpen] { return seqOpen; };
    keys.rollHasSelection = [&rollSelection] { return rollSelection; };
    keys.notesCopied = [&notesCopied] { return notesCopied; };
    keys.stepsCopied = [&stepsCopied] { return stepsCopied; };
    keys.copySteps = [] { return true; };
    keys.seqHasSelection = [] { return true; };
    keys.pasteNotes = [&pastedNotes] { return ++pastedNotes > 0; };
    keys.pasteSteps = [&pastedSteps] { return ++pastedSteps > 0; };

    // Holding space plays once; a release and a new press pause.
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    held = true;
    EXPECT_TRUE (keys.keyPressed (space));
    EXPECT_TRUE (keys.keyPressed (space));
    EXPECT_EQ (plays, 1);
    held = false;
    keys.keyStateChanged();
    EXPECT_TRUE (keys.keyPressed (space));
    EXPECT_EQ (pauses, 1);

    // In a text field "command+r" does nothing here and "f12" still acts.
    inText = true;
    EXPECT_FALSE (keys.keyPressed (juce::KeyPress ('r', Mods::commandModifier, 0)));
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress (juce::KeyPress::F12Key)));
    EXPECT_EQ (renames, 0);
    EXPECT_EQ (screenshots, 1);
    EXPECT_FALSE (keys.keyPressed (space));
    inText = false;

    const juce::KeyPress copy ('c', Mods::commandModifier, 0), paste ('v', Mods::commandModifier, 0);
    rollOpen = true;
    EXPECT_TRUE (keys.keyPressed (copy));
    EXPECT_EQ (status, juce::String ("Select notes or steps to copy."));
    rollOpen = false;
    EXPECT_TRUE (keys.keyPressed (copy));
    EXPECT_EQ (status, "Ctrl + D duplicates the selected clip.");
    keys.chords[MainWindowKeys::duplicate] = {};
    EXPECT_TRUE (keys.keyPressed (copy));
    EXPECT_EQ (status, juce::String ("None duplicates the selected clip."));

    // After copying steps, paste goes to the steps while the sequencer is open, else the notes.
    seqOpen = true;
    EXPECT_TRUE (keys.keyPressed (copy));
    EXPECT_EQ (keys.lastCopySource, 2);
    rollOpen = notesCopied = stepsCopied = true;
    EXPECT_TRUE (keys.keyPressed (paste));
    EXPECT_EQ (pastedSteps, 1);
    seqOpen = false;
    EXPECT_TRUE (keys.keyPressed (paste));
    EXPECT_EQ (pastedNotes, 1);
    rollOpen = false;
    EXPECT_TRUE (keys.keyPressed (paste));
    EXPECT_EQ (status, juce::String ("Copy notes or steps before pasting."));
}

// A drum pad or the beat shown in the waveform strip takes the play key before the highlighted
// row, with no row as well; a strip that shows a clip leaves the key to the row.
TEST (WindowKeys, ThePlayKeyGoesToThePadTheStripShows)
{
    MainWindowKeys keys;
    bool stripShowsPad = true, rowThere = false;
    int stripKeys = 0, rowPlays = 0;
    keys.isHeld = [] (int) { return false; };
    keys.currentRow = [&rowThere] { return rowThere ? 0 : -1; };
    keys.stripPlayKey = [&] { return stripShowsPad && ++stripKeys > 0; };
    keys.rowIsPlayingUnpaused = [] { return false; };
    keys.playRow = [&rowPlays] { ++rowPlays; };
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    const struct
    {
        bool pad, row, taken;
        int stripKeys, rowPlays;
    } cases[] = {
        {true, false, true, 1, 0},
        {true, true, true, 2, 0},
        {false, true, true, 2, 1},
        {false, false, false, 2, 1},
    };
    for (const auto& c : cases)
    {
        stripShowsPad = c.pad;
        rowThere = c.row;
        keys.keyStateChanged();
        EXPECT_EQ (keys.keyPressed (space), c.taken) << c.pad << c.row;
        EXPECT_EQ (stripKeys, c.stripKeys) << c.pad << c.row;
        EXPECT_EQ (rowPlays, c.rowPlays) << c.pad << c.row;
    }

    // While a take records the key is the take's, whatever the strip shows.
    keys.recordingRuns = [] { return true; };
    stripShowsPad = true;
    keys.keyStateChanged();
    EXPECT_FALSE (keys.keyPressed (space));
    EXPECT_EQ (stripKeys, 2);
}
