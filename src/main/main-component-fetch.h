#pragma once

#include "fetch/update-install.h"
#include "fetch/video-sound.h"
#include "main/main-component.h"

#include <functional>
#include <optional>

// The sound of video files as clips, and the update notice's check, download and
// install. The work runs off the message thread; results come back as posted
// messages that are dropped once the window is closing. Message thread.
class MainComponent::FetchControls
{
public:
    explicit FetchControls (MainComponent& owner);
    ~FetchControls();

    // Each video file (in list order) becomes a clip of its sound, appended to the list.
    void importVideoSound (const juce::StringArray& paths);

    // Asks the update hosts for a newer build on a thread of its own; an offer shows the notice.
    void startUpdateCheck();
    // The "Update" button: downloads and checks the offer, then hands it to the installer.
    void downloadUpdate();
    bool isUpdateDownloading() const noexcept { return updateDownloading; }

    // Where updates come from and what they replace (the settings and this program by default).
    void setUpdateSettings (const fetch::UpdateSettings& settings) { updateSettings = settings; }
    void setUpdateInstall (const fetch::UpdateInstall& install) { updateInstall = install; }
    // What a finished install does; by default the application quits so the installer can run.
    std::function<void()> onUpdateInstalled;

private:
    void addVideoSoundClip (const fetch::VideoSoundResult& result);
    void finishUpdateCheck (const fetch::UpdateOffer& offer);
    void finishUpdateDownload (bool success, const juce::String& error, const juce::String& version);
    bool acceptingResults() const;

    MainComponent& owner;
    fetch::UpdateSettings updateSettings;
    std::optional<fetch::UpdateInstall> updateInstall;
    bool updateDownloading = false;

    JUCE_DECLARE_NON_COPYABLE (FetchControls)
};
