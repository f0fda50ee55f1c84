#include "platform/lame-mp3-writer.h"

#include <lame/lame.h>

#include <cmath>
#include <vector>

namespace platform
{
namespace
{
constexpr int blockFrames = 4096;
constexpr int mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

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

bool encodeMp3 (juce::OutputStream& out, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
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

    lame_set_in_samplerate (lame.flags, rate);
    lame_set_out_samplerate (lame.flags, rate);
    lame_set_num_channels (lame.flags, channels);
    lame_set_mode (lame.flags, channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate (lame.flags, 320);
    lame_set_VBR (lame.flags, vbr_off);
    // The first frame is kept for the Info frame with its LAME tag: the exact length and the
    // encoder delay and padding, so that players and decoders drop the padding again.
    lame_set_bWriteVbrTag (lame.flags, 1);

    if (lame_init_params (lame.flags) < 0)
    {
        error = "Could not set the MP3 input format";
        return false;
    }

    const auto origin = out.getPosition();
    std::vector<unsigned char> encoded ((size_t)(1.25 * blockFrames + 7200));
    std::vector<float> silent ((size_t)blockFrames, 0.0f);
    const int frames = audio.getNumSamples();
    bool ok = true;

    for (int start = 0; start < frames && ok; start += blockFrames)
    {
        const int n = std::min (blockFrames, frames - start);
        const float* left = audio.getNumChannels() > 0 ? audio.getReadPointer (0, start) : silent.data();
        const float* right = channels == 2 ? audio.getReadPointer (1, start) : left;
        const int bytes =
            lame_encode_buffer_ieee_float (lame.flags, left, right, n, encoded.data(), (int)encoded.size());
        if (bytes < 0 || !out.write (encoded.data(), (size_t)bytes))
        {
            error = "Could not write MP3 samples";
            ok = false;
        }
    }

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
