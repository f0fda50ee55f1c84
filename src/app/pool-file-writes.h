#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// Writes of one owner's files handed to a pool thread, in the order they were asked for (the pool
// must have one thread), each result told back on the message thread. Without a pool a write runs
// at once on the calling thread. Results that come back after the owner went find nothing.
// Message thread.
class PoolFileWrites
{
public:
    // Runs on the pool: false with error set when the file could not be written.
    using Write = std::function<bool (juce::String& error)>;
    using Done = std::function<void (bool ok, const juce::String& error)>;

    PoolFileWrites() = default;
    ~PoolFileWrites();

    void setPool (juce::ThreadPool* poolToUse) noexcept { pool = poolToUse; }
    bool hasPool() const noexcept { return pool != nullptr; }

    void write (Write write, Done done = {});
    // The text that makeText gives, made on the pool too, through the atomic writer; the folder is
    // made first when missing.
    void writeText (const juce::File& file, std::function<juce::String()> makeText, int mode, bool durable,
                    Done done = {});

    // No write of this owner waits or runs on the pool.
    bool isIdle() const noexcept { return pending == 0; }

    // Closing: waits (up to timeoutMs) until every write handed out has run or was dropped by
    // its pool (one that stops drops its queued jobs), and from then on writes run at once on
    // the caller's thread. True when some write was dropped or is still out: the caller writes
    // its files itself now.
    bool finish (int timeoutMs = 5000);

private:
    struct Shared
    {
        PoolFileWrites* owner = nullptr;
        std::atomic<int> outstanding{0}, dropped{0};
    };
    // Goes with its job: a job deleted without running counts as dropped.
    struct Ticket
    {
        explicit Ticket (std::shared_ptr<Shared> s) : shared (std::move (s)) { ++shared->outstanding; }
        ~Ticket()
        {
            if (!ran)
                ++shared->dropped;
            --shared->outstanding;
        }
        std::shared_ptr<Shared> shared;
        bool ran = false;
    };

    juce::ThreadPool* pool = nullptr;
    int pending = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    JUCE_DECLARE_NON_COPYABLE (PoolFileWrites)
};
