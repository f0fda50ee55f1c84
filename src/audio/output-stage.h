#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"
#include "audio/bus-chains.h"
#include "audio/click-reference.h"
#include "audio/looper-beat.h"
#include "audio/metronome.h"
#include "audio/peak-meter-tap.h"
#include "audio/preview-voice.h"
#include "audio/transport.h"
#include "fx/clip-filters.h"
#include "fx/device-chain.h"
#include "fx/device-settings.h"
#include "fx/output-stage-state.h"
#include "platform/sound-rest.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>

// The one audio source that renders everything the program plays: the previewed clip through its
// edit envelope and devices, the seven live buses, the live input, the vocoder, looper and beat,
// the master volume and chain, the clicks, and every meter on the way. The device callback pulls
// one block per device block on the audio thread; the message thread changes it only through the
// set/publish operations below. Engines that live elsewhere are reached through the hooks, each an
// atomic pointer set once the engine exists and cleared (with the stage detached) before it dies.
class OutputStage : public juce::AudioSource, private juce::Timer
{
public:
    // Bus slots and their analyser source numbers (which double as bus kinds).
    enum Bus
    {
        drumsBus = 0,
        seqBus,
        synthBus,
        pianoRollBus,
        samplerBus,
        looperBus,
        vocoderBus,
        numBuses
    };
    static int busKind (int slot) noexcept; // 5, 3, 1, 4, 2, 6, 7; -1 outside 0..6
    // What a block is to the analyser hook: the bus kinds and the three sources share the numbers.
    enum class SourceKind : int
    {
        clip = 0,
        synth = 1,
        sampler = 2,
        sequencer = 3,
        pianoRoll = 4,
        drums = 5,
        looper = 6,
        vocoder = 7,
        mic = 8,
        output = 9
    };
    // The vocoder's carrier as setVocoder takes it: the microphone, the piano roll or the sequencer.
    enum class Carrier : int
    {
        mic = 1,
        pianoRoll = 3,
        sequencer = 4
    };
    // The XY pad's target: the whole output, the clip, or a bus (in slot order from drums).
    enum class XyTarget : int
    {
        output = 0,
        clip = 1,
        drumsBus = 2,
        seqBus,
        synthBus,
        pianoRollBus,
        samplerBus,
        looperBus,
        vocoderBus
    };
    enum Source
    {
        clipSource = 0,
        micSource = 8,
        outputSource = 9
    };

    // The meters this stage feeds.
    enum Tap
    {
        clipTap = 0,
        drumsTap,
        seqTap,
        synthTap,
        pianoRollTap,
        samplerTap,
        looperTap,
        vocoderTap,
        outputTap,
        numTaps
    };

    // ---- Hooks (all called on the audio thread) ----
    struct DrumRackHook
    {
        virtual ~DrumRackHook() = default;
        // Step sequencer into `sequencer`, pads into `pads` (both stereo, numSamples long, silent).
        virtual void renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& pads,
                                     int numSamples, double rate, double tempo) noexcept = 0;
    };
    struct KeyboardSynthHook
    {
        virtual ~KeyboardSynthHook() = default;
        virtual void renderKeyboardSynth (juce::AudioBuffer<float>& keys, juce::AudioBuffer<float>& roll,
                                          int numSamples, double rate, double tempo) noexcept = 0;
        // A carrier from the held keys (note 60 when none) into a mono buffer.
        virtual void renderVocoderCarrier (float* mono, int numSamples, double rate) noexcept = 0;
        // Whether any key is held, and the synth's volume.
        virtual void readHeldNotes (bool& anyHeld, float& volume) noexcept = 0;
    };
    struct SamplePianoHook
    {
        virtual ~SamplePianoHook() = default;
        virtual void renderSamplePiano (juce::AudioBuffer<float>& buffer, int numSamples, double rate,
                                        double tempo) noexcept = 0;
    };
    struct LooperHook
    {
        virtual ~LooperHook() = default;
        // Records the mix copy and/or the input, adds its layers into `output`.
        virtual void process (const juce::AudioBuffer<float>& mixCopy, const float* const* input, int inputCount,
                              juce::AudioBuffer<float>& output, int numSamples) noexcept = 0;
        virtual int recordSource() const noexcept = 0; // 0 what plays, 1 the microphone, 2 both
        // Message thread: frees what the audio thread let go; returns how many.
        virtual int collectRetired() { return 0; }
    };
    struct AnalyzerHook
    {
        virtual ~AnalyzerHook() = default;
        virtual void write (int source, const juce::AudioBuffer<float>& buffer, int startSample,
                            int numSamples) noexcept = 0;
    };
    // The eight-track arrangement: prepared with the stage, its playing copy added to the mix
    // before the looper, so that a layer can record it.
    struct ArrangementHook
    {
        virtual ~ArrangementHook() = default;
        // Not while render runs: the work buffers for blocks of up to blockSize at the rate.
        virtual void prepare (double rate, int blockSize) = 0;
        // Adds into channels 0 and 1 of out from startSample for n frames.
        virtual void render (juce::AudioBuffer<float>& out, int startSample, int n, double rate,
                             double tempo) noexcept = 0;
        // Message thread: frees what the audio thread let go; returns how many.
        virtual int collectRetired() { return 0; }
    };
    // The recorder while a Resample take runs: gets the mix before master volume, chain and clicks.
    struct OutputRecorderHook
    {
        virtual ~OutputRecorderHook() = default;
        virtual bool isRecordingUnpaused() const noexcept = 0;
        virtual bool desktopMixOn() const noexcept = 0;
        virtual void write (const float* left, const float* right, int numSamples, float gain) noexcept = 0;
        virtual void writeInputWithDesktop (const float* left, const float* right, int numSamples) noexcept = 0;
    };

    OutputStage();
    ~OutputStage() override;

    // ---- juce::AudioSource (audio device thread) ----
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // ---- Wiring (message thread) ----
    void setDrumRack (DrumRackHook* hook) noexcept { drumRack.store (hook); }
    void setKeyboardSynth (KeyboardSynthHook* hook) noexcept { keyboardSynth.store (hook); }
    void setSampler (SamplePianoHook* hook) noexcept { sampler.store (hook); }
    void setLooper (LooperHook* hook) noexcept { looper.store (hook); }
    void setAnalyzerTaps (AnalyzerHook* hook) noexcept { analyzer.store (hook); }
    void setOutputRecorder (OutputRecorderHook* hook) noexcept { outputRecorder.store (hook); }
    // Prepares the arrangement for the stage's rate and block before the audio thread sees it.
    void setArrangement (ArrangementHook* hook);

    // ---- Bus chains ----
    void publishBusDevices (int slot, const DeviceSettings& settings, bool reset);
    float getBusCompReduction (int slot) const noexcept;
    float getBusLimiterReduction (int slot) const noexcept;
    float getBusGlitchReading (int slot, int which) const noexcept; // which 0 or 1
    bool isBusActive (int slot) const noexcept;

    // ---- Clip preview shape (clamped here) ----
    void setSpread (float width) noexcept;
    void setPan (float pan) noexcept;
    void setPreviewGain (float gain) noexcept; // the clip's own volume
    void setOutLevel (float gain) noexcept;    // the Out dial, on top of the clip's volume
    void setClipAdsr (int attack, int decay, float sustain, int release) noexcept;
    void setClipFades (int fadeIn, int fadeOut, int clipLength) noexcept;
    // A seek the next playing block crossfades to; a stopped preview only moves there.
    void setPendingSeek (double seconds) noexcept { preview.queueSeek (seconds); }

    // ---- Preview playback (message thread) ----
    // The preview's rendered sound, played from memory at sourceRate frames per second (its rate
    // times the pitch ratio, converted to the device rate here). Stops, cues the start and drops a
    // queued seek; null unloads. The replaced sound's last reference is dropped on this thread.
    void setPreviewSource (SharedAudioBuffer sound, double sourceRate);
    // A new play rate for the loaded sound (a pitch change); stops and drops a queued seek.
    void setPreviewRate (double sourceRate) { preview.setSourceRate (sourceRate); }
    // Moves the preview to seconds of its sound at once, dropping a queued seek.
    void setPreviewPosition (double seconds) { preview.setPosition (seconds); }
    // Seconds into the preview's sound (at its play rate).
    double getPreviewPosition() const { return preview.getPosition(); }
    void startPreview()
    {
        preview.start();
        platform::soundRest::wake();
    }
    // Stops with a short fade-out.
    void stopPreview() { preview.stop(); }
    void setPreviewLooping (bool loop) noexcept { preview.setLooping (loop); }
    bool isPreviewPlaying() const { return preview.isPlaying(); }
    // The preview stopped by itself past the end of a sound that does not loop.
    bool hasPreviewFinished() const { return preview.hasFinished(); }

    // ---- Clip devices ----
    // The previewed clip's whole chain in one hand-over, clamped: EQ, drive and colour,
    // compressor and de-esser, effects, glitch and limiter (the arpeggiator has its own
    // setter), as for a newly loaded clip: a reset clears every device in the next block.
    void publishClipDevices (const DeviceSettings& devices, bool reset);
    // One device of that chain: only its settings change, and a reset clears only its state,
    // so the others ring on.
    void publishClipDevice (ChainDevice device, const DeviceSettings& devices, bool reset);
    void setClipArp (const ClipArpSettings& arp, bool reset);
    ClipArpSettings getClipArp() const;
    // The previewed clip's low cut and high cut (Hz; below 20 and below 1000 they stay off) and
    // slope (0 one-pole, 1 and 2 one or two sections); designed at the device rate in the next
    // block, whose filter states are cleared when asked or when the filters' shape changed.
    void setClipToneFilters (float lowHz, float highHz, int slope, bool clearStates);
    // The filters the render designs from the inputs at the current rate (message thread).
    ToneFilters getClipToneFilters() const;
    // The arpeggiator's source; the previous buffer's last reference is dropped by the caller's thread.
    void setPreviewBuffer (SharedAudioBuffer buffer, double rate, int start, int end, double pitchRatio);
    float getClipCompReduction() const noexcept { return state.clipChain.getCompReduction(); }
    float getClipDeEssReading() const noexcept { return state.clipChain.getDeEssReading(); }
    float getClipLimiterReduction() const noexcept { return state.clipChain.getLimiterReduction(); }
    // The previewed clip's gate: 0 its input peak (linear), 1 its gain reduction 0..1.
    float getClipGateReading (int which) const noexcept;

    // ---- Device routing (message thread; each word on its own atomic) ----
    // The five tool routes and their modes; 0 is the clip.
    void setToolTargets (const std::array<int, 5>& routes, const std::array<int, 5>& modes) noexcept;
    int getToolTarget (int index) const noexcept;
    // The state word of each bus insert slot (the devices it runs) with its reset request and mix level.
    static constexpr int insertSlotsPerBus = 3;
    void setBusSlotState (int bus, int slot, DeviceMask devices, float mix) noexcept;
    DeviceMask getBusSlotState (int bus, int slot) const noexcept;
    // At start: every slot empty with mix 0; a slot that held a device is asked to reset.
    void clearBusSlotStates() noexcept;

    // ---- Live tools ----
    void setVocoder (int carrier, int route, float mix, float sharp, bool on, bool reset) noexcept;
    void setVocoderShape (float sustain, float fill, float formant) noexcept;
    void setVocoderLevel (float level) noexcept;
    void setAutoTune (const AutoTuneSettings& settings, const ScaleRule& scale, bool on);
    void setXyFilter (const XyFilterSettings& settings);
    // The pitch corrector's last readings as MIDI notes with fraction; -1 when it hears none or is off.
    bool isPitchCorrectorOn() const noexcept { return state.autoTuneOn.load() != 0; }
    float getAutoTuneDetectedNote() const noexcept
    {
        return state.autoTuneOn.load() != 0 ? state.autoTune.detectedNote.load() : -1.0f;
    }
    float getAutoTuneTargetNote() const noexcept
    {
        return state.autoTuneOn.load() != 0 ? state.autoTune.targetNote.load() : -1.0f;
    }
    void setEngineGain (float masterVolume) noexcept;
    float getEngineGain() const noexcept { return masterVolume.load(); }
    // A listener switched on wakes a resting output.
    void setLooperListensToInput (bool on) noexcept
    {
        looperListens.store (on ? 1 : 0);
        if (on)
            platform::soundRest::wake();
    }
    void setAnalyzerListensToMic (bool on) noexcept
    {
        analyzerListens.store (on ? 1 : 0);
        if (on)
            platform::soundRest::wake();
    }
    MasterChain& getMasterChain() noexcept { return *state.masterChain; }

    // ---- Beat and metronome (message thread) ----
    void setBeat (SharedAudioBuffer beat, bool play, bool loop, float level, bool restart)
    {
        looperBeat.setBeat (std::move (beat), play, loop, level, restart);
    }
    void setBeatPlaying (bool play) { looperBeat.setPlaying (play); }
    void setBeatLoop (bool loop) { looperBeat.setLoop (loop); }
    void setBeatLevel (float level) { looperBeat.setLevel (level); }
    void setBeatSourceTempo (int bpm) noexcept { looperBeat.setSourceTempo (bpm); }
    void setMetronomeLevel (float level) noexcept { metronome.setLevel (level); }
    void setTempo (double bpm) noexcept;
    void setMetronome (double bpm, bool on) noexcept;
    double getTempo() const noexcept { return tempo.load(); }
    Metronome& getMetronome() noexcept { return metronome; }
    // The looper's beat: its model here, its player run in the block.
    LooperBeat& getLooperBeat() noexcept { return looperBeat; }

    // ---- Live input and read-outs ----
    // Audio thread, before the block is pulled: the device input for this block.
    void setLiveInput (const float* const* channels, int numChannels, int numSamples) noexcept;
    bool getCorrectedInput (const float* const*& channels, int& count) const noexcept;
    bool getVocodedInput (const float* const*& channels, int& count) const noexcept;
    int vocoderUsesMic() const noexcept;

    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }
    bool takeOutputClip() noexcept { return outputClip.exchange (0) != 0; }
    float getLastOutputPeak() const noexcept { return lastOutputPeak.load(); }
    float getClipPeak() const noexcept { return clipPeak.load(); }
    float getVocoderWetPeak() const noexcept { return vocoderWetPeak.load(); }
    void notePeakLevel (float level) noexcept;
    PeakMeterTap& getTap (Tap tap) noexcept { return taps[tap]; }
    double getSampleRate() const noexcept { return sampleRate.load(); }

    // The transport clock published each playing block; false when no steady copy was read.
    bool readTransportClock (double& positionSeconds, double& timeMs) const noexcept;

    // ---- Buffer retirement ----
    // Message thread: frees what the audio thread retired, the players' old snapshots among it
    // (also done by a 250 ms timer while a message loop exists, and by every publish).
    int drainRetired();
    // The caller drains every 250 ms from now on (the window's display tick, which runs anyway):
    // the stage's own timer stops, and with it a wake-up of the timer thread four times a second.
    void drainRetiredFromCaller() { stopTimer(); }
    static constexpr int retireDrainMs = 250;
    BufferRetireQueue& getRetireQueue() noexcept { return retireQueue; }

private:
    void timerCallback() override { drainRetired(); }

    // What the stages of one block pass share.
    struct BlockPlan
    {
        int start = 0, n = 0, channels = 0;
        double rate = 48000.0, bpm = 120.0;
        bool playing = false;                   // the preview sounded in this block
        SourceKind xyKind = SourceKind::output; // what the XY filter runs on
        bool vocoder = false, toSampler = false, vocoderBusRuns = false;
        Carrier carrier = Carrier::mic;
        bool correctedInOutput = false; // the pitch-corrected input is in the mix
        float masterGain = 1.0f;
    };

    // The block pass, stage by stage (audio thread).
    void playPreview (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept;
    void shapeClip (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void takeXyFilter (BlockPlan& plan) noexcept;
    void planLiveTools (BlockPlan& plan) noexcept;
    void meterClip (const juce::AudioSourceChannelInfo& info) noexcept;
    void renderDrumRack (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void renderKeyboard (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void renderSampler (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void correctPitch (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept;
    void runVocoderBus (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void runBeatAndLooper (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    void runMaster (const juce::AudioSourceChannelInfo& info, BlockPlan& plan) noexcept;
    void meterOutput (const juce::AudioSourceChannelInfo& info) noexcept;
    void addClicks (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;

    // Audio thread helpers.
    void makeWork (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void busStep (juce::AudioBuffer<float>& bus, int slot, int n, int start, juce::AudioBuffer<float>& out,
                  SourceKind xyKind, const XyFilterSettings& xy) noexcept;
    // A bus that feeds the vocoder instead of the mix: metered and analysed only.
    void busToVocoder (const juce::AudioBuffer<float>& bus, int slot, int n) noexcept;
    void meterBuffer (PeakMeterTap& tap, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void analyse (SourceKind source, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    void applyClipEnvelope (const juce::AudioSourceChannelInfo& info) noexcept;
    void runClipArp (const juce::AudioSourceChannelInfo& info) noexcept;
    void runClipDevices (const juce::AudioSourceChannelInfo& info, const XyFilterSettings& xy,
                         SourceKind xyKind) noexcept;
    void runVocoder (const juce::AudioSourceChannelInfo& info, bool busRuns) noexcept;
    void recordOutput (const juce::AudioSourceChannelInfo& info) noexcept;
    static float blockPeak (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    static void ensureSize (juce::AudioBuffer<float>& buffer, int channels, int samples);
    void sizeBuffers (int samples); // message thread or prepareToPlay

    OutputStageState state;
    BusChains busChains{state};
    BufferRetireQueue retireQueue;
    LooperBeat looperBeat;
    Metronome metronome;

    std::atomic<DrumRackHook*> drumRack{nullptr};
    std::atomic<KeyboardSynthHook*> keyboardSynth{nullptr};
    std::atomic<SamplePianoHook*> sampler{nullptr};
    std::atomic<LooperHook*> looper{nullptr};
    std::atomic<AnalyzerHook*> analyzer{nullptr};
    std::atomic<OutputRecorderHook*> outputRecorder{nullptr};
    std::atomic<ArrangementHook*> arrangement{nullptr};
    static constexpr int minPreparedBlock = 8192;
    int preparedBlock = minPreparedBlock; // the largest block the pass renders at once

    std::atomic<double> sampleRate{48000.0};
    std::atomic<double> tempo{120.0};
    std::atomic<float> masterVolume{1.0f};

    // The previewed clip's sound, and the copy of the block a seek crossfades from.
    PreviewVoice preview{retireQueue};
    juce::AudioBuffer<float> crossfade;

    // Preview shape.
    std::atomic<int> attack{0}, decay{0}, release{0}, fadeIn{0}, fadeOut{0}, clipLength{0};
    std::atomic<float> sustain{1.0f}, previewGain{1.0f}, outLevel{1.0f}, pan{0.0f}, width{1.0f};

    // Transport clock: odd while written.
    TransportClock transportClock;

    // Clip devices: one block under one lock, copied out by a single try (else the last copy);
    // the units are the state's clip chain.
    mutable juce::SpinLock clipLock;
    DeviceSettings clipDevices;
    DeviceSettings clipDevicesAudio; // audio thread's copy

    // Clip tone filters: the inputs under their lock, and the audio thread's design and states.
    struct ToneInputs
    {
        float lowHz = 0.0f, highHz = 0.0f;
        int slope = 1;
        uint32_t generation = 0;
    };
    void runClipToneFilters (const juce::AudioSourceChannelInfo& info, const BlockPlan& plan) noexcept;
    mutable juce::SpinLock toneLock;
    ToneInputs toneInputs;
    std::atomic<int> toneClearRequest{0};
    ToneInputs toneInputsAudio;
    double toneRateAudio = 0.0;
    uint32_t toneGenerationAudio = 0;
    ToneFilters toneFiltersAudio;
    ToneFilterStates toneStates;

    // Clip arpeggiator source.
    juce::SpinLock arpSourceLock;
    SharedAudioBuffer arpSource;
    double arpSourceRate = 48000.0, arpPitchRatio = 1.0;
    int arpStart = 0, arpEnd = 0;
    uint64_t arpGeneration = 0;
    SharedAudioBuffer arpSourceAudio; // audio thread's reference, retired when replaced
    uint64_t arpGenerationAudio = 0;
    double arpRateAudio = 48000.0, arpRatioAudio = 1.0;
    int arpStartAudio = 0, arpEndAudio = 0;

    // Device routing words.
    std::array<std::atomic<int>, 5> toolRoutes{}, toolModes{};
    struct InsertSlotWord
    {
        std::atomic<DeviceMask> devices{0};
        std::atomic<int> reset{0};
        std::atomic<float> mix{0.0f};
    };
    InsertSlotWord insertSlots[numBuses][insertSlotsPerBus];

    // Vocoder.
    std::atomic<int> vocoderOn{0}, vocoderCarrier{1}, vocoderToSampler{0};
    std::atomic<float> vocoderMix{0.8f}, vocoderSharp{0.35f}, vocoderSustain{0.8f}, vocoderFill{0.25f},
        vocoderFormant{0.0f}, vocoderLevel{1.0f};
    float fillLevel = 1.0f;
    juce::AudioBuffer<float> carrierBuffer, voiceBuffer, vocoderScratch, fillCarrier, vocoderBusBuffer;
    std::atomic<float> vocoderWetPeak{0.0f};

    // Live input and pitch corrector.
    juce::AudioBuffer<float> inputBuffer, correctedBuffer;
    int inputCount = 0;
    std::atomic<int> correctedCount{0}, vocodedCount{0};
    const float* correctedChannels[2]{};
    const float* inputChannels[2]{};
    AutoTuneSettings autoTuneAudio;
    ScaleRule autoTuneScaleAudio;
    std::atomic<int> looperListens{0}, analyzerListens{0};

    // XY filter.
    XyFilterSettings xyAudio;
    int xyTargetSeen = -1;

    // Buses and work buffers.
    juce::AudioBuffer<float> workA, workB, mixCopy, metronomeSide, recordScratch;

    // Meters.
    PeakMeterTap taps[numTaps];
    std::atomic<float> clipPeak{0.0f}, outputPeak{0.0f}, lastOutputPeak{0.0f};
    std::atomic<int> outputClip{0};

    JUCE_DECLARE_NON_COPYABLE (OutputStage)
};
