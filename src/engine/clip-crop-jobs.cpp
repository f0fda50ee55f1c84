/*
 * Carries one shared CropPlan through the steps of a crop: planCrop makes it, a pool job runs
 * renderCrop on it, and a message posted back gives it to finishCrop. The running count changes on
 * the message thread alone. The job holds the plan itself but only a weak pointer to this object,
 * so it may outlive it.
 */
#include "engine/clip-crop-jobs.h"

#include <juce_events/juce_events.h>

#include <utility>

ClipCropJobs::ClipCropJobs (ClipList& clips, juce::ThreadPool& renderPool) : clipList (clips), pool (renderPool) {}

ClipCropJobs::~ClipCropJobs()
{
    *self = nullptr;
}

void ClipCropJobs::publish()
{
    if (activityChanged)
        activityChanged();
}

void ClipCropJobs::crop (const juce::StringArray& ids, const ClipRenderContext& context,
                         std::function<void (const ClipCommandResult&)> done)
{
    auto& commands = clipList.getCommands();
    auto plan = std::make_shared<CropPlan> (commands.planCrop (ids, context));
    if (plan->items.empty())
    {
        // done runs before crop returns here, and the running count never moves.
        if (done)
            done (commands.finishCrop (*plan));
        return;
    }
    ++running;
    publish();
    std::weak_ptr<ClipCropJobs*> weak = self;
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [plan, weak, done = std::move (done)]
        {
            // Only tested on the pool, never dereferenced; a render already begun goes on to its
            // end.
            if (weak.expired())
                return juce::ThreadPoolJob::jobHasFinished;
            renderCrop (*plan);
            juce::MessageManager::callAsync (
                [plan, weak, done]
                {
                    const auto jobs = weak.lock();
                    if (jobs == nullptr || *jobs == nullptr)
                        return;
                    auto& owner = **jobs;
                    const auto result = owner.clipList.getCommands().finishCrop (*plan);
                    // Lowered before done is called, so a done that asks getRunning no longer
                    // counts this crop.
                    --owner.running;
                    owner.publish();
                    if (done)
                        done (result);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}
