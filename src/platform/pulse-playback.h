#pragma once

#include "platform/playback-trace.h"
#include "platform/pulse-connection.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{
// One playback stream of the sound server whose sound is rendered when the server asks for it: in
// the stream's write request, on the loop thread of a connection of its own (nothing else runs
// on it or takes its lock), a whole block at a time, so that what
// plays next is never rendered further ahead than the stream holds. The stream asks the server
// for one block a request and a target of two blocks in all (buffer and sink), the server's own
// minimum where it grants more. While no stream takes sound (the server away, a stream still
// connecting) the blocks are rendered by the clock, a block each block's time, and thrown away,
// so that everything that counts time goes on. An underrun the server reports is counted and the
// stream goes on; a lost server drops the stream, and a new one is made as soon as the server
// answers again. What happens on the loop thread is only counted there, in atomics: whoever wants
// to hear of it reads the counts.
class PulsePlayback
{
public:
    // What the stream plays.
    struct Renderer
    {
        virtual ~Renderer() = default;
        // Loop thread, the loop locked: the next block into left and right, `frames` long. It
        // never takes the loop's lock and never waits. False: the output rests after this block
        // (nothing renders, the stream runs dry and stops asking) until the wake descriptor is
        // pinged and wakeFromRest agrees.
        virtual bool renderBlock (float* left, float* right, int frames) noexcept = 0;
        // Loop thread, the loop locked: the resting output was pinged; true when it plays again.
        virtual bool wakeFromRest() noexcept = 0;
    };

    PulsePlayback();
    ~PulsePlayback(); // closes

    // Any thread but the loop's: a stream to the sink (its server name; empty: the default) at the
    // rate, played in blocks of `block` frames. Returns at once; the stream connects on the loop.
    // False when the server is not reachable or the loop does not run.
    bool open (const juce::String& sinkName, double rate, int block);
    // The same stream with a new block: its buffer is asked for again, live.
    void setBlock (int block);
    void close();

    int getBlock() const noexcept { return block; }
    double getRate() const noexcept { return rate; }
    static constexpr int maxBlock = 8192;

    // Any thread but the loop's: who renders from now on (null: nobody; the stream is kept fed
    // with silence then, and nothing counts as an underrun). Taken under the loop's lock, so that
    // once this returns the renderer before renders no more.
    void setRenderer (Renderer* renderer);
    // The descriptor (an eventfd) a resting renderer has pinged to wake it.
    int getWakeFd() const noexcept { return wakeFd; }

    // The stream is connected and taking sound.
    bool isStreaming() const noexcept { return streaming.load(); }
    bool isResting() const noexcept { return restPhase.load() == resting; }

    // Before the stream runs: its events go to the trace from then on (null: none kept).
    void setTrace (PlaybackTrace* t) noexcept { trace.store (t); }

    // What the server reported, in microseconds.
    struct Latency
    {
        // What the stream holds on average, the sawtooth between the server's request and the
        // write that answers it, over the last half second or more: in all, in the stream's
        // buffer and in the sink. shownUs is bufferUs + sinkUs. Read as pactl reads it, from the
        // server's entry of the stream, by the shared connection (the stream's own loop asks the
        // server nothing but blocks).
        int64_t shownUs = -1, bufferUs = -1, sinkUs = -1;
        int targetFrames = 0, requestFrames = 0; // what the server granted
    };
    Latency getLatency() const noexcept;
    int getUnderruns() const noexcept { return underruns.load(); }
    // How long the server went without sound at the last underrun and at the longest, from its
    // underflow to its start again, in microseconds (0: none ended yet).
    int64_t getLastGapUs() const noexcept { return lastGapUs.load(); }
    int64_t getLongestGapUs() const noexcept { return longestGapUs.load(); }
    int getGapsOver() const noexcept { return gapsOver.load(); } // underruns whose gap has ended
    // Contexts lost since made, and streams playing again after one.
    int getServerLosses() const noexcept { return losses.load(); }
    int getServerReturns() const noexcept { return returns.load(); }
    // Times a stream started playing on a server that was not lost before (an open, a new block
    // granted), since made.
    int getStarts() const noexcept { return starts.load(); }

    // Any thread: the loop's thread runs SCHED_FIFO at the priority from its next callback on,
    // where the system allows it.
    void raiseLoopThread (int priority) noexcept { connection.raiseLoopThread (priority); }

    // The target length and request size asked of the server for a block, in frames.
    static int targetFramesFor (int block, double rate) noexcept;

private:
    // Loop thread (or loop locked).
    void makeStream();
    void dropStream();
    void feed (size_t writable);
    bool renderInto (float* interleaved, int frames) noexcept;
    // The shared connection's loop: asks for the stream's entry; false when no stream plays.
    bool askLatency();
    void latencyRead (const pa_sink_input_info& info);
    void startLatencyReads(); // shared loop locked
    void stopLatencyReads();  // shared loop locked
    void forgetLatency();
    void runClock (bool on);
    void clockTick();
    void wakeRequested();
    pa_buffer_attr bufferAttributes() const;
    void askForBuffer();    // loop locked, the stream ready
    void forgetBufferAsk(); // loop locked
    static void onWrite (pa_stream*, size_t bytes, void* self);
    static void onState (pa_stream*, void* self);

    std::unique_ptr<PulseConnection> ownConnection;
    PulseConnection& connection;
    pa_stream* stream = nullptr;
    pa_operation* bufferAsk = nullptr; // loop locked: the buffer last asked for, until answered or dropped
    pa_io_event* wakeEvent = nullptr;
    pa_time_event* clockEvent = nullptr;
    int wakeFd = -1;
    int listener = 0;
    juce::String sink;
    double rate = 48000.0;
    int block = 256;
    int streamBlock = 256;   // loop locked: the block the stream's buffer was last asked for
    int writeBlock = 256;    // loop locked: the block rendered and written, the old one until a longer is granted
    bool wantStream = false; // loop locked

    // Loop locked.
    Renderer* renderer = nullptr;
    std::vector<float> left, right, interleaved; // a block each, up to maxBlock frames
    std::vector<float> silence;
    std::chrono::steady_clock::time_point clockDue;
    bool clockRuns = false;

    // The shared connection's loop (or its lock held): the readings of the stream's entry.
    PulseConnection& shared;
    pa_time_event* latencyTimer = nullptr;
    pa_operation* latencyAsk = nullptr;
    int64_t latencySumUs = 0, sinkSumUs = 0;
    int latencyReadings = 0;
    std::chrono::steady_clock::time_point latencySince;
    std::atomic<uint32_t> streamIndex{PA_INVALID_INDEX}; // the server's entry of the ready stream

    std::atomic<bool> streaming{false};
    std::atomic<int64_t> bufferUs{-1}, sinkUs{-1}, shownUs{-1};
    std::atomic<bool> latencyWindowStale{false}; // a new block: the readings so far are of the old one
    std::atomic<int> grantedTarget{0}, grantedRequest{0};
    std::atomic<int> underruns{0}, losses{0}, returns{0}, starts{0}, gapsOver{0};
    std::atomic<int64_t> lastGapUs{0}, longestGapUs{0};
    int64_t drySinceNs = 0; // loop locked: the underflow of a gap not yet over
    // Loop locked: the last write, and the longest wait between two since the stream last started.
    int64_t lastWriteNs = 0, longestWriteGapNs = 0;
    std::atomic<PlaybackTrace*> trace{nullptr};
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
