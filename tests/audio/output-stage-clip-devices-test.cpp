/*
 * Renders a constant 0.5 through the output stage and compares its settled peak before a clip
 * limiter is published, while it is on, and after it is switched off. The level must return to 0.5
 * at the end.
 */
#include "audio/output-stage.h"
#include "output-stage-fakes.h"

#include <gtest/gtest.h>

#include <cmath>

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
        // This first second is thrown away; only the block after it is measured.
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
    // -12 dB is a gain of about 0.251, half the clip's level, so the limiter has to act. The 0.05
    // floor below rules out near silence.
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
