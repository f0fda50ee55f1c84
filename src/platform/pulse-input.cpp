#include "platform/pulse-input.h"

#include "platform/pulse-context.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <vector>

namespace platform
{
namespace
{
constexpr pa_usec_t fragmentUsec = 10000; // the server hands frames over every 10 ms
} // namespace

struct PulseInput::Impl
{
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    BlockCallback onBlock;
    int channels = 2;
    double rate = 48000.0;
    std::vector<float> left, right;

    // Filled while a source is looked up (loop locked).
    juce::String wanted, defaultName, found;
    int foundChannels = 0;

    ~Impl() { close(); }

    void close()
    {
        if (loop == nullptr)
            return;
        pa_threaded_mainloop_lock (loop);
        if (stream != nullptr)
        {
            pa_stream_set_read_callback (stream, nullptr, nullptr);
            pa_stream_set_state_callback (stream, nullptr, nullptr);
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        if (context != nullptr)
        {
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock (loop);
        pa_threaded_mainloop_stop (loop); // joins the loop thread: no callback runs after this
        pa_threaded_mainloop_free (loop);
        loop = nullptr;
    }

    static void signal (void* self) { pa_threaded_mainloop_signal (static_cast<Impl*> (self)->loop, 0); }

    bool connect()
    {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr || pa_threaded_mainloop_start (loop) < 0)
            return false;
        pa_threaded_mainloop_lock (loop);
        context = pa_context_new (pa_threaded_mainloop_get_api (loop), "Tundrel");
        bool ready = false;
        if (context != nullptr)
        {
            pa_context_set_state_callback (
                context, [] (pa_context*, void* self) { signal (self); }, this);
            ready = connectContextWhenReady (loop, context);
        }
        pa_threaded_mainloop_unlock (loop);
        return ready;
    }

    // Loop locked.
    void waitFor (pa_operation* operation) { waitForOperation (loop, operation); }

    // Loop locked: the source to record, by name or description, else the default one.
    void findSource()
    {
        waitFor (pa_context_get_server_info (
            context,
            [] (pa_context*, const pa_server_info* info, void* self)
            {
                auto* impl = static_cast<Impl*> (self);
                if (info != nullptr && info->default_source_name != nullptr)
                    impl->defaultName = juce::String::fromUTF8 (info->default_source_name);
                signal (self);
            },
            this));
        waitFor (pa_context_get_source_info_list (
            context,
            [] (pa_context*, const pa_source_info* info, int eol, void* self)
            {
                auto* impl = static_cast<Impl*> (self);
                if (eol == 0 && info != nullptr)
                {
                    const auto name = juce::String::fromUTF8 (info->name);
                    const auto description =
                        juce::String::fromUTF8 (info->description != nullptr ? info->description : info->name);
                    const bool named = impl->wanted.isNotEmpty() && (name.equalsIgnoreCase (impl->wanted) ||
                                                                     description.equalsIgnoreCase (impl->wanted));
                    const bool fallback = impl->found.isEmpty() && name == impl->defaultName;
                    if (named || fallback)
                    {
                        impl->found = name;
                        impl->foundChannels = info->sample_spec.channels;
                        if (named)
                            impl->wanted = {}; // the named one is kept
                    }
                }
                signal (self);
            },
            this));
    }

    bool open (const juce::String& sourceName, double sampleRate, juce::String& error)
    {
        if (!connect())
        {
            error = "Could not reach the sound server";
            return false;
        }
        pa_threaded_mainloop_lock (loop);
        wanted = sourceName.trim();
        findSource();
        bool ok = false;
        if (found.isEmpty())
            error = "The sound server has no input to record";
        else
        {
            pa_sample_spec spec;
            spec.format = PA_SAMPLE_FLOAT32LE;
            spec.rate = (std::uint32_t) (sampleRate >= 1000.0 ? sampleRate : 48000.0);
            spec.channels = (std::uint8_t) (foundChannels == 1 ? 1 : 2);
            channels = spec.channels;
            rate = spec.rate;
            left.assign ((size_t)spec.rate, 0.0f);
            right.assign ((size_t)spec.rate, 0.0f);
            stream = pa_stream_new (context, "Tundrel input", &spec, nullptr);
            if (stream != nullptr)
            {
                pa_stream_set_state_callback (
                    stream, [] (pa_stream*, void* self) { signal (self); }, this);
                pa_stream_set_read_callback (
                    stream, [] (pa_stream* s, size_t, void* self) { static_cast<Impl*> (self)->read (s); }, this);
                pa_buffer_attr attr;
                std::memset (&attr, 0xff, sizeof (attr));
                attr.fragsize = (std::uint32_t)pa_usec_to_bytes (fragmentUsec, &spec);
                const auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                       PA_STREAM_INTERPOLATE_TIMING);
                if (pa_stream_connect_record (stream, found.toRawUTF8(), &attr, flags) >= 0)
                    for (;;)
                    {
                        const auto state = pa_stream_get_state (stream);
                        if (state == PA_STREAM_READY)
                        {
                            ok = true;
                            break;
                        }
                        if (!PA_STREAM_IS_GOOD (state))
                            break;
                        pa_threaded_mainloop_wait (loop);
                    }
            }
            if (!ok)
                error = "Could not record " + found;
        }
        pa_threaded_mainloop_unlock (loop);
        return ok;
    }

    // The sound server's loop thread.
    void read (pa_stream* s)
    {
        // The frames not read yet were all in by now: the oldest of them came at least that long
        // before. (The server's own latency reading lags behind at first; the stream's reader
        // keeps the earliest placement over many blocks.)
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto readable = pa_stream_readable_size (s);
        const auto frameBytes = sizeof (float) * (size_t)channels;
        const double firstMs = now - (readable != (size_t)-1 ? (double)(readable / frameBytes) * 1000.0 / rate : 0.0);

        double framesRead = 0.0;
        while (pa_stream_readable_size (s) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek (s, &data, &bytes) < 0 || bytes == 0)
                return;
            const int frames = (int)(bytes / (sizeof (float) * (size_t)channels));
            const auto* samples = static_cast<const float*> (data);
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
    started->onBlock = std::move (onBlock);
    if (!started->open (sourceName, sampleRate, error))
        return false;
    rate = started->rate;
    channels = started->channels;
    impl = std::move (started);
    return true;
}

void PulseInput::stop()
{
    impl.reset();
}

bool PulseInput::isRunning() const noexcept
{
    return impl != nullptr;
}
} // namespace platform
