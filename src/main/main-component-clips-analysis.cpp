/*
 * Connects the analysis jobs' callbacks to the table, the activity counts and the work bar's
 * completion text. A finished reading refreshes the table if it exists, a new batch clears the
 * last summary, and accepting answers false once the window is closing.
 */
#include "main/main-component-clips.h"

#include "app/work-bar-model.h"

#include "clips/clip-table-text.h"

// The engine's tempo and key readings, wired to the table and the work bar.

void MainComponent::ClipControls::wireAnalysisJobs()
{
    auto& links = analysisJobs.links;
    links.setStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    links.readingApplied = [this]
    {
        if (tablePanel != nullptr)
            tablePanel->refresh();
    };
    links.activityChanged = [this] (int remaining, int total)
    {
        auto& activity = owner.getActivityState();
        activity.analysisCount = remaining;
        activity.analysisTotal = total;
        owner.describeActivity();
    };
    links.batchStarted = [this] { owner.getWorkBarModel().clearCompletionText(); };
    links.batchFinished = [this] (const juce::String& summary) { owner.getWorkBarModel().setCompletionText (summary); };
    links.accepting = [this] { return !owner.isClosing(); };
}
