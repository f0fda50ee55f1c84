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
    router.handlePageMessage (payload, sender);
}

void PageControls::captureBegin (const juce::var& payload)
{
    captures.captureBegin (payload);
}

void PageControls::captureChunk (const juce::var& payload)
{
    captures.captureChunk (payload);
}

void PageControls::captureEnd (const juce::var& payload)
{
    captures.captureEnd (payload);
}

void PageControls::downloadLinkedAudio (const page::LinkedAudioRequest& request)
{
    captures.downloadLinkedAudio (request);
}

void PageControls::timerCallback()
{
    if (onPageTick)
        onPageTick();
    captures.sweepStale();
}

void PageControls::pageDownloadStarted (const juce::String& id, const juce::String& name)
{
    captures.pageDownloadStarted (id, name);
}

void PageControls::pageDownloadEnded (const juce::String& id)
{
    captures.pageDownloadEnded (id);
}

void PageControls::showPageInfo (const juce::String& text)
{
    statusSink.setStatus (text);
}

void PageControls::ownLevelReported (float gain, bool playing)
{
    // A stopped player's report never replaces a playing one's.
    if (!playing && sitePlayerPlaying)
        return;
    sitePlayerGain = gain;
    sitePlayerPlaying = playing;
    if (onSitePlayerChanged)
        onSitePlayerChanged();
}

void PageControls::directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                                        const juce::String& description, bool fromLocalPage)
{
    if (onDirectTake)
        onDirectTake (pageUrl, sourceUrl, description, fromLocalPage);
}

void PageControls::pageLocationChanged()
{
    captures.forgetPageDownloads();
    if (onLocationChanged)
        onLocationChanged (currentAddress);
}

void PageControls::editCommand (page::EditCommand command)
{
    if (command == page::EditCommand::screenshot && !takeFromPageBudget (page::PageMessageBudget::Kind::screenshot))
        return;
    if (onEditCommand)
        onEditCommand (command);
}

//==============================================================================
page::PageCaptures::Links PageControls::captureLinks()
{
    page::PageCaptures::Links captureLinks;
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

    captures.showPendingCaptures();
    statusSink.setStatus ("Stopped grabbing.");
}
