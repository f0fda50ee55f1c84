#pragma once

#include "clips/clip-list.h"

#include <functional>
#include <memory>
#include <vector>

// A copy of the clip list gathered over turns of the message loop, as many records a turn as a
// few milliseconds copy, so thousands of clips never hold the window. Each record is copied whole
// within one turn, in list order; a slice goes on after the last record copied, found again by
// its id, so rows that came or went meanwhile neither repeat nor shift the rest (rows added above
// the slices are not in the copy: the change that added them tells the caller). Message thread.
namespace list_collect
{
struct Copy
{
    std::vector<ClipRecord> clips;
    // The list was told of no change, nor replaced, from the first slice to the last.
    bool unchanged = true;
};

struct Options
{
    // The list exactly as it is at the last slice: a change between slices starts the gathering
    // again (twice at most), then the rest is copied in one turn.
    bool exact = false;
    double sliceMs = 4.0; // infinity: the whole list in the call itself
    // Asked before each later slice; false drops the gathering without telling done.
    std::function<bool()> stillWanted;
};

using Done = std::function<void (std::shared_ptr<Copy> copy)>;

// Starts gathering from the next turn on; done is told in a later turn, while alive lives and
// stillWanted says so (with an infinite slice, in this call).
void gather (ClipList& list, Options options, std::weak_ptr<void> alive, Done done);
} // namespace list_collect
