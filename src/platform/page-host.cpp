/*
 * Runs the page host as a child process and exchanges framed JSON with it over a socket pair.
 * start spawns the process and creates a Connection, whose thread reads frames into an inbox and
 * wakes the message thread through EventWake. takeEvents then empties the inbox and handleEvent
 * turns each event into a callback. Commands go the other way, written to the socket directly on
 * the calling thread. Script answers find their callbacks by id in pendingScripts, and
 * dropConnection, reached from stop or from the host's exit, answers those still open.
 */
#include "platform/page-host.h"

#include "platform/message-wake.h"
#include "platform/page-host-protocol.h"
#include "platform/untrusted-input.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
using namespace pagehost;

//==============================================================================
// The running host process, its socket and the thread that reads its events. Events wait
// in an inbox that the message thread empties a slice at a time, so however fast a page
// sends, the window keeps its turns; a full inbox stops the reading until there is room,
// which holds the host back rather than dropping what it sent.
struct PageHost::Connection : private juce::Thread
{
    // One inbox entry. The kind decides which other fields mean something: event and bytes for an
    // event, text for a dropped frame, status for the end. run() fills the members by position, so
    // their order matters.
    struct Item
    {
        enum class Kind
        {
            event,
            dropped,
            closed
        };
        Kind kind = Kind::event;
        juce::var event;
        juce::String text; // why a frame was dropped
        int status = -1;   // the host's exit status
        size_t bytes = 0;
    };

    static constexpr size_t maxQueuedEvents = 4096;
    // Counted in frame sizes as received, not in parsed memory. Two frames of the largest size,
    // 16777220 bytes each with header, come to 33554440 and exceed this by 8, so the second waits.
    static constexpr size_t maxQueuedBytes = 32u * 1024u * 1024u;

    // Takes over the process and the socket, both released by the destructor. The callback runs on
    // the reader thread, which starts only in the body, once every member it uses exists.
    Connection (pid_t processId, int socket, std::function<void()> eventsWaiting)
        : juce::Thread ("Page host reader"), pid (processId), fd (socket), notify (std::move (eventsWaiting))
    {
        startThread();
    }

    // The order matters. Setting ending frees a reader waiting for room, and shutdown frees one
    // blocked in recv. The descriptor is closed only after the thread has stopped, so that recv
    // cannot hit a reused number. The reader may spend a second waiting for the host, well within
    // the 3000 ms allowed.
    ~Connection() override
    {
        {
            const std::lock_guard<std::mutex> sl (inboxLock);
            ending = true;
        }
        room.notify_all();
        ::shutdown (fd, SHUT_RDWR);
        stopThread (3000);
        ::close (fd);
        endProcess();
    }

    bool send (const juce::var& command)
    {
        // Held for the whole frame, so that commands from different threads cannot mix their
        // bytes.
        const juce::ScopedLock sl (writeLock);
        return writeFrame (fd, command);
    }

    // Message thread: the oldest waiting item, if any.
    bool take (Item& item)
    {
        {
            const std::lock_guard<std::mutex> sl (inboxLock);
            if (inbox.empty())
                return false;
            item = std::move (inbox.front());
            inbox.pop_front();
            queuedBytes -= item.bytes;
        }
        // Signalled after the lock is released, so the reader can check for room at once.
        room.notify_all();
        return true;
    }

    int processId() const noexcept { return (int)pid; }

    // Also reaps the process: the first call after its exit collects the status, and reaped keeps
    // later calls from asking for a pid the system may have given away. The lock is needed because
    // the reader thread and isRunning both come here.
    bool processRunning()
    {
        const juce::ScopedLock sl (reapLock);
        if (reaped)
            return false;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            reaped = true;
            // A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return false;
        }
        return true;
    }

private:
    // Reader thread. Blocks while the inbox is full, which stops recv and in time fills the
    // socket, so the host has to wait.
    void put (Item item)
    {
        {
            std::unique_lock<std::mutex> sl (inboxLock);
            room.wait (sl,
                       [&]
                       {
                           // Only events wait for room; drop reports and the closing notice always
                           // go in. An empty inbox takes an event of any size, so one large frame
                           // cannot stall the reading for good.
                           return ending || item.kind != Item::Kind::event ||
                                  (inbox.size() < maxQueuedEvents && queuedBytes + item.bytes <= maxQueuedBytes) ||
                                  inbox.empty();
                       });
            if (ending)
                return;
            queuedBytes += item.bytes;
            inbox.push_back (std::move (item));
        }
        notify();
    }

    void run() override
    {
        FrameReader reader;
        char buffer[65536];

        while (!threadShouldExit())
        {
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the host closed its end or the destructor shut the socket down; both end
            // the loop.
            if (got <= 0)
                break;

            reader.append (buffer, (size_t)got);
            juce::var event;
            while (reader.next (event))
                put ({Item::Kind::event, std::move (event), {}, -1, reader.lastFrameBytes()});
            // Reported after all events of the same read, so a report may come later than messages
            // that followed the dropped frame.
            for (const auto& dropped : reader.takeDropped())
                put ({Item::Kind::dropped,
                      {},
                      "A frame of " + juce::String ((juce::int64)dropped.bytes) +
                          " bytes from the page host was dropped: " + dropped.reason + ".",
                      -1,
                      0});
        }

        // The host closed its end: wait briefly for it to go.
        for (int i = 0; i < 50 && processRunning(); ++i)
            juce::Thread::sleep (20);
        // The last item put, so events sent before the host went away are handled first. The
        // status stays -1 if the process has not exited within the 50 waits of 20 ms.
        put ({Item::Kind::closed, {}, {}, reapedStatus(), 0});
    }

    int reapedStatus()
    {
        const juce::ScopedLock sl (reapLock);
        return reaped ? exitStatus : -1;
    }

    void endProcess()
    {
        ::kill (pid, SIGTERM);
        // Up to two seconds for the host to leave after SIGTERM; the loop ends as soon as
        // processRunning has reaped it.
        for (int i = 0; i < 100 && processRunning(); ++i)
            juce::Thread::sleep (20);
        if (processRunning())
        {
            ::killpg (pid, SIGKILL);
            ::kill (pid, SIGKILL);
            // A blocking wait this time, so that the killed process does not stay behind as a
            // zombie.
            const juce::ScopedLock sl (reapLock);
            int status = 0;
            ::waitpid (pid, &status, 0);
            reaped = true;
        }
        // Web processes the host started are in its process group.
        ::killpg (pid, SIGKILL);
    }

    const pid_t pid;
    const int fd;
    std::function<void()> notify;
    // writeLock keeps frames whole on the socket; reapLock guards reaped and exitStatus.
    juce::CriticalSection writeLock, reapLock;
    bool reaped = false;
    int exitStatus = -1;

    // Guards inbox, queuedBytes and ending, which the reader and the message thread share.
    std::mutex inboxLock;
    std::condition_variable room;
    std::deque<Item> inbox;
    size_t queuedBytes = 0;
    bool ending = false;
};

// Wakes the message thread through a descriptor of its own, which the event loop serves
// in turn with the window's other sources; a posted message instead when there is none.
class PageHost::EventWake
{
public:
    explicit EventWake (PageHost& h) : host (h), wake ([this] { host.takeEvents(); }) {}

    // Called from the reader thread for new items, and by takeEvents when its slice runs out.
    void request()
    {
        if (wake.isReady())
            return wake.wake();
        // The posted call may run after this object is gone. The weak pointer is then empty, and
        // the host pointer is not touched.
        juce::MessageManager::callAsync (
            [weak = std::weak_ptr<bool> (alive), h = &host]
            {
                if (auto a = weak.lock(); a != nullptr && *a)
                    h->takeEvents();
            });
    }

private:
    PageHost& host;
    MessageWake wake;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

//==============================================================================
PageHost::PageHost() = default;

PageHost::~PageHost()
{
    // The reader thread calls wake through a plain pointer, so the connection has to end while
    // wake still exists.
    stop();
}

// Replaces a host that is already running. On failure no host is left, and error says why.
bool PageHost::start (const Options& options, juce::String& error)
{
    stop();

    auto executable = options.hostExecutable;
    if (executable == juce::File())
        executable =
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tundrel-page-host");

    if (!executable.existsAsFile())
    {
        error = "The page host program is missing: " + executable.getFullPathName();
        return false;
    }

    int sockets[2];
    // Close-on-exec keeps the program's end out of the host; the copy made as descriptor 3 does
    // not carry that flag and stays open there.
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    {
        error = "Could not create the page host's socket";
        return false;
    }

    // The host gets its end of the socket as descriptor 3.
    const int hostFd = 3;
    juce::StringArray args{executable.getFullPathName(),         "--fd",     juce::String (hostFd), "--data",
                           options.dataFolder.getFullPathName(), "--scheme", options.scheme};
    args.addArray (options.extraArguments);

    // All strings are stored before any pointer is taken, since a growing vector would move them.
    // They must live until posix_spawn returns.
    std::vector<std::string> argStorage;
    for (auto& a : args)
        argStorage.emplace_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, sockets[1], hostFd);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the host the leader of a new group whose id is its own pid, which the killpg
    // calls in endProcess rely on.
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = 0;
    const int result = ::posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    // Done whether or not the spawn worked. The program's copy of the host's end must be closed as
    // well: while it is open, recv would not report that the host has gone.
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (sockets[1]);

    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0)
    {
        ::close (sockets[0]);
        error = "Could not start the page host: " + juce::String (std::strerror (result));
        return false;
    }

    // Made once and kept across restarts.
    if (wake == nullptr)
        wake = std::make_unique<EventWake> (*this);
    connection = std::make_shared<Connection> (pid, sockets[0], [w = wake.get()] { w->request(); });
    return true;
}

void PageHost::stop()
{
    // Asks first, so the host can quit by itself before the Connection's destructor resorts to
    // signals.
    if (connection != nullptr)
        connection->send (juce::JSON::parse (R"({"cmd":"quit"})"));
    dropConnection();
}

void PageHost::dropConnection()
{
    // Cleared before the callbacks run, so a runScript call made from one of them fails at once
    // instead of reaching the old host.
    connection.reset();
    windowId = 0;

    // Scripts still waiting will never get an answer from this host.
    auto pending = std::move (pendingScripts);
    // The callbacks are called from a local map, because one that calls runScript or stop would
    // otherwise change the map being walked.
    pendingScripts.clear();
    for (auto& [id, done] : pending)
        if (done)
            done (false, "The page host stopped");
}

bool PageHost::isRunning() const
{
    // False as soon as the process has exited, even if its last events still wait in the inbox.
    return connection != nullptr && connection->processRunning();
}

int PageHost::getProcessId() const
{
    return connection != nullptr ? connection->processId() : 0;
}

void PageHost::takeEvents()
{
    // A slice at a time: what is left waits for the next turn of the event loop.
    constexpr double sliceMs = 8.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Keeps the Connection alive while a callback calls stop or start; the comparison in the loop
    // then ends the work on the old inbox.
    const auto current = connection;
    Connection::Item item;
    while (current != nullptr && current == connection && current->take (item))
    {
        switch (item.kind)
        {
        case Connection::Item::Kind::event:
            handleEvent (item.event);
            break;
        case Connection::Item::Kind::dropped:
            if (onMessageDropped)
                onMessageDropped (item.text);
            break;
        case Connection::Item::Kind::closed:
            connectionClosed (item.status);
            return;
        }
        if (juce::Time::getMillisecondCounterHiRes() - started > sliceMs)
        {
            // The items left over were announced already, so without this they might wait until
            // the host sends something new.
            wake->request();
            return;
        }
    }
}

void PageHost::connectionClosed (int status)
{
    // Done first, so that onHostExited finds the host gone and may start a new one.
    dropConnection();

    if (onHostExited)
        onHostExited (status);
}

void PageHost::send (const juce::var& command)
{
    // Without a host the command is silently discarded.
    if (connection != nullptr)
        connection->send (command);
}

static juce::var makeCommand (const char* name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("cmd", name);
    return juce::var (object);
}

static juce::var makeCommand (const char* name, const char* key, const juce::var& value)
{
    auto command = makeCommand (name);
    command.getDynamicObject()->setProperty (key, value);
    return command;
}

void PageHost::setUserScripts (const juce::StringArray& scripts, const juce::String& editKeysScript)
{
    juce::Array<juce::var> list;
    for (auto& s : scripts)
        list.add (s);
    // Both parts travel in one command, shaped like
    // {"cmd":"scripts","scripts":["a","b"],"keys":"c"}.
    auto command = makeCommand ("scripts", "scripts", list);
    command.getDynamicObject()->setProperty ("keys", editKeysScript);
    send (command);
}

// Like the short commands after it, this returns without waiting for an answer; whatever the host
// reports comes later through handleEvent.
void PageHost::goToUrl (const juce::String& url)
{
    send (makeCommand ("go", "url", url));
}
void PageHost::goBack()
{
    send (makeCommand ("back"));
}
void PageHost::goForward()
{
    send (makeCommand ("forward"));
}
void PageHost::reload()
{
    send (makeCommand ("reload"));
}
void PageHost::stopLoading()
{
    send (makeCommand ("stop"));
}
void PageHost::setVisible (bool shouldBeVisible)
{
    send (makeCommand ("visible", "on", shouldBeVisible));
}
void PageHost::setZoom (double level)
{
    send (makeCommand ("zoom", "level", level));
}
void PageHost::clearFind()
{
    send (makeCommand ("findClear"));
}

void PageHost::findNext (const juce::String& text, bool forwards)
{
    auto command = makeCommand ("find", "text", text);
    command.getDynamicObject()->setProperty ("forward", forwards);
    send (command);
}

// A given done is called with false at once if there is no host, later with the host's answer, or
// with false when the connection is dropped.
void PageHost::runScript (const juce::String& code, std::function<void (bool, const juce::String&)> done,
                          ScriptWorld world)
{
    if (connection == nullptr)
    {
        if (done)
            done (false, "The page host is not running");
        return;
    }

    const int id = nextScriptId++;
    pendingScripts[id] = std::move (done);
    auto command = makeCommand ("run", "code", code);
    command.getDynamicObject()->setProperty ("id", id);
    // For any other world the key is left out of the command.
    if (world == ScriptWorld::editKeys)
        command.getDynamicObject()->setProperty ("world", "keys");
    send (command);
}

// Maps the event's name to a callback. Unknown names are ignored, and a missing field reads as an
// empty string, zero or false.
void PageHost::handleEvent (const juce::var& event)
{
    const auto name = event["event"].toString();
    const auto url = event["url"].toString();

    if (name == "ready")
    {
        windowId = (unsigned long)(juce::int64)event["window"];
        if (onReady)
            onReady (windowId);
    }
    else if (name == "aboutToLoad")
    {
        if (onAboutToLoad)
            onAboutToLoad (url);
    }
    else if (name == "linkClicked")
    {
        if (onLinkClicked)
            onLinkClicked (url, (bool)event["local"]);
    }
    else if (name == "finished")
    {
        if (onPageFinished)
            onPageFinished (url);
    }
    else if (name == "failed")
    {
        if (onLoadFailed)
            onLoadFailed (url, event["error"].toString());
    }
    else if (name == "address")
    {
        if (onAddressChanged)
            onAddressChanged (url);
    }
    else if (name == "title")
    {
        if (onTitleChanged)
            onTitleChanged (event["title"].toString());
    }
    else if (name == "newWindow")
    {
        if (onNewWindow)
            onNewWindow (url);
    }
    else if (name == "dropped")
    {
        const int count = event["count"];
        if (onMessageDropped)
            onMessageDropped (
                "The page host dropped " + juce::String (count) + (count == 1 ? " page message" : " page messages") +
                " too large to take; the largest was " + juce::String ((juce::int64)event["largest"]) + " long.");
    }
    else if (name == "refused")
    {
        if (onRequestRefused)
            onRequestRefused (url, event["page"].toString());
    }
    else if (name == "found")
    {
        if (onFindResult)
            onFindResult (event["text"].toString());
    }
    else if (name == "message")
    {
        PageMessage message;
        message.eventName = event["name"].toString();
        message.payload = event["payload"];
        message.fromTopFrame = (bool)event["top"];
        message.origin = event["origin"].toString();
        message.fromLocalPage = (bool)event["local"];
        message.fromEditKeys = (bool)event["keys"];
        if (onPageMessage)
            onPageMessage (message);
    }
    else if (name == "result")
    {
        const int id = checkedInt (event["id"], -1);
        auto it = pendingScripts.find (id);
        // An id that is not waiting, such as one answered before, is ignored.
        if (it == pendingScripts.end())
            return;
        // Taken out of the map before the call, since done may itself run a script or stop the
        // host.
        auto done = std::move (it->second);
        pendingScripts.erase (it);
        if (done)
            done ((bool)event["ok"], (bool)event["ok"] ? event["json"].toString() : event["error"].toString());
    }
    else if (name == "resource")
    {
        Resource resource;
        if (resourceProvider)
            resource = resourceProvider (event["path"].toString());

        // Every request is answered, with a default Resource if there is no provider. The id goes
        // back unchanged, so the host can match the reply.
        auto reply = makeCommand ("resource", "id", event["id"]);
        auto* object = reply.getDynamicObject();
        object->setProperty ("status", resource.status);
        object->setProperty ("mime", resource.mimeType.isEmpty() ? juce::String ("text/plain") : resource.mimeType);
        // JSON cannot carry raw bytes. This is JUCE's own base-64 form with the size in front,
        // which MemoryBlock::fromBase64Encoding reads and a standard decoder does not.
        object->setProperty ("data", resource.data.toBase64Encoding());
        send (reply);
    }
}

} // namespace platform
