#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The session settings: one JSON object in "session.json" in the library
// folder. Every call reads the file again; a setter writes the whole file,
// and only when the stored value differs. Any thread: each read-modify-write
// holds the store's lock. A write is synced to the disk before it returns.

juce::var loadSessionObject();
// True when session.json holds the key at all.
bool sessionHasKey (const juce::String& key);
void saveSessionObject (const juce::var& object);

// One read-modify-write under the store's lock, which other processes
// honour too: loads the object, lets change edit it, and writes it back when
// change answers true. False when a write was wanted and failed.
bool sessionModify (const std::function<bool (juce::DynamicObject& object)>& change);

// The settings file in use: getLibraryFolder() + "session.json".
juce::File getSessionFile();

double sessionGetLevel (const juce::String& key, double defaultValue);
bool sessionGetBool (const juce::String& key);
int sessionGetIntInRange (const juce::String& key, int defaultValue, int minValue, int maxValue);
double sessionGetNumberInRange (const juce::String& key, double defaultValue, double minValue, double maxValue);
float sessionGetDoubleInRange (const juce::String& key, float defaultValue, float maxValue);
juce::String sessionGetString (const juce::String& key);

void sessionSetInt (const juce::String& key, int value);
void sessionSetDouble (const juce::String& key, double value);
void sessionSetDoubleUpTo (const juce::String& key, float value, float maxValue);
void sessionSetLevelAndMuted (const juce::String& levelKey, double level, const juce::String& muteKey, bool muted);
void sessionSetVar (const juce::String& key, const juce::String& text);
void sessionSetBool (const juce::String& key, bool flag);

// Stores "saveFolder" (trimmed), only when not empty and changed.
void setSaveFolder (const juce::String& text);

// Tempo in beats per minute, in steps of 0.1 between 20 and 300.
double clampTempo (double tempo);
juce::String formatTempo (double tempo);
