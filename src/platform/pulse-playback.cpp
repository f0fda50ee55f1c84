#include "platform/pulse-playback.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform
{
namespace
{
constexpr int channels = 2;
constexpr size_t frameBytes = sizeof (float) * channels;
constexpr double targetSeconds = 0.020;  // what the server holds for the stream at most, in all
constexpr double restPadSeconds = 0.011; // silence ahead of the first sound after a rest, at most

void ping (int fd) noexcept
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

void drain (int fd) noexcept
{
    uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read (fd, &count, sizeof (count));
}
} // namespace

void PlaybackTrace::add (Kind kind, int frames, int ready, int wanted) noexcept
{
    const auto at = used.fetch_add (1, std::memory_order_relaxed);
    if (at >= events.size())
        return;
    events[at] = {
        std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        kind, frames, ready, wanted};
}

int PulsePlayback::targetFramesFor (int blockFrames, double sampleRate) noexcept
{
    return juce::jmax ((int)std::lround (targetSeconds * sampleRate), 2 * blockFrames);
}

PulsePlayback::PulsePlayback() : connection (PulseConnection::get())
{
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    roomFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

PulsePlayback::~PulsePlayback()
{
    close();
    if (wakeFd >= 0)
        ::close (wakeFd);
    if (roomFd >= 0)
        ::close (roomFd);
}

bool PulsePlayback::open (const juce::String& sinkName, double sampleRate, int blockFrames)
{
    close();
    if (connection.getLoop() == nullptr || wakeFd < 0 || roomFd < 0 || !connection.connect (2000))
        return false;
    sink = sinkName;
    rate = sampleRate;
    block = juce::jlimit (16, 8192, blockFrames);
    ring.assign ((size_t)block * 4 * channels, 0.0f);
    silence.assign ((size_t)targetFramesFor (block, rate) * 2 * channels, 0.0f);
    fifo.setTotalSize (block * 4);
    fifo.reset();

    const PulseConnection::Lock held (connection);
    wantStream = true;
    auto* api = pa_threaded_mainloop_get_api (connection.getLoop());
    wakeEvent = api->io_new (
        api, wakeFd, PA_IO_EVENT_INPUT,
        [] (pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
        {
            drain (fd);
            auto* playback = static_cast<PulsePlayback*> (self);
            if (playback->stream != nullptr && pa_stream_get_state (playback->stream) == PA_STREAM_READY)
                playback->feed (0);
        },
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
                    if (onEvent)
                        onEvent (serverLost);
                }
            }
            else if (wantStream && stream == nullptr)
                makeStream();
        });
    makeStream();
    return stream != nullptr;
}

void PulsePlayback::setBlock (int blockFrames)
{
    const PulseConnection::Lock held (connection);
    block = juce::jlimit (16, 8192, blockFrames);
    ring.assign ((size_t)block * 4 * channels, 0.0f);
    silence.assign ((size_t)targetFramesFor (block, rate) * 2 * channels, 0.0f);
    fifo.setTotalSize (block * 4);
    fifo.reset();
    if (stream != nullptr && pa_stream_get_state (stream) == PA_STREAM_READY)
        askForBuffer();
    // A stream still connecting asks for it once it is ready.
}

void PulsePlayback::askForBuffer()
{
    streamBlock = block;
    const auto attr = bufferAttributes();
    if (auto* op = pa_stream_set_buffer_attr (
            stream, &attr,
            [] (pa_stream* s, int, void* self)
            {
                auto* playback = static_cast<PulsePlayback*> (self);
                if (const auto* granted = pa_stream_get_buffer_attr (s))
                {
                    playback->grantedTarget = (int)(granted->tlength / frameBytes);
                    playback->grantedRequest = (int)(granted->minreq / frameBytes);
                }
                if (playback->onEvent)
                    playback->onEvent (started);
            },
            this))
        pa_operation_unref (op);
}

void PulsePlayback::close()
{
    if (connection.getLoop() == nullptr)
        return;
    const PulseConnection::Lock held (connection);
    wantStream = false;
    if (listener != 0)
        connection.removeListener (listener);
    listener = 0;
    dropStream();
    if (wakeEvent != nullptr)
        pa_threaded_mainloop_get_api (connection.getLoop())->io_free (wakeEvent);
    wakeEvent = nullptr;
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
    primed = false;
    pa_stream_set_state_callback (stream, onState, this);
    pa_stream_set_write_callback (stream, onWrite, this);
    pa_stream_set_underflow_callback (
        stream,
        [] (pa_stream*, void* self)
        {
            auto* playback = static_cast<PulsePlayback*> (self);
            if (!playback->rendering.load() || playback->restPhase.load() != playing)
                return;
            if (auto* t = playback->trace.load())
                t->add (PlaybackTrace::underflow, 0, playback->fifo.getNumReady());
            playback->underruns.fetch_add (1);
            if (playback->onEvent)
                playback->onEvent (underrun);
        },
        this);
    pa_stream_set_latency_update_callback (
        stream, [] (pa_stream*, void* self) { static_cast<PulsePlayback*> (self)->readLatency(); }, this);
    streamBlock = block;
    const auto attr = bufferAttributes();
    const auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                           PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback (stream, sink.isNotEmpty() ? sink.toRawUTF8() : nullptr, &attr, flags, nullptr,
                                    nullptr) < 0)
        dropStream();
}

void PulsePlayback::dropStream()
{
    streaming = false;
    if (stream == nullptr)
        return;
    PulseConnection::dropStream (stream);
    totalUs = -1;
    shownUs = -1;
    peakUs = -1;
    bufferUs = -1;
    sinkUs = -1;
    ping (roomFd); // a waiting render thread goes on by the clock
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
        if (playback->streamBlock != playback->block)
            playback->askForBuffer(); // the block changed while the stream connected
        if (playback->onEvent)
            playback->onEvent (playback->losses.load() > 0 ? serverBack : started);
    }
    else if (!PA_STREAM_IS_GOOD (state))
        playback->dropStream(); // a new one comes with the server's next context
}

void PulsePlayback::onWrite (pa_stream*, size_t bytes, void* self)
{
    auto* playback = static_cast<PulsePlayback*> (self);
    PulseConnection::get().applyLoopPriority();
    if (auto* t = playback->trace.load())
        t->add (PlaybackTrace::asked, (int)(bytes / frameBytes), playback->fifo.getNumReady());
    // The server's first request after the rest's first sound: it plays again.
    auto fed = (int)fedAfterRest;
    playback->restPhase.compare_exchange_strong (fed, playing);
    playback->feed (bytes);
}

void PulsePlayback::feed (size_t)
{
    const auto writable = pa_stream_writable_size (stream);
    if (writable == (size_t)-1 || writable < frameBytes)
    {
        if (auto* t = trace.load())
            t->add (PlaybackTrace::fed, 0, fifo.getNumReady());
        return;
    }
    auto frames = (int)(writable / frameBytes);

    if (!rendering.load())
    {
        // What a stopped render thread left is dropped; silence keeps the stream at its latency.
        fifo.read (fifo.getNumReady());
        while (frames > 0)
        {
            const auto n = juce::jmin (frames, (int)(silence.size() / channels));
            pa_stream_write (stream, silence.data(), (size_t)n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            frames -= n;
        }
        primed = true;
        return;
    }

    // The first fill: silence up to the target, the ring's sound at its end, so the stream starts
    // with its whole latency and keeps it.
    if (!primed)
    {
        primed = true;
        const auto pad = juce::jmin ((int)(silence.size() / channels), frames - fifo.getNumReady());
        if (pad > 0)
        {
            pa_stream_write (stream, silence.data(), (size_t)pad * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            frames -= pad;
        }
    }
    // The first sound after a rest goes to a dry stream, which plays it at once: up to two blocks
    // (at most restPadSeconds) of silence ahead of it leave the server's main thread that long to
    // pass on the blocks that follow, about what a playing stream holds, and the sound is still
    // heard well within the stream's whole latency.
    else if (const auto pad = juce::jmin (2 * block, (int)std::lround (restPadSeconds * rate));
             restPhase.load() == woken && fifo.getNumReady() > 0 && frames > pad)
    {
        pa_stream_write (stream, silence.data(), (size_t)pad * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        frames -= pad;
    }

    auto take = juce::jmin (frames, fifo.getNumReady());
    const auto fromRing = take;
    while (take > 0)
    {
        void* data = nullptr;
        size_t room = (size_t)take * frameBytes;
        if (pa_stream_begin_write (stream, &data, &room) < 0 || data == nullptr || room < frameBytes)
            break;
        const auto n = juce::jmin (take, (int)(room / frameBytes));
        const auto scope = fifo.read (n);
        auto* out = static_cast<float*> (data);
        if (scope.blockSize1 > 0)
            std::memcpy (out, ring.data() + (size_t)scope.startIndex1 * channels,
                         (size_t)scope.blockSize1 * frameBytes);
        if (scope.blockSize2 > 0)
            std::memcpy (out + (size_t)scope.blockSize1 * channels, ring.data() + (size_t)scope.startIndex2 * channels,
                         (size_t)scope.blockSize2 * frameBytes);
        pa_stream_write (stream, data, (size_t)n * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        take -= n;
    }
    if (auto* t = trace.load())
        t->add (PlaybackTrace::fed, fromRing - take, fifo.getNumReady(), frames - (fromRing - take));
    if (fromRing > take)
    {
        auto woke = (int)woken;
        restPhase.compare_exchange_strong (woke, fedAfterRest);
    }
    ping (roomFd);
}

void PulsePlayback::readLatency()
{
    pa_usec_t usec = 0;
    int negative = 0;
    // A resting stream runs dry: what it reads then is no latency anything is heard with, and the
    // figure shown stays the one it played with.
    if (restPhase.load() != playing)
        return;
    // Nor does one that ran dry and waits to be filled again, whose figure only grows meanwhile.
    if (const auto* timing = pa_stream_get_timing_info (stream); timing != nullptr && timing->playing == 0)
        return;
    if (pa_stream_get_latency (stream, &usec, &negative) == 0)
    {
        totalUs = negative != 0 ? 0 : (int64_t)usec;
        // The stream holds the most right after the write that fills it: what is written then is
        // heard that late. The server's timing comes at a steady pace that can keep meeting the
        // stream at one point of its cycle, so the room that write fills is counted in; and the
        // figure to show is the largest of the last second, what is heard at worst.
        const auto room = pa_stream_writable_size (stream);
        const auto atWorst =
            totalUs.load() + (room != (size_t)-1 ? (int64_t)((double)(room / frameBytes) * 1.0e6 / rate) : 0);
        const auto now = std::chrono::steady_clock::now();
        if (atWorst >= peakUs || now - peakAt > std::chrono::seconds (1))
        {
            peakUs = atWorst;
            peakAt = now;
        }
        shownUs = peakUs;
    }
    if (const auto* timing = pa_stream_get_timing_info (stream))
    {
        sinkUs = (int64_t)timing->sink_usec;
        const auto queued = juce::jmax<int64_t> (0, timing->write_index - timing->read_index);
        bufferUs = (int64_t)((double)queued / (double)frameBytes * 1.0e6 / rate);
    }
}

PulsePlayback::Latency PulsePlayback::getLatency() const noexcept
{
    Latency latency;
    latency.totalUs = totalUs.load();
    latency.shownUs = shownUs.load();
    latency.bufferUs = bufferUs.load();
    latency.sinkUs = sinkUs.load();
    latency.targetFrames = grantedTarget.load();
    latency.requestFrames = grantedRequest.load();
    return latency;
}

bool PulsePlayback::hasRoomForBlock() const noexcept
{
    return fifo.getNumReady() < block && fifo.getFreeSpace() >= block;
}

void PulsePlayback::writeBlock (const float* left, const float* right, int frames) noexcept
{
    {
        const auto scope = fifo.write (juce::jmin (frames, fifo.getFreeSpace()));
        auto copy = [&] (int start, int count, int from)
        {
            auto* out = ring.data() + (size_t)start * channels;
            for (int i = 0; i < count; ++i)
            {
                out[2 * i] = left[from + i];
                out[2 * i + 1] = right[from + i];
            }
        };
        copy (scope.startIndex1, scope.blockSize1, 0);
        copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
    } // published here
    if (auto* t = trace.load())
        t->add (PlaybackTrace::rendered, frames, fifo.getNumReady());
    ping (wakeFd);
}

void PulsePlayback::waitForRoom (double timeoutMs) noexcept
{
    pollfd fd{roomFd, POLLIN, 0};
    const auto whole = (time_t)(timeoutMs / 1000.0);
    timespec limit{whole, (long)((timeoutMs - (double)whole * 1000.0) * 1.0e6)};
    if (::ppoll (&fd, 1, &limit, nullptr) > 0)
        drain (roomFd);
}

void PulsePlayback::noteWoke() noexcept
{
    if (auto* t = trace.load())
        t->add (PlaybackTrace::woke, 0, fifo.getNumReady());
}

void PulsePlayback::setRendering (bool on) noexcept
{
    rendering = on;
    auto rest = (int)resting;
    restPhase.compare_exchange_strong (rest, woken); // a stream left dry by a rest starts as after one
}

void PulsePlayback::wakeRenderThread() noexcept
{
    ping (roomFd);
}

void PulsePlayback::setResting (bool on) noexcept
{
    restPhase = on ? resting : woken;
}
} // namespace platform
