#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The span of the background (full) reading of a clip's tempo; quicker readings take less.
inline constexpr double fullTempoReadingSeconds = 60.0;

// The tempo of a sample range [startSample, endSample) in beats per minute, or 0 when no
// convincing tempo is found. At most maxSeconds from the middle of the range are read. A
// reading of part of the range shorter than the full reading names only a pulse that stands
// out plainly; a weak one waits for the full reading, or for the whole range.
// Pure and reentrant; the caller keeps the buffer alive during the call.
double detectTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample,
                    double maxSeconds);

// detectTempo over at most 20 s.
double detectClipTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample);
