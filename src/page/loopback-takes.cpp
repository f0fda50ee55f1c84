/*
 * Runs desktop and browser takes: start opens a capture of a device or of a process tree and
 * routes its blocks to the given InputTap, and stop ends it. When the program plays on the
 * captured device, blocks pass through a ClickRemover first, whose output goes to the same deliver
 * function. The capture thread sees the remover only through the atomic activeRemover, so that
 * pointer is set once the remover is ready and cleared before it is destroyed.
 */
#include "page/loopback-takes.h"

namespace page
{
PulseLoopbackTakes::PulseLoopbackTakes (std::function<int()> processId) : pageProcessId (std::move (processId)) {}

PulseLoopbackTakes::~PulseLoopbackTakes()
{
    // Ends the capture thread while the members its callbacks use still exist.
    stop();
}

LoopbackTakeSource::Started PulseLoopbackTakes::start (InputTap& tap, const juce::String& wantedDevice, bool addToInput,
                                                       bool browser)
{
    // A take still running ends with its own recorder and remover. That writes lastRemoval, so the
    // reset has to come after it.
    stop();
    lastRemoval = {};

    Started started;
    InputTap* target = &tap;
    // Capture thread: hands the block on without waiting.
    auto deliver = [target, addToInput] (const float* const* channels, int numChannels, int numFrames)
    {
        if (addToInput)
            target->queueDesktop (channels, numChannels, numFrames);
        else
            target->writeDesktop (channels, numChannels, numFrames);
    };
    auto onBlock = [this, deliver] (const float* const* channels, int numChannels, int numFrames)
    {
        // Looked up for each block. With a remover the block is not delivered here, because the
        // remover's own callback does that; mono passes null as the right channel.
        if (auto* clicks = activeRemover.load())
            clicks->process (channels[0], numChannels > 1 ? channels[1] : nullptr, numFrames, removerRate);
        else
            deliver (channels, numChannels, numFrames);
    };

    juce::String error;
    bool ok = false;
    if (browser)
    {
        const int root = pageProcessId ? pageProcessId() : 0;
        if (root <= 0)
        {
            started.error = "Open a page in the browser, then Record.";
            return started;
        }
        // The root id is copied into the test, so the take keeps to the tree it began with.
        ok = loopback.startProcesses ([root] (int pid) { return platform::isProcessInTree (pid, root); }, onBlock,
                                      error);
        if (!ok && error.isEmpty())
            error = "Could not record the browser";
    }
    else
    {
        // The program's own clicks come back in a take of the device it plays on: the remover
        // is there before the first block, which may already hold one.
        auto removeOwnClicks = [this, deliver] (double rate, int channels, bool ownStreamPlays)
        {
            // No clicks of ours can be in this device's sound, so activeRemover stays null and
            // blocks go straight to deliver.
            if (!ownStreamPlays)
                return;
            remover =
                std::make_unique<ClickRemover> (ClickReference::shared(),
                                                [deliver, channels] (const float* left, const float* right, int frames)
                                                {
                                                    const float* pair[2] = {left, right};
                                                    deliver (pair, channels > 1 ? 2 : 1, frames);
                                                });
            // Set before the pointer is published: a capture thread that sees the remover then
            // also sees its rate.
            removerRate = rate;
            activeRemover.store (remover.get());
        };
        ok = loopback.startDevice (wantedDevice, onBlock, error, removeOwnClicks);
        if (!ok && error.isEmpty())
            error = "Could not open Desktop Audio";
    }

    if (!ok)
    {
        // The remover may have been built before the start failed. The pointer is cleared first,
        // then the object goes.
        activeRemover.store (nullptr);
        remover.reset();
        started.error = error;
        return started;
    }

    recorder = target;
    started.ok = true;
    started.sampleRate = loopback.getSampleRate() > 0.0 ? loopback.getSampleRate() : 48000.0;
    // Held to mono or stereo: 6 reported channels become 2, and 0 becomes 1.
    started.channels = juce::jlimit (1, 2, loopback.getNumChannels());
    if (!addToInput)
        tap.takeChannelLimit.store (started.channels);
    tap.desktopRate.store (started.sampleRate);
    return started;
}

void PulseLoopbackTakes::stop()
{
    loopback.stop();
    // The capture thread has ended: nothing reads the remover any more, and what it held back
    // goes to the take now.
    activeRemover.store (nullptr);
    if (remover != nullptr)
    {
        // This can still send samples through deliver, so the tap given to start must outlive the
        // take.
        remover->finish();
        lastRemoval = {true, remover->isLocked(), remover->isDisabled(), remover->getLag(), remover->getGain()};
    }
    remover.reset();
    if (recorder != nullptr)
        recorder->desktopMixOn.store (false);
    recorder = nullptr;
}
} // namespace page
