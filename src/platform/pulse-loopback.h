#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace platform
{
// Records what the sound server plays: either everything on one playback
// device (its monitor), or only the streams of chosen processes. Blocks are
// handed to a callback on a capture thread of this class; the callback must
// not block (it feeds a recorder's lock-free ring).
class PulseLoopback
{
public:
    // Channel pointers are valid only during the call.
    using BlockCallback = std::function<void (const float* const* channels, int numChannels, int numFrames)>;

    PulseLoopback();
    ~PulseLoopback();

    // Records the monitor of the playback device whose name or description
    // contains wantedDevice (ignoring case), or of the default device when
    // wantedDevice is empty or matches none. Mono devices give one channel,
    // others two. False with a sentence in error when it cannot start.
    // beforeStreaming, when given, is called on the calling thread once the device is chosen and
    // before its first block can come: with its rate, its channels, and whether this process
    // itself plays on it (a desktop take of the device the program's output goes to).
    using BeforeStreaming = std::function<void (double sampleRate, int numChannels, bool ownStreamPlays)>;
    bool startDevice (const juce::String& wantedDevice, BlockCallback onBlock, juce::String& error,
                      BeforeStreaming beforeStreaming = {});

    // Records only the streams played by processes for which belongs(pid)
    // holds, including streams that start later, always as 48000 Hz stereo.
    // While none of them plays, silence keeps coming at the stream's pace.
    bool startProcesses (std::function<bool (int processId)> belongs, BlockCallback onBlock, juce::String& error);

    void stop();
    bool isRunning() const;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

    // The name of the playback device being recorded (its description).
    juce::String getDeviceName() const;

    // The number of process streams being recorded right now.
    int getNumProcessStreams() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    double sampleRate = 0.0;
    int numChannels = 0;
};

// True when a process descends from root (or is root), following parent ids
// in /proc for at most maxDepth steps.
bool isProcessInTree (int processId, int rootId, int maxDepth = 16);
} // namespace platform
