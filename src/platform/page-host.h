#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace platform
{
// The embedded web page, shown by a child process of our own (GTK and
// WebKit) whose window the main window embeds. The program talks to it
// through this class only. Everything here runs on the message thread, and
// every callback is delivered there.
// Every request of the page (the page itself, its parts, its scripts') goes through a checking
// proxy in the host that keeps it to the public web; only a host on this computer or a private
// network that goToUrl opened may be reached, from its own page and at the addresses it had then.
class PageHost
{
public:
    struct Options
    {
        juce::File hostExecutable;        // empty: "tundrel-page-host" beside this executable
        juce::File dataFolder;            // website data (cookies, storage, cache)
        juce::String scheme{"tundrel"};   // our own scheme, served by resourceProvider
        juce::StringArray extraArguments; // passed on to the host process (tests)
    };

    struct Resource
    {
        int status = 404;
        juce::String mimeType;
        juce::MemoryBlock data;
    };

    // A message a page script sent through the bridge.
    struct PageMessage
    {
        juce::var payload;      // the emitEvent payload: {name, params, resultId}
        juce::String eventName; // emitEvent's first argument
        bool fromTopFrame = false;
        juce::String origin; // the sending frame's origin, as the host saw it
        // The frame is one of our own scheme's, or of the origin goToUrl opened on this machine or
        // a private network while its page shows, served from the addresses pinned then.
        bool fromLocalPage = false;
        // Sent through the edit keys' channel (setUserScripts' editKeysScript), which only a key
        // the user pressed reaches: the page's own scripts have no way to it.
        bool fromEditKeys = false;
    };

    std::function<void (unsigned long windowId)> onReady;
    std::function<void (const juce::String& url)> onAboutToLoad;
    // The user clicked a link to this address (in any frame); the page goes on to load it.
    // fromLocalPage as for PageMessage, of the frame the link was clicked in: a frame of another
    // origin inside a local page is not local.
    std::function<void (const juce::String& url, bool fromLocalPage)> onLinkClicked;
    std::function<void (const juce::String& url)> onPageFinished;
    std::function<void (const juce::String& url, const juce::String& error)> onLoadFailed;
    std::function<void (const juce::String& url)> onAddressChanged;
    std::function<void (const juce::String& title)> onTitleChanged;
    // A request of the page (the page itself, a part of it, a script's) that the host's network
    // guard refused: it led to this computer or a private network. Once per page and address.
    // A refused page load also fails with pagehost::refusedAddressError.
    std::function<void (const juce::String& url, const juce::String& pageUrl)> onRequestRefused;
    std::function<void (const juce::String& url)> onNewWindow;
    std::function<void (const PageMessage&)> onPageMessage;
    std::function<void (const juce::String& text)> onFindResult;
    std::function<void (int exitStatus)> onHostExited;
    // A message of the page or the host that was dropped (too large, or not one we read),
    // as a sentence for the log; the page goes on.
    std::function<void (const juce::String& why)> onMessageDropped;

    // Answers a request for a page of our own scheme ("tundrel://app/index.html" -> "/index.html").
    std::function<Resource (const juce::String& path)> resourceProvider;

    PageHost();
    ~PageHost();

    // Starts the host process; false (with a reason) when it cannot start.
    bool start (const Options& options, juce::String& error);
    void stop();
    bool isRunning() const;

    // The host's process id while it runs, else 0.
    int getProcessId() const;

    // The host's plug window, once it has reported ready; 0 before.
    unsigned long getWindowId() const noexcept { return windowId; }

    // Scripts injected at document start in every frame, in this order, from
    // the next page load on. The host's bridge (window.__JUCE__) always runs first.
    // editKeysScript runs in a script world of its own, which the page cannot reach, beside
    // window.__jxKeys.send (op): its one way to the program, heard as fromEditKeys.
    void setUserScripts (const juce::StringArray& scripts, const juce::String& editKeysScript = {});

    void goToUrl (const juce::String& url);
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    void setVisible (bool shouldBeVisible);
    void setZoom (double level);
    void findNext (const juce::String& text, bool forwards);
    void clearFind();

    // Where runScript runs: among the page's own scripts, or in the edit keys' world.
    enum class ScriptWorld
    {
        page,
        editKeys
    };

    // Runs a script in the top frame; the callback gets success and the
    // result as JSON text (empty for an undefined result) or the error text.
    void runScript (const juce::String& code, std::function<void (bool ok, const juce::String& result)> done,
                    ScriptWorld world = ScriptWorld::page);

private:
    struct Connection;
    class EventWake;
    void handleEvent (const juce::var& event);
    void takeEvents();
    void send (const juce::var& command);
    void connectionClosed (int status);
    void dropConnection();

    std::shared_ptr<Connection> connection;
    std::unique_ptr<EventWake> wake; // brings takeEvents to the message thread
    unsigned long windowId = 0;
    int nextScriptId = 1;
    std::map<int, std::function<void (bool, const juce::String&)>> pendingScripts;
};
} // namespace platform
