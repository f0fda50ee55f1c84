#include "window/page/page-controls.h"

#include "app/folders.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "window/app/main-helpers.h"

#include "app/session-log.h"
#include "page/page-address.h"
#include "page/page-scripts.h"
#include "page/start-page.h"
#include "platform/page-host-x11.h"
#include "platform/pulse-loopback.h"
#include "platform/pulse-mixer.h"
#include "window/page/home-panel.h"
#include "window/page/page-notice.h"
#include <juce_gui_extra/juce_gui_extra.h>

#include <unistd.h>

//==============================================================================
// Holds the page host's plug window while one is embedded; black otherwise, so the
// page area never flashes white between hosts or before the first paint.
class PageControls::PageView : public juce::Component
{
public:
    PageView() { setOpaque (true); }

    void embed (unsigned long windowId)
    {
        release();
        embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
        attachEmbedded();
    }

    // A hidden component leaves an embedded window on screen over whatever stands in its place:
    // the window is taken out of the view while the view is hidden, which unmaps it.
    void visibilityChanged() override { attachEmbedded(); }

    void release()
    {
        if (embedded != nullptr)
        {
            embedded->removeClient();
            embedded.reset();
        }
    }

    void attachEmbedded()
    {
        if (embedded == nullptr)
            return;
        if (isVisible() && embedded->getParentComponent() != this)
        {
            addAndMakeVisible (*embedded);
            resized();
        }
        else if (!isVisible() && embedded->getParentComponent() == this)
            removeChildComponent (embedded.get());
    }

    bool hasClient() const noexcept { return embedded != nullptr; }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }

    void resized() override
    {
        if (embedded != nullptr)
        {
            embedded->setBounds (getLocalBounds());
            embedded->updateEmbeddedBounds();
        }
    }

private:
    std::unique_ptr<juce::XEmbedComponent> embedded;
};

//==============================================================================
namespace
{
// The installed program has the host beside it; a build tree has it a few folders up.
juce::File findPageHostExecutable()
{
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int i = 0; i < 3 && folder.exists(); ++i, folder = folder.getParentDirectory())
    {
        const auto candidate = folder.getChildFile ("tundrel-page-host");
        if (candidate.existsAsFile())
            return candidate;
    }
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tundrel-page-host");
}

bool isBrowserErrorPage (const juce::String& address)
{
    return address.startsWithIgnoreCase ("data:") && address.containsIgnoreCase ("Error code:");
}

bool isInternalPage (const juce::String& address)
{
    return address.startsWithIgnoreCase ("about:") || address.startsWithIgnoreCase ("data:text/html") ||
           address.startsWith (page::backendResourceRoot());
}
} // namespace

PageControls::PageControls (ClipList& clips, juce::ThreadPool& diskPool, juce::ThreadPool& networkPool,
                            SettingsAccess& settingsToUse, StatusSink& statusToUse, LifeSteps& stepsToUse,
                            bool liveServicesToUse, Links linksToUse)
    : clipList (clips), settings (settingsToUse), statusSink (statusToUse), steps (stepsToUse),
      liveServices (liveServicesToUse), links (std::move (linksToUse)),
      captures (clips, diskPool, networkPool, statusToUse, captureLinks()),
      messages (captures, statusToUse, messageHooks())
{
    home = std::make_unique<HomePanel>();
    notice = std::make_unique<PageNotice>();

    startTimer (1000);

    if (!liveServices)
        return;

    platform::tolerateVanishedWindows();
    view = std::make_unique<PageView>();
    juce::String error;
    if (!startPageHost (error))
    {
        logError (error);
        statusSink.setStatus (error, StatusKind::failure);
    }

    mixerLink = std::make_unique<platform::PulseMixerLink>();
    const int ownProcess = (int)::getpid();
    mixerLink->isOwnProcess = [ownProcess] (int pid) { return pid == ownProcess; };
    // Mixer link thread: reads the host's id through an atomic copy kept by the message thread.
    auto pageRoot = std::make_shared<std::atomic<int>> (getPageProcessId());
    mixerLink->isPageProcess = [pageRoot] (int pid)
    {
        const int root = pageRoot->load();
        return root > 0 && platform::isProcessInTree (pid, root);
    };
    pageRootForMixer = pageRoot;
    mixerLink->start();

    steps.take (CloseStep::deleteMixerLink, *this);
    steps.take (CloseStep::deletePageBrowser, *this);
}

PageControls::~PageControls()
{
    steps.release (*this);
    *alive = false;
    shuttingDown = true;
    stopTimer();
    mixerLink.reset();
    if (view != nullptr)
        view->release();
    host.reset();
}

juce::Component* PageControls::getPageView() const
{
    return view.get();
}

void PageControls::lendKeysToMenu (bool menuOpen)
{
    if (view == nullptr)
        return;
    if (menuOpen)
    {
        if (keysLentToMenu || !view->hasKeyboardFocus (true))
            return;
        // Off the plug, the window's own key proxy takes the display's focus, and the open
        // menu, being modal, hears every key the window gets.
        keysLentToMenu = true;
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();
        return;
    }
    if (!std::exchange (keysLentToMenu, false))
        return;
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr && view->isShowing())
        if (auto* peer = view->getPeer(); peer != nullptr && peer->isFocused())
            view->grabKeyboardFocus();
}

juce::Component* PageControls::getHomePanel() const
{
    return home.get();
}

PageNotice* PageControls::getPageNotice() const
{
    return notice.get();
}

bool PageControls::retryFailedPage()
{
    auto* h = getPageHost();
    if (h == nullptr || !notice->isVisible() || failedAddress.isEmpty())
        return false;
    networkRetries = 0;
    h->goToUrl (failedAddress);
    return true;
}

platform::PageHost* PageControls::getPageHost() const
{
    return host != nullptr && host->isRunning() ? host.get() : nullptr;
}

bool PageControls::isPageHostRunning() const
{
    return host != nullptr && host->isRunning();
}

int PageControls::getPageProcessId() const
{
    return host != nullptr ? host->getProcessId() : 0;
}

bool PageControls::restartPageHost()
{
    if (!liveServices || shuttingDown)
        return false;
    if (isPageHostRunning())
        return true;
    juce::String error;
    if (startPageHost (error))
        return true;
    statusSink.setStatus (error, StatusKind::failure);
    return false;
}

bool PageControls::startPageHost (juce::String& error)
{
    if (view != nullptr)
        view->release();
    host = std::make_unique<platform::PageHost>();
    wireHost (*host);

    platform::PageHost::Options options;
    options.hostExecutable = findPageHostExecutable();
    options.dataFolder = getDataFolder().getChildFile ("WebView2");
    options.dataFolder.createDirectory();

    if (!host->start (options, error))
    {
        error = "Could not start the browser. " + error;
        host.reset();
        return false;
    }
    if (pageRootForMixer != nullptr)
        pageRootForMixer->store (host->getProcessId());
    return true;
}

void PageControls::wireHost (platform::PageHost& h)
{
    h.resourceProvider = [] (const juce::String& path) { return page::pageResourceOrNotFound (path); };
    h.onReady = [this] (unsigned long windowId) { hostReady (windowId); };
    h.onLinkClicked = [this] (const juce::String& url, bool fromLocalPage)
    {
        if (onLinkClicked)
            onLinkClicked (url, fromLocalPage);
    };
    // A load that starts, whoever started it (the user, the page, the history), is what the page
    // shows next: a retry still waiting for an earlier failed load must not replace it.
    h.onAboutToLoad = [this] (const juce::String&) { ++loadGeneration; };
    h.onPageFinished = [this] (const juce::String& url) { onPageLoaded (url); };
    h.onLoadFailed = [this] (const juce::String& url, const juce::String& error) { onPageLoadFailed (url, error); };
    h.onAddressChanged = [this] (const juce::String& url)
    {
        if (isBrowserErrorPage (url))
            return;
        currentAddress = url;
        if (onAddressChanged)
            onAddressChanged (url);
    };
    h.onTitleChanged = [this] (const juce::String& title)
    {
        currentTitle = title;
        if (onTitleChanged)
            onTitleChanged (title);
    };
    h.onFindResult = [this] (const juce::String& text)
    {
        if (onFindResult)
            onFindResult (text);
    };
    h.onPageMessage = [this] (const platform::PageHost::PageMessage& message)
    { messages.handleBridgeMessage (message); };
    h.onHostExited = [this] (int status) { hostExited (status); };
    // A message too large or malformed is left out; the page goes on.
    h.onMessageDropped = [] (const juce::String& why) { logError (why); };
    h.onRequestRefused = [] (const juce::String& url, const juce::String& page)
    {
        logInfo ("The page at " + (page.isNotEmpty() ? page : juce::String ("(none yet)")) +
                 " was kept from reaching " + url + ", which is on this computer or a private network.");
    };
}

void PageControls::stopPageLoad (const juce::String& takenLink)
{
    linkTaken = takenLink;
    if (host != nullptr)
        host->stopLoading();
}

void PageControls::hostReady (unsigned long windowId)
{
    if (host == nullptr)
        return;
    const double level = settings.getNumberInRange ("pageVolume", 1.0, 0.0, 1.0);
    host->setUserScripts (page::injectedPageScripts (level, settings.getBool ("pageMuted")), page::editKeysScript());
    if (view != nullptr && windowId != 0)
        view->embed (windowId);

    auto address = std::exchange (pendingAddress, {});
    if (address.isEmpty() && getStartAddress)
        address = getStartAddress();
    host->goToUrl (address.isNotEmpty() ? address : page::backendResourceRoot());
}

void PageControls::hostExited (int status)
{
    if (view != nullptr)
        view->release();
    if (pageRootForMixer != nullptr)
        pageRootForMixer->store (0);
    if (shuttingDown)
        return;
    logError ("The page host ended with status " + juce::String (status));
    statusSink.showNotice ("The browser stopped. Open a page to start it again.");
    if (home != nullptr)
        home->setVisible (true);
}

void PageControls::openAddress (const juce::String& address)
{
    if (!isPageHostRunning())
    {
        pendingAddress = address;
        restartPageHost();
        return;
    }
    host->goToUrl (address);
}

void PageControls::runPageScript (const juce::String& code)
{
    if (auto* h = getPageHost())
        h->runScript (code, nullptr);
}

void PageControls::runEditKeysScript (const juce::String& code)
{
    if (auto* h = getPageHost())
        h->runScript (code, nullptr, platform::PageHost::ScriptWorld::editKeys);
}

double PageControls::maxCaptureSeconds()
{
    return links.maxCaptureSeconds ? links.maxCaptureSeconds() : 0.0;
}

// The page's own scripts learn the capture limit and the page volume after each load.
void PageControls::pushPageState()
{
    runPageScript (page::buildPageCaptureScript());
    runPageScript (page::setMaxSecondsScript (maxCaptureSeconds()));
    const double level = settings.getNumberInRange ("pageVolume", 1.0, 0.0, 1.0);
    runPageScript (page::setPageVolumeScript (level, settings.getBool ("pageMuted")));
    runPageScript (page::reportOwnInFramesScript());
    if (onPageTick)
        onPageTick();
}

void PageControls::onPageLoaded (const juce::String& address)
{
    if (isBrowserErrorPage (address))
        return;
    // The engine reports a failed load as finished right after its failure: not a page.
    if (std::exchange (finishFollowsFailure, false))
        return;

    ++loadGeneration;
    networkRetries = 0;
    linkTaken = {};
    captures.pageLoaded();
    notice->setVisible (false);
    // The page is there now: a load failure the status line still reads no longer holds.
    if (loadFailureSaid.isNotEmpty())
        statusSink.withdrawStatus (std::exchange (loadFailureSaid, {}));

    if (getPageHost() != nullptr)
    {
        messages.pageLoaded();
        pushPageState();
    }

    // A blank page is painted black and replaced by the built-in dark page.
    if (address.startsWithIgnoreCase ("about:"))
    {
        runPageScript (page::pagePaintScript());
        if (auto* h = getPageHost())
            h->goToUrl (page::backendResourceRoot());
        return;
    }

    if (isInternalPage (address))
    {
        if (onPageShown)
            onPageShown (address, true);
        return;
    }

    if (address.isEmpty())
        return;
    currentAddress = address;
    if (home != nullptr)
        home->setVisible (false);
    if (onPageShown)
        onPageShown (address, false);
}

void PageControls::onPageLoadFailed (const juce::String& address, const juce::String& error)
{
    finishFollowsFailure = true;
    if (shuttingDown)
        return;
    // The stop for a link a fetch took can come after the load already failed: the page stays,
    // and the fetch's own row and sentence say what became of the link.
    if (address.isNotEmpty() && address == linkTaken)
    {
        linkTaken = {};
        return;
    }
    // A load that was stopped, or handed to a download, failed nothing: no retry, no sentence.
    if (pageLoadFailureSentence (address, error).isEmpty())
        return;
    // The one retry failed too, or there is none to make: the page stays empty, so the
    // page area and the status line say why.
    const auto sayWhy = [&]
    {
        if (const auto sentence = pageLoadFailureSentence (address, error); sentence.isNotEmpty())
        {
            notice->setSentence (sentence);
            notice->setVisible (true);
            // A refused address is the page's, not the user's: Refresh does not open it for them.
            failedAddress = isRefusedPageLoad (error) ? juce::String() : address;
            statusSink.setStatus (sentence, StatusKind::failure);
            loadFailureSaid = sentence;
        }
    };
    if (networkRetries > 0 || isRefusedPageLoad (error))
        return sayWhy();
    auto text = getAddressText ? getAddressText() : address;
    if (text.isEmpty())
        text = address;
    if (!(text.startsWith ("http://") || text.startsWith ("https://")))
        return sayWhy();

    ++networkRetries;
    const int expected = loadGeneration;
    std::weak_ptr<bool> weakAlive = alive;
    MainHelpers::callAfterAtLeast (800,
                                   [this, weakAlive, expected, text]
                                   {
                                       if (auto a = weakAlive.lock(); a == nullptr || !*a)
                                           return;
                                       if (loadGeneration != expected)
                                       {
                                           networkRetries = 0;
                                           return;
                                       }
                                       if (auto* h = getPageHost())
                                           h->goToUrl (text);
                                   });
}

void PageControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::deleteMixerLink)
        mixerLink.reset();
    else if (step == CloseStep::deletePageBrowser)
    {
        shuttingDown = true;
        if (view != nullptr)
            view->release();
        host.reset();
    }
}
