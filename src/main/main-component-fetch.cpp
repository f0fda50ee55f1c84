/*
 * Fetches sound and video from links, takes the sound out of video files, and checks for and
 * installs program updates. Each kind of work starts on the message thread, runs on a pool or
 * detached thread, and comes back through postToMain() to a finishing method that changes the clip
 * list or the status line. Worker code holds copies and reaches this object only through the main
 * component once back on the message thread. Link fetches are counted in linkFetches, so every
 * noteStarted() needs a noteFinished() or a cancel, followed by publishFetchActivity() to show the
 * new count.
 */
#include "main/main-component-fetch.h"

#include "main/main-component-controls.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/panels/main-helpers.h"
#include "fetch/child-process.h"
#include "fetch/fetch-settings.h"
#include "fetch/fetch-tools.h"
#include "fetch/link-classify.h"
#include "fetch/video-probe.h"
#include "page/page-scripts.h"

#include <thread>

namespace
{
using SafeMain = juce::Component::SafePointer<MainComponent>;

// Runs fn on the message thread while the main component is still there.
void postToMain (SafeMain safe, std::shared_ptr<std::atomic<bool>> alive, std::function<void (MainComponent&)> fn)
{
    // Nothing is posted once the message loop is gone.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    // Both tests belong inside the posted call: a SafePointer may be followed only on the message
    // thread, and the component can go away between posting and running.
    juce::MessageManager::callAsync (
        [safe, alive = std::move (alive), fn = std::move (fn)]
        {
            if (alive != nullptr && alive->load() && safe != nullptr)
                fn (*safe);
        });
}
} // namespace

MainComponent::FetchControls::FetchControls (MainComponent& mainComponent)
    : owner (mainComponent), mediaSites (fetch::mediaSitesFromSettings()),
      updateSettings (fetch::updateSettingsFromSettings())
{
    // The tool sources are set before any callback is hooked up, so no fetch from here can start
    // without them.
    fetch::setFetchToolSources (fetch::fetchToolSourcesFromSettings());

    owner.windowControls->onUpdateClicked = [this] { downloadUpdate(); };
    onUpdateInstalled = []
    {
        // There may be no application object, so the pointer is tested. The quit is a request the
        // application handles itself, not an immediate exit.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    owner.pageControls->onDirectTake = [this] (const juce::String& pageUrl, const juce::String& sourceUrl,
                                               const juce::String& description, bool fromLocalPage)
    {
        // The page's own script asks in the Direct take mode only; a page may not start
        // the fetcher while the user samples in the Web mode.
        if (!isDirectTakeChosen())
            return;
        // The page's address wins over the media source's. If only the source is fetchable that
        // one is used, and if neither is, the link stays empty and nothing starts.
        const auto link = fetch::isFetchableLink (pageUrl, mediaSites)     ? pageUrl
                          : fetch::isFetchableLink (sourceUrl, mediaSites) ? sourceUrl
                                                                           : juce::String();
        // The budget is asked last, so a message without a usable link does not draw on it.
        if (link.isNotEmpty() && owner.pageControls->takeFromPageBudget (page::PageMessageBudget::Kind::capture))
            startLinkFetch (link, description, !fromLocalPage);
    };
    owner.pageControls->onLinkClicked = [this] (const juce::String& address, const juce::String& leaving)
    { linkClicked (address, leaving); };
    owner.clipControls->getExportRow().onDownload = [this] { downloadCurrentPage(); };
    // Only the program's own window asks the update hosts at start.
    if (owner.usesLiveServices())
        owner.steps.take (StartStep::startUpdateCheck, *this);
}

void MainComponent::FetchControls::runStartStep (StartStep step)
{
    if (step == StartStep::startUpdateCheck)
        startUpdateCheck();
}

MainComponent::FetchControls::~FetchControls()
{
    // The steps were given a reference to this object in the constructor, so it is withdrawn
    // first. The callbacks below capture this and are cleared for the same reason, each only if
    // its holder still exists.
    owner.steps.release (*this);
    if (owner.windowControls != nullptr)
        owner.windowControls->onUpdateClicked = nullptr;
    if (owner.pageControls != nullptr)
    {
        owner.pageControls->onDirectTake = nullptr;
        owner.pageControls->onLinkClicked = nullptr;
    }
    if (owner.clipControls != nullptr)
        owner.clipControls->getExportRow().onDownload = nullptr;
}

bool MainComponent::FetchControls::acceptingResults() const
{
    // Results can arrive while the window is closing; the finishing methods ask this before they
    // touch the list or the status line.
    return owner.isRunning() && !owner.isClosing();
}

// ---- Video sound

void MainComponent::FetchControls::importVideoSound (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        // The id is derived from the path, so the same file gives the same id and a second import
        // selects the existing row instead of reading the file again. The other paths in the list
        // still go on.
        const auto id = fetch::videoClipId (path);
        if (const int row = owner.clipList.indexOf (id); row >= 0)
        {
            auto& table = owner.clipControls->getTable();
            table.selectRow (row);
            table.scrollToEnsureRowIsOnscreen (row);
            owner.setStatus ("That video's sound is already in the list.");
            continue;
        }
        owner.setStatus ("Reading the sound of " + juce::File (path).getFileName() + ".");
        SafeMain safe (&owner);
        auto alive = owner.aliveToken;
        owner.networkPool.addJob (new MainHelpers::FnJob (
                                      [safe, alive, path]
                                      {
                                          auto status = [safe, alive] (const juce::String& text) {
                                              postToMain (safe, alive,
                                                          [text] (MainComponent& main) { main.setStatus (text); });
                                          };
                                          // This runs on a pool thread, so status texts and the
                                          // result are posted, and the clip is built in
                                          // addVideoSoundClip() on the message thread.
                                          auto result = fetch::readVideoSound (path, status);
                                          postToMain (safe, alive,
                                                      [result = std::move (result)] (MainComponent& main)
                                                      { main.fetchControls->addVideoSoundClip (result); });
                                      }),
                                  true);
    }
}

void MainComponent::FetchControls::addVideoSoundClip (const fetch::VideoSoundResult& result)
{
    if (!acceptingResults())
        return;
    const juce::File video (result.videoPath);
    // The rate test is written as a negated comparison so that a NaN rate is refused along with
    // zero and negative ones; the rate is a divisor further down.
    if (result.error.isNotEmpty() || result.audio == nullptr || result.audio->getNumSamples() == 0 ||
        !(result.sampleRate > 0.0))
    {
        const auto error = result.error.isNotEmpty() ? result.error : juce::String ("Could not read the video's sound");
        owner.setStatus (error + ": " + video.getFileName());
        return;
    }
    // An earlier job for the same file finished first.
    if (owner.clipList.indexOf (result.clipId) >= 0)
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
    // Samples divided by the rate: 96000 samples at 48000 Hz give 2 seconds. The clip kind is then
    // chosen from this length.
    clip.lengthSeconds = result.audio->getNumSamples() / result.sampleRate;
    clip.quality = fetch::videoQualityText (result.probe);
    clip.kind = fetch::clipKindForLength (clip.lengthSeconds);
    clip.audio = result.audio;
    // The crop spans the whole sound; its end is the sample count, one past the last sample.
    clip.cropStart = 0;
    clip.cropEnd = result.audio->getNumSamples();
    owner.clipList.add (std::move (clip));
    owner.clipList.changed (true);

    // The clip was moved into the list, so its row is looked up by the id kept in the result.
    const int row = owner.clipList.indexOf (result.clipId);
    auto& table = owner.clipControls->getTable();
    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
    owner.setStatus ("Added the sound of " + video.getFileName() + ". The video file stays in " +
                     video.getParentDirectory().getFileName() + ".");
}

// ---- Link fetches

void MainComponent::FetchControls::startLinkFetch (const juce::String& link, const juce::String& pageDescription,
                                                   bool askedByForeignPage)
{
    // Looks for a row that is still downloading this same link. A finished or failed row for the
    // link does not count, so the link can be fetched again.
    const bool downloadingIntoARow = std::any_of (
        owner.clipList.getRecords().begin(), owner.clipList.getRecords().end(),
        [&] (const ClipRecord& clip)
        { return clip.id.startsWith ("fetch-") && clip.pageUrl == link && clip.state == ClipState::downloading; });
    if (!linkFetches.canStart (link, downloadingIntoARow))
        return;

    auto& row = owner.clipControls->getExportRow();
    // Item 2 is video. A container is named only for video with a format item above 1, as its text
    // in lower case: an item reading MP4 is passed as mp4. Otherwise the string is empty.
    const bool video = row.takeKind.getSelectedId() == 2;
    const auto container =
        video && row.videoFormat.getSelectedId() > 1 ? row.videoFormat.getText().toLowerCase() : juce::String();
    const auto rowId = fetch::newFetchRowId();
    linkFetches.noteStarted (link);
    // Only a sound fetch gets a row here. A video ends up as a file on disk, and its sound enters
    // the list later through importVideoSound().
    if (!video)
    {
        // A link fetched again takes the place of its failed row.
        owner.clipList.removeIf (
            [&link] (const ClipRecord& clip) {
                return clip.id.startsWith ("fetch-") && clipStateText (clip) == "fetch failed" && clip.pageUrl == link;
            });
        ClipRecord clip;
        clip.id = rowId;
        clip.name = "fetch";
        clip.pageUrl = link;
        clip.kind = "LINK";
        clip.state = ClipState::downloading;
        owner.clipList.insert (0, std::move (clip));
        owner.clipList.changed (false);
        owner.clipControls->getTable().selectRow (0);
    }
    owner.setStatus (video ? "Downloading the video from that link." : "Fetching audio from that link.");
    publishFetchActivity();

    // The destination, the length limit and the reach are worked out here on the message thread
    // and copied into the job, which therefore never reads the owner from the pool thread.
    const auto destination = fetch::fetchDestination (
        isPortableInstall(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
        owner.saveFolder);
    FetchDone done;
    done.rowId = rowId;
    done.link = link;
    done.pageDescription = pageDescription;
    done.video = video;
    // The cancel generation at the start travels with the fetch and is handed to noteFinished(),
    // which uses it to tell whether the result still counts.
    done.generation = fetch::toolCancelGeneration.load();
    const double lengthLimit = owner.getMaxCaptureSeconds();
    const auto reach = fetch::reachForLink (link, askedByForeignPage);
    SafeMain safe (&owner);
    auto alive = owner.aliveToken;
    owner.networkPool.addJob (new MainHelpers::FnJob (
                                  [safe, alive, done, lengthLimit, container, destination, reach]() mutable
                                  {
                                      auto status = [safe, alive] (const juce::String& text) {
                                          postToMain (safe, alive,
                                                      [text] (MainComponent& main) { main.setStatus (text); });
                                      };
                                      // The flag is copied out so that the progress callback does
                                      // not depend on done, which is moved away at the end of the
                                      // job.
                                      const bool video = done.video;
                                      auto progress = [safe, alive, video] (double value)
                                      {
                                          postToMain (safe, alive,
                                                      [video, value] (MainComponent& main)
                                                      { main.fetchControls->showFetchProgress (video, value); });
                                      };
                                      try
                                      {
                                          done.result = fetch::runFetchTool (done.link, reach, lengthLimit, done.video,
                                                                             container, destination, status, progress);
                                      }
                                      catch (...)
                                      {
                                          // An exception becomes an empty result, so
                                          // finishLinkFetch() still runs: the fetch is counted as
                                          // finished and reported as failed, and its row does not
                                          // stay in the downloading state.
                                          done.result = {};
                                      }
                                      postToMain (safe, alive,
                                                  [done = std::move (done)] (MainComponent& main)
                                                  { main.fetchControls->finishLinkFetch (done); });
                                  }),
                              true);
}

bool MainComponent::FetchControls::isDirectTakeChosen() const
{
    return owner.clipControls->getExportRow().takeMode.getSelectedId() == 2;
}

void MainComponent::FetchControls::addressOpened (const juce::String& url)
{
    // An opened page starts a fetch only in the Direct mode, with no description.
    if (isDirectTakeChosen() && fetch::isFetchableLink (url, mediaSites))
        startLinkFetch (url, {});
}

void MainComponent::FetchControls::linkClicked (const juce::String& address, const juce::String& leaving)
{
    // A click on the link already being fetched is ignored here, before the page load is stopped
    // or the budget is asked.
    if (!isDirectTakeChosen() || !fetch::isFetchableLink (address, mediaSites) || linkFetches.activeLink() == address)
        return;
    // A link straight to a sound or video file is fetched instead of shown: the page stays.
    if (fetch::isFetchableLink (address, {}))
        owner.pageControls->stopPageLoad();
    // The page being left decides who is asking: a click on a page of local origin is not treated
    // as coming from a foreign page, any other is.
    if (owner.pageControls->takeFromPageBudget (page::PageMessageBudget::Kind::capture))
        startLinkFetch (address, {}, !page::isLocalOrigin (leaving));
}

void MainComponent::FetchControls::downloadCurrentPage()
{
    // Each refusal has its own sentence, and the order matters: the mode is tested first, then
    // whether there is an address, then whether it can be fetched.
    if (!isDirectTakeChosen())
    {
        owner.setStatus ("Switch to Direct to download this page.");
        return;
    }
    auto& browser = *owner.browserControls;
    const auto address = browser.currentPageUrl();
    if (address.isEmpty())
    {
        owner.setStatus ("Open a page to download.");
        return;
    }
    if (!fetch::isFetchableLink (address, mediaSites))
    {
        owner.setStatus ("That page is not a link this can download.");
        return;
    }
    // With no page there is nothing to run the description script in, so the fetch starts at once
    // without a description.
    if (!browser.hasPage())
    {
        startLinkFetch (address, {});
        return;
    }
    SafeMain safe (&owner);
    auto alive = owner.aliveToken;
    // The script answers later, by which time the browser may show another page. The address was
    // captured beforehand, so the fetch is for the page the user asked about.
    browser.runScript (page::descriptionScript(),
                       [safe, alive, address] (bool ok, const juce::String& result)
                       {
                           // The answer may come after the component is gone or while it is
                           // closing, so all of that is tested before fetchControls is used.
                           if (alive == nullptr || !alive->load() || safe == nullptr || safe->isClosing())
                               return;
                           safe->fetchControls->startLinkFetch (address,
                                                                page::descriptionFromScriptResult (ok, result));
                       });
}

void MainComponent::FetchControls::cancelLinkFetches()
{
    // The running tools are told to stop before the bookkeeping is cleared; results that still
    // arrive are sorted out by their generation in finishLinkFetch().
    fetch::cancelToolRuns();
    linkFetches.noteCancelled();
    publishFetchActivity();
}

void MainComponent::FetchControls::publishFetchActivity()
{
    // Copies the count and progress into the shared activity record and has the owner describe it.
    // Call it after each change to linkFetches, or the display keeps the old numbers.
    owner.activity.fetchCount = linkFetches.pendingCount();
    owner.activity.fetchProgress = linkFetches.progress();
    owner.describeActivity();
}

void MainComponent::FetchControls::showFetchProgress (bool video, double value)
{
    if (!acceptingResults())
        return;
    // The activity display follows every progress value, but the status line changes only when the
    // tracker returns a sentence.
    const auto sentence = linkFetches.progressSentence (video, value);
    publishFetchActivity();
    if (sentence.has_value())
        owner.setStatus (*sentence);
}

// Ends one fetch in one of three ways: a saved video, a sound handed to the page controls, or a
// failure. noteFinished() is called first in the test, so the fetch is taken off the books even
// when the window is closing.
void MainComponent::FetchControls::finishLinkFetch (const FetchDone& done)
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
        // An empty error is not enough; the file must also be on disk.
        const bool saved = result.error.isEmpty() && result.videoFile.existsAsFile();
        owner.setStatus (saved ? fetch::videoSavedSentence (result.videoFile)
                               : fetch::fetchFailureSentence (true, result));
        publishFetchActivity();
        // The saved video goes through the same import as a file chosen by hand, so its sound
        // becomes a clip, or the existing row is selected if that file is already listed.
        if (saved)
            importVideoSound ({result.videoFile.getFullPathName()});
        return;
    }
    // A result with no error but no data falls through to the failure below.
    if (result.error.isEmpty() && !result.data.isEmpty())
    {
        owner.pageControls->finishFetchedSound (
            fetch::captureInfoForFetch (done.rowId, done.link, result, done.pageDescription), result.data);
        publishFetchActivity();
        return;
    }
    // The user may have removed the row in the meantime, and a row in another state is left alone.
    if (auto* clip = owner.clipList.find (done.rowId); clip != nullptr && clip->state == ClipState::downloading)
    {
        // startLinkFetch() looks for this exact text to remove the failed row when the link is
        // fetched again, so the two must stay the same.
        setClipStateText (*clip, "fetch failed");
        owner.clipList.changed (false);
    }
    owner.setStatus (fetch::fetchFailureSentence (false, result));
    publishFetchActivity();
}

// ---- Updates

void MainComponent::FetchControls::startUpdateCheck (bool fromMenu)
{
    // The tracker decides whether a check runs. Its status text is shown either way, so a refused
    // request can still be explained.
    const auto start = updateCheck.start (fromMenu, updateDownloading, owner.windowControls->getUpdateVersion());
    if (start.status.isNotEmpty())
        owner.setStatus (start.status);
    if (!start.run)
        return;
    SafeMain safe (&owner);
    // The detached thread can outlive this object, so it captures copies and no this pointer.
    std::thread (
        [safe, alive = owner.aliveToken, settings = updateSettings, running = getVersionString(), fromMenu]
        {
            const auto offer = fetch::checkForUpdate (running, settings);
            // A check asked for from the menu always reports back; the one at start stays quiet
            // unless it found a version.
            if (fromMenu || offer.version.isNotEmpty())
                postToMain (safe, alive,
                            [offer, fromMenu] (MainComponent& main)
                            { main.fetchControls->finishUpdateCheck (offer, fromMenu); });
        })
        .detach();
}

void MainComponent::FetchControls::finishUpdateCheck (const fetch::UpdateOffer& offer, bool fromMenu)
{
    if (!acceptingResults())
        return;
    // The check is closed in the tracker before the early return, so it ends properly even if a
    // download began meanwhile. That return keeps the running download's display from being
    // overwritten.
    const auto status = updateCheck.finish (fromMenu, offer);
    if (updateDownloading)
        return;
    if (offer.version.isNotEmpty() && offer.url.isNotEmpty())
        owner.windowControls->showUpdateReady (offer.version, offer.url);
    if (status.isNotEmpty())
        owner.setStatus (status);
}

void MainComponent::FetchControls::downloadUpdate()
{
    auto& windows = *owner.windowControls;
    const auto url = windows.getUpdateAddress();
    const auto version = windows.getUpdateVersion();
    if (updateDownloading || url.isEmpty())
        return;
    // Blocks a second download, and is also passed to the update check while this one runs.
    updateDownloading = true;
    windows.setUpdateDownloadRunning (true);
    windows.getUpdateButton().setEnabled (false);
    windows.getUpdateLabel().setText ("Downloading " + version + "...", juce::dontSendNotification);
    // A width of zero means there is no layout to redo yet.
    if (owner.getWidth() > 0)
        owner.resized();

    const auto target = getLibraryFolder().getChildFile ("updates").getChildFile ("Tundrel-update.zip");
    // An install set in updateInstall takes the place of the current one.
    const auto install = updateInstall.value_or (fetch::UpdateInstall::current());
    SafeMain safe (&owner);
    std::thread (
        [safe, alive = owner.aliveToken, settings = updateSettings, url, version, target, install]
        {
            juce::String error;
            bool success = fetch::downloadUpdateFile (url, target, error, settings);
            // The update is applied only after a complete download. Both steps write to the same
            // error text, so the message belongs to the step that failed.
            if (success)
                success = fetch::applyUpdate (target, error, settings, install);
            postToMain (safe, alive,
                        [success, error, version] (MainComponent& main)
                        { main.fetchControls->finishUpdateDownload (success, error, version); });
        })
        .detach();
}

void MainComponent::FetchControls::finishUpdateDownload (bool success, const juce::String& error,
                                                         const juce::String& version)
{
    auto& windows = *owner.windowControls;
    // On success updateDownloading stays true, so no second download can begin while the program
    // is on its way to quitting.
    if (success)
    {
        owner.setStatus ("Installing " + version + ". " + getProductNameString() + " will restart.");
        if (onUpdateInstalled)
            onUpdateInstalled();
        return;
    }
    // After a failure the flags go back and the same version and address are offered again, so the
    // user can retry.
    updateDownloading = false;
    windows.setUpdateDownloadRunning (false);
    windows.showUpdateReady (version, windows.getUpdateAddress());
    owner.setStatus (error.isNotEmpty() ? error : juce::String ("Could not download the update."));
}
