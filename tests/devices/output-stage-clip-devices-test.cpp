#include "../audio/output-stage-fakes.h"
#include "audio/output-stage.h"
#include "devices/preview-pushes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace fakes;

// The previewed clip's devices arrive in one hand-over and are clamped on the way in.
TEST (OutputStageClipDevices, OneHandOverSwitchesTheChain)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    stage.setPreviewSource (constantSound (0.5f), 48000.0);
    stage.setPreviewLooping (true);
    stage.prepareToPlay (512, 48000.0);
    stage.startPreview();

    const auto settledPeak = [&stage]
    {
        render (stage, 48000, 512); // the limiter's release settles
        const auto out = render (stage, 4096, 512);
        return out.getMagnitude (0, 0, out.getNumSamples());
    };

    EXPECT_NEAR (settledPeak(), 0.5f, 1e-6);

    DeviceSettings devices;
    devices.limiter.limitOn = true;
    devices.limiter.limitThreshold = -100.0f; // out of range: taken as -24 dB
    devices.limiter.limitCeiling = -12.0f;
    devices.limiter.limitRelease = 80.0f;
    stage.publishClipDevices (devices, true);
    const float ceiling = std::pow (10.0f, -12.0f / 20.0f);
    const float limited = settledPeak();
    EXPECT_LE (limited, ceiling * 1.01f);
    EXPECT_GT (limited, 0.05f);
    EXPECT_GT (stage.getClipLimiterReduction(), 0.0f);

    devices.limiter.limitOn = false;
    stage.publishClipDevices (devices, false);
    EXPECT_NEAR (settledPeak(), 0.5f, 1e-6);

    stage.stopPreview();
}

namespace
{
SharedAudioBuffer noiseSound (int frames, int seed)
{
    juce::AudioBuffer<float> sound (2, frames);
    juce::Random random (seed);
    for (int i = 0; i < frames; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.4f;
        sound.setSample (0, i, v);
        sound.setSample (1, i, -v);
    }
    return makeSharedBufferFrom (std::move (sound));
}

SharedAudioBuffer sineSound (int frames, double hz, double rate)
{
    juce::AudioBuffer<float> sound (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            sound.setSample (ch, i, (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate)));
    return makeSharedBufferFrom (std::move (sound));
}

juce::AudioBuffer<float> playOnce (OutputStage& stage, SharedAudioBuffer sound, double rate, int block)
{
    const int frames = sound->getNumSamples();
    stage.setPreviewSource (sound, rate);
    stage.startPreview();
    auto out = render (stage, frames, block);
    stage.stopPreview();
    render (stage, 4096, block); // the stop's fade-out
    return out;
}
} // namespace

// Switching one device of the previewed clip on clears that device alone: a reverb's or a
// delay's tail rings on through the push that switches the compressor on, as it does when
// nothing is pushed at all.
TEST (OutputStageClipDevices, APushClearsOnlyItsOwnDevice)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // A burst of noise, then silence: after it only the effect's tail sounds.
    auto burst = noiseSound (48000, 3);
    burst->clear (2400, 48000 - 2400);

    for (const bool delay : {false, true})
    {
        SCOPED_TRACE (delay ? "delay" : "reverb");
        ClipRecord clip;
        auto& slot = delay ? clip.devices.fx.delay : clip.devices.fx.reverb;
        slot.on = true;
        slot.mix = 0.5f;
        slot.a = delay ? 0.0f : 0.55f; // a sixteenth note's delay: its repeats fall in the tail
        slot.b = 0.6f;
        clip.devices.comp.compThreshold = -40.0f;

        const auto tailAfter = [&] (bool switchCompressor)
        {
            OutputStage stage;
            stage.prepareToPlay (512, 48000.0);
            PreviewPushes pushes (stage, [&clip] { return &clip; });
            clip.devices.comp.compOn = false;
            pushes.pushPreviewClipFx (true);
            pushes.pushPreviewClipCompressor (true);
            stage.setPreviewSource (burst, 48000.0);
            stage.startPreview();
            render (stage, 12000, 512); // the burst and the start of its tail
            if (switchCompressor)
            {
                clip.devices.comp.compOn = true;
                pushes.pushPreviewClipCompressor (true);
            }
            return render (stage, 4096, 512);
        };
        const auto untouched = tailAfter (false);
        const auto pushed = tailAfter (true);
        const float ringing = untouched.getRMSLevel (0, 0, 4096);
        ASSERT_GT (ringing, 1.0e-3f) << "the effect leaves a tail";
        EXPECT_GT (pushed.getRMSLevel (0, 0, 4096), 0.3f * ringing) << "the tail was cut";
        EXPECT_GT (pushed.getRMSLevel (0, 2048, 2048), 0.3f * untouched.getRMSLevel (0, 2048, 2048));
    }
}

// The preview's tone filters, run block by block at the device rate, give what one pass of the
// same design over the whole buffer gives; neutral inputs leave the sound untouched.
TEST (OutputStageClipDevices, ToneFiltersRunBlockByBlockAsOnePassOverTheWholeSound)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    stage.prepareToPlay (512, 48000.0);
    const auto sound = noiseSound (24000, 5);
    const auto dry = playOnce (stage, sound, 48000.0, 333);
    ASSERT_GT (dry.getMagnitude (0, 0, dry.getNumSamples()), 0.3f);

    struct Case
    {
        float low, high;
        int slope;
    };
    for (const auto& c :
         {Case{300.0f, 3000.0f, 2}, Case{120.0f, 0.0f, 1}, Case{0.0f, 5000.0f, 0}, Case{400.0f, 2000.0f, 0}})
    {
        stage.setClipToneFilters (c.low, c.high, c.slope, true);
        const auto wet = playOnce (stage, sound, 48000.0, 333);
        auto reference = dry;
        ToneFilterStates states;
        applyToneFilters (designToneFilters (48000.0, c.low, c.high, c.slope), states,
                          reference.getArrayOfWritePointers(), 2, reference.getNumSamples());
        float worst = 0.0f, change = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < wet.getNumSamples(); ++i)
            {
                worst = std::max (worst, std::abs (wet.getSample (ch, i) - reference.getSample (ch, i)));
                change = std::max (change, std::abs (wet.getSample (ch, i) - dry.getSample (ch, i)));
            }
        EXPECT_LT (worst, 1.0e-5f) << c.low << " " << c.high << " " << c.slope;
        EXPECT_GT (change, 0.05f) << c.low << " " << c.high << " " << c.slope;
    }

    stage.setClipToneFilters (0.0f, 0.0f, 1, true);
    const auto neutral = playOnce (stage, sound, 48000.0, 333);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < neutral.getNumSamples(); i += 7)
            ASSERT_EQ (neutral.getSample (ch, i), dry.getSample (ch, i)) << i;
}

// A high cut at its own corner: one second-order section is 3 dB down, two are 6 dB down, at
// whatever rate the device runs (the stage designs at the device rate).
TEST (OutputStageClipDevices, AHighCutIsDownByItsButterworthFigureAtItsCorner)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    for (const double rate : {48000.0, 44100.0})
    {
        stage.prepareToPlay (512, rate);
        const auto sound = sineSound ((int)rate, 3000.0, rate);
        for (const auto& [slope, db] : {std::pair{1, -3.0103}, std::pair{2, -6.0206}})
        {
            stage.setClipToneFilters (0.0f, 3000.0f, slope, true);
            EXPECT_EQ (stage.getClipToneFilters().highCutSections, slope);
            const auto out = playOnce (stage, sound, rate, 512);
            const int from = out.getNumSamples() / 2;
            const float peak = out.getMagnitude (0, from, out.getNumSamples() - from);
            EXPECT_NEAR (20.0 * std::log10 (peak / 0.5), db, 0.05) << rate << " " << slope;
        }
    }
}

// The pitch corrector's two readings reach the message thread through the stage while it is on.
TEST (OutputStageClipDevices, AutoTunePublishesTheHeardAndTheTunedNote)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    stage.prepareToPlay (512, 48000.0);
    EXPECT_EQ (stage.getAutoTuneDetectedNote(), -1.0f);

    const auto sing = [&stage] (double hz)
    {
        std::vector<float> voice (512);
        juce::AudioBuffer<float> block (2, 512);
        double phase = 0.0;
        for (int b = 0; b < 120; ++b)
        {
            for (auto& v : voice)
            {
                v = (float)(0.4 * std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * hz / 48000.0;
            }
            const float* input[2] = {voice.data(), voice.data()};
            stage.setLiveInput (input, 2, 512);
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
        }
    };

    AutoTuneSettings settings;
    settings.on = true;
    ScaleRule chromatic;
    chromatic.on = true;
    stage.setAutoTune (settings, chromatic, true);
    sing (440.0 * std::pow (2.0, 0.3 / 12.0)); // 30 cents above A4
    EXPECT_NEAR (stage.getAutoTuneDetectedNote(), 69.3f, 0.1f);
    EXPECT_NEAR (stage.getAutoTuneTargetNote(), 69.0f, 0.01f);

    ScaleRule cMajor = chromatic;
    cMajor.mask = 0b101010110101; // C D E F G A B
    stage.setAutoTune (settings, cMajor, true);
    sing (466.16); // A#4, out of the scale
    EXPECT_NEAR (stage.getAutoTuneDetectedNote(), 70.0f, 0.1f);
    const float target = stage.getAutoTuneTargetNote();
    EXPECT_TRUE (std::abs (target - 69.0f) < 0.01f || std::abs (target - 71.0f) < 0.01f) << target;

    settings.on = false;
    stage.setAutoTune (settings, chromatic, false);
    EXPECT_EQ (stage.getAutoTuneDetectedNote(), -1.0f);
    EXPECT_EQ (stage.getAutoTuneTargetNote(), -1.0f);
}

// Two muted Glitch steps next to each other are one silence on the stage's output: the fades sit
// only at the run's edges, so no dry sound slips through between them (it used to be 6 ms at full
// level). At 120 BPM the shortest step is 3000 samples and a fade 144; the pattern repeats every
// 48000.
TEST (OutputStageClipDevices, AdjacentMutedGlitchStepsLetNoBlipThrough)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    stage.setPreviewSource (constantSound (0.5f, 96000), 48000.0);
    stage.setPreviewLooping (true);
    stage.prepareToPlay (480, 48000.0);
    DeviceSettings devices;
    devices.glitch.glitchOn = true;
    devices.glitch.glitchKind = 1;
    devices.glitch.glitchA = 0.0f; // the shortest step
    devices.glitch.glitchB = 1.0f; // all wet
    devices.glitch.glitchSteps = (int64_t)6 | ((int64_t)6 << 4) | ((int64_t)6 << 20) | ((int64_t)6 << 24);
    stage.publishClipDevices (devices, true);
    stage.startPreview();
    const auto out = render (stage, 2 * 48000, 480);
    stage.stopPreview();

    // The longest runs of silence in the second pattern: steps 0 and 1, and steps 5 and 6.
    std::vector<int> runs;
    int run = 0;
    for (int i = 48000; i < 96000; ++i)
    {
        if (std::abs (out.getSample (0, i)) < 1.0e-3f)
            ++run;
        else if (run > 0)
        {
            runs.push_back (run);
            run = 0;
        }
    }
    if (run > 0)
        runs.push_back (run);
    std::sort (runs.rbegin(), runs.rend());
    ASSERT_GE (runs.size(), 2u);
    EXPECT_GE (runs[0], 6000 - 2 * 144 - 4) << "the two muted steps are one silence";
    EXPECT_GE (runs[1], 6000 - 2 * 144 - 4);
    // Outside the muted runs the sound passes at its level.
    EXPECT_NEAR (out.getSample (0, 48000 + 3 * 3000 + 700), 0.5f, 1e-4f);
}
