/*
 * Turns float audio into a constant-bit-rate MP3 stream. encodeMp3 rejects rates outside the
 * table, sets up one LAME encoder, then has a block pipeline copy the audio into blocks and hand
 * them to a function that encodes and writes them. The order at the end is fixed: the pipeline
 * finishes, the encoder is flushed, and last the tag frame overwrites the start of the stream.
 * mp3BitRateAt goes through the same setup without encoding, so its answer follows the settings
 * encodeMp3 uses.
 */
#include "platform/lame-mp3-writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform
{
namespace
{
constexpr int mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

struct Mp3Block
{
    // Sized once before the pipeline starts; frames tells how many of its samples count, so a
    // short last block needs no resizing.
    juce::AudioBuffer<float> audio;
    int frames = 0;
};

// Owns one encoder and closes it on every way out, early returns included. lame_init gives null on
// failure, so flags is checked before use.
struct LameHandle
{
    lame_global_flags* flags = lame_init();
    ~LameHandle()
    {
        if (flags != nullptr)
            lame_close (flags);
    }
};
} // namespace

namespace
{
// The encoder's settings for a rate; false when LAME takes none of them.
bool configure (lame_global_flags* flags, int rate, int channels)
{
    lame_set_in_samplerate (flags, rate);
    // Set equal to the input rate, as LAME may otherwise pick an output rate of its own and
    // resample.
    lame_set_out_samplerate (flags, rate);
    lame_set_num_channels (flags, channels);
    lame_set_mode (flags, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate (flags, 320);
    lame_set_VBR (flags, vbr_off);
    // The first frame is kept for the Info frame with its LAME tag: the exact length and the
    // encoder delay and padding, so that players and decoders drop the padding again.
    lame_set_bWriteVbrTag (flags, 1);
    // Has to follow all the setters, since it is what checks and applies them; a negative result
    // is a refusal.
    return lame_init_params (flags) >= 0;
}
} // namespace

int mp3BitRateAt (double sampleRate)
{
    const int rate = (int)std::lround (sampleRate);
    if (std::find (std::begin (mp3Rates), std::end (mp3Rates), rate) == std::end (mp3Rates))
        return 0;
    LameHandle lame;
    if (lame.flags == nullptr || !configure (lame.flags, rate, 2))
        return 0;
    // Read after configure, when LAME has replaced the requested 320 by the rate it will use, for
    // example 160 at 22050 Hz.
    return lame_get_brate (lame.flags);
}

bool encodeMp3 (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error,
                const EncodeOptions& options)
{
    const int rate = (int)std::lround (sampleRate);
    const int channels = audio.getNumChannels() >= 2 ? 2 : 1;

    if (std::find (std::begin (mp3Rates), std::end (mp3Rates), rate) == std::end (mp3Rates))
    {
        error = "This sample rate cannot be stored as MP3 (" + juce::String (rate) + " Hz)";
        return false;
    }

    LameHandle lame;
    if (lame.flags == nullptr)
    {
        error = "MP3 encoder failed to start";
        return false;
    }

    if (!configure (lame.flags, rate, channels))
    {
        error = "Could not set the MP3 input format";
        return false;
    }

    // The stream need not start at 0, so the place of the first frame is kept for the tag written
    // at the end.
    const auto origin = out.getPosition();
    const int blockFrames = std::max (1, options.blockFrames);
    std::vector<Mp3Block> blocks ((size_t)std::max (1, options.queuedBlocks));
    for (auto& b : blocks)
        b.audio.setSize (channels, blockFrames);
    // The encoded bytes of one block, as LAME bounds them; the worker's alone.
    std::vector<unsigned char> encoded ((size_t)(1.25 * blockFrames + 7200));
    const int frames = audio.getNumSamples();
    bool ok = true, stopped = false;
    {
        // The scope ends the pipeline before the flush below, because its function uses the same
        // encoder and the same encoded buffer by reference.
        BlockPipeline<Mp3Block> pipeline (
            std::move (blocks),
            [&] (Mp3Block& b)
            {
                const float* left = b.audio.getReadPointer (0);
                const float* right = channels == 2 ? b.audio.getReadPointer (1) : left;
                const int bytes = lame_encode_buffer_ieee_float (lame.flags, left, right, b.frames, encoded.data(),
                                                                 (int)encoded.size());
                // Zero bytes is no error: LAME holds samples back until a frame is full. Only a
                // negative count or a failed write fails the block.
                return bytes >= 0 && out.write (encoded.data(), (size_t)bytes);
            },
            options.threaded);
        stopped = !feedBlocks (pipeline, frames, blockFrames, options,
                               [&] (auto& block, int start)
                               {
                                   for (int c = 0; c < channels; ++c)
                                   {
                                       if (c < audio.getNumChannels())
                                           block.audio.copyFrom (c, 0, audio, c, start, block.frames);
                                       else
                                           block.audio.clear (c, 0, block.frames);
                                   }
                               });
        // finish stands first in the condition so that it also runs after a stop.
        ok = pipeline.finish() && !stopped;
    }
    if (stopped)
        error = "The export was stopped";
    else if (!ok)
        error = "Could not write MP3 samples";

    if (ok)
    {
        const int bytes = lame_encode_flush (lame.flags, encoded.data(), (int)encoded.size());
        out.flush();
        if (bytes < 0 || !out.write (encoded.data(), (size_t)bytes))
        {
            error = "Could not finish the MP3 file";
            ok = false;
        }
    }

    if (ok)
    {
        // The tag frame is known once every sample is encoded; it takes the place of the
        // frame that the encoder left for it at the start of the stream.
        std::vector<unsigned char> tag (2880);
        // 0 means there is no tag frame to place; a result above the buffer's size is the size
        // LAME would need, and counts as a failure.
        const size_t tagBytes = lame_get_lametag_frame (lame.flags, tag.data(), tag.size());
        if (tagBytes > tag.size() || (tagBytes > 0 && (!out.setPosition (origin) || !out.write (tag.data(), tagBytes))))
        {
            error = "Could not finish the MP3 file";
            ok = false;
        }
        out.flush();
    }
    return ok;
}
} // namespace platform
