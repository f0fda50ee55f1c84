#include "engine/clip-export-queue.h"

#include "clips/clip-export.h"

#include <juce_events/juce_events.h>

#include <utility>

ClipExportQueue::ClipExportQueue (ClipList& clips, juce::ThreadPool& diskPool) : clipList (clips), pool (diskPool) {}

ClipExportQueue::~ClipExportQueue()
{
    *self = nullptr;
}

void ClipExportQueue::setStatus (const juce::String& text) const
{
    if (links.setStatus)
        links.setStatus (text);
}

void ClipExportQueue::publish()
{
    if (links.activityChanged)
        links.activityChanged (activity);
}

void ClipExportQueue::exportSelectedClips (const juce::StringArray& ids)
{
    const auto plan = planSelectedExport (clipList.getRecords(), ids);
    setStatus (plan.status);
    for (const auto& id : plan.ids)
        startClipExport (id);
}

void ClipExportQueue::exportAllClips()
{
    const auto plan = planExportAll (clipList.getRecords());
    setStatus (plan.status);
    if (plan.ids.isEmpty())
        return;
    activity.all = true;
    for (const auto& id : plan.ids)
        startClipExport (id);
    publish();
}

void ClipExportQueue::startClipExport (const juce::String& id)
{
    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr || !isClipReadyToExport (*clip))
        return;
    if (activity.running == 0)
    {
        activity.finished = activity.started = 0;
        runLines.clear();
    }
    ++activity.running;
    ++activity.started;
    clipList.update (
        id, [] (ClipRecord& c) { c.state = ClipState::saving; }, ClipList::Change::shown);
    publish();

    auto job =
        makeClipExportJob (*std::as_const (clipList).find (id), links.context ? links.context() : ClipRenderContext{});
    job.master = links.master ? links.master() : MasterSettings{};
    std::weak_ptr<ClipExportQueue*> weak = self;
    pool.addJob (
        [job, id, weak]
        {
            const auto result = saveClipFile (job);
            releaseResidentSamples (job.audio); // what the render read of a clip held in its file
            juce::MessageManager::callAsync (
                [result, id, weak]
                {
                    if (const auto queue = weak.lock(); queue != nullptr && *queue != nullptr)
                        (*queue)->finishClipExport (id, result);
                });
        });
}

void ClipExportQueue::finishClipExport (const juce::String& id, const SaveTarget& result)
{
    if (activity.running > 0)
    {
        --activity.running;
        ++activity.finished;
    }
    if (activity.running == 0)
        activity.all = false;
    juce::String status;
    ExportRunLine line;
    if (clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                status = applyExportResult (clip, result);
                line.ok = clip.state == ClipState::saved;
                line.file = clip.savedFile;
                line.note = result.note;
                line.error = status;
            },
            ClipList::Change::quiet))
    {
        runLines.push_back (line);
        // Once several exports that ran together are done, the status names every file.
        setStatus (activity.running == 0 && activity.started > 1 && runLines.size() > 1 ? exportRunStatus (runLines)
                                                                                        : status);
        clipList.changed (true);
    }
    publish();
}
