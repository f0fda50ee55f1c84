#pragma once

#include "clips/clip-record.h"

// A clip's metadata lines as the metadata window shows them and as they come back from it.
// Message thread (they change clip records).

// The info rows rebuilt, then the lines the window opens with: in edit mode an empty
// "Description" line after the last info row when the clip has none and room for one.
// tagsChanged tells whether rebuilding the rows changed the clip's own list.
FileTagList metadataWindowLines (ClipRecord& clip, bool editable, bool& tagsChanged);

// Writes the edited lines into the clip: the Type, Key, BPM, Length, Rate and Bit lines set
// the clip's own fields where they read as such values, the lines become the clip's tags and
// the info rows are rebuilt. audioChanged tells whether the sound or its range moved.
void applyMetadataLines (ClipRecord& clip, const FileTagList& lines, bool& audioChanged);

// Two lists with the same labels and values in the same order.
bool sameMetadataLines (const FileTagList& a, const FileTagList& b);

// "Saved metadata for " + name when a tag beside the six info rows is kept, else
// "Cleared metadata for " + name.
juce::String metadataClosingStatus (const ClipRecord& clip);

// The Update metadata command on one clip: its info lines written again, with the page, URL and
// channel lines it knows. True when its lines changed.
bool refreshMetadataLines (ClipRecord& clip);
// The command's status: considered clips (not still captured) among asked, updated of them, the
// name of the last one updated.
juce::String metadataUpdateStatus (int asked, int considered, int updated, const juce::String& lastName);
