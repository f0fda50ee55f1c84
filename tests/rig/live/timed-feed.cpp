/*
 * Plays a sound in a loop into a PulseAudio null sink, offers the sink's monitor as the default
 * source, and works out when each frame was played on the wall clock. start() loads the modules
 * before Impl opens its stream, and stop() closes the stream before unloading them. Inside Impl,
 * PulseAudio's loop thread asks write() for more sound while a sampler thread turns stream times
 * into estimates of when frame 0 played; msOfFrame() counts on from their median. The main loop's
 * lock guards the PulseAudio objects, and a separate mutex guards the estimates.
 */
#include "rig/live/timed-feed.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace rig
{
struct TimedFeed::Impl
{
    ~Impl() { close(); }

    bool open (const juce::AudioBuffer<float>& sound, juce::String& error)
    {
        // Only the first channel is played. It must hold at least one frame, because write() takes
        // its index modulo this length.
        frames.assign (sound.getReadPointer (0), sound.getReadPointer (0) + sound.getNumSamples());
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr || pa_threaded_mainloop_start (loop) < 0)
        {
            error = "No main loop for the feed";
            return false;
        }
        // The loop thread is already running, so PulseAudio objects may be touched from here only
        // under this lock. The waits below release it while they sleep, which lets the state
        // callbacks run and signal.
        pa_threaded_mainloop_lock (loop);
        context = pa_context_new (pa_threaded_mainloop_get_api (loop), "tundrel-test-feed");
        pa_context_set_state_callback (
            context, [] (pa_context*, void* self) { pa_threaded_mainloop_signal (static_cast<Impl*> (self)->loop, 0); },
            this);
        bool ok = pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        while (ok && pa_context_get_state (context) != PA_CONTEXT_READY)
        {
            // A failed or terminated context never becomes ready, so without this check the loop
            // would wait for ever.
            ok = PA_CONTEXT_IS_GOOD (pa_context_get_state (context));
            if (ok)
                pa_threaded_mainloop_wait (loop);
        }
        if (ok)
        {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, (uint32_t)PulseDaemon::sampleRate, 1};
            stream = pa_stream_new (context, "feed", &spec, nullptr);
            pa_stream_set_state_callback (
                stream,
                [] (pa_stream*, void* self) { pa_threaded_mainloop_signal (static_cast<Impl*> (self)->loop, 0); },
                this);
            pa_stream_set_write_callback (
                stream, [] (pa_stream* s, size_t bytes, void* self) { static_cast<Impl*> (self)->write (s, bytes); },
                this);
            pa_buffer_attr attr;
            // All bits set means "server's choice" in each field of the buffer attributes; only
            // the target length is then fixed, at 20 ms of sound.
            std::fill_n (reinterpret_cast<char*> (&attr), sizeof (attr), (char)0xff);
            attr.tlength = (uint32_t)pa_usec_to_bytes (20000, &spec);
            // Latency adjustment applies the 20 ms to the whole path, the sink included. Automatic
            // updates with interpolation let sample() read the stream time often without a round
            // trip to the server, and the last flag allows that time to step back when it is
            // corrected.
            const auto flags = (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                   PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC);
            ok = pa_stream_connect_playback (stream, TimedFeed::sinkName, &attr, flags, nullptr, nullptr) >= 0;
            while (ok && pa_stream_get_state (stream) != PA_STREAM_READY)
            {
                ok = PA_STREAM_IS_GOOD (pa_stream_get_state (stream));
                if (ok)
                    pa_threaded_mainloop_wait (loop);
            }
        }
        pa_threaded_mainloop_unlock (loop);
        if (!ok)
        {
            error = "The feed's stream did not connect";
            return false;
        }
        // Set before the thread starts, or sample() could find it false and return at once.
        sampling = true;
        sampler = std::thread ([this] { sample(); });
        return true;
    }

    // The server's loop: the next frames of the sound, looped.
    void write (pa_stream* s, size_t bytes)
    {
        // Runs on the loop thread with the loop's lock already held, so it takes none. The
        // position runs on across calls and loops: with a sound of 1000 frames, position 2500
        // plays frame 500.
        std::vector<float> out (bytes / sizeof (float));
        for (auto& v : out)
            v = frames[(size_t)(written++ % (int64_t)frames.size())];
        pa_stream_write (s, out.data(), out.size() * sizeof (float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    // Frame 0's wall time from each reading of the stream's time: the median of the last readings.
    void sample()
    {
        while (sampling.load())
        {
            pa_usec_t usec = 0;
            pa_threaded_mainloop_lock (loop);
            const bool known = pa_stream_get_time (stream, &usec) == 0;
            // Read under the same lock, right after the stream time, so that the two belong to one
            // moment. A clock of 10500 ms with 500000 us played puts frame 0 at 10000 ms.
            const auto now = juce::Time::getMillisecondCounterHiRes();
            pa_threaded_mainloop_unlock (loop);
            if (known && usec > 50000) // playing for 50 ms: past the start's settling
            {
                const std::lock_guard<std::mutex> held (lock);
                zeros.push_back (now - (double)usec / 1000.0);
                // At one reading about every 10 ms, 200 readings span roughly the last two
                // seconds, so the estimate follows slow drift between the two clocks.
                if (zeros.size() > 200)
                    zeros.erase (zeros.begin());
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    double frameZeroMs() const
    {
        const std::lock_guard<std::mutex> held (lock);
        if (zeros.empty())
            return 0.0;
        // Partial sorting reorders its input, while the readings must stay oldest first for
        // sample() to drop the right one, so it works on a copy. A median keeps a few stray
        // readings from moving the result.
        auto sorted = zeros;
        std::nth_element (sorted.begin(), sorted.begin() + (long)sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }

    void close()
    {
        sampling = false;
        // Joined before the loop is locked: the sampler takes that lock on each round, so joining
        // with it held could hang. It also reads the stream, which is released below.
        if (sampler.joinable())
            sampler.join();
        if (loop == nullptr)
            return;
        pa_threaded_mainloop_lock (loop);
        if (stream != nullptr)
        {
            // Callbacks are cleared first, so that disconnecting does not call back into an object
            // being torn down.
            pa_stream_set_write_callback (stream, nullptr, nullptr);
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
        // Stopping waits for the loop thread to end, and that thread needs the lock to finish, so
        // the lock is released first.
        pa_threaded_mainloop_unlock (loop);
        pa_threaded_mainloop_stop (loop);
        pa_threaded_mainloop_free (loop);
        loop = nullptr;
    }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::vector<float> frames;
    int64_t written = 0;
    std::atomic<bool> sampling{false};
    std::thread sampler;
    mutable std::mutex lock;
    std::vector<double> zeros;
};

TimedFeed::TimedFeed (PulseDaemon& d) : daemon (d) {}

TimedFeed::~TimedFeed()
{
    stop();
}

// A failure part-way leaves the modules loaded so far in the list; stop() or the destructor
// unloads them.
bool TimedFeed::start (const juce::AudioBuffer<float>& soundToPlay)
{
    sound.makeCopyOf (soundToPlay);
    const auto sink = daemon.loadNullSink (sinkName, 1, "Tundrel_test_feed");
    if (sink.isEmpty())
    {
        errorText = daemon.getErrorText();
        return false;
    }
    modules.add (sink);
    const auto mic =
        daemon.pactl ({"load-module", "module-remap-source", juce::String ("master=") + sinkName + ".monitor",
                       juce::String ("source_name=") + microphoneName,
                       juce::String ("source_properties=device.description=") + microphoneDescription});
    if (mic.exitCode != 0)
    {
        errorText = "Could not make the virtual microphone: " + mic.errors;
        return false;
    }
    modules.add (mic.output.trim());
    if (!daemon.makeDefaultSource (microphoneName))
    {
        errorText = daemon.getErrorText();
        return false;
    }
    impl = std::make_unique<Impl>();
    if (!impl->open (sound, errorText))
        return false;
    // A few readings of the stream's time before anything is placed by it.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 400.0;
    // Readings count only after 50 ms of play, so this wait leaves time for some 35 of them at
    // best.
    while (juce::Time::getMillisecondCounterHiRes() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return true;
}

void TimedFeed::stop()
{
    impl.reset();
    // Unloaded in reverse order, since the remapped source is fed by the sink's monitor and the
    // sink was loaded first.
    for (int i = modules.size(); --i >= 0;)
        daemon.pactl ({"unload-module", modules[i]});
    modules.clear();
}

// Without an open feed the base is 0, and the result is then only an offset from frame 0, not a
// wall time.
double TimedFeed::msOfFrame (double frame) const
{
    return (impl != nullptr ? impl->frameZeroMs() : 0.0) + frame * 1000.0 / PulseDaemon::sampleRate;
}

juce::AudioBuffer<float> TimedFeed::looped (double seconds) const
{
    const auto n = (int)(seconds * PulseDaemon::sampleRate);
    juce::AudioBuffer<float> out (1, juce::jmax (1, n));
    const auto length = juce::jmax (1, sound.getNumSamples());
    // Uses the same wrap as write(), so an index here is a frame number for msOfFrame(): a match
    // at 2500 is timed as 2500, though a 1000-frame sound supplies its frame 500.
    for (int i = 0; i < n; ++i)
        out.setSample (0, i, sound.getSample (0, i % length));
    return out;
}
} // namespace rig
