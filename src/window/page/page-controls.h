#pragma once

#include "app/life-steps.h"
#include "page/page-captures.h"
#include "page/page-message.h"
#include "page/page-messages.h"
#include "platform/page-host.h"
#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ClipList;
class HomePanel;
class PageNotice;
class SettingsAccess;
class StatusSink;

namespace platform
{
class PulseMixerLink;
}

// The page host and its view in the window, page loads and the start screen; the page's
// messages go to the page layer's own handling (page::PageMessages), and what comes of them
// is shown here. Message thread.
class PageControls : private DisplayTimer, private LifePart
{
public:
    // What the page controls ask of the window and the other controls; an empty member is not wired.
    struct Links
    {
        std::function<bool()> isRunning;           // false before the start and from the close on
        std::function<double()> maxCaptureSeconds; // the capture limit; 0 for none
        // The names of the downloads the page runs itself, for the work bar.
        std::function<void (const std::vector<juce::String>& names)> showPendingCaptures;
        std::function<void (const juce::String& clipId)> clipAdded; // a capture became a clip
        std::function<juce::File()> sessionFolder;                  // where the session WAVs go
        std::function<void()> cancelLinkFetches;                    // the grabs are stopped
    };

    // liveServices: the program's own window, which starts the page host and the mixer link;
    // captures are decoded and made ready on diskPool, linked downloads run on networkPool.
    PageControls (ClipList& clips, juce::ThreadPool& diskPool, juce::ThreadPool& networkPool, SettingsAccess& settings,
                  StatusSink& status, LifeSteps& steps, bool liveServices, Links links);
    ~PageControls() override;

    // The page's native view (black until the host's window is embedded), placed by the
    // browser pane; null outside the program's own window.
    juce::Component* getPageView() const;
    // The embedded page is a window of another process: while it holds the focus the keys go
    // there and never reach an open menu. An open menu takes them for as long as it shows; the
    // page gets them back when it closes, unless something else took the focus meanwhile.
    void lendKeysToMenu (bool menuOpen);
    // The start screen shown over the page area while no page is loaded; null before it is built.
    juce::Component* getHomePanel() const;
    // Shown in the page area in place of a page that did not load, saying why, until a later
    // page loads; placed by the browser pane.
    PageNotice* getPageNotice() const;
    // Refresh while the notice stands loads the address that failed again (the engine's own
    // reload would load the page before it); false when no failed page stands.
    bool retryFailedPage();
    // The running host, for navigation and page commands; null when it does not run.
    platform::PageHost* getPageHost() const;

    // Starts the page host again after it stopped (no-op while it runs); false with a
    // status sentence when it cannot start. Only in the program's own window.
    bool restartPageHost();
    bool isPageHostRunning() const;
    // The page host's process id while it runs, else 0 (browser takes, mixer link).
    int getPageProcessId() const;

    // The engine's own address and title of the top document.
    const juce::String& getCurrentAddress() const noexcept { return currentAddress; }
    const juce::String& getCurrentTitle() const noexcept { return currentTitle; }

    // The level the page's own player reported (1 and false after each page load).
    float getSitePlayerGain() const noexcept { return messages.getSitePlayerGain(); }
    bool isSitePlayerPlaying() const noexcept { return messages.isSitePlayerPlaying(); }

    // One page payload as the bridge delivers it, with who sent it.
    void handlePageMessage (const juce::var& payload, const page::PageSender& sender);

    // The page host's "page finished" and "load failed" events.
    void onPageLoaded (const juce::String& address);
    // A network error: one retry, and when that fails too, a status sentence.
    void onPageLoadFailed (const juce::String& address, const juce::String& error = {});

    // Stop grabbing: every page download and page capture in progress is dropped.
    void cancelGrabs();

    // Asks the page to send the sounds it plays again ("Refresh list"); the page answers
    // through its own messages.
    void refreshPageCaptures();

    // Opens an address in the page, starting the host again first when it had stopped.
    void openAddress (const juce::String& address);

    // Runs a script in the top document when the host runs; the result is not awaited.
    void runPageScript (const juce::String& code);
    // The same in the edit keys' own script world (their key map).
    void runEditKeysScript (const juce::String& code);
    // Runs first on every page tick and after every page load (the page's key map).
    std::function<void()> onPageTick;

    // Captures and fetched sounds being decoded or made ready on the disk pool; their rows
    // keep their state until then.
    int getNumDecoding() const noexcept { return captures.getNumDecoding(); }

    // A fetched sound file for its "downloading" row (info.id): decoded and added like a capture.
    void finishFetchedSound (page::CaptureInfo info, juce::MemoryBlock bytes)
    {
        captures.finishFetchedSound (std::move (info), std::move (bytes));
    }

    // One more capture or screenshot that the page on screen asked for: false when it has
    // asked for too many, with the status sentence the first time after it loaded.
    bool takeFromPageBudget (page::PageMessageBudget::Kind kind) { return captures.takeFromPageBudget (kind); }

    // --- hooks for the browser row, the audio controls and the commands (each may be empty)
    // A loaded page to show: internal is true for the built-in and blank pages.
    std::function<void (const juce::String& address, bool internal)> onPageShown;
    std::function<void (const juce::String& address)> onAddressChanged;
    std::function<void (const juce::String& title)> onTitleChanged;
    std::function<void (const juce::String& text)> onFindResult;
    // The top document's address changed in-page (the engine's own address).
    std::function<void (const juce::String& address)> onLocationChanged;
    std::function<void (page::EditCommand)> onEditCommand;
    // The page's own player level changed (after the stale-report rule).
    std::function<void()> onSitePlayerChanged;
    // Direct take, asked by the top document: each address is fetchable from the page's
    // position, or empty; fromLocalPage as page::PageSender::localPage.
    std::function<void (const juce::String& pageUrl, const juce::String& sourceUrl, const juce::String& description,
                        bool fromLocalPage)>
        onDirectTake;
    // The user clicked a link to an address in the page; fromLocalPage as page::PageSender::localPage,
    // of the page it was clicked on.
    std::function<void (const juce::String& address, bool fromLocalPage)> onLinkClicked;
    // Stops the top document's load, which keeps the page it showed: the link it was loading
    // is taken by a fetch, which says what becomes of it, and its failure to load says nothing.
    void stopPageLoad (const juce::String& takenLink = {});
    // The address field's text, for the one retry after a network error; empty: the failed address.
    std::function<juce::String()> getAddressText;
    // The address opened once the host is ready; empty: the built-in start page.
    std::function<juce::String()> getStartAddress;

private:
    void runCloseStep (CloseStep step) override;
    class PageView;

    void timerCallback() override; // the stale-capture sweep

    bool startPageHost (juce::String& error);
    void wireHost (platform::PageHost& host);
    void hostReady (unsigned long windowId);
    void hostExited (int status);
    page::PageCaptures::Links captureLinks();
    page::PageMessages::Hooks messageHooks();
    double maxCaptureSeconds();
    void pushPageState();

    bool isRunning() const { return !links.isRunning || links.isRunning(); }

    ClipList& clipList;
    SettingsAccess& settings;
    StatusSink& statusSink;
    LifeSteps& steps;
    const bool liveServices;
    Links links;
    std::unique_ptr<platform::PageHost> host;
    std::unique_ptr<PageView> view;
    bool keysLentToMenu = false;
    std::unique_ptr<HomePanel> home;
    std::unique_ptr<PageNotice> notice;
    juce::String failedAddress;   // of the page the notice stands for
    juce::String loadFailureSaid; // the load failure put in the status line, until a page loads
    juce::String linkTaken;       // a link whose load was stopped for a fetch, until a page loads
    std::unique_ptr<platform::PulseMixerLink> mixerLink;
    std::shared_ptr<std::atomic<int>> pageRootForMixer; // the host's id, read by the mixer link thread

    // Captures are decoded and made ready on the disk pool, as imports are.
    page::PageCaptures captures;
    page::PageMessages messages;

    juce::String currentAddress, currentTitle;
    juce::String pendingAddress; // opened once a restarted host is ready
    int loadGeneration = 0;      // moves on as a load starts or ends: a waiting retry is for one load
    int networkRetries = 0;
    bool finishFollowsFailure = false; // the next "finished" event closes a failed load
    bool shuttingDown = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (PageControls)
};
