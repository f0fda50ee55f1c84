#pragma once

#include "platform/sound-server-threads.h"

#include <juce_core/juce_core.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform
{
// A connection to the desktop's sound server: a threaded loop and a context. The program's shared
// one (get()) serves the record streams, the desktop captures, the mixer link and the lists of
// sinks and sources, which it keeps up to date. A playback stream has a connection of its own
// (forRender()), so that its loop's thread does nothing but render: nothing else takes its lock,
// and it gathers no lists and follows no events.
// When the server goes away the context is dropped and a new one is tried every half second;
// each new one is a new generation. Inside the platform layer only: it speaks libpulse's types.
class PulseConnection
{
public:
    static PulseConnection& get();
    // Any thread: a connection of one playback stream's own; its loop's thread is named
    // renderThreadName. Not connected until connect().
    static std::unique_ptr<PulseConnection> forRender();
    static constexpr const char* renderThreadName = soundServerRenderThreadName;
    ~PulseConnection(); // any thread but the loop's

    // Any thread but the loop's: connects when not connected (or tries again at once when the last
    // try failed), waiting up to timeoutMs for the server to answer with its devices. True once it
    // has. Never waits when the server's socket refuses: no server answers then.
    bool connect (int timeoutMs);
    bool isReady() const noexcept { return ready.load(); }
    // Counts the contexts that became ready; a stream of an older one is gone.
    uint32_t getGeneration() const noexcept { return generation.load(); }

    pa_threaded_mainloop* getLoop() const noexcept { return loop; }
    // Loop locked: the ready context, else null.
    pa_context* getContext() const noexcept { return ready.load() ? context : nullptr; }

    // Any thread: the loop's thread runs SCHED_FIFO at the priority (it renders the playback
    // stream's blocks, and a loaded machine must not hold it back), where the system allows it.
    // It takes it itself, at its next callback for a stream of ours: nothing here touches the
    // loop, which only its lock's holder may.
    void raiseLoopThread (int priority) noexcept;
    // Loop thread, from a stream's callback: takes the priority last asked for, once.
    void applyLoopPriority() noexcept;

    // Holds the loop's lock (never on the loop's own thread, whose callbacks hold it already).
    struct Lock
    {
        explicit Lock (PulseConnection& c) : loop (c.loop) { pa_threaded_mainloop_lock (loop); }
        ~Lock() { pa_threaded_mainloop_unlock (loop); }
        pa_threaded_mainloop* loop;
    };

    // Loop locked: waits for the operation to end, letting go of the lock meanwhile, and frees it.
    // False when the context failed meanwhile, or when timeoutMs (unless negative) passed first
    // (the operation is then cancelled). Its callback must signal().
    bool waitFor (pa_operation* operation, int timeoutMs = -1);
    // Wakes every thread waiting in waitFor or on the loop's condition.
    void signal() noexcept { pa_threaded_mainloop_signal (loop, 0); }

    struct Endpoint
    {
        uint32_t index = PA_INVALID_INDEX;
        juce::String name, description;
        int channels = 2;
        double rate = 48000.0;
        bool monitor = false;       // a sink's monitor source
        juce::String monitorSource; // for a sink: its monitor's name
    };
    struct Facts
    {
        double rate = 0.0; // the server's default rate; 0 before it answered
        int channels = 2;
        juce::String defaultSink, defaultSource;
        std::vector<Endpoint> sinks, sources;
    };
    // Any thread: what the server said last (its devices follow its changes). Empty for a render
    // connection.
    Facts getFacts() const;

    // Called on the loop's thread, with its lock held, when a context becomes ready (true) or is
    // lost (false). Must not wait.
    int addListener (std::function<void (bool ready)> listener);
    void removeListener (int id);
    // Called likewise when a playback stream of any program appears, changes or goes (removed),
    // with its index. Removed with removeListener.
    int addPlaybackListener (std::function<void (bool removed, uint32_t index)> listener);

    // A new stream of the context with the program's name, icon and role on it; null when not ready.
    // Loop locked.
    pa_stream* newStream (const char* name, const pa_sample_spec& spec);
    // Loop locked: lets go of a stream, its callbacks first, and nulls the pointer; nothing for null.
    static void dropStream (pa_stream*& stream);

private:
    explicit PulseConnection (bool gathersFacts);

    // Loop thread.
    void startContext();
    void contextStateChanged();
    void contextLost();
    void scheduleRetry();
    void refreshAll();
    void refreshServer();
    void refreshSinks();
    void refreshSources();
    void factsArrived (int part);
    void becameReady();
    void asked (pa_operation* operation, int part); // a request for a part; none counts as answered
    static void onStateChange (pa_context*, void* self);
    static void onEvent (pa_context*, pa_subscription_event_type_t, uint32_t, void* self);

    const bool gathers; // the shared connection: lists and events
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    std::atomic<bool> ready{false}, wanted{false};
    std::atomic<int> wantedLoopPriority{0};
    int loopPriority = 0; // the loop thread's own
    std::atomic<uint32_t> generation{0};

    mutable std::mutex factsLock;
    Facts facts;          // under factsLock
    Facts pending;        // loop thread: a refresh being gathered
    int partsPending = 0; // loop thread: server, sinks and sources of the refresh under way
    bool refreshAgain = false;
    bool answered = false;
    std::condition_variable answer; // with factsLock: ready and the first facts are in, or it failed
    bool failedSinceAsked = false;

    std::mutex listenersLock;
    std::map<int, std::function<void (bool)>> listeners;
    std::map<int, std::function<void (bool, uint32_t)>> playbackListeners;
    int nextListener = 1;
};
} // namespace platform
