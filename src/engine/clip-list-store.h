#pragma once

#include "clips/clip-list.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The clip list's writes to clip-list.json: a copy of the list written on the disk pool (a timed
// one gives way to a newer request) and the message thread's own write, one at a time.
// Message thread.
class ClipListStore
{
public:
    ClipListStore (ClipList& list, juce::ThreadPool& diskPool);
    ~ClipListStore();

    // What a pool write stored, and the copy of the list it wrote; both are freed on the pool
    // once stored returns, and stored may take from them what it keeps for later.
    using Stored = std::function<void (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)>;
    // Writes a copy of the list into library on the pool; stored is told on the message thread
    // while this store lives. With skipWhenSuperseded a write older than the newest request is
    // dropped (the newer one holds its changes too), and stored is not told. listNow, when given,
    // is that copy, made elsewhere of the list as it is now; the copy is freed on the pool.
    void storeOnPool (const juce::File& library, bool skipWhenSuperseded, Stored stored,
                      std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr);
    // Writes the list through file now, after any write the pool still holds; the samples stay
    // where they are. False when it could not be stored.
    bool storeNow (ClipListFile& file, ClipListFile::SaveReport& report);
    // Lets the pool free what an answer kept: thousands of records take a while to free.
    void release (std::shared_ptr<void> held);

private:
    // Serialises the writes of the pool and of the message thread.
    struct Gate
    {
        std::mutex mutex;
        std::atomic<juce::uint64> latest{0};
    };

    ClipList& clipList;
    juce::ThreadPool& pool;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // What a pool job's answer holds: it finds this object only while it lives.
    std::shared_ptr<ClipListStore*> self = std::make_shared<ClipListStore*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipListStore)
};
