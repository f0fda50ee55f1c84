#pragma once

#include "app/shared-audio.h"
#include "app/status-sink.h"
#include "arrange/looper-engine.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "clips/strip-instruments.h"
#include "engine/tempo-model.h"
#include "engine/transport.h"
#include "master/beat-source.h"
#include "ui/display-tick.h"
#include "ui/module-host.h"
#include "window/master/beat-panel.h"
#include "window/master/looper-strip.h"

#include <functional>
#include <memory>

class PreviewControls;
struct MicListeners;

// The layered looper and its beat in the window: the engine heard through the output stage's
// looper feed, the layer strip inside the beat panel in the Looper place, the five looper
// commands, the beat's drop and play (its sound is the beat source's), and the looper as a
// listener of the shared microphone. Message thread.
class LooperControls : private Transport::Listener
{
public:
    // What the looper asks of the window; each may be empty.
    struct Links
    {
        std::function<juce::Button*()> looperButton; // the Looper module's button
        std::function<bool()> isAreaShown;
        std::function<void (bool shown)> showArea;
        // The waveform strip and the beat: whether it shows the beat, and showing it there.
        std::function<bool()> isBeatOnStrip;
        std::function<void()> showBeatOnStrip;
        // The shared microphone input.
        std::function<bool()> needsMicInput;
        std::function<void (bool forLooper)> openMicInput;
        std::function<void()> closeMicIfUnused;
        // The count-in: whether it is on or waiting, and a bar of it before start.
        std::function<bool()> isCountInOn;
        std::function<void (std::function<void()> start)> countIn;
        // A rendered loop as a new clip at the end of the list, selected and said.
        std::function<void (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)> bounce;
        // Where To clip sums the layers (a long loop is hundreds of megabytes) and the beat is
        // read and matched to the output rate; none: at once.
        juce::ThreadPool* analysisPool = nullptr;
        // Where a clip's beat is written to beat.wav; none: at once.
        juce::ThreadPool* diskPool = nullptr;
    };

    // The hooks of other concerns the looper fills while it is there and empties when it goes:
    // the shared microphone's listeners (added to what was there), and the transport, whose Stop
    // the beat's and the layers' display follow.
    struct Hooks
    {
        std::function<void (MicListeners&)>* micListeners = nullptr;
        Transport* transport = nullptr;
    };

    // The looper itself is the engine's; these controls work it and show it.
    LooperControls (OutputStage& stage, LooperEngine& looper, ClipList& clips, PreviewControls& preview,
                    const TempoModel& tempo, StatusSink& status, ModuleHost& host, StripInstrumentSeams& stripSeams,
                    Hooks hooks, Links links);
    ~LooperControls() override;

    LooperEngine& getEngine() noexcept { return engine; }
    LooperStrip& getStrip() noexcept { return strip; }
    BeatPanel& getBeatPanel() noexcept { return panel; }
    int getBars() const noexcept { return bars; }

    // ---- The looper's commands; each ends with one status line ----
    // fromCountIn: the call that the count-in runs when its bar ends.
    void looperRecord (bool fromCountIn = false);
    void looperPlayStop();
    void looperUndo();
    void looperClear();
    void looperToClip();

    // The strip's choices, as the strip reports them.
    void chooseBars (int n);
    void chooseSource (int s);
    void chooseWait (bool on);
    void clickLayer (int layer);

    // ---- The beat ----
    BeatSource& getBeatSource() noexcept { return beatSource; }
    void publishBeat (bool reset) { beatSource.publish (reset); }
    void toggleBeatPlayback();
    // A clip's crop or a sound file becomes the beat once it is read (the status line says so).
    void setBeatFromClip (const juce::String& clipId);
    void loadBeatFile (const juce::String& path, bool byUser);
    // The On switch, and the level the mixer's Looper fader sets: the beat's (heard only while
    // On) and every recorded layer's.
    void setLooperOn (bool on);
    void setLooperLevel (float level);
    float getLooperLevel() const noexcept { return beatSource.getLevel(); }
    bool isBeatLoaded() const noexcept { return beatSource.isLoaded(); }
    const SharedAudioBuffer& getBeat() const noexcept { return beatSource.getSound(); }
    double getBeatSourceRate() const noexcept { return beatSource.getSoundRate(); }
    int getBeatSourceBpm() const noexcept { return beatSource.getSourceBpm(); }
    const juce::String& getBeatTitle() const noexcept { return beatSource.getTitle(); }
    // The beat plays while the panel is hidden: the Looper button and the output rate are
    // followed here (the panel's own poller rests while it is hidden).
    bool isWatchingHiddenBeat() const noexcept { return hiddenWatch.isTimerRunning(); }

private:
    void transportStopped (const Transport::Stopped& stopped) override;
    void wireStrip();
    void wirePanel();
    void wireWaveform();
    void unwireWaveform();
    void tick();
    // The panel shows the beat's play state; what polls runs while the beat plays.
    void showPlaying();
    void beatChanged();
    double outputRate() const;
    bool looperAreaShown() const;
    void showLooperArea();
    void lightLooperButton();
    void showBeatInWaveformIfShown();
    void retire (SharedAudioBuffer buffer);

    OutputStage& stage;
    ClipList& clipList;
    PreviewControls& preview;
    const TempoModel& tempo;
    StatusSink& status;
    StripInstrumentSeams& seams;
    Hooks hooks;
    Links links;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    LooperEngine& engine;
    LooperStrip strip{engine};
    BeatPanel panel;
    LooperBeat& beatModel;
    BeatSource beatSource;
    struct HiddenWatch final : DisplayTimer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    } hiddenWatch;

    int bars = 4;
    bool aboutToRecord = false;

    JUCE_DECLARE_NON_COPYABLE (LooperControls)
};
