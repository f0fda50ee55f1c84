/*
 * Renders audio on a separate thread through a fully loaded output stage and requires that thread
 * to allocate nothing. The message side sets up the sources and devices first, then changes some
 * of them while blocks are being rendered. Each audio thread builds its buffers before it takes
 * its first count, renders under a CountingScope, and leaves the difference in a plain variable
 * that the test reads after the join. Further checks on peaks, gain reduction or call counts show
 * that sound really went through, so a stage that did nothing would fail.
 */
#include "../output-stage-fakes.h"
#include "arrange/arrange-player.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"

#include <gtest/gtest.h>

#include "rig/alloc/counting-allocator.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace fakes;

namespace
{
// Gives each test a stage prepared for 512 frames at 48 kHz. The JUCE runtime is declared before
// the stage, so it is constructed first and destroyed last, and outlives all that the stage holds.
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
    // Half a second of mono at 48 kHz: 24000 samples of a sine of about 76 Hz.
    auto beat = std::make_shared<juce::AudioBuffer<float>> (1, 24000);
    for (int i = 0; i < 24000; ++i)
        beat->setSample (0, i, std::sin (i * 0.01f) * 0.3f);
    stage.setBeat (beat, true, true, 0.8f, true);
    // The test drops its own reference, so it no longer keeps the buffer alive when the beat is
    // replaced mid-run.
    beat.reset();
    stage.setBeatSourceTempo (100);

    // Starts at -1 so that the check for 0 passes only if the audio thread got as far as storing
    // its result.
    long allocations = -1;
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            // The buffer and the random generator are made before the first count. The fixed seed
            // gives the same series of block sizes on each run with the same library.
            juce::AudioBuffer<float> block (2, 512);
            std::mt19937 random (7);
            std::uniform_int_distribution<int> size (1, 512);
            const long before = rig::alloc::thisThreadAllocations();
            const rig::alloc::CountingScope audioThread;
            for (int i = 0; i < 10000; ++i)
            {
                // Any length from 1 frame up to the prepared 512, so block edges keep shifting. At
                // an average of 256.5 frames, 10000 blocks come to about 53 seconds of audio.
                juce::AudioSourceChannelInfo info (&block, 0, size (random));
                stage.getNextAudioBlock (info);
                blocks.store (i + 1);
            }
            allocations = rig::alloc::thisThreadAllocations() - before;
        });
    // Waits for half of the 10000 blocks, so the beat has been in use for a long stretch before it
    // is taken away and the other half is there to render the change.
    while (blocks.load() < 5000)
        std::this_thread::yield();
    stage.setBeat (nullptr, false, true, 0.8f, false); // the beat handed over mid-run
    audio.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (looper.calls, 9000);
    // Comes after the join, when no block can still be running while the stage drains.
    stage.drainRetired();

    DeviceSettings off;
    stage.publishBusDevices (2, off, false);
    EXPECT_FALSE (stage.isBusActive (2));
    EXPECT_EQ (stage.getBusCompReduction (2), 0.0f);
    EXPECT_EQ (stage.getBusCompReduction (9), 0.0f);
}

// The previewed clip through every device of its chain, while the message thread pushes one
// device after another with resets, and the arrangement playing through its track chains: the
// audio thread allocates nothing.
TEST_F (OutputStageTest, TheClipChainAndTheArrangementRenderWithoutAllocating)
{
    DeviceSettings devices;
    devices.eq.on = true;
    devices.eq.bands[2].on = true;
    devices.eq.bands[2].db = 4.0f;
    devices.drive.driveOn = true;
    devices.drive.color.tapeOn = true;
    devices.comp.compOn = devices.deEss.deEssOn = true;
    devices.fx.reverb.on = devices.fx.delay.on = devices.fx.chorus.on = true;
    devices.fx.harmonizer.on = true;
    devices.glitch.glitchOn = true;
    devices.glitch.glitchKind = 4;
    devices.limiter.limitOn = true;
    stage.publishClipDevices (devices, true);
    ClipArpSettings arp;
    arp.on = arp.onClip = true;
    stage.setClipArp (arp, true);
    const auto sound = constantSound (0.3f, 48000, true);
    stage.setPreviewBuffer (sound, 48000.0, 0, 48000, 1.0);
    stage.setPreviewSource (sound, 48000.0);
    stage.setPreviewLooping (true);
    stage.startPreview();

    ArrangePlayer arrangement;
    stage.setArrangement (&arrangement);
    auto copy = std::make_unique<ArrangeSnapshot>();
    for (auto& t : copy->tracks)
    {
        t = devices;
        t.arp.on = true;
    }
    auto& slot = copy->slots[0];
    slot.active = true;
    slot.buffer = sound;
    slot.cropEnd = 48000;
    slot.lengthSeconds = 1.0;
    copy->slotCount = 1;
    copy->loopTo = 2.0; // the region again every second
    // Ownership passes to the arrangement here. The slot reference points into the moved snapshot,
    // so neither it nor copy may be used after this line.
    arrangement.publish (std::move (copy));
    arrangement.start();

    std::atomic<bool> done{false};
    std::thread message (
        [&]
        {
            // Walks the chain in order and wraps round, one device about every 200 microseconds,
            // so the pushes fall at varying points within the blocks.
            for (int i = 0; !done.load(); ++i)
            {
                const auto device = chainOrder[(size_t)(i % chainDeviceCount)];
                stage.publishClipDevice (device, devices, true);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    long allocations = -1;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            // This counter belongs to the calling thread, so what the message thread allocates
            // while it publishes does not enter the result.
            const long before = rig::alloc::thisThreadAllocations();
            const rig::alloc::CountingScope audioThread;
            for (int i = 0; i < 3000; ++i)
            {
                // Lengths climb from 256 to the prepared 512 and start over: i = 0 gives 256, i =
                // 256 gives 512 and i = 257 gives 256 again.
                juce::AudioSourceChannelInfo info (&block, 0, 256 + i % 257);
                stage.getNextAudioBlock (info);
            }
            allocations = rig::alloc::thisThreadAllocations() - before;
        });
    audio.join();
    // Set only after the audio thread has ended, so the pushes last through the whole render. It
    // must precede the message thread's join, or that loop would never finish.
    done = true;
    message.join();
    EXPECT_EQ (allocations, 0);
    // The sum is above zero as soon as either the compressor or the limiter has reduced the level;
    // the check does not need both.
    EXPECT_GT (stage.getClipCompReduction() + stage.getClipLimiterReduction(), 0.0f);
    EXPECT_GT (arrangement.getTrackPeak (0), 0.0f);
    // The arrangement is a local and dies before the fixture's stage, so the stage has to let go
    // of its pointer first.
    stage.setArrangement (nullptr);
}

// A device that gives blocks above the stage's prepared size, through the device callback with the
// input, the vocoder on the microphone and every instrument: nothing is allocated, and every frame
// of the block is rendered.
TEST_F (OutputStageTest, DeviceBlocksAboveThePreparedSizeRenderWithoutAllocating)
{
    ConstantSynth synth;
    ConstantDrums drums;
    ConstantSampler piano;
    PassLooper looper;
    stage.setKeyboardSynth (&synth);
    stage.setDrumRack (&drums);
    stage.setSampler (&piano);
    stage.setLooper (&looper);
    stage.setVocoder (1, 0, 0.8f, 0.4f, true, true);
    stage.setMetronome (128.0, true);
    stage.setAnalyzerListensToMic (true);

    InputTap recorder;
    recorder.takeChannelLimit = 2;
    recorder.recording = true;
    DeviceOutput output (stage, recorder);
    OutputStageInputHooks hooks (stage);
    output.setHooks (&hooks);

    // Stands in for hardware, so the test itself can call the callback with any block size.
    struct FakeDevice : juce::AudioIODevice
    {
        FakeDevice() : juce::AudioIODevice ("big blocks", "test") {}
        juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
        juce::StringArray getInputChannelNames() override { return {"In"}; }
        juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
        juce::Array<int> getAvailableBufferSizes() override { return {40000}; }
        int getDefaultBufferSize() override { return 40000; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; } // it promised less than it gives
        double getCurrentSampleRate() override { return 48000.0; }
        int getCurrentBitDepth() override { return 32; }
        // The value is a bit mask: 3 is binary 11, both outputs, and the 1 below is the single
        // input.
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 1; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    } device;
    // The callback learns the device's rate and its reported 512 frames before the first block, as
    // JUCE does with a real device.
    output.audioDeviceAboutToStart (&device);

    // 8192 and 8193 differ by one frame, to catch an error at that edge. The largest size fills
    // the 40000 frames of the buffers exactly, so a longer one would need larger buffers.
    const int sizes[] = {8192, 8193, 12000, 20000, 40000};
    juce::AudioBuffer<float> out (2, 40000), in (1, 40000);
    for (int i = 0; i < in.getNumSamples(); ++i)
        in.setSample (0, i, 0.3f * std::sin (0.05f * (float)i));
    long allocations = -1;
    int silentTails = 0;
    std::thread audio (
        [&]
        {
            const long before = rig::alloc::thisThreadAllocations();
            const rig::alloc::CountingScope audioThread;
            for (int round = 0; round < 4; ++round)
                for (const int n : sizes)
                {
                    // Wipes the last round's sound, which could otherwise pass for a rendered
                    // tail.
                    out.clear();
                    const float* inputs[1] = {in.getReadPointer (0)};
                    // Taken anew after clear(), because JUCE marks a cleared buffer as silent
                    // until a write pointer is asked for. With older pointers getMagnitude would
                    // answer 0 whatever had been written.
                    float* outputs[2] = {out.getWritePointer (0), out.getWritePointer (1)};
                    output.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, n, {});
                    // Looks at the last 512 frames over both channels: for n = 8193 these are
                    // frames 7681 to 8192. One silent channel alone does not count.
                    if (out.getMagnitude (0, n - 512, 512) == 0.0f)
                        ++silentTails;
                }
            allocations = rig::alloc::thisThreadAllocations() - before;
        });
    audio.join();
    // Follows the join, so no callback is running when the device stops and the hooks are
    // detached.
    output.audioDeviceStopped();
    output.setHooks (nullptr);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (silentTails, 0) << "the end of a long block was rendered";
    EXPECT_GT (recorder.takeRing.getFill(), 0) << "the input reached the take";
}
