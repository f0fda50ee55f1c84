#include "app/shared-audio.h"

#include "app/audio-formats.h"
#include "app/sound-budget.h"
#include "platform/decode-report.h"
#include "platform/flac-audio-format.h"
#include "platform/regular-file.h"

#include <algorithm>
#include <climits>
#include <vector>

juce::int64 correctMp3Length (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    const auto length = reader.lengthInSamples;

    // A decoder that counts frames reports 1152 per frame whatever the layer holds.
    if (samplesPerFrame == defaultSamplesPerFrame || samplesPerFrame < 1 || length < defaultSamplesPerFrame ||
        length % defaultSamplesPerFrame != 0)
        return length;

    return (juce::int64)samplesPerFrame * (length / defaultSamplesPerFrame);
}

namespace
{
SharedAudioBuffer refuse (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;

    return {};
}
} // namespace

juce::int64 samplesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 numBytes)
{
    if (numBytes < 0)
        return -1;

    const auto name = reader.getFormatName();
    const auto channels = (juce::int64)juce::jmax (1u, reader.numChannels);

    // Uncompressed: every sample takes its bytes, and those before the sound chunk hold none.
    if (name.startsWithIgnoreCase ("WAV") || name.startsWithIgnoreCase ("AIFF"))
    {
        const auto start = reader.input != nullptr ? soundDataOffset (*reader.input) : (juce::int64)-1;
        const auto soundBytes = start >= 0 ? juce::jmax ((juce::int64)0, numBytes - start) : numBytes;
        return soundBytes / (channels * (juce::int64)juce::jmax (1, ((int)reader.bitsPerSample + 7) / 8));
    }

    // FLAC: every frame takes its header and check sum, and holds no more than its largest block.
    if (const auto flac = platform::flacFramesTheBytesCanHold (reader, numBytes); flac >= 0)
        return flac;

    // Compressed: the most samples per channel one byte of the file can stand for, with
    // room above what encoders make of digital silence.
    juce::int64 perByte = 1024;
    if (name.startsWithIgnoreCase ("FLAC"))
        perByte = 4096;
    else if (name.startsWithIgnoreCase ("MP3"))
        perByte = 64;
    return numBytes * perByte;
}

namespace
{
// The header's length cut to what the reader's stream can hold.
juce::int64 lengthTheBytesAllow (const juce::AudioFormatReader& reader, juce::int64 length)
{
    const auto fileBytes = reader.input != nullptr ? reader.input->getTotalLength() : (juce::int64)-1;
    const auto canHold = samplesTheBytesCanHold (reader, fileBytes);
    return canHold >= 0 ? juce::jmin (length, canHold) : length;
}
} // namespace

juce::int64 framesTheReaderCanGive (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    return lengthTheBytesAllow (reader, correctMp3Length (reader, samplesPerFrame));
}

juce::int64 decodedBytesOf (const juce::AudioFormatReader& reader, int samplesPerFrame)
{
    const auto channels = (int)juce::jmin (reader.numChannels, (unsigned int)INT_MAX);
    return soundBytes (channels, framesTheReaderCanGive (reader, samplesPerFrame));
}

namespace
{
// Samples per channel read at a time; the buffer grows as they arrive.
constexpr int readBlockSamples = 65536;

// Reads count samples from the reader's position `from` into the buffer at `at`, frame by frame
// when the block fails as a whole; gives how many were read before the first failing frame.
int readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int at, int from, int count,
               int samplesPerFrame)
{
    const int numChannels = buffer.getNumChannels();
    std::vector<float*> channels ((size_t)numChannels);
    const auto pointAt = [&] (int position)
    {
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t)c] = buffer.getWritePointer (c, position);
    };

    pointAt (at);
    if (reader.read (channels.data(), numChannels, from, count))
        return count;

    // A reader that tells where its sound ended has written all it decoded before that.
    if (const auto* decoding = dynamic_cast<const platform::ReportsDecoding*> (&reader))
    {
        const auto endedAt = decoding->decodeReport().endedAt;
        const int got = endedAt >= from ? (int)juce::jmin ((juce::int64)count, endedAt - from) : 0;
        // A failed read leaves integer samples as the reader wrote them.
        if (!reader.usesFloatingPointData)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::convertFixedToFloat (
                    buffer.getWritePointer (c, at), reinterpret_cast<const int*> (buffer.getReadPointer (c, at)),
                    1.0f / (float)0x7fffffff, got);
        return got;
    }

    int got = 0;
    while (got < count)
    {
        const int step = juce::jmin (samplesPerFrame, count - got);
        pointAt (at + got);
        if (!reader.read (channels.data(), numChannels, from + got, step))
            break;
        got += step;
    }
    return got;
}

// What readAudioShared refuses, before anything is allocated: the samples per channel to read,
// or -1 with the refusal in error.
juce::int64 lengthToRead (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples,
                          juce::String* error)
{
    const auto refuseLength = [] (juce::String* text, const juce::String& why) -> juce::int64
    {
        refuse (text, why);
        return -1;
    };
    const auto numChannels = (int)reader.numChannels;

    if (numChannels < 1)
        return refuseLength (error, "The sound has no channels.");

    if (numChannels > maxSharedAudioChannels)
        return refuseLength (error, "The sound has " + juce::String (numChannels) + " channels; at most " +
                                        juce::String (maxSharedAudioChannels) + " can be read.");

    if (!(reader.sampleRate > 0.0))
        return refuseLength (error, "The sound has no sample rate.");

    if (samplesPerFrame < 1)
        return refuseLength (error, "The frame size must be at least one sample.");

    // The PCM readers decode 8, 16, 24 and 32 bits; a header claiming another size (thousands
    // of bits) would have them step through the file a frame at a time for ever.
    const auto format = reader.getFormatName();
    const bool pcm = format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    const auto bits = (int)reader.bitsPerSample;
    if (pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refuseLength (error, "The sound's samples of " + juce::String (bits) + " bits cannot be read.");

    // The header's length is a claim (a streamed WAV claims 4 GiB): no more is read, or judged,
    // than the file's bytes can hold.
    const auto length = framesTheReaderCanGive (reader, samplesPerFrame);

    if (length < 1)
        return refuseLength (error, "The sound is empty.");

    if (length > maxSamples || length > (juce::int64)INT_MAX)
        return refuseLength (error, "The sound is " + juce::String (length) + " samples long; at most " +
                                        juce::String (juce::jmin (maxSamples, (juce::int64)INT_MAX)) + " can be read.");
    return length;
}

// True when a PCM header's length is a writer's stand-in for "not known yet": a streamed WAV
// claims its 32-bit size field's top (or, in RF64, a length no disk holds).
bool lengthIsAStandIn (const juce::AudioFormatReader& reader)
{
    const auto frameBytes = (juce::int64)juce::jmax (1u, reader.numChannels) *
                            (juce::int64)juce::jmax (1, ((int)reader.bitsPerSample + 7) / 8);
    const auto claimed = reader.lengthInSamples * frameBytes;
    return reader.lengthInSamples < 0 || claimed > ((juce::int64)1 << 40) || claimed + frameBytes > 0xffffffffLL;
}

bool isPcm (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
}

void describeRead (const juce::AudioFormatReader& reader, juce::int64 framesRead, SoundReadReport* report)
{
    if (report == nullptr)
        return;
    *report = {};
    report->framesRead = framesRead;
    if (const auto* decoding = dynamic_cast<const platform::ReportsDecoding*> (&reader))
    {
        const auto told = decoding->decodeReport();
        report->namedFrames = told.namedLength;
        report->damagedSpans = told.damagedSpans;
        report->silencedFrames = told.silencedFrames;
        report->cutShort = told.cutShort;
        report->bitRate = told.bitRate;
    }
    else if (isPcm (reader) && !lengthIsAStandIn (reader))
    {
        report->namedFrames = reader.lengthInSamples;
        report->cutShort = framesRead < reader.lengthInSamples;
    }
}

// The frames a read takes, the error cleared first; 0 when there is nothing to read (the error
// says why).
int framesToRead (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples, juce::String* error)
{
    if (error != nullptr)
        error->clear();
    return (int)std::max ((juce::int64)0, lengthToRead (reader, samplesPerFrame, maxSamples, error));
}
} // namespace

SharedAudioBuffer readAudioShared (juce::AudioFormatReader& reader, int samplesPerFrame, juce::int64 maxSamples,
                                   juce::String* error, SoundReadReport* report)
{
    if (report != nullptr)
        *report = {};
    const auto numSamples = framesToRead (reader, samplesPerFrame, maxSamples, error);
    if (numSamples < 1)
        return {};
    const auto numChannels = (int)reader.numChannels;
    const bool pcm = isPcm (reader);

    // What the bytes must hold for an uncompressed file is allocated at once; anything
    // else starts small and grows as samples are decoded.
    const bool exact = pcm;
    int allocated = exact ? numSamples : juce::jmin (numSamples, 4 * readBlockSamples);
    auto buffer = makeSharedBuffer (numChannels, allocated);

    int done = 0;
    while (done < numSamples)
    {
        const int count = juce::jmin (readBlockSamples, numSamples - done);
        if (done + count > allocated)
        {
            allocated = (int)juce::jmin ((juce::int64)numSamples,
                                         juce::jmax ((juce::int64)done + count, 2 * (juce::int64)allocated));
            juce::AudioBuffer<float> grown (numChannels, allocated);
            adviseLargeBuffer (grown);
            for (int c = 0; c < numChannels; ++c)
                grown.copyFrom (c, 0, *buffer, c, 0, done);
            *buffer = std::move (grown);
        }
        const int got = readBlock (reader, *buffer, done, done, count, samplesPerFrame);
        done += got;
        if (got < count)
            break;
    }

    if (done < 1)
        return refuse (error, "The sound could not be decoded.");

    if (done != buffer->getNumSamples())
        buffer->setSize (numChannels, done, true, false, true);
    describeRead (reader, done, report);
    return buffer;
}

SharedAudioBuffer readAudioIntoFiles (juce::AudioFormatReader& reader, const juce::File& folder, int samplesPerFrame,
                                      juce::int64 maxSamples, juce::String* error, SoundReadReport* report)
{
    if (report != nullptr)
        *report = {};
    const auto numSamples = framesToRead (reader, samplesPerFrame, maxSamples, error);
    if (numSamples < 1)
        return {};
    const auto numChannels = (int)reader.numChannels;
    FileBackedSound sound (folder, numChannels);
    if (!sound.isReady())
        return readAudioShared (reader, samplesPerFrame, maxSamples, error, report);

    // The same reads as readAudioShared's, block for block, through one block of memory.
    juce::AudioBuffer<float> block (numChannels, juce::jmin (numSamples, readBlockSamples));
    int done = 0;
    while (done < numSamples)
    {
        const int count = juce::jmin (readBlockSamples, numSamples - done);
        const int got = readBlock (reader, block, 0, done, count, samplesPerFrame);
        if (got > 0 && !sound.append (block.getArrayOfReadPointers(), got))
            return readAudioShared (reader, samplesPerFrame, maxSamples, error, report); // the disk is full
        done += got;
        if (got < count)
            break;
    }
    if (done < 1)
        return refuse (error, "The sound could not be decoded.");
    if (auto mapped = sound.finish())
    {
        describeRead (reader, done, report);
        return mapped;
    }
    return readAudioShared (reader, samplesPerFrame, maxSamples, error, report);
}

int mp3SamplesPerFrame (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes <= 3)
        return defaultSamplesPerFrame;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t start = 0;

    if (numBytes > 9 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3' && bytes[3] != 0xff)
    {
        // ID3v2 size: four synch-safe bytes (seven bits each), most significant first.
        const size_t tagSize = ((size_t)(bytes[6] & 0x7f) << 21) | ((size_t)(bytes[7] & 0x7f) << 14) |
                               ((size_t)(bytes[8] & 0x7f) << 7) | (size_t)(bytes[9] & 0x7f);
        start = juce::jmin (tagSize + 10, numBytes);
    }

    const size_t end = juce::jmin (start + 65536, numBytes);

    for (size_t i = start; i + 3 < end; ++i)
    {
        const auto b1 = bytes[i + 1];
        const auto b2 = bytes[i + 2];
        const auto version = b1 & 0x18;
        const auto layer = b1 & 0x06;

        if (bytes[i] != 0xff || b1 < 0xe0 || version == 0x08 || layer == 0 || b2 <= 15 || b2 >= 240 ||
            (b2 & 0x0c) == 0x0c)
            continue;

        if (layer == 0x02)
            return version == 0x18 ? 1152 : 576;

        return layer == 0x06 ? 384 : 1152;
    }

    return defaultSamplesPerFrame;
}

int readMp3SamplesPerFrame (const juce::File& file)
{
    const auto stream = platform::openRegularFile (file);
    if (stream == nullptr)
        return defaultSamplesPerFrame;

    juce::HeapBlock<char> bytes (65536);
    const int got = stream->read (bytes.get(), 65536);
    return mp3SamplesPerFrame (bytes.get(), (size_t)juce::jmax (0, got));
}
