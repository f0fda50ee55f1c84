/*
 * Checks how chord texts are read, written back and matched against real input. Text goes through
 * parseKeyChord or parseMouseChord, which give a chord with a stored form and a display form, or
 * the caller's fallback if the text cannot be read. The later tests go the other way, from juce
 * key presses, mouse buttons and wheel moves to a match or to chord text.
 */
#include "commands/chord-text.h"
#include "commands/key-press-chords.h"

#include <gtest/gtest.h>

namespace
{
// Passed as the fallback. No text in the tables below spells this chord, so getting it back shows
// that parsing failed.
const KeyChord marker{false, false, false, "q"};
const MouseChord mouseMarker{false, false, false, 2, 0};
} // namespace

TEST (ChordText, KeyChordsParseToOneStoredAndDisplayForm)
{
    struct Case
    {
        const char* text;
        const char* stored;
        const char* display;
    };
    // Spaces, case, order and repeats do not matter: "cmd+shift+shift+z" becomes
    // "command+shift+z", with command ahead of shift. Aliases such as cmd, option and return are
    // stored under one name, so equal chords have equal text.
    const Case cases[] = {
        {"Ctrl + Z", "command+z", "Ctrl + Z"},
        {"shift+command+z", "command+shift+z", "Ctrl + Shift + Z"},
        {"cmd+shift+shift+z", "command+shift+z", "Ctrl + Shift + Z"},
        {"option+left", "alt+left", "Alt + Left"},
        {"return", "enter", "Enter"},
        {"  F16 ", "f16", "F16"},
        {"pagedown", "pagedown", "Page Down"},
        {"ctrl+alt+backspace", "command+alt+backspace", "Ctrl + Alt + Backspace"},
        {"5", "5", "5"},
    };
    for (const auto& c : cases)
    {
        const auto chord = parseKeyChord (c.text, marker);
        EXPECT_EQ (chord.toText(), c.stored) << c.text;
        EXPECT_EQ (chord.toDisplayText(), c.display) << c.text;
    }
}

TEST (ChordText, UnreadableKeyChordsGiveTheFallback)
{
    // Refused are texts with no key, with two keys or with an empty part between plus signs,
    // function keys outside f1 to f16 or with a leading zero, and keys that have no name here.
    // "ctrl" is an alias of command but "control" is not.
    for (const char* text : {"", "   ", "command+shift", "command+a+b", "command++z", "command+z+", "+z", "f17", "f0",
                             "f01", "escape", "insert", "ctrl+;", "wheelup", "control+z"})
        EXPECT_EQ (parseKeyChord (text, marker), marker) << text;
}

TEST (ChordText, KeyNames)
{
    EXPECT_TRUE (isValidKeyName ("f1"));
    EXPECT_TRUE (isValidKeyName ("F16"));
    EXPECT_TRUE (isValidKeyName ("Return"));
    EXPECT_FALSE (isValidKeyName ("f17"));
    EXPECT_FALSE (isValidKeyName ("ab"));
    EXPECT_EQ (keyDisplayName ("space"), "Space");
    EXPECT_EQ (keyDisplayName ("pageup"), "Page Up");
    EXPECT_EQ (keyDisplayName ("f12"), "F12");
    EXPECT_EQ (hotkeyDisplayText (""), "");
    // Text that is not a chord is shown as it stands instead of being blanked.
    EXPECT_EQ (hotkeyDisplayText ("not a chord"), "not a chord");
    // The chords that still act while a text field has focus are ones that type nothing; b and
    // space would be taken from the user's typing.
    EXPECT_TRUE (chordFiresInTextFields ("f12"));
    EXPECT_TRUE (chordFiresInTextFields ("alt+left"));
    EXPECT_FALSE (chordFiresInTextFields ("b"));
    EXPECT_FALSE (chordFiresInTextFields ("space"));
}

TEST (ChordText, MouseChords)
{
    struct Case
    {
        const char* text;
        const char* stored;
        const char* display;
    };
    // The left button gives way when another control is named: "left+wheelup" is stored as
    // "wheelup" and "left+middle" as "middle".
    const Case cases[] = {
        {"command+wheelup", "command+wheelup", "Ctrl + scroll up"},
        {"Shift + scrolldown", "shift+wheeldown", "Shift + scroll down"},
        {"left+wheelup", "wheelup", "scroll up"},
        {"left+middle", "middle", "middle click"},
        {"alt+right", "alt+right", "Alt + right click"},
    };
    for (const auto& c : cases)
    {
        const auto chord = parseMouseChord (c.text, mouseMarker);
        EXPECT_EQ (chord.toText(), c.stored) << c.text;
        EXPECT_EQ (chord.toDisplayText(), c.display) << c.text;
    }
    // "option+left" is refused here although the key parser reads it as "alt+left", so the two
    // parsers do not share all their words.
    for (const char* text : {"", "command", "option+left", "command++left", "left+", "z"})
        EXPECT_EQ (parseMouseChord (text, mouseMarker), mouseMarker) << text;
}

TEST (KeyPressChords, PressesMatchOnlyTheirOwnChord)
{
    const auto ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    // The letter comes as 'z' or 'Z'; whether shift belongs to the chord is decided by the
    // modifier flags, not by the case.
    const juce::KeyPress ctrlZ ('z', ctrl, 0), ctrlShiftZ ('Z', ctrl | shift, 0), plainZ ('z', 0, 0);
    EXPECT_TRUE (hotkeyMatches ("command+z", ctrlZ));
    EXPECT_TRUE (hotkeyMatches ("Ctrl + Z", ctrlZ));
    // Modifiers must match exactly, so one held in excess fails just as a missing one does.
    EXPECT_FALSE (hotkeyMatches ("command+z", ctrlShiftZ));
    EXPECT_FALSE (hotkeyMatches ("command+z", plainZ));
    EXPECT_TRUE (hotkeyMatches ("shift+command+z", ctrlShiftZ));
    EXPECT_TRUE (hotkeyMatches ("5", juce::KeyPress (juce::KeyPress::numberPad5)));
    EXPECT_TRUE (hotkeyMatches ("f16", juce::KeyPress (juce::KeyPress::F16Key)));
    // An empty text means no key is set and must not match a press.
    EXPECT_FALSE (hotkeyMatches ("", plainZ));

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    // A key without a name gives empty text, with modifiers or without, so a capture can tell that
    // it is unusable.
    EXPECT_EQ (keyPressToKeyName (escape), "");
    EXPECT_EQ (keyPressChordText (juce::KeyPress (juce::KeyPress::escapeKey, shift, 0)), "");
    EXPECT_EQ (keyPressChordText (juce::KeyPress (juce::KeyPress::insertKey)), "");
    EXPECT_EQ (keyPressChordText (juce::KeyPress (';', ctrl, 0)), "");
    EXPECT_EQ (keyPressChordText (juce::KeyPress ('Y', ctrl, 0)), "command+y");
    EXPECT_EQ (keyPressChordText (juce::KeyPress (juce::KeyPress::returnKey, shift, 0)), "shift+enter");
}

TEST (KeyPressChords, MouseInput)
{
    using M = juce::ModifierKeys;
    const auto wheelUp = parseMouseChord ("command+wheelup", {});
    EXPECT_TRUE (mouseChordMatchesWheel (wheelUp, M (M::commandModifier), 0.5f));
    EXPECT_FALSE (mouseChordMatchesWheel (wheelUp, M (M::commandModifier), -0.5f));
    // The sign of the wheel move gives the direction, and a move as small as 0.005 is ignored as
    // jitter.
    EXPECT_FALSE (mouseChordMatchesWheel (wheelUp, M (M::commandModifier), 0.005f));
    EXPECT_FALSE (mouseChordMatchesWheel (wheelUp, M(), 0.5f));
    EXPECT_TRUE (mouseChordModifiersHeld (wheelUp, M (M::commandModifier)));
    // A chord without modifiers reports false here even when none are held, so a true result means
    // that real modifiers are down.
    EXPECT_FALSE (mouseChordModifiersHeld (parseMouseChord ("middle", {}), M()));

    const auto middle = parseMouseChord ("middle", {});
    EXPECT_TRUE (mouseChordMatchesPress (middle, M (M::middleButtonModifier)));
    EXPECT_FALSE (mouseChordMatchesPress (middle, M (M::middleButtonModifier | M::shiftModifier)));
    // This text parses to plain "wheelup", so a press of the left button has nothing to match.
    EXPECT_FALSE (mouseChordMatchesPress (parseMouseChord ("left+wheelup", {}), M (M::leftButtonModifier)));

    EXPECT_EQ (mouseChordFromEvent (M (M::rightButtonModifier | M::altModifier)).toText(), "alt+right");
    EXPECT_EQ (mouseChordFromEvent (M (M::middleButtonModifier)).toText(), "middle");
    EXPECT_EQ (wheelChordText (M (M::commandModifier), 0.5f), "command+wheelup");
    EXPECT_EQ (wheelChordText (M(), -0.3f), "wheeldown");
    // Capturing a chord ignores a move of 0.1 but accepts 0.3, so a slight touch of the wheel does
    // not become a binding.
    EXPECT_EQ (wheelChordText (M(), 0.1f), "");
}
