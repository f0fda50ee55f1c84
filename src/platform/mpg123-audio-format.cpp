#include "platform/mpg123-audio-format.h"

#include "platform/mpg123-handle.h"
#include "platform/stream-seek.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform
{
const char* const Mpg123AudioFormat::formatName = "MPEG audio file";

namespace
{
mpg123_ssize_t readStream (void* stream, void* buffer, size_t numBytes)
{
    const auto wanted = (int)juce::jmin (numBytes, (size_t)INT_MAX);
    return static_cast<juce::InputStream*> (stream)->read (buffer, wanted);
}

off_t seekStream (void* stream, off_t offset, int whence)
{
    return (off_t)seekStreamTo (*static_cast<juce::InputStream*> (stream), offset, whence);
}

// A decoder reading the stream through its callbacks.
Mpg123Handle openDecoder (juce::InputStream* stream)
{
    auto h = makeFloatMp3Decoder();
    if (h == nullptr || mpg123_replace_reader_handle (h.get(), readStream, seekStream, nullptr) != MPG123_OK ||
        mpg123_open_handle (h.get(), stream) != MPG123_OK)
        return {};
    return h;
}

// Bytes that are plainly another kind of sound file: libmpg123 looks for a frame anywhere in
// its first bytes and might take one inside them for a stream of noise.
bool isOtherContainer (juce::InputStream& stream)
{
    const auto at = stream.getPosition();
    char head[12] = {};
    const auto got = stream.read (head, (int)sizeof (head));
    stream.setPosition (at);
    const auto is = [&] (int offset, const char* magic)
    { return got >= offset + 4 && std::memcmp (head + offset, magic, 4) == 0; };
    return is (0, "OggS") || is (0, "RIFF") || is (0, "RF64") || is (0, "FORM") || is (0, "fLaC") || is (4, "ftyp");
}

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    Mpg123Reader (juce::InputStream* stream, Mpg123Handle decoder, long rate, int channels, juce::int64 length)
        : juce::AudioFormatReader (stream, Mpg123AudioFormat::formatName), h (std::move (decoder))
    {
        sampleRate = (double)rate;
        numChannels = (unsigned int)channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        interleaved.resize ((size_t)blockFrames * (size_t)channels);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            if (mpg123_seek (h.get(), (off_t)startSampleInFile, SEEK_SET) < 0)
            {
                position = -1;
                return false;
            }
            position = startSampleInFile;
        }

        const int channels = (int)numChannels;
        int done = 0;
        while (done < numSamples)
        {
            const int wanted = juce::jmin (blockFrames, numSamples - done);
            size_t gotBytes = 0;
            const int r = mpg123_read (h.get(), reinterpret_cast<unsigned char*> (interleaved.data()),
                                       (size_t)wanted * (size_t)channels * sizeof (float), &gotBytes);
            if (r == MPG123_NEW_FORMAT && sameFormat())
                continue;
            const int frames = (int)(gotBytes / sizeof (float) / (size_t)channels);
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                {
                    auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                    if (c < channels)
                        for (int i = 0; i < frames; ++i)
                            out[i] = interleaved[(size_t)(i * channels + c)];
                    else
                        juce::FloatVectorOperations::clear (out, frames);
                }
            done += frames;
            position += frames;
            if (r != MPG123_OK || frames == 0)
                break;
        }

        if (done == numSamples)
            return true;

        // The stream ended, or broke, short of its length: nothing is made up for the rest.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::clear (
                    reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done, numSamples - done);
        position = -1;
        return false;
    }

private:
    bool sameFormat()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat (h.get(), &rate, &channels, &encoding) == MPG123_OK && (double)rate == sampleRate &&
               channels == (int)numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    static constexpr int blockFrames = 8192;
    Mpg123Handle h;
    juce::int64 position = 0; // the next sample a read without a seek delivers
    std::vector<float> interleaved;
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (formatName, juce::StringArray (".mp3")) {}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return {32};
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    if (auto h = isOtherContainer (*sourceStream) ? Mpg123Handle() : openDecoder (sourceStream))
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (h.get(), &rate, &channels, &encoding) == MPG123_OK && rate > 0 && channels > 0)
        {
            // Without an Info frame the length is only a guess from the first frame's bit rate,
            // and an Info frame's count may be wrong: every frame header is read once to count
            // the samples (a read of the file, no decoding).
            const auto length = mpg123_scan (h.get()) == MPG123_OK ? (juce::int64)mpg123_length (h.get()) : 0;
            if (length > 0 && mpg123_seek (h.get(), 0, SEEK_SET) == 0)
                return new Mpg123Reader (sourceStream, std::move (h), rate, channels, length);
        }
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
} // namespace platform
