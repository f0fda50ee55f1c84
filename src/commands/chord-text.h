#pragma once

#include <juce_core/juce_core.h>

// Key and mouse chords as text. The stored form is lower-case words joined by "+",
// modifiers first in the order "command", "shift", "alt" ("command+shift+z",
// "command+wheelup"); the display form joins "Ctrl", "Shift", "Alt" and the key's
// display name with " + " ("Ctrl + Shift + Z"). Parsing never fails loudly: an
// unreadable text gives the fallback the caller passes.

struct KeyChord
{
    bool ctrl = false, shift = false, alt = false;
    juce::String keyName; // empty: no key

    juce::String toText() const;
    juce::String toDisplayText() const;
    bool operator== (const KeyChord& o) const
    {
        return ctrl == o.ctrl && shift == o.shift && alt == o.alt && keyName == o.keyName;
    }
};

struct MouseChord
{
    bool ctrl = false, shift = false, alt = false;
    int button = 0; // 0 none, 1 left, 2 right, 3 middle
    int wheel = 0;  // 0 none, 1 up, 2 down

    juce::String toText() const;
    juce::String toDisplayText() const;
    bool operator== (const MouseChord& o) const
    {
        return ctrl == o.ctrl && shift == o.shift && alt == o.alt && button == o.button && wheel == o.wheel;
    }
};

// Trimmed, lower case, "return" read as "enter".
juce::String normalizeKeyName (const juce::String& word);
bool isValidKeyName (const juce::String& word);
// "Page Up", "Z", "F12", "Space".
juce::String keyDisplayName (const juce::String& keyName);

KeyChord parseKeyChord (const juce::String& text, const KeyChord& fallback);
MouseChord parseMouseChord (const juce::String& text, const MouseChord& fallback);

// The display form, or the text unchanged when it does not parse (empty stays empty).
juce::String hotkeyDisplayText (const juce::String& storedChord);
juce::String mouseDisplayText (const juce::String& storedChord);

// True when the chord has Ctrl or Alt, or its key is an F-key: such chords act in text fields.
bool chordFiresInTextFields (const juce::String& storedChord);
