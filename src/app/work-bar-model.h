#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// One clip as the activity text sees it.
struct ActivityClip
{
    juce::String id, name, state;
    double lengthSeconds = 0.0;
    double sampleRate = 0.0;
};

// The background work that the work bar describes; written on the message
// thread by the parts that start and end the work.
struct ActivityState
{
    std::vector<ActivityClip> clips;
    std::vector<juce::String> pendingCaptureNames; // in capture id order; may be empty names
    int exportCount = 0;
    bool exportAll = false;
    int exportDone = 0, exportTotal = 0;
    int fetchCount = 0;
    double fetchProgress = -1.0; // 0..1, or -1 when unknown
    int analysisCount = 0, analysisTotal = 0;
    int importCount = 0, importDone = 0, importTotal = 0; // sound files being decoded
    int cropCount = 0;                                    // crops and bounces being rendered
    double maxCaptureSeconds = 0.0;
};

struct ActivityDescription
{
    juce::StringArray texts;
    juce::String tooltip; // every text joined with ". "
    juce::String label;   // the first text up to its first ".", and "  +N more"
    bool stopShown = false;
    bool saving = false;
    bool busy = false;
    double progress = -1.0; // 0..1 determinate, anything else animates
};

// The texts, the "Stop" button and the progress for a state of the work.
ActivityDescription describeActivityState (const ActivityState& state);

// What the work bar row shows.
struct WorkBarView
{
    bool shown = false;
    juce::String label = "Working";
    juce::String tooltip;
    bool stopShown = false;
    double progress = -1.0;
};

// The work bar's timing: a shown bar stays up at least 450 ms, and a
// completion text left by finished work shows when the bar hides and leaves
// the status line 8000 ms later unless another text replaced it.
// Message thread only; delayed calls do nothing once the model is gone.
class WorkBarModel
{
public:
    static constexpr juce::uint32 minimumShowMs = 450;
    static constexpr int completionClearMs = 8000;

    struct Host
    {
        std::function<ActivityState&()> state;
        std::function<juce::uint32()> nowMs;
        std::function<void (int delayMs, std::function<void()>)> callAfter;
        std::function<void (const juce::String&)> setStatus;
        std::function<juce::String()> statusText;
        std::function<bool()> hintWanted; // pointer over the bar and tooltips on
        std::function<void (const juce::String&)> showHint;
        std::function<void (bool layoutChanged)> viewChanged;
    };

    explicit WorkBarModel (Host host);

    void describeActivity();
    void setFetchProgress (double progress);
    // An analysis batch ended with a summary, or a new batch began (empty).
    void setCompletionText (const juce::String& text);
    void clearCompletionText();
    void showPendingCompletion();

    const WorkBarView& getView() const { return view; }
    const juce::String& getPendingCompletionText() const { return pendingCompletionText; }

private:
    Host host;
    WorkBarView view;
    bool workBarShown = false;
    juce::uint32 workBarShownAt = 0;
    bool recheckPending = false;
    int activityGeneration = 0;
    juce::String pendingCompletionText;
    int completionGeneration = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
