#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Writes a type 1 Standard MIDI File whole or not at all (readable by others, as exports are),
// making its folder first. On failure error holds "Could not create <folder>" or
// "Could not write <name>", and a file that was there stays as it was.
bool writeMidiFileAtomically (const juce::File& target, const juce::MidiFile& midi, juce::String& error);

// A time signature meta event (FF 58 04) of numerator / denominator (a power of two; others are
// written as the next power up), with 24 MIDI clocks to the metronome click and 8 thirty-second
// notes to the quarter note, the figures MIDI readers take for granted.
juce::MidiMessage timeSignatureEvent (int numerator, int denominator);

// Closes a track at tick endTick, or at its last event when that comes later: a pattern or roll
// then lasts to the end of its last bar, not only to its last note-off.
void endTrackAt (juce::MidiMessageSequence& track, double endTick);
