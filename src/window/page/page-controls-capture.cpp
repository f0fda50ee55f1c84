/*
 * Connects the page's message and capture handling to the window's callbacks. Messages pass a
 * running check before they reach the message handler, and the two builder methods supply the
 * callbacks that handler and the capture store use to report back. A timer drives the page tick
 * and the stale-capture sweep, while refreshing and cancelling act on the captures from the user's
 * side.
 */
#include "window/page/page-controls.h"

#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "page/page-scripts.h"
#include "platform/page-host.h"
#include "platform/untrusted-input.h"

//==============================================================================
void PageControls::handlePageMessage (const juce::var& payload, const page::PageSender& sender)
{
    if (shuttingDown || !isRunning())
        return;
    messages.handlePageMessage (payload, sender);
}

void PageControls::timerCallback()
{
    if (onPageTick)
        onPageTick();
    captures.sweepStale();
}

// The constructor's initializer list calls this before currentAddress exists and before the owner
// can set its handlers. The lambdas therefore hold only this, and look up each handler and value
// when they run; copying one here would fix it too early.
page::PageMessages::Hooks PageControls::messageHooks()
{
    page::PageMessages::Hooks hooks;
    hooks.sitePlayerChanged = [this]
    {
        if (onSitePlayerChanged)
            onSitePlayerChanged();
    };
    hooks.directTake = [this] (const juce::String& pageUrl, const juce::String& sourceUrl,
                               const juce::String& description, bool fromLocalPage)
    {
        if (onDirectTake)
            onDirectTake (pageUrl, sourceUrl, description, fromLocalPage);
    };
    // The hook carries no address: the one passed on is the last the host reported, with browser
    // error pages left out.
    hooks.locationChanged = [this]
    {
        if (onLocationChanged)
            onLocationChanged (currentAddress);
    };
    hooks.editCommand = [this] (page::EditCommand command)
    {
        if (onEditCommand)
            onEditCommand (command);
    };
    return hooks;
}

//==============================================================================
page::PageCaptures::Links PageControls::captureLinks()
{
    page::PageCaptures::Links captureLinks;
    // Also built during construction, so the state is read at each call. An unset isRunning link
    // counts as running.
    captureLinks.accepting = [this] { return !shuttingDown && isRunning(); };
    captureLinks.maxCaptureSeconds = [this] { return maxCaptureSeconds(); };
    captureLinks.showPendingCaptures = [this] (const std::vector<juce::String>& names)
    {
        if (links.showPendingCaptures)
            links.showPendingCaptures (names);
    };
    captureLinks.clipAdded = [this] (const juce::String& id)
    {
        if (links.clipAdded)
            links.clipAdded (id);
    };
    captureLinks.sessionFolder = [this] { return links.sessionFolder ? links.sessionFolder() : juce::File(); };
    captureLinks.runPageScript = [this] (const juce::String& code) { runPageScript (code); };
    captureLinks.currentAddress = [this] { return currentAddress; };
    return captureLinks;
}

void PageControls::refreshPageCaptures()
{
    clipList.changed (false);
    auto* h = getPageHost();
    if (h == nullptr || shuttingDown)
    {
        statusSink.setStatus ("Open a page, then play the sound again.", StatusKind::failure);
        return;
    }
    // The answer can arrive after this object is destroyed. The destructor sets the flag to false
    // and drops it, so the callback must test it before it touches self.
    std::weak_ptr<bool> weakAlive = alive;
    auto* self = this;
    h->runScript (page::refreshListScript(),
                  [weakAlive, self] (bool ok, const juce::String& result)
                  {
                      const auto a = weakAlive.lock();
                      if (a == nullptr || !*a || self->shuttingDown || !self->isRunning() || !ok)
                          return;
                      // The page without the capture script cannot send anything until it is loaded again.
                      if (parseUntrustedJsonValue (result).toString() == "missing")
                          self->statusSink.setStatus ("Reload the page, then play the sound again.",
                                                      StatusKind::failure);
                  });
}

void PageControls::cancelGrabs()
{
    captures.cancel();
    if (links.cancelLinkFetches)
        links.cancelLinkFetches();

    // Follows both cancels, so that the names shown are those left after them.
    captures.showPendingCaptures();
    statusSink.setStatus ("Stopped grabbing.");
}
