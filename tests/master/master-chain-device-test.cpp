// The master chain played: the output stage plays a looped noise beat through an EQ chain and
// the program's device callback on ALSA's "default" device into the test daemon's null sink.
// What the callback handed the device, on the program's own clock, is the same chain run offline.
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "fx/master-chain.h"
#include "master/chain-presets.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/pulse-daemon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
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
    stage.setTempo (120.0);
    stage.setBeatSourceTempo (120);
    InputTap input;
    DeviceOutput output (stage, input);
    rig::LiveOutput live;
    live.attach (output);

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const auto error = device->open ({}, outputs, rate, 1024);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ ((int)device->getCurrentSampleRate(), rate);
    device->start (&output);
    stage.getMasterChain().setSettings (settings);
    stage.setBeat (beat, true, true, 1.0f, true);
    const bool pulled = live.waitForFrames (rate * 2);
    device->stop();
    device->close();
    live.detach();
    ASSERT_TRUE (live.neverWaited());
    if (!pulled)
        GTEST_SKIP() << "the device was too late to judge: " << live.describe();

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

    // What the device callback handed the device is the offline chain, on the program's own
    // clock: every tenth of a second of the last second, each on its own, so that a block lost
    // anywhere in it shows.
    const int have = live.framesCollected();
    ASSERT_GT (have, rate * 3 / 2);
    const int n = 4800;
    for (int start = have - rate; start + n <= have; start += n)
    {
        double gain = 0.0;
        EXPECT_GT (bestCorrelation (live.rendered().getReadPointer (0, start), n, reference, period, &gain), 0.999)
            << "at frame " << start << " of " << have;
        EXPECT_NEAR (gain, 1.0, 0.02) << "at frame " << start;
    }
}
