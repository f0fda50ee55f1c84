/*
 * Acts on what the page sends: sound pieces go to the assembler, linked files are fetched on the
 * network pool, and names of the page's own downloads are kept for the activity display. A linked
 * download gets its row first, is fetched off the message thread, then returns there, where
 * finishLinkedDownload hands the bytes to the assembler or fails the row. New captures, new linked
 * downloads and screenshots draw on one page budget. Late answers check the alive token before
 * they touch the object, and cancelGrabs makes them harmless by removing their rows.
 */
#include "page/panels/page-controls.h"

#include "app/sound-budget.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"

#include "app/session-log.h"
#include "page/captured-clip.h"
#include "page/linked-download.h"
#include "page/page-scripts.h"
#include "platform/untrusted-input.h"

namespace
{
constexpr size_t maxPageDownloads = 64; // names shown for downloads the page runs itself
constexpr int maxLinkedDownloads = 16;  // downloads the page asked the program for, at a time

// Ids the program gives its own rows: a page never names them.
bool isProgramId (const juce::String& id)
{
    return id.startsWith ("in-") || id.startsWith ("fetch-");
}

} // namespace

//==============================================================================
void PageControls::handlePageMessage (const juce::var& payload, bool fromTopFrame, const juce::String& origin)
{
    // Messages are dropped before routing, so the handlers reached through the router need no
    // shutdown check of their own.
    if (shuttingDown || !isRunning())
        return;
    router.handlePageMessage (payload, fromTopFrame, origin);
}

void PageControls::captureBegin (const juce::var& payload)
{
    const auto id = page::readTextProperty (payload, "id");
    if (isProgramId (id))
        return;
    // A repeated "begin" of a capture on its way asks for nothing new.
    if (assembler.find (id) == nullptr && !takeFromPageBudget (page::PageMessageBudget::Kind::capture))
        return;
    // The same millisecond counter is passed to begin, chunk and sweepStale, so their times can be
    // compared.
    assembler.begin (payload, juce::Time::getMillisecondCounter());
}

bool PageControls::takeFromPageBudget (page::PageMessageBudget::Kind kind)
{
    const auto answer = budget.take (kind, currentAddress, juce::Time::getMillisecondCounterHiRes());
    // Only the first refusal is logged and shown; later ones are silent, so a page that keeps
    // asking cannot flood the log or hold the status line.
    if (answer == page::PageMessageBudget::Answer::refusedFirst)
    {
        logInfo (page::PageMessageBudget::throttledSentence (kind));
        statusSink.setStatus (page::PageMessageBudget::throttledSentence (kind));
    }
    return answer == page::PageMessageBudget::Answer::allowed;
}

void PageControls::captureChunk (const juce::var& payload)
{
    if (isProgramId (page::readTextProperty (payload, "id")))
        return;
    // Chunks cost no budget: the charge was made once, when the capture began.
    assembler.chunk (payload, juce::Time::getMillisecondCounter());
}

void PageControls::captureEnd (const juce::var& payload)
{
    if (isProgramId (page::readTextProperty (payload, "id")))
        return;
    assembler.end (payload);
}

void PageControls::timerCallback()
{
    // Runs ahead of the early return, so the tick goes out even when no capture is pending.
    if (onPageTick)
        onPageTick();
    if (assembler.getNumPending() == 0)
        return;
    assembler.sweepStale (juce::Time::getMillisecondCounter());
    refreshActivity();
}

void PageControls::pageDownloadStarted (const juce::String& id, const juce::String& name)
{
    // With 64 names held, a new id is ignored, but a known id may still change its name.
    if (pageDownloads.size() >= maxPageDownloads && pageDownloads.count (id) == 0)
        return;
    pageDownloads[id] = page::cleanClipTitle (name.trim());
    refreshActivity();
}

void PageControls::pageDownloadEnded (const juce::String& id)
{
    // Erasing an id that was never stored, such as one refused at the limit, does nothing.
    pageDownloads.erase (id);
    refreshActivity();
}

void PageControls::refreshActivity()
{
    if (!links.showPendingCaptures)
        return;
    // Only downloads the page runs itself are named here; captures in the assembler are not in
    // this list.
    std::vector<juce::String> names;
    for (auto& [id, name] : pageDownloads)
        names.push_back (name);
    links.showPendingCaptures (names);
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
    // Names from the previous address are dropped because their end messages may never come.
    // Captures in the assembler are left alone.
    pageDownloads.clear();
    refreshActivity();
    if (onLocationChanged)
        onLocationChanged (currentAddress);
}

void PageControls::editCommand (page::EditCommand command)
{
    // The other edit commands pass without a charge.
    if (command == page::EditCommand::screenshot && !takeFromPageBudget (page::PageMessageBudget::Kind::screenshot))
        return;
    if (onEditCommand)
        onEditCommand (command);
}

//==============================================================================
page::ClipListRows::Hooks PageControls::rowHooks()
{
    // The lambdas hold a bare this, so these hooks may be called only while this object lives.
    page::ClipListRows::Hooks hooks;
    hooks.setStatus = [this] (const juce::String& text) { statusSink.setStatus (text); };
    hooks.captureStarted = [this] { refreshActivity(); };
    hooks.maxCaptureSeconds = [this] { return maxCaptureSeconds(); };
    hooks.accepting = [this] { return !shuttingDown && isRunning(); };
    hooks.clipAdded = [this] (const juce::String& id)
    {
        if (links.clipAdded)
            links.clipAdded (id);
    };
    hooks.soundBudget = [this]
    { return SoundBudget::forThisMachine (links.sessionFolder ? links.sessionFolder() : juce::File()); };
    return hooks;
}

void PageControls::refreshPageCaptures()
{
    clipList.changed (false);
    auto* h = getPageHost();
    if (h == nullptr || shuttingDown)
    {
        statusSink.setStatus ("Open a page, then play the sound again.");
        return;
    }
    // The script's answer may arrive after this object is gone, so the callback holds only a weak
    // token and tests it before it reads anything through self.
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
                          self->statusSink.setStatus ("Reload the page, then play the sound again.");
                  });
}

//==============================================================================
struct PageControls::DownloadResult
{
    page::CaptureInfo info;
    juce::MemoryBlock bytes;
    juce::String error;
};

void PageControls::downloadLinkedAudio (const page::LinkedAudioRequest& request)
{
    // The count includes jobs still waiting in the pool, so a seventeenth request is dropped
    // rather than queued.
    if (isProgramId (request.id) || linkedDownloadsRunning >= maxLinkedDownloads)
        return;

    page::CaptureInfo info;
    info.id = request.id;
    info.name = page::cleanClipTitle (request.name.trim());
    if (info.name.isEmpty())
        info.name = "clip";
    info.pageUrl = request.pageUrl;
    info.pageTitle = request.pageTitle;
    info.description = request.description.trim();
    info.sourceUrl = request.sourceUrl;
    info.mime = request.mime;
    info.loop = request.loop;
    info.format = "file";

    // A repeat for a row still downloading starts another fetch with no new row and no charge;
    // only an unknown id draws on the budget.
    if (auto* existing = std::as_const (clipList).find (info.id))
    {
        // Only a download row of this id may be downloaded again.
        if (existing->state != ClipState::downloading)
            return;
    }
    else if (takeFromPageBudget (page::PageMessageBudget::Kind::capture))
        rows.insertDownloadingRow (info);
    else
        return;
    statusSink.setStatus ("Downloading " + info.name);
    refreshActivity();

    std::weak_ptr<bool> weakAlive = alive;
    auto* self = this;
    const bool fromLocalPage = request.fromLocalPage;
    // Raised here and lowered in the callback below, both on the message thread.
    ++linkedDownloadsRunning;
    networkPool.addJob (
        [weakAlive, self, info, fromLocalPage]
        {
            // Shared so that the callback can be copied without copying the file's bytes, which
            // are moved out once at the end.
            auto result = std::make_shared<DownloadResult>();
            result->info = info;
            // This runs on a pool thread, so it uses only the copied values and never self.
            result->bytes = page::fetchLinkedAudio (info.sourceUrl, info.pageUrl, fromLocalPage, result->error);
            juce::MessageManager::callAsync (
                [weakAlive, self, result]
                {
                    if (auto a = weakAlive.lock(); a != nullptr && *a)
                    {
                        // Lowered before the result is looked at, because finishLinkedDownload can
                        // return early and the slot must be freed even then.
                        --self->linkedDownloadsRunning;
                        self->finishLinkedDownload (result->info, std::move (result->bytes), result->error);
                    }
                });
        });
}

void PageControls::finishLinkedDownload (const page::CaptureInfo& info, juce::MemoryBlock bytes,
                                         const juce::String& error)
{
    if (shuttingDown || !isRunning())
        return;
    // The row may have been cancelled, or filled by an earlier fetch of the same id, while this
    // one ran; its late result is then dropped.
    auto* clip = std::as_const (clipList).find (info.id);
    if (clip == nullptr || clip->state != ClipState::downloading)
        return;

    // An empty file without an error also counts as failed, and the row then gets an empty error
    // text.
    if (error.isEmpty() && !bytes.isEmpty())
        return assembler.submitWholeFile (info, std::move (bytes));

    rows.failDownload (info.id, error);
}

void PageControls::finishFetchedSound (page::CaptureInfo info, juce::MemoryBlock bytes)
{
    if (shuttingDown || !isRunning())
        return;
    if (auto* clip = std::as_const (clipList).find (info.id); clip != nullptr && clip->state == ClipState::downloading)
        assembler.submitWholeFile (std::move (info), std::move (bytes));
}

void PageControls::cancelGrabs()
{
    runPageScript (page::cancelGrabsScript());
    pageDownloads.clear();

    // The ids are collected first and the rows dropped last, because the loop still reads each
    // clip's state to decide whether the page must be told to stop it.
    const auto dropped = rows.pendingRowIds();
    for (const auto& id : dropped)
    {
        if (const auto* clip = std::as_const (clipList).find (id);
            id.startsWith ("play-") && clip->state == ClipState::capturing)
            runPageScript (page::stopCaptureScript (id));
        assembler.forget (id);
    }
    // A fetch already running is not stopped by this. It keeps its slot until it ends, then finds
    // no row and its bytes are discarded.
    rows.dropRows (dropped);
    if (links.cancelLinkFetches)
        links.cancelLinkFetches();

    refreshActivity();
    statusSink.setStatus ("Stopped grabbing.");
}
