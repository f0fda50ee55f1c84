/*
 * Records one source through the shared connection and turns each fragment that arrives into
 * separate left and right float blocks, dated by when their first frame was captured. start()
 * builds a fresh Impl, whose open() picks the source, fixes the format and registers a listener.
 * From then on the loop's thread does the work: read() delivers blocks, and the listener drops the
 * stream with a lost context and makes another with the next. The stream pointer is touched only
 * with the loop's lock held.
 */
#include "platform/pulse-input.h"

#include "platform/pulse-connection.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace platform
{
namespace
{
constexpr pa_usec_t fragmentUsec = 5000; // the server hands frames over every 5 ms
} // namespace

// The callbacks and the listener hold this object's plain address, so it must never move and must
// remove them before it goes.
struct PulseInput::Impl
{
    PulseConnection& connection = PulseConnection::get();
    pa_stream* stream = nullptr;
    int listener = 0;
    BlockCallback onBlock;
    juce::String source;
    pa_sample_spec spec{};
    int channels = 2;
    double rate = 48000.0;
    std::vector<float> left, right;

    ~Impl() { close(); }

    void close()
    {
        if (connection.getLoop() == nullptr)
            return;
        // The callbacks run with this lock held, so none is halfway through once it is taken.
        const PulseConnection::Lock held (connection);
        if (listener != 0)
            connection.removeListener (listener);
        listener = 0;
        drop();
    }

    // Loop locked.
    void drop() { PulseConnection::dropStream (stream); }

    // Loop locked: the record stream, connecting.
    bool connectStream()
    {
        stream = connection.newStream ("Tundrel", spec);
        if (stream == nullptr)
            return false;
        pa_stream_set_state_callback (
            stream,
            [] (pa_stream* s, void* self)
            {
                auto* impl = static_cast<Impl*> (self);
                if (!PA_STREAM_IS_GOOD (pa_stream_get_state (s)))
                    impl->drop(); // a new one comes with the server's next context
            },
            this);
        pa_stream_set_read_callback (
            stream, [] (pa_stream* s, size_t, void* self) { static_cast<Impl*> (self)->read (s); }, this);
        pa_buffer_attr attr;
        // All bits set means "let the server choose" for each field; only the fragment size is
        // then given.
        std::memset (&attr, 0xff, sizeof (attr));
        attr.fragsize = (uint32_t)pa_usec_to_bytes (fragmentUsec, &spec);
        const auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                               PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
        // This only sends the request: a refusal by the server comes later, through the state
        // callback.
        if (pa_stream_connect_record (stream, source.toRawUTF8(), &attr, flags) < 0)
        {
            drop();
            return false;
        }
        return true;
    }

    // After a failure the listener may be registered already; destroying the Impl removes it.
    bool open (const juce::String& sourceName, double sampleRate, juce::String& error)
    {
        if (!connection.connect (2000))
        {
            error = "Could not reach the sound server";
            return false;
        }
        const auto facts = connection.getFacts();
        const auto wanted = sourceName.trim();
        const PulseConnection::Endpoint* found = nullptr;
        for (const auto& s : facts.sources)
            if (wanted.isNotEmpty() && (s.name == wanted || s.description == wanted))
                found = &s;
        // A name that matches nothing falls back to the default source too.
        if (found == nullptr)
            for (const auto& s : facts.sources)
                if (s.name == facts.defaultSource && (wanted.isEmpty() || found == nullptr))
                    found = &s;
        if (found == nullptr)
        {
            error = "The sound server has no input to record";
            return false;
        }
        source = found->name;
        spec.format = PA_SAMPLE_FLOAT32LE;
        // A rate under 1000 becomes 48000, and a source of more than two channels is recorded in
        // stereo.
        spec.rate = (uint32_t)(sampleRate >= 1000.0 ? sampleRate : 48000.0);
        spec.channels = (uint8_t)(found->channels == 1 ? 1 : 2);
        channels = spec.channels;
        rate = spec.rate;
        left.assign ((size_t)spec.rate, 0.0f);
        right.assign ((size_t)spec.rate, 0.0f);

        // Held over both steps, so that no change of context falls between the listener's
        // registration and the first stream.
        const PulseConnection::Lock held (connection);
        listener = connection.addListener (
            [this] (bool ready)
            {
                if (!ready)
                    drop();
                else if (stream == nullptr)
                    connectStream();
            });
        if (!connectStream())
        {
            error = "Could not record " + found->description;
            return false;
        }
        return true;
    }

    // The server's loop thread.
    void read (pa_stream* s)
    {
        // The first frame not read yet was captured the stream's latency ago, as the server's timing
        // dates it (a monitor's frames when they play); before the first timing, when it came.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        pa_usec_t latency = 0;
        int negative = 0;
        double firstMs = now;
        // With now at 1000 ms, a latency of 12000 us dates the frame 988 ms, or 1012 ms when
        // negative. Without timing, 480 readable frames at 48 kHz give 990 ms.
        if (pa_stream_get_latency (s, &latency, &negative) == 0)
            firstMs = negative != 0 ? now + (double)latency / 1000.0 : now - (double)latency / 1000.0;
        else if (const auto readable = pa_stream_readable_size (s); readable != (size_t)-1)
            firstMs = now - (double)(readable / (sizeof (float) * (size_t)channels)) * 1000.0 / rate;

        double framesRead = 0.0;
        while (pa_stream_readable_size (s) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means an empty queue, where there is nothing to drop.
            if (pa_stream_peek (s, &data, &bytes) < 0 || bytes == 0)
                return;
            const int frames = (int)(bytes / (sizeof (float) * (size_t)channels));
            const auto* samples = static_cast<const float*> (data);
            // A fragment longer than the one-second buffers goes out in several blocks, each dated
            // by the frames before it: after 240 frames at 48 kHz, 5 ms later.
            for (int done = 0; done < frames;)
            {
                const int n = juce::jmin (frames - done, (int)left.size());
                for (int i = 0; i < n; ++i)
                {
                    // A hole in the stream (no data) reads as silence.
                    const auto at = (size_t)(done + i) * (size_t)channels;
                    left[(size_t)i] = samples != nullptr ? samples[at] : 0.0f;
                    if (channels == 2)
                        right[(size_t)i] = samples != nullptr ? samples[at + 1] : 0.0f;
                }
                const float* pointers[2] = {left.data(), right.data()};
                if (onBlock)
                    onBlock (pointers, channels, n, firstMs + framesRead * 1000.0 / rate);
                framesRead += n;
                done += n;
            }
            // The fragment's memory is valid only until this call, so the blocks are delivered
            // first.
            pa_stream_drop (s);
        }
    }
};

PulseInput::PulseInput() = default;

PulseInput::~PulseInput()
{
    stop();
}

bool PulseInput::start (const juce::String& sourceName, double sampleRate, BlockCallback onBlock, juce::String& error)
{
    stop();
    auto started = std::make_unique<Impl>();
    // Set before open(), since blocks may arrive as soon as that lets go of the lock.
    started->onBlock = std::move (onBlock);
    if (!started->open (sourceName, sampleRate, error))
        return false;
    rate = started->rate;
    channels = started->channels;
    // 240 frames at 48 kHz; at 44.1 kHz 220.5 rounds to 221.
    fragment = (int)std::lround (rate * (double)fragmentUsec / 1.0e6);
    impl = std::move (started);
    return true;
}

void PulseInput::stop()
{
    impl.reset();
}

// Stays true while the server is away, as the Impl waits for its return.
bool PulseInput::isRunning() const noexcept
{
    return impl != nullptr;
}

} // namespace platform
