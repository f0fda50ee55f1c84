#pragma once

#include "commands/chord-text.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Key presses and mouse input against chord texts.

// The key name of a press, or empty when the key cannot be a hotkey (Escape, Insert,
// punctuation, keys past F16).
juce::String keyPressToKeyName (const juce::KeyPress& press);
// The press's chord; the modifiers count only when the key has a name.
KeyChord keyChordFromKeyPress (const juce::KeyPress& press);
// The stored text of a press's chord, empty for an unusable key.
juce::String keyPressChordText (const juce::KeyPress& press);

bool keyChordMatches (const KeyChord& chord, const juce::KeyPress& press);
bool hotkeyMatches (const juce::String& storedChord, const juce::KeyPress& press);
// True while the chord's key is down, whatever modifiers are held.
bool chordKeyIsDown (const juce::String& storedChord);

MouseChord mouseChordFromEvent (const juce::ModifierKeys& mods);
bool mouseChordMatchesPress (const MouseChord& chord, const juce::ModifierKeys& mods);
bool mouseChordMatchesWheel (const MouseChord& chord, const juce::ModifierKeys& mods, float deltaY);
bool mouseChordModifiersHeld (const MouseChord& chord, const juce::ModifierKeys& mods);
// The stored text of a wheel move with these modifiers; empty for a move below 0.2.
juce::String wheelChordText (const juce::ModifierKeys& mods, float deltaY);
