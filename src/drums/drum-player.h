#pragma once

#include "audio/buffer-retire-queue.h"
#include "audio/command-queue.h"
#include "audio/midi-note-target.h"
#include "audio/output-stage.h"
#include "audio/snapshot-handover.h"
#include "drums/drum-voice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// What the player plays from: the pads' sounds with their copies at the output rate, the steps
// and the sequencer's settings. The rack makes one after each change; it never changes after.
struct DrumPlayState
{
    struct Pad : DrumPadTone
    {
        // A copy of the sample at the output rate, the sample it was made from and that rate.
        SharedAudioBuffer playback, playbackSource;
        double playbackRate = 0.0;
    };
    std::array<Pad, drums::padCount> pads;
    std::shared_ptr<const DrumPattern> pattern;
    int gridDivision = 16, patternLength = 1, stepsPerBar = 16;
    bool loop = true;
};

// A live hit that lands on a step while a take records: found where the hit is played, written
// into the pattern by the rack on the message thread.
struct DrumRecordedHit
{
    int pad = 0, bar = 0, step = 0, velocity = 127;
};

// The drum rack's sound on the audio thread: the voices and the step sequencer, played from the
// last published state. Hits, releases and transport steps arrive through a queue that any thread
// may write without waiting; what the window shows (the step, the peaks, the lit pads) leaves
// through atomics. Nothing the audio thread does waits, allocates or frees.
class DrumPlayer : public OutputStage::DrumRackHook, public MidiNoteTarget
{
public:
    static constexpr int padCount = drums::padCount;

    DrumPlayer();
    ~DrumPlayer() override;

    // ---- Message thread ----
    // The state the next block plays from.
    void publish (std::unique_ptr<const DrumPlayState> state);
    // Frees what the audio thread let go (old states, idle voices' buffers); how many went.
    int collect();
    // States and buffers let go and not freed yet.
    int pendingRetired() const noexcept { return retired.pending() + states.waitingToBeFreed(); }

    // The sequencer starts at its first step (play id: which start a pass that ends itself was);
    // halt stops it, and with silence fades every voice out within the next block.
    void start (uint32_t playId) noexcept;
    void halt (bool silence) noexcept;
    void rewind() noexcept;
    // The steps a bar changed; the place moves in proportion when oldSteps is above 0.
    void rescale (int oldSteps, int newSteps) noexcept;
    // A hit of a step just drawn: always live, never recorded.
    void addedHit (int pad) noexcept;
    // Fades both voices of the pad out over 5 ms.
    void stopPad (int pad) noexcept;
    // While a take records, live hits land on the steps (bars and steps a bar as the rack has them).
    void setRecording (bool on) noexcept { recording.store (on); }
    void setSequencerOn (bool on) noexcept { sequencerOn.store (on); }
    void setLayout (int stepsPerBar, int bars) noexcept
    {
        layoutSteps.store (stepsPerBar);
        layoutBars.store (bars);
    }
    // The next recorded hit, in the order played; false when none waits.
    bool takeRecordedHit (DrumRecordedHit& hit) noexcept { return recordedHits.pop (hit); }
    void setLevels (float drum, float sequence) noexcept
    {
        drumLevel.store (drum);
        sequenceLevel.store (sequence);
    }
    void setShown (int bar, int step) noexcept
    {
        shownBar.store (bar);
        shownStep.store (step);
    }

    // ---- Any thread: the message thread and the MIDI input thread ----
    // A live hit (velocity 0..1), written onto the nearest step while a take records. A looped
    // hit repeats its region on the audio clock until the pad is stopped or hit again.
    void hit (int pad, float velocity, bool loop = false) noexcept;
    // The pad's sounding live hit goes on repeating, or plays its present repeat out.
    void setLooping (int pad, bool on) noexcept;
    // The pads asked to repeat and not stopped since, one bit each; the taking clears them.
    uint16_t loopingPads() const noexcept { return loopMask.load(); }
    uint16_t takeLoopingPads() noexcept { return loopMask.exchange (0); }
    // A held pad let go: its main voice takes its own release.
    void release (int pad) noexcept;
    // A routed MIDI note: a hit of the pad, its note-off the release.
    void midiNoteOn (int pad, float velocity) noexcept override { hit (pad, velocity); }
    void midiNoteOff (int pad) noexcept override { release (pad); }

    // ---- Read from any thread ----
    int getShownBar() const noexcept { return shownBar.load(); }
    int getShownStep() const noexcept { return shownStep.load(); }
    float getDrumPeak() const noexcept { return drumPeak.load(); }
    float getSequencePeak() const noexcept { return sequencePeak.load(); }
    double getOutputRate() const noexcept { return outputRate.load(); }
    // The pads hit since the last take, one bit each.
    uint16_t takeHitMask() noexcept { return hitMask.exchange (0); }
    // Where a pad's main voice is in its sample (0..1), -1 while it is silent.
    float getPlayPosition (int pad) const noexcept;
    // The id of the last start whose pass ended by itself (loop off).
    uint32_t getEndedPlayId() const noexcept { return endedPlayId.load(); }
    // Commands dropped because the queue was full.
    int64_t getDroppedCommands() const noexcept { return dropped.load(); }

    // ---- Audio thread ----
    void renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& pads, int numSamples,
                         double rate, double tempo) noexcept override;
    // Adds the block into the targets: live hits into drumTarget, sequenced ones into seqTarget;
    // `out` from startSample when a target is missing.
    void render (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm,
                 juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept;

private:
    struct Command
    {
        enum Kind : uint8_t
        {
            hit,
            loopHit,
            loop,
            addedHit,
            stop,
            release,
            start,
            halt,
            silence,
            rewind,
            rescale
        };
        Kind kind = hit;
        int pad = 0;   // the pad, or the old steps per bar of a rescale
        int value = 0; // a hit's step not to play again (bar × 64 + step, or -1), the new steps per bar, the play id
        float velocity = 1.0f;
    };

    // The channels a block adds into: live hits into the drum target, sequenced ones into the
    // sequencer target, each the out buffer's when it is missing.
    struct BlockTargets
    {
        BlockTargets (juce::AudioBuffer<float>& out, int startSample, int numSamples,
                      juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept;
        float* const* live() const noexcept { return drumCount > 0 ? drumCh : outCh; }
        int liveCount() const noexcept { return drumCount > 0 ? drumCount : outCount; }
        float* const* seqOut() const noexcept { return seqCount > 0 ? seqCh : live(); }
        int seqOutCount() const noexcept { return seqCount > 0 ? seqCount : liveCount(); }

        static constexpr int maxChannels = DrumVoice::maxChannels;
        float* outCh[maxChannels] = {};
        float* seqCh[maxChannels] = {};
        float* drumCh[maxChannels] = {};
        int outCount = 0, seqCount = 0, drumCount = 0;
    };
    struct BlockPeaks
    {
        float drum = 0.0f, sequence = 0.0f;
    };

    // The steps of one block (audio thread).
    void takeBlockState (int numSamples) noexcept;
    void joinBeatClock (const DrumPlayState& st, double rate, double bpm) noexcept;
    void playDueStep (const DrumPlayState& st, double rate, double stepAdvance, uint16_t& hits) noexcept;
    uint16_t startStepHits (const DrumPattern& pattern, double rate, double stepAdvance) noexcept;
    int endOfRun (int i, int numSamples) noexcept;
    void renderRun (const DrumPlayState& st, const BlockTargets& targets, int i, int runEnd, double rate, float drum,
                    float sequence, BlockPeaks& peaks) noexcept;
    void publishBlock (uint16_t hits, const BlockPeaks& peaks) noexcept;

    void queue (const Command& command) noexcept;
    void applyCommand (const Command& command, int blockSamples) noexcept;
    // Restarts a pad's main voice (the old sound fades in the tail voice).
    bool startPadVoice (int pad, double outputRate, float velocity, bool fromSequencer) noexcept;
    // Swaps a buffer for another without letting go of the last reference here.
    bool replaceRetiring (SharedAudioBuffer& slot, const SharedAudioBuffer& next) noexcept;
    // Where a live hit lands while recording: the step just played, or the next one when it is
    // less than half a step away (then also returned as the step not to play again).
    void recordHit (int pad, float velocity, int& skip) noexcept;

    SnapshotHandover<DrumPlayState> states;
    CommandQueue<Command, 256> commands;
    CommandQueue<DrumRecordedHit, 256> recordedHits;
    BufferRetireQueue retired;

    // The audio thread's own.
    const DrumPlayState* state = nullptr;
    std::array<DrumVoice, padCount> mainVoices, tailVoices;
    bool playing = false, finished = false, syncStart = false;
    uint32_t playId = 0;
    int seqBar = 0, seqStep = 0;
    double toNextStep = 0.0, samplesPerStep = 0.0;
    std::array<int, padCount> skipMarker;

    // Between the threads.
    std::atomic<float> drumLevel{1.0f}, sequenceLevel{1.0f}, drumPeak{0.0f}, sequencePeak{0.0f};
    std::atomic<double> outputRate{48000.0};
    std::atomic<bool> recording{false}, sequencerOn{false};
    std::atomic<int> layoutSteps{16}, layoutBars{1};
    std::atomic<int> shownBar{0}, shownStep{-1};
    // Where the last block left the sequencer, for a live hit's step.
    std::atomic<double> lastToNextStep{0.0}, lastSamplesPerStep{0.0};
    std::atomic<uint16_t> hitMask{0};
    std::atomic<uint16_t> loopMask{0};
    std::atomic<uint32_t> endedPlayId{0};
    std::array<std::atomic<float>, padCount> playPositions;
    std::atomic<int64_t> dropped{0};

    JUCE_DECLARE_NON_COPYABLE (DrumPlayer)
};
