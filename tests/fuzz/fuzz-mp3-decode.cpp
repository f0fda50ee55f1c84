// The MP3 decode of a captured file: libmpg123 over the bytes, into a planar buffer.
#include "fuzz-support.h"

#include "platform/mpg123-decoder.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::AudioBuffer<float> out;
    double rate = 0.0;
    juce::String failure;
    // One minute at most, so that a run stays within its memory limit.
    if (platform::decodeMp3 (data, size, 2, 48000 * 60, out, rate, failure))
        if (out.getNumSamples() < 1 || out.getNumChannels() < 1 || !(rate > 0.0))
            __builtin_trap();
    return 0;
}
