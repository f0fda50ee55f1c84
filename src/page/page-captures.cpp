/*
 * Turns a page's sound messages into rows of the clip list. Streamed captures go to the assembler
 * piece by piece, while a linked download first gets a "downloading" row, is fetched on the
 * network pool and comes back through the message thread as one whole file. New captures and new
 * linked downloads must pass the page budget first, and messages that name a program id are
 * dropped. The clip list is the shared state: a finished fetch looks its row up again, because the
 * row may have gone or changed in the meantime.
 */
#include "page/page-captures.h"

#include "app/session-log.h"
#include "app/sound-budget.h"
#include "app/status-sink.h"
#include "clips/captured-clip.h"
#include "clips/clip-list.h"
#include "page/linked-download.h"
#include "page/page-message.h"
#include "page/page-scripts.h"

namespace page
{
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

PageCaptures::PageCaptures (ClipList& clips, juce::ThreadPool& diskPool, juce::ThreadPool& networkPoolToUse,
                            StatusSink& statusToUse, Links linksToUse)
    : clipList (clips), networkPool (networkPoolToUse), status (statusToUse), links (std::move (linksToUse)),
      rows (clips, rowHooks(), &diskPool), assembler (rows, &diskPool)
{
}

// A download job may outlive this object. It holds a weak pointer to self, so its answer finds
// either an expired pointer or null here and leaves the object alone.
PageCaptures::~PageCaptures()
{
    *self = nullptr;
}

// The hooks read the links at the time of the call, and a link that is not wired gets a neutral
// answer: no time limit, or an empty folder.
ClipListRows::Hooks PageCaptures::rowHooks()
{
    ClipListRows::Hooks hooks;
    hooks.setStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    hooks.captureStarted = [this] { showPendingCaptures(); };
    hooks.maxCaptureSeconds = [this] { return links.maxCaptureSeconds ? links.maxCaptureSeconds() : 0.0; };
    hooks.accepting = [this] { return accepting(); };
    hooks.clipAdded = [this] (const juce::String& id)
    {
        if (links.clipAdded)
            links.clipAdded (id);
    };
    hooks.soundBudget = [this]
    { return SoundBudget::forThisMachine (links.sessionFolder ? links.sessionFolder() : juce::File()); };
    hooks.soundFolder = [this] { return links.sessionFolder ? links.sessionFolder() : juce::File(); };
    return hooks;
}

void PageCaptures::runPageScript (const juce::String& code)
{
    if (links.runPageScript)
        links.runPageScript (code);
}

void PageCaptures::captureBegin (const juce::var& payload)
{
    const auto id = readTextProperty (payload, "id");
    if (isProgramId (id))
        return;
    // A repeated "begin" of a capture on its way asks for nothing new.
    if (assembler.find (id) == nullptr && !takeFromPageBudget (PageMessageBudget::Kind::capture))
        return;
    // Begin, chunk and sweepStale pass the same millisecond counter, so the assembler can compare
    // the times it is given. Another clock in one of them would spoil the stale test.
    assembler.begin (payload, juce::Time::getMillisecondCounter());
}

// Charges the request to the top document on screen, whichever frame sent it. The first refusal
// after a load is logged and shown; later ones are silent, so a busy page cannot flood the status
// line.
bool PageCaptures::takeFromPageBudget (PageMessageBudget::Kind kind)
{
    const auto address = links.currentAddress ? links.currentAddress() : juce::String();
    const auto answer = budget.take (kind, address, juce::Time::getMillisecondCounterHiRes());
    if (answer == PageMessageBudget::Answer::refusedFirst)
    {
        logInfo (PageMessageBudget::throttledSentence (kind));
        status.setStatus (PageMessageBudget::throttledSentence (kind), StatusKind::failure);
    }
    return answer == PageMessageBudget::Answer::allowed;
}

void PageCaptures::captureChunk (const juce::var& payload)
{
    if (isProgramId (readTextProperty (payload, "id")))
        return;
    assembler.chunk (payload, juce::Time::getMillisecondCounter());
}

void PageCaptures::captureEnd (const juce::var& payload)
{
    if (isProgramId (readTextProperty (payload, "id")))
        return;
    assembler.end (payload);
}

void PageCaptures::sweepStale()
{
    // With nothing pending, the once-a-second tick ends here and the names are not sent again.
    if (assembler.getNumPending() == 0)
        return;
    assembler.sweepStale (juce::Time::getMillisecondCounter());
    showPendingCaptures();
}

void PageCaptures::pageDownloadStarted (const juce::String& id, const juce::String& name)
{
    // When 64 names are held, a new id is left out, but an id already in the map may still change
    // its name.
    if (pageDownloads.size() >= maxPageDownloads && pageDownloads.count (id) == 0)
        return;
    pageDownloads[id] = cleanClipTitle (name.trim());
    showPendingCaptures();
}

void PageCaptures::pageDownloadEnded (const juce::String& id)
{
    pageDownloads.erase (id);
    showPendingCaptures();
}

void PageCaptures::forgetPageDownloads()
{
    pageDownloads.clear();
    showPendingCaptures();
}

void PageCaptures::showPendingCaptures()
{
    if (!links.showPendingCaptures)
        return;
    // The names come in the order of their ids, as the map sorts them, and two downloads of the
    // same name are both listed.
    std::vector<juce::String> names;
    for (auto& [id, name] : pageDownloads)
        names.push_back (name);
    links.showPendingCaptures (names);
}

//==============================================================================
struct PageCaptures::DownloadResult
{
    CaptureInfo info;
    juce::MemoryBlock bytes;
    juce::String error;
};

// Starts one fetch for a linked file. The checks and the row come first, on the message thread;
// just the fetch itself runs on the pool, with its own copy of the capture's details.
void PageCaptures::downloadLinkedAudio (const LinkedAudioRequest& request)
{
    // With 16 downloads running, the next request is dropped without a row or a sentence.
    if (isProgramId (request.id) || linkedDownloadsRunning >= maxLinkedDownloads)
        return;

    CaptureInfo info;
    info.id = request.id;
    info.name = cleanClipTitle (request.name.trim());
    if (info.name.isEmpty())
        info.name = "clip";
    info.pageUrl = request.pageUrl;
    info.pageTitle = request.pageTitle;
    info.description = request.description.trim();
    info.sourceUrl = request.sourceUrl;
    info.mime = request.mime;
    info.loop = request.loop;
    info.format = "file";

    // A new id has to get its token before the row is inserted, so a refused request leaves no row
    // behind.
    if (auto* existing = std::as_const (clipList).find (info.id))
    {
        // Only a download row of this id may be downloaded again.
        if (existing->state != ClipState::downloading)
            return;
    }
    else if (takeFromPageBudget (PageMessageBudget::Kind::capture))
        rows.insertDownloadingRow (info);
    else
        return;
    status.setStatus ("Downloading " + info.name);
    showPendingCaptures();

    std::weak_ptr<PageCaptures*> weakSelf = self;
    const bool fromLocalPage = request.fromLocalPage;
    // The count goes up here and down in the callback, both on the message thread, so a plain int
    // is enough.
    ++linkedDownloadsRunning;
    networkPool.addJob (
        [weakSelf, info, fromLocalPage]
        {
            // The result is shared so that the pool's job can fill it and the later callback can
            // move the bytes out without copying the file.
            auto result = std::make_shared<DownloadResult>();
            result->info = info;
            result->bytes = fetchLinkedAudio (info.sourceUrl, info.pageUrl, fromLocalPage, result->error);
            // The clip list and the running count belong to the message thread, so the job touches
            // neither and posts its answer instead.
            juce::MessageManager::callAsync (
                [weakSelf, result]
                {
                    if (auto s = weakSelf.lock(); s != nullptr && *s != nullptr)
                    {
                        // Lowered before the result is looked at, so the place is freed even when
                        // finishLinkedDownload returns early because the program is closing or the
                        // row has gone.
                        --(*s)->linkedDownloadsRunning;
                        (*s)->finishLinkedDownload (result->info, std::move (result->bytes), result->error);
                    }
                });
        });
}

void PageCaptures::finishLinkedDownload (const CaptureInfo& info, juce::MemoryBlock bytes, const juce::String& error)
{
    if (!accepting())
        return;
    // The user may have cancelled while the file was on its way. Without this check, a late answer
    // could bring back a dropped clip or overwrite a row in another state.
    auto* clip = std::as_const (clipList).find (info.id);
    if (clip == nullptr || clip->state != ClipState::downloading)
        return;

    // An empty file without an error text counts as a failure too and goes on to failDownload with
    // an empty error.
    if (error.isEmpty() && !bytes.isEmpty())
        return assembler.submitWholeFile (info, std::move (bytes));

    rows.failDownload (info.id, error);
}

// The same end as a linked download, for bytes fetched elsewhere, but with no failure branch: the
// caller hands over a file, not an error.
void PageCaptures::finishFetchedSound (CaptureInfo info, juce::MemoryBlock bytes)
{
    if (!accepting())
        return;
    if (auto* clip = std::as_const (clipList).find (info.id); clip != nullptr && clip->state == ClipState::downloading)
        assembler.submitWholeFile (std::move (info), std::move (bytes));
}

// Stops the page's side first, then drops the rows. The ids are collected once up front, and the
// same list serves both the loop and dropRows.
void PageCaptures::cancel()
{
    runPageScript (cancelGrabsScript());
    pageDownloads.clear();

    const auto dropped = rows.pendingRowIds();
    for (const auto& id : dropped)
    {
        // This needs the row's state, so it must run before dropRows. A "play-" row that is still
        // capturing gets a stop script for its own id.
        if (const auto* clip = std::as_const (clipList).find (id);
            id.startsWith ("play-") && clip->state == ClipState::capturing)
            runPageScript (stopCaptureScript (id));
        // The assembler lets go of the id before the row disappears, so it keeps no capture
        // without a row.
        assembler.forget (id);
    }
    rows.dropRows (dropped);
}
} // namespace page
