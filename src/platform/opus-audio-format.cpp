#include "platform/opus-audio-format.h"

#include "platform/stream-seek.h"
#include "platform/vorbis-channel-order.h"

#include <opusenc.h>
#include <opusfile.h>

#include <cstdio>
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

int readStream (void* stream, unsigned char* ptr, int numBytes)
{
    return static_cast<juce::InputStream*> (stream)->read (ptr, numBytes);
}

int seekStream (void* stream, opus_int64 offset, int whence)
{
    return seekStreamTo (*static_cast<juce::InputStream*> (stream), offset, whence) < 0 ? -1 : 0;
}

opus_int64 tellStream (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

class OpusReader final : public juce::AudioFormatReader
{
public:
    OpusReader (juce::InputStream* stream, OggOpusFile* openedFile)
        : juce::AudioFormatReader (stream, opusFormatName), file (openedFile)
    {
        sampleRate = opusRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = (unsigned int)juce::jmax (0, op_channel_count (file, -1));
        lengthInSamples = juce::jmax ((ogg_int64_t)0, op_pcm_total (file, -1));

        // Links of a chained stream may differ in channel count; room for the widest.
        int widest = (int)numChannels;

        for (int link = 0; link < op_link_count (file); ++link)
            widest = juce::jmax (widest, op_channel_count (file, link));

        decoded.resize ((size_t)maxPacketSamples * (size_t)juce::jmax (1, widest));
    }

    ~OpusReader() override { op_free (file); }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);

        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            pendingFrames = 0;

            if (op_pcm_seek (file, startSampleInFile) != 0)
            {
                position = -1;
                return false;
            }

            position = startSampleInFile;
        }

        int done = 0;

        while (done < numSamples)
        {
            if (pendingFrames == 0)
            {
                int link = -1;
                const int got = op_read_float (file, decoded.data(), (int)decoded.size(), &link);

                if (got <= 0)
                {
                    // Decoding stopped short of the length the stream announced.
                    position = -1;
                    return false;
                }

                pendingStride = juce::jmax (1, op_channel_count (file, link));
                const auto* head = op_head (file, link);
                pendingVorbisOrder = head != nullptr && head->mapping_family == 1;
                pendingFrames = got;
                pendingStart = 0;
            }

            // A packet may hold more than was asked for; the rest waits for the next read.
            const int take = juce::jmin (pendingFrames, numSamples - done);

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;

                auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;

                if (c < pendingStride)
                {
                    // Family 1 holds 3 to 8 channels in Vorbis order; the clip takes them in WAV order.
                    const int from = pendingVorbisOrder ? vorbisPositionOf (pendingStride, c) : c;
                    for (int i = 0; i < take; ++i)
                        out[i] = decoded[(size_t)((pendingStart + i) * pendingStride + from)];
                }
                else
                    juce::FloatVectorOperations::clear (out, take);
            }

            pendingStart += take;
            pendingFrames -= take;
            done += take;
            position += take;
        }

        return true;
    }

private:
    OggOpusFile* file;
    juce::int64 position = 0; // the next sample a read without a seek delivers
    std::vector<float> decoded;
    int pendingStart = 0, pendingFrames = 0, pendingStride = 1;
    bool pendingVorbisOrder = false;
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
    return {8000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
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
    if (sourceStream == nullptr)
        return nullptr;

    static const OpusFileCallbacks callbacks{readStream, seekStream, tellStream, nullptr};
    int error = 0;

    if (auto* file = op_open_callbacks (sourceStream, &callbacks, nullptr, 0, &error))
    {
        if (op_channel_count (file, -1) > 0)
            return new OpusReader (sourceStream, file);

        op_free (file);
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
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
