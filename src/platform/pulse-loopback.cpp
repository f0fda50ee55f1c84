#include "platform/pulse-loopback.h"

#include "platform/pulse-context.h"

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace platform
{
namespace
{
constexpr double processRate = 48000.0;
constexpr int processLatencyFrames = 4800; // 100 ms of slack for the streams' jitter
constexpr int monitorRingFrames = 48000;   // one second per stream

int readParentId (int pid)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
    FILE* file = std::fopen (path, "r");
    if (file == nullptr)
        return 0;

    char buffer[1024];
    const auto got = std::fread (buffer, 1, sizeof (buffer) - 1, file);
    std::fclose (file);
    buffer[got] = 0;

    // The name in parentheses may hold anything; the state and the parent follow the last ')'.
    const char* p = std::strrchr (buffer, ')');
    int parent = 0;
    char state = 0;
    if (p == nullptr || std::sscanf (p + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}
} // namespace

bool isProcessInTree (int processId, int rootId, int maxDepth)
{
    if (processId <= 0 || rootId <= 0)
        return false;

    for (int step = 0, pid = processId; step <= maxDepth; ++step)
    {
        if (pid == rootId)
            return true;
        const int parent = readParentId (pid);
        if (parent <= 0 || parent == pid)
            return false;
        pid = parent;
    }
    return false;
}

//==============================================================================
struct PulseLoopback::Impl
{
    // One recorded stream of a chosen process, buffered until the mixer takes it.
    struct Monitor
    {
        std::uint32_t sinkInput = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        juce::AbstractFifo fifo{monitorRingFrames};
        std::vector<float> ring = std::vector<float> ((size_t)monitorRingFrames * 2);
    };

    // Pulls the process streams together at the stream clock's pace, so the
    // take keeps running (in silence) while nothing plays.
    struct Mixer : juce::Thread
    {
        explicit Mixer (Impl& o) : juce::Thread ("Desktop Audio"), owner (o) {}

        void run() override
        {
            std::vector<float> left (4800), right (4800);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            std::int64_t emitted = 0;

            while (!threadShouldExit())
            {
                wait (10);
                const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                auto due = (std::int64_t) (elapsed * processRate) - processLatencyFrames - emitted;

                while (due > 0 && !threadShouldExit())
                {
                    const int frames = (int)juce::jmin<std::int64_t> (due, (std::int64_t)left.size());
                    std::fill (left.begin(), left.begin() + frames, 0.0f);
                    std::fill (right.begin(), right.begin() + frames, 0.0f);
                    owner.mixMonitors (left.data(), right.data(), frames);

                    const float* channels[2] = {left.data(), right.data()};
                    if (owner.onBlock)
                        owner.onBlock (channels, 2, frames);

                    emitted += frames;
                    due -= frames;
                }
            }
        }

        Impl& owner;
    };

    ~Impl() { close(); }

    //==========================================================================
    bool connect (juce::String& error)
    {
        loop = pa_threaded_mainloop_new();
        if (loop == nullptr || pa_threaded_mainloop_start (loop) < 0)
        {
            error = "Could not reach the sound server";
            return false;
        }

        pa_threaded_mainloop_lock (loop);
        context = pa_context_new (pa_threaded_mainloop_get_api (loop), "Tundrel");
        pa_context_set_state_callback (
            context, [] (pa_context*, void* self) { pa_threaded_mainloop_signal (static_cast<Impl*> (self)->loop, 0); },
            this);

        const bool ready = connectContextWhenReady (loop, context);
        pa_threaded_mainloop_unlock (loop);

        if (!ready)
            error = "Could not reach the sound server";
        return ready;
    }

    // Loop locked.
    void waitFor (pa_operation* operation) { waitForOperation (loop, operation); }

    bool waitForStream (pa_stream* stream)
    {
        for (;;)
        {
            const auto state = pa_stream_get_state (stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD (state))
                return false;
            pa_threaded_mainloop_wait (loop);
        }
    }

    static void signalStream (pa_stream*, void* self)
    {
        pa_threaded_mainloop_signal (static_cast<Impl*> (self)->loop, 0);
    }

    //==========================================================================
    struct SinkChoice
    {
        juce::String wanted, defaultName;
        juce::String monitor, description, fallbackMonitor, fallbackDescription;
        pa_sample_spec spec{}, fallbackSpec{};
        std::uint32_t sink = PA_INVALID_INDEX, fallbackSink = PA_INVALID_INDEX;
        bool found = false, foundDefault = false;
    };

    bool startDevice (const juce::String& wantedDevice, const BeforeStreaming& beforeStreaming, juce::String& error,
                      double& rate, int& channels)
    {
        pa_threaded_mainloop_lock (loop);

        SinkChoice found;
        choice = &found;
        found.wanted = wantedDevice.trim().toLowerCase();

        waitFor (pa_context_get_server_info (
            context,
            [] (pa_context*, const pa_server_info* info, void* data)
            {
                auto* impl = static_cast<Impl*> (data);
                if (info != nullptr && info->default_sink_name != nullptr)
                    impl->choice->defaultName = juce::String::fromUTF8 (info->default_sink_name);
                pa_threaded_mainloop_signal (impl->loop, 0);
            },
            this));

        waitFor (pa_context_get_sink_info_list (
            context,
            [] (pa_context*, const pa_sink_info* info, int eol, void* data)
            {
                auto* impl = static_cast<Impl*> (data);
                auto& c = *impl->choice;
                if (eol == 0 && info != nullptr)
                {
                    const auto name = juce::String::fromUTF8 (info->name);
                    const auto description =
                        juce::String::fromUTF8 (info->description != nullptr ? info->description : info->name);
                    const auto monitor =
                        juce::String::fromUTF8 (info->monitor_source_name != nullptr ? info->monitor_source_name : "");

                    if (!c.found && c.wanted.isNotEmpty() &&
                        (name.toLowerCase().contains (c.wanted) || description.toLowerCase().contains (c.wanted)))
                    {
                        c.found = true;
                        c.monitor = monitor;
                        c.description = description;
                        c.spec = info->sample_spec;
                        c.sink = info->index;
                    }
                    if (!c.foundDefault && (name == c.defaultName || c.defaultName.isEmpty()))
                    {
                        c.foundDefault = true;
                        c.fallbackMonitor = monitor;
                        c.fallbackDescription = description;
                        c.fallbackSpec = info->sample_spec;
                        c.fallbackSink = info->index;
                    }
                }
                pa_threaded_mainloop_signal (impl->loop, 0);
            },
            this));

        if (!found.found)
        {
            found.monitor = found.fallbackMonitor;
            found.description = found.fallbackDescription;
            found.spec = found.fallbackSpec;
            found.sink = found.fallbackSink;
        }

        bool ok = false;
        if (found.monitor.isEmpty())
            error = "Desktop Audio needs a playback device";
        else if (found.spec.rate == 0)
            error = "Could not read the Desktop Audio format";
        else
        {
            pa_sample_spec spec;
            spec.format = PA_SAMPLE_FLOAT32LE;
            spec.rate = found.spec.rate;
            spec.channels = (std::uint8_t) (found.spec.channels == 1 ? 1 : 2);
            deviceChannels = spec.channels;
            allocateDeinterleaveBuffers ((int)spec.rate);

            if (beforeStreaming)
            {
                // Told before the stream exists, so that the caller is ready for its first block.
                const bool own = ownStreamPlaysOn (found.sink);
                pa_threaded_mainloop_unlock (loop);
                beforeStreaming ((double)spec.rate, (int)spec.channels, own);
                pa_threaded_mainloop_lock (loop);
            }

            deviceStream = pa_stream_new (context, "Desktop Audio", &spec, nullptr);
            if (deviceStream != nullptr)
            {
                pa_stream_set_state_callback (deviceStream, signalStream, this);
                pa_stream_set_read_callback (
                    deviceStream, [] (pa_stream* s, size_t, void* self) { static_cast<Impl*> (self)->readDevice (s); },
                    this);
                pa_buffer_attr attr;
                std::memset (&attr, 0xff, sizeof (attr));
                attr.fragsize = (std::uint32_t)pa_usec_to_bytes (20000, &spec);
                if (pa_stream_connect_record (deviceStream, found.monitor.toRawUTF8(), &attr,
                                              PA_STREAM_ADJUST_LATENCY) >= 0)
                    ok = waitForStream (deviceStream);
            }
            if (!ok)
                error = "Could not open Desktop Audio";
            rate = spec.rate;
            channels = spec.channels;
            deviceName = found.description;
        }

        choice = nullptr;
        pa_threaded_mainloop_unlock (loop);
        return ok;
    }

    void allocateDeinterleaveBuffers (int frames)
    {
        left.assign ((size_t)frames, 0.0f);
        right.assign ((size_t)frames, 0.0f);
    }

    // Capture thread (the sound server's loop).
    void readDevice (pa_stream* stream)
    {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size (stream) > 0)
        {
            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;

            const int frames = (int)(bytes / (sizeof (float) * (size_t)deviceChannels));
            if ((size_t)frames > left.size())
                allocateDeinterleaveBuffers (frames);

            const auto* samples = static_cast<const float*> (data);
            for (int i = 0; i < frames; ++i)
            {
                // A hole in the stream (no data) reads as silence.
                left[(size_t)i] = samples != nullptr ? samples[i * deviceChannels] : 0.0f;
                if (deviceChannels == 2)
                    right[(size_t)i] = samples != nullptr ? samples[i * 2 + 1] : 0.0f;
            }

            pa_stream_drop (stream);

            const float* channels[2] = {left.data(), right.data()};
            if (onBlock && frames > 0)
                onBlock (channels, deviceChannels, frames);
        }
    }

    //==========================================================================
    bool startProcesses (juce::String& error)
    {
        pa_threaded_mainloop_lock (loop);
        pa_context_set_subscribe_callback (
            context,
            [] (pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
            {
                auto* impl = static_cast<Impl*> (self);
                if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
                    return;
                const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
                    impl->removeMonitor (index);
                else if (auto* op = pa_context_get_sink_input_info (impl->context, index, inputInfo, impl))
                    pa_operation_unref (op);
            },
            this);

        bool ok = false;
        if (auto* op = pa_context_subscribe (context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        {
            pa_operation_unref (op);
            if (auto* list = pa_context_get_sink_input_info_list (context, inputInfo, this))
            {
                pa_operation_unref (list);
                ok = true;
            }
        }
        pa_threaded_mainloop_unlock (loop);

        if (!ok)
        {
            error = "Could not record the browser";
            return false;
        }

        mixer = std::make_unique<Mixer> (*this);
        mixer->startThread (juce::Thread::Priority::high);
        return true;
    }

    static void inputInfo (pa_context* context, const pa_sink_input_info* info, int eol, void* self)
    {
        auto* impl = static_cast<Impl*> (self);
        if (eol != 0 || info == nullptr || !impl->belongs)
            return;

        const char* pidText = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        const int pid = pidText != nullptr ? std::atoi (pidText) : 0;
        if (pid <= 0 || !impl->belongs (pid) || impl->isMonitored (info->index))
            return;

        // The monitor stream must record from the monitor of the sink the input plays on.
        auto* request = new std::pair<Impl*, std::uint32_t> (impl, info->index);
        auto* op = pa_context_get_sink_info_by_index (
            context, info->sink,
            [] (pa_context*, const pa_sink_info* sink, int end, void* data)
            {
                auto* r = static_cast<std::pair<Impl*, std::uint32_t>*> (data);
                if (end != 0)
                {
                    delete r;
                    return;
                }
                if (sink != nullptr && sink->monitor_source_name != nullptr)
                    r->first->addMonitor (r->second, sink->monitor_source_name);
            },
            request);

        if (op != nullptr)
            pa_operation_unref (op);
        else
            delete request;
    }

    bool isMonitored (std::uint32_t sinkInput)
    {
        const std::lock_guard<std::mutex> lock (monitorsLock);
        for (auto& m : monitors)
            if (m->sinkInput == sinkInput)
                return true;
        return false;
    }

    // Sound server thread.
    void addMonitor (std::uint32_t sinkInput, const char* monitorSource)
    {
        if (isMonitored (sinkInput))
            return;

        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, (std::uint32_t)processRate, 2};
        auto monitor = std::make_unique<Monitor>();
        monitor->sinkInput = sinkInput;
        monitor->stream = pa_stream_new (context, "Browser Audio", &spec, nullptr);
        if (monitor->stream == nullptr)
            return;

        pa_stream_set_monitor_stream (monitor->stream, sinkInput);
        pa_stream_set_read_callback (
            monitor->stream, [] (pa_stream* s, size_t, void* m) { readMonitor (s, *static_cast<Monitor*> (m)); },
            monitor.get());

        pa_buffer_attr attr;
        std::memset (&attr, 0xff, sizeof (attr));
        attr.fragsize = (std::uint32_t)pa_usec_to_bytes (20000, &spec);
        if (pa_stream_connect_record (monitor->stream, monitorSource, &attr,
                                      (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        {
            pa_stream_unref (monitor->stream);
            return;
        }

        const std::lock_guard<std::mutex> lock (monitorsLock);
        monitors.push_back (std::move (monitor));
    }

    // Sound server thread.
    void removeMonitor (std::uint32_t sinkInput)
    {
        std::unique_ptr<Monitor> gone;
        {
            const std::lock_guard<std::mutex> lock (monitorsLock);
            for (auto it = monitors.begin(); it != monitors.end(); ++it)
            {
                if ((*it)->sinkInput == sinkInput)
                {
                    gone = std::move (*it);
                    monitors.erase (it);
                    break;
                }
            }
        }
        if (gone != nullptr)
            closeStream (gone->stream);
    }

    static void closeStream (pa_stream*& stream)
    {
        if (stream == nullptr)
            return;
        pa_stream_set_read_callback (stream, nullptr, nullptr);
        pa_stream_set_state_callback (stream, nullptr, nullptr);
        pa_stream_disconnect (stream);
        pa_stream_unref (stream);
        stream = nullptr;
    }

    // Sound server thread: the stream's frames go into its ring; a full ring drops them.
    static void readMonitor (pa_stream* stream, Monitor& monitor)
    {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size (stream) > 0)
        {
            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;

            const int frames = (int)(bytes / (sizeof (float) * 2));
            const auto* samples = static_cast<const float*> (data);
            const auto scope = monitor.fifo.write (juce::jmin (frames, monitor.fifo.getFreeSpace()));

            int from = 0;
            auto copy = [&] (int start, int count)
            {
                for (int i = 0; i < count; ++i, ++from)
                {
                    monitor.ring[(size_t)(start + i) * 2] = samples != nullptr ? samples[from * 2] : 0.0f;
                    monitor.ring[(size_t)(start + i) * 2 + 1] = samples != nullptr ? samples[from * 2 + 1] : 0.0f;
                }
            };
            copy (scope.startIndex1, scope.blockSize1);
            copy (scope.startIndex2, scope.blockSize2);
            pa_stream_drop (stream);
        }
    }

    // Mixer thread: adds what each stream has, up to the block's length.
    void mixMonitors (float* l, float* r, int frames)
    {
        const std::lock_guard<std::mutex> lock (monitorsLock);
        for (auto& monitor : monitors)
        {
            // A stream that is far ahead (a burst after a stall) loses its oldest frames.
            const int excess = monitor->fifo.getNumReady() - (frames + processLatencyFrames * 2);
            if (excess > 0)
                monitor->fifo.read (excess);

            const auto scope = monitor->fifo.read (juce::jmin (frames, monitor->fifo.getNumReady()));
            int to = 0;
            auto add = [&] (int start, int count)
            {
                for (int i = 0; i < count; ++i, ++to)
                {
                    l[to] += monitor->ring[(size_t)(start + i) * 2];
                    r[to] += monitor->ring[(size_t)(start + i) * 2 + 1];
                }
            };
            add (scope.startIndex1, scope.blockSize1);
            add (scope.startIndex2, scope.blockSize2);
        }
    }

    // Whether a stream of this process plays on the sink. The loop's lock is held.
    bool ownStreamPlaysOn (std::uint32_t sink)
    {
        if (sink == PA_INVALID_INDEX)
            return false;
        struct Query
        {
            Impl* impl;
            int processId;
            std::uint32_t sink;
            bool found = false;
        } query{this, (int)::getpid(), sink};
        waitFor (pa_context_get_sink_input_info_list (
            context,
            [] (pa_context*, const pa_sink_input_info* info, int eol, void* data)
            {
                auto* q = static_cast<Query*> (data);
                if (eol == 0 && info != nullptr && info->sink == q->sink)
                {
                    const char* pid = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                    if (pid != nullptr && std::atoi (pid) == q->processId)
                        q->found = true;
                }
                pa_threaded_mainloop_signal (q->impl->loop, 0);
            },
            &query));
        return query.found;
    }

    int countMonitors()
    {
        const std::lock_guard<std::mutex> lock (monitorsLock);
        return (int)monitors.size();
    }

    void close()
    {
        if (mixer != nullptr)
        {
            mixer->stopThread (2000);
            mixer.reset();
        }

        if (loop != nullptr)
        {
            pa_threaded_mainloop_lock (loop);
            closeStream (deviceStream);
            {
                const std::lock_guard<std::mutex> lock (monitorsLock);
                for (auto& m : monitors)
                    closeStream (m->stream);
                monitors.clear();
            }
            if (context != nullptr)
            {
                pa_context_set_subscribe_callback (context, nullptr, nullptr);
                pa_context_set_state_callback (context, nullptr, nullptr);
                pa_context_disconnect (context);
                pa_context_unref (context);
                context = nullptr;
            }
            pa_threaded_mainloop_unlock (loop);
            pa_threaded_mainloop_stop (loop);
            pa_threaded_mainloop_free (loop);
            loop = nullptr;
        }
    }

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    BlockCallback onBlock;
    std::function<bool (int)> belongs;
    SinkChoice* choice = nullptr; // while startDevice looks for its sink

    pa_stream* deviceStream = nullptr;
    int deviceChannels = 2;
    std::vector<float> left, right;
    juce::String deviceName;

    std::mutex monitorsLock;
    std::vector<std::unique_ptr<Monitor>> monitors;
    std::unique_ptr<Mixer> mixer;
};

//==============================================================================
PulseLoopback::PulseLoopback() = default;

PulseLoopback::~PulseLoopback()
{
    stop();
}

bool PulseLoopback::startDevice (const juce::String& wantedDevice, BlockCallback onBlock, juce::String& error,
                                 BeforeStreaming beforeStreaming)
{
    stop();
    impl = std::make_unique<Impl>();
    impl->onBlock = std::move (onBlock);

    double rate = 0.0;
    int channels = 0;
    if (!impl->connect (error) || !impl->startDevice (wantedDevice, beforeStreaming, error, rate, channels))
    {
        impl.reset();
        return false;
    }
    sampleRate = rate;
    numChannels = channels;
    return true;
}

bool PulseLoopback::startProcesses (std::function<bool (int)> belongs, BlockCallback onBlock, juce::String& error)
{
    stop();
    impl = std::make_unique<Impl>();
    impl->onBlock = std::move (onBlock);
    impl->belongs = std::move (belongs);

    if (!impl->connect (error) || !impl->startProcesses (error))
    {
        if (error.isEmpty())
            error = "Could not record the browser";
        impl.reset();
        return false;
    }
    sampleRate = processRate;
    numChannels = 2;
    return true;
}

void PulseLoopback::stop()
{
    impl.reset();
    sampleRate = 0.0;
    numChannels = 0;
}

bool PulseLoopback::isRunning() const
{
    return impl != nullptr;
}

juce::String PulseLoopback::getDeviceName() const
{
    return impl != nullptr ? impl->deviceName : juce::String();
}

int PulseLoopback::getNumProcessStreams() const
{
    return impl != nullptr ? impl->countMonitors() : 0;
}
} // namespace platform
