#include "platform/opus-audio-format.h"

#include "platform/decoding-reader.h"
#include "platform/ogg-pages.h"
#include "platform/vorbis-channel-order.h"

#include <ogg/ogg.h>
#include <opus_multistream.h>
#include <opusenc.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace platform
{
namespace
{
const char* const opusFormatName = "Opus file";
constexpr int opusRate = 48000;
constexpr int maxWriterChannels = 8;

// The largest Opus packet holds 120 ms, 5760 samples per channel at 48 kHz.
constexpr int maxPacketSamples = 5760;

// The last option is the one an export uses: Opus is transparent well below it.
const int qualityBitRates[] = {32000, 48000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 256000, 320000};

// One logical Opus stream's identification header.
struct OpusHeadInfo
{
    int channels = 0, preSkip = 0, gain = 0, family = 0, streams = 0, coupled = 0;
    unsigned char mapping[255] = {};
};

bool parseOpusHead (const unsigned char* data, long size, OpusHeadInfo& head)
{
    if (size < 19 || std::memcmp (data, "OpusHead", 8) != 0 || (data[8] >> 4) != 0)
        return false;
    head.channels = data[9];
    head.preSkip = data[10] | (data[11] << 8);
    head.gain = (short)(data[16] | (data[17] << 8));
    head.family = data[18];
    if (head.channels < 1)
        return false;
    if (head.family == 0)
    {
        if (head.channels > 2)
            return false;
        head.streams = 1;
        head.coupled = head.channels - 1;
        head.mapping[0] = 0;
        head.mapping[1] = 1;
        return true;
    }
    // Families 1 (surround), 2 (ambisonics) and 255 (undefined) carry a mapping table; 3's
    // projection matrix is not read.
    if (head.family == 3 || size < 21 + head.channels)
        return false;
    head.streams = data[19];
    head.coupled = data[20];
    if (head.streams < 1 || head.coupled > head.streams || head.streams + head.coupled > 255)
        return false;
    for (int c = 0; c < head.channels; ++c)
    {
        head.mapping[c] = data[21 + c];
        if (head.mapping[c] != 255 && head.mapping[c] >= head.streams + head.coupled)
            return false;
    }
    return true;
}

struct MultistreamDeleter
{
    void operator() (OpusMSDecoder* d) const noexcept { opus_multistream_decoder_destroy (d); }
};
using Decoder = std::unique_ptr<OpusMSDecoder, MultistreamDeleter>;

Decoder makeDecoder (const OpusHeadInfo& head)
{
    int error = 0;
    Decoder d (
        opus_multistream_decoder_create (opusRate, head.channels, head.streams, head.coupled, head.mapping, &error));
    if (d != nullptr && head.gain != 0)
        opus_multistream_decoder_ctl (d.get(), OPUS_SET_GAIN (head.gain));
    return d;
}

// What the pages of a whole stream say before a sample is decoded.
struct StreamSurvey
{
    juce::int64 length = -1; // samples after the pre-skips, over every link; -1 when no page tells
    bool complete = false;   // its last page closes its stream and no bytes trail it
};

StreamSurvey surveyStream (juce::InputStream& in, int firstSerial, int firstPreSkip)
{
    StreamSurvey survey;
    const auto total = in.getTotalLength();
    if (total <= 0)
        return survey;

    // The last page of a stream of one link tells its length; a tail of other pages means links.
    const auto tail = lastOggPage (in);
    if (tail.found && tail.serial == firstSerial)
    {
        survey.length = tail.granule >= 0 ? juce::jmax ((juce::int64)0, tail.granule - firstPreSkip) : -1;
        survey.complete = tail.complete;
        return survey;
    }

    // Links: every page, once, each link's last granule less its pre-skip.
    OggPageReader pages (in);
    pages.restart (0);
    ogg_page page;
    int serial = -1, preSkip = 0;
    bool counted = false, closes = false;
    juce::int64 sum = 0, linkEnd = -1;
    const auto closeLink = [&]
    {
        if (linkEnd >= 0)
            sum += juce::jmax ((juce::int64)0, linkEnd - preSkip);
        linkEnd = -1;
    };
    while (pages.next (page))
    {
        if (ogg_page_bos (&page))
        {
            OpusHeadInfo head;
            if (!parseOpusHead (page.body, page.body_len, head))
                continue;
            closeLink();
            serial = ogg_page_serialno (&page);
            preSkip = head.preSkip;
            counted = true;
            continue;
        }
        if (!counted || ogg_page_serialno (&page) != serial)
            continue;
        if (ogg_page_granulepos (&page) >= 0)
            linkEnd = (juce::int64)ogg_page_granulepos (&page);
        closes = ogg_page_eos (&page) != 0;
    }
    closeLink();
    survey.length = counted ? sum : -1;
    survey.complete = closes && !pages.hasLeftovers();
    return survey;
}

// Ogg Opus decoded packet by packet, as a player takes it: a page lost to damage is skipped and
// decoding goes on with the next one (nothing is made up for it); pre-skip and the last page's
// end trim as the stream names them.
class OpusReader final : public ForwardDecodingReader
{
public:
    explicit OpusReader (juce::InputStream* stream) : ForwardDecodingReader (stream, opusFormatName), pages (*stream)
    {
        sampleRate = opusRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        start = stream->getPosition();
        pages.restart (start);
        if (!findLink())
            return;
        numChannels = (unsigned int)link.channels;
        firstSerial = serial;
        const auto survey = surveyStream (*stream, firstSerial, link.preSkip);
        if (survey.length <= 0)
            return;
        lengthInSamples = survey.length;
        // A stream whose last page does not close it was cut: its pages name no length beyond that.
        report.cutShort = !survey.complete;
        report.namedLength = report.cutShort ? -1 : survey.length;
        report.bitRate = (double)(stream->getTotalLength() - start - oggHeaderBytes (*stream, start, firstSerial)) *
                         8.0 * opusRate / (double)survey.length;
        opened = rewind();
    }

    ~OpusReader() override { clearStream(); }

    bool isOpen() const noexcept { return opened; }

private:
    void clearStream()
    {
        if (streamOpen)
            ogg_stream_clear (&logical);
        streamOpen = false;
        decoder.reset();
    }

    bool rewind() override
    {
        clearStream();
        pages.restart (start);
        position = 0;
        pageIndex = 0;
        pendingFrames = pendingAt = 0;
        return findLink();
    }

    // Reads on to the next link's identification header and makes its decoder; the pages of other
    // streams (another kind of data beside the sound) are passed by.
    bool findLink()
    {
        ogg_page page;
        while (pages.next (page))
            if (ogg_page_bos (&page) && beginLink (page))
                return true;
        return false;
    }

    bool beginLink (ogg_page& page)
    {
        OpusHeadInfo head;
        if (!parseOpusHead (page.body, page.body_len, head))
            return false;
        auto made = makeDecoder (head);
        if (made == nullptr)
            return false;
        clearStream();
        link = head;
        decoder = std::move (made);
        serial = ogg_page_serialno (&page);
        ogg_stream_init (&logical, serial);
        streamOpen = true;
        ogg_stream_pagein (&logical, &page);
        ogg_packet packet;
        ogg_stream_packetout (&logical, &packet); // the header itself
        headersLeft = 1;                          // the comment header
        toSkip = head.preSkip;
        previousGranule = 0;
        // Family 1 holds 3 to 8 channels in Vorbis order; the clip takes them in WAV order.
        vorbisOrder = head.family == 1;
        return true;
    }

    // Decodes the packets of the next page of the stream into pending; false at the end.
    bool decodeMore() override
    {
        ogg_page page;
        while (pendingFrames == 0)
        {
            const int skippedBefore = pages.skipped;
            if (!pages.next (page))
                return false;
            // Damage is told once, however often a seek reads over it.
            fresh = ++pageIndex > furthestPage;
            furthestPage = juce::jmax (furthestPage, pageIndex);
            if (fresh && pages.skipped > skippedBefore)
                ++report.damagedSpans;
            if (ogg_page_bos (&page))
            {
                // A new link: its own header, channels and pre-skip; the clip keeps the first's channels.
                beginLink (page);
                continue;
            }
            if (!streamOpen || ogg_page_serialno (&page) != serial)
                continue;
            ogg_stream_pagein (&logical, &page);
            decodePage (page);
        }
        return true;
    }

    void decodePage (ogg_page& page)
    {
        const auto granule = (juce::int64)ogg_page_granulepos (&page);
        std::vector<ogg_packet> packets; // valid until the next page goes in
        ogg_packet packet;
        bool gap = false;
        for (int got; (got = ogg_stream_packetout (&logical, &packet)) != 0;)
        {
            if (got < 0)
            {
                // A page of the stream is missing (its bytes were damaged): decoding goes on after it.
                gap = true;
                continue;
            }
            if (headersLeft > 0)
                --headersLeft;
            else
                packets.push_back (packet);
        }
        if (gap && fresh)
            ++report.damagedSpans;

        // The last page may end part-way through its last packet: its granule, against the page
        // before, says where.
        juce::int64 allowed = -1;
        if (ogg_page_eos (&page) != 0 && granule >= 0 && previousGranule >= 0 && !gap)
            allowed = granule - previousGranule;
        if (granule >= 0)
            previousGranule = granule;

        const int channels = (int)numChannels;
        decoded.resize ((size_t)maxPacketSamples * (size_t)link.channels);
        pending.setSize (channels, juce::jmax (1, (int)packets.size() * maxPacketSamples), false, false, true);
        pendingAt = 0;
        int frames = 0;
        juce::int64 pageSamples = 0;
        for (auto& p : packets)
        {
            const int n = opus_multistream_decode_float (decoder.get(), p.packet, (opus_int32)p.bytes, decoded.data(),
                                                         maxPacketSamples, 0);
            if (n < 0)
            {
                if (fresh)
                    ++report.damagedSpans;
                continue;
            }
            const int count =
                allowed >= 0 ? (int)juce::jlimit ((juce::int64)0, (juce::int64)n, allowed - pageSamples) : n;
            pageSamples += n;
            const int from = juce::jmin (toSkip, count);
            toSkip -= from;
            for (int c = 0; c < channels; ++c)
            {
                const int source = vorbisOrder ? vorbisPositionOf (link.channels, c) : c;
                auto* out = pending.getWritePointer (c, frames);
                for (int i = from; i < count; ++i)
                    out[i - from] = c < link.channels ? decoded[(size_t)(i * link.channels + source)] : 0.0f;
            }
            frames += juce::jmax (0, count - from);
        }
        pendingFrames = frames;
    }

    OggPageReader pages;
    juce::int64 start = 0;
    bool opened = false, streamOpen = false, vorbisOrder = false;
    ogg_stream_state logical{};
    OpusHeadInfo link;
    Decoder decoder;
    int serial = 0, firstSerial = 0, headersLeft = 0, toSkip = 0;
    int pageIndex = 0, furthestPage = 0; // pages read since the start, and the most ever read
    bool fresh = true;                   // the page being decoded was never decoded before
    juce::int64 previousGranule = -1;
    std::vector<float> decoded;
};

int writeStream (void* userData, const unsigned char* ptr, opus_int32 numBytes)
{
    return static_cast<juce::OutputStream*> (userData)->write (ptr, (size_t)numBytes) ? 0 : 1;
}

// The writer's base class owns and deletes the stream.
int closeStream (void*)
{
    return 0;
}

class OpusWriter final : public juce::AudioFormatWriter
{
public:
    OpusWriter (juce::OutputStream* stream, double rate, unsigned int channels, OggOpusEnc* encoderToUse)
        : juce::AudioFormatWriter (stream, opusFormatName, rate, channels, 32), encoder (encoderToUse)
    {
        usesFloatingPointData = true;
    }

    ~OpusWriter() override
    {
        ope_encoder_drain (encoder);
        ope_encoder_destroy (encoder);
        output->flush();
    }

    bool write (const int** samplesToWrite, int numSamples) override
    {
        if (numSamples <= 0)
            return true;

        const int channels = (int)numChannels;
        interleaved.resize ((size_t)numSamples * (size_t)channels);

        // The channel array ends at its first null pointer; missing channels are silent.
        bool ended = false;

        for (int c = 0; c < channels; ++c)
        {
            ended = ended || samplesToWrite[c] == nullptr;
            const auto* in = ended ? nullptr : reinterpret_cast<const float*> (samplesToWrite[c]);

            // Mapping family 1 (3 to 8 channels) takes them in Vorbis order.
            const int to = vorbisPositionOf (channels, c);
            for (int i = 0; i < numSamples; ++i)
                interleaved[(size_t)(i * channels + to)] = in != nullptr ? in[i] : 0.0f;
        }

        return ope_encoder_write_float (encoder, interleaved.data(), numSamples) == OPE_OK;
    }

private:
    OggOpusEnc* encoder;
    std::vector<float> interleaved;
};
} // namespace

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat (opusFormatName, juce::StringArray (".opus")) {}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
}

juce::Array<int> OpusAudioFormat::getPossibleBitDepths()
{
    return {16, 24, 32};
}

juce::StringArray OpusAudioFormat::getQualityOptions()
{
    juce::StringArray options;

    for (auto rate : qualityBitRates)
        options.add (juce::String (rate / 1000) + " kbps");

    return options;
}

int OpusAudioFormat::bitRateForQualityOption (int qualityOptionIndex) noexcept
{
    if (qualityOptionIndex < 0 || qualityOptionIndex >= (int)std::size (qualityBitRates))
        return 128000;

    return qualityBitRates[qualityOptionIndex];
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                           bool deleteStreamIfOpeningFails)
{
    return openReader<OpusReader> (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                           unsigned int numberOfChannels, int /*bitsPerSample*/,
                                                           const juce::StringPairArray& metadataValues,
                                                           int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || numberOfChannels < 1 || numberOfChannels > (unsigned int)maxWriterChannels ||
        !getPossibleSampleRates().contains ((int)sampleRateToUse) || sampleRateToUse != (int)sampleRateToUse)
        return nullptr;

    auto* comments = ope_comments_create();

    if (comments == nullptr)
        return nullptr;

    for (auto& key : metadataValues.getAllKeys())
        if (key.isNotEmpty() && !key.containsChar ('='))
            ope_comments_add (comments, key.toRawUTF8(), metadataValues[key].toRawUTF8());

    static const OpusEncCallbacks callbacks{writeStream, closeStream};
    const int family = numberOfChannels <= 2 ? 0 : 1;
    int error = 0;
    auto* encoder = ope_encoder_create_callbacks (&callbacks, streamToWriteTo, comments, (opus_int32)sampleRateToUse,
                                                  (int)numberOfChannels, family, &error);
    ope_comments_destroy (comments);

    if (encoder == nullptr)
        return nullptr;

    ope_encoder_ctl (encoder, OPUS_SET_BITRATE (bitRateForQualityOption (qualityOptionIndex)));
    return new OpusWriter (streamToWriteTo, sampleRateToUse, numberOfChannels, encoder);
}
} // namespace platform
