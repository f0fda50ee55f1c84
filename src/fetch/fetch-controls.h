#pragma once

#include "app/life-steps.h"
#include "app/status-sink.h"
#include "fetch/link-classify.h"
#include "fetch/link-fetch-state.h"
#include "fetch/update-check-state.h"
#include "fetch/update-install.h"
#include "fetch/video-sound.h"
#include "page/capture-assembler.h"

#include <functional>
#include <memory>
#include <optional>

class ClipList;

// The sound of video files as clips, and the update notice's check, download and
// install. The work runs off the message thread; results come back as posted
// messages that are dropped once the window is closing. Message thread.
class FetchControls : private LifePart
{
public:
    // What the fetches ask of the window and the other controls; an empty member is not wired.
    struct Links
    {
        std::function<bool()> accepting;           // false before the start and from the close on
        std::function<double()> maxCaptureSeconds; // the length limit of a fetched sound; 0 for none
        std::function<juce::File()> saveFolder;    // the export folder, where fetched videos go
        // The clip table shows a row; scroll: it is scrolled into view as well.
        std::function<void (int row, bool scroll)> selectRow;
        // The export row's take choices: the Direct mode, the video kind and its container
        // (empty for the fetch tool's own).
        std::function<bool()> directTakeChosen;
        std::function<bool()> videoChosen;
        std::function<juce::String()> videoContainer;
        // The work bar's fetch figures: how many run, and the progress (0..1, or -1 unknown).
        std::function<void (int count, double progress)> showFetchActivity;
        // The page: its budget of takes, stopping its load, and a fetched sound for its row.
        std::function<bool()> takeFromPageBudget;
        std::function<void()> stopPageLoad;
        std::function<void (page::CaptureInfo info, juce::MemoryBlock bytes)> finishFetchedSound;
        // The browser row: the page on screen's address, whether a page runs, and a script in it.
        std::function<juce::String()> currentPageUrl;
        std::function<bool()> hasPage;
        std::function<void (const juce::String& code, std::function<void (bool ok, const juce::String& result)> done)>
            runPageScript;
        // The update notice: the offer it shows, showing one, and the download's state on it.
        std::function<juce::String()> updateVersion;
        std::function<juce::String()> updateAddress;
        std::function<void (const juce::String& version, const juce::String& url)> showUpdateReady;
        std::function<void (const juce::String& version)> showUpdateDownloading;
        std::function<void()> updateDownloadEnded;
    };

    // Video sound runs and link fetches use networkPool; liveServices: the program's own
    // window, which asks the update hosts at start.
    FetchControls (ClipList& clips, juce::ThreadPool& networkPool, StatusSink& status, LifeSteps& steps,
                   bool liveServices, Links links);
    ~FetchControls() override;

    // The page's own script asks for a direct take of its page or its sound: fetched in the
    // Direct take mode only, when one of the addresses is a fetchable link.
    void directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                              const juce::String& description, bool fromLocalPage);

    // Each video file (in list order) becomes a clip of its sound, appended to the list.
    void importVideoSound (const juce::StringArray& paths);

    // Direct take: downloads what a link points to (sound into a "fetch-" row, or a video
    // saved into the export folder) on the network pool. What a page from elsewhere asked
    // for, and every link to the public web, is held to the public web (fetch::reachForLink).
    void startLinkFetch (const juce::String& link, const juce::String& pageDescription,
                         bool askedByForeignPage = false);
    const fetch::LinkFetchState& getLinkFetches() const noexcept { return linkFetches; }
    // Cancelling the grabs ends every running fetch; their results are dropped.
    void cancelLinkFetches();
    // In the Direct take mode, an address typed into the address field that leads straight to a
    // sound or video file is fetched and not opened: true when it was taken.
    bool takeTypedAddress (const juce::String& url);
    // In the Direct take mode, an address opened from the address field that is a fetchable
    // page is fetched too, with no page description; any other page says it is only shown.
    void addressOpened (const juce::String& url);
    // In the Direct take mode, a fetchable link the user clicked in the page is fetched; a link
    // straight to a media file is not shown. fromLocalPage: the page it was clicked on is local
    // as page::PageSender::localPage says, so the link may lead to this machine.
    void linkClicked (const juce::String& address, bool fromLocalPage);
    // The download button: fetches the page on screen, with the description its script gives.
    void downloadCurrentPage();
    bool isDirectTakeChosen() const;

    // Asks the update hosts for a newer build on a thread of its own; an offer shows the notice.
    // One from the Help menu says what it is doing and what it found.
    void startUpdateCheck (bool fromMenu = false);
    // The "Update" button: downloads and checks the offer, then hands it to the installer.
    void downloadUpdate();
    bool isUpdateDownloading() const noexcept { return updateDownloading; }

    // Where updates come from and what they replace (the settings, the build's key and this
    // program by default).
    void setUpdateSettings (const fetch::UpdateSettings& settings) { updateSettings = settings; }
    const fetch::UpdateSettings& getUpdateSettings() const noexcept { return updateSettings; }
    void setUpdateInstall (const fetch::UpdateInstall& install) { updateInstall = install; }
    // What a finished install does; by default the application quits so the installer can run.
    std::function<void()> onUpdateInstalled;

private:
    void runStartStep (StartStep step) override;
    void addVideoSoundClip (const fetch::VideoSoundResult& result);
    struct FetchDone
    {
        juce::String rowId, link, pageDescription;
        fetch::FetchResult result;
        bool video = false;
        int generation = 0;
    };
    void showFetchProgress (bool video, double value);
    void finishLinkFetch (const FetchDone& done);
    void publishFetchActivity();
    void finishUpdateCheck (const fetch::UpdateOffer& offer, bool fromMenu);
    void finishUpdateDownload (bool success, const juce::String& error, const juce::String& version);
    bool acceptingResults() const;
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news);
    // Runs fn on the message thread while these controls are there and take results.
    static void post (std::weak_ptr<FetchControls*> self, std::function<void (FetchControls&)> fn);

    ClipList& clipList;
    juce::ThreadPool& networkPool;
    StatusSink& status;
    LifeSteps& steps;
    Links links;
    fetch::LinkFetchState linkFetches;
    std::vector<fetch::MediaSite> mediaSites;
    fetch::UpdateSettings updateSettings;
    fetch::UpdateCheckState updateCheck;
    std::optional<fetch::UpdateInstall> updateInstall;
    bool updateDownloading = false;
    std::shared_ptr<FetchControls*> self = std::make_shared<FetchControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (FetchControls)
};
