#pragma once

#include "clips/clip-record.h"

// Row moves and file drops of the clip table, without a component.

// The row boundary (0 above the first row, n below the last) nearest to y in the table's
// own coordinates; -1 on the header or outside the table.
int clipDropBoundary (int y, int tableHeight, int headerHeight, int scrollY, int rowHeight, int rowCount);

// Dragging a clip out of the table: it starts once the mouse is this far from the press.
constexpr int clipDragThreshold = 8;
// The pixels a drag held near the list's edges scrolls it by on one tick: negative up,
// positive down, 0 outside the 60-pixel bands around the top and the bottom. y is relative
// to the list's view, height its height.
int clipEdgeScrollStep (int y, int height);
// The drag image's text: the clip's name, or "3 samples" while several rows are selected.
juce::String clipDragLabel (const juce::String& name, int selectedRows);

// Moves the clips with those ids as one block to the boundary, keeping their order.
// False (and nothing changed) when the move would leave the order as it is.
bool moveClipsToBoundary (std::vector<ClipRecord>& clips, const juce::StringArray& ids, int boundary);

// "Moved the sample." or "Moved 2 samples.".
juce::String movedClipsStatus (int idCount);

// Sound extensions the table takes from a file drag, and video files (for the video import).
bool isDroppableSoundFile (const juce::String& path);
bool isDroppableVideoFile (const juce::String& path);
bool isInterestingFileDrop (const juce::StringArray& paths);

struct DroppedFiles
{
    juce::StringArray sounds, videos;
};
// A folder gives its own files (not its subfolders) in natural name order; each path once,
// compared ignoring case; anything that is neither sound nor video is left out.
DroppedFiles collectDroppedFiles (const juce::StringArray& paths);
