#pragma once

#include "clips/clip-list-file.h"
#include "clips/clip-list.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The start's read of clip-list.json and its session WAVs: the list and its sounds are read on
// the disk pool (a long list of long clips takes seconds, and a stored path may name anything),
// and the clips join the list on the message thread, through the list's own changes. Clips that
// came in meanwhile stay, after the stored ones; a list replaced meanwhile (a work file opened)
// keeps what replaced it. Message thread.
class ClipListLoad
{
public:
    ClipListLoad (ClipList& clips, juce::ThreadPool& diskPool);
    ~ClipListLoad();

    // What the read brought, once its clips are in the list (clips moved out).
    struct Arrived
    {
        ClipListFile::Loaded loaded;
        bool joinedMeanwhile = false; // clips added while the list was read are kept beside them
        bool dropped = false;         // the list was replaced meanwhile: nothing was merged
    };
    // Called once per read, after the list was told.
    std::function<void (const Arrived&)> onArrived;

    // Reads the list of this library folder on the pool. A read still running is left to finish
    // unheard.
    void start (const juce::File& libraryFolder);
    bool isLoading() const noexcept { return pending != nullptr; }
    // Waits up to timeoutMs for the running read and merges it now (the close). False, and the
    // read left unmerged, when it did not end in time; true when nothing was running.
    bool finishNow (int timeoutMs);

private:
    struct Read
    {
        std::optional<ClipListFile::Loaded> loaded;
        juce::WaitableEvent done{true};
        juce::uint32 listGeneration = 0;
    };
    void merge (const std::shared_ptr<Read>& read);

    ClipList& clipList;
    juce::ThreadPool& pool;
    std::shared_ptr<Read> pending;
    std::shared_ptr<ClipListLoad*> self = std::make_shared<ClipListLoad*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipListLoad)
};
