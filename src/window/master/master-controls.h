#pragma once

#include "app/status-sink.h"
#include "audio/source-volumes.h"
#include "clips/clip-list.h"
#include "master/analyzer-taps.h"
#include "master/eq-controls.h"
#include "master/spectrum-analysis.h"
#include "ui/live-ticker.h"
#include "ui/module-host.h"
#include "window/master/chain-panel.h"
#include "window/master/lufs-panel.h"
#include "window/master/master-panel.h"
#include "window/master/mixer-panel.h"
#include "window/master/scope-panel.h"
#include "window/master/spectrum-panel.h"
#include "window/master/tuner-panel.h"

#include <array>
#include <functional>
#include <memory>

class DrumRack;
class InputTap;
class KeyboardSynth;
class OutputStage;
class VolumeDial;

// The master section in the window: the chain, loudness and imager panels under the "Master"
// module, with the settings read from "masterChain", heard through the output stage's master
// chain and stored again after every change; the spectrum, the tuner and the mixer. Message thread.
class MasterControls : private ClipList::Listener
{
public:
    // What the mixer asks of the parts that own the sounds of its strips, which the window wires
    // (empty = not there). The transport owns the out, in and browser strips, their dials, the
    // master volume, Match and the Desktop Audio switch.
    struct Links
    {
        std::function<SourceVolumes*()> sourceVolumes;
        // The dial of the out, in or browser strip; null for the others.
        std::function<VolumeDial*(int strip)> sourceDial;
        // While held, a dial that moves applies its level and leaves the store to the gesture's end.
        std::function<void (bool held)> holdLevelStores;
        std::function<void (int strip)> toggleSourceMute;
        std::function<bool()> isMatchOn;
        std::function<void (bool on)> setMatchOn;
        std::function<bool()> isDesktopAudioOn;
        std::function<void (bool on)> setDesktopAudioOn;
        std::function<double()> masterVolume;
        std::function<void (double volume, bool store)> setMasterVolume;
        // Built after the master section: null until then.
        std::function<KeyboardSynth*()> keyboardSynth;
        std::function<void (double level)> setSamplerVolume;
        // False when no looper takes the beat level; the output stage then takes it itself.
        std::function<bool (float level)> setLooperBeatLevel;
        // The EQ device panel as the spectrum sees it; null for none.
        std::function<std::unique_ptr<EqPanelLink>()> makeEqLink;
    };

    MasterControls (OutputStage& stage, InputTap& inputTap, ClipList& clips, juce::ThreadPool& analysisPool,
                    DrumRack& drums, StatusSink& status, ModuleHost& host, Links links);
    ~MasterControls() override;

    ChainPanel& getChainPanel() noexcept { return chainPanel; }
    LufsPanel& getLufsPanel() noexcept { return lufsPanel; }
    ScopePanel& getScopePanel() noexcept { return scopePanel; }
    SpectrumPanel& getSpectrumPanel() noexcept { return spectrumPanel; }
    TunerPanel& getTunerPanel() noexcept { return tunerPanel; }
    AnalyzerTaps& getTaps() noexcept { return taps; }
    MixerPanel& getMixerPanel() noexcept { return mixerPanel; }

    // The level of a mixer strip as a gain, and the move of one (stored on commit).
    double mixerLevel (int strip) const;
    void setMixerLevel (int strip, double gain, bool commit);
    void toggleMixerMute (int strip);

    // The 30 Hz analysis tick: the live spectrum, then the tuner.
    void updateLiveAnalysis();
    // One tick of it, which slows while the live displays' input is silent.
    void tickLiveAnalysis();
    // A live display's input holds sound (above -80 dB in its last 2048 samples).
    bool liveInputSounds();
    // The tick runs only while a live display is shown: the spectrum's live view, the tuner or
    // the EQ panel's background.
    bool wantsLiveTicks() const;
    bool isLiveTicking() const noexcept { return ticker.isTimerRunning(); }
    int getLiveTickInterval() const noexcept { return ticker.getTimerInterval(); }
    void updateClipSpectrum();
    // The clip's still spectrum (its selection's first 8 s, up to 48 FFTs: tens of milliseconds)
    // read on the analysis pool; shown is told on the message thread while this lives.
    void readClipSpectrumOnPool (const ClipRecord& clip, std::function<void (const ClipSpectrum&)> shown);
    void updateTunerReading();
    void updateClipTunerReading();
    AnalyzerSource resolveTunerSource();
    bool analyzerListensToMic();
    // Publishes whether the tuner or the spectrum listens to the microphone; a change reaches
    // onMicListeningChanged, which opens the shared input or releases it.
    void updateAnalyzerMic();
    std::function<void (bool listens)> onMicListeningChanged;
    // The tuner is on screen with its own view (not Auto-Tune's).
    bool isTunerShown() const { return tunerPanel.isShowing() && !tunerPanel.isShowingAutoTune(); }
    // The EQ panel whose background follows the sound it edits; null for none.
    void setEqPanelLink (EqPanelLink* link) noexcept { eqLink = link; }
    void updateEqBackground();
    // The EQ panel of the device panels (links.makeEqLink), linked at start and let go before it goes.
    void connectEqPanel();
    void disconnectEqPanel();
    MasterPanel& getMasterPanel() noexcept { return *masterPanel; }

    // Match: adds db to the chain's last Limiter and reports it.
    void pushChainLimiter (float db);

private:
    // Publishes the settings to the master chain, stores them and hands them to the panels.
    void chainChanged (const MasterSettings& settings);
    void wireAnalysis();
    void wireMixer();
    bool takeMixerMeter (int strip, float& left, float& right, bool& stereo);
    // The keyboard synth once the keys are built (after the master section), else null.
    KeyboardSynth* keyboardSynth() const;
    const SourceVolumes& sourceVolumes() const;
    // The Desktop level, which the audio controls keep with the other sources (their takes
    // read it) and the Desktop strip sets.
    SourceLevel& desktopLevel();
    const SourceLevel& desktopLevel() const { return sourceVolumes().desktop; }
    // Moves a source dial as a turn of it would, leaving the store to the end of the gesture.
    void moveDial (int strip, double gain, bool commit);
    void clipListChanged (bool) override;
    void restartTuner();
    bool paneShown (int module) const;
    // Starts or stops the live tick as wantsLiveTicks says.
    void updateTicking();

    // Calls back when a component is shown or hidden, itself or through a parent or its window.
    struct ShownWatch : juce::ComponentMovementWatcher
    {
        ShownWatch (juce::Component& c, std::function<void()> f)
            : juce::ComponentMovementWatcher (&c), changed (std::move (f))
        {
        }
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override { changed(); }
        void componentVisibilityChanged() override { changed(); }
        std::function<void()> changed;
    };
    std::unique_ptr<ShownWatch> spectrumShown, tunerShown, eqShown;

    OutputStage& stage;
    InputTap& inputTap;
    ClipList& clipList;
    juce::ThreadPool& analysisPool;
    DrumRack& drums;
    StatusSink& status;
    ModuleHost& host;
    Links links;
    ChainPanel chainPanel;
    LufsPanel lufsPanel;
    ScopePanel scopePanel;
    MasterPanel* masterPanel = nullptr; // owned by the module place

    // Analysis: the taps the output stage writes, the spectrum and the tuner.
    AnalyzerTaps taps;
    SpectrumPanel spectrumPanel;
    TunerPanel tunerPanel;
    SpectrumSmoother liveSmoother, eqSmoother;
    EqPanelLink* eqLink = nullptr;
    std::unique_ptr<EqPanelLink> shownEqLink;
    juce::String eqClipKey;
    // The clip the spectrum's Clip view shows (or has on its way) and the sound it was read from.
    juce::String spectrumClipKey;
    std::weak_ptr<juce::AudioBuffer<float>> spectrumAudio;
    uint32_t spectrumCount = 0;
    std::vector<float> readScratch;
    int concertA = 440;
    bool micListening = false;

    // Tuner state.
    AnalyzerSource lastSource = -1;
    uint32_t lastTapCount = 0;
    std::vector<float> history;
    int historyWrite = 0, historyFilled = 0, readings = 0, misses = 0, generation = 0;
    bool keyJobRunning = false;
    juce::String keyText, clipCacheKey, lastClipId;
    // The audio the clip key was read from: held weakly, so a freed buffer never matches a new one.
    std::weak_ptr<juce::AudioBuffer<float>> keyAudio;
    double lastLivePick = 0.0;
    uint32_t lastMicCount = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    // Mixer: the levels whose owners are not in the window keep theirs here.
    MixerPanel mixerPanel;
    // Strips moved in a gesture that has not ended yet: stored when the window goes.
    std::array<bool, MixerPanel::stripCount> movesOpen{};
    void storeOpenMoves();
    double samplerLevel = 1.0, looperLevel = 1.0, vocoderLevel = 1.0;

    LiveTicker ticker; // last: stopped first

    JUCE_DECLARE_NON_COPYABLE (MasterControls)
};
