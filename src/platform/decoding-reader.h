#pragma once

#include "platform/decode-report.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace platform
{
// A reader that says what its decoder delivered (DecodeReport). A read clears what lies past
// the length; a read the stream gives out on keeps the samples before that point, leaves the
// rest silent and returns false.
class DecodingReader : public juce::AudioFormatReader, public ReportsDecoding
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    DecodeReport decodeReport() const override { return report; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        return readDecoded (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

protected:
    // readSamples for a read that lies within the length.
    virtual bool readDecoded (int* const* destChannels, int numDestChannels, int offset, juce::int64 startSample,
                              int numSamples) = 0;

    // count samples of every channel from `from` on made silent (integer or float, zero either way).
    static void silence (int* const* destChannels, int numDestChannels, int offset, int from, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (destChannels[c] + offset + from, count, 0);
    }

    // The stream gave out at position, done samples into a read of numSamples.
    bool endsAt (int* const* destChannels, int numDestChannels, int offset, int done, int numSamples)
    {
        report.endedAt = position;
        silence (destChannels, numDestChannels, offset, done, numSamples - done);
        return false;
    }

    juce::int64 position = 0; // the next sample a read without a seek delivers
    DecodeReport report;
};

// A float reader over a decoder that only goes forward, a block at a time into pending. A
// seek decodes its way there, back from the start when it lies behind: positions count what the
// stream gave, which is not where its pages say once a page is lost.
class ForwardDecodingReader : public DecodingReader
{
protected:
    using DecodingReader::DecodingReader;

    // The next block into pending (pendingFrames of it, from pendingAt 0); false at the end.
    virtual bool decodeMore() = 0;
    // Back to the start of the stream, with position 0 and nothing pending.
    virtual bool rewind() = 0;

    bool readDecoded (int* const* destChannels, int numDestChannels, int offset, juce::int64 startSample,
                      int numSamples) final
    {
        if (startSample < position && !rewind())
            return false;
        while (position < startSample)
        {
            if (pendingFrames == 0 && !decodeMore())
                return endsAt (destChannels, numDestChannels, offset, 0, numSamples);
            const int skip = (int)juce::jmin ((juce::int64)pendingFrames, startSample - position);
            pendingAt += skip;
            pendingFrames -= skip;
            position += skip;
        }

        int done = 0;
        while (done < numSamples)
        {
            if (pendingFrames == 0 && !decodeMore())
                return endsAt (destChannels, numDestChannels, offset, done, numSamples);
            // A block may hold more than was asked for; the rest waits for the next read.
            const int take = juce::jmin (pendingFrames, numSamples - done);
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*> (destChannels[c]) + offset + done;
                    if (c < pending.getNumChannels())
                        juce::FloatVectorOperations::copy (out, pending.getReadPointer (c, pendingAt), take);
                    else
                        juce::FloatVectorOperations::clear (out, take);
                }
            pendingAt += take;
            pendingFrames -= take;
            done += take;
            position += take;
        }
        return true;
    }

    juce::AudioBuffer<float> pending;
    int pendingAt = 0, pendingFrames = 0;
};

// A reader of the given kind over the stream when it opens (isOpen), else none; the stream is
// the caller's again then unless deleteStreamIfOpeningFails.
template <typename Reader, typename... Args>
juce::AudioFormatReader* openReader (juce::InputStream* stream, bool deleteStreamIfOpeningFails, Args&&... args)
{
    if (stream == nullptr)
        return nullptr;
    auto reader = std::make_unique<Reader> (stream, std::forward<Args> (args)...);
    if (reader->isOpen())
        return reader.release();
    if (!deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace platform
