#pragma once

#include "audio/recorder.h"
#include "audio/take-ring.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The input as the sound server records it, on a stream of its own beside the output device: a
// capture thread delivers blocks, each with the time its first frame was captured, and they are
// counted on the input's own clock. Opening or closing it never touches the output device. The
// device callback pulls the newest frames for the parts that listen; a take's frames go from the
// capture thread straight into the recorder, from the one captured at the press to the one
// captured at Stop.
class InputStream
{
public:
    // Where the frames come from: the sound server, or a test's own thread.
    struct Capture
    {
        virtual ~Capture() = default;
        using Deliver =
            std::function<void (const float* const* channels, int numChannels, int numFrames, double firstFrameMs)>;
        // True when the named input is recorded here rather than by the output device.
        virtual bool handles (const juce::String& input) const = 0;
        // Starts delivering the named input at the given rate; false with a sentence in error.
        virtual bool start (const juce::String& input, double rate, Deliver deliver, juce::String& error) = 0;
        // Returns once no deliver call runs any more.
        virtual void stop() = 0;
        virtual int getNumChannels() const = 0;
    };

    // A null capture streams nothing: every input is the output device's.
    InputStream (InputTap& recorder, std::unique_ptr<Capture> capture);
    ~InputStream();

    // Message thread (or the thread that opens a take's input; never two at once).
    bool handles (const juce::String& input) const;
    // The named input at the given rate; an input already open at that rate stays as it is.
    bool open (const juce::String& input, double rate, juce::String& error);
    void close();
    bool isOpenFor (const juce::String& input) const;
    double getSampleRate() const noexcept { return rate.load(); }
    int getNumChannels() const noexcept { return channels.load(); }

    // Any thread.
    bool isOpen() const noexcept { return streaming.load(); }

    // Message thread: a take of the frames captured from startMs on (juce::Time's hi-res
    // milliseconds), written into the recorder by the capture thread while its switches let it.
    void beginTake (double startMs) noexcept;
    // The take ends before the frame captured at stopMs; takeEnded() holds once a frame past it
    // has come (or nothing streams any more).
    void endTakeAt (double stopMs) noexcept;
    bool takeEnded() const noexcept;
    // No more frames go into the recorder.
    void stopTake() noexcept;
    // When the take's first frame was captured, on the wall clock; negative until it came.
    double getTakeStartMs() const noexcept { return takeStartMs.load(); }
    // Frames written into the take so far.
    int64_t getTakeFrames() const noexcept { return takeFrames.load(); }

    // Audio thread: n frames for the listeners into left and right, the oldest that came since
    // the last pull, silence where none came; at most about two blocks of delay are kept.
    // Returns the frames that came.
    int pull (float* left, float* right, int n) noexcept;

    // The capture thread.
    void deliver (const float* const* channels, int numChannels, int numFrames, double firstFrameMs) noexcept;

    // Frames delivered since the input opened, and the wall time of frame 0 as the stream's
    // timing places it (the earliest any block allows, creeping up 1 ms a second for drift).
    int64_t getFramesDelivered() const noexcept { return delivered.load(); }
    double getFrameZeroMs() const noexcept { return zeroMs.load(); }

private:
    void writeTakeFrames (const float* const* channels, int numChannels, int64_t first, int numFrames) noexcept;

    InputTap& recorder;
    std::unique_ptr<Capture> capture;
    mutable std::mutex openLock; // message thread and the take's opening thread
    juce::String openInput;
    std::atomic<double> rate{0.0};
    std::atomic<int> channels{0};
    std::atomic<bool> streaming{false};

    TakeRing liveRing{16384}; // capture thread writes, audio thread reads

    // Capture thread: its clock.
    std::atomic<int64_t> delivered{0};
    std::atomic<double> zeroMs{0.0};
    double lastEstimateMs = 0.0;

    // Requests from the message thread, taken by the capture thread; frames are absolute indices.
    std::atomic<double> requestedStartMs{-1.0}, requestedStopMs{-1.0};
    std::atomic<bool> takeOn{false};
    std::atomic<int64_t> startFrame{-1}, stopFrame{-1}, takeFrames{0};
    std::atomic<double> takeStartMs{-1.0};
};

// The sound server's side of InputStream: records the server's default source (or the one the
// input names) when ALSA sends the chosen input there.
std::unique_ptr<InputStream::Capture> makeSoundServerCapture (std::function<bool (const juce::String&)> reachesServer);
