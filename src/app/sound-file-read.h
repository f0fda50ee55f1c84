#pragma once

#include "app/shared-audio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// A sound file read by every road that takes one (the import, a drop on a pad, the Sampler, the
// note grabber, the beat), and the one set of words for a file that gives no sound.

// A file of no sound at all (a WAV of no frames, a video without a sound track), and one whose
// bytes give no sound that can be read (cut inside its header, damaged, no sound file).
extern const char* const noSoundClause;         // "it holds no sound"
extern const char* const noReadableSoundClause; // "it holds no sound that can be read"

// "Could not read that file. kick.caf: it holds no sound": one refused file, said alike by
// every road.
juce::String refusedFileSentence (const juce::String& fileName, const juce::String& clause);

// A sound the converter (ffmpeg) made of a file that no reader of the program takes.
struct ConvertedSound
{
    SharedAudioBuffer audio; // empty when it could not
    double sampleRate = 0.0;
    int bitsPerSample = 0; // of the file's own samples
    bool isFloat = false;
    juce::String formatName;     // ffmpeg's name of the container ("wav file", "mov file")
    juce::String codec;          // ffmpeg's name of the codec ("pcm_s24le", "aac")
    juce::String failure;        // why not, as a clause the user can act on ("... ffmpeg ... is not installed")
    juce::int64 neededBytes = 0; // when its sound would take more than it was given
    bool unreadable = false;     // ffmpeg found no sound it reads in it: the bytes say what it is
};

// Converts the whole sound of a file whose samples may take at most maxBytes. Runs on the
// reading thread (never the message thread).
using SoundConverter = std::function<ConvertedSound (const juce::File& file, juce::int64 maxBytes)>;

// The converter every road reads through (the import's own tests give theirs): set when the
// program starts, read from any thread. Without one, such files are refused.
using ConverterFunction = ConvertedSound (*) (const juce::File& file, juce::int64 maxBytes);
void setSoundConverter (ConverterFunction converter);
SoundConverter soundConverter();

// Why neither the reader its name chose nor the one its first bytes show took a file: one of the
// two clauses above ("it cannot be opened for reading" for a file that cannot be opened).
juce::String whyNoReader (const juce::File& file);

// Why a file a reader took gives no frames: bytes that end with or after its whole format chunk
// hold no sound; bytes cut inside it hold none that can be read.
juce::String whyNoFrames (const juce::File& file);

// Why a conversion that gave no sound gave none: the converter's own words where the user can
// mend them (it is not installed), else whyNoReader's.
juce::String whyNotConverted (const ConvertedSound& converted, const juce::File& file);

struct SoundFileRead
{
    SharedAudioBuffer audio; // null when refused
    double sampleRate = 0.0;
    bool tooLong = false; // it holds more than maxSeconds and was not to be cut: the road says its limit
    juce::String refusal; // a clause, as whyNoReader's, when audio is null and it is not tooLong
};

// Reads a whole sound file as the import does: the reader its name chooses, else the one its
// bytes show, else the converter (when one is given). A sound longer than maxSeconds is refused
// as tooLong, or, with cutToLongest, read up to it. Any thread; formats are its own.
SoundFileRead readSoundFile (const juce::File& file, double maxSeconds, bool cutToLongest = false,
                             const SoundConverter& convert = soundConverter());
