#pragma once

#include "arrange/arrange-model.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

// The "arrange" object written off the message thread: an edit hands over a copy of the model,
// and the disk pool turns the newest copy into text and stores it. Copies that came while one
// waited are not written; flush() writes the one still waiting, from any thread.
class ArrangeStore
{
public:
    ArrangeStore() = default;
    ~ArrangeStore();

    // With no pool the text is written at once, on the caller's thread.
    void setPool (juce::ThreadPool* diskPool);
    void save (const ArrangeModel& model);
    void flush();

private:
    void writeNewest();

    std::mutex lock; // pending, queued and pool
    std::optional<ArrangeModel> pending;
    bool queued = false;
    juce::ThreadPool* pool = nullptr;
    std::mutex writing; // one write at a time, the newest copy last

    JUCE_DECLARE_NON_COPYABLE (ArrangeStore)
};
