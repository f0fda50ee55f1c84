#pragma once

#include <juce_core/juce_core.h>

// The clip list's format version, and which version of each stored list file this process saw:
// what its writing and its reading both keep.
namespace cliplist
{
constexpr int clipListVersion = 2;

// Which version of each stored list this process last read or wrote: another copy of the
// program on the same folders writes the list too, and a store that finds a version it never
// saw knows the other copy's changes are in it.
struct ListVersion
{
    juce::int64 size = -1, modified = 0;
    juce::uint64 inode = 0;
    bool operator== (const ListVersion& o) const
    {
        return size == o.size && modified == o.modified && inode == o.inode;
    }
};

ListVersion versionOf (const juce::File& file);
void noteSeen (const juce::File& list, const ListVersion& version);
} // namespace cliplist
