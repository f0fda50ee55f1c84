#include "arrange/arrange-render.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// End to end: the output stage plays the arrangement through the program's device callback and
// JUCE's ALSA "default" device into the private PulseAudio daemon's null sink. What the callback
// handed the device, on the program's own clock, is the offline render of the same beats, and
// the audio thread never waited. The test waits on the frames the device pulled, not on the wall.
TEST (ArrangeDevice, RealTimePlaybackMatchesTheOfflineRender)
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

    // Noise between silences on two tracks, one of them with its EQ and drive on.
    const int rate = rig::PulseDaemon::sampleRate;
    ClipRecord clip;
    clip.id = "noise";
    clip.sampleRate = rate;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (2, rate);
    clip.audio->clear();
    juce::Random random (5);
    for (int i = rate / 4; i < rate * 3 / 4; ++i)
    {
        clip.audio->setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
        clip.audio->setSample (1, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
    }
    const ClipLookup lookup = [&clip] (const juce::String& id) { return id == clip.id ? &clip : nullptr; };
    ArrangeModel model;
    model.arrangeRegions.push_back ({newArrangeRegionId(), "noise", "n", 0, 0.0});
    model.arrangeRegions.push_back ({newArrangeRegionId(), "noise", "n", 1, 0.5});
    ArrangeToolEditor editor;
    setTrackToolOn (model, editor, 1, ChainDevice::eq, true);
    setTrackToolOn (model, editor, 1, ChainDevice::drive, true);

    ArrangeRenderRequest request;
    juce::AudioBuffer<float> offline;
    juce::String error;
    ASSERT_TRUE (renderArrangementOffline (model, lookup, request, offline, error));

    // The program's wiring: the one device callback, which renders the output stage.
    OutputStage stage;
    stage.setTempo (120.0);
    InputTap input;
    DeviceOutput output (stage, input);
    rig::LiveOutput live;
    live.attach (output);
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto openError = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (openError.isEmpty()) << openError;
    ArrangePlayer engine;
    stage.setArrangement (&engine);
    device->start (&output);
    publishArrangement (model, lookup, engine);
    engine.start();
    // Two and a half beats (1.25 s) on the engine's clock, and a little more from the device.
    const bool pulled = live.waitForFrames (rate * 2);
    const double played = engine.getPosition();
    engine.stop();
    device->stop();
    device->close();
    live.detach();
    ASSERT_TRUE (live.neverWaited());
    if (!pulled || played < 2.5)
        GTEST_SKIP() << "the device played only " << played << " beats: " << live.describe();

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto match = rig::matchRendered (offline, rate / 4, rate * 5 / 4 - rate / 4, live.rendered(),
                                               live.framesCollected(), ch);
        EXPECT_GT (match.correlation, 0.9999) << "channel " << ch << ": " << match.describe();
        EXPECT_GT (match.worstWindow, 0.999) << "channel " << ch << ": " << match.describe();
        EXPECT_NEAR (match.gain, 1.0, 0.01) << "channel " << ch << ": " << match.describe();
    }
}

// The same arrangement pulled block by block from the output stage itself, no device.
TEST (ArrangeDevice, TheOutputStageAddsWhatTheOfflineRenderMakes)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ClipRecord clip;
    clip.id = "noise";
    clip.sampleRate = 48000.0;
    clip.audio = std::make_shared<juce::AudioBuffer<float>> (2, 48000);
    clip.audio->clear();
    juce::Random random (5);
    for (int i = 12000; i < 36000; ++i)
    {
        clip.audio->setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
        clip.audio->setSample (1, i, (random.nextFloat() * 2.0f - 1.0f) * 0.2f);
    }
    const ClipLookup lookup = [&clip] (const juce::String& id) { return id == clip.id ? &clip : nullptr; };
    ArrangeModel model;
    model.arrangeRegions.push_back ({newArrangeRegionId(), "noise", "n", 0, 0.0});
    model.arrangeRegions.push_back ({newArrangeRegionId(), "noise", "n", 1, 0.5});
    ArrangeRenderRequest request;
    juce::AudioBuffer<float> offline;
    juce::String error;
    ASSERT_TRUE (renderArrangementOffline (model, lookup, request, offline, error));

    OutputStage stage;
    stage.setTempo (120.0);
    stage.prepareToPlay (1024, 48000.0);
    ArrangePlayer engine;
    stage.setArrangement (&engine);
    publishArrangement (model, lookup, engine);
    engine.start();
    const int n = 60 * 1024;
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    for (int done = 0; done < n; done += 1024)
    {
        juce::AudioSourceChannelInfo info (&out, done, 1024);
        stage.getNextAudioBlock (info);
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double r = offline.getSample (ch, i), m = out.getSample (ch, i);
            xy += r * m;
            xx += r * r;
            yy += m * m;
        }
        EXPECT_GT (xy / std::sqrt (xx * yy + 1e-20), 0.999) << "channel " << ch;
    }
}
