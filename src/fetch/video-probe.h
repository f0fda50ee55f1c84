#pragma once

#include <juce_core/juce_core.h>

// Reading what the converter reports about a video file, and the names its sound gets.
namespace fetch
{
struct VideoProbe
{
    double duration = 0.0;     // seconds; -1 when the report gave none that reads
    int width = 0, height = 0; // of the first video stream with a size, swapped for a quarter turn
    bool hasAudio = false;
    int audioRate = 0; // Hz of the first audio stream, 0 when not told
};

// What the converter's report tells of a file's first sound stream.
struct SoundProbe
{
    juce::String container; // "wav", "aiff", ...
    juce::String codec;     // "pcm_f64le", "pcm_mulaw", "adpcm_ima_wav", ...
    double duration = -1.0; // seconds; -1 when the report gave none
    int rate = 0, channels = 0;
    int bitsPerSample = 0; // of the coded samples, 0 when not known
    bool isFloat = false;
};

// The converter's report on its input ("-i file" without an output); no stream leaves the
// rate at 0.
SoundProbe parseSoundProbe (const juce::String& report);

// "hh:mm:ss.ff" → seconds; -1 for anything else.
double parseTimecode (const juce::String& text);

// The converter's report on its input ("-i file" without an output).
VideoProbe parseVideoProbe (const juce::String& report);

// A path whose extension (after its last "/") is one of the video extensions, in any case.
bool isVideoFile (const juce::String& path);

// "video-" + a hash of the path, the same in every run, so a second import of one file is known.
juce::String videoClipId (const juce::String& path);

// The file name without its extension, "_" as spaces; "video" when nothing is left.
juce::String videoSoundClipName (const juce::String& path);

// "From video 1080x1920".
juce::String videoQualityText (const VideoProbe& probe);

// "short" below 5 s, "medium" below 30 s, else "long".
juce::String clipKindForLength (double seconds);
} // namespace fetch
