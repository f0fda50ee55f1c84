#include "engine/clip-export-queue.h"

#include "clips/clip-export.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <utility>

ClipExportQueue::ClipExportQueue (ClipList& clips, juce::ThreadPool& diskPool) : clipList (clips), pool (diskPool) {}

ClipExportQueue::~ClipExportQueue()
{
    *self = nullptr;
}

void ClipExportQueue::setStatus (const juce::String& text, StatusKind kind) const
{
    if (links.setStatus)
        links.setStatus (text, kind);
}

void ClipExportQueue::publish()
{
    if (links.activityChanged)
        links.activityChanged (activity);
}

void ClipExportQueue::exportSelectedClips (const juce::StringArray& ids)
{
    // A clip queued already (marked "saving" or soon) is left out.
    juce::StringArray fresh;
    for (const auto& id : ids)
        if (queued.count (id) == 0)
            fresh.add (id);
    if (fresh.isEmpty() && !ids.isEmpty())
    {
        const auto* clip = std::as_const (clipList).find (ids[0]);
        setStatus (ids.size() == 1 && clip != nullptr ? "Already exporting " + clip->name
                                                      : juce::String ("Those clips are being exported already"),
                   StatusKind::failure);
        return;
    }
    const auto plan = planSelectedExport (clipList.getRecords(), fresh);
    setStatus (plan.status, plan.ids.isEmpty() ? StatusKind::failure : StatusKind::news);
    enqueue (plan.ids);
}

void ClipExportQueue::exportAllClips()
{
    const auto plan = planExportAll (clipList.getRecords());
    setStatus (plan.status, plan.ids.isEmpty() ? StatusKind::failure : StatusKind::news);
    if (plan.ids.isEmpty())
        return;
    activity.all = true;
    enqueue (plan.ids);
    if (activity.running == 0)
        activity.all = false;
}

void ClipExportQueue::startClipExport (const juce::String& id)
{
    enqueue (juce::StringArray (id));
}

void ClipExportQueue::enqueue (const juce::StringArray& ids)
{
    if (ids.isEmpty())
        return;
    if (activity.running == 0)
    {
        activity.finished = activity.started = 0;
        runLines.clear();
    }
    // The choices are read once for the whole export; the arpeggio each clip plays is asked when
    // its write starts (what answers it may be gone by then).
    auto request = std::make_shared<Request>();
    request->context = links.context ? links.context() : ClipRenderContext{};
    request->context.clipArp = nullptr;
    request->master = links.master ? links.master() : MasterSettings{};

    // Every clip counts at once; they are marked "saving" in turns of the message thread that
    // each take a few ms, each clip found by id in constant time, the list told once a turn.
    int added = 0;
    for (const auto& id : ids)
        if (queued.insert (id).second)
        {
            unmarked.push_back ({id, request});
            ++added;
        }
    if (added == 0)
        return;
    activity.running += added;
    activity.started += added;
    markSome();
}

void ClipExportQueue::markSome()
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int marked = 0, dropped = 0;
    while (!unmarked.empty())
    {
        if ((marked + dropped) % 64 == 63 && juce::Time::getMillisecondCounterHiRes() - started > markBudgetMs)
            break;
        auto next = std::move (unmarked.front());
        unmarked.pop_front();
        const auto* clip = std::as_const (clipList).find (next.id);
        if (clip == nullptr || !isClipReadyToExport (*clip))
        {
            // Gone or taken by another write meanwhile: nothing to write.
            queued.erase (next.id);
            endOne();
            ++dropped;
            continue;
        }
        clipList.update (
            next.id, [] (ClipRecord& c) { c.state = ClipState::saving; }, ClipList::Change::quiet);
        waiting.push_back (std::move (next));
        ++marked;
    }
    if (marked > 0)
        clipList.changed (false); // "saving" is shown, not stored
    publish();
    startWrites();
    if (unmarked.empty() || markPosted)
        return;
    markPosted = true;
    std::weak_ptr<ClipExportQueue*> weak = self;
    juce::MessageManager::callAsync (
        [weak]
        {
            if (const auto queue = weak.lock(); queue != nullptr && *queue != nullptr)
            {
                (*queue)->markPosted = false;
                (*queue)->markSome();
            }
        });
}

void ClipExportQueue::startWrites()
{
    while (writing < writesAtOnce && !waiting.empty())
    {
        const auto next = std::move (waiting.front());
        waiting.pop_front();
        startWrite (next);
    }
}

void ClipExportQueue::startWrite (const Waiting& next)
{
    const auto* clip = std::as_const (clipList).find (next.id);
    if (clip == nullptr || clip->state != ClipState::saving)
    {
        // Gone, or its state taken over meanwhile (a list opened): nothing to write.
        queued.erase (next.id);
        endOne();
        tellSoon();
        return;
    }
    auto context = next.request->context;
    if (links.context)
        context.clipArp = links.context().clipArp;
    auto job = makeClipEditsJob (*clip, context);
    job.master = next.request->master;
    ++writing;
    std::weak_ptr<ClipExportQueue*> weak = self;
    // The copy shares the clip's sound; the render reads only the copy, on the pool.
    pool.addJob (
        [job = std::move (job), copy = *clip, id = next.id, weak]() mutable
        {
            job.audio = renderClipEditsAudio (copy);
            releaseResidentSamples (copy.audio); // what the render read of a clip held in its file
            copy = {};
            const auto result = saveClipFile (job);
            job = {};
            juce::MessageManager::callAsync (
                [result, id, weak]
                {
                    if (const auto queue = weak.lock(); queue != nullptr && *queue != nullptr)
                        (*queue)->finishClipExport (id, result);
                });
        });
}

void ClipExportQueue::endOne()
{
    if (activity.running > 0)
    {
        --activity.running;
        ++activity.finished;
    }
    if (activity.running == 0)
        activity.all = false;
}

void ClipExportQueue::finishClipExport (const juce::String& id, const SaveTarget& result)
{
    if (writing > 0)
        --writing;
    queued.erase (id);
    endOne();
    ExportRunLine line;
    if (clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                lastStatus = applyExportResult (clip, result);
                line.ok = clip.state == ClipState::saved;
                line.file = clip.savedFile;
                line.note = result.note;
                line.error = lastStatus;
                lastFailed = !line.ok;
            },
            ClipList::Change::quiet))
    {
        runLines.push_back (line);
        untold = true;
    }
    startWrites();
    tellSoon();
}

void ClipExportQueue::tellSoon()
{
    // The end of the run is told at once; what comes back meanwhile a few times a second.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (activity.running == 0 || now - lastTold >= tellEveryMs)
    {
        tell();
        return;
    }
    if (tellPosted)
        return;
    tellPosted = true;
    std::weak_ptr<ClipExportQueue*> weak = self;
    juce::Timer::callAfterDelay (juce::jmax (1, (int)(lastTold + tellEveryMs - now)),
                                 [weak]
                                 {
                                     if (const auto queue = weak.lock(); queue != nullptr && *queue != nullptr)
                                     {
                                         (*queue)->tellPosted = false;
                                         (*queue)->tell();
                                     }
                                 });
}

void ClipExportQueue::tell()
{
    lastTold = juce::Time::getMillisecondCounterHiRes();
    if (untold)
    {
        untold = false;
        // Once several exports that ran together are done, the status names their files.
        const bool run = activity.running == 0 && activity.started > 1 && runLines.size() > 1;
        const bool failed =
            run ? std::any_of (runLines.begin(), runLines.end(), [] (const auto& l) { return !l.ok; }) : lastFailed;
        setStatus (run ? exportRunStatus (runLines) : lastStatus, failed ? StatusKind::failure : StatusKind::news);
        clipList.changed (true);
    }
    publish();
}
