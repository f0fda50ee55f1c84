#pragma once

#include "clips/clip-record.h"

#include <vector>

// A rendered buffer as a new clip of the list: "bounce-" and a random id, a name no other
// clip has, ready at once with its quick tempo and key. Message thread.

// The name itself when no clip has it, else the first free "name 2" … "name 99"; when all
// are taken, the name itself.
juce::String uniqueClipName (const std::vector<ClipRecord>& clips, const juce::String& name);

// The clip of a bounced buffer (taken over); false when it has no frames or the rate is
// below 1000 Hz.
bool makeBouncedClip (const std::vector<ClipRecord>& clips, const juce::String& name, juce::AudioBuffer<float>&& buffer,
                      double rate, ClipRecord& clip);
// The same in two steps, the first on any thread (its tempo and key reading takes a while for a
// long sound), the second on the message thread: the clip named `name` as it stands, then given
// the name no clip of the list has.
bool prepareBouncedClip (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate, ClipRecord& clip);
void nameBouncedClip (const std::vector<ClipRecord>& clips, ClipRecord& clip);

// stem + extension in the folder, else the first of stem + " 2" … " 99" that does not exist;
// no file (juce::File()) when all of them exist, so that nothing is overwritten.
juce::File nextFreeFile (const juce::File& folder, const juce::String& stem, const juce::String& extension);

// Where a MIDI bounce of `stem` goes: the first free stem + ".mid" name (as nextFreeFile) in the
// save folder, or in `fallbackFolder` when the save folder is not a folder, which is made when
// missing. No file, and the sentence to show in `error`, when the folder cannot be made or every
// name up to 99 is taken.
juce::File freeMidiBounceFile (const juce::File& saveFolder, const juce::File& fallbackFolder, const juce::String& stem,
                               juce::String& error);
