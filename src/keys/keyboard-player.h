#pragma once

#include "audio/command-queue.h"
#include "audio/followed-wheels.h"
#include "audio/midi-note-target.h"
#include "audio/output-stage.h"
#include "audio/snapshot-handover.h"
#include "keys/keyboard-settings.h"
#include "keys/roll-sampler.h"
#include "platform/sound-rest.h"
#include "synths/mega-engine.h"
#include "synths/sh101-engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class ChordMapper;
namespace platform
{
class MessageWake;
}

// What the keyboard player plays: the sound, the roll and the arpeggiator's settings as the synth
// last published them. Never changed once published.
struct KeyboardSound
{
    static constexpr int maxNotes = 4000, maxDots = 256;
    KeyboardSettings settings;
    std::vector<RollNote> notes;    // at most maxNotes
    std::vector<TransposeDot> dots; // at most maxDots
    int stepsPerBar = 16, grid = 16, length = 32;
    bool loop = true;
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
};

// A key, a transport step or an arpeggiator switch for the player.
struct KeyboardCommand
{
    enum Kind : uint8_t
    {
        keyDown,
        keyUp,
        play,
        halt,
        rewind,
        arpeggiator,
        wrap,
        rescale
    };
    Kind kind = keyDown;
    int note = 0; // the key, the run a play starts, the arpeggiator's switch, or the old steps per bar
    float velocity = 0.0f;
};

// A note's start or end for the roll's take, at the step it fell on, from the thread that saw it
// (the MIDI input, the Sampler's render, the arpeggiator); the synth takes them on the message thread.
struct RollTakeEvent
{
    enum Kind : uint8_t
    {
        keyDown,
        keyUp,
        samplerKeyDown,
        samplerKeyUp,
        arpStart,
        arpEnd
    };
    Kind kind = keyDown;
    int note = 0, step = 0;
};
using RollTakeEvents = CommandQueue<RollTakeEvent, 1024>;

// The keyboard synth's audio side: both models' voices, the roll's clock, the arpeggiator and
// the vocoder carrier, rendered from the sound the synth published, which each block takes with
// one exchange. Keys and transport steps come through its command queue; what a block leaves
// (the step, the sounding keys, the peaks) is published in atomics for the window. The output
// stage renders it, the MIDI input plays its keys, and the Sampler's keys reach the roll's take
// through it. Audio thread unless marked.
class KeyboardPlayer : public OutputStage::KeyboardSynthHook, public MidiNoteTarget, public RollRecorder
{
public:
    // The arpeggiator's and the MIDI input's notes go to takeEvents while taking is set; keysHeard
    // wakes the message thread for the keys the MIDI input pressed.
    KeyboardPlayer (RollTakeEvents& takeEvents, const std::atomic<bool>& taking,
                    platform::MessageWake* keysHeard = nullptr);

    // ---- Other threads ----
    // Message thread: the next block plays this.
    void publish (std::unique_ptr<const KeyboardSound> next) { sounds.publish (std::move (next)); }
    // Message thread: frees what the blocks let go.
    void collect() { sounds.collect(); }
    // Any thread: false when the queue was full and the command is dropped.
    bool push (const KeyboardCommand& command) noexcept
    {
        // A key or a transport step wakes a resting output to play it.
        const bool queued = commands.push (command);
        platform::soundRest::wake();
        return queued;
    }
    // Message thread; waits for a block in progress to end, so the caller may let the old one go.
    void setSampler (RollVoices* sampler) noexcept;
    RollVoices* getSampler() const noexcept { return samplePiano.load(); }
    // Message thread: the chord mapping the MIDI input's keys go through (null for none).
    void setChordMapper (ChordMapper* mapper) noexcept { chordMapper.store (mapper); }
    // Message thread: the next key the MIDI input pressed, in order; false when none waits.
    bool takeHeardKey (int& note) noexcept { return heardKeys.pop (note); }
    // The MIDI input's wheels: a move there wins over the panel's wheel until the panel moves it.
    void followMidiWheels (const std::atomic<float>* bend, const std::atomic<float>* wheel) noexcept;

    // Written by the synth (any thread), read by every block.
    std::atomic<float> keysLevel{0.75f}, rollLevel{0.75f}, pitchBend{0.0f}, modWheel{0.0f};

    // What the last block left (any thread).
    int getCurrentStep() const noexcept { return currentRollStep.load(); }
    void setCurrentStep (int step) noexcept { currentRollStep.store (step); }
    int getPosition() const noexcept { return publishedPosition.load (std::memory_order_relaxed); }
    double getStepStartMs() const noexcept { return stepStartMs.load(); }
    double getStepLengthMs() const noexcept { return stepLengthMs.load(); }
    int getEndedRun() const noexcept { return endedRun.load(); }
    float getKeysPeak() const noexcept { return keysPeak.load(); }
    float getRollPeak() const noexcept { return rollPeak.load(); }
    bool isSounding (int note) const noexcept;
    void copySounding (bool out[128]) const noexcept;
    bool anySounding() const noexcept { return (soundingBits[0].load() | soundingBits[1].load()) != 0; }
    bool isRollHeld (int note) const noexcept;
    // A key pressed or released elsewhere shows at once; the next block confirms it.
    void showSounding (int note, bool on) noexcept;
    // The step of now for a take: the step sounding, else where the roll stands (ending: the
    // step before it).
    int stepNow (bool ending) const noexcept;

    // ---- MIDI input thread: keys through the chord mapping, as the model's keys; never waits ----
    void midiNoteOn (int note, float velocity) noexcept override;
    void midiNoteOff (int note) noexcept override;

    // ---- Audio thread ----
    void renderBlock (juce::AudioBuffer<float>& out, int start, int count, double rate, double bpm,
                      juce::AudioBuffer<float>* keysBus, juce::AudioBuffer<float>* rollBus) noexcept;
    void renderVocoderCarrier (float* destination, int count, double rate) noexcept override;
    bool anyKeyHeld() const noexcept { return (soundingNotes[0] | soundingNotes[1]) != 0; }
    // The output stage's: the keys' and the roll's buses, and the held keys for the vocoder.
    void renderKeyboardSynth (juce::AudioBuffer<float>& keys, juce::AudioBuffer<float>& roll, int numSamples,
                              double rate, double tempo) noexcept override
    {
        renderBlock (keys, 0, numSamples, rate, tempo, &keys, &roll);
    }
    void readHeldNotes (bool& anyHeld, float& volume) noexcept override
    {
        volume = keysLevel.load();
        anyHeld = anyKeyHeld();
    }
    // The Sampler's keys (its render): kept for the roll's take.
    void recordKeyToRoll (int note, bool down) noexcept override;

private:
    // A key the MIDI input pressed or let go: to the voices, the window's keys and the take.
    void midiKeyDown (int note, float velocity) noexcept;
    void midiKeyUp (int note) noexcept;
    // The commands waiting, then the newest sound, then the commands applied to it.
    void takeModel() noexcept;
    // The same from a block in which the synth does not render (a stop may reach the Sampler).
    void takeModelOutsideRender() noexcept;
    void applyCommand (const KeyboardCommand& command) noexcept;
    void applyArpeggiator (bool on) noexcept;
    void applyModel() noexcept;
    void publishBlock (float keysBlockPeak) noexcept;
    int playStepCount() const noexcept;
    void startVoice (int note, float velocity, int source) noexcept;
    void stopVoice (int note) noexcept;
    void rollTick (double rate, double bpm) noexcept;
    void arpTick (double rate, double bpm) noexcept;
    void rollNoteOn (int pitch, int velocity) noexcept;
    void rollNoteOff (int pitch) noexcept;
    void stopRollNotes() noexcept;
    void closeArpNote (int pitch) noexcept;
    void reportArpNote (int pitch, bool start) noexcept;
    bool soundingBit (int note) const noexcept;
    void setSoundingBit (int note, bool on) noexcept;
    void flushRollVoices (int upTo) noexcept;

    static constexpr int maxCommandsPerBlock = 256;
    CommandQueue<KeyboardCommand, 512> commands;
    SnapshotHandover<KeyboardSound> sounds;
    RollTakeEvents& take;
    const std::atomic<bool>& taking;
    const KeyboardSound* sound = nullptr; // this block's
    KeyboardSound silence;                // before the first publish

    Sh101::Engine analog;
    Mega::Engine fm;
    int appliedModel = -1;
    std::atomic<RollVoices*> samplePiano{nullptr};
    std::atomic<ChordMapper*> chordMapper{nullptr};
    platform::MessageWake* heardWake;
    CommandQueue<int, 128> heardKeys; // keys the MIDI input pressed, for the model's onKeyPressed
    std::atomic<bool> rendering{false};
    FollowedWheels midiWheels;

    // The roll's clock.
    bool playing = false, startPending = false;
    int run = 0, rollPosition = 0;
    double stepPhase = 0.0;
    bool rollHeld[128]{};
    uint64_t soundingNotes[2]{0, 0};
    // Keys pressed in the commands of this block, and keys let go in the same commands: those
    // are released at the start of the next block, so a tap shorter than a block still sounds.
    uint64_t pressedThisBlock[2]{0, 0}, releaseNextBlock[2]{0, 0};

    // The arpeggiator.
    bool arpRunning = false;
    bool arpHeld[128]{};
    float arpVelocity[128]{};
    int arpNote = -1, arpNext = -1, arpStep = 0;
    double arpElapsed = 0.0;
    uint32_t arpSeed = 1;

    double carrierPhaseA = 0.0, carrierPhaseB = 0.0;
    uint32_t carrierNoiseA = 1, carrierNoiseB = 1;

    // Scratch for the 16-sample model pieces and the roll voices, and where the roll voices of
    // the block being rendered go (set only inside renderBlock).
    float scratchL[16]{}, scratchR[16]{};
    float rollScratch[256]{};
    juce::AudioBuffer<float>* rollTarget = nullptr;
    int rollTargetStart = 0, rollTargetChannels = 0, renderIndex = 0, rollFlushed = 0;
    double renderRate = 48000.0;
    float rollBlockPeak = 0.0f;

    // Published for the other threads.
    std::atomic<int> currentRollStep{-1}, publishedPosition{0}, endedRun{0};
    std::atomic<double> stepStartMs{0.0}, stepLengthMs{125.0};
    std::atomic<float> rollPeak{0.0f}, keysPeak{0.0f};
    std::atomic<uint64_t> soundingBits[2]{}, rollHeldBits[2]{};

    JUCE_DECLARE_NON_COPYABLE (KeyboardPlayer)
};
