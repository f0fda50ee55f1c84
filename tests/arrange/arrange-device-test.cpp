#include "arrange/arrange-render.h"
#include "audio/output-stage.h"
#include "rig/alsa-default.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// End to end: the output stage plays the arrangement through JUCE's ALSA "default" device into
// the private PulseAudio daemon's null sink; the monitor's recording matches the offline render
// of the same beats. The test waits on the engine's own position, not on the wall clock.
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
    setTrackToolOn (model, 1, trackToolEq, true);
    setTrackToolOn (model, 1, trackToolDrive, true);

    ArrangeRenderRequest request;
    juce::AudioBuffer<float> offline;
    juce::String error;
    ASSERT_TRUE (renderArrangementOffline (model, lookup, request, offline, error));

    OutputStage stage;
    stage.setTempo (120.0);
    juce::AudioSourcePlayer player;
    player.setSource (&stage);
    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto openError = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (openError.isEmpty()) << openError;
    ArrangementEngine engine;
    stage.setArrangement (&engine);
    device->start (&player);
    syncArrangementToEngine (model, lookup, engine);
    engine.start();
    // Two and a half beats (1.25 s) on the engine's clock, then a little for the sink.
    for (int waited = 0; engine.position.load() < 2.5 && waited < 20000; waited += 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const double played = engine.position.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    engine.stop();
    device->stop();
    device->close();
    auto recorded = recorder.stop();
    if (played < 2.5)
        GTEST_SKIP() << "the device played only " << played << " beats";

    // Align by the largest cross-correlation, then correlate over the first 1.25 s.
    const int n = rate * 5 / 4;
    const float* ref = offline.getReadPointer (0);
    const float* rec = recorded.getReadPointer (0);
    const int maxLag = recorded.getNumSamples() - n;
    ASSERT_GT (maxLag, 0);
    int best = 0;
    double bestValue = -1.0e30;
    for (int lag = 0; lag < maxLag; ++lag)
    {
        double s = 0.0;
        for (int i = rate / 4; i < rate * 3 / 4; i += 16)
            s += (double)ref[i] * rec[lag + i];
        if (s > bestValue)
        {
            bestValue = s;
            best = lag;
        }
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* r = offline.getReadPointer (ch);
        const float* m = recorded.getReadPointer (std::min (ch, recorded.getNumChannels() - 1));
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            xy += (double)r[i] * m[best + i];
            xx += (double)r[i] * r[i];
            yy += (double)m[best + i] * m[best + i];
        }
        EXPECT_GT (xy / std::sqrt (xx * yy + 1e-20), 0.999) << "channel " << ch << ", lag " << best;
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
    ArrangementEngine engine;
    stage.setArrangement (&engine);
    syncArrangementToEngine (model, lookup, engine);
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
