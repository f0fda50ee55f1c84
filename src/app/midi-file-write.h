#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Writes a type 1 Standard MIDI File whole or not at all (readable by others, as exports are),
// making its folder first. On failure error holds "Could not create <folder>" or
// "Could not write <name>", and a file that was there stays as it was.
bool writeMidiFileAtomically (const juce::File& target, const juce::MidiFile& midi, juce::String& error);
