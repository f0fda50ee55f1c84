#pragma once

#include "app/shared-audio.h"
#include "audio/command-queue.h"
#include "audio/followed-wheels.h"
#include "audio/midi-note-target.h"
#include "audio/output-stage.h"
#include "audio/snapshot-handover.h"
#include "keys/roll-sampler.h"
#include "platform/sound-rest.h"
#include "sampler/sampler-settings.h"
#include "sampler/sampler-voice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

class ChordMapper;
namespace platform
{
class MessageWake;
}

// What the Sampler's player plays: the sample, its half-rate copies and the settings as the
// Sampler last published them. Never changed once published; the buffers are shared with the
// Sampler and let go on the message thread.
struct SamplerSound
{
    SharedAudioBuffer sample;
    DecimatedCopies copies;
    double rate = 0.0;
    SamplerSettings settings;

    SampleSource source() const noexcept;
};

// One note event the Sampler reports (the keys from another thread, the arpeggiator's notes).
struct SampleNoteEvent
{
    int note = 0;
    float velocity = 0.0f;
    bool on = false;
};
// Filled by any thread, emptied on the message thread.
using SampleNoteEvents = CommandQueue<SampleNoteEvent, 128>;

// A key, the pedal, a roll note or an arpeggiator change for the player.
struct SamplerCommand
{
    enum Kind : uint8_t
    {
        keyDown,
        keyUp,
        pedal,
        rollNote,
        rollRelease,
        arpeggiator,
        silence
    };
    Kind kind = keyDown;
    bool on = false;
    bool keys = true, roll = true; // what the arpeggiator takes
    int note = 0;
    float velocity = 0.0f;
    // The arpeggiator's settings.
    int pattern = 0, rate = 2, octaves = 2;
    float gate = 0.7f;
};

// The Sampler's audio side: its 32 voices, the pedal, the arpeggiator and the piano roll's
// voices, rendered from the sound the Sampler published, which a block takes with one exchange.
// Keys, the pedal and roll notes come through its command queue from any thread; the roll's
// notes from inside the keyboard synth's render come straight in (the same audio thread). What a
// block leaves (lit keys, voice counts, the playhead, the peak) is published in atomics. The
// output stage renders it, the MIDI input plays its keys and the piano roll its roll voices.
// Audio thread unless marked.
class SamplerPlayer : public OutputStage::SamplePianoHook, public MidiNoteTarget, public RollVoices
{
public:
    static constexpr int numVoices = 32;

    // The arpeggiator's notes go to windowNotes while the roll records them, and the MIDI input's
    // keys too, noteWake then waking the message thread.
    explicit SamplerPlayer (SampleNoteEvents& windowNotes, platform::MessageWake* noteWake = nullptr);

    // ---- Other threads ----
    // Message thread: the next block plays this.
    void publish (std::unique_ptr<const SamplerSound> next) { sounds.publish (std::move (next)); }
    // Message thread: frees what the blocks let go.
    void collect() { sounds.collect(); }
    // Any thread: false when the queue was full and the command is dropped.
    bool push (const SamplerCommand& command) noexcept
    {
        // A key or a transport step wakes a resting output to play it.
        const bool queued = commands.push (command);
        platform::soundRest::wake();
        return queued;
    }
    // The MIDI input's wheels, -1..1 and 0..1: a move there wins over the panel's wheel until the
    // panel moves it.
    void followMidiWheels (const std::atomic<float>* bend, const std::atomic<float>* wheel) noexcept;
    void setRollRecorder (RollRecorder* recorder) noexcept { rollRecorder.store (recorder); }
    // Message thread: the chord mapping the MIDI input's keys go through (null for none).
    void setChordMapper (ChordMapper* mapper) noexcept { chordMapper.store (mapper); }

    // Written by the Sampler (any thread), read by every block.
    std::atomic<float> pitchBend{0.0f}, modWheel{0.0f}, volume{1.0f};
    std::atomic<bool> enabled{true}, rollRecordsArp{false};
    // The arpeggiator runs and takes the keys: they are not lit, and its notes are the window's.
    std::atomic<bool> arpTakesKeys{false};

    // What the last block left (any thread).
    float getPeak() const noexcept { return peak.load(); }
    double getTempo() const noexcept { return tempo.load(); }
    int countVoices (bool roll) const noexcept { return (roll ? rollVoices : keyVoices).load(); }
    bool isLit (int note) const noexcept;
    // A key pressed or released elsewhere shows at once; the next block confirms it.
    void showLit (int note, bool on) noexcept;
    bool getPlayhead (double& position, double& speed, double& timeMs) const noexcept;

    // ---- MIDI input thread: keys through the chord mapping, and the pedal; never waits ----
    void midiNoteOn (int note, float velocity) noexcept override;
    void midiNoteOff (int note) noexcept override;
    void midiSustain (bool down) noexcept override;

    // ---- The roll's voices (RollVoices): queued from the message thread ----
    void playRollNote (int note, float velocity, bool on) noexcept override;
    void releaseRollVoices() noexcept override;

    // ---- Audio thread ----
    void render (juce::AudioBuffer<float>& buffer, int numSamples, double rate, double tempo) noexcept;
    void renderSamplePiano (juce::AudioBuffer<float>& buffer, int numSamples, double rate, double bpm) noexcept override
    {
        render (buffer, numSamples, rate, bpm);
    }
    // The roll's side, from inside the keyboard synth's render.
    void playRollNoteFromRender (int note, float velocity, bool on) noexcept override;
    void renderRollVoices (float* out, int numSamples, double rate) noexcept override;
    void releaseRollVoicesFromRender() noexcept override;

private:
    // A key the MIDI input pressed or let go: to the voices, the lit keys and the window.
    void midiKeyDown (int note, float velocity) noexcept;
    void midiKeyUp (int note) noexcept;
    void tellWindow (int note, float velocity, bool on) noexcept;
    // The commands waiting, then the newest sound.
    void takeModel() noexcept;
    void applyCommand (const SamplerCommand& command) noexcept;
    void applyKey (int note, float velocity, bool down) noexcept;
    void applyArpeggiator (const SamplerCommand& command) noexcept;
    void setPedal (bool down) noexcept;
    void publishVoices (double rate) noexcept;
    // A note played, to the roll recorder now and (from the arpeggiator) to the window later.
    void reportNote (int note, float velocity, bool on, bool toWindow) noexcept;
    void startVoice (int note, float velocity, bool quick, bool roll) noexcept;
    void releaseVoicesForNote (int note) noexcept;
    void releaseVoice (SampleVoice& v) noexcept;
    void renderKeys (juce::AudioBuffer<float>& buffer, int n, double rate) noexcept;
    void arpStep (double rate, double tempo) noexcept;
    void stopArp() noexcept;
    void arpRelease() noexcept;
    void queueNoteEvent (int note, float velocity, bool on) noexcept;
    void rollNote (int note, float velocity, bool on) noexcept;
    void endRollVoices() noexcept;

    static constexpr int maxCommandsPerBlock = 256;
    static constexpr int maxRun = 256; // output samples a voice renders at a stretch
    CommandQueue<SamplerCommand, 512> commands;
    SnapshotHandover<SamplerSound> sounds;
    SampleNoteEvents& notesForWindow;
    const SamplerSound* sound = nullptr; // this block's
    SamplerSound nothing;                // before the first publish
    SampleSource source;                 // this block's sound's
    SampleSpan span;                     // the same, as the voices read it

    std::atomic<RollRecorder*> rollRecorder{nullptr};
    std::atomic<ChordMapper*> chordMapper{nullptr};
    platform::MessageWake* windowWake;
    FollowedWheels midiWheels;
    std::atomic<double> tempo{120.0};
    std::atomic<float> peak{0.0f};

    // Published for the other threads.
    std::atomic<uint64_t> litNotes[2]{};
    std::atomic<int> keyVoices{0}, rollVoices{0};
    std::atomic<float> playheadPosition{-1.0f};
    std::atomic<double> playheadSpeed{0.0}, playheadTime{0.0};

    // The voices.
    std::array<SampleVoice, numVoices> voices{};
    bool pedal = false;
    int lastNote[2] = {-1, -1};
    int voiceCounter = 0;
    double vibratoPhase = 0.0, wheelFactor = 1.0;
    bool rollHeld[128]{}; // roll notes that sound as roll voices

    // The arpeggiator.
    bool arpActive = false, arpKeys = true, arpRoll = true;
    bool held[128]{}, heldFromRoll[128]{};
    float heldVelocity[128]{};
    int arpPattern = 0, arpRate = 2, arpOctaves = 2;
    float arpGate = 0.7f;
    int arpNote = -1, arpNext = -1, arpStepCount = 0;
    double arpPhase = 0.0;
    int arpSampleIndex = 0;
    uint32_t arpState = 1;

    JUCE_DECLARE_NON_COPYABLE (SamplerPlayer)
};
