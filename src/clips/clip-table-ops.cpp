/*
 * Holds the arithmetic and sorting behind row drags and file drops, as functions that keep no
 * state between calls. Mouse positions become row boundaries or scroll steps, and dropped paths
 * become lists of sounds and videos. A boundary counts the gaps between rows, so the result of
 * clipDropBoundary fits moveClipsToBoundary, which refuses the -1 that stands for no target.
 */
#include "clips/clip-table-ops.h"

#include "app/import-kinds.h"

#include <algorithm>
#include <unordered_set>

namespace
{
void addOnce (juce::StringArray& list, const juce::String& path)
{
    if (!list.contains (path, true))
        list.add (path);
}
} // namespace

int clipDropBoundary (int y, int tableHeight, int headerHeight, int scrollY, int rowHeight, int rowCount)
{
    if (y < headerHeight || y >= tableHeight)
        return -1;
    // With a 25-pixel header, a scroll of 40 and 20-pixel rows, y = 76 gives d = 91: row 4 with 11
    // left over, more than half, so boundary 5. At y = 75 exactly half is left over and it stays
    // 4.
    const int d = scrollY + (y - headerHeight);
    // Keeps a row height of 0 from dividing by zero.
    const int h = std::max (1, rowHeight);
    int boundary = d / h;
    if (d % h > h / 2)
        ++boundary;
    return juce::jlimit (0, std::max (0, rowCount), boundary);
}

bool moveClipsToBoundary (std::vector<ClipRecord>& clips, const juce::StringArray& ids, int boundary)
{
    const int n = (int)clips.size();
    if (ids.isEmpty() || n == 0 || boundary < 0 || boundary > n)
        return false;

    std::vector<bool> moving ((size_t)n, false);
    std::vector<int> indexes;
    const std::unordered_set<juce::String> moved (ids.begin(), ids.end());
    for (int i = 0; i < n; ++i)
        if (moved.count (clips[(size_t)i].id) > 0)
        {
            moving[(size_t)i] = true;
            indexes.push_back (i);
        }
    if (indexes.empty())
        return false;
    // An unbroken block dropped on its own edge or inside itself stays put: for rows 2 to 4 those
    // are boundaries 2 to 5.
    const int first = indexes.front(), last = indexes.back();
    if (last - first + 1 == (int)indexes.size() && boundary >= first && boundary <= last + 1)
        return false;

    std::vector<ClipRecord> reordered;
    reordered.reserve ((size_t)n);
    // The boundary counts rows in the old order, and k runs to n so a block can land after the
    // last row. Moving A and C of A B C D to boundary 3 gives B A C D.
    for (int k = 0; k <= n; ++k)
    {
        if (k == boundary)
            for (int i : indexes)
                reordered.push_back (std::move (clips[(size_t)i]));
        if (k < n && !moving[(size_t)k])
            reordered.push_back (std::move (clips[(size_t)k]));
    }
    clips = std::move (reordered);
    return true;
}

juce::String movedClipsStatus (int idCount)
{
    return idCount == 1 ? juce::String ("Moved the sample.") : "Moved " + juce::String (idCount) + " samples.";
}

bool isDroppableSoundFile (const juce::String& path)
{
    return isImportedSoundFile (path);
}

bool isDroppableVideoFile (const juce::String& path)
{
    return isImportedVideoFile (path);
}

bool isInterestingFileDrop (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (juce::File (path).isDirectory() || isDroppableSoundFile (path) || isDroppableVideoFile (path))
            return true;
    return false;
}

DroppedFiles collectDroppedFiles (const juce::StringArray& paths)
{
    DroppedFiles dropped;
    const auto sortOne = [&dropped] (const juce::String& path)
    {
        // Video is tested first, so a path that passes both tests goes to the videos.
        if (isDroppableVideoFile (path))
            addOnce (dropped.videos, path);
        else if (isDroppableSoundFile (path))
            addOnce (dropped.sounds, path);
    };
    for (const auto& path : paths)
    {
        const juce::File file (path);
        if (file.isDirectory())
        {
            // The order of a directory listing isn't guaranteed, hence the sort. Natural order
            // puts "kick2" before "kick10".
            auto children = file.findChildFiles (juce::File::findFiles, false);
            std::sort (children.begin(), children.end(),
                       [] (const juce::File& a, const juce::File& b)
                       { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
            for (const auto& child : children)
                sortOne (child.getFullPathName());
        }
        else
            sortOne (path);
    }
    return dropped;
}

int clipEdgeScrollStep (int y, int height)
{
    if (height <= 0)
        return 0;
    // The step grows towards and past the edge: y = 30 gives -10, and y = 59 gives the minimum of
    // -2. In a list so low that the bands overlap, the top one wins.
    if (y > -60 && y < 60)
        return -std::max (2, (60 - y) / 3);
    if (y > height - 60 && y < height + 60)
        return std::max (2, (y - height + 60) / 3);
    return 0;
}

juce::String clipDragLabel (const juce::String& name, int selectedRows)
{
    return selectedRows >= 2 ? juce::String (selectedRows) + " samples" : name;
}
