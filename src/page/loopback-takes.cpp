#include "page/loopback-takes.h"

namespace page
{
PulseLoopbackTakes::PulseLoopbackTakes (std::function<int()> processId) : pageProcessId (std::move (processId)) {}

PulseLoopbackTakes::~PulseLoopbackTakes()
{
    stop();
}

LoopbackTakeSource::Started PulseLoopbackTakes::start (InputTap& tap, const juce::String& wantedDevice, bool addToInput,
                                                       bool browser)
{
    stop();

    Started started;
    InputTap* target = &tap;
    // Capture thread: hands the block on without waiting.
    auto onBlock = [target, addToInput] (const float* const* channels, int numChannels, int numFrames)
    {
        if (addToInput)
            target->queueDesktop (channels, numChannels, numFrames);
        else
            target->writeDesktop (channels, numChannels, numFrames);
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
        ok = loopback.startProcesses ([root] (int pid) { return platform::isProcessInTree (pid, root); }, onBlock,
                                      error);
        if (!ok && error.isEmpty())
            error = "Could not record the browser";
    }
    else
    {
        ok = loopback.startDevice (wantedDevice, onBlock, error);
        if (!ok && error.isEmpty())
            error = "Could not open Desktop Audio";
    }

    if (!ok)
    {
        started.error = error;
        return started;
    }

    recorder = target;
    started.ok = true;
    started.sampleRate = loopback.getSampleRate() > 0.0 ? loopback.getSampleRate() : 48000.0;
    started.channels = juce::jlimit (1, 2, loopback.getNumChannels());
    if (!addToInput)
        tap.takeChannelLimit.store (started.channels);
    tap.desktopRate.store (started.sampleRate);
    return started;
}

void PulseLoopbackTakes::stop()
{
    loopback.stop();
    if (recorder != nullptr)
        recorder->desktopMixOn.store (false);
    recorder = nullptr;
}
} // namespace page
