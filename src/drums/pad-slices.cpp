/*
 * Cuts a sample into separate named buffers, one for each start up to the number of pads, and
 * words the message that reports it. The cutting clamps its input instead of refusing it, so once
 * the first checks pass, each start it takes gives a slice of at least one frame.
 */
#include "drums/pad-slices.h"

#include "drums/drum-pattern.h"

std::vector<PadSlice> cutPadSlices (const juce::AudioBuffer<float>& sample, double rate, const juce::String& name,
                                    const std::vector<int>& starts, int endFrame)
{
    std::vector<PadSlice> slices;
    const int length = sample.getNumSamples();
    if (starts.empty() || rate < 1000.0 || length < 1)
        return slices;
    endFrame = juce::jlimit (1, length, endFrame);
    const int count = juce::jmin ((int)starts.size(), drums::padCount);
    const auto base = (name.contains (".") ? name.upToLastOccurrenceOf (".", false, false) : name).trim();
    const int fadeIn = juce::jmax (1, juce::roundToInt (rate * 0.001));
    const int fadeOut = juce::jmax (1, juce::roundToInt (rate * 0.004));
    // A buffer without channels still gives slices, silent ones of one channel.
    const int channels = juce::jmax (1, sample.getNumChannels());

    for (int i = 0; i < count; ++i)
    {
        const int start = juce::jlimit (0, length - 1, starts[(size_t)i]);
        // Looks at all the starts, not just those that get a pad, so the last slice cut ends at
        // the next start when there are more starts than pads.
        const int end = i + 1 < (int)starts.size() ? starts[(size_t)i + 1] : endFrame;
        // Starts that repeat or run backwards give one frame: 500 followed by 400 is -100, raised
        // to 1.
        const int frames = juce::jlimit (1, length - start, end - start);
        PadSlice slice;
        slice.audio.setSize (channels, frames);
        slice.audio.clear();
        for (int ch = 0; ch < sample.getNumChannels(); ++ch)
            slice.audio.copyFrom (ch, 0, sample, ch, start, frames);
        // Half the slice at most, so the fades cannot overlap. A one-frame slice gets 0 for both,
        // which skips the loops and their divisions.
        const int in = juce::jmin (frames / 2, fadeIn), out = juce::jmin (frames / 2, fadeOut);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = slice.audio.getWritePointer (ch);
            for (int k = 0; k < in; ++k)
                data[k] *= (float)k / (float)in;
            for (int k = 0; k < out; ++k)
                data[frames - out + k] *= 1.0f - (float)k / (float)out;
        }
        // "kick.v2.wav" gives "kick.v2 1", as just the last extension goes.
        slice.name = base.isEmpty() ? "Slice " + juce::String (i + 1) : base + " " + juce::String (i + 1);
        slices.push_back (std::move (slice));
    }
    return slices;
}

juce::String slicesOnPadsText (int slices, int starts)
{
    auto text =
        juce::String (slices) + (slices == 1 ? " slice is" : " slices are") + " on pads 1 to " + juce::String (slices);
    if (starts > slices)
        text << " (the first " << slices << " of " << starts << ")";
    return text + ". Undo puts the old pads back.";
}
