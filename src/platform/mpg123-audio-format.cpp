#include "platform/mpg123-audio-format.h"

#include "platform/decoding-reader.h"
#include "platform/mpg123-handle.h"
#include "platform/mpg123-tail.h"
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

// What the stream's first frame says of the stream as a header frame: a Xing or Info frame
// names its length to libmpg123, which reads the frame as one; a VBRI frame libmpg123 does not
// know, and would decode as a frame of silence. Without either the decoder's length is a guess
// from the first frame's rate, no measure that the frames fall short of. The stream's position
// is put back.
struct HeaderFrame
{
    bool xingOrInfo = false;
    juce::int64 vbriEnd = 0; // where the sound after a VBRI frame starts; 0: no VBRI frame
    juce::int64 vbriLength = 0;
};

HeaderFrame readHeaderFrame (juce::InputStream& stream)
{
    const auto back = stream.getPosition();
    juce::int64 at = back;
    for (int tags = 0; tags < 16 && stream.setPosition (at); ++tags)
    {
        juce::uint8 h[10];
        if (stream.read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0)
            break;
        at += 10 +
              (((juce::int64) (h[6] & 0x7f) << 21) | ((h[7] & 0x7f) << 14) | ((h[8] & 0x7f) << 7) | (h[9] & 0x7f)) +
              ((h[5] & 0x10) != 0 ? 10 : 0);
    }
    std::vector<char> head (8192);
    const int got = stream.setPosition (at) ? juce::jmax (0, stream.read (head.data(), (int)head.size())) : 0;
    stream.setPosition (back);
    HeaderFrame found;
    if (const auto vbri = readVbriFrame (head.data(), (size_t)got); vbri.bytes > 0)
    {
        found.vbriEnd = at + vbri.bytes;
        found.vbriLength = vbri.frames * vbri.samplesPerFrame;
        return found;
    }
    for (int i = 0; i + 4 <= got; ++i)
        if ((juce::uint8)head[(size_t)i] == 0xff && ((juce::uint8)head[(size_t)i + 1] & 0xe0) == 0xe0)
        {
            for (int x = i + 4; x <= juce::jmin (got - 4, i + 40); ++x)
                if (std::memcmp (&head[(size_t)x], "Xing", 4) == 0 || std::memcmp (&head[(size_t)x], "Info", 4) == 0)
                    found.xingOrInfo = true;
            return found;
        }
    return found;
}

// A stream from a given byte of another on (past a header frame the decoder is not to read),
// that reads on past its end as zeros for a given number of bytes: the rest of a last frame a
// cut took away, so that the decoder gives what the bytes that are there hold, as ffmpeg does.
class ZeroTailStream final : public juce::InputStream
{
public:
    ZeroTailStream (juce::InputStream* sourceStream, int zeros, juce::int64 from)
        : source (sourceStream), sourceLength (juce::jmax ((juce::int64)0, sourceStream->getTotalLength() - from)),
          extra (zeros), skipped (from)
    {
        source->setPosition (skipped);
    }
    ~ZeroTailStream() override
    {
        if (!owns)
            source.release();
    }

    void keepSource (bool own) noexcept { owns = own; }

    juce::int64 getTotalLength() override { return sourceLength + extra; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 to) override
    {
        position = juce::jlimit ((juce::int64)0, getTotalLength(), to);
        return source->setPosition (skipped + juce::jmin (position, sourceLength));
    }
    int read (void* destination, int maxBytes) override
    {
        int got = 0;
        if (position < sourceLength)
            got = juce::jmax (
                0, source->read (destination, (int)juce::jmin ((juce::int64)maxBytes, sourceLength - position)));
        const int zeros = (int)juce::jmin ((juce::int64) (maxBytes - got), getTotalLength() - position - got);
        if (position + got >= sourceLength && zeros > 0)
        {
            std::memset (static_cast<char*> (destination) + got, 0, (size_t)zeros);
            got += zeros;
        }
        position += got;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 sourceLength;
    int extra;
    juce::int64 skipped;
    juce::int64 position = 0;
    bool owns = true;
};

// The bytes the stream's last frame lacks; its position is put back.
int tailShortfall (juce::InputStream& stream)
{
    const auto at = stream.getPosition();
    const auto total = stream.getTotalLength();
    if (total <= 0)
        return 0;
    const auto from = juce::jmax ((juce::int64)0, total - mpegTailBytes);
    juce::MemoryBlock tail;
    if (stream.setPosition (from))
        stream.readIntoMemoryBlock (tail, (ssize_t)(total - from));
    stream.setPosition (at);
    return mpegTailShortfall (tail.getData(), tail.getSize());
}

class Mpg123Reader final : public DecodingReader
{
public:
    Mpg123Reader (juce::InputStream* stream, Mpg123Handle decoder, long rate, int channels, juce::int64 length,
                  const DecodeReport& told)
        : DecodingReader (stream, Mpg123AudioFormat::formatName), h (std::move (decoder))
    {
        report = told;
        lostFramesTold = told.damagedSpans > 0;
        sampleRate = (double)rate;
        numChannels = (unsigned int)channels;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        interleaved.resize ((size_t)blockFrames * (size_t)channels);
    }

private:
    bool readDecoded (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != position)
        {
            if (mpg123_seek (h.get(), (off_t)startSampleInFile, SEEK_SET) < 0)
            {
                silence (destChannels, numDestChannels, startOffsetInDestBuffer, 0, numSamples);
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
            // The samples a read gives before it tells of a change of shape are of the shape before.
            const int frames = inOtherFormat ? 0 : (int)(gotBytes / sizeof (float) / (size_t)channels);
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
            if (r == MPG123_NEW_FORMAT)
            {
                // Damage that reads as a frame header of another rate or channel count decodes as
                // a frame of that shape: its samples are no part of the sound, which goes on after.
                const bool same = sameFormat();
                if (!same && !inOtherFormat && !lostFramesTold)
                    ++report.damagedSpans;
                inOtherFormat = !same;
                continue;
            }
            if (r != MPG123_OK || (frames == 0 && !inOtherFormat))
                break;
        }

        if (done == numSamples)
            return true;

        // The stream ended, or broke, short of its length: nothing is made up for the rest, and
        // the next read seeks.
        endsAt (destChannels, numDestChannels, startOffsetInDestBuffer, done, numSamples);
        position = -1;
        return false;
    }

    bool sameFormat()
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        return mpg123_getformat (h.get(), &rate, &channels, &encoding) == MPG123_OK && (double)rate == sampleRate &&
               channels == (int)numChannels && encoding == MPG123_ENC_FLOAT_32;
    }

    static constexpr int blockFrames = 8192;
    Mpg123Handle h;
    bool inOtherFormat = false;  // the decoder gives samples of another shape than the stream's
    bool lostFramesTold = false; // the frame count told of damage already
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
    if (isOtherContainer (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    // A cut stream's last frame is read with the bytes that are there, and a VBRI frame is left
    // out, as a Xing or Info frame is.
    const int shortfall = tailShortfall (*sourceStream);
    const auto header = readHeaderFrame (*sourceStream);
    auto* padded =
        shortfall > 0 || header.vbriEnd > 0 ? new ZeroTailStream (sourceStream, shortfall, header.vbriEnd) : nullptr;
    auto* stream = padded != nullptr ? static_cast<juce::InputStream*> (padded) : sourceStream;

    // Counting every frame (mpg123_scan) turns the decoder's trimming of the encoder's delay and
    // padding off for good where damage reads as a frame of another shape: the count is made by
    // a decoder of its own, and the sound decoded by a fresh one.
    const auto start = stream->getPosition();
    if (auto counter = openDecoder (stream))
    {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (counter.get(), &rate, &channels, &encoding) == MPG123_OK && rate > 0 && channels > 0)
        {
            DecodeReport told;
            // The length a header frame names, before the frames are counted.
            long accurate = 0;
            double unused = 0.0;
            if (header.vbriEnd > 0)
                told.namedLength = header.vbriLength;
            else if (header.xingOrInfo &&
                     mpg123_getstate (counter.get(), MPG123_ACCURATE, &accurate, &unused) == MPG123_OK && accurate != 0)
                told.namedLength = (juce::int64)mpg123_length (counter.get());

            // Without an Info frame the length is only a guess from the first frame's bit rate,
            // and an Info frame's count may be wrong: every frame header is read once to count
            // the samples (a read of the file, no decoding).
            auto length = mpg123_scan (counter.get()) == MPG123_OK ? (juce::int64)mpg123_length (counter.get()) : 0;

            // A stream with fewer frames than its Info frame names is counted without the
            // encoder's gap, which the decoding one still cuts at the start, as ffmpeg cuts it
            // (the padding went with the cut).
            long delay = -1, decoderDelay = -1;
            const auto frames = (juce::int64)mpg123_framelength (counter.get());
            if (mpg123_getstate (counter.get(), MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay > 0 &&
                frames > 0 && length == frames * (juce::int64)mpg123_spf (counter.get()))
            {
                mpg123_getstate (counter.get(), MPG123_DEC_DELAY, &decoderDelay, &unused);
                length -= juce::jmin (length, (juce::int64)delay + (decoderDelay >= 0 ? decoderDelay : 529));
            }
            // A stream whose last frame is whole and that holds fewer frames than its header frame
            // names lost them to damage on its way. (A VBRI frame that counts itself among the
            // frames names one more than follow it.)
            told.cutShort = shortfall > 0;
            if (header.vbriEnd > 0 && length < told.namedLength &&
                length + mpg123_spf (counter.get()) >= told.namedLength)
                told.namedLength = length;
            if (shortfall == 0 && told.namedLength > 0 && length < told.namedLength)
                ++told.damagedSpans;
            counter.reset();
            if (length > 0 && stream->setPosition (start))
                if (auto h = openDecoder (stream))
                {
                    long decodedRate = 0;
                    int decodedChannels = 0;
                    if (mpg123_getformat (h.get(), &decodedRate, &decodedChannels, &encoding) == MPG123_OK &&
                        decodedRate == rate && decodedChannels == channels)
                        return new Mpg123Reader (stream, std::move (h), rate, channels, length, told);
                }
        }
    }

    if (padded != nullptr)
        padded->keepSource (deleteStreamIfOpeningFails);
    if (padded != nullptr)
        delete padded;
    else if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}
} // namespace platform
