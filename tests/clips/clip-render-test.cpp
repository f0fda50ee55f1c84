/*
 * Checks how a clip's edits become a render job and how that job then runs through its devices.
 * renderClipEditsAudio yields the edited samples; renderClipWithEdits puts edited audio into a job
 * together with device settings, export choices and a captured MP3, as a ClipRenderContext allows;
 * renderJobThroughDevices and renderOwnedJobThroughDevices run the job's devices. Expected values
 * come from formulas or from reference renders made inside the tests. Clips and jobs hold audio by
 * shared pointer, so a copied clip or job still points at the same samples, and several tests
 * depend on who else holds that buffer.
 */
#include "clips/clip-render.h"

#include "clips/clip-effect-fields.h"
#include "clips/clip-snapshot.h"
#include "clips/save-options.h"
#include "fx/drive-unit.h"
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/limiter-unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A clip of `frames` frames whose sample i of channel c is value (c, i).
template <typename Fn> ClipRecord makeRenderClip (int channels, int frames, double rate, Fn&& value)
{
    // The record gets sound, rate and state but no crop, fade or device values, so a test changes
    // just the fields it is about and the rest stay at their defaults.
    ClipRecord clip;
    clip.id = "c1";
    clip.name = "Tone";
    clip.sampleRate = rate;
    clip.channels = channels;
    clip.audio = makeSharedBuffer (channels, frames);
    // value is called with the channel first and the frame second, and covers the whole buffer, so
    // no sample is left unset.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (c, i, value (c, i));
    clip.state = ClipState::ready;
    return clip;
}

// The channel number shifts the phase by one radian, so left and right differ at the same frame. A
// render that swapped or folded the channels would therefore show up in a comparison.
ClipRecord sineClip (int channels = 2, int frames = 48000)
{
    return makeRenderClip (channels, frames, 48000.0,
                           [] (int c, int i) { return 0.5f * (float)std::sin (0.01 * i + c); });
}

// With a constant level of 1.0 each output sample equals the gain applied to it, so fades and
// envelopes can be read straight from the result.
ClipRecord dcClip (int frames, float level = 1.0f)
{
    return makeRenderClip (1, frames, 48000.0, [level] (int, int) { return level; });
}
} // namespace

// The crop end is exclusive: 9000 - 1000 gives 8000 frames, and the last one comes from source
// frame 8999. Both fades are counted inside the cropped range, not from the start of the source.
TEST (PreviewClipRender, CropAndFadesMatchAReferenceGain)
{
    auto clip = sineClip();
    clip.cropStart = 1000;
    clip.cropEnd = 9000;
    clip.fadeIn = 800;
    clip.fadeOut = 1200;
    const auto out = renderClipEditsAudio (clip);
    ASSERT_NE (out, nullptr);
    ASSERT_EQ (out->getNumSamples(), 8000);
    ASSERT_EQ (out->getNumChannels(), 2);

    // Independent reference: linear ramps, the fade-out reaching 1/1200 on the last sample.
    double worst = 0.0;
    // The ramps count from one, so no frame is fully silent. Frame 0 has gain 1/800 and frame 799
    // reaches 1. The fade-out starts at frame 6800, where left is 1200 and the gain is still 1,
    // and ends at frame 7999 with left at 1.
    for (int j = 0; j < 8000; ++j)
    {
        double g = 1.0;
        if (j < 800)
            g = (j + 1) / 800.0;
        const int left = 8000 - j;
        if (left <= 1200)
            g = std::min (g, left / 1200.0);
        // The gain is the same for both channels, and the source is read 1000 frames further on
        // because output frame 0 is the crop start.
        for (int c = 0; c < 2; ++c)
        {
            const double expected = g * clip.audio->getSample (c, 1000 + j);
            worst = std::max (worst, std::abs (expected - out->getSample (c, j)));
        }
    }
    // The loop keeps just the largest error, so one check covers 16000 samples and a failure
    // prints the worst deviation.
    EXPECT_LT (worst, 1.0e-6);
    EXPECT_NEAR (out->getSample (0, 7999), clip.audio->getSample (0, 8999) / 1200.0, 1.0e-7);
}

// Twelve semitones double the speed, so 96000 source frames become 48000. The clip is constant, so
// the interpolation cannot change the level and what remains is the fade-in's gain.
TEST (PreviewClipRender, PitchHalvesTheLengthAndScalesTheFadeIn)
{
    auto clip = dcClip (96000);
    clip.pitch = 12;
    clip.fadeIn = 48000;
    const auto out = renderClipEditsAudio (clip);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getNumSamples(), 48000);
    // The fade-in counts unpitched samples: 48000 / 2 output samples.
    EXPECT_NEAR (out->getSample (0, 0), 1.0f / 24000.0f, 1.0e-7);
    // Output frame 11999 is the 12000th of a 24000 frame ramp, hence one half. The ramp is
    // complete at frame 23999, and frame 30000 shows that the gain then stays at 1.
    EXPECT_NEAR (out->getSample (0, 11999), 0.5f, 1.0e-6);
    EXPECT_NEAR (out->getSample (0, 23999), 1.0f, 1.0e-6);
    EXPECT_FLOAT_EQ (out->getSample (0, 30000), 1.0f);
}

// Each ramp sample holds its own index, so an output value tells which source position was read.
// At speed 2 frame 10 reads position 20; at speed 0.5 frame 21 reads 10.5, the mean of samples 10
// and 11.
TEST (PreviewClipRender, ResampleBySpeedInterpolatesLinearly)
{
    juce::AudioBuffer<float> ramp (1, 100);
    for (int i = 0; i < 100; ++i)
        ramp.setSample (0, i, (float)i);
    const auto faster = resampleBySpeed (ramp, 2.0);
    ASSERT_EQ (faster.getNumSamples(), 50);
    EXPECT_FLOAT_EQ (faster.getSample (0, 10), 20.0f);
    const auto slower = resampleBySpeed (ramp, 0.5);
    // Half speed doubles the length to 200. Frame 199 would read position 99.5, between sample 99
    // and one past the end, which is why the end needs a rule of its own.
    ASSERT_EQ (slower.getNumSamples(), 200);
    EXPECT_FLOAT_EQ (slower.getSample (0, 21), 10.5f);
    EXPECT_FLOAT_EQ (slower.getSample (0, 199), 99.0f); // the last source sample holds
    // 100 / 1.00005 is about 99.995, so cutting off the fraction would lose a frame. A speed this
    // close to 1 has to keep the length.
    EXPECT_EQ (resampleBySpeed (ramp, 1.00005).getNumSamples(), 100);
}

// An edit length of 0.01 would leave 100 of 10000 frames, but the floor of five percent gives 500.
TEST (PreviewClipRender, EditLengthKeepsAtLeastFivePercentAndOneSample)
{
    auto clip = dcClip (10000);
    clip.editLength = 0.01f;
    EXPECT_EQ (renderClipEditsAudio (clip)->getNumSamples(), 500);

    // The crop leaves one frame, and five percent of it is 0.05 of a frame. The second floor keeps
    // the result at one frame, so a very short clip never renders to an empty buffer.
    auto tiny = dcClip (10);
    tiny.cropStart = 3;
    tiny.cropEnd = 4;
    tiny.editLength = 0.05f;
    EXPECT_EQ (renderClipEditsAudio (tiny)->getNumSamples(), 1);
}

// The times are in seconds and become frames at the clip's 48 kHz. The clip is constant at 1.0, so
// the samples are the envelope itself.
TEST (PreviewClipRender, EnvelopeFollowsAttackDecaySustainRelease)
{
    auto clip = dcClip (48000);
    clip.editAttack = 0.01f; // 480 samples
    clip.editDecay = 0.02f;  // 960
    clip.editSustain = 0.5f;
    clip.editRelease = 0.05f; // 2400
    const auto out = renderClipEditsAudio (clip);
    ASSERT_EQ (out->getNumSamples(), 48000);
    // The attack counts from one like the fades: frame 0 is 1/480 and frame 479 is the full level.
    EXPECT_NEAR (out->getSample (0, 0), 1.0f / 480.0f, 1.0e-6);
    EXPECT_NEAR (out->getSample (0, 479), 1.0f, 1.0e-6);
    // The decay starts at frame 480, and 480 of its 960 frames later the level has gone half the
    // way from 1.0 to the sustain of 0.5. The tolerance is far below one decay step of about
    // 0.0005, so a decay shifted by one frame would fail.
    EXPECT_NEAR (out->getSample (0, 480 + 480), 0.75f, 1.0e-6); // half way down the decay
    EXPECT_NEAR (out->getSample (0, 20000), 0.5f, 1.0e-6);
    // The release is measured back from the end and scales the sustain level: 1200 of 2400 frames
    // are left, so 0.5 * 0.5 gives 0.25.
    EXPECT_NEAR (out->getSample (0, 48000 - 1200), 0.25f, 1.0e-6); // half way through the release
}

TEST (PreviewClipRender, VolumeWidthAndPan)
{
    auto quiet = sineClip();
    quiet.editVolume = 0.25f;
    EXPECT_NEAR (renderClipEditsAudio (quiet)->getSample (0, 100), 0.25f * quiet.audio->getSample (0, 100), 1e-7);

    // Panning needs two channels, so a clip with one comes back as stereo. Hard left keeps the
    // left channel at the source level of 1.0, without a boost, and silences the right.
    auto mono = dcClip (1000);
    mono.editPan = -1.0f;
    const auto panned = renderClipEditsAudio (mono);
    ASSERT_EQ (panned->getNumChannels(), 2);
    EXPECT_FLOAT_EQ (panned->getSample (0, 500), 1.0f);
    EXPECT_FLOAT_EQ (panned->getSample (1, 500), 0.0f);

    ClipRenderContext context;
    // A width of 1.0005 counts as 1, so the job keeps its mono flag and the samples pass unmixed.
    // The right channel is compared because it differs from the left in sineClip, so folding the
    // audio here would be noticed.
    auto nearlyOne = sineClip();
    nearlyOne.mono = true;
    nearlyOne.editWidth = 1.0005f;
    const auto job = renderClipWithEdits (nearlyOne, context);
    EXPECT_TRUE (job.mono);
    for (int i = 0; i < 1000; i += 97)
        EXPECT_FLOAT_EQ (job.audio->getSample (1, i), nearlyOne.audio->getSample (1, i));

    // At 1.5 the width does take effect, and the job must drop its mono flag because its two
    // channels now differ on purpose. 11 ms at 48 kHz are 528 frames, so the check of the first
    // 400 stays inside the silent part of the delay.
    auto wide = nearlyOne;
    wide.editWidth = 1.5f;
    const auto wideJob = renderClipWithEdits (wide, context);
    EXPECT_FALSE (wideJob.mono);
    // Folded to mono first, so the spread's side comes only from the delayed mid, which is
    // silent during the first 11 ms: both channels stay equal there.
    for (int i = 0; i < 400; i += 13)
        EXPECT_NEAR (wideJob.audio->getSample (0, i), wideJob.audio->getSample (1, i), 1e-6);
}

// The check compares pointers, so the block's 16 bytes need no meaningful content. An unedited
// clip hands on the very block it holds.
TEST (PreviewClipRender, CapturedMp3TravelsOnlyWithAnUneditedClip)
{
    auto clip = sineClip();
    clip.capturedMp3 = std::make_shared<juce::MemoryBlock> (16);
    ClipRenderContext context;
    EXPECT_EQ (renderClipWithEdits (clip, context).capturedMp3, clip.capturedMp3);

    // Each of the three variants changes one thing: a device switched on, a crop start, or an
    // arpeggio supplied by the context. Any of them alone makes the captured data differ from what
    // would be rendered, so the job carries none.
    auto limited = clip;
    limited.devices.limiter.limitOn = true;
    EXPECT_EQ (renderClipWithEdits (limited, context).capturedMp3, nullptr);
    auto cropped = clip;
    cropped.cropStart = 10;
    EXPECT_EQ (renderClipWithEdits (cropped, context).capturedMp3, nullptr);
    // The arpeggio comes from a callback in the context and not from the clip, so the same
    // unedited clip that kept its MP3 above loses it here.
    ClipRenderContext arp;
    arp.clipArp = [] (const juce::String&)
    {
        ClipArpSettings a;
        a.on = true;
        return a;
    };
    EXPECT_EQ (renderClipWithEdits (clip, arp).capturedMp3, nullptr);
}

// First a run with no slots taken, where the clip's own devices are active, then one with three
// devices claimed by bus slots. The comparison shows that the second result comes from the context
// and not from the clip.
TEST (PreviewClipRender, BusSlotsTurnDevicesOffButKeepTheirValues)
{
    auto clip = sineClip();
    clip.devices.eq.bands[3].on = true;
    clip.devices.eq.bands[3].db = 6.0f;
    clip.devices.comp.compOn = true;
    clip.devices.fx.reverb.on = true;
    ClipRenderContext context;
    auto job = renderClipWithEdits (clip, context);
    EXPECT_TRUE (job.devices.eq.on);
    EXPECT_TRUE (job.devices.comp.compOn);
    EXPECT_TRUE (isDeviceActive (job.devices, ChainDevice::fx));

    // The mask holds one bit per device. The fx bit is left out, so the reverb must stay active in
    // the job while the equalizer and the compressor are switched off.
    context.devicesInBusSlots =
        deviceBit (ChainDevice::eq) | deviceBit (ChainDevice::dynamics) | deviceBit (ChainDevice::limiter);
    job = renderClipWithEdits (clip, context);
    EXPECT_FALSE (job.devices.eq.on);
    // Gating clears the device's main switch and leaves the band switch and its 6 dB alone, so the
    // settings still travel with the job.
    EXPECT_TRUE (job.devices.eq.bands[3].on);
    EXPECT_FLOAT_EQ (job.devices.eq.bands[3].db, 6.0f);
    EXPECT_FALSE (job.devices.comp.compOn);
    EXPECT_TRUE (isDeviceActive (job.devices, ChainDevice::fx));
}

// Choice ids for the format start at one while the job's index starts at zero, so 6 becomes 5.
// Unknown choices fall back instead of failing: format 7 gives index 0, and depths 20 and 8 give
// 24 bits. A rate id is the rate in hertz, with 0 passed through as 0.0.
TEST (PreviewClipRender, ExportChoicesMapToTheJob)
{
    struct Case
    {
        int format, bits, rate;
        int formatIndex, bitDepth;
        double outputRate;
    };
    const Case cases[] = {{1, 24, 0, 0, 24, 0.0},
                          {2, 16, 1, 1, 16, 0.0},
                          {6, 32, 44100, 5, 32, 44100.0},
                          {7, 20, 48000, 0, 24, 48000.0},
                          {4, 8, 96000, 3, 24, 96000.0}};
    const auto clip = sineClip();
    for (const auto& c : cases)
    {
        // A new context for each case, so no choice carries over from the one before. The value
        // streamed after each check names the failing case.
        ClipRenderContext context;
        context.formatChoiceId = c.format;
        context.bitDepthChoiceId = c.bits;
        context.rateChoiceId = c.rate;
        const auto job = renderClipWithEdits (clip, context);
        EXPECT_EQ ((int)job.formatIndex, c.formatIndex) << c.format;
        EXPECT_EQ (job.bitDepth, c.bitDepth) << c.bits;
        EXPECT_DOUBLE_EQ (job.outputRate, c.outputRate) << c.rate;
    }
}

// The input peaks near 0.95, well above the ceiling of -6 dB, which is a gain of about 0.501.
// Sound that skipped the limiter would fail the upper bound.
TEST (PreviewClipRender, DevicesRenderOfflineThroughTheLimiter)
{
    auto clip = makeRenderClip (2, 48000, 48000.0, [] (int, int i) { return 0.95f * (float)std::sin (0.05 * i); });
    clip.devices.limiter.limitOn = true;
    clip.devices.limiter.limitThreshold = -12.0f;
    clip.devices.limiter.limitCeiling = -6.0f;
    const auto job = renderClipWithEdits (clip, {});
    const auto out = renderJobThroughDevices (job);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getNumSamples(), 48000);
    // Measuring starts at frame 4800 and runs to the end, leaving out the first tenth of a second.
    // The ceiling gets one percent of tolerance, and the lower bound of 0.25, just under the -12
    // dB threshold, rules out a silent or far too quiet result.
    EXPECT_LE (out->getMagnitude (0, 4800, 43200), juce::Decibels::decibelsToGain (-6.0f) * 1.01f);
    EXPECT_GT (out->getMagnitude (0, 4800, 43200), 0.25f);
}

// The chain runs its units side by side, block by block, a long sound with each unit on a thread
// of its own. The result must be the one of running each unit over the whole sound in turn, with
// the limiter's lookahead taken out as a padded copy would: for sounds shorter than the
// lookahead, ending on a block's end, and long ones ending inside a block.
TEST (PreviewClipRender, TheChainSideBySideEqualsEachUnitInTurn)
{
    // The four lengths are 50, 8192 (two full blocks of 4096), 13522 and 165074 frames; the last
    // two end 1234 frames into a block. Each runs with two glitch kinds.
    for (const int frames : {50, 8192, 3 * 4096 + 1234, 40 * 4096 + 1234})
        for (const bool reverse : {false, true})
        {
            auto clip = makeRenderClip (2, frames, 48000.0,
                                        [] (int c, int i) { return 0.9f * (float)std::sin (0.031 * i + c); });
            // The devices are switched on in the job after the edits were rendered, so job.audio
            // is still the input of the chain and the reference can start from the same samples.
            auto job = renderClipWithEdits (clip, {});
            job.devices.eq.on = true;
            job.devices.eq.bands[2].on = true;
            job.devices.eq.bands[2].db = 5.0f;
            job.devices.drive.driveOn = true;
            job.devices.comp.compOn = true;
            job.devices.fx.reverb.on = true;
            job.devices.fx.delay.on = true;
            job.devices.glitch.glitchOn = true;
            job.devices.glitch.glitchKind = reverse ? 2 : 1;
            job.devices.limiter.limitOn = true;
            job.devices.limiter.limitGain = 12.0f;
            job.devices.limiter.limitThreshold = -9.0f;
            const auto out = renderJobThroughDevices (job);
            ASSERT_NE (out, nullptr);

            // A deep copy of the chain's input. It is taken after the chain has run, so it also
            // relies on renderJobThroughDevices leaving job.audio unchanged.
            juce::AudioBuffer<float> expected (*job.audio);
            const double rate = 48000.0;
            // The reference has to follow the chain's order, because units such as drive and
            // compression give different results when swapped. Each call works in place and passes
            // its output to the next.
            EqUnit::renderOffline (expected, rate, job.devices.eq);
            DriveColorUnit::renderOffline (expected, rate, job.devices.drive);
            DynamicsUnit::renderOffline (expected, rate, job.devices.comp, job.devices.deEss);
            // The test switched on the reverb and delay slots without touching fx.on, so the
            // reference derives that main switch from the slots before it runs the unit.
            auto fx = job.devices.fx;
            fx.on = fx.anySlotOn();
            FxUnit::renderOffline (expected, rate, fx, job.sessionBpm);
            GlitchUnit::renderOffline (expected, rate, job.devices.glitch, job.sessionBpm);
            LimiterUnit limiter;
            // The limiter is prepared with the rate before its lookahead is asked for, and that
            // lookahead, in frames, then sets the padding.
            limiter.prepare (rate);
            const int L = limiter.getLookahead();
            // The limiter's output comes L frames late, so L zero frames behind the sound push its
            // last frames out. The clear is needed because a new JUCE buffer has undefined
            // content, and that would reach the limiter as sound.
            juce::AudioBuffer<float> padded (2, frames + L);
            padded.clear();
            for (int c = 0; c < 2; ++c)
                padded.copyFrom (c, 0, expected, c, 0, frames);
            // The last block is shortened to what is left. With 50 frames there is a sound of 50 +
            // L to process, so the padding takes part even when the sound is shorter than the
            // delay.
            for (int start = 0; start < frames + L; start += 4096)
                limiter.process (padded, start, std::min (4096, frames + L - start), job.devices.limiter);

            ASSERT_EQ (out->getNumSamples(), frames);
            // Reading the reference from frame L removes the delay. The comparison is by bytes,
            // four per float, so even a rounding difference between the two ways of running the
            // units fails.
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (out->getReadPointer (c), padded.getReadPointer (c, L), (size_t)frames * 4), 0)
                    << frames << " frames, reverse " << reverse << ", channel " << c;
        }
}

TEST (PreviewClipRender, AnEmptyChainHandsTheSoundOnAndARunningChainLeavesItAlone)
{
    auto clip = makeRenderClip (2, 9000, 48000.0, [] (int c, int i) { return 0.5f * (float)std::sin (0.01 * i + c); });
    const auto job = renderClipWithEdits (clip, {});
    ASSERT_NE (job.audio, nullptr);
    // A deep copy of the samples, kept so that later changes to the shared buffer can be detected.
    const juce::AudioBuffer<float> before (*job.audio);

    // Nothing on: the very samples, not a copy of them.
    EXPECT_EQ (renderJobThroughDevices (job), job.audio);

    // One channel still comes back as the two the devices run on, each the same samples.
    auto mono = job;
    // mono still shares job's buffer at this point. It gets a new one before the copy, since
    // writing through the old pointer would change the sound that the later checks rely on.
    mono.audio = makeSharedBuffer (1, 9000);
    mono.audio->copyFrom (0, 0, before, 0, 0, 9000);
    const auto twice = renderJobThroughDevices (mono);
    ASSERT_NE (twice, nullptr);
    ASSERT_EQ (twice->getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (twice->getReadPointer (c), before.getReadPointer (0), 9000 * sizeof (float)), 0);

    // A device that runs writes into a buffer of its own.
    auto limited = job;
    // limited shares its buffer with job, so a device working in place would show up in job.audio.
    // The checks below look at the pointer and at the samples.
    limited.devices.limiter.limitOn = true;
    limited.devices.limiter.limitThreshold = -12.0f;
    const auto out = renderJobThroughDevices (limited);
    ASSERT_NE (out, nullptr);
    EXPECT_NE (out, job.audio);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (job.audio->getReadPointer (c), before.getReadPointer (c), 9000 * sizeof (float)), 0);
}

// Rendering in place saves a buffer but is allowed only while nobody else holds the sound. Both
// routes must give the same bytes as the render through the const job.
TEST (PreviewClipRender, AnOwnedSoundRendersInItsOwnSamplesAndASharedOneIsLeftAlone)
{
    auto clip = makeRenderClip (2, 20000, 48000.0, [] (int c, int i) { return 0.6f * (float)std::sin (0.02 * i + c); });
    clip.devices.limiter.limitOn = true;
    clip.devices.limiter.limitThreshold = -12.0f;
    clip.devices.comp.compOn = true;
    // The limiter and compressor arrive through the clip, the equalizer and reverb are added on
    // the job, so several units have to work in the same buffer one after another.
    auto job = renderClipWithEdits (clip, {});
    job.devices.eq.on = true;
    job.devices.eq.bands[3].on = true;
    job.devices.eq.bands[3].db = 6.0f;
    job.devices.fx.reverb.on = true;
    ASSERT_NE (job.audio, nullptr);
    const juce::AudioBuffer<float> before (*job.audio);
    const auto copied = renderJobThroughDevices (job);
    ASSERT_NE (copied, nullptr);

    // Held elsewhere too (here by job): rendered into a new buffer, the sound unchanged.
    auto shared = job;
    // Moving shared away does not make the buffer exclusive, because job holds it as well. The
    // result must therefore be a different buffer.
    const auto fromShared = renderOwnedJobThroughDevices (std::move (shared));
    ASSERT_NE (fromShared, job.audio);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (std::memcmp (job.audio->getReadPointer (c), before.getReadPointer (c), 20000 * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (fromShared->getReadPointer (c), copied->getReadPointer (c), 20000 * sizeof (float)), 0);
    }

    // Held by the job alone: the same samples, in the job's own buffer.
    auto owned = job;
    // The copy of job still points at the shared sound, so it gets a buffer of its own with the
    // same samples. After the move the called function holds the single reference.
    owned.audio = makeSharedBuffer (2, 20000);
    for (int c = 0; c < 2; ++c)
        owned.audio->copyFrom (c, 0, before, c, 0, 20000);
    // A raw pointer on purpose: a second shared pointer would count as another holder, and the
    // render would go into a new buffer.
    const auto* ownBuffer = owned.audio.get();
    const auto inPlace = renderOwnedJobThroughDevices (std::move (owned));
    ASSERT_EQ (inPlace.get(), ownBuffer);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (inPlace->getReadPointer (c), copied->getReadPointer (c), 20000 * sizeof (float)), 0);
}

// A clip without sound still gives a job with its name, and the null audio passes through the
// device stage as null instead of being dereferenced.
TEST (PreviewClipRender, NoAudioGivesAnEmptyJob)
{
    ClipRecord clip;
    clip.name = "Waiting";
    const auto job = renderClipWithEdits (clip, {});
    EXPECT_EQ (job.audio, nullptr);
    EXPECT_EQ (job.name, "Waiting");
    EXPECT_EQ (renderJobThroughDevices (job), nullptr);
}

// Every device value of a clip, each away from its default.
ClipRecord clipWithEveryDeviceChanged()
{
    // Values differ between bands and between the fx slots, so a mapping that mixes up an index or
    // a slot is caught. Band 5 has 105 Hz and band 7 has -2 - 7 = -9 dB. A device value added to
    // the clip belongs here too, or the tests below will not notice when it gets lost.
    ClipRecord c;
    c.id = "dev";
    c.devices.eq.on = false;
    c.eqPointShown = 3;
    for (int i = 0; i < 8; ++i)
    {
        c.devices.eq.bands[i].on = true;
        c.devices.eq.bands[i].type = 4;
        c.devices.eq.bands[i].hz = 100.0f + (float)i;
        c.devices.eq.bands[i].db = -2.0f - (float)i;
        c.devices.eq.bands[i].q = 1.5f;
        c.devices.eq.bands[i].slope = 24;
    }
    c.devices.limiter.limitOn = true;
    c.devices.limiter.limitThreshold = -7.0f, c.devices.limiter.limitRelease = 33.0f,
    c.devices.limiter.limitCeiling = -1.0f, c.devices.limiter.limitGain = 4.0f;
    c.devices.drive.driveOn = true;
    c.devices.drive.driveAmount = 0.1f, c.devices.drive.driveFilter = 0.2f, c.devices.drive.driveMix = 0.3f,
    c.devices.drive.driveMode = 3, c.devices.drive.driveWave = 5;
    c.devices.drive.color.tapeOn = true;
    c.devices.fx.kind = 2, c.devices.fx.type = 1, c.devices.fx.mix = 0.9f, c.devices.fx.a = 0.1f, c.devices.fx.b = 0.2f,
    c.devices.fx.on = true, c.devices.fxShown = 2;
    c.devices.fx.reverb.on = c.devices.fx.delay.on = c.devices.fx.chorus.on = true;
    c.devices.fx.reverb.mix = 0.4f, c.devices.fx.reverb.a = 0.5f, c.devices.fx.reverb.b = 0.6f;
    c.devices.fx.delay.mix = 0.41f, c.devices.fx.delay.a = 0.51f, c.devices.fx.delay.b = 0.61f;
    c.devices.fx.chorus.mix = 0.42f, c.devices.fx.chorus.a = 0.52f, c.devices.fx.chorus.b = 0.62f;
    c.fxExtra = "dt=0.5";
    c.devices.glitch.glitchKind = 3, c.devices.glitch.glitchA = 0.9f, c.devices.glitch.glitchB = 0.1f,
    c.devices.glitch.glitchC = 0.8f, c.devices.glitch.glitchStyle = 2, c.devices.glitch.glitchFilter = 1;
    c.devices.glitch.glitchTone = 0.2f, c.devices.glitch.glitchMix = 0.5f, c.devices.glitch.glitchSteps = 0x1234,
    c.devices.glitch.glitchOn = true;
    c.devices.comp.compOn = true;
    c.devices.comp.compThreshold = -30.0f, c.devices.comp.compRatio = 8.0f, c.devices.comp.compAttack = 3.0f,
    c.devices.comp.compRelease = 300.0f, c.devices.comp.compMakeup = 6.0f;
    c.devices.deEss.deEssOn = true;
    c.devices.deEss.deEssFreq = 8000.0f, c.devices.deEss.deEssThreshold = -20.0f, c.devices.deEss.deEssRange = 12.0f;
    return c;
}

TEST (PreviewClipRender, OneMappingCarriesEveryDeviceValue)
{
    const auto changed = clipWithEveryDeviceChanged();

    // Through the records and back, every device value of the clip arrives.
    auto copy = changed;
    // Writing a default clip's records over the copy must make it differ from the snapshot.
    // Without this step the match after the second write would prove nothing, as copy started out
    // equal to changed.
    fromDeviceRecords (toDeviceRecords (ClipRecord()), copy);
    EXPECT_FALSE (clipMatchesSnapshot (makeClipSnapshot (changed), copy));
    fromDeviceRecords (toDeviceRecords (changed), copy);
    EXPECT_TRUE (clipMatchesSnapshot (makeClipSnapshot (changed), copy));

    // Reset writes the defaults through it: nothing of the devices is left behind.
    auto reset = changed;
    resetClipFields (reset);
    EXPECT_TRUE (clipAtResetDefaults (reset));

    // The render takes the values through it and gates the switches afterwards.
    ClipRenderContext allInSlots;
    // With all of the clip's own devices in bus slots the job runs none of them, yet the values
    // checked below must still arrive. The tape switch inside the drive's color settings is turned
    // off along with the rest.
    allInSlots.devicesInBusSlots = clipOwnDevices;
    const auto job = renderClipWithEdits (changed, allInSlots);
    EXPECT_FALSE (jobRunsDevices (job));
    EXPECT_FALSE (job.devices.drive.color.tapeOn);
    EXPECT_EQ (job.devices.eq.bands[5].hz, 105.0f);
    EXPECT_EQ (job.devices.comp.compRatio, 8.0f);
    EXPECT_EQ (job.devices.deEss.deEssRange, 12.0f);
    EXPECT_EQ (job.devices.glitch.glitchSteps, 0x1234);
    EXPECT_EQ (job.devices.fx.chorus.b, 0.62f);
    // The fx settings are compared through their text form, against the settings built directly
    // from the clip.
    EXPECT_EQ (writeClipFxText (job.devices.fx), writeClipFxText (makeClipFxSettings (changed)));
}

// No render context is involved here, so nothing is gated: the switches must arrive on, together
// with the values that the job test above sees with its devices off.
TEST (PreviewClipRender, PreviewChainCarriesEveryDeviceValueWithItsSwitch)
{
    const auto devices = clipDeviceSettings (clipWithEveryDeviceChanged());
    EXPECT_EQ (devices.eq.bands[5].hz, 105.0f);
    EXPECT_EQ (devices.eq.bands[7].db, -9.0f);
    EXPECT_TRUE (devices.limiter.limitOn);
    EXPECT_EQ (devices.limiter.limitCeiling, -1.0f);
    EXPECT_TRUE (devices.drive.driveOn && devices.drive.color.tapeOn);
    EXPECT_EQ (devices.drive.driveMode, 3);
    EXPECT_EQ (devices.fxShown, 2);
    EXPECT_TRUE (devices.fx.reverb.on && devices.fx.delay.on && devices.fx.chorus.on);
    EXPECT_EQ (devices.fx.delay.mix, 0.41f);
    EXPECT_EQ (devices.fx.chorus.b, 0.62f);
    EXPECT_TRUE (devices.glitch.glitchOn);
    EXPECT_EQ (devices.glitch.glitchSteps, 0x1234);
    EXPECT_TRUE (devices.comp.compOn && devices.deEss.deEssOn);
    EXPECT_EQ (devices.comp.compRatio, 8.0f);
    EXPECT_EQ (devices.deEss.deEssRange, 12.0f);
}
