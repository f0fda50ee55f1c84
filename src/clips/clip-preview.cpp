/*
 * Turns a clip's crop into the stereo sound a preview plays. The crop is copied, folded or doubled
 * to two channels, blended with its reverse if that glitch is on, faded at loud edges and last
 * converted to the device's rate. The returned rate always describes the returned samples.
 * Separately, a list holds replaced buffers for a while so that their last reference is not
 * dropped at once.
 */
#include "clips/clip-preview.h"

#include "fx/glitch-unit.h"

#include <algorithm>
#include <cmath>

int previewRampLength (double rate, int length)
{
    const int quarter = length / 4;
    if (quarter < 1)
        return 0;
    // At 48000 Hz the ramp is 72 samples; a sound of 100 samples gets 25, and the quarter limit
    // keeps the two fades from overlapping.
    const long ramp = std::lround (rate * 0.0015);
    return (int)std::clamp<long> (ramp, 1, quarter);
}

void applyPreviewClickGuard (juce::AudioBuffer<float>& audio, double rate, bool loop)
{
    const int n = audio.getNumSamples();
    const int ramp = previewRampLength (rate, n);
    if (loop || ramp <= 1)
        return;
    // The edge peaks are taken over all channels, so the channels fade together or not at all.
    float first = 0.0f, last = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        first = std::max (first, std::abs (audio.getSample (c, 0)));
        last = std::max (last, std::abs (audio.getSample (c, n - 1)));
    }
    // The first sample of the fade-in and the last of the fade-out are silent.
    const float step = 1.0f / (float)(ramp - 1);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* d = audio.getWritePointer (c);
        for (int i = 0; i < ramp; ++i)
        {
            if (first > 0.01f)
                d[i] *= (float)i * step;
            if (last > 0.01f)
                d[n - 1 - i] *= (float)i * step;
        }
    }
}

PreviewRender renderPreviewAudio (const ClipRecord& clip, double deviceRate)
{
    PreviewRender out;
    out.fileRate = clip.sampleRate;
    if (clip.audio == nullptr)
        return out;
    // copyClipRange returns a new buffer, so the in-place steps below leave the clip's own audio
    // unchanged.
    auto crop = copyClipRange (clip);
    auto& b = *crop;
    const int n = b.getNumSamples();

    if (clip.mono && b.getNumChannels() >= 2)
    {
        const int channels = b.getNumChannels();
        juce::AudioBuffer<float> folded (1, n);
        folded.clear();
        for (int c = 0; c < channels; ++c)
            folded.addFrom (0, 0, b, c, 0, n, 1.0f / (float)channels);
        b = std::move (folded);
    }
    if (b.getNumChannels() == 1)
    {
        b.setSize (2, n, true, false, false);
        b.copyFrom (1, 0, b, 0, 0, n);
    }

    if (clip.devices.glitch.glitchOn && clip.devices.glitch.glitchKind == 2)
        GlitchUnit::blendWithReverse (b, clip.devices.glitch.glitchB);

    // The guard runs after the blend because it must measure the edges that will be heard.
    applyPreviewClickGuard (b, clip.sampleRate, clip.loop);

    const double rate = clip.sampleRate;
    const bool convert = deviceRate > 0.0 && n >= 2 && rate >= 1000.0 && deviceRate >= 1000.0 &&
                         std::abs (rate - deviceRate) >= 1.0 && (double)n <= std::floor (rate * 180.0);
    if (convert)
    {
        auto converted = resampleBuffer (b, rate, deviceRate);
        // A result with an unchanged sample count is dropped, and b goes out under the clip's own
        // rate.
        if (converted.getNumSamples() != n)
        {
            out.audio = std::move (converted);
            out.fileRate = deviceRate;
            return out;
        }
    }
    out.audio = std::move (b);
    return out;
}

void RetiredAudioBuffers::retire (SharedAudioBuffer buffer, uint32_t nowMs)
{
    // Unsigned subtraction survives the counter's wrap: retired at 4294967000 and checked at 1000,
    // a buffer is 1296 ms old and stays.
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [nowMs] (const auto& e) { return (uint32_t)(nowMs - e.first) > 2000u; }),
                   entries.end());
    if (buffer != nullptr)
        entries.emplace_back (nowMs, std::move (buffer));
}
