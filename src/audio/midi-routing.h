#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

// The MIDI input routing table: the map overlay first, then a pending learn, then the tap note,
// the drum pads and the keyboard instruments; pitch bend to both keyboard instruments. Runs on
// the MIDI input thread; everything that touches settings or the interface is posted through
// `post`, which the main component makes safe against its own destruction.
struct MidiRouting
{
    // Instruments; each may be empty while the instrument does not exist.
    std::function<bool (const juce::MidiMessage&)> offerToMap; // true when the MIDI map took it
    std::function<int (int note, int drumStart, bool drumMap)> padForMidiNote;
    std::function<void (int pad, float velocity)> triggerPad;
    std::function<void (int pad)> releasePad; // held pad released (under the rack's lock)
    std::function<void (int note, float velocity)> synthNoteOn, samplerNoteOn;
    std::function<void (int note)> synthNoteOff, samplerNoteOff;
    std::function<int()> keyboardInstrument; // 1 the Sampler, else the keyboard synth

    // Message-thread actions.
    std::function<void (std::function<void()>)> post;
    std::function<void (int pad, int note)> setPadMidiNote;
    std::function<void()> tapTempo;
    std::function<void()> saveMidiSettings;
    std::function<void()> refreshMidiPanel;
    std::function<void (const juce::String&)> showStatus;

    // Values read on the MIDI thread.
    std::atomic<int> tapNote{-1};
    std::atomic<int> drumStartNote{36};
    std::atomic<bool> drumMapOn{true};
    std::atomic<bool> keysOn{true};
    std::atomic<int> learnMode{0}; // 0 off, 1 tap note, 2 drum start note, 3 one pad's note
    std::atomic<int> pendingPad{-1};

    // Performance values, stored for the keyboard synth and the Sampler.
    std::atomic<float> synthPitchBend{0.0f}, samplerPitchBend{0.0f};
};

// MIDI input thread: one incoming message through the table.
void routeMidiInput (MidiRouting& routing, const juce::MidiMessage& message);

// The pitch-bend value of a 14-bit wheel position, -1..1 (0x2000 is the centre).
float pitchBendFromWheel (int value14) noexcept;

// "C4" for 60, sharps for the black keys; "None" above 127 or below 0.
juce::String midiNoteName (int note);
