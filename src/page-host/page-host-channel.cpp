/*
 * Carries the page process's side of the conversation with the program over one socket, host.fd.
 * Incoming bytes collect in host.reader, and each complete command drives the WebKit view, while
 * events and answers go back as frames. Replies that can't be immediate are matched by id: a
 * page's resource request waits in host.pendingResources for a later command, and a script's
 * result carries the id of the command that ran it. A closed socket or a failed write ends the GTK
 * main loop.
 */
#include "page-host/page-host-process.h"
#include "platform/page-host-protocol.h"
#include "platform/untrusted-input.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace pageprocess
{
using platform::pagehost::writeFrame;

juce::var makeEvent (const char* name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("event", name);
    return juce::var (object);
}

namespace
{
// Dropped page messages, told to the program at most once a second.
struct DropReport
{
    int count = 0;
    std::uint64_t largest = 0;
    gint64 lastSentUs = 0;
} drops;

// The first drop is normally told at once, and later ones add up until a second has passed. With
// drops at 10.0, 10.3 and 10.6 s, the first report has count 1, and the next event or drop after
// 11.0 s brings a report with count 2. No timer sends it. The frame is written directly because
// sendEvent itself ends by calling this function.
void reportDrops()
{
    if (drops.count == 0 || g_get_monotonic_time() - drops.lastSentUs < G_USEC_PER_SEC)
        return;
    auto report = makeEvent ("dropped");
    report.getDynamicObject()->setProperty ("count", drops.count);
    report.getDynamicObject()->setProperty ("largest", (juce::int64)drops.largest);
    // Starts a new count and a new one-second wait, so the next report covers only drops made
    // after this one.
    drops = {0, 0, g_get_monotonic_time()};
    if (!writeFrame (host.fd, report))
        gtk_main_quit();
}

} // namespace

void noteDropped (std::uint64_t size)
{
    ++drops.count;
    drops.largest = juce::jmax (drops.largest, size);
    reportDrops();
}

// An event too large for the program to take is dropped here rather than sent.
void sendEvent (const juce::var& event)
{
    const auto frame = platform::pagehost::encodeFrame (event);
    if (frame.getSize() > platform::pagehost::maxFrameBytes + 4u)
        return noteDropped (frame.getSize());
    const auto* data = static_cast<const char*> (frame.getData());
    for (size_t left = frame.getSize(); left > 0;)
    {
        // The socket may take only part of the frame: if 60 of 100 bytes go, the next turn sends
        // the other 40. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
        // that would kill the process.
        const auto written = ::send (host.fd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        // Every failure except an interrupted call ends the main loop, EAGAIN included, so the
        // socket is expected to block.
        if (written <= 0)
            return gtk_main_quit();
        data += written;
        left -= (size_t)written;
    }
    reportDrops();
}

void sendUrlEvent (const char* name, const char* url)
{
    auto event = makeEvent (name);
    event.getDynamicObject()->setProperty ("url", juce::String::fromUTF8 (url != nullptr ? url : ""));
    sendEvent (event);
}

//==============================================================================
void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const int id = host.nextResourceId++;
    // WebKit's callback returns before the answer is there, so this reference keeps the request
    // alive until answerResource releases it.
    g_object_ref (request);
    host.pendingResources[id] = request;

    auto event = makeEvent ("resource");
    event.getDynamicObject()->setProperty ("id", id);
    const char* path = webkit_uri_scheme_request_get_path (request);
    event.getDynamicObject()->setProperty ("path", juce::String::fromUTF8 (path != nullptr && *path != 0 ? path : "/"));
    sendEvent (event);
}

namespace
{
void answerResource (const juce::var& command)
{
    // An unknown id is ignored, which also covers a second answer to the same request, since the
    // first one removes the entry.
    auto it = host.pendingResources.find ((int)command["id"]);
    if (it == host.pendingResources.end())
        return;

    WebKitURISchemeRequest* request = it->second;
    // Erasing frees only the map entry; the reference taken in onSchemeRequest now belongs to this
    // function and is dropped on its last line.
    host.pendingResources.erase (it);

    const int status = (int)command["status"];
    if (status != 200)
    {
        GError* error = g_error_new_literal (g_quark_from_static_string ("tundrel"), status, "Not found");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        juce::MemoryBlock data;
        // Reads JUCE's own MemoryBlock text form, which is not standard Base64, so the sender must
        // encode with the matching JUCE call.
        data.fromBase64Encoding (command["data"].toString());
        const auto size = data.getSize();
        // Copies the data, since WebKit may read the stream after the local block is gone. The
        // stream holds its own reference to the bytes, so both can be released below.
        auto* bytes = g_bytes_new (data.getData(), size);
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        webkit_uri_scheme_request_finish (request, stream, (gint64)size, command["mime"].toString().toRawUTF8());
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }
    g_object_unref (request);
}

void onScriptDone (GObject* source, GAsyncResult* result, gpointer userData)
{
    const int id = GPOINTER_TO_INT (userData);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    auto event = makeEvent ("result");
    auto* object = event.getDynamicObject();
    object->setProperty ("id", id);

    if (value == nullptr)
    {
        object->setProperty ("ok", false);
        object->setProperty ("error", juce::String::fromUTF8 (error != nullptr ? error->message : "Script failed"));
        if (error != nullptr)
            g_error_free (error);
    }
    else
    {
        juce::String json;
        bool fits = true;
        // An undefined value succeeds with an empty json string, while a JavaScript null gives the
        // text "null".
        if (!jsc_value_is_undefined (value))
        {
            gchar* text = jsc_value_to_json (value, 0);
            const auto bytes = text != nullptr ? std::strlen (text) : 4;
            // The answer must reach the program, which takes no frame this large.
            fits = bytes <= platform::pagehost::maxFrameBytes / 8;
            json = fits ? textFromOutside (text != nullptr ? text : "null", bytes) : juce::String();
            g_free (text);
        }
        object->setProperty ("ok", fits);
        object->setProperty (fits ? "json" : "error", fits ? json : juce::String ("The result is too large"));
        g_object_unref (value);
    }
    sendEvent (event);
}
} // namespace

namespace
{
// Fields missing from a command read as empty, zero or false, and an unknown name does nothing.
void handleCommand (const juce::var& command)
{
    const auto name = command["cmd"].toString();

    if (name == "go")
    {
        const auto url = command["url"].toString();
        if (isAllowedAddress (url))
            openForUser (url);
        else
        {
            auto event = makeEvent ("failed");
            event.getDynamicObject()->setProperty ("url", url);
            event.getDynamicObject()->setProperty ("error", isWebAddress (url)
                                                                ? "The page's network guard did not start"
                                                                : "Only web addresses can be opened");
            sendEvent (event);
        }
    }
    else if (name == "back")
    {
        // The target item must be looked up before the view moves, because moving changes which
        // item counts as back.
        historyStep (webkit_back_forward_list_get_back_item (webkit_web_view_get_back_forward_list (host.view)));
        webkit_web_view_go_back (host.view);
    }
    else if (name == "forward")
    {
        historyStep (webkit_back_forward_list_get_forward_item (webkit_web_view_get_back_forward_list (host.view)));
        webkit_web_view_go_forward (host.view);
    }
    else if (name == "reload")
        historyStep (nullptr), webkit_web_view_reload (host.view);
    else if (name == "stop")
        ++host.openGeneration, webkit_web_view_stop_loading (host.view);
    else if (name == "scripts")
        setScripts (command["scripts"], command["keys"].toString());
    else if (name == "resource")
        answerResource (command);
    else if (name == "zoom")
        webkit_web_view_set_zoom_level (host.view, juce::jlimit (0.25, 5.0, (double)command["level"]));
    else if (name == "visible")
    {
        // Hidden keeps the page loaded and playing; only its window goes.
        if ((bool)command["on"])
            gtk_widget_show (GTK_WIDGET (host.view));
        else
            gtk_widget_hide (GTK_WIDGET (host.view));
    }
    else if (name == "run")
    {
        const auto code = command["code"].toString();
        const char* world = command["world"].toString() == "keys" ? keysWorld : nullptr;
        // A null world runs the code in the page's own script world. The id travels inside the
        // user-data pointer and comes back in the result event.
        webkit_web_view_evaluate_javascript (host.view, code.toRawUTF8(), -1, world, nullptr, nullptr, onScriptDone,
                                             GINT_TO_POINTER ((int)command["id"]));
    }
    else if (name == "find")
    {
        auto* finder = webkit_web_view_get_find_controller (host.view);
        const auto text = command["text"].toString();
        const bool forward = (bool)command["forward"];
        // New text starts a search and repeated text steps through it: "cat" forward searches,
        // "cat" forward again goes to the next match, and "cat" backward goes to the previous one.
        if (text != host.lastFindText)
        {
            host.lastFindText = text;
            guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
            if (!forward)
                options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
            webkit_find_controller_search (finder, text.toRawUTF8(), options, 1000);
        }
        else if (forward)
            webkit_find_controller_search_next (finder);
        else
            webkit_find_controller_search_previous (finder);
    }
    else if (name == "findClear")
    {
        // Forgetting the text makes the same word start a fresh search next time instead of
        // stepping through a finished one.
        host.lastFindText = {};
        webkit_find_controller_search_finish (webkit_web_view_get_find_controller (host.view));
    }
    else if (name == "quit")
        gtk_main_quit();
}

} // namespace

// Returning TRUE keeps the watch. Readable data is handled before a hang-up, so commands sent just
// before the program closed still run.
gboolean onSocket (GIOChannel*, GIOCondition condition, gpointer)
{
    if ((condition & G_IO_IN) != 0)
    {
        char buffer[65536];
        const auto got = ::recv (host.fd, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            host.reader.append (buffer, (size_t)got);
            juce::var command;
            // One read may hold several commands or only part of one, so this runs the complete
            // ones and leaves the rest in the reader. A quit command doesn't break the loop;
            // commands already read after it still run.
            while (host.reader.next (command))
                handleCommand (command);
            return TRUE;
        }
        else if (got < 0 && errno == EINTR)
            return TRUE;
    }

    // The program went away.
    gtk_main_quit();
    return FALSE;
}
} // namespace pageprocess
