#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace platform
{
// Records one source of the sound server (a microphone or line input) on a stream of its own,
// apart from the output device. Blocks go to a callback on the sound server's loop thread, each
// with the latest time (juce::Time::getMillisecondCounterHiRes) its first frame can have been
// captured: when it was handed over, less the frames waiting before it. The callback must not
// block.
class PulseInput
{
public:
    using BlockCallback =
        std::function<void (const float* const* channels, int numChannels, int numFrames, double firstFrameMs)>;

    PulseInput();
    ~PulseInput(); // stops

    // Records the named source (its name or description), or the server's default source when
    // sourceName is empty, as float frames at the given rate (the server converts); one or two
    // channels as the source has them. False with a sentence in error when it cannot start.
    bool start (const juce::String& sourceName, double sampleRate, BlockCallback onBlock, juce::String& error);

    // Returns once no callback runs any more.
    void stop();
    bool isRunning() const noexcept;

    double getSampleRate() const noexcept { return rate; }
    int getNumChannels() const noexcept { return channels; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    double rate = 0.0;
    int channels = 0;
};
} // namespace platform
