#include "platform/pulse-playback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace platform
{
namespace
{
constexpr int channels = 2;
constexpr size_t frameBytes = sizeof (float) * channels;
// The latency shown is the mean of what the stream held over at least this long, read this often
// while it plays (a period no block's sawtooth keeps in step with), and only now and then to see
// whether it plays again while it rests or no stream is there.
constexpr auto latencyWindow = std::chrono::milliseconds (500);
constexpr pa_usec_t latencyEveryUs = 53000, latencyWaitUs = 200000, latencyRestUs = 1000000;

void drain (int fd) noexcept
{
    uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read (fd, &count, sizeof (count));
}

int64_t nowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void PlaybackTrace::add (Kind kind, int frames, int wanted) noexcept
{
    const auto at = used.fetch_add (1, std::memory_order_relaxed);
    if (at >= events.size())
        return;
    events[at] = {nowNs(), kind, frames, wanted};
}

int PulsePlayback::targetFramesFor (int blockFrames, double) noexcept
{
    return 2 * blockFrames;
}

PulsePlayback::PulsePlayback()
    : ownConnection (PulseConnection::forRender()), connection (*ownConnection), shared (PulseConnection::get())
{
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    left.assign ((size_t)maxBlock, 0.0f);
    right.assign ((size_t)maxBlock, 0.0f);
    interleaved.assign ((size_t)maxBlock * channels, 0.0f);
    silence.assign ((size_t)maxBlock * channels, 0.0f);
}

PulsePlayback::~PulsePlayback()
{
    close();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

bool PulsePlayback::open (const juce::String& sinkName, double sampleRate, int blockFrames)
{
    close();
    if (connection.getLoop() == nullptr || wakeFd < 0 || !connection.connect (2000))
        return false;
    sink = sinkName;
    rate = sampleRate;
    block = juce::jlimit (16, maxBlock, blockFrames);

    if (shared.getLoop() != nullptr)
    {
        // The shared connection reads the stream's latency; it comes with the server when not yet
        // connected, as the render connection does.
        shared.connect (0);
        const PulseConnection::Lock sharedHeld (shared);
        startLatencyReads();
    }
    const PulseConnection::Lock held (connection);
    wantStream = true;
    auto* api = pa_threaded_mainloop_get_api (connection.getLoop());
    wakeEvent = api->io_new (
        api, wakeFd, PA_IO_EVENT_INPUT,
        [] (pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
        {
            drain (fd);
            static_cast<PulsePlayback*> (self)->wakeRequested();
        },
        this);
    clockEvent = api->time_new (
        api, nullptr,
        [] (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
        { static_cast<PulsePlayback*> (self)->clockTick(); },
        this);
    listener = connection.addListener (
        [this] (bool ready)
        {
            if (!ready)
            {
                if (stream != nullptr)
                {
                    dropStream();
                    losses.fetch_add (1);
                }
            }
            else if (wantStream && stream == nullptr)
                makeStream();
        });
    makeStream();
    runClock (true);
    return stream != nullptr;
}

void PulsePlayback::setBlock (int blockFrames)
{
    const PulseConnection::Lock held (connection);
    const auto wanted = juce::jlimit (16, maxBlock, blockFrames);
    // The figures measured with the old block are no latency of the new one: none is told
    // until a whole window has been measured with the buffer granted for it.
    if (wanted != block)
        forgetLatency();
    block = wanted;
    if (stream != nullptr && pa_stream_get_state (stream) == PA_STREAM_READY)
        askForBuffer();
    else
        writeBlock = block;
    // A stream still connecting asks for it once it is ready.
}

// Loop locked. The stream never runs dry for a new block: a shorter one is written from the next
// request on (it fits any request, and what the server holds drains as before); a longer one only
// once the server has granted the buffer that holds two of them, the old blocks going on meanwhile.
void PulsePlayback::askForBuffer()
{
    streamBlock = block;
    if (block < writeBlock)
        writeBlock = block;
    const auto attr = bufferAttributes();
    forgetBufferAsk();
    bufferAsk = pa_stream_set_buffer_attr (
        stream, &attr,
        [] (pa_stream* s, int success, void* self)
        {
            auto* playback = static_cast<PulsePlayback*> (self);
            if (const auto* granted = pa_stream_get_buffer_attr (s))
            {
                playback->grantedTarget = (int)(granted->tlength / frameBytes);
                playback->grantedRequest = (int)(granted->minreq / frameBytes);
            }
            // A refused buffer leaves the old one, whose requests a longer block would never fill.
            if (success != 0)
                playback->writeBlock = playback->streamBlock;
            playback->forgetLatency();
            playback->starts.fetch_add (1);
            // What the server asked for and the old block left unwritten, it counts as on its way
            // and asks for no more: once the buffer is shorter than that, only writing it keeps
            // the stream from running dry.
            playback->feed (pa_stream_writable_size (s));
        },
        this);
}

// The server's answer to a buffer asked for names this object: once the stream goes, or another
// buffer is asked for, it must not come (the object may be gone by then).
void PulsePlayback::forgetBufferAsk()
{
    if (bufferAsk == nullptr)
        return;
    if (pa_operation_get_state (bufferAsk) == PA_OPERATION_RUNNING)
        pa_operation_cancel (bufferAsk);
    pa_operation_unref (bufferAsk);
    bufferAsk = nullptr;
}

void PulsePlayback::close()
{
    if (connection.getLoop() == nullptr)
        return;
    if (shared.getLoop() != nullptr)
    {
        const PulseConnection::Lock sharedHeld (shared);
        stopLatencyReads();
    }
    const PulseConnection::Lock held (connection);
    wantStream = false;
    if (listener != 0)
        connection.removeListener (listener);
    listener = 0;
    dropStream();
    auto* api = pa_threaded_mainloop_get_api (connection.getLoop());
    if (wakeEvent != nullptr)
        api->io_free (wakeEvent);
    wakeEvent = nullptr;
    if (clockEvent != nullptr)
        api->time_free (clockEvent);
    clockEvent = nullptr;
    clockRuns = false;
}

void PulsePlayback::setRenderer (Renderer* r)
{
    if (connection.getLoop() == nullptr)
        return;
    // The loop's own thread holds its lock already (a renderer set from one of its callbacks).
    const bool onLoop = pa_threaded_mainloop_in_thread (connection.getLoop()) != 0;
    if (!onLoop)
        pa_threaded_mainloop_lock (connection.getLoop());
    renderer = r;
    if (r != nullptr)
    {
        // A stream left dry by a rest, or fed with silence meanwhile, starts as after a rest.
        auto rest = (int)resting;
        restPhase.compare_exchange_strong (rest, woken);
        runClock (true);
        // The first blocks are rendered on the loop's thread, at the wake this sends it.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
    }
    else
        runClock (false);
    if (!onLoop)
        pa_threaded_mainloop_unlock (connection.getLoop());
}

pa_buffer_attr PulsePlayback::bufferAttributes() const
{
    pa_buffer_attr attr;
    std::memset (&attr, 0xff, sizeof (attr));
    attr.tlength = (uint32_t)((size_t)targetFramesFor (block, rate) * frameBytes);
    attr.minreq = (uint32_t)((size_t)block * frameBytes);
    // After an underrun the stream plays again as soon as a block is there, not once the whole
    // target is: the gap stays as short as the stall that made it.
    attr.prebuf = attr.minreq;
    return attr;
}

void PulsePlayback::makeStream()
{
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = (uint32_t)std::lround (rate);
    spec.channels = channels;
    stream = connection.newStream ("Tundrel", spec);
    if (stream == nullptr)
        return;
    pa_stream_set_state_callback (stream, onState, this);
    pa_stream_set_write_callback (stream, onWrite, this);
    pa_stream_set_underflow_callback (
        stream,
        [] (pa_stream*, void* self)
        {
            auto* playback = static_cast<PulsePlayback*> (self);
            if (playback->renderer == nullptr || playback->restPhase.load() != playing)
                return;
            if (auto* t = playback->trace.load())
                t->add (PlaybackTrace::underflow, 0);
            playback->drySinceNs = nowNs();
            playback->underruns.fetch_add (1);
        },
        this);
    // The server plays again after an underrun once a block is there: the gap lasted from its
    // underflow to this.
    pa_stream_set_started_callback (
        stream,
        [] (pa_stream*, void* self)
        {
            auto* playback = static_cast<PulsePlayback*> (self);
            const auto writeGapNs = std::exchange (playback->longestWriteGapNs, 0);
            if (playback->drySinceNs == 0)
                return;
            // Both messages wait for a render that stalled this thread: the gap is then what the
            // longest wait between two writes left uncovered by what the stream held.
            const auto heldNs = (int64_t)(playback->grantedTarget.load() * 1.0e9 / playback->rate);
            const auto us = std::max (nowNs() - std::exchange (playback->drySinceNs, 0), writeGapNs - heldNs) / 1000;
            playback->lastGapUs = us;
            if (us > playback->longestGapUs.load())
                playback->longestGapUs = us;
            playback->gapsOver.fetch_add (1);
        },
        this);
    streamBlock = writeBlock = block;
    const auto attr = bufferAttributes();
    // The latency adjusted by the server: the target is the whole of it, buffer and sink, and
    // the sink is asked for what the target leaves once the stream has its two requests' room.
    // No timing updates: each would allocate and free on the render thread (the latency shown is
    // read from the server's entry of the stream instead).
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_playback (stream, sink.isNotEmpty() ? sink.toRawUTF8() : nullptr, &attr, flags, nullptr,
                                    nullptr) < 0)
        dropStream();
}

void PulsePlayback::dropStream()
{
    streaming = false;
    drySinceNs = lastWriteNs = longestWriteGapNs = 0;
    streamIndex = PA_INVALID_INDEX;
    forgetBufferAsk();
    if (stream == nullptr)
        return;
    PulseConnection::dropStream (stream);
    forgetLatency();
    runClock (true); // the blocks go on by the clock
}

void PulsePlayback::onState (pa_stream* s, void* self)
{
    auto* playback = static_cast<PulsePlayback*> (self);
    const auto state = pa_stream_get_state (s);
    if (state == PA_STREAM_READY)
    {
        if (const auto* granted = pa_stream_get_buffer_attr (s))
        {
            playback->grantedTarget = (int)(granted->tlength / frameBytes);
            playback->grantedRequest = (int)(granted->minreq / frameBytes);
        }
        playback->streaming = true;
        playback->streamIndex = pa_stream_get_index (s);
        playback->runClock (false); // the server's requests take over
        if (playback->streamBlock != playback->block)
            playback->askForBuffer(); // the block changed while the stream connected
        // After a loss the stream that plays is the server's return; the first is a start.
        if (playback->returns.load() < playback->losses.load())
            playback->returns.fetch_add (1);
        else
            playback->starts.fetch_add (1);
    }
    else if (!PA_STREAM_IS_GOOD (state))
        playback->dropStream(); // a new one comes with the server's next context
}

void PulsePlayback::onWrite (pa_stream*, size_t bytes, void* self)
{
    auto* playback = static_cast<PulsePlayback*> (self);
    playback->connection.applyLoopPriority();
    if (auto* t = playback->trace.load())
        t->add (PlaybackTrace::asked, (int)(bytes / frameBytes));
    // The server's first request after the rest's first sound: it plays again.
    auto fed = (int)fedAfterRest;
    playback->restPhase.compare_exchange_strong (fed, playing);
    playback->feed (bytes);
}

bool PulsePlayback::renderInto (float* out, int frames) noexcept
{
    const bool goesOn = renderer->renderBlock (left.data(), right.data(), frames);
    for (int i = 0; i < frames; ++i)
    {
        out[2 * i] = left[(size_t)i];
        out[2 * i + 1] = right[(size_t)i];
    }
    if (auto* t = trace.load())
        t->add (PlaybackTrace::rendered, frames);
    return goesOn;
}

void PulsePlayback::feed (size_t writable)
{
    if (stream == nullptr || !streaming.load())
        return;
    if (writable == (size_t)-1 || writable < frameBytes)
        return;
    auto frames = (int)(writable / frameBytes);

    if (renderer == nullptr)
    {
        // Nobody renders: silence keeps the stream at its latency.
        while (frames > 0)
        {
            const auto n = juce::jmin (frames, maxBlock);
            pa_stream_write (stream, silence.data(), (size_t)n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            frames -= n;
        }
        return;
    }
    if (restPhase.load() == resting)
        return; // the stream runs dry

    // Whole blocks, each rendered now, as many as the server has room for: one a request while
    // the stream plays, two when it starts, after a rest or after it ran dry.
    const int size = writeBlock;
    int written = 0;
    bool goesOn = true;
    while (goesOn && frames >= size)
    {
        void* data = nullptr;
        size_t room = (size_t)size * frameBytes;
        const bool direct =
            pa_stream_begin_write (stream, &data, &room) == 0 && data != nullptr && room >= (size_t)size * frameBytes;
        if (!direct && data != nullptr)
            pa_stream_cancel_write (stream);
        auto* out = direct ? static_cast<float*> (data) : interleaved.data();
        goesOn = renderInto (out, size);
        pa_stream_write (stream, out, (size_t)size * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        const auto at = nowNs();
        if (lastWriteNs != 0)
            longestWriteGapNs = std::max (longestWriteGapNs, at - lastWriteNs);
        lastWriteNs = at;
        frames -= size;
        written += size;
    }
    if (auto* t = trace.load())
        t->add (PlaybackTrace::fed, written, frames);
    if (written > 0)
    {
        auto woke = (int)woken;
        restPhase.compare_exchange_strong (woke, fedAfterRest);
    }
    if (!goesOn)
        restPhase = resting;
}

void PulsePlayback::startLatencyReads()
{
    latencyReadings = 0;
    latencySumUs = sinkSumUs = 0;
    if (latencyTimer != nullptr)
        return;
    auto* api = pa_threaded_mainloop_get_api (shared.getLoop());
    struct timeval when;
    pa_timeval_add (pa_gettimeofday (&when), latencyEveryUs);
    latencyTimer = api->time_new (
        api, &when,
        [] (pa_mainloop_api* a, pa_time_event* event, const struct timeval*, void* self)
        {
            auto* playback = static_cast<PulsePlayback*> (self);
            const bool asked = playback->askLatency();
            struct timeval next;
            pa_timeval_add (pa_gettimeofday (&next), asked                                   ? latencyEveryUs
                                                     : playback->restPhase.load() == resting ? latencyRestUs
                                                                                             : latencyWaitUs);
            a->time_restart (event, &next);
        },
        this);
}

void PulsePlayback::stopLatencyReads()
{
    if (latencyAsk != nullptr)
    {
        if (pa_operation_get_state (latencyAsk) == PA_OPERATION_RUNNING)
            pa_operation_cancel (latencyAsk);
        pa_operation_unref (latencyAsk);
        latencyAsk = nullptr;
    }
    if (latencyTimer != nullptr)
        pa_threaded_mainloop_get_api (shared.getLoop())->time_free (latencyTimer);
    latencyTimer = nullptr;
}

bool PulsePlayback::askLatency()
{
    if (latencyAsk != nullptr)
    {
        if (pa_operation_get_state (latencyAsk) == PA_OPERATION_RUNNING)
            return true; // the last one is still on its way
        pa_operation_unref (latencyAsk);
        latencyAsk = nullptr;
    }
    // A resting stream runs dry: what it holds then is no latency anything is heard with, and the
    // figure shown stays the one it played with.
    const auto index = streamIndex.load();
    auto* context = shared.getContext();
    if (index == PA_INVALID_INDEX || context == nullptr || restPhase.load() != playing)
    {
        latencyReadings = 0;
        latencySumUs = sinkSumUs = 0;
        return false;
    }
    latencyAsk = pa_context_get_sink_input_info (
        context, index,
        [] (pa_context*, const pa_sink_input_info* info, int eol, void* self)
        {
            if (eol == 0 && info != nullptr)
                static_cast<PulsePlayback*> (self)->latencyRead (*info);
        },
        this);
    return true;
}

// Any thread: the shared loop starts its window again at its next reading.
void PulsePlayback::forgetLatency()
{
    shownUs = -1;
    bufferUs = -1;
    sinkUs = -1;
    latencyWindowStale = true;
}

void PulsePlayback::latencyRead (const pa_sink_input_info& info)
{
    if (latencyWindowStale.exchange (false))
        latencyReadings = 0;
    if (info.corked != 0 || restPhase.load() != playing || info.index != streamIndex.load())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (latencyReadings == 0)
    {
        latencySince = now;
        latencySumUs = sinkSumUs = 0;
    }
    latencySumUs += (int64_t)info.buffer_usec + (int64_t)info.sink_usec;
    sinkSumUs += (int64_t)info.sink_usec;
    ++latencyReadings;
    if (now - latencySince < latencyWindow)
        return;
    const auto mean = latencySumUs / latencyReadings;
    const auto sinkMean = juce::jmin (mean, sinkSumUs / latencyReadings);
    sinkUs = sinkMean;
    bufferUs = mean - sinkMean;
    shownUs = mean;
    latencySumUs = sinkSumUs = 0;
    latencyReadings = 0;
}

void PulsePlayback::runClock (bool on)
{
    on = on && renderer != nullptr && !streaming.load() && restPhase.load() != resting && clockEvent != nullptr;
    if (on == clockRuns)
        return;
    clockRuns = on;
    auto* api = pa_threaded_mainloop_get_api (connection.getLoop());
    if (!on)
    {
        api->time_restart (clockEvent, nullptr);
        return;
    }
    clockDue = std::chrono::steady_clock::now();
    struct timeval when;
    pa_gettimeofday (&when);
    api->time_restart (clockEvent, &when);
}

void PulsePlayback::clockTick()
{
    if (!clockRuns)
        return;
    connection.applyLoopPriority();
    const auto blockTime = std::chrono::nanoseconds ((int64_t)(block * 1.0e9 / rate));
    auto now = std::chrono::steady_clock::now();
    if (now - clockDue > std::chrono::milliseconds (200))
        clockDue = now; // a long stall is not caught up
    bool goesOn = true;
    while (goesOn && clockDue <= now)
    {
        goesOn = renderInto (interleaved.data(), block); // thrown away: no stream takes it
        clockDue += blockTime;
    }
    if (!goesOn)
    {
        restPhase = resting;
        runClock (false);
        return;
    }
    now = std::chrono::steady_clock::now();
    struct timeval when;
    pa_gettimeofday (&when);
    pa_timeval_add (&when, (pa_usec_t)juce::jmax<int64_t> (
                               0, std::chrono::duration_cast<std::chrono::microseconds> (clockDue - now).count()));
    pa_threaded_mainloop_get_api (connection.getLoop())->time_restart (clockEvent, &when);
}

void PulsePlayback::wakeRequested()
{
    if (renderer == nullptr)
        return;
    if (restPhase.load() == resting)
    {
        if (!renderer->wakeFromRest())
            return;
        if (auto* t = trace.load())
            t->add (PlaybackTrace::woke, 0);
        restPhase = woken;
    }
    connection.applyLoopPriority();
    if (streaming.load())
        feed (pa_stream_writable_size (stream)); // the dry stream takes its first blocks at once
    else
        runClock (true);
}

PulsePlayback::Latency PulsePlayback::getLatency() const noexcept
{
    Latency latency;
    latency.shownUs = shownUs.load();
    latency.bufferUs = bufferUs.load();
    latency.sinkUs = sinkUs.load();
    latency.targetFrames = grantedTarget.load();
    latency.requestFrames = grantedRequest.load();
    return latency;
}
} // namespace platform
