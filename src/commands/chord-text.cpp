/*
 * Converts key and mouse chords between text and structs. The parsers lower-case the text, split
 * it at "+" and sort each word into a modifier or an action; one unknown word rejects the whole
 * text in favour of the fallback. toText and toDisplayText go the other way through join, which
 * fixes the modifier order, so parsing and writing again brings different spellings to one form.
 * The helpers at the end parse with an empty fallback and read an empty chord as "did not parse".
 */
#include "commands/chord-text.h"

namespace
{
const char* const namedKeys[] = {"space", "tab",   "delete", "backspace", "left",   "right",   "up",
                                 "down",  "enter", "home",   "end",       "pageup", "pagedown"};

// Every word between "+" signs, trimmed; two signs in a row or one at an end give an empty word.
juce::StringArray splitWords (const juce::String& text)
{
    // "ctrl++z" gives "ctrl", "" and "z", and an empty text gives one empty word. The parsers know
    // no empty word, so a stray sign rejects the chord.
    juce::StringArray words;
    int from = 0;
    for (;;)
    {
        const int at = text.indexOfChar (from, '+');
        words.add (text.substring (from, at < 0 ? text.length() : at).trim());
        if (at < 0)
            return words;
        from = at + 1;
    }
}

juce::String join (bool ctrl, bool shift, bool alt, const juce::String& last, bool display)
{
    juce::StringArray words;
    if (ctrl)
        words.add (display ? "Ctrl" : "command");
    if (shift)
        words.add (display ? "Shift" : "shift");
    if (alt)
        words.add (display ? "Alt" : "alt");
    words.add (last);
    return words.joinIntoString (display ? " + " : "+");
}

bool isFKeyName (const juce::String& name)
{
    // Tests the shape only: "f99" passes, while the letter "f" does not because a digit must
    // follow. The range is checked in isValidKeyName.
    return name.length() >= 2 && name[0] == 'f' && name.substring (1).containsOnly ("0123456789");
}
} // namespace

juce::String normalizeKeyName (const juce::String& word)
{
    auto name = word.trim().toLowerCase();
    return name == "return" ? juce::String ("enter") : name;
}

bool isValidKeyName (const juce::String& word)
{
    const auto name = normalizeKeyName (word);
    if (name.length() == 1)
    {
        const auto c = name[0];
        // Only ASCII letters and digits count as single-character keys; punctuation is refused,
        // "+" among them, which could not survive the split.
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    }
    for (auto* named : namedKeys)
        if (name == named)
            return true;
    if ((name.length() == 2 || name.length() == 3) && isFKeyName (name))
    {
        const int n = name.substring (1).getIntValue();
        // Rebuilding the name from its number refuses leading zeros: "f01" reads as 1, but "f1" is
        // not "f01". "f16" passes and "f17" does not.
        return n >= 1 && n <= 16 && name == "f" + juce::String (n);
    }
    return false;
}

juce::String keyDisplayName (const juce::String& keyName)
{
    if (keyName == "pageup")
        return "Page Up";
    if (keyName == "pagedown")
        return "Page Down";
    if (keyName.length() == 1 || isFKeyName (keyName))
        return keyName.toUpperCase();
    return keyName.substring (0, 1).toUpperCase() + keyName.substring (1);
}

juce::String KeyChord::toText() const
{
    return join (ctrl, shift, alt, keyName, false);
}
juce::String KeyChord::toDisplayText() const
{
    return join (ctrl, shift, alt, keyDisplayName (keyName), true);
}

// Modifiers may come in any order and may repeat, but there is room for one key: "ctrl+a+b" gives
// the fallback because "b" finds keyName taken. Modifiers alone, as in "ctrl+shift", give it too.
// "Shift + Ctrl + Z" parses and is written back as "command+shift+z".
KeyChord parseKeyChord (const juce::String& text, const KeyChord& fallback)
{
    const auto lower = text.trim().toLowerCase();
    if (lower.isEmpty())
        return fallback;
    KeyChord chord;
    for (const auto& word : splitWords (lower))
    {
        if (word == "command" || word == "ctrl" || word == "cmd")
            chord.ctrl = true;
        else if (word == "shift")
            chord.shift = true;
        else if (word == "alt" || word == "option")
            chord.alt = true;
        else if (chord.keyName.isEmpty() && isValidKeyName (word))
            chord.keyName = normalizeKeyName (word);
        else
            return fallback;
    }
    return chord.keyName.isEmpty() ? fallback : chord;
}

juce::String MouseChord::toText() const
{
    // The wheel goes before the button when both are set. A chord with neither also reads "left",
    // so callers must test button and wheel to tell an empty chord from a left click.
    const char* action = wheel == 1    ? "wheelup"
                         : wheel == 2  ? "wheeldown"
                         : button == 2 ? "right"
                         : button == 3 ? "middle"
                                       : "left";
    return join (ctrl, shift, alt, action, false);
}

juce::String MouseChord::toDisplayText() const
{
    const char* action = wheel == 1    ? "scroll up"
                         : wheel == 2  ? "scroll down"
                         : button == 2 ? "right click"
                         : button == 3 ? "middle click"
                                       : "left click";
    return join (ctrl, shift, alt, action, true);
}

// Unlike a key, a later button word replaces an earlier one, so "left+right" is button 2. Button
// and wheel are set separately: "left+wheelup" keeps both, and toText then writes "wheelup".
MouseChord parseMouseChord (const juce::String& text, const MouseChord& fallback)
{
    const auto lower = text.trim().toLowerCase();
    if (lower.isEmpty())
        return fallback;
    MouseChord chord;
    for (const auto& word : splitWords (lower))
    {
        if (word == "command" || word == "ctrl" || word == "cmd")
            chord.ctrl = true;
        else if (word == "shift")
            chord.shift = true;
        else if (word == "alt")
            chord.alt = true;
        else if (word == "left")
            chord.button = 1;
        else if (word == "right")
            chord.button = 2;
        else if (word == "middle")
            chord.button = 3;
        else if (word == "wheelup" || word == "scrollup")
            chord.wheel = 1;
        else if (word == "wheeldown" || word == "scrolldown")
            chord.wheel = 2;
        else
            return fallback;
    }
    return chord.button != 0 || chord.wheel != 0 ? chord : fallback;
}

juce::String hotkeyDisplayText (const juce::String& storedChord)
{
    // The empty fallback makes a failed parse visible as an empty keyName, and the stored text is
    // then shown as it stands.
    const auto chord = parseKeyChord (storedChord, {});
    return chord.keyName.isEmpty() ? storedChord : chord.toDisplayText();
}

juce::String mouseDisplayText (const juce::String& storedChord)
{
    const auto chord = parseMouseChord (storedChord, {});
    return chord.button == 0 && chord.wheel == 0 ? storedChord : chord.toDisplayText();
}

bool chordFiresInTextFields (const juce::String& storedChord)
{
    const auto chord = parseKeyChord (storedChord, {});
    // Shift alone is not enough, as it types capitals: "shift+a" gives false, "f5" and "alt+a"
    // give true. Text that does not parse gives an empty chord, hence false.
    return chord.ctrl || chord.alt || isFKeyName (chord.keyName);
}
