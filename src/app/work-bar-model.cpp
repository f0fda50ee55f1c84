/*
 * Turns the counts and clip states of running work into the text, progress and visibility of the
 * work bar. A pure function describes the state; the model then applies that description to its
 * view and tells the host, passing true when the bar has just appeared or gone. The bar stays up
 * for a minimum time, so a short job does not flicker, and a completion text waits until the bar
 * is hidden. Generation numbers void delayed calls that newer events have overtaken, and a weak
 * pointer guards those that outlive the model.
 */
#include "app/work-bar-model.h"

ActivityDescription describeActivityState (const ActivityState& state)
{
    ActivityDescription out;
    out.saving = state.exportCount > 0;
    bool clipBusy = false, recorded = false;
    double longest = 0.0;

    for (const auto& clip : state.clips)
    {
        if (clip.state == "saving")
            out.saving = true;
        if (clip.state == "downloading")
        {
            out.texts.add ("Downloading " + clip.name);
            clipBusy = true;
        }
        else if (clip.state == "capturing" && !clip.id.startsWith ("in-"))
        {
            // Clips whose id starts with "in-" never get here, so capturing alone makes them
            // neither busy nor stoppable.
            out.texts.add ("Recording " + clip.name + " from the page. Pause it there to finish");
            clipBusy = true;
            if (clip.lengthSeconds > 0.0 || clip.sampleRate > 0.0)
            {
                // Several recordings share one bar, which follows the longest. The first one is
                // taken as it is, later ones by maximum.
                longest = recorded ? juce::jmax (longest, clip.lengthSeconds) : clip.lengthSeconds;
                recorded = true;
            }
        }
    }

    // Each name goes in at the front, so for A then B the list starts with B, and pending captures
    // come before the clips' own texts.
    for (const auto& name : state.pendingCaptureNames)
        out.texts.insert (0, "Loading " + (name.isEmpty() ? juce::String ("a sound") : name) + " from the page");

    const bool capturePending = !state.pendingCaptureNames.empty();
    // Stop is offered for downloads, page recordings, fetches and pending captures; exports,
    // analysis, imports and crops alone do not show it.
    out.stopShown = clipBusy || state.fetchCount > 0 || capturePending;
    if (state.fetchCount > 0)
        out.texts.add ("Fetching audio from a link");

    if (out.saving)
    {
        // Counts the item in hand: 3 of 5 done reads "4 of 5", and the cap keeps 5 done at "5 of
        // 5". A clip in the "saving" state with no export counted ends at "Exporting a clip".
        if (state.exportAll && state.exportTotal > 1)
            out.texts.add ("Exporting all clips (" +
                           juce::String (juce::jmin (state.exportDone + 1, state.exportTotal)) + " of " +
                           juce::String (state.exportTotal) + ")");
        else if (state.exportAll)
            out.texts.add ("Exporting all clips");
        else if (state.exportCount > 1)
            out.texts.add ("Exporting " + juce::String (state.exportCount) + " clips");
        else
            out.texts.add ("Exporting a clip");
    }

    if (state.analysisCount > 0)
        out.texts.add (state.analysisCount == 1 ? juce::String ("Analyzing a clip")
                                                : "Analyzing " + juce::String (state.analysisCount) + " clips");

    if (state.importCount > 0)
        out.texts.add (state.importTotal > 1 ? "Importing sounds (" +
                                                   juce::String (juce::jmin (state.importDone + 1, state.importTotal)) +
                                                   " of " + juce::String (state.importTotal) + ")"
                                             : juce::String ("Importing a sound"));

    if (state.cropCount > 0)
        out.texts.add (state.cropCount == 1 ? juce::String ("Cropping a clip")
                                            : "Cropping " + juce::String (state.cropCount) + " clips");

    out.tooltip = out.texts.joinIntoString (". ");
    if (out.texts.isEmpty())
        out.label = "Working";
    else
    {
        // The label keeps the first sentence of the first text; the tooltip has them all. A
        // recording of Rain plus one other job gives "Recording Rain from the page  +1 more".
        const auto& first = out.texts[0];
        const int dot = first.indexOfChar ('.');
        out.label = dot >= 0 ? first.substring (0, dot) : first;
        if (out.texts.size() >= 2)
            out.label << "  +" << (out.texts.size() - 1) << " more";
    }

    out.busy = clipBusy || out.saving || state.analysisCount > 0 || state.fetchCount > 0 || capturePending ||
               state.importCount > 0 || state.cropCount > 0;

    const bool exportAllRuns = out.saving && state.exportAll;
    const int analysisDone = state.analysisTotal - state.analysisCount;
    // The first source that can be measured wins. A fetch of unknown length gives -1, but only
    // after a recording had its chance: 90 seconds of a 360 second limit shows 0.25. The counted
    // jobs need more than one item and at least one done, so analysis with 6 of 8 left also shows
    // 0.25.
    if (state.fetchCount > 0 && state.fetchProgress >= 0.0 && state.fetchProgress <= 1.0)
        out.progress = state.fetchProgress;
    else if (clipBusy && state.maxCaptureSeconds > 0.0 && recorded)
        out.progress = juce::jlimit (0.0, 1.0, longest / state.maxCaptureSeconds);
    else if (state.fetchCount > 0)
        out.progress = -1.0;
    else if (exportAllRuns && state.exportTotal > 1 && state.exportDone > 0)
        out.progress = juce::jlimit (0.0, 1.0, (double)state.exportDone / state.exportTotal);
    else if (state.importCount > 0 && state.importTotal > 1 && state.importDone > 0)
        out.progress = juce::jlimit (0.0, 1.0, (double)state.importDone / state.importTotal);
    else if (state.analysisCount > 0 && state.analysisTotal > 1 && analysisDone > 0)
        out.progress = juce::jlimit (0.0, 1.0, (double)analysisDone / state.analysisTotal);
    return out;
}

WorkBarModel::WorkBarModel (Host hostToUse) : host (std::move (hostToUse)) {}

void WorkBarModel::describeActivity()
{
    auto& state = host.state();
    const auto description = describeActivityState (state);
    // Written back to the host's state, so the next single export is not described as an export of
    // all clips.
    if (!description.saving)
        state.exportAll = false;

    view.label = description.label;
    view.tooltip = description.tooltip;
    view.stopShown = description.stopShown;

    if (description.busy)
    {
        if (host.hintWanted && host.hintWanted() && host.showHint)
            host.showHint (description.tooltip + ".");

        // A completion text is never shown while other work runs.
        if (pendingCompletionText.isNotEmpty())
        {
            pendingCompletionText = {};
            ++completionGeneration;
        }
        // A recheck timer still in flight holds the old number and will not describe the activity
        // again.
        ++activityGeneration;
        recheckPending = false;

        view.progress = description.progress;
        const bool wasShown = workBarShown;
        if (!workBarShown)
        {
            workBarShown = true;
            // Set only when the bar appears, so jobs that follow each other without a gap share
            // one minimum time.
            workBarShownAt = host.nowMs();
        }
        view.shown = true;
        if (host.viewChanged)
            host.viewChanged (!wasShown);
        return;
    }

    if (!workBarShown)
    {
        if (host.viewChanged)
            host.viewChanged (false);
        showPendingCompletion();
        return;
    }

    const juce::uint32 elapsed = host.nowMs() - workBarShownAt;
    // Idle, but the bar may go only once it has been up long enough. Until then one timer waits
    // out the rest: with a minimum of 500 ms and 200 elapsed, it runs for 300.
    if (elapsed >= minimumShowMs)
    {
        workBarShown = false;
        recheckPending = false;
        ++activityGeneration;
        view.shown = false;
        view.stopShown = false;
        if (host.viewChanged)
            host.viewChanged (true);
        showPendingCompletion();
        return;
    }

    if (host.viewChanged)
        host.viewChanged (false);
    if (!recheckPending)
    {
        recheckPending = true;
        std::weak_ptr<bool> weak = alive;
        const int generation = activityGeneration;
        host.callAfter ((int)(minimumShowMs - elapsed),
                        [this, weak, generation]
                        {
                            // Tested before any member is touched, as the model may be gone by
                            // now.
                            if (weak.expired())
                                return;
                            recheckPending = false;
                            if (generation == activityGeneration)
                                describeActivity();
                        });
    }
}

void WorkBarModel::setFetchProgress (double progress)
{
    auto& state = host.state();
    if (state.fetchCount <= 0)
        return;
    // A value outside 0..1, or NaN, fails the test and becomes -1, unknown progress.
    state.fetchProgress = progress >= 0.0 && progress <= 1.0 ? progress : -1.0;
    describeActivity();
}

// Set this after the finished job has left the counts: while the state still reads busy,
// describeActivity drops the text at once. With the bar in its minimum time, the text waits for
// the bar to hide.
void WorkBarModel::setCompletionText (const juce::String& text)
{
    pendingCompletionText = text;
    ++completionGeneration;
    describeActivity();
}

void WorkBarModel::clearCompletionText()
{
    pendingCompletionText = {};
    ++completionGeneration;
}

void WorkBarModel::showPendingCompletion()
{
    if (pendingCompletionText.isEmpty())
        return;

    const auto text = pendingCompletionText;
    // Emptied before the host is called, so a call back into the model from there cannot show the
    // same text twice.
    pendingCompletionText = {};
    ++completionGeneration;
    host.setStatus (text);

    std::weak_ptr<bool> weak = alive;
    const int generation = completionGeneration;
    host.callAfter (completionClearMs,
                    [this, weak, generation, text]
                    {
                        if (weak.expired() || generation != completionGeneration)
                            return;
                        // Clears the status only if it still reads this text, so a newer sentence
                        // from elsewhere stays.
                        if (host.statusText() == text)
                            host.setStatus ({});
                    });
}
