#pragma once

#include "app/shared-audio.h"
#include "fetch/fetch-tools.h"
#include "fetch/video-probe.h"

namespace fetch
{
// What reading one video's sound gave, for the message thread to turn into a clip.
struct VideoSoundResult
{
    juce::String videoPath;
    juce::String clipId;
    VideoProbe probe;
    SharedAudioBuffer audio;
    double sampleRate = 0.0;
    juce::String error; // empty on success
};

// Background thread: runs the converter on the file once (30 s at most) and reads its report.
// All zero when the converter did not start or did not finish in time.
VideoProbe probeVideoFile (const juce::String& path);

// Background thread: probes the video, then has the converter write its sound as a
// 32-bit float stereo WAV into a private work folder, reads that into memory and
// removes it. Videos up to an hour; a sound whose frames would pass the in-memory
// limit is refused before it is decoded. The video file is never changed.
VideoSoundResult readVideoSound (const juce::String& path, const StatusCallback& status);
} // namespace fetch
