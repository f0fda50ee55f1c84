#pragma once

#include "clips/clip-list.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The clip table's crops (and the bounces made of them): the plan and the finish on the message
// thread, the render on a pool, the sounds put back into their clips by id through the list's
// commands. Message thread.
class ClipCropJobs
{
public:
    ClipCropJobs (ClipList& clips, juce::ThreadPool& renderPool);
    ~ClipCropJobs();

    // Crops the clips of ids as the table's crop does. done gets the outcome on the message
    // thread once the sounds are in (at once when there is nothing to render); it is not called
    // when this object went first.
    void crop (const juce::StringArray& ids, const ClipRenderContext& context,
               std::function<void (const ClipCommandResult&)> done);
    // Crops that have not finished yet.
    int getRunning() const noexcept { return running; }
    // The count of running crops changed.
    std::function<void()> activityChanged;

private:
    void publish();

    ClipList& clipList;
    juce::ThreadPool& pool;
    int running = 0;
    // What a pool job's answer holds: it finds this object only while it lives.
    std::shared_ptr<ClipCropJobs*> self = std::make_shared<ClipCropJobs*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipCropJobs)
};
