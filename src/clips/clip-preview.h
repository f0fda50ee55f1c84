#pragma once

#include "clips/clip-record.h"

#include <cstdint>
#include <vector>

// The sound the output stage plays for a preview, and its rate.
struct PreviewRender
{
    juce::AudioBuffer<float> audio;
    double fileRate = 0.0;
};

// The length of the click guard's ramps in samples: rate x 1.5 ms, at least 1, at most a
// quarter of the length (0 for a sound of fewer than 4 samples).
int previewRampLength (double rate, int length);

// Fades in over the ramp when the first frame is louder than 0.01, out when the last is;
// nothing for a looping clip or a ramp of 1 sample or less.
void applyPreviewClickGuard (juce::AudioBuffer<float>& audio, double rate, bool loop);

// The crop as the preview plays it: mono fold when the clip is mono, always two channels,
// the Reverse glitch blended in, the click guard, and conversion to the device's rate when a
// device is open (deviceRate > 0) and the sound is at most 180 seconds long.
PreviewRender renderPreviewAudio (const ClipRecord& clip, double deviceRate);

// Replaced buffers that the audio thread may still read, kept at least 2000 ms. Each call
// first frees what is older, then keeps the new buffer. Message thread.
class RetiredAudioBuffers
{
public:
    void retire (SharedAudioBuffer buffer, uint32_t nowMs);
    void retire (SharedAudioBuffer buffer) { retire (std::move (buffer), juce::Time::getMillisecondCounter()); }
    size_t size() const noexcept { return entries.size(); }

private:
    std::vector<std::pair<uint32_t, SharedAudioBuffer>> entries;
};
