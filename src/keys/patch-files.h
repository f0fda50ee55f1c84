#pragma once

#include "keys/keyboard-settings.h"

#include <juce_core/juce_core.h>

// Letters, digits, space, minus and underscore, trimmed, at most 40 characters; empty = refused.
juce::String sanitizePatchName (const juce::String& name);

// The text of a ".jxpatch" file: {"format", "version", "patch"} in the house's JSON layout with
// CR LF line ends. Any thread.
juce::String patchFileText (const KeyboardSettings& settings);
// The same written through the atomic writer, its folder made first. Any thread.
bool writePatchFile (const juce::File& file, const KeyboardSettings& settings);

// The "patch" value of a patch text; false when the text is no patch.
bool readPatchText (const juce::String& text, juce::var& patch);

// The 42 bytes of a TFI instrument for an FM record.
juce::MemoryBlock megaToTfi (const Mega::Settings& mega);

// The kind folders of a model (2 the Mega, else the 101), in list order.
juce::StringArray patchKindFolders (int model);
