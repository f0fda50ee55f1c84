#include "platform/ogg-vorbis-format.h"

#include "platform/decoding-reader.h"
#include "platform/ogg-pages.h"
#include "platform/stream-seek.h"
#include "platform/untrusted-input.h"
#include "platform/vorbis-channel-order.h"
#include "platform/vorbis-fields.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace platform
{
namespace
{
// The Vorbis comments JUCE's reader names, under the keys it names them.
using Vorbis = juce::OggVorbisAudioFormat;
const std::pair<const char*, const char*> commentKeys[] = {
    {"ENCODER", Vorbis::encoderName}, {"TITLE", Vorbis::id3title},
    {"ARTIST", Vorbis::id3artist},    {"ALBUM", Vorbis::id3album},
    {"COMMENT", Vorbis::id3comment},  {"DATE", Vorbis::id3date},
    {"GENRE", Vorbis::id3genre},      {"TRACKNUMBER", Vorbis::id3trackNumber}};

size_t readBytes (void* ptr, size_t size, size_t count, void* stream)
{
    const auto wanted = (int)juce::jmin (size * count, (size_t)INT_MAX);
    return size == 0 ? 0 : (size_t)juce::jmax (0, static_cast<juce::InputStream*> (stream)->read (ptr, wanted)) / size;
}

int seekBytes (void* stream, ogg_int64_t offset, int whence)
{
    return seekStreamTo (*static_cast<juce::InputStream*> (stream), offset, whence) < 0 ? -1 : 0;
}

long tellBytes (void* stream)
{
    return (long)static_cast<juce::InputStream*> (stream)->getPosition();
}

// Ogg Vorbis through libvorbisfile, as 32-bit floats with 3 to 8 channels put in WAV order. A
// page lost to damage is skipped and decoding goes on with the next (nothing is made up for
// it). Links of a chained stream at another rate than the first come in at the first's rate,
// each resampled whole; the clip keeps the first link's channels.
class VorbisReader final : public ForwardDecodingReader
{
public:
    VorbisReader (juce::InputStream* stream, LinkResampler resamplerToUse)
        : ForwardDecodingReader (stream, "Ogg-Vorbis file"), resampler (std::move (resamplerToUse))
    {
        static const ov_callbacks callbacks{readBytes, seekBytes, nullptr, tellBytes};
        if (ov_open_callbacks (stream, &file, nullptr, 0, callbacks) != 0)
            return;
        made = true;
        const auto* first = ov_info (&file, 0);
        if (first == nullptr || first->channels < 1 || first->rate <= 0)
            return;
        sampleRate = (double)first->rate;
        numChannels = (unsigned int)first->channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;

        juce::int64 length = 0;
        for (int link = 0; link < (int)ov_streams (&file); ++link)
        {
            const auto* info = ov_info (&file, link);
            const auto frames = (juce::int64)juce::jmax ((ogg_int64_t)0, ov_pcm_total (&file, link));
            if (info == nullptr || info->rate <= 0)
                return;
            if ((double)info->rate == sampleRate)
                length += frames;
            else if (!resampler)
                return; // links at other rates with nothing to bring them to one
            else
                length += std::llround ((double)frames * sampleRate / (double)info->rate);
        }
        lengthInSamples = length;
        // A stream whose last page does not close it was cut (its pages name no length beyond it).
        report.cutShort = !lastOggPage (*stream).complete;
        report.namedLength = report.cutShort ? -1 : length;
        if (const auto seconds = ov_time_total (&file, -1); seconds > 0.0)
            report.bitRate = (double)(stream->getTotalLength() -
                                      oggHeaderPages (*stream, 0, (int)ov_serialnumber (&file, 0)).bytes) *
                             8.0 / seconds;

        if (auto* comment = ov_comment (&file, 0))
            for (const auto& [field, key] : commentKeys)
                if (const auto* value = vorbis_comment_query (comment, field, 0))
                    metadataValues.set (key, textFromOutside (value, std::strlen (value)));

        opened = length > 0 && rewind();
    }

    ~VorbisReader() override
    {
        if (made)
            ov_clear (&file);
    }

    bool isOpen() const noexcept { return opened; }

private:
    bool rewind() override
    {
        position = 0;
        decodedUpTo = 0;
        pendingFrames = pendingAt = 0;
        carried = false;
        return ov_pcm_seek (&file, 0) == 0;
    }

    // The next samples the stream holds, at the first link's rate and channels, into pending.
    bool decodeMore() override
    {
        while (pendingFrames == 0)
        {
            int link = 0;
            const int got = nextChunk (link);
            if (got <= 0)
                return false;
            const auto* info = ov_info (&file, link);
            if (info != nullptr && (double)info->rate != sampleRate)
            {
                if (!resampleLink (link, got, (double)info->rate))
                    return false;
                continue;
            }
            placeChunk (got, info != nullptr ? info->channels : (int)numChannels, pending, 0);
            pendingFrames = got;
        }
        pendingAt = 0;
        return true;
    }

    // Decodes on to the next samples (held in chunk); 0 at the end of the stream.
    int nextChunk (int& link)
    {
        if (carried)
        {
            carried = false;
            link = chunkLink;
            return chunkFrames;
        }
        for (int errors = 0; errors < 64;)
        {
            float** samples = nullptr;
            int current = 0;
            const auto got = ov_read_float (&file, &samples, 4096, &current);
            if (got == 0)
                return 0;
            if (got < 0)
            {
                // A hole (pages lost to damage) or a packet that does not decode: go on after it,
                // told once however often a seek reads over it.
                if (decodedUpTo >= furthest)
                    ++report.damagedSpans;
                ++errors;
                continue;
            }
            const auto* info = ov_info (&file, current);
            const int channels = info != nullptr ? info->channels : (int)numChannels;
            chunk.setSize (channels, (int)got, false, false, true);
            for (int c = 0; c < channels; ++c)
                chunk.copyFrom (c, 0, samples[c], (int)got);
            decodedUpTo += got;
            furthest = juce::jmax (furthest, decodedUpTo);
            link = chunkLink = current;
            chunkFrames = (int)got;
            return (int)got;
        }
        return 0;
    }

    // The chunk's first `frames`, in WAV order and the first link's channels, into `to` at `at`.
    void placeChunk (int frames, int channels, juce::AudioBuffer<float>& to, int at)
    {
        if (to.getNumSamples() < at + frames || to.getNumChannels() != (int)numChannels)
            to.setSize ((int)numChannels, at + frames, true, false, true);
        for (int c = 0; c < (int)numChannels; ++c)
        {
            if (c < channels)
                to.copyFrom (c, at, chunk, vorbisPositionOf (channels, c), 0, frames);
            else if (channels == 1 && c == 1)
                to.copyFrom (c, at, chunk, 0, 0, frames); // a mono link sounds in both front speakers
            else
                to.clear (c, at, frames);
        }
    }

    // The whole of a link at another rate, brought to the first link's rate as pending.
    bool resampleLink (int link, int got, double rate)
    {
        juce::AudioBuffer<float> whole ((int)numChannels, 0);
        int frames = 0;
        for (int next = link; got > 0 && next == link; got = nextChunk (next))
        {
            const auto* info = ov_info (&file, link);
            placeChunk (got, info != nullptr ? info->channels : (int)numChannels, whole, frames);
            frames += got;
        }
        if (got > 0)
            carried = true; // the first samples of the next link wait in chunk
        whole.setSize ((int)numChannels, frames, true, false, true);
        pending = resampler (whole, rate, sampleRate);
        pendingFrames = pending.getNumSamples();
        return pendingFrames > 0;
    }

    LinkResampler resampler;
    OggVorbis_File file{};
    bool made = false, opened = false;
    juce::int64 decodedUpTo = 0, furthest = 0; // samples decoded since the start, and the most ever
    juce::AudioBuffer<float> chunk;
    bool carried = false; // chunk holds samples not yet placed
    int chunkLink = 0, chunkFrames = 0;
};

class VorbisWriter final : public juce::AudioFormatWriter
{
public:
    VorbisWriter (juce::OutputStream* out, double rate, unsigned int channels)
        : juce::AudioFormatWriter (out, "Ogg-Vorbis file", rate, channels, 32)
    {
        usesFloatingPointData = true;
    }

    // False when libvorbisenc takes neither the rate and channels nor the quality.
    bool start (float quality, const juce::StringPairArray& metadata)
    {
        vorbis_info_init (&info);
        infoMade = true;
        if (vorbis_encode_init_vbr (&info, (int)numChannels, (int)sampleRate, quality) != 0)
            return false;
        vorbis_comment_init (&comments);
        commentsMade = true;
        for (const auto& key : metadata.getAllKeys())
        {
            if (key.isNotEmpty() && !key.containsChar ('='))
                for (const auto& value : vorbisFieldValues (key, metadata[key]))
                    vorbis_comment_add_tag (&comments, key.toRawUTF8(), value.toRawUTF8());
        }
        if (vorbis_analysis_init (&dsp, &info) != 0)
            return false;
        dspMade = true;
        vorbis_block_init (&dsp, &block);
        ogg_stream_init (&stream, juce::Random::getSystemRandom().nextInt());
        streamMade = true;

        ogg_packet header, commentHeader, codeHeader;
        vorbis_analysis_headerout (&dsp, &comments, &header, &commentHeader, &codeHeader);
        ogg_stream_packetin (&stream, &header);
        ogg_stream_packetin (&stream, &commentHeader);
        ogg_stream_packetin (&stream, &codeHeader);
        // The sound starts on a page of its own.
        ogg_page page;
        while (ogg_stream_flush (&stream, &page) != 0)
            if (!writePage (page))
                return false;
        return true;
    }

    ~VorbisWriter() override
    {
        if (dspMade && ok)
        {
            vorbis_analysis_wrote (&dsp, 0);
            drain();
        }
        if (streamMade)
            ogg_stream_clear (&stream);
        if (dspMade)
        {
            vorbis_block_clear (&block);
            vorbis_dsp_clear (&dsp);
        }
        if (commentsMade)
            vorbis_comment_clear (&comments);
        if (infoMade)
            vorbis_info_clear (&info);
        if (output != nullptr)
            output->flush();
    }

    // Hands the stream back to the caller, who still owns it when no writer is given.
    void releaseStream() noexcept
    {
        ok = false;
        output = nullptr;
    }

    bool write (const int** samplesToWrite, int numSamples) override
    {
        if (!ok)
            return false;
        if (numSamples <= 0)
            return true;
        const int channels = (int)numChannels;
        float** buffer = vorbis_analysis_buffer (&dsp, numSamples);
        // The channel array ends at its first null pointer; missing channels are silent.
        bool ended = false;
        for (int c = 0; c < channels; ++c)
        {
            ended = ended || samplesToWrite[c] == nullptr;
            float* to = buffer[vorbisPositionOf (channels, c)];
            if (ended)
                juce::FloatVectorOperations::clear (to, numSamples);
            else
                std::memcpy (to, samplesToWrite[c], (size_t)numSamples * sizeof (float));
        }
        vorbis_analysis_wrote (&dsp, numSamples);
        return drain();
    }

private:
    bool writePage (const ogg_page& page)
    {
        ok = ok && output->write (page.header, (size_t)page.header_len) &&
             output->write (page.body, (size_t)page.body_len);
        return ok;
    }

    // Every block the encoder has made, into pages as they fill.
    bool drain()
    {
        ogg_packet packet;
        ogg_page page;
        while (ok && vorbis_analysis_blockout (&dsp, &block) == 1)
        {
            vorbis_analysis (&block, nullptr);
            vorbis_bitrate_addblock (&block);
            while (ok && vorbis_bitrate_flushpacket (&dsp, &packet) != 0)
            {
                ogg_stream_packetin (&stream, &packet);
                while (ok && ogg_stream_pageout (&stream, &page) != 0)
                    writePage (page);
            }
        }
        if (ok && ogg_stream_eos (&stream) != 0)
            while (ok && ogg_stream_flush (&stream, &page) != 0)
                writePage (page);
        return ok;
    }

    vorbis_info info{};
    vorbis_comment comments{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    ogg_stream_state stream{};
    bool infoMade = false, commentsMade = false, dspMade = false, streamMade = false, ok = true;
};
} // namespace

OggVorbisFormat::OggVorbisFormat (LinkResampler resamplerToUse) : resampler (std::move (resamplerToUse)) {}

juce::Array<int> OggVorbisFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
}

juce::AudioFormatReader* OggVorbisFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    return openReader<VorbisReader> (sourceStream, deleteStreamIfOpeningFails, resampler);
}

juce::AudioFormatWriter* OggVorbisFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                           unsigned int numberOfChannels, int /*bitsPerSample*/,
                                                           const juce::StringPairArray& metadataValues,
                                                           int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || numberOfChannels < 1 || numberOfChannels > 255 ||
        !getPossibleSampleRates().contains ((int)sampleRateToUse))
        return nullptr;
    auto writer = std::make_unique<VorbisWriter> (streamToWriteTo, sampleRateToUse, numberOfChannels);
    if (!writer->start (juce::jlimit (0.0f, 1.0f, (float)qualityOptionIndex * 0.1f), metadataValues))
    {
        // A writer that gives up leaves the stream to the caller, as a factory that gave none.
        writer->releaseStream();
        return nullptr;
    }
    return writer.release();
}
} // namespace platform
