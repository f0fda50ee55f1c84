/*
 * Checks what a clip sounds like when previewed and how long its buffers live. renderPreviewAudio
 * turns a clip and a device rate into two-channel audio with crop, mono fold, glitch and end ramps
 * applied, and a device rate of 0 asks for no conversion. Other tests cover the holding time of
 * retired buffers and the limits put on envelope values. Most tests start from previewClip and
 * change single fields, often setting loop to keep the ramps out of a sample-by-sample compare.
 */
#include "clips/clip-preview.h"
#include "clips/clip-render.h"
#include "clips/envelope-preview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The phase shift and the opposite offsets make the channels differ, so a swapped or dropped
// channel shows up. The offset also makes the first sample of channel 0 exactly 0.3, loud enough
// to need a ramp. A level of 0 leaves only the constant offsets.
ClipRecord previewClip (int channels, int frames, double rate, float level = 0.5f)
{
    ClipRecord clip;
    clip.id = "p1";
    clip.name = "Preview";
    clip.sampleRate = rate;
    clip.channels = channels;
    clip.audio = makeSharedBuffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (c, i, level * (float)std::sin (0.03 * i + 0.7 * c) + (c == 0 ? 0.3f : -0.3f));
    return clip;
}

} // namespace

TEST (PreviewAudio, MonoAndMonoSwitchPlayAsTwoEqualChannels)
{
    const auto mono = renderPreviewAudio (previewClip (1, 4800, 48000.0), 0.0);
    ASSERT_EQ (mono.audio.getNumChannels(), 2);
    for (int i = 0; i < 4800; i += 7)
        EXPECT_EQ (mono.audio.getSample (0, i), mono.audio.getSample (1, i));

    auto stereo = previewClip (2, 4800, 48000.0);
    stereo.mono = true;
    stereo.loop = true; // no ramps: compare every sample
    const auto folded = renderPreviewAudio (stereo, 0.0);
    ASSERT_EQ (folded.audio.getNumChannels(), 2);
    for (int i = 0; i < 4800; i += 7)
    {
        // The fold is the average of both channels, so their +0.3 and -0.3 offsets cancel out.
        const float expected = 0.5f * (stereo.audio->getSample (0, i) + stereo.audio->getSample (1, i));
        EXPECT_NEAR (folded.audio.getSample (0, i), expected, 1e-6f);
        EXPECT_EQ (folded.audio.getSample (1, i), folded.audio.getSample (0, i));
    }
}

TEST (PreviewAudio, ClickGuardRampsOnlyLoudEndsOfClipsThatDoNotLoop)
{
    auto clip = previewClip (2, 48000, 48000.0);
    const int ramp = previewRampLength (48000.0, 48000);
    // 72 samples are 1.5 ms at 48 kHz.
    EXPECT_EQ (ramp, 72);
    const auto guarded = renderPreviewAudio (clip, 0.0);
    EXPECT_FLOAT_EQ (guarded.audio.getSample (0, 0), 0.0f);
    // The gain at sample i is i / (ramp - 1), which gives 0 at the first sample and full level at
    // sample 71.
    EXPECT_NEAR (guarded.audio.getSample (0, 36), clip.audio->getSample (0, 36) * 36.0f / 71.0f, 1e-5f);
    EXPECT_FLOAT_EQ (guarded.audio.getSample (0, 47999), 0.0f);
    EXPECT_FLOAT_EQ (guarded.audio.getSample (0, 1000), clip.audio->getSample (0, 1000));

    clip.loop = true;
    EXPECT_EQ (renderPreviewAudio (clip, 0.0).audio.getSample (0, 0), clip.audio->getSample (0, 0));

    auto quiet = previewClip (1, 48000, 48000.0, 0.0f);
    // Only the two outermost samples are quiet. If a ramp were applied anyway, sample 1 would fall
    // from 0.8 to about 0.011.
    for (int i = 0; i < 48000; ++i)
        quiet.audio->setSample (0, i, i == 0 || i == 47999 ? 0.005f : 0.8f);
    const auto untouched = renderPreviewAudio (quiet, 0.0);
    EXPECT_FLOAT_EQ (untouched.audio.getSample (0, 1), 0.8f);
    EXPECT_FLOAT_EQ (untouched.audio.getSample (0, 47998), 0.8f);

    auto tiny = previewClip (1, 7, 48000.0, 0.0f);
    for (int i = 0; i < 7; ++i)
        tiny.audio->setSample (0, i, 0.9f);
    // With a ramp of one sample the divisor ramp - 1 would be zero, so such a short clip has to
    // come out unchanged.
    EXPECT_EQ (previewRampLength (48000.0, 7), 1);
    EXPECT_FLOAT_EQ (renderPreviewAudio (tiny, 0.0).audio.getSample (0, 0), 0.9f);
}

TEST (PreviewAudio, ConvertsToTheDeviceRateUpToThreeMinutes)
{
    const auto clip = previewClip (1, 44100, 44100.0);
    const auto converted = renderPreviewAudio (clip, 48000.0);
    EXPECT_EQ (converted.fileRate, 48000.0);
    EXPECT_NEAR (converted.audio.getNumSamples(), 48000, 1);

    // Half a hertz of difference counts as the same rate, so the audio is not converted and keeps
    // the clip's own rate.
    const auto same = renderPreviewAudio (clip, 44100.5);
    EXPECT_EQ (same.fileRate, 44100.0);
    EXPECT_EQ (same.audio.getNumSamples(), 44100);
    EXPECT_EQ (renderPreviewAudio (clip, 0.0).fileRate, 44100.0);

    // 200 seconds is over the three-minute limit. The audio stays at 44100 Hz, and fileRate is
    // what tells the caller so.
    const auto longClip = previewClip (1, 44100 * 200, 44100.0);
    const auto kept = renderPreviewAudio (longClip, 48000.0);
    EXPECT_EQ (kept.fileRate, 44100.0);
    EXPECT_EQ (kept.audio.getNumSamples(), 44100 * 200);
}

TEST (PreviewAudio, CropAndReverseGlitch)
{
    auto clip = previewClip (2, 10000, 48000.0);
    clip.cropStart = 2000;
    // The crop end is exclusive: 6000 - 2000 = 4000 samples, and output sample 10 is source sample
    // 2010.
    clip.cropEnd = 6000;
    clip.loop = true;
    const auto plain = renderPreviewAudio (clip, 0.0);
    ASSERT_EQ (plain.audio.getNumSamples(), 4000);
    EXPECT_EQ (plain.audio.getSample (1, 10), clip.audio->getSample (1, 2010));

    clip.devices.glitch.glitchOn = true;
    clip.devices.glitch.glitchKind = 2;
    clip.devices.glitch.glitchB = 1.0f;
    const auto reversed = renderPreviewAudio (clip, 0.0);
    EXPECT_NE (reversed.audio.getSample (0, 10), plain.audio.getSample (0, 10));
}

TEST (PreviewRetiredBuffers, HeldTwoSecondsThenFreedByALaterCall)
{
    RetiredAudioBuffers retired;
    auto buffer = makeSharedBuffer (1, 10);
    // A weak pointer sees when the buffer is freed without keeping it alive. The buffer is then
    // moved in, so that the retired list holds the only reference.
    std::weak_ptr<juce::AudioBuffer<float>> watch = buffer;
    retired.retire (std::move (buffer), 1000);
    // Passing null adds nothing but still frees what is old enough. At 3000 the buffer is exactly
    // 2000 ms old and stays; it goes at 3001.
    retired.retire (nullptr, 3000);
    EXPECT_FALSE (watch.expired());
    retired.retire (nullptr, 3001);
    EXPECT_TRUE (watch.expired());
    EXPECT_EQ (retired.size(), 0u);

    // The millisecond counter wraps.
    auto late = makeSharedBuffer (1, 10);
    watch = late;
    // This is 256 ms before the 32-bit counter wraps, so the age is 756 ms at 500 and 2256 ms at
    // 2000. Comparing the raw times instead of their unsigned difference would go wrong here.
    retired.retire (std::move (late), 0xffffff00u);
    retired.retire (nullptr, 500u);
    EXPECT_FALSE (watch.expired());
    retired.retire (nullptr, 2000u);
    EXPECT_TRUE (watch.expired());
}

TEST (PreviewEnvelope, NeutralWithoutAClipAndScaledByPitch)
{
    // Without a clip the length and pitch ratio passed in have no effect, and even playedLength is
    // 0.
    const auto neutral = previewEnvelopeValues (nullptr, 500, 2.0);
    EXPECT_EQ (neutral.fadeIn, 0);
    EXPECT_EQ (neutral.fadeOut, 0);
    EXPECT_EQ (neutral.playedLength, 0);
    EXPECT_EQ (neutral.attack, 0);
    EXPECT_EQ (neutral.sustain, 1.0f);
    EXPECT_EQ (neutral.volume, 1.0f);
    EXPECT_EQ (neutral.pan, 0.0f);
    EXPECT_EQ (neutral.width, 1.0f);

    auto clip = previewClip (1, 100, 44100.0);
    clip.pitch = 7;
    clip.editAttack = 0.5f;
    clip.editDecay = 0.000005f; // 0.33 samples
    // The next four values lie outside their ranges and must come back limited: sustain to 1,
    // volume to 0, pan to 1 and width to 2.
    clip.editSustain = 1.4f;
    clip.editVolume = -2.0f;
    clip.editPan = 3.0f;
    clip.editWidth = 5.0f;
    clip.fadeIn = -4;
    clip.fadeOut = 12;
    const auto v = previewEnvelopeValues (&clip, 0, clipPitchRatio (clip));
    // 0.5 s * 44100 * 2^(7/12) = 33037.67, rounded to the nearest sample. Attack grows with the
    // pitch ratio, while the fades do not: fadeOut stays 12.
    EXPECT_EQ (v.attack, 33038);
    EXPECT_EQ (v.decay, 0);
    EXPECT_EQ (v.sustain, 1.0f);
    EXPECT_EQ (v.volume, 0.0f);
    EXPECT_EQ (v.pan, 1.0f);
    EXPECT_EQ (v.width, 2.0f);
    EXPECT_EQ (v.fadeIn, 0);
    EXPECT_EQ (v.fadeOut, 12);
    // With a clip present, a length of 0 is raised to 1.
    EXPECT_EQ (v.playedLength, 1);

    clip.sampleRate = 0.0;
    clip.pitch = 0;
    EXPECT_EQ (previewEnvelopeValues (&clip, 10, -1.0).attack, 24000); // 48000 and ratio 1 stand in
}

TEST (PreviewEnvelope, ClipLengthSeconds)
{
    auto clip = previewClip (1, 48000, 48000.0);
    clip.cropStart = 12000;
    // With 0 as the length, the cropped clip is measured: (48000 - 12000) / 48000 = 0.75 s. A
    // length above 0 is used as given, so 24000 frames make 0.5 s.
    EXPECT_DOUBLE_EQ (clipLengthSeconds (clip, 0), 0.75);
    EXPECT_DOUBLE_EQ (clipLengthSeconds (clip, 24000), 0.5);
    clip.sampleRate = 0.0;
    // A rate of 0 gives a length of 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ (clipLengthSeconds (clip, 24000), 0.0);
    ClipRecord empty;
    empty.sampleRate = 48000.0;
    EXPECT_DOUBLE_EQ (clipLengthSeconds (empty, 0), 0.0);
}
