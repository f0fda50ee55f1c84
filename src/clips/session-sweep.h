#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The session WAVs no stored clip list names: what a capture killed mid-way left, or a removal
// whose list was stored just before the run was killed. The stored lists are clip-list.json, the
// whole one a killed write left as clip-list.json.tmp and every list kept aside; a list that
// cannot be parsed is read as text for every name it may hold, and a list too large to read
// keeps every file. Only WAVs last written before `writtenBefore` go, so nothing a run writes
// now is touched; othersRun is asked just before, and while it is true nothing goes.
// Returns the files removed. Any thread.
int sweepUnnamedSessionFiles (const juce::File& libraryFolder, juce::Time writtenBefore,
                              const std::function<bool()>& othersRun);

// The session file names a stored list's text holds; a name the text holds only the start of
// (a list cut off) comes with "*" after that start.
juce::StringArray sessionNamesInListText (const juce::String& text);
