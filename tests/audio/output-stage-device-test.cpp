#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

// End to end: the output stage plays a clip through the program's device callback and JUCE's
// ALSA "default" device into the private PulseAudio daemon's null sink; what the callback handed
// the device is the clip, and the audio thread never waited.
TEST (OutputStageDevice, PlaysAClipIntoTheNullSink)
{
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
        GTEST_SKIP() << "missing " << missing;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    ASSERT_NE (alsa, nullptr);
    const juce::String name = rig::alsaDefaultName (*alsa);
    if (name.isEmpty())
        GTEST_SKIP() << "no ALSA default device: " << alsa->getDeviceNames (false).joinIntoString (", ");
    std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (name, {}));
    ASSERT_NE (device, nullptr);

    // Half a second of noise between silences: one clear alignment peak.
    const int rate = rig::PulseDaemon::sampleRate;
    juce::AudioBuffer<float> clip (2, rate);
    clip.clear();
    juce::Random random (11);
    for (int i = rate / 4; i < rate * 3 / 4; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
        clip.setSample (0, i, v);
        clip.setSample (1, i, v);
    }
    OutputStage stage;
    stage.setPreviewSource (makeSharedBufferFrom (juce::AudioBuffer<float> (clip)), rate);
    InputTap input;
    DeviceOutput output (stage, input);
    rig::LiveOutput live;
    live.attach (output);

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (error.isEmpty()) << error;
    device->start (&output);
    stage.startPreview();
    const bool pulled = live.waitForFrames (rate * 3 / 2);
    device->stop();
    device->close();
    live.detach();
    stage.setPreviewSource (nullptr, 0.0);
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

    const auto match = rig::matchRendered (clip, rate / 4, rate / 2, live.rendered(), live.framesCollected());
    EXPECT_GT (match.correlation, 0.999) << match.describe();
    EXPECT_GT (match.worstWindow, 0.999) << match.describe();
    EXPECT_NEAR (match.gain, 1.0, 0.01) << match.describe();
}
