#include "platform/flac-audio-format.h"

#include "platform/decoding-reader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <vector>

namespace platform
{
namespace
{
// The largest block a FLAC frame may hold, per channel.
constexpr juce::int64 largestBlock = 65535;

class FlacReader final : public DecodingReader
{
public:
    explicit FlacReader (juce::InputStream* stream) : DecodingReader (stream, "FLAC file")
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr ||
            FLAC__stream_decoder_init_stream (decoder, readBytes, seekBytes, tellBytes, lengthOfBytes, atEnd, takeFrame,
                                              takeMetadata, noteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
            !FLAC__stream_decoder_process_until_end_of_metadata (decoder) || numChannels == 0 || sampleRate <= 0.0)
            return;

        FLAC__uint64 metadataEnd = 0;
        if (FLAC__stream_decoder_get_decode_position (decoder, &metadataEnd))
            framesStart = (juce::int64)metadataEnd;
        const auto bytes = input->getTotalLength();
        if (named > 0)
            lengthInSamples = bytes >= 0 ? juce::jmin (named, framesBytesHold (bytes)) : named;
        else if (!measureLength())
            return;
        report.namedLength = named > 0 ? named : -1;
        opened = true;
    }

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isOpen() const noexcept { return opened; }

    juce::int64 framesBytesHold (juce::int64 bytes) const
    {
        // Sync and header (6), a one-byte subframe header per channel, the constant's bits, CRC-16.
        // The metadata blocks before the first frame hold no sound.
        const auto smallestFrame = (juce::int64) (8 + numChannels + (numChannels * bitsPerSample) / 8);
        const auto frameBytes = bytes - framesStart;
        return frameBytes > 0 ? (frameBytes / smallestFrame + 1) * maxBlock : 0;
    }

private:
    bool readDecoded (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile != position && !seekTo (startSampleInFile))
        {
            silence (destChannels, numDestChannels, startOffsetInDestBuffer, 0, numSamples);
            return false;
        }

        int done = 0;
        while (done < numSamples)
        {
            if (!nextBlock())
            {
                // The stream gave out: what came before stays, nothing is made up for the rest.
                report.cutShort = !inDamage && report.namedLength > position;
                return endsAt (destChannels, numDestChannels, startOffsetInDestBuffer, done, numSamples);
            }
            auto& block = queue.front();
            if (block.start > position)
            {
                // Frames that could not be decoded: their stretch stays silent, the rest in its place.
                const int gap = (int)juce::jmin ((juce::int64) (numSamples - done), block.start - position);
                silence (destChannels, numDestChannels, startOffsetInDestBuffer, done, gap);
                done += gap;
                position += gap;
                continue;
            }
            const int take = juce::jmin (block.length - block.at, numSamples - done);
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                {
                    auto* out = destChannels[c] + startOffsetInDestBuffer + done;
                    if (c < (int)numChannels)
                        std::copy_n (block.samples.begin() + (size_t)c * (size_t)block.length + (size_t)block.at, take,
                                     out);
                    else
                        std::fill_n (out, take, 0);
                }
            block.at += take;
            block.start += take;
            done += take;
            position += take;
            if (block.at == block.length)
                queue.pop_front();
        }
        return true;
    }

    // One decoded frame, its channels one after the other, left-justified.
    struct Block
    {
        juce::int64 start = 0; // the sample number of samples[at]
        int length = 0, at = 0;
        bool silentAfterDamage = false; // the library's stand-in for a frame it skipped
        std::vector<int> samples;
    };

    // A frame at the front of the queue; false at the end of the stream. After damage the
    // library hands over silent frames for the stretch it skipped, the good frame after the
    // damaged one among them: each is sought again, and only frames that cannot be decoded
    // stay silent.
    bool nextBlock()
    {
        for (;;)
        {
            if (!queue.empty())
            {
                if (!queue.front().silentAfterDamage)
                {
                    inDamage = false;
                    return true;
                }
                const auto start = queue.front().start, length = (juce::int64)queue.front().length;
                if (findFrameAt (start))
                    continue;
                if (!inDamage)
                    ++report.damagedSpans;
                inDamage = true;
                report.silencedFrames += length;
                resumeAt = start + length;
                resumeStep = length;
                continue;
            }
            if (resumeAt >= 0)
            {
                if (resumeAt >= lengthInSamples)
                {
                    resumeAt = -1;
                    return false;
                }
                if (findFrameAt (resumeAt))
                {
                    resumeAt = -1;
                    continue;
                }
                report.silencedFrames += resumeStep;
                resumeAt += resumeStep;
                continue;
            }
            const auto state = FLAC__stream_decoder_get_state (decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state > FLAC__STREAM_DECODER_READ_FRAME ||
                !FLAC__stream_decoder_process_single (decoder))
                return false;
        }
    }

    // The frame that starts at the sample, decoded afresh as the only one queued; false when it
    // cannot be (the queue is then empty).
    bool findFrameAt (juce::int64 start)
    {
        queue.clear();
        FLAC__stream_decoder_flush (decoder);
        seeking = true;
        // A seek onto the damaged frame itself may hand over the library's silence for it.
        const bool found = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64)start) && !queue.empty() &&
                           !queue.front().silentAfterDamage;
        seeking = false;
        if (!found)
        {
            queue.clear();
            FLAC__stream_decoder_flush (decoder);
        }
        return found;
    }

    bool seekTo (juce::int64 target)
    {
        queue.clear();
        resumeAt = -1;
        inDamage = false;
        if (target >= lengthInSamples)
        {
            position = expected = target;
            return true;
        }
        seeking = true;
        const bool sought = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64)target);
        seeking = false;
        if (sought)
        {
            position = target;
            return true;
        }
        // A damaged stream the library could not seek in: from the start, frame by frame.
        queue.clear();
        FLAC__stream_decoder_flush (decoder);
        if (!FLAC__stream_decoder_reset (decoder) || !FLAC__stream_decoder_process_until_end_of_metadata (decoder))
            return false;
        position = expected = 0;
        while (position < target)
        {
            if (!nextBlock())
                return false;
            auto& block = queue.front();
            if (block.start > position)
            {
                position = juce::jmin (block.start, target);
                continue;
            }
            const int skip = (int)juce::jmin ((juce::int64) (block.length - block.at), target - position);
            block.at += skip;
            block.start += skip;
            position += skip;
            if (block.at == block.length)
                queue.pop_front();
        }
        return true;
    }

    // A stream whose header names no length: one pass counts its frames.
    bool measureLength()
    {
        measuring = true;
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
        measuring = false;
        lengthInSamples = expected;
        expected = 0;
        queue.clear();
        report = {};
        // A stream of no frames opens, holding no sound, as a WAV of none does.
        return FLAC__stream_decoder_reset (decoder) && FLAC__stream_decoder_process_until_end_of_metadata (decoder);
    }

    FLAC__StreamDecoderWriteStatus frame (const FLAC__Frame& f, const FLAC__int32* const buffer[])
    {
        const auto& h = f.header;
        const auto first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? (juce::int64)h.number.sample_number
                               : (juce::int64)h.number.frame_number * (juce::int64)h.blocksize;
        // A frame of another shape than the stream's, or beyond its length, is damage.
        if (h.channels != numChannels || (juce::int64)h.blocksize > maxBlock || h.bits_per_sample < 4 ||
            h.bits_per_sample > 32 || (named > 0 && first >= named))
        {
            ++errorsSinceFrame;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // A seek hands over the frame that holds its target, cut to start there.
        if (seeking)
            expected = first;
        if (measuring)
        {
            expected = juce::jmax (expected, first + (juce::int64)h.blocksize);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Samples the stream gave already (a frame that overlaps the last) are not given twice.
        const int skip = (int)juce::jlimit ((juce::int64)0, (juce::int64)h.blocksize, expected - first);
        if (first > expected && !seeking)
        {
            ++report.damagedSpans;
            report.silencedFrames += first - expected;
        }
        Block block;
        block.start = first + skip;
        block.length = (int)h.blocksize - skip;
        block.samples.resize ((size_t)numChannels * (size_t)block.length);
        const int shift = 32 - (int)h.bits_per_sample;
        bool silent = true;
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            auto* to = block.samples.data() + (size_t)c * (size_t)block.length;
            for (int i = 0; i < block.length; ++i)
            {
                to[i] = (int)((juce::uint32)buffer[c][i + skip] << shift);
                silent = silent && to[i] == 0;
            }
        }
        damageBefore = damageBefore || errorsSinceFrame > 0;
        errorsSinceFrame = 0;
        block.silentAfterDamage = silent && damageBefore;
        if (!silent)
            damageBefore = false;
        expected = juce::jmax (expected, first + (juce::int64)h.blocksize);
        if (block.length > 0)
            queue.push_back (std::move (block));
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void metadata (const FLAC__StreamMetadata& m)
    {
        if (m.type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = m.data.stream_info;
        sampleRate = info.sample_rate;
        numChannels = info.channels;
        bitsPerSample = info.bits_per_sample;
        usesFloatingPointData = false;
        named = (juce::int64)info.total_samples;
        maxBlock = info.max_blocksize > 0 ? (juce::int64)info.max_blocksize : largestBlock;
    }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                    void* self)
    {
        auto& stream = *static_cast<FlacReader*> (self)->input;
        const int got = *bytes > 0 ? stream.read (buffer, (int)juce::jmin (*bytes, (size_t)INT_MAX)) : 0;
        *bytes = (size_t)juce::jmax (0, got);
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        return static_cast<FlacReader*> (self)->input->setPosition ((juce::int64)offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<FlacReader*> (self)->input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthOfBytes (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        const auto total = static_cast<FlacReader*> (self)->input->getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64)total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacReader*> (self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                     const FLAC__int32* const buffer[], void* self)
    {
        return static_cast<FlacReader*> (self)->frame (*f, buffer);
    }

    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self)
    {
        static_cast<FlacReader*> (self)->metadata (*m);
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        ++static_cast<FlacReader*> (self)->errorsSinceFrame;
    }

    FLAC__StreamDecoder* decoder = nullptr;
    bool opened = false, measuring = false, seeking = false;
    bool damageBefore = false; // the decoder met damage since the last frame that held sound
    bool inDamage = false;     // the frames given out last could not be decoded
    int errorsSinceFrame = 0;
    juce::int64 named = 0, maxBlock = largestBlock;
    juce::int64 framesStart = 0;               // the first byte after the metadata blocks
    juce::int64 expected = 0;                  // the first sample after the last frame decoded
    juce::int64 resumeAt = -1, resumeStep = 1; // the next frame to seek after one that could not be decoded
    std::deque<Block> queue;
};
} // namespace

juce::Array<int> FlacFormat::getPossibleSampleRates()
{
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
}

juce::AudioFormatReader* FlacFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return openReader<FlacReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::int64 flacFramesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 numBytes)
{
    const auto* flac = dynamic_cast<const FlacReader*> (&reader);
    return flac != nullptr && numBytes >= 0 ? flac->framesBytesHold (numBytes) : -1;
}
} // namespace platform
