#pragma once

#include "clips/clip-snapshot.h"

#include <vector>

class ClipList;

// The clip side of the strip's gestures. Message thread.
namespace StripEdits
{
// The shortest crop: 5 ms, never under 16 samples, never past the audio.
int minimumCropLength (double sampleRate, int length);

struct Crop
{
    int start = 0, end = 0;
};
// A crop widened to the minimum from its start; near the end the start moves back instead.
Crop limitCrop (int start, int end, int length, double sampleRate);

// Writes a crop into the clip with its length, length class and length text. False, with
// the clip untouched, when it has no audio or rate. The same section again writes nothing.
bool applyCrop (ClipRecord& clip, int start, int end);
// Negative lengths become 0.
void applyFades (ClipRecord& clip, int fadeIn, int fadeOut);
// The loop switch and the length class that follows it.
void applyLoop (ClipRecord& clip, bool on);
} // namespace StripEdits

// One open clip edit: the clip's state when a gesture began. Committing records an undo
// step only when the clip (found again by id) differs from that state.
class StripEditBracket
{
public:
    void begin (const ClipRecord& clip);
    bool isOpen() const noexcept { return open; }
    bool isOpenFor (const juce::String& clipId) const noexcept { return open && before.id == clipId; }
    const ClipSnapshot& getBefore() const noexcept { return before; }

    // True when a record was pushed; the bracket is closed either way.
    bool commit (const std::vector<ClipRecord>& clips, UndoHistory& history);
    // The same, kept through the list's own undo history.
    bool commit (ClipList& clips);
    void drop() noexcept { open = false; }

private:
    ClipSnapshot before;
    bool open = false;
};
