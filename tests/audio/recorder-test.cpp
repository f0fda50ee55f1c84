/*
 * Follows recorded sound from the device callback to a finished take. Blocks of numbered samples
 * go through InputTap or DeviceOutput into the tap's TakeRing, and the tests either read that ring
 * directly or let a TakeBuilder drain it. Gain, pause, channel limit and the choice between voice
 * and raw input are switches on the tap and the hooks, set before a block and judged by the ring's
 * fill and sample values. Two tests run the audio side on a thread of its own, one to count
 * allocations and one to change switches while it runs.
 */
#include "audio/recorder.h"
#include "audio/recording-takes.h"

#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Test input in which each sample names its place: start + frame + 1000 * channel, so frame 3 of
// channel 1 is 1003. Past 1000 frames the two channels' values overlap.
struct Block
{
    juce::AudioBuffer<float> buffer;
    Block (int channels, int frames, float start = 0.0f) : buffer (channels, frames)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, start + (float)i + 1000.0f * (float)ch);
    }
    const float* const* channels() const { return buffer.getArrayOfReadPointers(); }
};

// Empties the ring and returns one channel. The read takes both channels out together, so a second
// call for the other channel finds nothing. The buffer has two channels, so channel must be 0 or
// 1.
std::vector<float> drainChannel (TakeRing& ring, int channel)
{
    juce::AudioBuffer<float> out (2, ring.getCapacity());
    const auto n = ring.read (out, ring.getFill());
    return {out.getReadPointer (channel), out.getReadPointer (channel) + n};
}
} // namespace

TEST (TakeRing, HoldsCapacityLessOneAndWrapsInTwoRuns)
{
    TakeRing ring (8);
    Block block (2, 10);
    EXPECT_EQ (ring.write (block.channels(), 2, 10), 7); // one frame stays empty
    EXPECT_EQ (ring.getFreeSpace(), 0);

    juce::AudioBuffer<float> out (2, 5);
    EXPECT_EQ (ring.read (out, 5), 5);
    Block more (2, 4, 100.0f);
    // Two old frames are left after reading five, so five places are free and all four new frames
    // fit, which makes the six read next.
    EXPECT_EQ (ring.write (more.channels(), 2, 4), 4); // runs to the end, then from frame 0
    const auto left = drainChannel (ring, 0);
    ASSERT_EQ (left.size(), 6u);
    EXPECT_EQ (left[0], 5.0f);
    EXPECT_EQ (left[1], 6.0f); // the first block's frames 5 and 6
    EXPECT_EQ (left[2], 100.0f);
    EXPECT_EQ (left[5], 103.0f);
}

TEST (InputTap, GainRulesAndChannelLimit)
{
    struct Case
    {
        float inputGain;
        bool unity;
        // A negative argument leaves the scale to inputGain and unity; 0 or more would be an
        // explicit gain.
        float argument;
        float expectedScale;
    };
    const Case cases[] = {
        {0.0004f, false, -1.0f, 0.0f},                            // at or below 0.0005: silence
        {0.9996f, false, -1.0f, 1.0f},                            // at or above 0.9995: unchanged
        {0.5f, false, -1.0f, 0.5f},    {0.5f, true, -1.0f, 1.0f}, // unity gain ignores the input gain
        {0.5f, false, 0.25f, 0.25f},                              // an explicit gain wins
    };
    for (const auto& c : cases)
    {
        InputTap tap;
        tap.inputGain = c.inputGain;
        tap.unityGain = c.unity;
        // The block has two channels and only one is kept. The fill counts frames, not samples, so
        // it is still 16.
        tap.takeChannelLimit = 1;
        Block block (2, 16);
        tap.write (block.channels(), 2, 16, c.argument);
        EXPECT_EQ (tap.takeRing.getFill(), 16);
        const auto left = drainChannel (tap.takeRing, 0);
        // Frame 3 holds 3.0, so a gain of 0.5 gives 1.5. The two limits show as well: 0.0004 must
        // give 0 and not 0.0012, and 0.9996 must give 3 and not 2.9988.
        EXPECT_FLOAT_EQ (left[3], 3.0f * c.expectedScale) << "gain " << c.inputGain;
    }

    InputTap tap;
    tap.takeChannelLimit = 2;
    tap.paused = true;
    Block block (2, 16);
    tap.write (block.channels(), 2, 16, 1.0f);
    EXPECT_EQ (tap.takeRing.getFill(), 0) << "paused drops the block";
    tap.paused = false;
    tap.write (block.channels(), 2, 16, 1.0f);
    // Frame 1 of channel 1 is 1 + 1000, so this also shows that a limit of 2 keeps the second
    // channel.
    EXPECT_FLOAT_EQ (drainChannel (tap.takeRing, 1)[1], 1001.0f);
}

TEST (InputTap, DesktopMixResamplesAndKeepsThePhase)
{
    InputTap tap;
    tap.prepareDesktopMix (48000.0);
    tap.desktopRate = 44100.0;
    tap.desktopMixOn = true;
    Block desktop (2, 1000);
    tap.queueDesktop (desktop.channels(), 2, 1000);
    ASSERT_EQ (tap.getDesktopQueueFill(), 1000);

    juce::AudioBuffer<float> block (2, 480);
    // Cleared first, so the samples compared below are the desktop sound alone.
    block.clear();
    tap.mixDesktop (block, 480);
    // 480 frames at 44100/48000 span 441 desktop frames: 443 needed, 441 consumed.
    EXPECT_EQ (tap.getDesktopQueueFill(), 1000 - 441);
    // 480 * 44100 / 48000 is exactly 441, so no fraction of a frame is carried into the next
    // block.
    EXPECT_NEAR (tap.getDesktopPhase(), 0.0, 1e-9);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.0f);
    // Output frame 100 falls at desktop position 91.875, between two frames. On a straight ramp,
    // linear interpolation gives 91.875 itself.
    EXPECT_NEAR (block.getSample (0, 100), 100.0f * 44100.0f / 48000.0f, 1e-3);
    EXPECT_NEAR (block.getSample (1, 100), 1000.0f + 100.0f * 44100.0f / 48000.0f, 1e-3);

    // A queue holding 0.5 s is trimmed to 0.04 s before mixing.
    InputTap late;
    late.prepareDesktopMix (48000.0);
    late.desktopRate = 48000.0;
    late.desktopMixOn = true;
    Block half (2, 24000);
    late.queueDesktop (half.channels(), 2, 24000);
    juce::AudioBuffer<float> one (2, 100);
    one.clear();
    late.mixDesktop (one, 100);
    // 0.04 s at 48000 Hz is 1920 frames. At equal rates the block then uses 100 of them, leaving
    // 1820.
    EXPECT_EQ (late.getDesktopQueueFill(), 1920 - 100);
}

TEST (InputTap, AudioThreadWritesNeverAllocate)
{
    InputTap tap;
    tap.prepareDesktopMix (48000.0);
    tap.desktopRate = 44100.0;
    tap.takeChannelLimit = 2;
    tap.recording = true;
    // The buffers are made here, before the counting scope opens on the audio thread, so only the
    // tap's own work is counted.
    Block block (2, 512), desktop (2, 441);
    juce::AudioBuffer<float> out (2, 512);
    float* outputs[] = {out.getWritePointer (0), out.getWritePointer (1)};
    juce::AudioIODeviceCallbackContext context;

    std::thread audio (
        [&]
        {
            // Frees count too: a buffer the audio thread drops must go back instead.
            const rig::alloc::CountingScope audioThread;
            for (int i = 0; i < 2000; ++i)
            {
                // Alternates so that callbacks run both with and without the desktop mix.
                tap.desktopMixOn = (i % 2) == 0;
                tap.queueDesktop (desktop.channels(), 2, 441);
                tap.audioDeviceIOCallbackWithContext (block.channels(), 2, outputs, 2, 512, context);
                tap.writeDesktop (desktop.channels(), 2, 441);
                if (tap.takeRing.getFill() > 100000)
                    tap.takeRing.commitRead (tap.takeRing.getFill()); // stand-in reader keeps room
            }
        });
    audio.join();
    EXPECT_EQ (rig::alloc::allocations() + rig::alloc::frees(), 0);
}

TEST (TakeBuilder, LimitHoldsExactFramesAndDropsTheRest)
{
    InputTap tap;
    tap.takeChannelLimit = 1;
    TakeBuilder builder;
    // The limit is 2 s * 1000 Hz = 2000 frames. The second block of 1500 therefore adds only 500,
    // and 1000 are dropped.
    builder.begin ("in-test", 1000.0, 1, 2.0); // 2 s at 1000 Hz
    Block block (1, 1500);
    tap.write (block.channels(), 1, 1500, 1.0f);
    auto drained = builder.drain (tap.takeRing);
    EXPECT_FALSE (drained.full);
    EXPECT_EQ (builder.getFrames(), 1500);
    tap.write (block.channels(), 1, 1500, 1.0f);
    drained = builder.drain (tap.takeRing);
    EXPECT_TRUE (drained.full);
    EXPECT_EQ (builder.getFrames(), 2000);
    EXPECT_EQ (tap.takeRing.getFill(), 0) << "frames past the limit are read and dropped";
    auto audio = builder.copyAudio();
    ASSERT_NE (audio, nullptr);
    EXPECT_EQ (audio->getNumSamples(), 2000);
    // Frame 1501 is frame 1 of the second block, so the drains join without a gap or a repeat.
    EXPECT_FLOAT_EQ (audio->getSample (0, 1501), 1.0f);
    EXPECT_EQ (builder.getLivePeaks().size(), 6u + 2u); // 1500 = 5 full groups + 1, then 500 = 2 groups
}

TEST (TakeSources, NamesIdsAndWantedDevice)
{
    EXPECT_EQ (TakeSources::wantedLoopbackDevice ("Speakers Loopback (Realtek Audio)"), "Realtek Audio");
    EXPECT_EQ (TakeSources::wantedLoopbackDevice ("Mic (Realtek)"), "");
    // Empty brackets name no device, so the result is empty, as it is for a name without
    // "Loopback".
    EXPECT_EQ (TakeSources::wantedLoopbackDevice ("loopback ()"), "");
    EXPECT_TRUE (TakeSources::isLoopbackInput ("", true));
    EXPECT_FALSE (TakeSources::isLoopbackInput ("", false));
    // The name is compared with its case: "Browser" counts as loopback, "browser" does not.
    EXPECT_TRUE (TakeSources::isLoopbackInput ("Browser", false));
    EXPECT_FALSE (TakeSources::isLoopbackInput ("browser", false));
    EXPECT_EQ (TakeSources::clipName ("Mic", true), "Mic + Desktop");
    EXPECT_EQ (TakeSources::clipName ("", false), "Desktop Audio");
    const auto id = TakeSources::makeTakeId();
    EXPECT_TRUE (id.startsWith ("in-"));
    // The prefix has 3 characters and the rest 36, the length of a UUID written with dashes.
    EXPECT_EQ (id.length(), 3 + 36);
    EXPECT_EQ (id, id.toLowerCase());
}

#include "audio/device-callback.h"

namespace
{
// Hooks whose answers the test sets by hand. liveFrames tells what happened last: -1 for no call
// yet, 0 for cleared, otherwise the length of the block handed over.
struct FakeHooks : DeviceInputHooks
{
    bool vocoder = false, tuned = false;
    int liveFrames = -1, voiceCount = 0;
    juce::AudioBuffer<float> voice{2, 64};
    void setLiveInput (const float* const*, int, int numFrames) noexcept override { liveFrames = numFrames; }
    void clearLiveInput() noexcept override { liveFrames = 0; }
    bool vocoderUsesMic() const noexcept override { return vocoder; }
    bool pitchCorrectorOn() const noexcept override { return tuned; }
    // Points the caller at voice without copying, so voiceCount must not exceed its 64 frames. A
    // count of 0 means there is no voice for this block.
    int getVocodedInput (const float* const*& channels) noexcept override
    {
        channels = voice.getArrayOfReadPointers();
        return voiceCount;
    }
};

struct Silence : juce::AudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { info.clearActiveBufferRegion(); }
};
} // namespace

TEST (DeviceOutput, RecordPathsPerBlock)
{
    Silence silence;
    InputTap tap;
    tap.takeChannelLimit = 2;
    tap.inputGain = 0.5f;
    DeviceOutput output (silence, tap);
    FakeHooks hooks;
    output.setHooks (&hooks);
    Block input (2, 64);
    juce::AudioBuffer<float> out (2, 64);
    float* outputs[] = {out.getWritePointer (0), out.getWritePointer (1)};
    juce::AudioIODeviceCallbackContext context;
    // Captures by reference, so a switch changed between two calls takes effect in the next block.
    // The ring is emptied between the recording steps, so each fill comes from one block.
    auto block = [&] { output.audioDeviceIOCallbackWithContext (input.channels(), 2, outputs, 2, 64, context); };

    block();
    EXPECT_EQ (tap.takeRing.getFill(), 0) << "nothing while no take records";
    EXPECT_EQ (hooks.liveFrames, 0) << "the live input is for one block only";
    // The right channel peaks at 1063, or 531.5 at the input gain of 0.5, so passing 1000 shows
    // that the meter sees the input before the gain.
    EXPECT_GT (tap.inputMeter.take().right, 1000.0f);

    tap.recording = true;
    block();
    EXPECT_FLOAT_EQ (drainChannel (tap.takeRing, 0)[10], 5.0f) << "the input at the input gain";

    hooks.vocoder = true;
    hooks.voiceCount = 32;
    hooks.voice.clear();
    hooks.voice.setSample (0, 3, 0.25f);
    block();
    const auto voiced = drainChannel (tap.takeRing, 0);
    // 32 frames and not the callback's 64, so the take got the voice and not the raw input.
    ASSERT_EQ (voiced.size(), 32u);
    EXPECT_FLOAT_EQ (voiced[3], 0.25f) << "the voice at unity gain";
    // The voice is recorded at unity without touching the shared switch, which belongs to whoever
    // starts the take.
    EXPECT_FALSE (tap.unityGain.load());

    hooks.voiceCount = 0;
    block();
    EXPECT_EQ (tap.takeRing.getFill(), 64) << "no voice: the raw input instead";
    tap.takeRing.clear();

    tap.outputFeeds = true;
    block();
    EXPECT_EQ (tap.takeRing.getFill(), 0) << "a Resample take records no device input";
    // hooks is declared after output and so destroyed before it. Detaching it first leaves output
    // no pointer to a dead object.
    output.setHooks (nullptr);
}

// The message thread switches a take's desktop mix and unity gain (as a take starts or ends) while
// the device thread writes vocoded voice blocks: every switch it makes stays made.
TEST (DeviceOutput, AVoiceBlockKeepsTheSwitchesTheMessageThreadSets)
{
    Silence silence;
    InputTap tap;
    tap.recording = true;
    DeviceOutput output (silence, tap);
    FakeHooks hooks;
    hooks.vocoder = true;
    hooks.voiceCount = 64;
    hooks.voice.clear();
    output.setHooks (&hooks);

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread audio (
        [&]
        {
            Block input (2, 64);
            juce::AudioBuffer<float> out (2, 64);
            float* outputs[] = {out.getWritePointer (0), out.getWritePointer (1)};
            juce::AudioIODeviceCallbackContext context;
            while (running.load())
            {
                output.audioDeviceIOCallbackWithContext (input.channels(), 2, outputs, 2, 64, context);
                // Keeps the ring from filling up, so the voice blocks go on being written for the
                // whole run.
                tap.takeRing.commitRead (tap.takeRing.getFill()); // the drain, here on this thread
                blocks.fetch_add (1);
            }
        });

    int undone = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const bool on = i % 2 == 0;
        tap.desktopMixOn.store (on);
        tap.unityGain.store (on);
        // Waits for two finished blocks because the first may have started before the switches
        // were set. The second ran wholly after them, so a device thread that puts an old value
        // back has had its chance.
        for (const long seen = blocks.load(); blocks.load() < seen + 2;)
            std::this_thread::yield();
        if (tap.desktopMixOn.load() != on || tap.unityGain.load() != on)
            ++undone;
    }
    running = false;
    // The thread must have ended before the hooks are detached, since its callbacks use them.
    audio.join();
    output.setHooks (nullptr);
    EXPECT_EQ (undone, 0) << "switches put back by the device thread";
}
