/*
 * Drives link downloads, sound taken from video files, and the program's update check and
 * download. A request is checked against the current mode and state, the slow work goes to the
 * network pool or a thread of its own, and the result returns through post() to a finishing method
 * on the message thread. Background code holds copies and a weak pointer to self, so it may
 * outlive this object. The list, the status, the fetch bookkeeping and the updateDownloading flag
 * are touched only from the message-thread side. Most entries in links are tested before use, and
 * an unset one has a fallback.
 */
#include "fetch/fetch-controls.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/session-log.h"
#include "app/sound-file-read.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "fetch/child-process.h"
#include "fetch/fetch-settings.h"
#include "fetch/fetch-tools.h"
#include "fetch/link-classify.h"
#include "fetch/video-probe.h"
#include "fetch/work-folder.h"
#include "page/page-message.h"
#include "page/page-scripts.h"

#include <thread>

FetchControls::FetchControls (ClipList& clips, juce::ThreadPool& networkPoolToUse, StatusSink& statusToUse,
                              LifeSteps& stepsToUse, bool liveServices, Links linksToUse)
    : clipList (clips), networkPool (networkPoolToUse), status (statusToUse), steps (stepsToUse),
      links (std::move (linksToUse)), mediaSites (fetch::mediaSitesFromSettings()),
      updateSettings (fetch::updateSettingsFromSettings())
{
    // Set before anything below can queue work or start the update check.
    fetch::setFetchToolSources (fetch::fetchToolSourcesFromSettings());
    // What a killed run's fetches left: their work folders, and a tool or video half written.
    networkPool.addJob (
        [exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()]
        {
            fetch::removeEndedWorkFolders();
            removeStaleTemporaryFiles (fetch::fetchToolsFolder());
            if (isPortableInstall())
                removeStaleTemporaryFiles (exeFolder.getChildFile ("Downloads"));
        });

    // A member and not a fixed call, so that the owner can put another action in its place;
    // finishUpdateDownload runs it after a successful install.
    onUpdateInstalled = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    // Only the program's own window asks the update hosts at start.
    if (liveServices)
        steps.take (StartStep::startUpdateCheck, *this);
}

void FetchControls::runStartStep (StartStep step)
{
    if (step == StartStep::startUpdateCheck)
        startUpdateCheck();
}

FetchControls::~FetchControls()
{
    steps.release (*this);
    *self = nullptr;
}

bool FetchControls::acceptingResults() const
{
    // With no accepting callback set, results are taken.
    return !links.accepting || links.accepting();
}

void FetchControls::setStatus (const juce::String& text, StatusKind kind)
{
    status.setStatus (text, kind);
}

void FetchControls::post (std::weak_ptr<FetchControls*> weakSelf, std::function<void (FetchControls&)> fn)
{
    // Nothing is posted once the message loop is gone.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::MessageManager::callAsync (
        [weakSelf = std::move (weakSelf), fn = std::move (fn)]
        {
            // Tested when the call runs, not when it was posted: the object may have gone or
            // stopped accepting in between. fn then runs on the message thread and may use members
            // without a lock.
            if (auto s = weakSelf.lock(); s != nullptr && *s != nullptr && (*s)->acceptingResults())
                fn (**s);
        });
}

void FetchControls::directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                                         const juce::String& description, bool fromLocalPage)
{
    // The page's own script asks in the Direct take mode only; a page may not start
    // the fetcher while the user samples in the Web mode.
    if (!isDirectTakeChosen())
        return;
    // The page's own address is preferred; the media's source address is used only when the page
    // is not fetchable, and an empty string means neither is.
    const auto link = fetch::isFetchableLink (pageUrl, mediaSites)     ? pageUrl
                      : fetch::isFetchableLink (sourceUrl, mediaSites) ? sourceUrl
                                                                       : juce::String();
    // The budget is asked only once there is a link to fetch, so a page with nothing to offer does
    // not reach it. With no budget callback the request is refused.
    if (link.isNotEmpty() && links.takeFromPageBudget && links.takeFromPageBudget())
        startLinkFetch (link, description, !fromLocalPage);
}

// ---- Video sound

void FetchControls::importVideoSound (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        // The id comes from the path alone, so the same file asked for again is found in the list
        // and its row selected instead of being read twice.
        const auto id = fetch::videoClipId (path);
        if (const int row = clipList.indexOf (id); row >= 0)
        {
            if (links.selectRow)
                links.selectRow (row, true);
            setStatus ("That video's sound is already in the list.");
            continue;
        }
        setStatus ("Reading the sound of " + juce::File (path).getFileName() + ".");
        std::weak_ptr<FetchControls*> weakSelf = self;
        // The job has its own copy of the path and no plain pointer to this object, since it may
        // still be reading when the window closes.
        networkPool.addJob (
            [weakSelf, path]
            {
                // Called on the pool's thread, so the sentence goes through post() to reach the
                // status on the message thread.
                auto status = [weakSelf] (const juce::String& text)
                { post (weakSelf, [text] (FetchControls& c) { c.setStatus (text); }); };
                auto result = fetch::readVideoSound (path, status);
                post (weakSelf, [result = std::move (result)] (FetchControls& c) { c.addVideoSoundClip (result); });
            });
    }
}

void FetchControls::addVideoSoundClip (const fetch::VideoSoundResult& result)
{
    if (!acceptingResults())
        return;
    const juce::File video (result.videoPath);
    // Written as a negated comparison so that a rate that is not a number is refused too, along
    // with zero and below; the length further down divides by it.
    if (result.error.isNotEmpty() || result.audio == nullptr || result.audio->getNumSamples() == 0 ||
        !(result.sampleRate > 0.0))
    {
        setStatus (result.error.isNotEmpty() ? result.error
                                             : refusedFileSentence (video.getFileName(), noReadableSoundClause),
                   StatusKind::failure);
        return;
    }
    // An earlier job for the same file finished first.
    if (clipList.indexOf (result.clipId) >= 0)
        return;

    ClipRecord clip;
    clip.id = result.clipId;
    clip.name = fetch::videoSoundClipName (result.videoPath);
    clip.description = clip.name;
    clip.state = ClipState::ready;
    clip.sampleRate = result.sampleRate;
    clip.bitDepth = 32;
    clip.bitFloat = true;
    clip.channels = result.audio->getNumChannels();
    // Samples over rate: 96000 samples at 48000 Hz give 2.0 seconds. The crop below is in samples
    // and covers the whole sound, here 0 to 96000.
    clip.lengthSeconds = result.audio->getNumSamples() / result.sampleRate;
    clip.quality = fetch::videoQualityText (result.probe);
    clip.kind = fetch::clipKindForLength (clip.lengthSeconds);
    clip.audio = result.audio;
    clip.cropStart = 0;
    clip.cropEnd = result.audio->getNumSamples();
    clipList.insertClip (-1, std::move (clip), ClipList::Change::state);

    // The row is looked up by id after the insert, so this does not depend on where the list put
    // the clip.
    if (links.selectRow)
        links.selectRow (clipList.indexOf (result.clipId), true);
    setStatus ("Added the sound of " + video.getFileName() + ". The video file stays in " +
               video.getParentDirectory().getFileName() + ".");
}

// ---- Link fetches

void FetchControls::startLinkFetch (const juce::String& link, const juce::String& pageDescription,
                                    bool askedByForeignPage)
{
    // Looks for a row this class made for the same link that is still downloading; canStart weighs
    // it together with its own record of fetches.
    const bool downloadingIntoARow = std::any_of (clipList.getRecords().begin(), clipList.getRecords().end(),
                                                  [&] (const ClipRecord& clip) {
                                                      return clip.id.startsWith ("fetch-") && clip.pageUrl == link &&
                                                             clip.state == ClipState::downloading;
                                                  });
    if (!linkFetches.canStart (link, downloadingIntoARow))
        return;

    const bool video = links.videoChosen && links.videoChosen();
    const auto container = video && links.videoContainer ? links.videoContainer() : juce::String();
    const auto rowId = fetch::newFetchRowId();
    // Noted before the job is queued; noteFinished in finishLinkFetch is the other half of the
    // pair.
    linkFetches.noteStarted (link);
    if (!video)
    {
        // A link fetched again takes the place of its failed row.
        clipList.removeClipsIf (
            [&link] (const ClipRecord& clip)
            { return clip.id.startsWith ("fetch-") && clip.state == ClipState::failed && clip.pageUrl == link; },
            ClipList::Change::quiet);
        // A placeholder at the top of the list while the fetch runs. Its id travels in FetchDone,
        // so the finish finds this row even if others have been added above it. A video fetch gets
        // no placeholder: its sound is added by importVideoSound once the file is saved.
        ClipRecord clip;
        clip.id = rowId;
        clip.name = "fetch";
        clip.pageUrl = link;
        clip.kind = "LINK";
        clip.state = ClipState::downloading;
        clipList.insertClip (0, std::move (clip), ClipList::Change::shown);
        if (links.selectRow)
            links.selectRow (0, false);
    }
    setStatus (video ? "Downloading the video from that link." : "Fetching audio from that link.");
    publishFetchActivity();

    const auto destination = fetch::fetchDestination (
        isPortableInstall(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
        links.saveFolder ? links.saveFolder() : juce::File());
    FetchDone done;
    done.rowId = rowId;
    done.link = link;
    done.pageDescription = pageDescription;
    done.video = video;
    // Read when the fetch is asked for, not when the pool gets to it. If it is 3 here and a cancel
    // raises the counter to 4 while the job waits, finishLinkFetch still hands 3 to noteFinished.
    done.generation = fetch::toolCancelGeneration.load();
    const double lengthLimit = links.maxCaptureSeconds ? links.maxCaptureSeconds() : 0.0;
    // The reach depends on who asked: a request from a page that is not local is marked as such,
    // while one typed or made from the program's own controls is not.
    const auto reach = fetch::reachForLink (link, askedByForeignPage);
    std::weak_ptr<FetchControls*> weakSelf = self;
    networkPool.addJob (
        [weakSelf, done, lengthLimit, container, destination, reach]() mutable
        {
            auto status = [weakSelf] (const juce::String& text)
            { post (weakSelf, [text] (FetchControls& c) { c.setStatus (text); }); };
            const bool video = done.video;
            auto progress = [weakSelf, video] (double value)
            { post (weakSelf, [video, value] (FetchControls& c) { c.showFetchProgress (video, value); }); };
            try
            {
                done.result = fetch::runFetchTool (done.link, reach, lengthLimit, done.video, container, destination,
                                                   status, progress);
            }
            catch (...)
            {
                // An exception must not skip the post below, or the fetch would stay noted as
                // running and its row as downloading. The empty result has neither data nor a
                // saved video, so finishLinkFetch treats it as a failure.
                done.result = {};
            }
            post (weakSelf, [done = std::move (done)] (FetchControls& c) { c.finishLinkFetch (done); });
        });
}

bool FetchControls::isDirectTakeChosen() const
{
    return links.directTakeChosen && links.directTakeChosen();
}

bool FetchControls::takeTypedAddress (const juce::String& url)
{
    // A link straight to a sound or video file is only fetched: the browser would play it too.
    if (!isDirectTakeChosen() || !fetch::isFetchableLink (url, {}))
        return false;
    startLinkFetch (url, {});
    // True means the address was dealt with here, even when startLinkFetch turned it down because
    // the same link is already being fetched.
    return true;
}

void FetchControls::addressOpened (const juce::String& url)
{
    if (!isDirectTakeChosen())
        return;
    if (fetch::isFetchableLink (url, mediaSites))
        startLinkFetch (url, {});
    else
        // News, not a failure: the page the user asked for opens.
        setStatus ("That page is not a link this can download, so it opens as a page. Switch to Web to sample "
                   "what it plays.");
}

void FetchControls::linkClicked (const juce::String& address, bool fromLocalPage)
{
    // A click on the link that is already the active fetch is ignored before the page load is
    // stopped or the budget asked.
    if (!isDirectTakeChosen() || !fetch::isFetchableLink (address, mediaSites) || linkFetches.activeLink() == address)
        return;
    // A link straight to a sound or video file is fetched instead of shown: the page stays.
    if (fetch::isFetchableLink (address, {}) && links.stopPageLoad)
        links.stopPageLoad (address);
    if (links.takeFromPageBudget && links.takeFromPageBudget())
        startLinkFetch (address, {}, !fromLocalPage);
}

// The checks run from mode to address to kind of link, and the first that fails gives the status
// its sentence. The page's description is a nicety: without a page or a way to run scripts the
// fetch starts with none.
void FetchControls::downloadCurrentPage()
{
    if (!isDirectTakeChosen())
    {
        setStatus ("Switch to Direct to download this page.", StatusKind::failure);
        return;
    }
    const auto address = links.currentPageUrl ? links.currentPageUrl() : juce::String();
    if (address.isEmpty())
    {
        setStatus ("Open a page to download.", StatusKind::failure);
        return;
    }
    if (!fetch::isFetchableLink (address, mediaSites))
    {
        setStatus ("That page is not a link this can download.", StatusKind::failure);
        return;
    }
    if (!(links.hasPage && links.hasPage()) || !links.runPageScript)
    {
        startLinkFetch (address, {});
        return;
    }
    std::weak_ptr<FetchControls*> weakSelf = self;
    // The script answers later, so the address is captured now and the fetch is for the page that
    // was open at the request, even if the user has moved on. The answer does not pass through
    // post() and makes the same tests of life and acceptance itself.
    links.runPageScript (page::descriptionScript(),
                         [weakSelf, address] (bool ok, const juce::String& result)
                         {
                             if (auto c = weakSelf.lock(); c != nullptr && *c != nullptr && (*c)->acceptingResults())
                                 (*c)->startLinkFetch (address, page::descriptionFromScriptResult (ok, result));
                         });
}

void FetchControls::cancelLinkFetches()
{
    // Raising the generation does not wait for the tools: each watchdog notices within about 250
    // ms, and the jobs still report to finishLinkFetch afterwards. The bookkeeping is therefore
    // told at once, and the display follows it.
    fetch::cancelToolRuns();
    linkFetches.noteCancelled();
    publishFetchActivity();
}

void FetchControls::publishFetchActivity()
{
    if (links.showFetchActivity)
        links.showFetchActivity (linkFetches.pendingCount(), linkFetches.progress());
}

void FetchControls::showFetchProgress (bool video, double value)
{
    if (!acceptingResults())
        return;
    // The new value goes to linkFetches before publishFetchActivity reads the progress back. No
    // sentence means the status keeps its text.
    const auto sentence = linkFetches.progressSentence (video, value);
    publishFetchActivity();
    if (sentence.has_value())
        setStatus (*sentence);
}

void FetchControls::finishLinkFetch (const FetchDone& done)
{
    // Cancelled grabs drop what was still on its way.
    if (!linkFetches.noteFinished (done.link, done.generation) || !acceptingResults())
    {
        publishFetchActivity();
        return;
    }
    const auto& result = done.result;
    if (done.video)
    {
        // An empty error is not enough: the file must also be on the disk, since its sound is read
        // from there next.
        const bool saved = result.error.isEmpty() && result.videoFile.existsAsFile();
        if (saved)
            setStatus (fetch::videoSavedSentence (result.videoFile));
        else
            setStatus (fetch::fetchFailureSentence (true, result), StatusKind::failure);
        publishFetchActivity();
        // Last on purpose: importVideoSound sets a status of its own, which takes the place of the
        // saved sentence.
        if (saved)
            importVideoSound ({result.videoFile.getFullPathName()});
        return;
    }
    // A result with no error but no data either falls through to the failure below.
    if (result.error.isEmpty() && !result.data.isEmpty())
    {
        // The row id goes along in the capture info; the placeholder row is not changed here on
        // success.
        if (links.finishFetchedSound)
            links.finishFetchedSound (fetch::captureInfoForFetch (done.rowId, done.link, result, done.pageDescription),
                                      result.data);
        publishFetchActivity();
        return;
    }
    // The user may have removed the row, or its state may have changed, while the tool ran; only a
    // row still downloading is marked as failed. The status tells of the failure either way.
    if (const auto* clip = std::as_const (clipList).find (done.rowId);
        clip != nullptr && clip->state == ClipState::downloading)
        clipList.update (
            done.rowId,
            [&done] (ClipRecord& row)
            {
                setClipStateText (row, "fetch failed");
                row.name = fetch::failedFetchRowName (done.link);
            },
            ClipList::Change::shown);
    setStatus (fetch::fetchFailureSentence (false, result), StatusKind::failure);
    publishFetchActivity();
}

// ---- Updates

void FetchControls::startUpdateCheck (bool fromMenu)
{
    // updateCheck decides from the caller, a running download and the version already on offer
    // whether to ask the hosts. It may give a sentence without a run, so the status is set before
    // run is tested.
    const auto start =
        updateCheck.start (fromMenu, updateDownloading, links.updateVersion ? links.updateVersion() : juce::String());
    if (start.status.isNotEmpty())
        setStatus (start.status);
    if (!start.run)
        return;
    // A detached thread, so a slow host does not hold one of the pool's places. Settings and
    // version are copied in, as nothing waits for this thread to end.
    std::thread (
        [weakSelf = std::weak_ptr<FetchControls*> (self), settings = updateSettings, running = getVersionString(),
         fromMenu]
        {
            const auto offer = fetch::checkForUpdate (running, settings);
            // A check the user did not ask for stays silent when it finds no newer version; one
            // from the menu reports back in every case.
            if (fromMenu || offer.version.isNotEmpty())
                post (weakSelf, [offer, fromMenu] (FetchControls& c) { c.finishUpdateCheck (offer, fromMenu); });
        })
        .detach();
}

void FetchControls::finishUpdateCheck (const fetch::UpdateOffer& offer, bool fromMenu)
{
    if (!acceptingResults())
        return;
    // Called before the return below, so the check is closed in updateCheck even when a download
    // is running and its offer is not shown.
    const auto status = updateCheck.finish (fromMenu, offer);
    if (fromMenu && !offer.hostAnswered && offer.failure.isNotEmpty())
        logInfo ("The update check reached no update host (" + offer.failure + ").");
    if (updateDownloading)
        return;
    if (offer.version.isNotEmpty() && offer.url.isNotEmpty())
        if (links.showUpdateReady)
            links.showUpdateReady (offer.version, offer.url);
    // Shown as a failure only when the user asked, no host answered and there is no version to
    // offer; otherwise it is plain news.
    if (status.isNotEmpty())
        setStatus (status,
                   fromMenu && !offer.hostAnswered && offer.version.isEmpty() ? StatusKind::failure : StatusKind::news);
}

void FetchControls::downloadUpdate()
{
    const auto url = links.updateAddress ? links.updateAddress() : juce::String();
    const auto version = links.updateVersion ? links.updateVersion() : juce::String();
    if (updateDownloading || url.isEmpty())
        return;
    // Set before the thread starts, so a second request returns at the test above. Only the
    // failure path of finishUpdateDownload clears it; after a success it stays set while the
    // program goes on to quit.
    updateDownloading = true;
    if (links.showUpdateDownloading)
        links.showUpdateDownloading (version);

    const auto target = getLibraryFolder().getChildFile ("updates").getChildFile ("Tundrel-update.zip");
    // A value in updateInstall takes the place of the running program's own details. It is settled
    // here and copied, so the thread does not read the member.
    const auto install = updateInstall.value_or (fetch::UpdateInstall::current());
    std::thread (
        [weakSelf = std::weak_ptr<FetchControls*> (self), settings = updateSettings, url, version, target, install]
        {
            juce::String error;
            bool success = fetch::downloadUpdateFile (url, target, error, settings, install.runningVersion);
            // Applied only after a complete download; both steps write to the same error, so the
            // message is that of the step that failed.
            if (success)
                success = fetch::applyUpdate (target, error, settings, install);
            post (weakSelf,
                  [success, error, version] (FetchControls& c) { c.finishUpdateDownload (success, error, version); });
        })
        .detach();
}

void FetchControls::finishUpdateDownload (bool success, const juce::String& error, const juce::String& version)
{
    if (success)
    {
        setStatus ("Installing " + version + ". " + getProductNameString() + " will restart.");
        if (onUpdateInstalled)
            onUpdateInstalled();
        return;
    }
    // Cleared before the offer is shown again, so that downloadUpdate accepts a new try. The
    // version is the one the thread carried, while the address is asked for afresh.
    updateDownloading = false;
    if (links.updateDownloadEnded)
        links.updateDownloadEnded();
    if (links.showUpdateReady)
        links.showUpdateReady (version, links.updateAddress ? links.updateAddress() : juce::String());
    setStatus (error.isNotEmpty() ? error : juce::String ("Could not download the update."), StatusKind::failure);
}
