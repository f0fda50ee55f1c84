#include "analysis/sound-file-writers.h"

#include "analysis/dither.h"
#include "analysis/tag-writers.h"
#include "app/atomic-file.h"
#include "app/shared-audio.h"

#include "platform/flac-writer.h"
#include "platform/lame-mp3-writer.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
juce::StringPairArray toPairs (const WriterMetadata& metadata)
{
    juce::StringPairArray pairs;
    for (const auto& [key, value] : metadata)
        pairs.set (key, value);
    return pairs;
}

// The WAV writer stores titles only under the RIFF INFO key.
void addWavTitle (WriterMetadata& metadata)
{
    for (const auto& [key, value] : metadata)
        if (key.equalsIgnoreCase ("title") && value.isNotEmpty())
        {
            const auto title = value;
            metadata["INAM"] = title;
            return;
        }
}

// JUCE's own float-to-integer path scales by 2^31 - 1 and then drops the low bits, which
// floors at 16 and 24 bits; WAV and AIFF get their samples rounded at the stored depth here.
bool roundsAtDepth (juce::AudioFormat& format, int bits, SampleFormat sampleFormat)
{
    if (sampleFormat != SampleFormat::integral || (bits != 16 && bits != 24))
        return false;
    return dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr ||
           dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr;
}

// Left-justified 32-bit integers, as the writers take them, rounded at the depth.
bool writeRoundedIntegers (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int bits,
                           const platform::EncodeOptions& options)
{
    constexpr int block = 8192;
    const int channels = audio.getNumChannels();
    const double scale = std::ldexp (1.0, bits - 1);
    const double top = scale - 1.0;
    const int shift = 32 - bits;
    juce::HeapBlock<int> data ((size_t)channels * block);
    std::vector<const int*> pointers ((size_t)channels + 1, nullptr);
    for (int c = 0; c < channels; ++c)
        pointers[(size_t)c] = data.get() + (size_t)c * block;

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = std::min (block, audio.getNumSamples() - start);
        if (options.prepareBlock)
            options.prepareBlock (start, n);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = audio.getReadPointer (c, start);
            int* out = data.get() + (size_t)c * block;
            for (int i = 0; i < n; ++i)
            {
                const double x = std::isfinite (in[i]) ? (double)in[i] : 0.0;
                const double step = juce::jlimit (-scale, top, std::round (x * scale));
                out[i] = (int)((juce::int64)step * ((juce::int64)1 << shift));
            }
        }
        if (!writer.write (pointers.data(), n))
            return false;
    }
    return true;
}

// JUCE's AIFF writer stores none of AIFF's text chunks, nor which speakers its channels are
// for: they follow the sound chunk in the finished temporary file ("CHAN" holding a Core
// Audio channel layout that names the speakers by mask), and the FORM chunk's size grows by them.
bool appendAiffChunks (AtomicFile& target, const WriterMetadata& metadata, int channels, juce::uint32 speakerMask)
{
    juce::MemoryOutputStream chunks;
    for (const char* id : aiffTextChunkIds)
        if (const auto found = metadata.find (id); found != metadata.end() && found->second.isNotEmpty())
        {
            const auto* text = found->second.toRawUTF8();
            const auto size = std::strlen (text);
            chunks.write (id, 4);
            chunks.writeIntBigEndian ((int)size);
            chunks.write (text, size);
            if ((size & 1) != 0)
                chunks.writeByte (0);
        }
    if (const auto mask = channels > 2 ? speakerMaskOf (clipSpeakers (channels, speakerMask)) : 0u; mask != 0)
    {
        constexpr int useChannelBitmap = 1 << 16;
        chunks.write ("CHAN", 4);
        chunks.writeIntBigEndian (12);
        chunks.writeIntBigEndian (useChannelBitmap);
        chunks.writeIntBigEndian ((int)mask);
        chunks.writeIntBigEndian (0); // no channel descriptions follow
    }
    if (chunks.getDataSize() == 0)
        return true;
    const auto end = target.getTemporaryFile().getSize();
    const auto formSize = end + (juce::int64)chunks.getDataSize() - 8;
    auto stream = target.createStream();
    return end >= 12 && formSize <= 0x7fffffff && stream->setPosition (end) &&
           stream->write (chunks.getData(), chunks.getDataSize()) && stream->setPosition (4) &&
           stream->writeIntBigEndian ((int)formSize);
}

// The usual speakers of that many channels. JUCE's layout for 7 and 8 channels is another (7.0
// and 7.1 with front centres).
juce::AudioChannelSet usualSpeakers (int channels)
{
    using Set = juce::AudioChannelSet;
    switch (channels)
    {
    case 1:
        return Set::mono();
    case 2:
        return Set::stereo();
    case 3:
        return Set::createLCR();
    case 4:
        return Set::quadraphonic();
    case 5:
        return Set::create5point0();
    case 6:
        return Set::create5point1();
    case 7:
    {
        Set set = Set::create5point1();
        set.removeChannel (Set::leftSurround);
        set.removeChannel (Set::rightSurround);
        for (const auto speaker : {Set::centreSurround, Set::leftSurroundSide, Set::rightSurroundSide})
            set.addChannel (speaker);
        return set;
    }
    case 8:
    {
        Set set = Set::create5point1();
        for (const auto speaker : {Set::leftSurroundSide, Set::rightSurroundSide})
            set.addChannel (speaker);
        return set;
    }
    default:
        return Set::discreteChannels (channels);
    }
}

// Float samples in blocks, so the writer converts one block at a time instead of
// holding a copy of the whole sound. A sound held in a file is let go of behind the writer, so
// the process holds a block of it at a time.
bool writeInBlocks (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio,
                    const platform::EncodeOptions& options)
{
    constexpr int block = 65536;
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = std::min (block, audio.getNumSamples() - start);
        if (options.prepareBlock)
            options.prepareBlock (start, n);
        if (!writer.writeFromAudioSampleBuffer (audio, start, n))
            return false;
        letGoOfFramesBehind (audio, start, start + n);
    }
    return true;
}
} // namespace

juce::uint32 speakerMaskOf (const juce::AudioChannelSet& speakers)
{
    if (speakers.isDiscreteLayout())
        return 0;
    juce::uint32 mask = 0;
    for (const auto speaker : speakers.getChannelTypes())
        if ((int)speaker >= 1 && (int)speaker <= 32)
            mask |= 1u << ((int)speaker - 1);
    return mask;
}

bool namesOtherSpeakers (int channels, juce::uint32 namedMask)
{
    int named = 0;
    for (auto bits = namedMask; bits != 0; bits &= bits - 1)
        ++named;
    // WAV names 18 speakers (front left to top back right); a bit past them names none.
    return channels > 0 && named == channels && namedMask < (1u << 18) &&
           namedMask != speakerMaskOf (usualSpeakers (channels));
}

juce::AudioChannelSet clipSpeakers (int channels, juce::uint32 namedMask)
{
    if (!namesOtherSpeakers (channels, namedMask))
        return usualSpeakers (channels);
    juce::AudioChannelSet speakers;
    for (int bit = 0; bit < 32; ++bit)
        if ((namedMask >> bit) & 1u)
            speakers.addChannel ((juce::AudioChannelSet::ChannelType) (bit + 1));
    return speakers;
}

void ditherToBits (juce::AudioBuffer<float>& buffer, int bitDepth, int kind, juce::int64 seed)
{
    Ditherer ditherer (bitDepth, kind, buffer.getNumChannels(), buffer.getNumSamples(), seed);
    if (!ditherer.dithers())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        ditherer.process (c, buffer.getWritePointer (c), buffer.getNumSamples());
}

WriterMetadata toWriterMetadata (const juce::StringPairArray& tags)
{
    WriterMetadata map;
    const auto& keys = tags.getAllKeys();
    for (const auto& key : keys)
        map[key] = tags.getValue (key, {});
    return map;
}

bool writeAudioFile (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                     double sampleRate, int bitsPerSample, SampleFormat sampleFormat, int qualityOptionIndex,
                     const WriterMetadata& metadata, juce::String& error, const platform::EncodeOptions& options,
                     int mode, bool durable, juce::uint32 speakerMask)
{
    // JUCE's FLAC writer overrides the level's stereo coding; ours runs the level as the flac tool does.
    if (dynamic_cast<juce::FlacAudioFormat*> (&format) != nullptr)
        return writeFlacFile (file, audio, sampleRate, bitsPerSample, qualityOptionIndex, error, options, {}, mode,
                              speakerMask);

    // JUCE 7 picks floating point from 32 bits for WAV and AIFF; sampleFormat only chooses the rounding.
    // Through the atomic writer: a failed or interrupted write keeps the old file.
    AtomicFile target (file, mode);
    if (!target.openedOk())
    {
        error = "Could not open " + file.getFullPathName();
        return false;
    }
    auto stream = target.createStream();

    // A WAV of 3 channels or more names their speakers as the clip holds them.
    const bool wav = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav ? format.createWriterFor (stream.get(), sampleRate, clipSpeakers (audio.getNumChannels(), speakerMask),
                                      bitsPerSample, toPairs (metadata), qualityOptionIndex)
            : format.createWriterFor (stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), bitsPerSample,
                                      toPairs (metadata), qualityOptionIndex));

    if (writer == nullptr)
    {
        error = "Could not write " + file.getFileName();
        return false;
    }

    stream.release(); // the writer owns the stream now

    const bool written = roundsAtDepth (format, bitsPerSample, sampleFormat)
                             ? writeRoundedIntegers (*writer, audio, bitsPerSample, options)
                             : writeInBlocks (*writer, audio, options);
    if (!written)
    {
        error = "Could not write the audio samples";
        return false;
    }

    writer.reset(); // finishes the header and flushes the stream

    if (dynamic_cast<juce::AiffAudioFormat*> (&format) != nullptr &&
        !appendAiffChunks (target, metadata, audio.getNumChannels(), speakerMask))
    {
        error = "Could not write " + file.getFileName();
        return false;
    }
    if (!target.commit (durable))
    {
        error = "Could not write " + file.getFileName();
        return false;
    }
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   const juce::StringPairArray& metadata, juce::String& error, int mode, bool durable)
{
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1 || !(sampleRate > 0.0))
    {
        error = "Clip has no audio";
        return false;
    }

    juce::WavAudioFormat wav;
    auto map = toWriterMetadata (metadata);
    addWavTitle (map);
    return writeAudioFile (wav, file, audio, sampleRate, bitsPerSample,
                           bitsPerSample == 32 ? SampleFormat::floatingPoint : SampleFormat::integral, 0, map, error,
                           {}, mode, durable);
}

bool writeMp3File (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                   juce::String& error, const platform::EncodeOptions& options, const FileTagList& tags)
{
    if (audio.getNumSamples() < 1 || !(sampleRate > 0.0))
    {
        error = "Clip has no audio";
        return false;
    }

    AtomicFile target (file, documentFileMode);
    if (!target.openedOk())
    {
        error = "Could not create the MP3 file";
        return false;
    }
    {
        auto stream = target.createStream();
        const auto id3 = makeId3v2Tag (tags);
        if (id3.getSize() > 0 && !stream->write (id3.getData(), id3.getSize()))
        {
            error = "Could not create the MP3 file";
            return false;
        }
        if (!platform::encodeMp3 (*stream, audio, sampleRate, error, options))
            return false;
    }
    if (!target.commit())
    {
        error = "Could not write " + file.getFileName();
        return false;
    }
    return true;
}

bool writeFlacFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                    int compressionLevel, juce::String& error, const platform::EncodeOptions& options,
                    const FileTagList& tags, int mode, juce::uint32 speakerMask)
{
    AtomicFile target (file, mode);
    if (!target.openedOk())
    {
        error = "Could not open " + file.getFullPathName();
        return false;
    }
    {
        auto stream = target.createStream();
        auto comments = toVorbisComments (tags);
        // FLAC's own layouts are those of WAV's usual ones; others take the mask as a comment.
        if (namesOtherSpeakers (audio.getNumChannels(), speakerMask))
            comments.emplace_back ("WAVEFORMATEXTENSIBLE_CHANNEL_MASK",
                                   "0x" +
                                       juce::String::toHexString ((int)speakerMask).paddedLeft ('0', 4).toUpperCase());
        if (stream == nullptr || !platform::encodeFlac (*stream, audio, sampleRate, bitsPerSample, compressionLevel,
                                                        error, options, comments))
            return false;
    }
    if (!target.commit())
    {
        error = "Could not write " + file.getFileName();
        return false;
    }
    return true;
}
