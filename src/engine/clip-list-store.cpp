#include "engine/clip-list-store.h"

#include "app/pool-job.h"

#include <juce_events/juce_events.h>

ClipListStore::ClipListStore (ClipList& list, juce::ThreadPool& diskPool) : clipList (list), pool (diskPool) {}

ClipListStore::~ClipListStore()
{
    *self = nullptr;
}

void ClipListStore::storeOnPool (const juce::File& library, bool skipWhenSuperseded, Stored stored,
                                 std::shared_ptr<std::vector<ClipRecord>> listNow)
{
    // The pool writes a copy: the records share their audio, and the list itself stays with
    // the message thread.
    auto copy =
        listNow != nullptr ? std::move (listNow) : std::make_shared<std::vector<ClipRecord>> (clipList.getRecords());
    jassert (copy->size() == clipList.getRecords().size());
    const auto generation = ++gate->latest;
    std::weak_ptr<ClipListStore*> weak = self;
    // Every job here owns what it holds and lets it go on the pool: the pool's own addJob of a
    // callable keeps a copy on this thread, and the last of thousands of records would be freed here.
    addPoolJob (pool,
                [gate = gate, generation, copy = std::move (copy), library, skipWhenSuperseded, weak,
                 stored = std::move (stored)]() mutable
                {
                    auto report = std::make_shared<ClipListFile::SaveReport>();
                    {
                        const std::lock_guard<std::mutex> lock (gate->mutex);
                        if (skipWhenSuperseded && gate->latest.load() != generation)
                            return; // a newer save holds this one's changes too
                        ClipListFile (library).save (*copy, report.get());
                    }
                    juce::MessageManager::callAsync (
                        [copy = std::move (copy), report = std::move (report), weak, stored]() mutable
                        {
                            const auto store = weak.lock();
                            if (store == nullptr || *store == nullptr)
                                return;
                            if (stored)
                                stored (*report, *copy);
                            // Thousands of records (and the report's moved sounds) take a while to free.
                            addPoolJob ((*store)->pool,
                                        [held = std::move (copy), told = std::move (report)]() mutable
                                        {
                                            held.reset();
                                            told.reset();
                                        });
                        });
                });
}

void ClipListStore::release (std::shared_ptr<void> held)
{
    addPoolJob (pool, [held = std::move (held)]() mutable { held.reset(); });
}

bool ClipListStore::storeNow (ClipListFile& file, ClipListFile::SaveReport& report)
{
    const std::lock_guard<std::mutex> lock (gate->mutex);
    ++gate->latest;
    // The samples move to their files on the disk pool, not here: the next save there does it.
    return clipList.saveTo (file, &report);
}
