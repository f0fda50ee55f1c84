#include "platform/opus-audio-format.h"

#include "platform/decoding-reader.h"
#include "platform/ogg-pages.h"
#include "platform/stream-seek.h"
#include "platform/vorbis-channel-order.h"
#include "platform/vorbis-fields.h"

#include <ogg/ogg.h>
#include <opus_multistream.h>
#include <opusenc.h>
#include <opusfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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

// Mapping families 2 and 255 lay out their channel table as family 1 does, but name no speakers
// (ambisonics, or nothing at all); libopusfile opens neither.
bool speakerFree (int family) noexcept
{
    return family == 2 || family == 255;
}

// The stream libopusfile reads, from where the reader found it (offsets count from there), with
// the identification headers of a speaker-free family shown as family 1: they decode as family 1
// does, their channels left in the order they stand. The first link's are found at once; a later
// link's only when libopusfile has refused the stream, by reading it whole.
class OpusBytes
{
public:
    explicit OpusBytes (juce::InputStream& in) : stream (in), start (in.getPosition()) { findSpeakerFreeHeads (false); }

    // Finds the speaker-free headers of every link; true when there were more than the first link's.
    bool showEveryLink()
    {
        const auto known = heads.size();
        heads.clear();
        findSpeakerFreeHeads (true);
        return heads.size() > known;
    }

    int read (unsigned char* to, int count)
    {
        const auto at = stream.getPosition() - start;
        const int got = stream.read (to, count);
        for (const auto& head : heads)
        {
            const auto from = juce::jmax (at, head.offset);
            const auto end = juce::jmin (at + got, head.offset + (juce::int64)head.page.size());
            if (from < end)
                std::memcpy (to + (from - at), head.page.data() + (from - head.offset), (size_t)(end - from));
        }
        return got;
    }

    int seek (juce::int64 offset, int whence)
    {
        if (whence == SEEK_SET)
            offset += start;
        return seekStreamTo (stream, offset, whence) < start ? -1 : 0;
    }

    juce::int64 tell() const { return stream.getPosition() - start; }

    // Whether the stream of that serial number named no speakers before it was shown as family 1.
    bool isSpeakerFree (juce::int64 serial) const
    {
        return std::any_of (heads.begin(), heads.end(), [serial] (const auto& head) { return head.serial == serial; });
    }

private:
    struct ShownHead
    {
        juce::int64 offset = 0, serial = 0;
        std::vector<unsigned char> page; // as shown, its check sum made anew
    };

    // The first link's streams all begin, each with one page, before any other page; a later
    // link's begin wherever it does.
    void findSpeakerFreeHeads (bool everyLink)
    {
        stream.setPosition (start);
        ogg_sync_state sync;
        ogg_sync_init (&sync);
        juce::int64 offset = 0;
        for (bool more = true; more;)
        {
            ogg_page page;
            const auto step = ogg_sync_pageseek (&sync, &page);
            if (step < 0)
                offset -= step;
            else if (step == 0)
            {
                auto* buffer = ogg_sync_buffer (&sync, 4096);
                const int got = buffer != nullptr ? stream.read (buffer, 4096) : 0;
                more = got > 0 && (everyLink || offset < 65536);
                if (more)
                    ogg_sync_wrote (&sync, got);
            }
            else
            {
                more = everyLink || ogg_page_bos (&page) != 0;
                if (ogg_page_bos (&page) != 0)
                    showAsFamilyOne (page, offset);
                offset += step;
            }
        }
        ogg_sync_clear (&sync);
        stream.setPosition (start);
    }

    void showAsFamilyOne (const ogg_page& page, juce::int64 offset)
    {
        const auto* body = page.body;
        if (page.body_len < 21 || std::memcmp (body, "OpusHead", 8) != 0 || !speakerFree (body[18]) || body[9] < 1 ||
            body[9] > 8 || page.body_len < 21 + body[9])
            return;
        ShownHead head;
        head.offset = offset;
        head.serial = ogg_page_serialno (&page);
        head.page.assign (page.header, page.header + page.header_len);
        head.page.insert (head.page.end(), page.body, page.body + page.body_len);
        head.page[(size_t)page.header_len + 18] = 1;
        ogg_page shown{head.page.data(), page.header_len, head.page.data() + page.header_len, page.body_len};
        ogg_page_checksum_set (&shown);
        heads.push_back (std::move (head));
    }

    juce::InputStream& stream;
    const juce::int64 start;
    std::vector<ShownHead> heads;
};

int readBytes (void* bytes, unsigned char* ptr, int numBytes)
{
    return static_cast<OpusBytes*> (bytes)->read (ptr, numBytes);
}

int seekBytes (void* bytes, opus_int64 offset, int whence)
{
    return static_cast<OpusBytes*> (bytes)->seek (offset, whence);
}

opus_int64 tellBytes (void* bytes)
{
    return static_cast<OpusBytes*> (bytes)->tell();
}

// Ogg Opus through libopusfile, as 48 kHz floats with 3 to 8 speaker channels put in WAV order.
// A hole (pages lost to damage) is skipped and decoding goes on after it, nothing made up for
// it; the clip keeps the first link's channels.
class OpusReader final : public ForwardDecodingReader
{
public:
    explicit OpusReader (juce::InputStream* stream) : ForwardDecodingReader (stream, opusFormatName), bytes (*stream)
    {
        static const OpusFileCallbacks callbacks{readBytes, seekBytes, tellBytes, nullptr};
        const auto start = stream->getPosition();
        int error = 0;
        file = op_open_callbacks (&bytes, &callbacks, nullptr, 0, &error);
        if (file == nullptr && (error == OP_EIMPL || error == OP_EBADHEADER) && bytes.showEveryLink())
            file = op_open_callbacks (&bytes, &callbacks, nullptr, 0, nullptr);
        if (file == nullptr || op_channel_count (file, 0) < 1)
            return;
        op_set_decode_callback (file, decodePacket, this);
        sampleRate = opusRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = (unsigned int)op_channel_count (file, 0);
        lengthInSamples = juce::jmax ((ogg_int64_t)0, op_pcm_total (file, -1));

        // Links of a chained stream may differ in channel count; room for the widest.
        int widest = 1;
        for (int link = 0; link < op_link_count (file); ++link)
            widest = juce::jmax (widest, op_channel_count (file, link));
        decoded.resize ((size_t)maxPacketSamples * (size_t)widest);

        const auto back = stream->getPosition(); // where libopusfile left it, and expects it
        streamStart = start;
        describeStream (*stream, start);
        stream->setPosition (back);
        opened = lengthInSamples > 0 && rewind();
    }

    ~OpusReader() override
    {
        if (file != nullptr)
            op_free (file);
    }

    bool isOpen() const noexcept { return opened; }

private:
    void describeStream (juce::InputStream& stream, juce::int64 start)
    {
        const auto serial = (int)op_serialno (file, 0);
        const auto tail = lastOggPage (stream);
        const auto headers = oggHeaderPages (stream, start, serial);
        // A stream whose last page does not close it was cut (its pages name no length beyond it).
        report.cutShort = !tail.complete;
        report.namedLength = report.cutShort ? -1 : lengthInSamples;
        // libopusfile takes a stream whose first pages of sound are lost for one that starts
        // later; its last page still names the whole length.
        if (headers.damaged)
        {
            ++report.damagedSpans;
            const auto* head = op_head (file, 0);
            if (!report.cutShort && op_link_count (file) == 1 && tail.serial == serial && head != nullptr)
                report.namedLength = juce::jmax (lengthInSamples, tail.granule - (juce::int64)head->pre_skip);
        }
        report.bitRate = (double)(stream.getTotalLength() - start - headers.bytes) * 8.0 * opusRate /
                         (double)juce::jmax ((juce::int64)1, juce::jmax (lengthInSamples, report.namedLength));
    }

    bool rewind() override
    {
        position = 0;
        decodedUpTo = 0;
        pendingFrames = pendingAt = 0;
        withheld.clear();
        afterHole = lastPageTaken = false;
        return op_pcm_seek (file, 0) == 0;
    }

    // The next samples the stream holds, in the first link's channels, into pending.
    bool decodeMore() override
    {
        for (int errors = 0; errors < 64;)
        {
            int link = 0;
            const int got = op_read_float (file, decoded.data(), (int)decoded.size(), &link);
            if (got == 0)
            {
                if (!afterHole || lastPageTaken)
                    return false;
                lastPageTaken = true;
                const int frames = decodeLastPageAfterHole();
                if (frames <= 0)
                    return false;
                placeDecoded (lastPage.data(), frames, op_channel_count (file, lastPageLink), lastPageLink);
                decodedUpTo += frames;
                furthest = juce::jmax (furthest, decodedUpTo);
                return true;
            }
            if (got < 0)
            {
                // A hole or a packet that does not decode: go on after it, told once however
                // often a seek reads over it. Any other failure ends the stream.
                if (got != OP_HOLE && got != OP_EBADPACKET)
                    return false;
                if (decodedUpTo >= furthest)
                    ++report.damagedSpans;
                if (got == OP_HOLE)
                {
                    withheld.begin();
                    afterHole = true;
                }
                ++errors;
                continue;
            }
            const int stride = juce::jmax (1, op_channel_count (file, link));
            afterHole = false;
            const int frames = withheld.end (decoded.data(), got, stride, link) ? withheld.frames() : got;
            placeDecoded (frames > got ? withheld.samples.data() : decoded.data(), frames, stride, link);
            decodedUpTo += frames;
            furthest = juce::jmax (furthest, decodedUpTo);
            return true;
        }
        return false;
    }

    // libopusfile drops the last page of a stream that comes after a hole: it cannot tell where
    // that page starts, nor so how much of it is the encoder's padding. ffmpeg plays it whole, and
    // so does the clip: its packets decoded into lastPage by a decoder of the clip's own that first
    // decodes the page before the hole, so that it stands where ffmpeg's does. Frames decoded, 0
    // for none.
    int decodeLastPageAfterHole()
    {
        const int link = op_link_count (file) - 1;
        const auto* head = op_head (file, link);
        if (head == nullptr || input == nullptr || head->channel_count < 1 || head->channel_count > maxWriterChannels)
            return 0;
        const int channels = head->channel_count;
        const auto serial = (int)op_serialno (file, link);
        const auto back = input->getPosition();
        std::vector<unsigned char> beforeHole, last; // each page's header, then its body
        long beforeHeader = 0, lastHeader = 0;
        {
            OggPageReader pages (*input);
            pages.restart (streamStart);
            ogg_page page;
            long previous = -1;
            std::vector<unsigned char> latest;
            long latestHeader = 0;
            while (pages.next (page))
            {
                // The headers' pages (granule position 0) hold no sound to decode.
                if (ogg_page_serialno (&page) != serial || ogg_page_granulepos (&page) == 0)
                    continue;
                const long number = ogg_page_pageno (&page);
                auto& to = ogg_page_eos (&page) != 0 ? last : latest;
                if (ogg_page_eos (&page) != 0)
                {
                    const bool gap = previous >= 0 && number != previous + 1;
                    beforeHole = gap ? latest : std::vector<unsigned char>();
                    beforeHeader = latestHeader;
                    lastHeader = page.header_len;
                }
                else
                    latestHeader = page.header_len;
                to.assign (page.header, page.header + page.header_len);
                to.insert (to.end(), page.body, page.body + page.body_len);
                previous = number;
            }
        }
        input->setPosition (back);
        if (last.empty() || beforeHole.empty())
            return 0;

        int error = 0;
        auto* own = opus_multistream_decoder_create (opusRate, channels, head->stream_count, head->coupled_count,
                                                     head->mapping, &error);
        if (own == nullptr)
            return 0;
        opus_multistream_decoder_ctl (own, OPUS_SET_GAIN (head->output_gain));
        ogg_stream_state packets;
        ogg_stream_init (&packets, serial);
        std::vector<float> out ((size_t)maxPacketSamples * (size_t)channels);
        lastPage.clear();
        int frames = 0;
        for (auto* pageBytes : {&beforeHole, &last})
        {
            const long header = pageBytes == &last ? lastHeader : beforeHeader;
            ogg_page page{pageBytes->data(), header, pageBytes->data() + header, (long)pageBytes->size() - header};
            if (ogg_stream_pagein (&packets, &page) != 0)
                break;
            ogg_packet packet;
            for (int r; (r = ogg_stream_packetout (&packets, &packet)) != 0;)
            {
                if (r < 0)
                    continue; // a packet whose start was lost
                const int got = opus_multistream_decode_float (own, packet.packet, (opus_int32)packet.bytes, out.data(),
                                                               maxPacketSamples, 0);
                if (got <= 0 || pageBytes != &last)
                    continue;
                lastPage.insert (lastPage.end(), out.begin(), out.begin() + got * channels);
                frames += got;
            }
        }
        ogg_stream_clear (&packets);
        opus_multistream_decoder_destroy (own);
        lastPageLink = link;
        return frames;
    }

    void placeDecoded (const float* samples, int frames, int stride, int link)
    {
        const auto* head = op_head (file, link);
        // Family 1 holds 3 to 8 channels in Vorbis order; the clip takes them in WAV order.
        const bool vorbisOrder =
            head != nullptr && head->mapping_family == 1 && !bytes.isSpeakerFree (op_serialno (file, link));
        pending.setSize ((int)numChannels, frames, false, false, true);
        for (int c = 0; c < (int)numChannels; ++c)
        {
            auto* out = pending.getWritePointer (c);
            if (c >= stride)
            {
                juce::FloatVectorOperations::clear (out, frames);
                continue;
            }
            const int from = vorbisOrder ? vorbisPositionOf (stride, c) : c;
            for (int i = 0; i < frames; ++i)
                out[i] = samples[(size_t)(i * stride + from)];
        }
        pendingFrames = frames;
        pendingAt = 0;
    }

    // libopusfile decodes the first 80 ms after a hole and keeps them back while the decoder finds
    // its way again; they are what the bytes hold, and ffmpeg plays them, so the clip takes them.
    // Decoded packets are kept from the hole to the first samples libopusfile gives: when those
    // are the kept ones' last, all of the kept ones stand in for them.
    struct Withheld
    {
        static constexpr size_t mostFrames = 48000;
        bool keeping = false;
        int link = -1, channels = 0;
        std::vector<float> samples; // interleaved

        void begin()
        {
            clear();
            keeping = true;
        }

        void clear()
        {
            keeping = false;
            link = -1;
            samples.clear();
        }

        int frames() const noexcept { return channels > 0 ? (int)(samples.size() / (size_t)channels) : 0; }

        void keep (const float* packet, int count, int packetChannels, int packetLink)
        {
            if (!keeping)
                return;
            if ((link >= 0 && (packetLink != link || packetChannels != channels)) ||
                samples.size() + (size_t)(count * packetChannels) > mostFrames * (size_t)packetChannels)
            {
                clear();
                return;
            }
            link = packetLink;
            channels = packetChannels;
            samples.insert (samples.end(), packet, packet + count * packetChannels);
        }

        // True when the kept samples end with what libopusfile gave, and hold more.
        bool end (const float* given, int count, int givenChannels, int givenLink)
        {
            const bool whole = keeping && givenLink == link && givenChannels == channels && frames() > count &&
                               std::equal (given, given + count * channels, samples.end() - count * channels);
            if (!whole)
                clear();
            keeping = false;
            return whole;
        }
    };

    static int decodePacket (void* context, OpusMSDecoder* decoder, void* pcm, const ogg_packet* packet, int frames,
                             int channels, int format, int link)
    {
        if (format != OP_DEC_FORMAT_FLOAT)
            return OP_DEC_USE_DEFAULT;
        auto* out = static_cast<float*> (pcm);
        const int got =
            opus_multistream_decode_float (decoder, packet->packet, (opus_int32)packet->bytes, out, frames, 0);
        if (got < 0)
            return got;
        std::fill (out + got * channels, out + frames * channels, 0.0f);
        static_cast<OpusReader*> (context)->withheld.keep (out, frames, channels, link);
        return 0;
    }

    OpusBytes bytes;
    OggOpusFile* file = nullptr;
    bool opened = false;
    juce::int64 decodedUpTo = 0, furthest = 0; // samples decoded since the start, and the most ever
    std::vector<float> decoded;
    Withheld withheld;
    juce::int64 streamStart = 0;
    int lastPageLink = 0;
    bool afterHole = false, lastPageTaken = false; // a hole, and nothing given since; the last page decoded here
    std::vector<float> lastPage;                   // the last page after a hole, interleaved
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
            for (const auto& value : vorbisFieldValues (key, metadataValues[key]))
                ope_comments_add (comments, key.toRawUTF8(), value.toRawUTF8());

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
