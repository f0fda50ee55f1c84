#pragma once

#include "app/shared-audio.h"
#include "main/main-component.h"
#include "master/beat-panel.h"
#include "master/looper-engine.h"
#include "master/looper-strip.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The layered looper and its beat in the window: the engine heard through the output stage's
// looper feed, the layer strip inside the beat panel in the Looper place, the five looper
// commands, the beat's drop, play and restore, and the looper as a listener of the shared
// microphone. Message thread.
class MainComponent::LooperControls
{
public:
    explicit LooperControls (MainComponent& owner);
    ~LooperControls();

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
    void setBeatSourceBpm (int bpm);
    void publishBeat (bool reset);
    void toggleBeatPlayback();
    // Transport Stop: the beat stops where it is (false when it was not playing).
    bool stopBeat();
    void setBeatFromClip (const juce::String& clipId);
    void loadBeatFile (const juce::String& path, bool byUser);
    void restoreBeat();
    // The On switch, and the level the mixer's Looper fader sets (heard only while On).
    void setLooperOn (bool on);
    void setBeatLevel (float level);
    float getBeatLevel() const noexcept { return beatLevel; }
    bool isBeatLoaded() const noexcept { return beat != nullptr; }
    const SharedAudioBuffer& getBeat() const noexcept { return beat; }
    double getBeatSourceRate() const noexcept { return beatRate; }
    int getBeatSourceBpm() const noexcept { return beatSourceBpm; }
    const juce::String& getBeatTitle() const noexcept { return beatTitle; }

private:
    void wireStrip();
    void wirePanel();
    void wireWaveform();
    void unwireWaveform();
    void tick();
    double outputRate() const;
    bool looperAreaShown() const;
    void showLooperArea();
    void lightLooperButton();
    void showBeatInWaveformIfShown();
    void retire (SharedAudioBuffer buffer);

    MainComponent& owner;
    LooperEngine engine;
    LooperStrip strip{engine};
    BeatPanel panel;
    juce::AudioFormatManager formats;

    int bars = 4;
    bool aboutToRecord = false;

    SharedAudioBuffer beat;
    double beatRate = 0.0;
    int beatSourceBpm = 120;
    juce::String beatTitle;
    bool beatLoop = true;
    float beatLevel = 0.8f;
    bool looperOn = true;
    double lastPublishedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (LooperControls)
};
