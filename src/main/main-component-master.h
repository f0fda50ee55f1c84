#pragma once

#include "audio/source-volumes.h"
#include "main/main-component.h"
#include "master/analyzer-taps.h"
#include "master/chain-panel.h"
#include "master/eq-controls.h"
#include "master/lufs-panel.h"
#include "master/master-panel.h"
#include "master/mixer-panel.h"
#include "master/scope-panel.h"
#include "master/spectrum-analysis.h"
#include "master/spectrum-panel.h"
#include "master/tuner-panel.h"
#include "ui/live-ticker.h"

#include <array>
#include <memory>

// The master section in the window: the chain, loudness and imager panels under the "Master"
// module, with the settings read from "masterChain", heard through the output stage's master
// chain and stored again after every change. Message thread.
class KeyboardSynth;

class MainComponent::MasterControls : private ClipList::Listener
{
public:
    explicit MasterControls (MainComponent& owner);
    ~MasterControls();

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
    void updateClipSpectrum();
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
    // The EQ panel of the device panels, linked at start and let go before it goes.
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
    void clipListChanged (bool) override;
    void restartTuner();
    bool paneShown (int module) const;

    MainComponent& owner;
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
    class EqLink;
    std::unique_ptr<EqPanelLink> shownEqLink;
    juce::String eqClipKey;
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
    SourceLevel desktopLevel;
    // Strips moved in a gesture that has not ended yet: stored when the window goes.
    std::array<bool, MixerPanel::stripCount> movesOpen{};
    void storeOpenMoves();
    double samplerLevel = 1.0, looperLevel = 1.0, vocoderLevel = 1.0;

    LiveTicker ticker; // last: stopped first

    JUCE_DECLARE_NON_COPYABLE (MasterControls)
};
