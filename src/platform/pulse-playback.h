#pragma once

#include "platform/playback-trace.h"
#include "platform/pulse-connection.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace platform
{
// One playback stream of the sound server, fed from a ring that a render thread fills: the render
// thread never takes the server's lock. The loop thread moves what the ring holds into the stream
// whenever the server asks or the render thread says a block is ready (an eventfd, which never
// waits). The stream asks the server for one block a request and a target of `latency` in all
// (buffer and sink), so the sound is at most that late behind the ring. An underrun the server
// reports is counted and the stream goes on; a lost server drops the stream, and a new one is made
// as soon as the server answers again.
class PulsePlayback
{
public:
    PulsePlayback();
    ~PulsePlayback(); // closes

    // Any thread but the loop's: a stream to the sink (its server name; empty: the default) at the
    // rate, fed in blocks of `block` frames. Returns at once; the stream connects on the loop.
    // False when the server is not reachable or the loop does not run.
    bool open (const juce::String& sinkName, double rate, int block);
    // The same stream with a new block: its buffer is asked for again, live. The render thread
    // must not run.
    void setBlock (int block);
    void close();

    int getBlock() const noexcept { return block; }
    double getRate() const noexcept { return rate; }

    // Render thread: room for one block in the ring, and the block written into it.
    bool hasRoomForBlock() const noexcept;
    void writeBlock (const float* left, const float* right, int frames) noexcept;
    // Render thread: waits up to timeoutMs for the loop thread to take from the ring.
    void waitForRoom (double timeoutMs) noexcept;
    // Render thread: the stream is connected and taking sound (else the block is thrown away).
    bool isStreaming() const noexcept { return streaming.load(); }
    // Device: a render thread fills the ring. While none does, the stream is kept fed with silence
    // and nothing counts as an underrun.
    void setRendering (bool on) noexcept;
    // Wakes a render thread waiting in waitForRoom (from stop).
    void wakeRenderThread() noexcept;
    // Render thread: the output rests (true): nothing is written, the stream runs dry and stops
    // asking, and neither that nor the latency it reads meanwhile counts; or it plays again
    // (false) from the next block, which the server plays as soon as it has it.
    void setResting (bool on) noexcept;
    bool isResting() const noexcept { return restPhase.load() == resting; }

    // Before the stream runs: its events go to the trace from then on (null: none kept).
    void setTrace (PlaybackTrace* t) noexcept { trace.store (t); }
    // Render thread: the render thread woke to fill the ring.
    void noteWoke() noexcept;

    // What the server reported last, in microseconds: the whole latency, and its parts.
    struct Latency
    {
        int64_t totalUs = -1, bufferUs = -1, sinkUs = -1;
        int64_t shownUs = -1;                    // the largest whole latency of the last second
        int targetFrames = 0, requestFrames = 0; // what the server granted
    };
    Latency getLatency() const noexcept;
    int getUnderruns() const noexcept { return underruns.load(); }
    // Contexts lost and found again since opened.
    int getServerLosses() const noexcept { return losses.load(); }

    // Loop thread, for the device: told when the stream starts playing, the server goes, it
    // comes back, or an underrun happened. Set before open.
    std::function<void (int event)> onEvent;
    enum Event
    {
        started = 1,
        serverLost,
        serverBack,
        underrun
    };

    // The target length and request size asked of the server for a block, in frames.
    static int targetFramesFor (int block, double rate) noexcept;

private:
    // Loop thread (or loop locked).
    void makeStream();
    void dropStream();
    void feed (size_t wanted);
    void readLatency();
    pa_buffer_attr bufferAttributes() const;
    void askForBuffer(); // loop locked, the stream ready
    static void onWrite (pa_stream*, size_t bytes, void* self);
    static void onState (pa_stream*, void* self);

    PulseConnection& connection;
    pa_stream* stream = nullptr;
    pa_io_event* wakeEvent = nullptr;
    int wakeFd = -1, roomFd = -1;
    int listener = 0;
    juce::String sink;
    double rate = 48000.0;
    int block = 256;
    int streamBlock = 256;   // loop locked: the block the stream's buffer was last asked for
    bool wantStream = false; // loop locked

    // Interleaved stereo frames: the render thread writes, the loop thread reads.
    juce::AbstractFifo fifo{2};
    std::vector<float> ring;
    std::vector<float> silence;

    std::atomic<bool> streaming{false}, rendering{false};
    std::atomic<int64_t> totalUs{-1}, bufferUs{-1}, sinkUs{-1}, shownUs{-1};
    int64_t peakUs = -1; // loop thread
    std::chrono::steady_clock::time_point peakAt;
    std::atomic<int> grantedTarget{0}, grantedRequest{0};
    std::atomic<int> underruns{0}, losses{0};
    std::atomic<PlaybackTrace*> trace{nullptr};
    bool primed = false; // loop thread: the stream has been given its first fill
    // Playing; resting; woken and the server not yet fed; fed and its first request not yet in.
    // An underrun counts only while playing: the dry stream of a rest is none.
    enum RestPhase
    {
        playing,
        resting,
        woken,
        fedAfterRest
    };
    std::atomic<int> restPhase{playing};
};
} // namespace platform
