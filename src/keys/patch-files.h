#pragma once

#include "keys/keyboard-settings.h"

#include <juce_core/juce_core.h>

// JSON in the multi-line layout with CR LF line ends, as the keyboard's files are written.
juce::String jsonText (const juce::var& value);

// Letters, digits, space, minus and underscore, trimmed, at most 40 characters; empty = refused.
juce::String sanitizePatchName (const juce::String& name);

// A ".jxpatch" file: {"format", "version", "patch"}, written through a temporary file.
bool writePatchFile (const juce::File& file, const KeyboardSettings& settings);

// The "patch" value of a patch text; false when the text is no patch.
bool readPatchText (const juce::String& text, juce::var& patch);

// The 42 bytes of a TFI instrument for an FM record.
juce::MemoryBlock megaToTfi (const Mega::Settings& mega);

// The kind folders of a model (2 the Mega, else the 101), in list order.
juce::StringArray patchKindFolders (int model);
