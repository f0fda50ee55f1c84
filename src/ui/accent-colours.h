#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The six accent colours that live displays read at paint time. Message thread.
namespace Accents
{
constexpr int count = 6;
constexpr int penIndex = 4;

juce::Colour get (int index);
void set (int index, juce::Colour colour);

juce::Colour defaultColour (int index);
juce::String sessionKey (int index);
juce::String rowName (int index);

// A stored text: trimmed, more than 5 characters, hex digits only; the low
// 24 bits with alpha forced opaque. Anything else reads as no colour.
bool parseStoredText (const juce::String& text, juce::Colour& colour);
// Eight lower-case hex digits, alpha first ("ffff783e").
juce::String storedText (juce::Colour colour);

// "Playhead colour is #FF783E."
juce::String statusText (int index);

// Fills the table from stored texts (read by key), then fixes the pen colour
// and moves the retired purple 0xff6a3d8f to 0xff9566d6.
void load (const std::function<juce::String (const juce::String& key)>& readKey);

// The same, from session.json.
void loadFromSession();
// Writes one accent to session.json under its key.
void saveToSession (int index);
} // namespace Accents
