#include "../output-stage-fakes.h"
#include "audio/output-stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

// Counts allocations made by the thread flagged as the audio thread. This file is its own test
// program, so its operator new replaces no other test's.
namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> audioAllocations{0};
} // namespace

namespace allocCount
{
void flagThisThread (bool on) noexcept
{
    onAudioThread = on;
}
long allocationsSeen() noexcept
{
    return audioAllocations.load();
}
} // namespace allocCount

void* operator new (std::size_t size)
{
    if (onAudioThread)
        audioAllocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

using namespace fakes;

namespace
{
class OutputStageTest : public ::testing::Test
{
protected:
    void SetUp() override { stage.prepareToPlay (512, 48000.0); }
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
};
} // namespace

TEST_F (OutputStageTest, RendersWithoutAllocatingOverLongRuns)
{
    ConstantSynth synth;
    ConstantDrums drums;
    ConstantSampler piano;
    PassLooper looper;
    stage.setKeyboardSynth (&synth);
    stage.setDrumRack (&drums);
    stage.setSampler (&piano);
    stage.setLooper (&looper);

    DeviceSettings devices;
    devices.eq.on = true;
    devices.eq.bands[0].on = true;
    devices.eq.bands[0].db = 3.0f;
    devices.comp.compOn = true;
    devices.limiter.limitOn = true;
    devices.fx.reverb.on = true;
    devices.drive.driveOn = true;
    devices.glitch.glitchOn = true;
    devices.glitch.glitchKind = 1;
    devices.arp.on = true;
    for (int b = 0; b < OutputStage::numBuses; ++b)
    {
        stage.publishBusDevices (b, devices, true);
        EXPECT_TRUE (stage.isBusActive (b));
    }
    stage.setVocoder (3, 0, 0.8f, 0.4f, true, true);
    stage.setMetronome (128.0, true);
    auto beat = std::make_shared<juce::AudioBuffer<float>> (1, 24000);
    for (int i = 0; i < 24000; ++i)
        beat->setSample (0, i, std::sin (i * 0.01f) * 0.3f);
    stage.setBeat (beat, true, true, 0.8f, true);
    beat.reset();
    stage.setBeatSourceTempo (100);

    long allocations = -1;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            std::mt19937 random (7);
            std::uniform_int_distribution<int> size (1, 512);
            onAudioThread = true;
            for (int i = 0; i < 10000; ++i)
            {
                juce::AudioSourceChannelInfo info (&block, 0, size (random));
                stage.getNextAudioBlock (info);
                if (i == 5000)
                    stage.setBeat (nullptr, false, true, 0.8f, false); // hand-over mid-run (same thread here)
            }
            onAudioThread = false;
            allocations = audioAllocations.load();
        });
    audio.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (looper.calls, 9000);
    stage.drainRetired();

    DeviceSettings off;
    stage.publishBusDevices (2, off, false);
    EXPECT_FALSE (stage.isBusActive (2));
    EXPECT_EQ (stage.getBusCompReduction (2), 0.0f);
    EXPECT_EQ (stage.getBusCompReduction (9), 0.0f);
}
