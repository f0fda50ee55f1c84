/*
 * Turns key presses and mouse input into chords and tests them against stored ones. Capturing and
 * matching both name a key through keyPressToKeyName, so the two sides cannot disagree about what
 * a press is called. Modifiers have to agree exactly, with ctrl standing for JUCE's command
 * modifier. The functions keep no state between calls, and only chordKeyIsDown asks the live
 * keyboard instead of an event.
 */
#include "commands/key-press-chords.h"

namespace
{
// An extra modifier breaks the match as much as a missing one, so a chord of Ctrl and Z does not
// fire on Ctrl, Shift and Z. The command modifier is Ctrl on Windows and Linux and Cmd on macOS.
bool sameModifiers (bool ctrl, bool shift, bool alt, const juce::ModifierKeys& mods)
{
    return ctrl == mods.isCommandDown() && shift == mods.isShiftDown() && alt == mods.isAltDown();
}

// The reverse of the named table in keyPressToKeyName, so a name changed in one must change in the
// other. 0 means the name is not in the list.
int namedKeyCode (const juce::String& name)
{
    static const std::pair<const char*, int> codes[] = {
        {"space", juce::KeyPress::spaceKey},
        {"tab", juce::KeyPress::tabKey},
        {"delete", juce::KeyPress::deleteKey},
        {"backspace", juce::KeyPress::backspaceKey},
        {"left", juce::KeyPress::leftKey},
        {"right", juce::KeyPress::rightKey},
        {"up", juce::KeyPress::upKey},
        {"down", juce::KeyPress::downKey},
        {"enter", juce::KeyPress::returnKey},
        {"home", juce::KeyPress::homeKey},
        {"end", juce::KeyPress::endKey},
        {"pageup", juce::KeyPress::pageUpKey},
        {"pagedown", juce::KeyPress::pageDownKey},
    };
    for (const auto& [text, code] : codes)
        if (name == text)
            return code;
    return 0;
}
} // namespace

juce::String keyPressToKeyName (const juce::KeyPress& press)
{
    const int code = press.getKeyCode();
    static const std::pair<int, const char*> named[] = {
        {juce::KeyPress::backspaceKey, "backspace"},
        {juce::KeyPress::tabKey, "tab"},
        {juce::KeyPress::returnKey, "enter"},
        {juce::KeyPress::spaceKey, "space"},
        {juce::KeyPress::pageUpKey, "pageup"},
        {juce::KeyPress::pageDownKey, "pagedown"},
        {juce::KeyPress::endKey, "end"},
        {juce::KeyPress::homeKey, "home"},
        {juce::KeyPress::leftKey, "left"},
        {juce::KeyPress::upKey, "up"},
        {juce::KeyPress::rightKey, "right"},
        {juce::KeyPress::downKey, "down"},
        {juce::KeyPress::deleteKey, "delete"},
    };
    if (code == juce::KeyPress::escapeKey)
        return {};
    for (const auto& [key, text] : named)
        if (code == key)
            return text;
    const int fKeys[] = {
        juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,  juce::KeyPress::F4Key,
        juce::KeyPress::F5Key,  juce::KeyPress::F6Key,  juce::KeyPress::F7Key,  juce::KeyPress::F8Key,
        juce::KeyPress::F9Key,  juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key,
        juce::KeyPress::F13Key, juce::KeyPress::F14Key, juce::KeyPress::F15Key, juce::KeyPress::F16Key};
    // The place in the list gives the number: index 11 is "f12".
    for (int i = 0; i < 16; ++i)
        if (code == fKeys[i])
            return "f" + juce::String (i + 1);
    // Number pad digits get the names of the ordinary digits, so a chord with 5 matches either
    // key.
    const int pads[] = {juce::KeyPress::numberPad0, juce::KeyPress::numberPad1, juce::KeyPress::numberPad2,
                        juce::KeyPress::numberPad3, juce::KeyPress::numberPad4, juce::KeyPress::numberPad5,
                        juce::KeyPress::numberPad6, juce::KeyPress::numberPad7, juce::KeyPress::numberPad8,
                        juce::KeyPress::numberPad9};
    for (int i = 0; i < 10; ++i)
        if (code == pads[i])
            return juce::String (i);
    // Letter codes are accepted in both cases and named in lower case, so 'Z' (90) becomes 'z'
    // (122).
    if (code >= 'A' && code <= 'Z')
        return juce::String::charToString ((juce::juce_wchar) (code - 'A' + 'a'));
    if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9'))
        return juce::String::charToString ((juce::juce_wchar)code);
    return {};
}

KeyChord keyChordFromKeyPress (const juce::KeyPress& press)
{
    KeyChord chord;
    chord.keyName = keyPressToKeyName (press);
    // Without a name the modifiers stay off, so Ctrl with Escape gives the same empty chord as
    // Escape alone.
    if (chord.keyName.isNotEmpty())
    {
        const auto mods = press.getModifiers();
        chord.ctrl = mods.isCommandDown();
        chord.shift = mods.isShiftDown();
        chord.alt = mods.isAltDown();
    }
    return chord;
}

juce::String keyPressChordText (const juce::KeyPress& press)
{
    const auto chord = keyChordFromKeyPress (press);
    return chord.keyName.isEmpty() ? juce::String() : chord.toText();
}

bool keyChordMatches (const KeyChord& chord, const juce::KeyPress& press)
{
    // The empty test matters: an unusable key also has an empty name, and would otherwise match a
    // chord that has no key.
    return chord.keyName.isNotEmpty() && keyPressToKeyName (press) == chord.keyName &&
           sameModifiers (chord.ctrl, chord.shift, chord.alt, press.getModifiers());
}

bool hotkeyMatches (const juce::String& storedChord, const juce::KeyPress& press)
{
    return keyChordMatches (parseKeyChord (storedChord, {}), press);
}

bool chordKeyIsDown (const juce::String& storedChord)
{
    const auto key = parseKeyChord (storedChord, {}).keyName;
    // Single characters come first, so "f" is taken as the letter and not as a function key. Both
    // cases are asked for, as keyPressToKeyName accepts both.
    if (key.length() == 1)
        return juce::KeyPress::isKeyCurrentlyDown ((int)key.toUpperCase()[0]) ||
               juce::KeyPress::isKeyCurrentlyDown ((int)key[0]);
    if (const int code = namedKeyCode (key))
        return juce::KeyPress::isKeyCurrentlyDown (code);
    // "f12" asks for F1Key + 11, which needs the function key codes to follow one another.
    if (key.startsWith ("f") && key.length() > 1)
        return juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::F1Key + key.substring (1).getIntValue() - 1);
    return false;
}

MouseChord mouseChordFromEvent (const juce::ModifierKeys& mods)
{
    MouseChord chord;
    chord.ctrl = mods.isCommandDown();
    chord.shift = mods.isShiftDown();
    chord.alt = mods.isAltDown();
    // Right wins over middle when both are down, and 1, the left button, is also the result when
    // neither is.
    chord.button = mods.isRightButtonDown() ? 2 : mods.isMiddleButtonDown() ? 3 : 1;
    return chord;
}

bool mouseChordMatchesPress (const MouseChord& chord, const juce::ModifierKeys& mods)
{
    if (chord.wheel != 0)
        return false;
    // Only the chord's own button is looked at; another button held with it does not prevent the
    // match.
    const bool button = (chord.button == 1 && mods.isLeftButtonDown()) ||
                        (chord.button == 2 && mods.isRightButtonDown()) ||
                        (chord.button == 3 && mods.isMiddleButtonDown());
    return button && sameModifiers (chord.ctrl, chord.shift, chord.alt, mods);
}

bool mouseChordMatchesWheel (const MouseChord& chord, const juce::ModifierKeys& mods, float deltaY)
{
    // The limit is far lower than the 0.2 of wheelChordText: choosing a chord takes a clear move,
    // using it only a slight one.
    if (chord.wheel == 0 || std::abs (deltaY) < 0.01f)
        return false;
    // Wheel 1 is up and needs a positive delta, wheel 2 is down and needs a negative one.
    if ((chord.wheel == 1 && deltaY <= 0.0f) || (chord.wheel == 2 && deltaY >= 0.0f))
        return false;
    return sameModifiers (chord.ctrl, chord.shift, chord.alt, mods);
}

bool mouseChordModifiersHeld (const MouseChord& chord, const juce::ModifierKeys& mods)
{
    // A chord without modifiers gives false, otherwise it would count as held whenever no modifier
    // is pressed.
    return (chord.ctrl || chord.shift || chord.alt) && sameModifiers (chord.ctrl, chord.shift, chord.alt, mods);
}

juce::String wheelChordText (const juce::ModifierKeys& mods, float deltaY)
{
    if (std::abs (deltaY) < 0.2f)
        return {};
    MouseChord chord;
    chord.ctrl = mods.isCommandDown();
    chord.shift = mods.isShiftDown();
    chord.alt = mods.isAltDown();
    // The limit above has already dropped 0, so what is not positive here is a real move down.
    chord.wheel = deltaY > 0.0f ? 1 : 2;
    return chord.toText();
}
