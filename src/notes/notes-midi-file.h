#pragma once

#include "fx/note-grab.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The found notes as a Standard MIDI File: one track, 960 ticks per quarter note, tempo and
// 4/4 at tick 0, channel 1. A tempo not above 0 means 120; others are kept within 20..300.
juce::MidiFile makeNotesMidiFile (const std::vector<NoteGrab::Note>& notes, double tempo);

// Writes the file through a temporary file and a rename, so a failed write keeps what was
// there; the name gets the extension "mid". False when anything failed.
bool writeNotesMidiFile (const juce::File& file, const std::vector<NoteGrab::Note>& notes, double tempo);
