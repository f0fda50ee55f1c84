/*
 * Holds a connection to the PulseAudio server on a threaded main loop and starts a new attempt
 * after each loss for as long as it is wanted. connect() starts a context and waits; from then on
 * the work runs in callbacks on the loop thread, where a context that becomes ready leads to a
 * round of three questions (server, sinks, sources) whose answers are gathered in pending and
 * published together as facts. A connection made for rendering skips the questions and is ready at
 * once. factsLock guards the published facts and the flags connect() waits on, listenersLock the
 * two listener maps.
 */
#include "platform/pulse-connection.h"

#include "platform/untrusted-input.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace platform
{
namespace
{
// Half a second between a lost or failed context and the next attempt.
constexpr pa_usec_t retryUsec = 500000;
// One bit for each answer a refresh waits for; allParts is their sum, 1 + 2 + 4 = 7.
constexpr int serverPart = 1, sinksPart = 2, sourcesPart = 4, allParts = 7;

// Turns the server's null strings, such as a missing default sink name, into empty ones, since
// strlen must not be given null.
juce::String text (const char* s)
{
    return s != nullptr ? textFromOutside (s, std::strlen (s)) : juce::String();
}

// The program's name and icon, as the desktop's mixer shows them.
pa_proplist* programProperties()
{
    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, "Tundrel");
    pa_proplist_sets (properties, PA_PROP_APPLICATION_ICON_NAME, "tundrel");
    pa_proplist_sets (properties, PA_PROP_MEDIA_ROLE, "music");
    return properties;
}

// A context of ours that goes: none of its callbacks may come once it is let go.
void endContext (pa_context* context)
{
    if (context == nullptr)
        return;
    // The callbacks go first because disconnecting changes the context's state, which would
    // otherwise call back into contextStateChanged.
    pa_context_set_state_callback (context, nullptr, nullptr);
    pa_context_set_subscribe_callback (context, nullptr, nullptr);
    pa_context_disconnect (context);
    pa_context_unref (context);
}
} // namespace

PulseConnection& PulseConnection::get()
{
    // Never destroyed: streams of objects that outlive main's end may still let go of it.
    static auto* connection = new PulseConnection (true);
    return *connection;
}

// Gives the caller a connection of its own, with its own loop thread, that never subscribes to
// events or asks for facts, so getFacts() on it stays at its defaults.
std::unique_ptr<PulseConnection> PulseConnection::forRender()
{
    return std::unique_ptr<PulseConnection> (new PulseConnection (false));
}

// When the loop cannot be made or started, loop stays null: connect() then returns false and the
// destructor has nothing to undo.
PulseConnection::PulseConnection (bool gathersFacts) : gathers (gathersFacts)
{
    loop = pa_threaded_mainloop_new();
    if (loop == nullptr)
        return;
    // Named apart from other clients' loops in the process (ALSA's plugin's), whose priority is
    // raised beside the render's; the shared loop's is not.
    pa_threaded_mainloop_set_name (loop, gathers ? soundServerSharedThreadName : renderThreadName);
    if (pa_threaded_mainloop_start (loop) < 0)
    {
        pa_threaded_mainloop_free (loop);
        loop = nullptr;
    }
}

// Only leaves the wish in an atomic; applyLoopPriority carries it out. A value below the lowest
// SCHED_FIFO priority is ignored, so on Linux, where that is 1, a 0 changes nothing.
void PulseConnection::raiseLoopThread (int priority) noexcept
{
    if (priority >= sched_get_priority_min (SCHED_FIFO))
        wantedLoopPriority.store (priority, std::memory_order_relaxed);
}

// Must run on the loop thread itself, since it changes the priority of whichever thread calls it.
// The value is noted before the attempt, so repeated calls cost one comparison until a different
// priority is asked for.
void PulseConnection::applyLoopPriority() noexcept
{
    const int asked = wantedLoopPriority.load (std::memory_order_relaxed);
    if (asked == loopPriority)
        return;
    loopPriority = asked;
    sched_param param{};
    param.sched_priority = asked;
    pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
}

PulseConnection::~PulseConnection()
{
    if (loop == nullptr)
        return;
    {
        const Lock held (*this);
        // Cleared before the context goes, so that scheduleRetry refuses to plan another attempt.
        wanted = false;
        if (retry != nullptr)
            pa_threaded_mainloop_get_api (loop)->time_free (retry);
        retry = nullptr;
        endContext (context);
        context = nullptr;
        ready = false;
    }
    // Stopping waits for the loop thread to end, so it must come after the lock's scope: a
    // callback still waiting for the lock could never finish.
    pa_threaded_mainloop_stop (loop);
    pa_threaded_mainloop_free (loop);
}

// Returns true once the connection is ready and, for one that gathers facts, the first round has
// been published. An attempt already under way is joined, not restarted; a negative timeout counts
// as 0 and only looks at the present state. After a false the attempts go on in the background,
// because wanted stays set.
bool PulseConnection::connect (int timeoutMs)
{
    if (loop == nullptr)
        return false;
    {
        const Lock held (*this);
        wanted = true;
        if (!ready.load() && context == nullptr)
        {
            // Someone is asking now, so the planned attempt is dropped and made at once instead of
            // up to half a second later.
            if (retry != nullptr)
            {
                pa_threaded_mainloop_get_api (loop)->time_free (retry);
                retry = nullptr;
            }
            startContext();
        }
    }
    // Waits on factsLock alone, with the loop lock released, because the callbacks that set
    // answered or failedSinceAsked run on the loop thread.
    std::unique_lock<std::mutex> guard (factsLock);
    answer.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                     [this] { return answered || failedSinceAsked; });
    return ready.load() && answered;
}

// Needs context to be null and the loop locked, or to be on the loop thread. Clearing
// failedSinceAsked first keeps an earlier failure from ending a wait for this attempt.
void PulseConnection::startContext()
{
    {
        std::lock_guard<std::mutex> guard (factsLock);
        failedSinceAsked = false;
    }
    auto* properties = programProperties();
    context = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (loop), "Tundrel", properties);
    pa_proplist_free (properties);
    if (context == nullptr)
    {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback (context, onStateChange, this);
    if (gathers)
        pa_context_set_subscribe_callback (context, onEvent, this);
    // With no autospawn, a server that is not running makes the attempt fail instead of being
    // started by it.
    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        contextLost();
}

void PulseConnection::onStateChange (pa_context*, void* self)
{
    static_cast<PulseConnection*> (self)->contextStateChanged();
}

void PulseConnection::contextStateChanged()
{
    const auto state = pa_context_get_state (context);
    if (state == PA_CONTEXT_READY && !gathers)
        becameReady(); // a render connection needs nothing more of the server
    else if (state == PA_CONTEXT_READY)
    {
        // Subscribing comes before the questions, so a change made after the server answered one
        // of them still arrives as an event and brings another round.
        if (auto* op = pa_context_subscribe (
                context,
                (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                         PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT),
                nullptr, nullptr))
            pa_operation_unref (op);
        refreshAll();
    }
    else if (!PA_CONTEXT_IS_GOOD (state))
        contextLost();
    // Wakes a waitFor whose operation ended with the context.
    signal();
}

// May run twice for one failure, from the state callback and from startContext: the second time
// the context is already null, wasReady is false and the planned retry stands, so listeners hear
// of a loss once.
void PulseConnection::contextLost()
{
    const bool wasReady = ready.exchange (false);
    partsPending = 0;
    refreshAgain = false;
    auto* gone = context;
    context = nullptr;
    endContext (gone);
    {
        std::lock_guard<std::mutex> guard (factsLock);
        facts = {};
        answered = false;
        failedSinceAsked = true;
    }
    answer.notify_all();
    if (wasReady)
    {
        std::lock_guard<std::mutex> guard (listenersLock);
        for (auto& [id, listener] : listeners)
            listener (false);
    }
    scheduleRetry();
}

// Plans at most one attempt at a time, and none before connect() has been called or once
// destruction has begun.
void PulseConnection::scheduleRetry()
{
    if (!wanted.load() || retry != nullptr)
        return;
    // Made without a time, the event stays idle until time_restart sets it.
    retry = pa_threaded_mainloop_get_api (loop)->time_new (
        pa_threaded_mainloop_get_api (loop), nullptr,
        [] (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self)
        {
            auto* connection = static_cast<PulseConnection*> (self);
            api->time_free (event);
            // Cleared before the new attempt, since a failure inside startContext calls
            // scheduleRetry, which does nothing while retry is set.
            connection->retry = nullptr;
            if (connection->context == nullptr)
                connection->startContext();
        },
        this);
    if (retry != nullptr)
    {
        struct timeval when;
        pa_timeval_add (pa_gettimeofday (&when), retryUsec);
        pa_threaded_mainloop_get_api (loop)->time_restart (retry, &when);
    }
}

void PulseConnection::onEvent (pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self)
{
    auto* connection = static_cast<PulseConnection*> (self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // Playback streams are not part of the facts, so their events go straight to the playback
    // listeners and cause no refresh. The flag is true for a removal and false for a new or
    // changed stream.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
    {
        std::lock_guard<std::mutex> guard (connection->listenersLock);
        for (auto& [id, listener] : connection->playbackListeners)
            listener ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE, index);
        return;
    }
    if (connection->partsPending != 0)
    {
        connection->refreshAgain = true; // the refresh under way may have read before the change
        return;
    }
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK ||
        facility == PA_SUBSCRIPTION_EVENT_SOURCE)
    {
        connection->refreshAll();
    }
}

// Starts a round. Copying the published facts keeps the old server values should that question
// fail; the lists are emptied because their callbacks append. partsPending is set before anything
// is asked, as asked() may count a part as arrived at once.
void PulseConnection::refreshAll()
{
    {
        std::lock_guard<std::mutex> guard (factsLock);
        pending = facts;
    }
    pending.sinks.clear();
    pending.sources.clear();
    partsPending = allParts;
    refreshAgain = false;
    refreshServer();
    refreshSinks();
    refreshSources();
}

void PulseConnection::refreshServer()
{
    auto* op = pa_context_get_server_info (
        context,
        [] (pa_context*, const pa_server_info* info, void* self)
        {
            auto* connection = static_cast<PulseConnection*> (self);
            if (info != nullptr)
            {
                connection->pending.rate = info->sample_spec.rate;
                connection->pending.channels = info->sample_spec.channels;
                connection->pending.defaultSink = text (info->default_sink_name);
                connection->pending.defaultSource = text (info->default_source_name);
            }
            connection->factsArrived (serverPart);
        },
        this);
    asked (op, serverPart);
}

namespace
{
// What a sink and a source have alike.
template <typename Info> PulseConnection::Endpoint endpointOf (const Info& info)
{
    PulseConnection::Endpoint endpoint;
    endpoint.index = info.index;
    endpoint.name = text (info.name);
    // A sink or source without a description is shown by its name.
    endpoint.description = info.description != nullptr ? text (info.description) : endpoint.name;
    endpoint.channels = info.sample_spec.channels;
    endpoint.rate = info.sample_spec.rate;
    return endpoint;
}
} // namespace

// A question that could not be sent counts as answered, otherwise its bit would stay set and the
// round would never end.
void PulseConnection::asked (pa_operation* operation, int part)
{
    if (operation != nullptr)
        pa_operation_unref (operation);
    else
        factsArrived (part);
}

void PulseConnection::refreshSinks()
{
    asked (pa_context_get_sink_info_list (
               context,
               [] (pa_context*, const pa_sink_info* info, int eol, void* self)
               {
                   auto* connection = static_cast<PulseConnection*> (self);
                   // A list ends with a positive eol and an error gives a negative one; both close
                   // this part, so an error cannot hold up the round.
                   if (eol != 0)
                       connection->factsArrived (sinksPart);
                   else if (info != nullptr)
                   {
                       auto sink = endpointOf (*info);
                       sink.monitorSource = text (info->monitor_source_name);
                       connection->pending.sinks.push_back (sink);
                   }
               },
               this),
           sinksPart);
}

void PulseConnection::refreshSources()
{
    asked (pa_context_get_source_info_list (
               context,
               [] (pa_context*, const pa_source_info* info, int eol, void* self)
               {
                   auto* connection = static_cast<PulseConnection*> (self);
                   if (eol != 0)
                       connection->factsArrived (sourcesPart);
                   else if (info != nullptr)
                   {
                       auto source = endpointOf (*info);
                       // Only a source that records what a sink plays carries that sink's index;
                       // others have PA_INVALID_INDEX.
                       source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                       connection->pending.sources.push_back (source);
                   }
               },
               this),
           sourcesPart);
}

// Clears the part's bit and goes on only when none is left: if sinks, server and sources arrive in
// that order, 7 becomes 5, then 4, then 0. A round overtaken by an event is not published but
// asked again from the start.
void PulseConnection::factsArrived (int part)
{
    partsPending &= ~part;
    if (partsPending != 0)
        return;
    if (refreshAgain && context != nullptr)
    {
        refreshAll();
        return;
    }
    {
        std::lock_guard<std::mutex> guard (factsLock);
        facts = pending;
    }
    becameReady();
}

// Runs after every published round, but only the first since a connect raises generation and tells
// the listeners. generation is raised before ready is set, so whoever sees ready also sees the new
// number.
void PulseConnection::becameReady()
{
    bool first = false;
    {
        std::lock_guard<std::mutex> guard (factsLock);
        first = !ready.load();
        if (first)
        {
            generation.fetch_add (1);
            ready = true;
        }
        answered = true;
    }
    answer.notify_all();
    if (first)
    {
        std::lock_guard<std::mutex> guard (listenersLock);
        for (auto& [id, listener] : listeners)
            listener (true);
    }
    signal();
}

PulseConnection::Facts PulseConnection::getFacts() const
{
    std::lock_guard<std::mutex> guard (factsLock);
    return facts;
}

// The listener is not told the present state, only later changes. It is called on the loop thread
// with listenersLock held, so it must not add or remove listeners itself.
int PulseConnection::addListener (std::function<void (bool)> listener)
{
    std::lock_guard<std::mutex> guard (listenersLock);
    const auto id = nextListener++;
    listeners[id] = std::move (listener);
    return id;
}

// Both kinds of listener draw their ids from one counter, so an id is in at most one map and
// erasing from both is right. Once this returns the listener is not running and will not be called
// again.
void PulseConnection::removeListener (int id)
{
    std::lock_guard<std::mutex> guard (listenersLock);
    listeners.erase (id);
    playbackListeners.erase (id);
}

int PulseConnection::addPlaybackListener (std::function<void (bool removed, uint32_t index)> listener)
{
    std::lock_guard<std::mutex> guard (listenersLock);
    const auto id = nextListener++;
    playbackListeners[id] = std::move (listener);
    return id;
}

// Call with the loop locked and not from the loop thread; the lock is released while waiting.
// Takes over the caller's reference to the operation. A negative timeout waits without limit, and
// true means the operation completed, not that the server granted what was asked.
bool PulseConnection::waitFor (pa_operation* operation, int timeoutMs)
{
    if (operation == nullptr)
        return false;
    // A timer on the loop wakes the wait when the server takes too long to answer.
    auto* api = pa_threaded_mainloop_get_api (loop);
    pa_time_event* timer = nullptr;
    struct Deadline
    {
        PulseConnection* connection;
        bool passed = false;
    } deadline{this};
    if (timeoutMs >= 0)
    {
        struct timeval when;
        // Milliseconds to microseconds: 20 ms become 20000.
        pa_timeval_add (pa_gettimeofday (&when), (pa_usec_t)timeoutMs * 1000);
        timer = api->time_new (
            api, &when,
            [] (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* d)
            {
                auto* passed = static_cast<Deadline*> (d);
                passed->passed = true;
                passed->connection->signal();
            },
            &deadline);
    }
    while (pa_operation_get_state (operation) == PA_OPERATION_RUNNING && !deadline.passed)
        pa_threaded_mainloop_wait (loop);
    // The timer points at deadline on this stack frame, so it has to be gone before the return.
    if (timer != nullptr)
        api->time_free (timer);
    // Cancelling keeps the operation's callback from running later, when the caller's data for it
    // may be gone. An operation that finished just as the time ran out is left alone and still
    // counts as done.
    if (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel (operation);
    const bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;
    pa_operation_unref (operation);
    return done;
}

// Callbacks are cleared before the disconnect so that none reaches an owner that is letting go.
// The caller's pointer is set to null, which makes a second call harmless.
void PulseConnection::dropStream (pa_stream*& stream)
{
    if (stream == nullptr)
        return;
    pa_stream_set_state_callback (stream, nullptr, nullptr);
    pa_stream_set_read_callback (stream, nullptr, nullptr);
    pa_stream_set_write_callback (stream, nullptr, nullptr);
    pa_stream_set_underflow_callback (stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback (stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
        pa_stream_disconnect (stream);
    pa_stream_unref (stream);
    stream = nullptr;
}

// The stream is created but not yet connected, and the caller owns it until dropStream. Null means
// there is no context or the stream could not be made.
pa_stream* PulseConnection::newStream (const char* name, const pa_sample_spec& spec)
{
    if (getContext() == nullptr)
        return nullptr;
    auto* properties = programProperties();
    pa_proplist_sets (properties, PA_PROP_MEDIA_NAME, name);
    auto* stream = pa_stream_new_with_proplist (context, name, &spec, nullptr, properties);
    pa_proplist_free (properties);
    return stream;
}
} // namespace platform
