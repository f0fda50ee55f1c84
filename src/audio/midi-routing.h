#pragma once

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
        padLearned   // pad 0..15 learned note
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

// The MIDI input routing table: the map overlay first, then a pending learn, then the tap note,
// the drum pads and the keyboard instruments; pitch bend to both keyboard instruments. The
// instrument calls below are the seams the drum rack, the keyboard synth and the Sampler fill;
// each may be empty while that instrument does not exist, and each is set on the message thread
// before an input is opened. They run on the MIDI input thread and take only their instrument's
// spin lock.
struct MidiRouting
{
    static constexpr int padCount = 16;

    // ---- MIDI input thread seams ----
    std::function<bool (const juce::MidiMessage&)> offerToMap; // true when the MIDI map took it
    std::function<void (int pad, float velocity)> triggerPad;
    std::function<void (int pad)> releasePad; // a held pad released
    std::function<void (int note, float velocity)> synthNoteOn, samplerNoteOn;
    std::function<void (int note)> synthNoteOff, samplerNoteOff;
    std::function<void (bool down)> samplerSustain; // the pedal; releases pedal-held voices when up
    // Hears every note-on that goes to a keyboard instrument (the MIDI tools learn scales from it).
    std::function<void (int note)> keyboardNoteHeard;
    // Wakes the message thread after a post; must not allocate or wait.
    std::function<void()> wake;

    // ---- Message-thread actions for what the MIDI thread posts ----
    std::function<void()> tapTempo;
    std::function<void()> saveMidiSettings;
    std::function<void()> refreshMidiPanel;
    std::function<void (int pad, int note)> padNoteLearned; // after the table changed
    std::function<void (const juce::String&)> showStatus;

    // ---- Values read on the MIDI thread ----
    std::atomic<int> tapNote{-1};
    std::atomic<int> drumBaseNote{36};
    std::atomic<bool> notesToDrums{true};
    std::atomic<bool> notesToKeys{true};
    std::atomic<int> keysTarget{0}; // the keyboard's instrument: 1 the Sampler, else the keyboard synth
    std::atomic<int> learnMode{0};  // 0 off, 1 tap note, 2 drum start note, 3 one pad's note
    std::atomic<int> pendingPad{-1};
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
