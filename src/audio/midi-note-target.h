#pragma once

// An instrument that routed MIDI notes play: the drum rack's pads, the keyboard synth's or the
// Sampler's keys. Called on the MIDI input thread (and any other): each call only hands the note
// to the instrument's player through its command queue, never waiting or allocating.
class MidiNoteTarget
{
public:
    virtual ~MidiNoteTarget() = default;

    // key: a pad 0..15 of a drum rack, a MIDI note 0..127 of a keyboard instrument; velocity 0..1.
    virtual void midiNoteOn (int key, float velocity) noexcept = 0;
    virtual void midiNoteOff (int key) noexcept = 0;
    // The sustain pedal; an instrument without one ignores it.
    virtual void midiSustain (bool down) noexcept { (void)down; }
};
