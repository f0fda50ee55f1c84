#include "engine/engine.h"
#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// A device type with one output and two inputs whose device renders on a thread of its own, as a
// sound card's does: blocks of 64 frames, a short sleep apart. Every block is counted for the
// blocking locks, allocations and frees the render thread makes inside the callback.
struct RenderCounts
{
    std::atomic<long> blocks{0}, locks{0}, allocations{0}, frees{0};
    std::atomic<float> loudest{0.0f};
};

class ThreadedDevice final : public juce::AudioIODevice
{
public:
    ThreadedDevice (const juce::String& input, RenderCounts& countsToUse)
        : juce::AudioIODevice ("Threaded out", "Threaded"), inputName (input), counts (countsToUse)
    {
    }
    ~ThreadedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"In L", "In R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {block}; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger&, double, int) override
    {
        activeInputs = inputName.isNotEmpty() ? ins : juce::BigInteger();
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* next) override
    {
        stop();
        if (next == nullptr || !opened)
            return;
        next->audioDeviceAboutToStart (this);
        callback = next;
        running = true;
        thread = std::thread ([this] { render(); });
    }
    void stop() override
    {
        if (!thread.joinable())
            return;
        running = false;
        thread.join();
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return thread.joinable(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    void render()
    {
        float* outs[2] = {output.getWritePointer (0), output.getWritePointer (1)};
        const float* ins[2] = {input.getReadPointer (0), input.getReadPointer (1)};
        const int numInputs = activeInputs.isZero() ? 0 : 2;
        while (running.load())
        {
            const auto locksBefore = lockCount::blockingLocks();
            const auto allocationsBefore = rig::alloc::thisThreadAllocations();
            const auto freesBefore = rig::alloc::thisThreadFrees();
            {
                const lockCount::CountingScope countLocks;
                const rig::alloc::CountingScope countAllocations;
                callback->audioDeviceIOCallbackWithContext (ins, numInputs, outs, 2, block, {});
            }
            // Only this thread is flagged while it renders.
            counts.locks += lockCount::blockingLocks() - locksBefore;
            counts.allocations += rig::alloc::thisThreadAllocations() - allocationsBefore;
            counts.frees += rig::alloc::thisThreadFrees() - freesBefore;
            const auto peak = output.getMagnitude (0, 0, block);
            if (peak > counts.loudest.load())
                counts.loudest = peak;
            ++counts.blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    static constexpr int block = 64;
    juce::String inputName;
    RenderCounts& counts;
    juce::AudioBuffer<float> output{2, block}, input{2, block};
    juce::BigInteger activeInputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running{false};
    std::thread thread;
};

class ThreadedType final : public juce::AudioIODeviceType
{
public:
    explicit ThreadedType (RenderCounts& countsToUse) : juce::AudioIODeviceType ("Threaded"), counts (countsToUse) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool inputs) const override
    {
        return inputs ? juce::StringArray{"Mic one", "Mic two"} : juce::StringArray{"Threaded out"};
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return output.isNotEmpty() ? new ThreadedDevice (input, counts) : nullptr;
    }

private:
    RenderCounts& counts;
};

// A callback that notes a stop that comes while one of its blocks is still running.
struct Probe final : juce::AudioIODeviceCallback
{
    std::atomic<bool> inside{false};
    std::atomic<int> starts{0}, stops{0}, stopsInsideABlock{0};
    std::atomic<long> blocks{0};

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        inside = true;
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::fill (outputs[c], 0.5f, numSamples);
        // Long enough that a swap lands inside a block now and then.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (200);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        ++blocks;
        inside = false;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override
    {
        if (inside.load())
            ++stopsInsideABlock;
        ++stops;
    }
};

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

// The engine's callback as the program hands it to the device: a device rendering on its own thread
// goes on rendering while the message thread swaps the callback, holds the device manager's lock,
// and chooses one input after another; no block takes a blocking lock or allocates, and the
// callback swapped out is told it stopped only once the render has left it.
TEST (RenderHandover, TheRenderNeverWaitsWhileCallbacksSwapAndInputsAreChosen)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    RenderCounts counts;
    Engine engine (temp / "audio-device.xml");
    auto& manager = engine.getDeviceManager();
    manager.addRenderingType (std::make_unique<ThreadedType> (counts));
    engine.attachAudioOutput(); // as openAudioOutput does: before the device opens
    ASSERT_TRUE (manager.initialise (0, 2, nullptr, false).isEmpty());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    auto tone = makeSharedBuffer (2, 48000);
    for (int i = 0; i < tone->getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone->setSample (c, i, 0.25f * std::sin ((float)i * 0.05f));
    engine.getOutputStage().setPreviewSource (tone, 48000.0);
    engine.getOutputStage().setPreviewLooping (true);
    engine.getOutputStage().startPreview();
    pumpMessages (100);
    EXPECT_GT (counts.loudest.load(), 0.2f) << "the engine's preview reached the device";

    // The device manager's own lock, held as its setup changes and callbacks are added hold it.
    const auto before = counts.blocks.load();
    {
        const juce::ScopedLock held (manager.getAudioCallbackLock());
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    const auto duringHold = counts.blocks.load() - before;
    EXPECT_GT (duringHold, 0) << "the render waited for the device manager's lock";

    // Callbacks swapped while the device renders.
    Probe first, second;
    for (int i = 0; i < 200; ++i)
    {
        manager.setRenderCallback (i % 2 == 0 ? &first : &second);
        std::this_thread::sleep_for (std::chrono::microseconds (150 + 37 * (i % 7)));
        if (i % 50 == 49)
        {
            // What a dialog adds to the manager's list meanwhile is not in the render's way.
            Probe listed;
            manager.addAudioCallback (&listed);
            manager.removeAudioCallback (&listed);
        }
    }
    manager.setRenderCallback (nullptr);
    EXPECT_GT (first.blocks.load() + second.blocks.load(), 0);
    EXPECT_EQ (first.stopsInsideABlock.load() + second.stopsInsideABlock.load(), 0);
    EXPECT_EQ (first.starts.load(), first.stops.load());
    EXPECT_EQ (second.starts.load(), second.stops.load());
    EXPECT_EQ (first.starts.load(), 100);

    // Inputs chosen one after another: the device starts over with each, still through the
    // engine's callback.
    engine.attachAudioOutput();
    AudioDeviceSetup setup (manager, temp / "audio-device.xml");
    for (const auto* input : {"Mic one", "Mic two", "Mic one"})
    {
        const auto outcome = setup.openTakeInput (input);
        EXPECT_TRUE (outcome.succeeded()) << outcome.error;
        pumpMessages (30);
    }
    EXPECT_TRUE (setup.releaseTakeInput().isEmpty());
    counts.loudest = 0.0f;
    pumpMessages (100);
    EXPECT_GT (counts.loudest.load(), 0.2f) << "the engine's callback renders after the inputs changed";

    engine.getOutputStage().stopPreview();
    engine.removeAudioOutput();
    manager.closeAudioDevice();

    std::printf ("blocks %ld (%ld while the manager's lock was held 200 ms); blocking locks %ld, allocations %ld, "
                 "frees %ld on the render thread\n",
                 counts.blocks.load(), duringHold, counts.locks.load(), counts.allocations.load(), counts.frees.load());
    EXPECT_EQ (counts.locks.load(), 0);
    EXPECT_EQ (counts.allocations.load(), 0);
    EXPECT_EQ (counts.frees.load(), 0);
}
