/*
 * Captures the desktop's sound in one of two ways: everything a playback device plays, through its
 * monitor source, or just the playback streams of chosen processes, mixed together. Either way the
 * loop's thread copies frames into rings, and a thread of the capture's own takes them out and
 * calls the caller's block function. Device blocks follow the stream, while the mix follows the
 * clock and so goes on through silence. Each start builds a new Impl after closing the last one,
 * and closing ends the callbacks before the objects they point to are freed.
 */
#include "platform/pulse-loopback.h"

#include "platform/pulse-connection.h"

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
// The mixer stays this far behind the clock, so its first block comes about 100 ms after it
// starts.
constexpr int processLatencyFrames = 4800; // 100 ms of slack for the streams' jitter
constexpr int monitorRingFrames = 48000;   // one second per stream

// Gives 0 when the process is gone or its line cannot be read, which ends the walk in
// isProcessInTree.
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
    // The read left one byte of the buffer free for this terminator, which the string functions
    // below need.
    buffer[got] = 0;

    // The name in parentheses may hold anything; the state and the parent follow the last ')'.
    const char* p = std::strrchr (buffer, ')');
    int parent = 0;
    char state = 0;
    // For "1234 (my (odd) app) S 1200 ..." the text after the last parenthesis gives the state S
    // and the parent 1200.
    if (p == nullptr || std::sscanf (p + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}
} // namespace

// Climbs from the process through its parents until it meets the root. maxDepth counts the climbs:
// with 300 started by 200 and 200 by 100, finding 100 from 300 takes a maxDepth of 2, and 0
// accepts only the root itself.
bool isProcessInTree (int processId, int rootId, int maxDepth)
{
    if (processId <= 0 || rootId <= 0)
        return false;

    for (int step = 0, pid = processId; step <= maxDepth; ++step)
    {
        if (pid == rootId)
            return true;
        const int parent = readParentId (pid);
        // No parent, or a process that is its own parent, is the end of the chain.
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
        // Written by the loop's thread and read by the mixer's, one on each side, which is what
        // lets AbstractFifo work without a lock. It keeps one slot empty, so 47999 frames fit. The
        // ring itself holds left and right in turn, two floats for each frame.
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
                // Stopping the thread wakes this wait early.
                wait (10);
                const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
                // Counted from the start and not from the last wake, so late wakes never add up to
                // drift. At 0.25 s the clock stands at 12000 frames: less 4800 of slack and 4800
                // already emitted, 2400 are due. During the first 100 ms the result is negative
                // and nothing goes out.
                auto due = (std::int64_t) (elapsed * processRate) - processLatencyFrames - emitted;

                while (due > 0 && !threadShouldExit())
                {
                    // A late wake is made up in several blocks: 7200 frames due go out as 4800 and
                    // then 2400.
                    const int frames = (int)juce::jmin<std::int64_t> (due, (std::int64_t)left.size());
                    // mixMonitors adds to what is there, so each block has to start from silence.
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

    // Hands the device's blocks on from a thread of its own, so that what the caller does with
    // them (the click removal) never holds up the sound server's loop, which the program's
    // playback shares.
    struct Delivery : juce::Thread
    {
        explicit Delivery (Impl& o) : juce::Thread ("Desktop Audio"), owner (o) {}

        void run() override
        {
            while (!threadShouldExit())
            {
                // The time limit lets the loop look at the exit flag even when no blocks arrive.
                arrived.wait (20);
                drain();
            }
        }

        // Hands on all that waits; the caller's thread once this thread has ended.
        void drain()
        {
            // Can never be more than left and right hold, as both are as long as the whole ring.
            const int ready = owner.deviceFifo.getNumReady();
            if (ready == 0)
                return;
            const auto scope = owner.deviceFifo.read (ready);
            int to = 0;
            // The waiting frames may wrap round the end of the ring, hence two parts: 1000 frames
            // from position 191500 are 500 there and 500 from position 0. The counter runs on
            // through both, so the output is unbroken.
            auto take = [&] (int from, int count)
            {
                for (int i = 0; i < count; ++i, ++to)
                {
                    left[(size_t)to] = owner.deviceRing[(size_t)(from + i) * 2];
                    right[(size_t)to] = owner.deviceRing[(size_t)(from + i) * 2 + 1];
                }
            };
            take (scope.startIndex1, scope.blockSize1);
            take (scope.startIndex2, scope.blockSize2);
            const float* pair[2] = {left.data(), right.data()};
            // For a mono device the ring holds the same sample on both sides, and the caller is
            // told of one channel. The frames count as taken only when scope ends, after this
            // call.
            if (owner.onBlock)
                owner.onBlock (pair, owner.deviceChannels, ready);
        }

        std::vector<float> left = std::vector<float> ((size_t)deviceRingFrames),
                           right = std::vector<float> ((size_t)deviceRingFrames);
        Impl& owner;
        juce::WaitableEvent arrived;
    };

    static constexpr int deviceRingFrames = 192000; // four seconds at 48 kHz

    ~Impl() { close(); }

    //==========================================================================
    bool connect (juce::String& error)
    {
        if (pulse.connect (3000))
            return true;
        error = "Could not reach the sound server";
        return false;
    }

    // Loop locked. The wait lets go of the lock so that the loop can go on, and signalStream wakes
    // it when the state changes. Other signals on the same loop wake it too, so the state is
    // looked at again each time.
    bool waitForStream (pa_stream* stream)
    {
        for (;;)
        {
            const auto state = pa_stream_get_state (stream);
            if (state == PA_STREAM_READY)
                return true;
            if (!PA_STREAM_IS_GOOD (state))
                return false;
            pa_threaded_mainloop_wait (pulse.getLoop());
        }
    }

    static void signalStream (pa_stream*, void*) { PulseConnection::get().signal(); }

    //==========================================================================
    bool startDevice (const juce::String& wantedDevice, const BeforeStreaming& beforeStreaming, juce::String& error,
                      double& rate, int& channels)
    {
        // The playback device whose name or description holds the wanted text, else the default.
        const auto facts = pulse.getFacts();
        const auto wanted = wantedDevice.trim().toLowerCase();
        const PulseConnection::Endpoint* found = nullptr;
        // The first match in the server's order wins, and case does not matter.
        for (const auto& sink : facts.sinks)
            if (wanted.isNotEmpty() && found == nullptr &&
                (sink.name.toLowerCase().contains (wanted) || sink.description.toLowerCase().contains (wanted)))
                found = &sink;
        // Also reached when the wanted text matched nothing. If the server named no default, the
        // first sink is taken.
        for (const auto& sink : facts.sinks)
            if (found == nullptr && (sink.name == facts.defaultSink || facts.defaultSink.isEmpty()))
                found = &sink;
        if (found == nullptr || found->monitorSource.isEmpty())
        {
            error = "Desktop Audio needs a playback device";
            return false;
        }
        if (found->rate <= 0.0)
        {
            error = "Could not read the Desktop Audio format";
            return false;
        }

        pa_sample_spec spec;
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = (std::uint32_t)found->rate;
        // A device with more than two channels is recorded in stereo, the server converting.
        spec.channels = (std::uint8_t) (found->channels == 1 ? 1 : 2);
        // Must be set before the stream exists: readDevice and the delivery thread both work out
        // their layout from it.
        deviceChannels = spec.channels;
        rate = spec.rate;
        channels = spec.channels;
        deviceName = found->description;

        if (beforeStreaming)
        {
            // Told before the stream exists, so that the caller is ready for its first block.
            bool own = false;
            {
                const PulseConnection::Lock held (pulse);
                own = ownStreamPlaysOn (found->index);
            }
            // Called after the lock is let go, so the caller's function does not hold up the loop.
            // The last argument tells whether this program itself plays on the device.
            beforeStreaming ((double)spec.rate, (int)spec.channels, own);
        }

        // Started ahead of the stream, so that readDevice finds it in place from the first block
        // on.
        delivery = std::make_unique<Delivery> (*this);
        delivery->startThread (juce::Thread::Priority::high);

        const PulseConnection::Lock held (pulse);
        bool ok = false;
        deviceStream = pulse.newStream ("Desktop Audio", spec);
        if (deviceStream != nullptr)
        {
            pa_stream_set_state_callback (deviceStream, signalStream, this);
            pa_stream_set_read_callback (
                deviceStream, [] (pa_stream* s, size_t, void* self) { static_cast<Impl*> (self)->readDevice (s); },
                this);
            pa_buffer_attr attr;
            std::memset (&attr, 0xff, sizeof (attr));
            // 20 ms of stereo floats at 48 kHz are 960 frames, or 7680 bytes.
            attr.fragsize = (std::uint32_t)pa_usec_to_bytes (20000, &spec);
            // Waits here until the server accepts or refuses the stream. After a refusal the
            // stream and the delivery thread are left for close(), which runs when the caller
            // drops the Impl.
            if (pa_stream_connect_record (deviceStream, found->monitorSource.toRawUTF8(), &attr,
                                          PA_STREAM_ADJUST_LATENCY) >= 0)
                ok = waitForStream (deviceStream);
        }
        if (!ok)
            error = "Could not open Desktop Audio";
        return ok;
    }

    // The sound server's loop: the block goes into the ring for the delivery thread; a full ring
    // (a delivery that stalled for seconds) drops it.
    void readDevice (pa_stream* stream)
    {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size (stream) > 0)
        {
            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                return;

            const int frames = (int)(bytes / (sizeof (float) * (size_t)deviceChannels));
            const auto* samples = static_cast<const float*> (data);
            // Takes only what fits: with room for 100 frames, a block of 960 keeps its first 100
            // and loses the rest.
            const auto scope = deviceFifo.write (juce::jmin (frames, deviceFifo.getFreeSpace()));
            int from = 0;
            auto copy = [&] (int start, int count)
            {
                for (int i = 0; i < count; ++i, ++from)
                {
                    // A hole in the stream (no data) reads as silence.
                    const float l = samples != nullptr ? samples[from * deviceChannels] : 0.0f;
                    // The ring is stereo whatever the device: a mono sample goes to both sides.
                    deviceRing[(size_t)(start + i) * 2] = l;
                    deviceRing[(size_t)(start + i) * 2 + 1] =
                        deviceChannels == 2 && samples != nullptr ? samples[from * 2 + 1] : l;
                }
            };
            copy (scope.startIndex1, scope.blockSize1);
            copy (scope.startIndex2, scope.blockSize2);
            // Ends the life of the memory that samples points to, so it has to follow both copies.
            pa_stream_drop (stream);
        }
        if (delivery != nullptr)
            delivery->arrived.signal();
    }

    //==========================================================================
    bool startProcesses (juce::String& error)
    {
        // Held from the listener's registration to the request for the list, so that no stream can
        // appear unseen between them. Streams already playing come with the list and later ones
        // with events; a stream reported by both is recorded once, because inputInfo skips what is
        // monitored.
        const PulseConnection::Lock held (pulse);
        auto* context = pulse.getContext();
        if (context != nullptr)
            playbackListener = pulse.addPlaybackListener (
                [this] (bool removed, std::uint32_t index)
                {
                    // Changes arrive here as well as new streams, so a stream may be looked up
                    // many times.
                    if (removed)
                        removeMonitor (index);
                    else
                        track (pa_context_get_sink_input_info (pulse.getContext(), index, inputInfo, this));
                });
        if (context == nullptr || !track (pa_context_get_sink_input_info_list (context, inputInfo, this)))
        {
            error = "Could not record the browser";
            return false;
        }

        // Runs even with no stream to record yet; the caller gets silence until one is found.
        mixer = std::make_unique<Mixer> (*this);
        mixer->startThread (juce::Thread::Priority::high);
        return true;
    }

    // Loop locked: keeps an operation whose callback reaches this until it ends or this closes.
    bool track (pa_operation* operation)
    {
        if (operation == nullptr)
            return false;
        // Lets go of the finished operations first, or the list would grow with every event.
        for (auto it = operations.begin(); it != operations.end();)
        {
            if (pa_operation_get_state (*it) != PA_OPERATION_RUNNING)
            {
                pa_operation_unref (*it);
                it = operations.erase (it);
            }
            else
                ++it;
        }
        operations.push_back (operation);
        return true;
    }

    // Called on the loop's thread once for each stream, then once more with eol set and no info to
    // mark the end. A stream whose sink is not in the current facts is passed over until an event
    // brings it here again.
    static void inputInfo (pa_context*, const pa_sink_input_info* info, int eol, void* self)
    {
        auto* impl = static_cast<Impl*> (self);
        if (eol != 0 || info == nullptr || !impl->belongs)
            return;

        const char* pidText = pa_proplist_gets (info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // A missing or unreadable process id counts as 0, and such a stream is never recorded.
        const int pid = pidText != nullptr ? std::atoi (pidText) : 0;
        // The caller's belongs function runs here, on the loop's thread, and holds up its other
        // callbacks meanwhile.
        if (pid <= 0 || !impl->belongs (pid) || impl->isMonitored (info->index))
            return;

        // The monitor stream must record from the monitor of the sink the input plays on.
        for (const auto& sink : impl->pulse.getFacts().sinks)
            if (sink.index == info->sink && sink.monitorSource.isNotEmpty())
                impl->addMonitor (info->index, sink.monitorSource.toRawUTF8());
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

        // The same format for every stream, whatever the program plays, so that the mixer can add
        // them frame by frame.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, (std::uint32_t)processRate, 2};
        auto monitor = std::make_unique<Monitor>();
        monitor->sinkInput = sinkInput;
        monitor->stream = pulse.newStream ("Browser Audio", spec);
        if (monitor->stream == nullptr)
            return;

        // Narrows the recording from everything on the sink to this one stream; it has to be set
        // before connecting.
        pa_stream_set_monitor_stream (monitor->stream, sinkInput);
        // The callback keeps the Monitor's plain address, which stays good when the unique_ptr
        // moves into the list.
        pa_stream_set_read_callback (
            monitor->stream, [] (pa_stream* s, size_t, void* m) { readMonitor (s, *static_cast<Monitor*> (m)); },
            monitor.get());

        pa_buffer_attr attr;
        std::memset (&attr, 0xff, sizeof (attr));
        attr.fragsize = (std::uint32_t)pa_usec_to_bytes (20000, &spec);
        // The flag against moving keeps the recording on this sink's monitor. The outcome is not
        // waited for, as this runs on the loop's own thread.
        if (pa_stream_connect_record (monitor->stream, monitorSource, &attr,
                                      (pa_stream_flags_t)(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0)
        {
            pa_stream_unref (monitor->stream);
            return;
        }

        // Needed only for the list, which the mixer thread walks. Frames cannot arrive before the
        // monitor is in it, since their callback runs on this same thread.
        const std::lock_guard<std::mutex> lock (monitorsLock);
        monitors.push_back (std::move (monitor));
    }

    // Sound server thread.
    void removeMonitor (std::uint32_t sinkInput)
    {
        // Outlives the lock's block below, so the mixer is kept out only while the list changes
        // and not while the stream is let go. Frames still in its ring are lost.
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
            PulseConnection::dropStream (gone->stream);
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
            // Needs no monitorsLock: this is the ring's one writer, and a monitor is freed only
            // after its stream's callbacks are gone.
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
        // Held for the whole mix, so that no monitor is freed while its ring is being read.
        const std::lock_guard<std::mutex> lock (monitorsLock);
        for (auto& monitor : monitors)
        {
            // A stream that is far ahead (a burst after a stall) loses its oldest frames.
            const int excess = monitor->fifo.getNumReady() - (frames + processLatencyFrames * 2);
            // For a block of 480 frames up to 480 + 9600 = 10080 may wait; with 12000 waiting, the
            // oldest 1920 are thrown away. The returned scope ends at once, which moves the read
            // position on without copying.
            if (excess > 0)
                monitor->fifo.read (excess);

            // A stream with too little adds what it has at the front: 300 frames for a block of
            // 480 leave its last 180 silent.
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
        auto* context = pulse.getContext();
        if (sink == PA_INVALID_INDEX || context == nullptr)
            return false;
        // Lives on this function's stack while the callback writes to it, so the request must be
        // over before the function returns; the wait below has no time limit for that reason.
        struct Query
        {
            int processId;
            std::uint32_t sink;
            bool found = false;
        } query{(int)::getpid(), sink};
        pulse.waitFor (pa_context_get_sink_input_info_list (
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
                // Sent on every call, the closing one included, because waitFor sleeps until it is
                // signalled.
                PulseConnection::get().signal();
            },
            &query));
        return query.found;
    }

    int countMonitors()
    {
        const std::lock_guard<std::mutex> lock (monitorsLock);
        return (int)monitors.size();
    }

    // Works for a capture that started only halfway, too: each part is released only if it exists.
    // Call it without the loop's lock and not from the loop's thread.
    void close()
    {
        if (mixer != nullptr)
        {
            // Ended before the lock is taken, so that a block function that needs the loop can
            // still finish.
            mixer->stopThread (2000);
            mixer.reset();
        }
        {
            const PulseConnection::Lock held (pulse);
            // Goes before the monitors do, or an event could add another one behind the cleanup.
            if (playbackListener != 0)
                pulse.removeListener (playbackListener);
            playbackListener = 0;
            for (auto* operation : operations)
            {
                // A cancelled operation no longer calls back, so inputInfo cannot reach this
                // object after it is gone.
                if (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
                    pa_operation_cancel (operation);
                pa_operation_unref (operation);
            }
            operations.clear();
            PulseConnection::dropStream (deviceStream);
            // Taken inside the loop's lock, the same order as in the loop's callbacks; the other
            // way round, the two threads could block each other.
            const std::lock_guard<std::mutex> lock (monitorsLock);
            for (auto& m : monitors)
                PulseConnection::dropStream (m->stream);
            monitors.clear();
        }
        if (delivery != nullptr)
        {
            // Comes after the stream is dropped, when nothing writes to the ring or signals this
            // thread any more. The drain then hands over the last frames, so the final block
            // arrives on the thread that closes.
            delivery->stopThread (2000);
            delivery->drain();
            delivery.reset();
        }
    }

    PulseConnection& pulse = PulseConnection::get();
    BlockCallback onBlock;
    // Empty for a device capture; asked with a process id, it says whether to record that process.
    std::function<bool (int)> belongs;
    int playbackListener = 0;
    std::vector<pa_operation*> operations; // loop locked

    pa_stream* deviceStream = nullptr;
    int deviceChannels = 2;
    juce::AbstractFifo deviceFifo{deviceRingFrames};
    std::vector<float> deviceRing = std::vector<float> ((size_t)deviceRingFrames * 2);
    std::unique_ptr<Delivery> delivery;
    juce::String deviceName;

    // Guards the list of monitors, which the loop's thread changes and the mixer and countMonitors
    // read.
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
    // In place before anything starts, because the delivery thread reads it without a lock.
    impl->onBlock = std::move (onBlock);

    double rate = 0.0;
    int channels = 0;
    if (!impl->connect (error) || !impl->startDevice (wantedDevice, beforeStreaming, error, rate, channels))
    {
        // Destroying the Impl also undoes whatever was started before the failure.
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
    // The first answer about a playing stream can come before startProcesses returns, so this is
    // set first.
    impl->belongs = std::move (belongs);

    if (!impl->connect (error) || !impl->startProcesses (error))
    {
        if (error.isEmpty())
            error = "Could not record the browser";
        impl.reset();
        return false;
    }
    // The mix has this fixed format, whatever the recorded programs play.
    sampleRate = processRate;
    numChannels = 2;
    return true;
}

void PulseLoopback::stop()
{
    // Blocks may still be delivered while this runs, the last of a device capture on this very
    // thread; none follow once it returns.
    impl.reset();
    sampleRate = 0.0;
    numChannels = 0;
}

// Tells that a capture was started and not stopped, not that sound is arriving.
bool PulseLoopback::isRunning() const
{
    return impl != nullptr;
}

// The description of the recorded sink; empty for a capture of processes.
juce::String PulseLoopback::getDeviceName() const
{
    return impl != nullptr ? impl->deviceName : juce::String();
}

// Counts the streams being recorded, silent ones included; a device capture has none.
int PulseLoopback::getNumProcessStreams() const
{
    return impl != nullptr ? impl->countMonitors() : 0;
}
} // namespace platform
