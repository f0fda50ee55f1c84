#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "clips/strip-clip-edits.h"
#include "clips/strip-instruments.h"
#include "ui/module-host.h"
#include "window/clips/waveform-strip.h"

#include <functional>
#include <memory>
#include <set>

struct PanMonoWidthView;

// The waveform strip of the current clip (or of a drum pad, the Sampler or the looper
// beat) and the edits made in it. Crop, fade, loop and mono gestures on a clip each make
// one undo record; the clip list is written when a gesture ends. Message thread.
class StripControls
{
public:
    // What it asks of the clip preview, which the window wires; each call may be empty.
    struct Preview
    {
        std::function<bool()> isPlaying;
        std::function<juce::String()> clipId;
        std::function<double()> position; // seconds from the start of the played crop
        std::function<void (const juce::String& id)> playFromStart;
        std::function<void()> republish; // the playing clip's fades changed
        std::function<void (bool on)> setLoop;
        std::function<void (int sample)> jumpTo; // in the current clip
    };

    // What it asks of the other concerns; each may be empty (not wired).
    struct Links
    {
        Preview preview;
        std::function<void (const juce::String& id)> analyzeClip; // after its crop changed
        std::function<void()> showWindowMenu;                     // the strip's context menu
        std::function<bool()> isRunning;                          // false: the playhead rests
        std::function<void()> giveKeysToClipList;                 // after a typed crop
        // Where the overviews of pad, Sampler and beat samples are made (here, without one).
        juce::ThreadPool* overviewPool = nullptr;
    };

    // The crop boxes are the transport row's start and end fields, which outlive this object.
    StripControls (ClipList& clips, SettingsAccess& settings, StatusSink& status, ModuleHost& host,
                   juce::TextEditor& cropStart, juce::TextEditor& cropEnd, Links links);
    ~StripControls();

    // The strip follows the current clip and its edits.
    void clipsChanged();

    WaveformStrip& getStrip() const { return *strip; }
    // Shows what the strip should show: a capture in progress, the Sampler, the looper
    // beat, a drum pad, the current clip, or nothing.
    void refreshWaveformStrip();

    // --- edits of what the strip shows
    void setCropRange (int start, int end);
    void finishCropDrag();
    void setStripFades (int fadeIn, int fadeOut);
    void finishFadeDrag();
    void setLoopOn (bool on);
    // The transport's Loop: switches the strip's Loop box for what it shows; false when
    // nothing loopable is shown.
    bool toggleLoop();
    // The shown clip, pad or Sampler loops (what the transport's Loop shows).
    bool isLoopShown() const { return strip->isLoopOn(); }
    // Called whenever what isLoopShown answers may have changed.
    std::function<void()> onLoopShownChanged;
    void setMonoOn (bool on);
    void setTrimOn (bool on);
    void seekTo (int sample);

    // --- zoom and pan
    void zoomWaveform (int anchorSample, bool zoomIn);
    void panWaveform (int deltaSamples);
    void updateZoomedWaveform();
    void followPlayheadInZoom (int sample);

    // --- crop time boxes: the start and end fields of the transport row
    juce::TextEditor& getCropStartBox() { return *cropStartBox; }
    juce::TextEditor& getCropEndBox() { return *cropEndBox; }
    void refreshCropTimeBoxes();
    void setTimeField (bool isStart);

    // --- instrument samples in the strip
    StripInstrumentSeams instruments;
    int shownPad = -1;
    bool samplerShown = false, beatShown = false;
    void showPadInWaveform();
    void showSamplerInWaveform();
    void showLooperBeatInWaveform();
    // 0 play, 1 pause, 3 preview from the start; true when a pad or the beat took it.
    bool handlePadTransport (int command);
    // The play key while a pad or the beat is shown: plays it, or stops (pauses) it while it
    // sounds; false when the strip shows a clip and the key is the clip's.
    bool togglePlayKey();
    // The strip leaves a shown pad, the Sampler or the beat and shows the current clip.
    void showClipAgain();

    // The display refresh: moves the playhead from the preview, pad, beat or Sampler.
    void updatePlayhead();
    const juce::String& getShownKind() const { return shownKind; }

private:
    // The Mono box shows what the shown sound stores, greyed where it has no mono of its own.
    void showMonoBox (const PanMonoWidthView& view);
    // Tells onLoopShownChanged when the shown loop state differs from the last one told.
    struct LoopReport
    {
        explicit LoopReport (StripControls& c) : controls (c) {}
        ~LoopReport() { controls.reportLoopShown(); }
        StripControls& controls;
    };
    void reportLoopShown();
    void showCurrent();
    const ClipRecord* shownClip() const;
    bool isPlayingPreviewOf (const ClipRecord& clip) const;
    void wireStrip();
    void showClip (const juce::String& id);
    // A clip's missing overview, made on the overview pool and kept in its record.
    void makeClipOverview (const juce::String& id, const SharedAudioBuffer& sound);
    std::vector<float> wholeOverview();
    void samplerPlayhead (double nowMs);
    void continueGestureOn (const ClipRecord& clip);
    void editOnce (const ClipRecord& clip, const std::function<void (ClipRecord&)>& change);
    // The overview of an instrument's sample, made once per sample on the pool: null until it is
    // made, and the strip is shown again then.
    const std::vector<float>* sampleOverview (const SharedAudioBuffer& sample);

    ClipList& clipList;
    SettingsAccess& settings;
    StatusSink& status;
    Links links;
    WaveformStrip* strip = nullptr; // owned by the wave module's place
    StripEditBracket bracket;
    juce::String shownKind;
    bool loopReported = false;

    // The shown pad, Sampler or beat sample.
    SharedAudioBuffer shownBuffer;
    int padSampleCount = 0;
    double padSampleRate = 0.0;
    bool padChangeOpen = false;
    bool padLoop = false, padLooping = false;
    int playingPad = -1;
    SharedAudioBuffer samplerBuffer;
    float samplerStart = -1.0f, samplerEnd = 1.0f;
    bool samplerOverviewShown = false;
    // The last samples' overviews (the pads, the Sampler and the beat take turns in the strip).
    struct SampleOverview
    {
        std::weak_ptr<juce::AudioBuffer<float>> sample;
        std::vector<float> points;
        bool made = false;
    };
    std::vector<SampleOverview> overviews;
    // Clips whose overview is being made on the pool.
    std::set<juce::String> clipOverviewsComing;
    float lastPadPosition = -2.0f, lastBeatPosition = -2.0f, lastSamplerPosition = -2.0f;
    StripSamplerPlayhead samplerHead;
    double lastRefreshTime = 0.0;

    // Owned by the transport row, which outlives this wiring.
    juce::TextEditor* cropStartBox = nullptr;
    juce::TextEditor* cropEndBox = nullptr;
    juce::String boxesClipId;
    bool boxesUpdating = false;

    std::unique_ptr<juce::VBlankAttachment> displayRefresh;
    // Overviews made on the pool find the strip through this, and nothing once it is gone.
    std::shared_ptr<StripControls*> self = std::make_shared<StripControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (StripControls)
};
