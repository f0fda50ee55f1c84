/*
 * Runs file writes as pool jobs and brings their results back to the message thread. Two counts
 * follow them: pending falls when a result arrives there, outstanding when the job itself is gone.
 * The shared state is held by the jobs and messages too, so it outlives the owner, whose pointer
 * in it is cleared on destruction.
 */
#include "app/pool-file-writes.h"

#include "app/atomic-file.h"

#include <juce_events/juce_events.h>

PoolFileWrites::~PoolFileWrites()
{
    // Writes still out run on: they hold all they need, and their results find no one.
    shared->owner = nullptr;
}

void PoolFileWrites::write (Write write, Done done)
{
    if (pool == nullptr)
    {
        // Without a pool, done has already been called when write returns.
        juce::String error;
        const bool ok = write (error);
        if (done)
            done (ok, error);
        return;
    }
    ++pending;
    shared->owner = this;
    // The ticket counts as outstanding before the job is queued, so finish cannot miss it. It is
    // shared because std::function copies its callable; the count falls once, with the last copy.
    auto ticket = std::make_shared<Ticket> (shared);
    pool->addJob (
        [ticket, write = std::move (write), done = std::move (done)]
        {
            // Set before the write, so a write that fails still counts as run and not as dropped.
            ticket->ran = true;
            juce::String error;
            const bool ok = write (error);
            // The message holds the shared state, not the ticket. With the ticket, finish would
            // block the message thread while waiting for a message that needs that same thread.
            juce::MessageManager::callAsync (
                [state = ticket->shared, done, ok, error]
                {
                    // After finish pending is 0, so a result still on its way is discarded and its
                    // done is not called.
                    auto* owner = state->owner;
                    if (owner == nullptr || owner->pending == 0)
                        return;
                    --owner->pending;
                    if (done)
                        done (ok, error);
                });
        });
}

bool PoolFileWrites::finish (int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (shared->outstanding.load() > 0 && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (1);
    pool = nullptr;
    pending = 0;
    // A ticket raises dropped before it lowers outstanding, so once outstanding reads 0 the drops
    // are all counted. The exchange clears the count, so a drop is reported once.
    return shared->dropped.exchange (0) > 0 || shared->outstanding.load() > 0;
}

void PoolFileWrites::writeText (const juce::File& file, std::function<juce::String()> makeText, int mode, bool durable,
                                Done done)
{
    write (
        [file, makeText = std::move (makeText), mode, durable] (juce::String& error)
        {
            // With a pool set, this runs after writeText may have returned, so what makeText uses
            // must still be there then.
            const auto folder = file.getParentDirectory();
            if (!folder.isDirectory() && !folder.createDirectory())
            {
                error = "could not create " + folder.getFullPathName();
                return false;
            }
            return replaceFileAtomically (file, makeText(), mode, durable, &error);
        },
        std::move (done));
}
