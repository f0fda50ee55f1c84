#include "platform/flac-writer.h"

#include "platform/md5.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// libFLAC exports this, and its own command-line tool turns the samples' checksum off with
// it, but leaves it out of the public header.
extern "C" FLAC_API FLAC__bool FLAC__stream_encoder_set_do_md5 (FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace platform
{
namespace
{
struct FlacBlock
{
    std::vector<FLAC__int32> samples;
    int frames = 0;
};

struct MetadataHandle
{
    FLAC__StreamMetadata* block = nullptr;
    ~MetadataHandle()
    {
        if (block != nullptr)
            FLAC__metadata_object_delete (block);
    }
};

// The comments as a VORBIS_COMMENT block; false when libFLAC refuses one (out of memory,
// a field name it cannot hold).
bool makeCommentBlock (MetadataHandle& handle, const std::vector<std::pair<juce::String, juce::String>>& comments)
{
    handle.block = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (handle.block == nullptr)
        return false;
    for (const auto& [name, value] : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name.toRawUTF8(),
                                                                             value.toRawUTF8()))
            return false;
        // The block takes the entry's bytes over.
        if (!FLAC__metadata_object_vorbiscomment_append_comment (handle.block, entry, false))
        {
            free (entry.entry);
            return false;
        }
    }
    return true;
}

struct EncoderHandle
{
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    ~EncoderHandle()
    {
        if (encoder != nullptr)
            FLAC__stream_encoder_delete (encoder);
    }
};

// libFLAC calls these from C: nothing may be thrown through it, so a stream that throws
// counts as a stream that failed.
FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* client)
{
    try
    {
        if (static_cast<juce::OutputStream*> (client)->write (buffer, bytes))
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seekTo (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    try
    {
        if (static_cast<juce::OutputStream*> (client)->setPosition ((juce::int64)offset))
            return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tellPosition (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    try
    {
        const auto position = static_cast<juce::OutputStream*> (client)->getPosition();
        if (position >= 0)
        {
            *offset = (FLAC__uint64)position;
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }
    }
    catch (...)
    {
    }
    return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
}
} // namespace

namespace
{
// One sample at the depth: a float scaled by a power of two is exact in a double, and so is
// adding a half, so the truncation rounds half away from zero, as std::round does.
inline int atDepth (float sample, double scale, double top) noexcept
{
    double v = (double)sample * scale;
    v = v != v ? 0.0 : std::clamp (v, -scale, top);
    return (int)(v + (v < 0.0 ? -0.5 : 0.5));
}

// The samples at the depth as libFLAC takes them (interleaved integers) and, in the same pass,
// as the checksum takes them: interleaved, little-endian, in whole bytes.
template <int SampleBytes>
void interleaveAndPack (const juce::AudioBuffer<float>& audio, int start, int frames, int* out, std::uint8_t* packed)
{
    const int channels = audio.getNumChannels();
    const double scale = std::ldexp (1.0, 8 * SampleBytes - 1);
    const double top = scale - 1.0;
    const auto pack = [] (std::uint8_t* to, int v) noexcept
    {
        const auto u = (std::uint32_t)v;
        to[0] = (std::uint8_t)u;
        to[1] = (std::uint8_t) (u >> 8);
        if constexpr (SampleBytes == 3)
            to[2] = (std::uint8_t) (u >> 16);
    };
    if (channels == 2)
    {
        const float* left = audio.getReadPointer (0, start);
        const float* right = audio.getReadPointer (1, start);
        for (int i = 0; i < frames; ++i)
        {
            const int l = atDepth (left[i], scale, top), r = atDepth (right[i], scale, top);
            out[2 * i] = l;
            out[2 * i + 1] = r;
            pack (packed + (size_t)(2 * i) * SampleBytes, l);
            pack (packed + (size_t)(2 * i + 1) * SampleBytes, r);
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
    {
        const float* in = audio.getReadPointer (c, start);
        for (int i = 0; i < frames; ++i)
        {
            const auto at = (size_t)i * (size_t)channels + (size_t)c;
            out[at] = atDepth (in[i], scale, top);
            pack (packed + at * SampleBytes, out[at]);
        }
    }
}
} // namespace

void interleaveAtDepth (const juce::AudioBuffer<float>& audio, int start, int frames, int bitsPerSample, int* out)
{
    const int channels = audio.getNumChannels();
    const double scale = std::ldexp (1.0, bitsPerSample - 1);
    const double top = scale - 1.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* in = audio.getReadPointer (c, start);
        int* o = out + c;
        for (int i = 0; i < frames; ++i, o += channels)
            *o = atDepth (in[i], scale, top);
    }
}

bool encodeFlac (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                 int compressionLevel, juce::String& error, const EncodeOptions& options,
                 const std::vector<std::pair<juce::String, juce::String>>& comments)
{
    const int channels = audio.getNumChannels();
    const auto rate = (uint32_t)std::lround (sampleRate);
    if (channels < 1 || channels > 8 || (bitsPerSample != 16 && bitsPerSample != 24) || rate < 1 || rate > 655350)
    {
        error = "FLAC cannot store this sound (" + juce::String (channels) + " channels, " +
                juce::String (bitsPerSample) + " bits, " + juce::String (rate) + " Hz)";
        return false;
    }

    MetadataHandle commentBlock;
    if (!comments.empty() && !makeCommentBlock (commentBlock, comments))
    {
        error = "FLAC encoder failed to start";
        return false;
    }
    EncoderHandle flac;
    auto* encoder = flac.encoder;
    const int frames = audio.getNumSamples();
    if (encoder == nullptr || !FLAC__stream_encoder_set_channels (encoder, (uint32_t)channels) ||
        (commentBlock.block != nullptr && !FLAC__stream_encoder_set_metadata (encoder, &commentBlock.block, 1)) ||
        !FLAC__stream_encoder_set_bits_per_sample (encoder, (uint32_t)bitsPerSample) ||
        !FLAC__stream_encoder_set_sample_rate (encoder, rate) ||
        !FLAC__stream_encoder_set_compression_level (encoder, (uint32_t)std::clamp (compressionLevel, 0, 8)) ||
        !FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64)frames) ||
        // The header's checksum of the samples is taken here, beside the encoder's thread.
        !FLAC__stream_encoder_set_do_md5 (encoder, false) ||
        FLAC__stream_encoder_init_stream (encoder, writeBytes, seekTo, tellPosition, nullptr, &out) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        error = "FLAC encoder failed to start";
        return false;
    }

    const int blockFrames = std::max (1, options.blockFrames);
    std::vector<FlacBlock> blocks ((size_t)std::max (1, options.queuedBlocks));
    for (auto& b : blocks)
        b.samples.resize ((size_t)blockFrames * (size_t)channels);

    // The samples as the checksum takes them: interleaved, little-endian, in whole bytes.
    const int sampleBytes = bitsPerSample / 8;
    std::vector<std::uint8_t> packed ((size_t)blockFrames * (size_t)channels * (size_t)sampleBytes);
    Md5 checksum;
    bool stopped = false;
    bool encoded = true;
    {
        BlockPipeline<FlacBlock> pipeline (
            std::move (blocks),
            [encoder] (FlacBlock& b)
            { return FLAC__stream_encoder_process_interleaved (encoder, b.samples.data(), (uint32_t)b.frames) != 0; },
            options.threaded);
        stopped = !feedBlocks (pipeline, frames, blockFrames, options,
                               [&] (FlacBlock& block, int start)
                               {
                                   if (sampleBytes == 2)
                                       interleaveAndPack<2> (audio, start, block.frames, block.samples.data(),
                                                             packed.data());
                                   else
                                       interleaveAndPack<3> (audio, start, block.frames, block.samples.data(),
                                                             packed.data());
                                   const size_t count = (size_t)block.frames * (size_t)channels;
                                   checksum.add (packed.data(), count * (size_t)sampleBytes);
                               });
        encoded = pipeline.finish();
    }

    // Finishing writes the last frame and seeks back to complete the stream header.
    const bool finished = FLAC__stream_encoder_finish (encoder) != 0;
    if (stopped)
    {
        error = "The export was stopped";
        return false;
    }
    if (!encoded || !finished)
    {
        error = "Could not write the FLAC samples";
        return false;
    }
    // The checksum's place in the stream header: after "fLaC", the header's block header and
    // the 18 bytes of sizes, rate, channels, depth and length before it.
    constexpr juce::int64 checksumAt = 4 + 4 + 18;
    const auto end = out.getPosition();
    const auto digest = checksum.finish();
    if (!out.setPosition (checksumAt) || !out.write (digest.data(), digest.size()) || !out.setPosition (end))
    {
        error = "Could not write the FLAC samples";
        return false;
    }
    out.flush();
    return true;
}
} // namespace platform
