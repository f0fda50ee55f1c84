#include "audio/output-stage.h"
#include "rig/alsa-default.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

// End to end: the output stage plays a clip through JUCE's ALSA "default" device into the
// private PulseAudio daemon's null sink, and the monitor's recording matches the clip.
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
    juce::AudioSourcePlayer player;
    player.setSource (&stage);

    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (error.isEmpty()) << error;
    device->start (&player);
    stage.startPreview();
    std::this_thread::sleep_for (std::chrono::milliseconds (1800));
    device->stop();
    device->close();
    auto recorded = recorder.stop();
    stage.setPreviewSource (nullptr, 0.0);
    ASSERT_GT (recorded.getNumSamples(), rate);

    // Align by the largest cross-correlation, then correlate over the clip.
    const float* ref = clip.getReadPointer (0);
    const float* rec = recorded.getReadPointer (0);
    const int n = clip.getNumSamples();
    const int maxLag = recorded.getNumSamples() - n;
    ASSERT_GT (maxLag, 0);
    int best = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag < maxLag; lag += 1)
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
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        xy += (double)ref[i] * rec[best + i];
        xx += (double)ref[i] * ref[i];
        yy += (double)rec[best + i] * rec[best + i];
    }
    const double correlation = xy / std::sqrt (xx * yy + 1e-20);
    EXPECT_GE (correlation, 0.99) << "lag " << best;
}
