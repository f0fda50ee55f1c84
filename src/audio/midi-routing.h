#pragma once

#include "audio/midi-note-target.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

// What the MIDI input thread hands to the message thread: learn results and tempo taps. One
// writer (the MIDI input thread) and one reader (the message thread); a full queue drops the
// newest entry, which never blocks the writer.
class MidiPostQueue
{
public:
    enum class Kind : std::int32_t
    {
        tap,         // one tap of tap tempo
        tapLearned,  // note = the new tap note
        drumLearned, // note = the new drum start note
        padLearned,  // pad 0..15 learned note
        keyHeard     // note = a key played on a keyboard instrument
    };
    struct Entry
    {
        Kind kind = Kind::tap;
        std::int32_t note = -1;
        std::int32_t pad = -1;
    };

    // MIDI input thread: false when the queue is full.
    bool push (const Entry& entry) noexcept;
    // Message thread: false when nothing waits.
    bool pop (Entry& entry) noexcept;

private:
    static constexpr std::uint32_t capacity = 256; // a power of two
    std::array<Entry, capacity> entries{};
    std::atomic<std::uint32_t> writeCount{0}, readCount{0};
};

// What sees every incoming message before the router plays it: the MIDI map. MIDI input thread;
// it must not wait or allocate.
class MidiMessageTaker
{
public:
    virtual ~MidiMessageTaker() = default;
    // True when it took the message, which then goes no further.
    virtual bool takeMidi (const juce::MidiMessage& message) noexcept = 0;
};

// The MIDI input routing table: the map first, then a pending learn, then the tap note, the drum
// pads and the keyboard instruments; pitch bend to both keyboard instruments. The instruments are
// their owner's (the engine's), set before an input opens and kept while it is open; each may be
// null. Whatever must run on the message thread goes through `posted`.
struct MidiRouting
{
    static constexpr int padCount = 16;

    // ---- Played on the MIDI input thread ----
    std::atomic<MidiNoteTarget*> drumPads{nullptr}, synthKeys{nullptr}, samplerKeys{nullptr};
    // Wakes the message thread after a post; must not allocate or wait. Set before an input
    // opens and cleared after it closed.
    std::function<void()> wake;

    // ---- Message-thread actions for what the MIDI thread posts ----
    std::function<void()> tapTempo;
    std::function<void()> saveMidiSettings;
    std::function<void()> refreshMidiPanel;
    std::function<void (int pad, int note)> padNoteLearned; // after the table changed
    std::function<void (const juce::String&)> showStatus;
    // Hears every note-on that goes to a keyboard instrument while hearKeys is on (the MIDI
    // tools learn scales from it).
    std::function<void (int note)> keyboardNoteHeard;

    // ---- Values read on the MIDI thread ----
    std::atomic<int> tapNote{-1};
    std::atomic<int> drumBaseNote{36};
    std::atomic<bool> notesToDrums{true};
    std::atomic<bool> notesToKeys{true};
    std::atomic<int> keysTarget{0}; // the keyboard's instrument: 1 the Sampler, else the keyboard synth
    std::atomic<int> learnMode{0};  // 0 off, 1 tap note, 2 drum start note, 3 one pad's note
    std::atomic<int> pendingPad{-1};
    // The keys played are posted for keyboardNoteHeard only while this is on.
    std::atomic<bool> hearKeys{false};
    // The note each pad learned, -1 for none.
    std::array<std::atomic<int>, padCount> padNotes;

    // ---- Performance values for the keyboard synth and the Sampler ----
    std::atomic<float> synthPitchBend{0.0f}, samplerPitchBend{0.0f};
    std::atomic<float> synthModWheel{0.0f}, samplerModWheel{0.0f};
    std::atomic<bool> sustainDown{false};

    MidiPostQueue posted;

    MidiRouting();

    // The pad a note plays: the pad that learned it; else, with the drum map on, note - start when
    // that is 0..15 and that pad learned no note; else -1.
    int padForNote (int note) const noexcept;
    // Message thread. The pad learns the note (a negative note forgets it); no other pad keeps it.
    void setPadNote (int pad, int note) noexcept;
    // "midiPadNotes": sixteen decimal notes joined by "," (pad 1 first); a bad entry reads as none.
    void setPadNotesFromText (const juce::String& text) noexcept;
    juce::String getPadNotesText() const;

    // Message thread: the map every message is offered to first (null for none). Returns once no
    // message is being offered to the map it replaces, so the caller may delete that one.
    void setMap (MidiMessageTaker* map) noexcept;
    // MIDI input thread: true when the map took the message.
    bool offerToMap (const juce::MidiMessage& message) noexcept;

private:
    std::atomic<MidiMessageTaker*> mapTaker{nullptr};
    std::atomic<int> offering{0}; // messages being offered to the map now
};

// MIDI input thread: one incoming message through the table. Allocates nothing and waits for
// nothing; what must run on the message thread goes through `posted` and `wake`.
void routeMidiInput (MidiRouting& routing, const juce::MidiMessage& message) noexcept;

// Message thread: runs what the MIDI thread posted, in order.
void runPostedMidi (MidiRouting& routing);

// The pitch-bend value of a 14-bit wheel position, -1..1 (0x2000 is the centre).
float pitchBendFromWheel (int value14) noexcept;

// "C4" for 60, sharps for the black keys; "None" above 127 or below 0.
juce::String midiNoteName (int note);
