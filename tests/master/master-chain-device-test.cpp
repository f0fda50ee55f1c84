// The master chain heard: the output stage plays a looped noise beat through an EQ chain on
// ALSA's "default" device into the test daemon's null sink. What the stage rendered (on its own
// clock) and what the monitor recorded are both compared with the same chain run offline.
#include "audio/output-stage.h"
#include "fx/master-chain.h"
#include "master/chain-presets.h"
#include "rig/alsa-default.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// The stage's finished output (left channel), frame by frame as it rendered it.
struct RenderedOutput : OutputStage::AnalyzerHook
{
    explicit RenderedOutput (int capacity) : samples ((size_t)capacity) {}
    void write (int source, const juce::AudioBuffer<float>& buffer, int start, int n) noexcept override
    {
        if (source != OutputStage::outputSource || buffer.getNumChannels() < 1)
            return;
        const int have = count.load();
        const int take = std::min (n, (int)samples.size() - have);
        if (take > 0)
            std::copy_n (buffer.getReadPointer (0, start), take, samples.data() + have);
        count.store (have + std::max (take, 0));
    }
    std::vector<float> samples;
    std::atomic<int> count{0};
};

// The best correlation of a window with the periodic reference over one period of lags.
double bestCorrelation (const float* window, int n, const std::vector<float>& reference, int period, double* gain)
{
    double best = -2.0;
    for (int lag = 0; lag < period; ++lag)
    {
        const float* r = reference.data() + period + lag;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            xy += (double)r[i] * window[i];
            xx += (double)r[i] * r[i];
            yy += (double)window[i] * window[i];
        }
        const double c = xy / std::sqrt (xx * yy + 1e-20);
        if (c > best)
        {
            best = c;
            *gain = std::sqrt (yy / (xx + 1e-20));
        }
    }
    return best;
}
} // namespace

TEST (MasterChainDevice, TheChainIsHeardAsRenderedOffline)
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
        GTEST_SKIP() << "no ALSA default device";
    std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (name, {}));
    ASSERT_NE (device, nullptr);

    // A 0.25 s loop of noise at half scale, a chain that shapes it clearly.
    const int rate = rig::PulseDaemon::sampleRate, period = rate / 4;
    auto beat = makeSharedBuffer (2, period);
    juce::Random random (11);
    for (int i = 0; i < period; ++i)
    {
        const float v = random.nextFloat() - 0.5f;
        beat->setSample (0, i, v);
        beat->setSample (1, i, v);
    }
    MasterSettings settings;
    settings.on = true;
    settings.slots[settings.slotCount++] = makeChainSlot (0);
    settings.slots[0].values[0] = 9.0f;  // low shelf +9 dB
    settings.slots[0].values[5] = -9.0f; // high shelf -9 dB
    settings.slots[settings.slotCount++] = makeChainSlot (3);

    OutputStage stage;
    RenderedOutput rendered (rate * 4);
    stage.setAnalyzerTaps (&rendered);
    stage.setTempo (120.0);
    stage.setBeatSourceTempo (120);
    juce::AudioSourcePlayer player;
    player.setSource (&stage);

    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ ((int)device->getCurrentSampleRate(), rate);
    device->start (&player);
    stage.getMasterChain().setSettings (settings);
    stage.setBeat (beat, true, true, 1.0f, true);
    std::this_thread::sleep_for (std::chrono::milliseconds (1800));
    device->stop();
    device->close();
    stage.setAnalyzerTaps (nullptr);
    const auto recorded = recorder.stop();

    // The same chain offline over three loops; the middle one is the steady reference.
    MasterChain offline;
    offline.prepare (rate);
    offline.allocateScratch (512);
    offline.setSettings (settings);
    std::vector<float> reference;
    juce::AudioBuffer<float> block (2, 512);
    for (int start = 0; start < 3 * period; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, beat->getSample (c, (start + i) % period));
        offline.process (block, 0, 512, 120.0);
        reference.insert (reference.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }

    // What the stage rendered is the offline chain, on the program's own clock.
    const int have = rendered.count.load();
    ASSERT_GT (have, rate);
    double gain = 0.0;
    const int n = 4800;
    EXPECT_GT (bestCorrelation (rendered.samples.data() + have - n - 512, n, reference, period, &gain), 0.999);
    EXPECT_NEAR (gain, 1.0, 0.02);

    // What the sound server played: windows of 0.1 s across the recording. A window broken by an
    // underrun of a loaded machine does not match; the sound of the chain must be in the rest.
    ASSERT_GT (recorded.getNumSamples(), rate);
    int matched = 0, windows = 0;
    for (int start = rate / 2; start + n < recorded.getNumSamples() - rate / 10; start += n, ++windows)
    {
        double g = 0.0;
        const double c = bestCorrelation (recorded.getReadPointer (0, start), n, reference, period, &g);
        if (c > 0.99 && std::abs (g - 1.0) < 0.05)
            ++matched;
    }
    EXPECT_GE (matched, 3) << matched << " of " << windows << " windows matched; the others "
                           << "hold silence or an underrun";
}
