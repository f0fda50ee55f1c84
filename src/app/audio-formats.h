#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers every sound-file format the program reads: WAV (the default), AIFF,
// FLAC, Ogg Vorbis, MP3 and Opus. A format whose extension is already known is
// not registered twice.
void registerAudioFormats (juce::AudioFormatManager& manager);
