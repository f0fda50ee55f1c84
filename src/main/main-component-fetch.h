#pragma once

#include "fetch/link-classify.h"
#include "fetch/link-fetch-state.h"
#include "fetch/update-check-state.h"
#include "fetch/update-install.h"
#include "fetch/video-sound.h"
#include "main/main-component.h"

#include <functional>
#include <optional>

// The sound of video files as clips, and the update notice's check, download and
// install. The work runs off the message thread; results come back as posted
// messages that are dropped once the window is closing. Message thread.
class MainComponent::FetchControls : private LifePart
{
public:
    explicit FetchControls (MainComponent& owner);
    ~FetchControls();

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
    // In the Direct take mode, an address opened from the address field that is a
    // fetchable link is fetched too, with no page description.
    void addressOpened (const juce::String& url);
    // In the Direct take mode, a fetchable link the user clicked in the page is fetched; a link
    // straight to a media file is not shown. leaving is the page it was clicked on.
    void linkClicked (const juce::String& address, const juce::String& leaving);
    // The download button: fetches the page on screen, with the description its script gives.
    void downloadCurrentPage();
    bool isDirectTakeChosen() const;

    // Asks the update hosts for a newer build on a thread of its own; an offer shows the notice.
    // One from the Help menu says what it is doing and what it found.
    void startUpdateCheck (bool fromMenu = false);
    // The "Update" button: downloads and checks the offer, then hands it to the installer.
    void downloadUpdate();
    bool isUpdateDownloading() const noexcept { return updateDownloading; }

    // Where updates come from and what they replace (the settings and this program by default).
    void setUpdateSettings (const fetch::UpdateSettings& settings) { updateSettings = settings; }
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

    MainComponent& owner;
    fetch::LinkFetchState linkFetches;
    std::vector<fetch::MediaSite> mediaSites;
    fetch::UpdateSettings updateSettings;
    fetch::UpdateCheckState updateCheck;
    std::optional<fetch::UpdateInstall> updateInstall;
    bool updateDownloading = false;

    JUCE_DECLARE_NON_COPYABLE (FetchControls)
};
