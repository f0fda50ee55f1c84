#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The session settings: one JSON object in "session.json" in the library
// folder. Reads see the file as it is now, with the changes not yet written over
// it. A setter changes the file only when the stored value differs. Any thread.
//
// Without a write pool a change is written before the setter returns. With one
// (the running program's disk pool) a change is kept in memory, seen by every
// read at once, and written on the pool: the changes made meanwhile go into one
// write, the last value of a key winning. Each write holds the lock file that
// other instances honour. A failed write keeps its changes for the next one.

juce::var loadSessionObject();
// True when session.json holds the key at all.
bool sessionHasKey (const juce::String& key);
void saveSessionObject (const juce::var& object);

// One read-modify-write: lets change edit the object as reads see it, and keeps
// the keys it changed when it answers true. False when a write made at once
// failed (a change kept for the pool answers true).
bool sessionModify (const std::function<bool (juce::DynamicObject& object)>& change);

// Where the writes go from now on; nullptr writes at once on the setter's thread.
void setSessionWritePool (juce::ThreadPool* pool);
// Writes every change still kept, on this thread, once a write on the pool has
// ended. True when the file holds them all (or nothing was kept).
bool flushSessionWrites();
// True while a change is kept that the file does not hold yet.
bool hasUnwrittenSessionChanges();
// Told of a failed write, the first of each kind until a write succeeds again, on
// the message thread; the change is kept and tried again at the next one.
void setSessionWriteFailureHandler (std::function<void (const juce::String& sentence)> handler);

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
