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
