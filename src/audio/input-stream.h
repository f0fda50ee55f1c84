#pragma once

#include "audio/recorder.h"
#include "audio/take-ring.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The input as the sound server records it, on a stream of its own beside the output device: a
// capture thread delivers blocks, each with the time the server dates its first frame at, and
// they are counted on the input's own clock. Opening or closing it never touches the output
// device, and opening returns before the first frame came. The device callback pulls the frames
// for the parts that listen through a ring kept at a steady fill, so they come without gaps; a
// take's frames go from the capture thread straight into the recorder, from the one captured at
// the press (the last second is kept for that) to the one captured at Stop.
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
        // The frames a delivery holds at most, as far as known (0: not known).
        virtual int getFragmentFrames() const { return 0; }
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
    // How much later than the press the take starts, in ms, once its first frame came: above 0
    // when the frames of the press were gone (the input ran only after it); negative until then.
    double getTakeStartLateMs() const noexcept { return takeStartLateMs.load(); }
    // Frames written into the take so far.
    int64_t getTakeFrames() const noexcept { return takeFrames.load(); }

    // Audio thread: n frames for the listeners into left and right, in the order they came. The
    // first pulls after the input opened wait (return 0, silence) until the ring holds a block
    // and two deliveries' worth beside it, as large as the server makes them and at least 16 ms,
    // then keep that fill: the pulls that follow are whole. A ring that still runs dry gives
    // what it has, silence after it, and is primed again with one block more; one that runs
    // ahead of its fill by far (the input's clock is faster) loses the surplus. Returns the
    // frames that came.
    int pull (float* left, float* right, int n) noexcept;
    // Times the listeners' ring ran dry, or lost frames to a fast clock, since the input opened.
    int getLiveUnderflows() const noexcept { return liveUnderflows.load(); }
    int getLiveDrops() const noexcept { return liveDrops.load(); }
    // The longest the server went without handing over a block since the input opened, in ms:
    // a stall longer than the ring's fill beyond a block runs it dry whatever the program does.
    double getLongestDeliveryGapMs() const noexcept { return longestArrivalGapMs.load(); }
    // Frames the ring keeps beyond the block it hands out, once primed.
    int getLiveMarginFrames() const noexcept { return liveTarget - liveBlock; }

    // The capture thread.
    void deliver (const float* const* channels, int numChannels, int numFrames, double firstFrameMs) noexcept;

    // Frames delivered since the input opened, and the wall time of frame 0 as the stream's
    // timing places it (the median of what the latest blocks say).
    int64_t getFramesDelivered() const noexcept { return delivered.load(); }
    double getFrameZeroMs() const noexcept { return zeroMs.load(); }

private:
    void writeTakeFrames (int64_t first, int count) noexcept;
    void copyLive (float* left, float* right, int count) noexcept;

    InputTap& recorder;
    std::unique_ptr<Capture> capture;
    mutable std::mutex openLock; // message thread and the take's opening thread
    juce::String openInput;
    bool raisedLoop = false; // under openLock: the shared loop was raised for this stream
    std::atomic<double> rate{0.0};
    std::atomic<int> channels{0}, fragmentFrames{0};
    std::atomic<bool> streaming{false};

    TakeRing liveRing{16384}; // capture thread writes, audio thread reads
    // Audio thread: the listeners' ring is primed; the fill it keeps.
    bool liveRunning = false;
    int liveTarget = 0, liveBlock = 0, liveExtra = 0;
    // Capture thread: deliveries since the input opened, and the largest after the first.
    std::atomic<int> liveDeliveries{0}, largestDelivery{0};
    double lastArrivalMs = 0.0; // capture thread
    std::atomic<double> longestArrivalGapMs{0.0};
    std::atomic<bool> liveReset{true}; // set on open: the next pull primes afresh
    std::atomic<int> liveUnderflows{0}, liveDrops{0};

    // Capture thread: the last frames delivered, by their absolute index modulo its size, so a
    // take can start before the delivery that saw its press.
    juce::AudioBuffer<float> history{2, 1 << 17};

    // Capture thread: its clock.
    std::atomic<int64_t> delivered{0};
    std::atomic<double> zeroMs{0.0};
    std::array<double, 15> recentEstimates{}; // frame 0's time as the latest blocks date it

    // Requests from the message thread, taken by the capture thread; frames are absolute indices.
    std::atomic<double> requestedStartMs{-1.0}, requestedStopMs{-1.0};
    std::atomic<bool> takeOn{false};
    std::atomic<int64_t> startFrame{-1}, stopFrame{-1}, takeFrames{0}, takeWrittenTo{-1};
    std::atomic<double> takeStartMs{-1.0}, takeStartLateMs{-1.0};
    int64_t estimates = 0; // capture thread: blocks that dated frame 0
};

// The sound server's side of InputStream: records the inputs for which reachesServer holds, each
// from the source sourceFor names (empty: the server's default source, as ALSA's default and
// pulse inputs record).
std::unique_ptr<InputStream::Capture>
makeSoundServerCapture (std::function<bool (const juce::String&)> reachesServer,
                        std::function<juce::String (const juce::String&)> sourceFor = {});
