/*
 * Checks what the work bar shows and for how long, without real timers. The rig owns the activity
 * state, the clock, the status line and a queue of delayed calls, and hands them to the model as
 * lambdas. A test changes the state directly, tells the model through describeActivity,
 * setCompletionText or setFetchProgress, then moves the clock so that due calls run. The first
 * test covers only the text and progress made from a state.
 */
#include "app/work-bar-model.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A clock and a delayed-call queue that the test moves by hand.
struct WorkBarRig
{
    ActivityState state;
    juce::uint32 now = 100000;
    // Sorted by due time, and calls due at the same time run in the order they were queued.
    std::multimap<juce::uint32, std::function<void()>> due;
    juce::String status;
    juce::StringArray statusCalls;
    int layouts = 0;

    // The lambdas hold the rig's address, so the rig must stay where it was built. Declared last,
    // the model is destroyed before the members they use.
    std::unique_ptr<WorkBarModel> model = std::make_unique<WorkBarModel> (WorkBarModel::Host{
        [this]() -> ActivityState& { return state; },
        [this] { return now; },
        [this] (int ms, std::function<void()> fn) { due.emplace (now + (juce::uint32)ms, std::move (fn)); },
        [this] (const juce::String& t)
        {
            status = t;
            statusCalls.add (t);
        },
        [this] { return status; },
        {},
        {},
        [this] (bool layoutChanged) { layouts += layoutChanged ? 1 : 0; }});

    void advance (juce::uint32 ms)
    {
        const auto end = now + ms;
        while (!due.empty() && due.begin()->first <= end)
        {
            // The clock stands at the call's own due time while it runs, so a call it queues
            // counts from there and can still run within this advance. The entry is erased first
            // because fn may add to the queue.
            now = due.begin()->first;
            auto fn = std::move (due.begin()->second);
            due.erase (due.begin());
            fn();
        }
        now = end;
    }
};
} // namespace

TEST (ActivityText, DescribesEachKindOfWork)
{
    ActivityState state;
    state.clips = {{"a", "Song", "downloading"}};
    auto d = describeActivityState (state);
    EXPECT_EQ (d.label, juce::String ("Downloading Song"));
    EXPECT_EQ (d.tooltip, juce::String ("Downloading Song"));
    EXPECT_TRUE (d.stopShown);
    EXPECT_TRUE (d.busy);
    EXPECT_LT (d.progress, 0.0);

    state.clips = {{"a", "One", "downloading"}, {"b", "Two", "downloading"}};
    state.analysisCount = 3;
    state.analysisTotal = 3;
    d = describeActivityState (state);
    // Two downloads and the analysis make three parts. The label names the first and counts the
    // other two; the three clips being analyzed count as one part.
    EXPECT_EQ (d.label, juce::String ("Downloading One  +2 more"));
    EXPECT_EQ (d.tooltip, juce::String ("Downloading One. Downloading Two. Analyzing 3 clips"));

    state = {};
    state.clips = {{"p1", "Loop", "capturing", 15.0, 48000.0}, {"in-2", "Mic", "capturing", 50.0, 48000.0}};
    state.maxCaptureSeconds = 60.0;
    d = describeActivityState (state);
    EXPECT_EQ (d.label, juce::String ("Recording Loop from the page"));
    // 15 of 60 seconds. The in-2 capture neither sets the progress nor adds to the label.
    EXPECT_DOUBLE_EQ (d.progress, 0.25);

    state = {};
    state.clips = {{"a", "Mr. Blue", "downloading"}};
    // The label ends at the first full stop, so a name that contains one is cut there.
    EXPECT_EQ (describeActivityState (state).label, juce::String ("Downloading Mr"));

    state = {};
    state.pendingCaptureNames = {"First", ""};
    state.fetchCount = 1;
    state.fetchProgress = 0.4;
    d = describeActivityState (state);
    EXPECT_EQ (d.tooltip,
               juce::String ("Loading a sound from the page. Loading First from the page. Fetching audio from a link"));
    EXPECT_DOUBLE_EQ (d.progress, 0.4);

    state = {};
    state.exportCount = 1;
    state.exportAll = true;
    state.exportDone = 2;
    state.exportTotal = 4;
    d = describeActivityState (state);
    // Two are done, so the third is running, while the progress counts finished ones only: 2 / 4.
    EXPECT_EQ (d.label, juce::String ("Exporting all clips (3 of 4)"));
    EXPECT_DOUBLE_EQ (d.progress, 0.5);
    EXPECT_FALSE (d.stopShown);

    state = {};
    state.exportCount = 2;
    EXPECT_EQ (describeActivityState (state).label, juce::String ("Exporting 2 clips"));
    state.exportCount = 0;
    state.clips = {{"a", "A", "saving"}};
    EXPECT_EQ (describeActivityState (state).label, juce::String ("Exporting a clip"));

    state = {};
    state.analysisCount = 1;
    state.analysisTotal = 4;
    d = describeActivityState (state);
    EXPECT_EQ (d.label, juce::String ("Analyzing a clip"));
    // analysisCount is what remains: (4 - 1) / 4.
    EXPECT_DOUBLE_EQ (d.progress, 0.75);

    state = {};
    state.cropCount = 2;
    d = describeActivityState (state);
    EXPECT_EQ (d.label, juce::String ("Cropping 2 clips"));
    EXPECT_TRUE (d.busy);
    EXPECT_FALSE (d.stopShown);

    state = {};
    d = describeActivityState (state);
    EXPECT_EQ (d.label, juce::String ("Working"));
    EXPECT_FALSE (d.busy);
}

TEST (WorkBar, StaysUpAtLeast450MsThenShowsTheCompletion)
{
    WorkBarRig rig;
    rig.state.analysisCount = 1;
    rig.state.analysisTotal = 1;
    rig.model->describeActivity();
    EXPECT_TRUE (rig.model->getView().shown);
    EXPECT_EQ (rig.layouts, 1);

    rig.advance (100);
    rig.state.analysisCount = 0;
    rig.model->setCompletionText ("Analyzed 1 clip.");
    EXPECT_TRUE (rig.model->getView().shown);
    // The state is already empty, so the bar that is being held up falls back to the idle label.
    EXPECT_EQ (rig.model->getView().label, juce::String ("Working"));
    EXPECT_TRUE (rig.statusCalls.isEmpty());

    // 100 + 349 = 449 ms since the bar appeared; the next millisecond hides it and releases the
    // text.
    rig.advance (349);
    EXPECT_TRUE (rig.model->getView().shown);
    rig.advance (1);
    EXPECT_FALSE (rig.model->getView().shown);
    EXPECT_EQ (rig.layouts, 2);
    EXPECT_EQ (rig.status, juce::String ("Analyzed 1 clip."));

    rig.advance (7999);
    EXPECT_EQ (rig.status, juce::String ("Analyzed 1 clip."));
    rig.advance (1);
    EXPECT_EQ (rig.status, juce::String());
    EXPECT_EQ (rig.statusCalls, juce::StringArray ({"Analyzed 1 clip.", ""}));
}

TEST (WorkBar, CompletionStaysWhenAnotherTextReplacedIt)
{
    WorkBarRig rig;
    rig.model->setCompletionText ("Analyzed 2 clips.");
    EXPECT_EQ (rig.status, juce::String ("Analyzed 2 clips."));
    rig.advance (3000);
    // Set past the model. The clear due at 8000 ms must find that the status is no longer its own
    // text and leave it alone.
    rig.status = "Playing: Song";
    rig.advance (6000);
    EXPECT_EQ (rig.status, juce::String ("Playing: Song"));
}

TEST (WorkBar, NewWorkDropsAWaitingCompletionAndCancelsTheRecheck)
{
    WorkBarRig rig;
    rig.state.fetchCount = 1;
    rig.model->describeActivity();
    rig.advance (50);
    rig.state.fetchCount = 0;
    rig.model->setCompletionText ("Summary.");
    EXPECT_EQ (rig.model->getPendingCompletionText(), juce::String ("Summary."));

    rig.advance (100);
    rig.state.exportCount = 1;
    rig.model->describeActivity();
    EXPECT_TRUE (rig.model->getPendingCompletionText().isEmpty());

    rig.advance (1000); // the stale recheck does nothing
    EXPECT_TRUE (rig.model->getView().shown);
    rig.state.exportCount = 0;
    // The bar has been up for 1150 ms, past the minimum, so it hides at once.
    rig.model->describeActivity();
    EXPECT_FALSE (rig.model->getView().shown);
    EXPECT_TRUE (rig.statusCalls.isEmpty());
}

TEST (WorkBar, DelayedCallsDoNothingOnceTheModelIsGone)
{
    WorkBarRig rig;
    rig.model->setCompletionText ("Done.");
    rig.model.reset();
    // The same text again, so a clear that still ran would match it and blank the status.
    rig.status = "Done.";
    rig.advance (9000);
    EXPECT_EQ (rig.status, juce::String ("Done."));
}

TEST (WorkBar, FetchProgressNeedsARunningFetch)
{
    WorkBarRig rig;
    rig.model->setFetchProgress (0.5);
    EXPECT_FALSE (rig.model->getView().shown);
    rig.state.fetchCount = 1;
    rig.model->setFetchProgress (0.5);
    EXPECT_DOUBLE_EQ (rig.model->getView().progress, 0.5);
    // A fraction above 1 is stored as -1, which the bar shows as progress unknown.
    rig.model->setFetchProgress (1.5);
    EXPECT_LT (rig.model->getView().progress, 0.0);
    EXPECT_DOUBLE_EQ (rig.state.fetchProgress, -1.0);
}
