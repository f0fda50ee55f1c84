#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform
{
// Records one source of the sound server (a microphone or line input) on a record stream of its
// own, on the program's one connection to the server, in blocks of a few milliseconds. Blocks go
// to a callback on the server's loop thread, each with the time (juce::Time's hi-res milliseconds)
// its first frame was captured, as the server's timing information dates it. The callback must
// not block. A stream that the server's going away ended starts again once it is back.
class PulseInput
{
public:
    using BlockCallback =
        std::function<void (const float* const* channels, int numChannels, int numFrames, double firstFrameMs)>;

    PulseInput();
    ~PulseInput(); // stops

    // Records the named source (its name or description), or the server's default source when
    // sourceName is empty, as float frames at the given rate (the server converts); one or two
    // channels as the source has them. Returns at once, the stream connecting on the server's
    // loop; false with a sentence in error when the server or the source is not there.
    bool start (const juce::String& sourceName, double sampleRate, BlockCallback onBlock, juce::String& error);

    // Returns once no callback runs any more.
    void stop();
    bool isRunning() const noexcept;

    double getSampleRate() const noexcept { return rate; }
    int getNumChannels() const noexcept { return channels; }
    // The frames the server is asked to hand over at a time.
    int getFragmentFrames() const noexcept { return fragment.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    double rate = 0.0;
    int channels = 0;
    std::atomic<int> fragment{0};
};
} // namespace platform
