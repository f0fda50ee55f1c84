/*
 * Turns what the web page sends into rows of the clip list, by two routes. A capture's begin,
 * chunk and end messages feed the assembler, while a linked file is fetched by a job on the
 * network pool and handed to the assembler whole. Finished sound is added by addCapturedClip().
 * The id ties the steps together, so page messages carrying one of the program's own ids are
 * turned away. Results that arrive later test alive before they touch this object, and rows are
 * looked up again by id because they may have gone.
 */
#include "main/main-component-page.h"

#include "app/untrusted-input.h"
#include "clips/clip-list-ops.h"
#include "page/captured-clip.h"
#include "page/linked-download.h"
#include "page/page-scripts.h"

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
void MainComponent::PageControls::handlePageMessage (const juce::var& payload, bool fromTopFrame,
                                                     const juce::String& origin)
{
    // Messages can still arrive while the window is closing; they are dropped before the router
    // sees them.
    if (shuttingDown || ! owner.isRunning())
        return;
    router.handlePageMessage (payload, fromTopFrame, origin);
}

void MainComponent::PageControls::captureBegin (const juce::var& payload)
{
    // Begin, chunk and end each test the id for themselves, because each is a separate message and
    // none can rely on an earlier one having passed.
    if (isProgramId (page::readTextProperty (payload, "id")))
        return;
    // The arrival time goes along with begin and chunk, so that sweepStale() can later tell a
    // capture that has gone quiet from one still receiving.
    assembler.begin (payload, juce::Time::getMillisecondCounter());
}

void MainComponent::PageControls::captureChunk (const juce::var& payload)
{
    if (isProgramId (page::readTextProperty (payload, "id")))
        return;
    assembler.chunk (payload, juce::Time::getMillisecondCounter());
}

void MainComponent::PageControls::captureEnd (const juce::var& payload)
{
    if (isProgramId (page::readTextProperty (payload, "id")))
        return;
    assembler.end (payload);
}

void MainComponent::PageControls::timerCallback()
{
    // With nothing pending there is nothing to sweep, and the activity line is left alone.
    if (assembler.getNumPending() == 0)
        return;
    assembler.sweepStale (juce::Time::getMillisecondCounter());
    refreshActivity();
}

void MainComponent::PageControls::pageDownloadStarted (const juce::String& id, const juce::String& name)
{
    // A full table turns away new ids but still renames known ones: with 64 names held, a 65th id
    // is not shown, while a new name for one of the 64 replaces the old.
    if (pageDownloads.size() >= maxPageDownloads && pageDownloads.count (id) == 0)
        return;
    pageDownloads[id] = page::cleanClipTitle (name.trim());
    refreshActivity();
}

void MainComponent::PageControls::pageDownloadEnded (const juce::String& id)
{
    pageDownloads.erase (id);
    refreshActivity();
}

void MainComponent::PageControls::refreshActivity()
{
    auto& names = owner.getActivityState().pendingCaptureNames;
    // The names carry no ids, so one entry cannot be taken out by itself. The list is rebuilt from
    // pageDownloads each time.
    names.clear();
    for (auto& [id, name] : pageDownloads)
        names.push_back (name);
    owner.describeActivity();
}

void MainComponent::PageControls::showPageInfo (const juce::String& text)
{
    owner.setStatus (text);
}

void MainComponent::PageControls::ownLevelReported (float gain, bool playing)
{
    // A stopped player's report never replaces a playing one's.
    if (! playing && sitePlayerPlaying)
        return;
    sitePlayerGain = gain;
    sitePlayerPlaying = playing;
    if (onSitePlayerChanged)
        onSitePlayerChanged();
}

void MainComponent::PageControls::directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                                                       const juce::String& description)
{
    if (onDirectTake)
        onDirectTake (pageUrl, sourceUrl, description);
}

void MainComponent::PageControls::pageLocationChanged()
{
    // These names belong to the page being left, whose end messages may not come any more, so they
    // are dropped at once. Rows already in the list are not touched.
    pageDownloads.clear();
    refreshActivity();
    if (onLocationChanged)
        onLocationChanged (currentAddress);
}

void MainComponent::PageControls::editCommand (page::EditCommand command)
{
    if (onEditCommand)
        onEditCommand (command);
}

//==============================================================================
juce::String MainComponent::PageControls::rowState (const juce::String& id)
{
    // An empty text means there is no row with this id.
    if (auto* clip = owner.clipList.find (id))
        return clipStateText (*clip);
    return {};
}

// The row a capture or a linked download fills when it is done, at the top and selected.
void MainComponent::PageControls::insertPendingRow (const page::CaptureInfo& info, const juce::String& state,
                                                    bool knowsFormat)
{
    ClipRecord clip;
    clip.id = info.id;
    clip.name = info.name;
    clip.pageUrl = info.pageUrl;
    clip.pageTitle = info.pageTitle;
    clip.loop = info.loop;
    setClipStateText (clip, state);
    // A linked file's rate and channels are not known before it has been read, so the row is left
    // without them; a capture knows both from the start.
    if (knowsFormat)
    {
        clip.sampleRate = info.sampleRate;
        clip.channels = info.channels;
    }
    // The record is moved into the list and must not be used after this line. It goes in at row 0,
    // which is why row 0 is selected next.
    owner.clipList.insert (0, std::move (clip));
    owner.clipList.setCurrentRow (0);
}

void MainComponent::PageControls::insertCapturingRow (const page::CaptureInfo& info)
{
    insertPendingRow (info, "capturing", true);
}

void MainComponent::PageControls::setRowState (const juce::String& id, const juce::String& state)
{
    // The row may have been removed while its sound was still on the way; then the new state is
    // dropped.
    if (auto* clip = owner.clipList.find (id))
    {
        setClipStateText (*clip, state);
        owner.clipList.changed (false);
        // A capture that failed says so, rather than leaving "Capturing …" or "Downloading …" standing.
        if (state.startsWithIgnoreCase ("could not"))
            owner.setStatus ("Could not add " + clip->name + " (" + state + ")");
    }
}

void MainComponent::PageControls::captureStarted (const page::CaptureInfo& info)
{
    owner.setStatus ("Capturing " + info.name);
    refreshActivity();
}

juce::String MainComponent::PageControls::cleanClipTitle (const juce::String& text)
{
    return page::cleanClipTitle (text);
}

void MainComponent::PageControls::selectClip (const juce::String& id)
{
    owner.clipList.selectId (id);
}

void MainComponent::PageControls::addCapturedClip (const page::CaptureInfo& info, SharedAudioBuffer audio,
                                                   std::shared_ptr<const juce::MemoryBlock> mp3Bytes,
                                                   const juce::StringPairArray&)
{
    if (shuttingDown || ! owner.isRunning())
        return;

    const auto limit = maxCaptureSeconds();
    // The lambda moves audio and mp3Bytes out of this call's arguments, so it can run only once
    // and must run before this method returns.
    const auto added = owner.clipList.apply ([&] (auto& records)
        { return page::addCapturedClip (records, info, std::move (audio), std::move (mp3Bytes), limit); });
    // A dropped capture changes nothing and says nothing. A duplicate adds no row but still
    // refreshes the list. Both duplicate and added go on to the selection and the status below.
    switch (added.outcome)
    {
        case page::AddedCapture::Outcome::dropped:
            return;
        case page::AddedCapture::Outcome::duplicate:
            owner.clipList.changed (false);
            break;
        case page::AddedCapture::Outcome::added:
            owner.clipList.changed (true);
            break;
    }
    // An empty id leaves the selection where it was.
    if (added.selectId.isNotEmpty())
        selectClip (added.selectId);
    owner.setStatus (added.status);
}

void MainComponent::PageControls::refreshPageCaptures()
{
    owner.clipList.changed (false);
    auto* h = getPageHost();
    if (h == nullptr || shuttingDown)
    {
        owner.setStatus ("Open a page, then play the sound again.");
        return;
    }
    // The script answers later, when this object may be gone. The weak pointer is what makes the
    // plain self pointer usable in the callback.
    std::weak_ptr<bool> weakAlive = alive;
    auto* self = this;
    h->runScript (page::refreshListScript(), [weakAlive, self] (bool ok, const juce::String& result)
    {
        const auto a = weakAlive.lock();
        // alive is tested first, because self may be read only once that has passed. A failed
        // script ends here too, with no message.
        if (a == nullptr || ! *a || self->shuttingDown || ! self->owner.isRunning() || ! ok)
            return;
        // The page without the capture script cannot send anything until it is loaded again.
        if (parseUntrustedJsonValue (result).toString() == "missing")
            self->owner.setStatus ("Reload the page, then play the sound again.");
    });
}

//==============================================================================
struct MainComponent::PageControls::DownloadResult
{
    // Carries one finished job from the pool to the message thread: the request's details, the
    // bytes, and an error text that stays empty on success.
    page::CaptureInfo info;
    juce::MemoryBlock bytes;
    juce::String error;
};

void MainComponent::PageControls::downloadLinkedAudio (const page::LinkedAudioRequest& request)
{
    // A request over the limit is dropped before a row is made: with 16 running, the seventeenth
    // leaves no trace in the list.
    if (isProgramId (request.id) || linkedDownloadsRunning >= maxLinkedDownloads)
        return;

    page::CaptureInfo info;
    info.id = request.id;
    info.name = page::cleanClipTitle (request.name.trim());
    // A title can be empty once it has been cleaned, and the row still needs a name to show.
    if (info.name.isEmpty())
        info.name = "clip";
    info.pageUrl = request.pageUrl;
    info.pageTitle = request.pageTitle;
    info.description = request.description.trim();
    info.sourceUrl = request.sourceUrl;
    info.mime = request.mime;
    info.loop = request.loop;
    info.format = "file";

    if (auto* existing = owner.clipList.find (info.id))
    {
        // Only a download row of this id may be downloaded again.
        if (existing->state != ClipState::downloading)
            return;
    }
    else
        insertPendingRow (info, "downloading", false);
    owner.setStatus ("Downloading " + info.name);
    refreshActivity();

    std::weak_ptr<bool> weakAlive = alive;
    auto* self = this;
    const bool fromLocalPage = request.fromLocalPage;
    // Counted before the job is queued, so jobs waiting for a free thread count towards the limit
    // as well.
    ++linkedDownloadsRunning;
    // The job gets copies of what it needs, since request is a reference that may not outlive this
    // call. On the pool thread, self is only passed along, not used.
    owner.getNetworkPool().addJob ([weakAlive, self, info, fromLocalPage]
    {
        // Shared, so the callback can be copied without copying the downloaded bytes.
        auto result = std::make_shared<DownloadResult>();
        result->info = info;
        result->bytes = page::fetchLinkedAudio (info.sourceUrl, info.pageUrl, fromLocalPage, result->error);
        juce::MessageManager::callAsync ([weakAlive, self, result]
        {
            // This runs on the message thread, and self is touched only if alive still holds. The
            // count goes down before the result is looked at, so a failed download gives its place
            // back too.
            if (auto a = weakAlive.lock(); a != nullptr && *a)
            {
                --self->linkedDownloadsRunning;
                self->finishLinkedDownload (result->info, std::move (result->bytes), result->error);
            }
        });
    });
}

void MainComponent::PageControls::finishLinkedDownload (const page::CaptureInfo& info, juce::MemoryBlock bytes,
                                                        const juce::String& error)
{
    if (shuttingDown || ! owner.isRunning())
        return;
    auto* clip = owner.clipList.find (info.id);
    // The row may have been removed, or changed state, during the download. Its result is then
    // thrown away, which is also how a cancelled download ends.
    if (clip == nullptr || clip->state != ClipState::downloading)
        return;

    // Bytes without an error go on to the assembler and the row is not changed here. The lines
    // below handle the rest: an error text, or a download that ended without error but brought
    // nothing.
    if (error.isEmpty() && ! bytes.isEmpty())
        return assembler.submitWholeFile (info, std::move (bytes));

    setClipFailed (*clip, error.isNotEmpty() ? error : juce::String ("empty download"));
    owner.clipList.changed (false);
    owner.setStatus (error.isNotEmpty() ? error : juce::String ("Download was empty"));
}

void MainComponent::PageControls::cancelGrabs()
{
    // The page is told to stop first, before the rows it was filling are gathered and removed.
    runPageScript (page::cancelGrabsScript());
    pageDownloads.clear();

    // Ids are gathered first and the rows removed afterwards, because removing records inside the
    // loop would disturb the list being walked.
    juce::StringArray dropped;
    for (const auto& clip : owner.clipList.getRecords())
    {
        // Rows with an "in-" id are the program's own and keep capturing. Those with a "play-" id
        // each need a stop script of their own on the page.
        if (clip.state == ClipState::capturing && ! clip.id.startsWith ("in-"))
        {
            if (clip.id.startsWith ("play-"))
                runPageScript (page::stopCaptureScript (clip.id));
            dropped.add (clip.id);
        }
        else if (clip.state == ClipState::downloading)
        {
            dropped.add (clip.id);
        }
    }

    // The assembler lets go of these ids before their rows disappear. Fetch jobs already running
    // are not stopped here; finishLinkedDownload() finds no row for them and drops their bytes.
    for (auto& id : dropped)
        assembler.forget (id);

    if (! dropped.isEmpty())
    {
        owner.clipList.removeIf ([&] (const ClipRecord& c) { return dropped.contains (c.id); });
        owner.clipList.changed (true);
    }

    refreshActivity();
    owner.setStatus ("Stopped grabbing.");
}
