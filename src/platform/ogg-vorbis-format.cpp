#include "platform/ogg-vorbis-format.h"

#include "platform/vorbis-channel-order.h"

#include <vorbis/vorbisenc.h>

#include <cstring>
#include <vector>

namespace platform
{
namespace
{
// JUCE's reader, its channels put in WAV order; what it decodes are 32-bit floats.
class OrderedReader final : public juce::AudioFormatReader
{
public:
    explicit OrderedReader (juce::AudioFormatReader* readerToUse)
        : juce::AudioFormatReader (nullptr, readerToUse->getFormatName()), inner (readerToUse)
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = 32;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = true;
        metadataValues = inner->metadataValues;
        positions.resize (numChannels);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        const int channels = (int)numChannels;
        for (int c = 0; c < channels; ++c)
            positions[(size_t)c] = nullptr;
        for (int c = 0; c < juce::jmin (numDestChannels, channels); ++c)
            positions[(size_t)vorbisPositionOf (channels, c)] = destChannels[c];
        for (int c = channels; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::clear (
                    reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, numSamples);
        return inner->readSamples (positions.data(), channels, startOffsetInDestBuffer, startSampleInFile, numSamples);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    std::vector<int*> positions; // the destination of each Vorbis position, or null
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
            const auto value = metadata[key];
            if (key.isNotEmpty() && !key.containsChar ('=') && value.isNotEmpty())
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

juce::AudioFormatReader* OggVorbisFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    auto* reader = juce::OggVorbisAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);
    if (reader == nullptr)
        return nullptr;
    return new OrderedReader (reader);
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
