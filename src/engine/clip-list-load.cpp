/*
 * Reads the stored list on the disk pool and merges it into the live one on the message thread.
 * start keeps the shared Read in pending; its queued callback and finishNow both lead to merge,
 * and the first to get there clears pending, so the later one changes nothing.
 */
#include "engine/clip-list-load.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <utility>

ClipListLoad::ClipListLoad (ClipList& clips, juce::ThreadPool& diskPool) : clipList (clips), pool (diskPool) {}

ClipListLoad::~ClipListLoad()
{
    *self = nullptr;
}

void ClipListLoad::start (const juce::File& libraryFolder)
{
    auto read = std::make_shared<Read>();
    // merge compares this count with the list's own to tell whether the list was replaced during
    // the read.
    read->listGeneration = clipList.getReplaceCount();
    pending = read;
    std::weak_ptr<ClipListLoad*> weak = self;
    pool.addJob (
        [read, libraryFolder, weak]
        {
            read->loaded = ClipListFile (libraryFolder).load();
            // Signalled once loaded is filled and without needing the message loop, which
            // finishNow blocks while it waits.
            read->done.signal();
            juce::MessageManager::callAsync (
                [read, weak]
                {
                    if (const auto load = weak.lock(); load != nullptr && *load != nullptr)
                        (*load)->merge (read);
                });
        });
}

bool ClipListLoad::finishNow (int timeoutMs)
{
    const auto read = pending;
    if (read == nullptr)
        return true;
    if (!read->done.wait (timeoutMs))
        return false;
    merge (read);
    return true;
}

void ClipListLoad::merge (const std::shared_ptr<Read>& read)
{
    if (pending != read || !read->loaded.has_value())
        return;
    // Cleared before onArrived, so isLoading is already false there and a save made from that
    // callback does not wait for this read again.
    pending.reset();

    Arrived arrived;
    arrived.loaded = std::move (*read->loaded);
    read->loaded.reset();
    if (clipList.getReplaceCount() != read->listGeneration)
    {
        arrived.dropped = true;
        arrived.loaded.clips.clear();
        if (onArrived)
            onArrived (arrived);
        return;
    }

    if (arrived.loaded.clips.empty())
    {
        // Nothing stored: the list stays as it is, records and all.
        if (onArrived)
            onArrived (arrived);
        return;
    }
    auto records = std::move (arrived.loaded.clips);
    arrived.loaded.clips = {};
    // The current clip, when one came in meanwhile, stays current; the history keeps its steps.
    arrived.joinedMeanwhile = clipList.joinStored (std::move (records));
    if (onArrived)
        onArrived (arrived);
}
