/*
 * Holds at most one waiting copy of the model: save() replaces it, and writeNewest() takes it out
 * and stores its text. However many edits come while a job waits, that one job writes the last.
 */
#include "arrange/arrange-store.h"

#include "app/pool-job.h"
#include "app/settings-store.h"

ArrangeStore::~ArrangeStore()
{
    flush();
}

void ArrangeStore::setPool (juce::ThreadPool* diskPool)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        pool = diskPool;
    }
    if (diskPool == nullptr)
        flush();
}

void ArrangeStore::save (const ArrangeModel& model)
{
    juce::ThreadPool* queueOn = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending = model;
        if (pool != nullptr && !queued)
        {
            queued = true;
            queueOn = pool;
        }
        else if (pool != nullptr)
            return;
    }
    // Done outside the lock, since writeNewest() takes it again and a std::mutex locked twice by
    // one thread can deadlock.
    if (queueOn != nullptr)
        addPoolJob (*queueOn, [this] { writeNewest(); });
    else
        writeNewest();
}

void ArrangeStore::flush()
{
    writeNewest();
}

void ArrangeStore::writeNewest()
{
    // Taken under the write lock, so a copy taken later is always written later.
    const std::lock_guard<std::mutex> one (writing);
    std::optional<ArrangeModel> model;
    {
        const std::lock_guard<std::mutex> guard (lock);
        model.swap (pending);
        // Cleared before the text is made, so an edit during the write queues a new job.
        queued = false;
    }
    if (model.has_value())
        sessionSetVar ("arrange", arrangeToText (*model));
}
