#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Folders a run makes for its own use (an open's unpack folder, a fetch's work folder) carry the
// run in their names: "<prefix><pid>-<process start ticks>-<six random letters>", made by mkdtemp
// and entered by this user alone. A later start removes those whose run has ended, whatever a
// killed run left in them, and leaves every folder of a run still going.

// A new such folder in parent (created when missing); empty when none could be made.
juce::File makeRunFolder (const juce::File& parent, const juce::String& prefix);

// The run a folder name of that prefix names; false for a name of another form.
bool readRunFolderName (const juce::String& name, const juce::String& prefix, int& processId,
                        std::uint64_t& startTicks);

// Removes, directly in parent, this user's folders of the prefix whose run has ended; links in
// them are removed, never followed. A folder of the earlier form, which names no run
// ("<prefix>" and letters only), goes once it has not changed for olderFormAgeHours. How many went.
int removeEndedRunFolders (const juce::File& parent, const juce::String& prefix, int olderFormAgeHours = 24);
