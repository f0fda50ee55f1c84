/*
 * Puts a relay between an audio device and its owner, so that blocks go straight to one swappable
 * callback. Creating a device through the wrapped type yields a wrapper that starts the real
 * device with itself as callback. Each block then runs from the device's thread through the
 * wrapper into the hand-over, while starts and stops go to both the owner and the handed-over
 * callback. The two threads share an atomic callback pointer and a pair of block counters. A swap
 * publishes the new pointer first and then waits on the counters, so the old callback is stopped
 * only after its last block.
 */
#include "audio/render-handover.h"

#include "platform/sound-server-device.h"

#include <thread>

void RenderHandover::setCallback (juce::AudioIODeviceCallback* next)
{
    // Without this, handing over the current callback again would prepare it and then tell it that
    // it stopped, although it goes on rendering.
    if (next == callback.load())
        return;
    auto* device = playing.load();
    if (next != nullptr && device != nullptr)
        next->audioDeviceAboutToStart (device);
    auto* old = callback.exchange (next);
    waitForBlocksInFlight();
    if (old != nullptr && device != nullptr)
        old->audioDeviceStopped();
}

void RenderHandover::waitForBlocksInFlight() const noexcept
{
    // A block that began after the exchange above reads the new callback (both are sequentially
    // consistent), so only the ones begun before it are waited for.
    const auto begun = entered.load();
    // With entered at 8 and left at 7, one block is inside and the wait ends when left reaches 8.
    // A ninth block starting meanwhile does not prolong it, because begun was read once. The
    // acquire pairs with the release in renderBlock, so what the finished block wrote is visible
    // here.
    for (int spins = 0; left.load (std::memory_order_acquire) < begun; ++spins)
    {
        // The first 1000 turns only yield, as a block is usually short; after that, sleeping 1 ms
        // a turn keeps a long block from costing a busy core.
        if (spins < 1000)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
}

bool RenderHandover::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                  int numSamples, const juce::AudioIODeviceCallbackContext& context) noexcept
{
    // Must come before the callback is read. The other way round, a swap could fall between the
    // two steps: the waiter would miss this block and stop the old callback just before the block
    // enters it.
    entered.fetch_add (1);
    auto* target = callback.load();
    if (target != nullptr)
        target->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    // Counted without a target too; otherwise left would stay behind entered and
    // waitForBlocksInFlight would never return.
    left.fetch_add (1, std::memory_order_release);
    return target != nullptr;
}

void RenderHandover::deviceStarted (juce::AudioIODevice* device)
{
    // Set before the callback is prepared; from here until deviceStopped, setCallback prepares a
    // newcomer for this device itself.
    playing = device;
    if (auto* target = callback.load())
        target->audioDeviceAboutToStart (device);
}

void RenderHandover::deviceStopped()
{
    // The exchange lets one stop through per start, so a repeated stop does not reach the callback
    // twice.
    if (playing.exchange (nullptr) == nullptr)
        return;
    if (auto* target = callback.load())
        target->audioDeviceStopped();
}

void RenderHandover::deviceBlockChanged (juce::AudioIODevice* device)
{
    // The pointer compared is the wrapper, the same one deviceStarted was given. A null callback,
    // or one that is no LiveBlockListener, fails the cast and hears nothing.
    if (device == playing.load())
        if (auto* listener = dynamic_cast<LiveBlockListener*> (callback.load()))
            listener->deviceBlockChanged (device);
}

namespace
{
// The wrapped device, started with the relay in place of its owner's callback. Everything else is
// the wrapped device's own.
class HandoverDevice final : public juce::AudioIODevice, private juce::AudioIODeviceCallback
{
public:
    // The base class is initialised first, so the names are read before the pointer is moved into
    // inner.
    HandoverDevice (std::unique_ptr<juce::AudioIODevice> deviceToWrap, RenderHandover& handoverToUse)
        : juce::AudioIODevice (deviceToWrap->getName(), deviceToWrap->getTypeName()), inner (std::move (deviceToWrap)),
          handover (handoverToUse)
    {
    }

    ~HandoverDevice() override
    {
        // Stopping can call back into audioDeviceStopped, which uses owner and handover, so the
        // wrapped device goes while those members still exist.
        inner->stop();
        inner.reset();
    }

    juce::AudioIODevice& wrapped() const noexcept { return *inner; }

    bool changeBlockLive (int block)
    {
        if (!platform::changeSoundServerBlock (inner.get(), block))
            return false;
        // The owner reads the new size as at a start (the device manager keeps its setup so).
        if (auto* ownerCallback = owner.load())
            ownerCallback->audioDeviceAboutToStart (this);
        // The handed-over callback gets this notice in place of another audioDeviceAboutToStart,
        // as it goes on playing.
        handover.deviceBlockChanged (this);
        return true;
    }

    juce::StringArray getOutputChannelNames() override { return inner->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return inner->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return inner->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override { return inner->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override { return inner->getDefaultBufferSize(); }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        return inner->open (ins, outs, rate, block);
    }
    void close() override { inner->close(); }
    bool isOpen() override { return inner->isOpen(); }

    void start (juce::AudioIODeviceCallback* ownerCallback) override
    {
        if (ownerCallback == nullptr)
        {
            stop();
            return;
        }
        // Stored before the wrapped device starts, because starting calls audioDeviceAboutToStart,
        // which looks the owner up. It stays set after a stop, so the stop notice can still reach
        // it.
        owner = ownerCallback;
        inner->start (this);
    }
    void stop() override { inner->stop(); }
    bool isPlaying() override { return inner->isPlaying(); }
    juce::String getLastError() override { return inner->getLastError(); }
    int getCurrentBufferSizeSamples() override { return inner->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return inner->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return inner->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return inner->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return inner->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return inner->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return inner->getInputLatencyInSamples(); }
    bool hasControlPanel() const override { return inner->hasControlPanel(); }
    bool showControlPanel() override { return inner->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool on) override { return inner->setAudioPreprocessingEnabled (on); }
    int getXRunCount() const noexcept override { return inner->getXRunCount(); }

private:
    // The device's own thread, block by block: the handed-over callback, without a lock, or
    // silence. The owner (the device manager, whose list it would render under its lock) hears
    // only of starts, stops and errors.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override
    {
        if (handover.renderBlock (inputs, numInputs, outputs, numOutputs, numSamples, context))
            return;
        // renderBlock left the buffers untouched, so they are cleared here; a channel pointer may
        // be null.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override
    {
        // The owner is given this wrapper, not the wrapped device, so it sees the same device it
        // opened. It hears of the start before the handed-over callback does; a stop runs in the
        // reverse order.
        if (auto* ownerCallback = owner.load())
            ownerCallback->audioDeviceAboutToStart (this);
        handover.deviceStarted (this);
    }

    void audioDeviceStopped() override
    {
        handover.deviceStopped();
        if (auto* ownerCallback = owner.load())
            ownerCallback->audioDeviceStopped();
    }

    void audioDeviceError (const juce::String& message) override
    {
        if (auto* ownerCallback = owner.load())
            ownerCallback->audioDeviceError (message);
    }

    std::unique_ptr<juce::AudioIODevice> inner;
    RenderHandover& handover;
    std::atomic<juce::AudioIODeviceCallback*> owner{nullptr};
};

class HandoverDeviceType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    HandoverDeviceType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap, RenderHandover& handoverToUse)
        : juce::AudioIODeviceType (typeToWrap->getTypeName()), inner (std::move (typeToWrap)), handover (handoverToUse)
    {
        inner->addListener (this);
    }

    // Runs before inner is destroyed, while there is still a type to unregister from.
    ~HandoverDeviceType() override { inner->removeListener (this); }

    void scanForDevices() override { inner->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return inner->getDeviceNames (wantInputNames);
    }
    int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // The wrapped type knows only the devices it made itself, so the wrapper is taken off
        // before asking.
        return inner->getIndexOfDevice (deviceBehindHandover (device), asInput);
    }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        std::unique_ptr<juce::AudioIODevice> device (inner->createDevice (outputName, inputName));
        if (device == nullptr)
            return nullptr;
        // The caller owns the returned wrapper, which owns the real device. It keeps a reference
        // to the hand-over, which therefore has to outlive it.
        return new HandoverDevice (std::move (device), handover);
    }

private:
    // Listeners register with this wrapper, so a list change reported by the wrapped type is
    // passed on to them.
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> inner;
    RenderHandover& handover;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> renderThroughHandover (std::unique_ptr<juce::AudioIODeviceType> type,
                                                                RenderHandover& handover)
{
    if (type == nullptr)
        return nullptr;
    return std::make_unique<HandoverDeviceType> (std::move (type), handover);
}

juce::AudioIODevice* deviceBehindHandover (juce::AudioIODevice* device) noexcept
{
    // A null device fails the cast and comes back as null.
    if (auto* wrapper = dynamic_cast<HandoverDevice*> (device))
        return &wrapper->wrapped();
    return device;
}

bool changeBlockLive (juce::AudioIODevice* device, int block)
{
    auto* wrapper = dynamic_cast<HandoverDevice*> (device);
    // Checked left to right: a device of another type, or one that is not playing, gives false
    // before any change is tried.
    return wrapper != nullptr && wrapper->isPlaying() && wrapper->changeBlockLive (block);
}
