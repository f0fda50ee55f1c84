#pragma once

#include "page/page-captures.h"
#include "page/page-message.h"
#include "platform/page-host.h"

#include <functional>

class StatusSink;

namespace page
{
// What the page's messages become: captures and downloads go to the clip list through the
// captures, an info line to the status line, the page's own player level is kept here, and the
// rest is handed to the hooks. The window shows what comes of them. Message thread.
class PageMessages : private PageMessageSink
{
public:
    // An empty hook is not wired.
    struct Hooks
    {
        // The page's own player level changed (after the stale-report rule).
        std::function<void()> sitePlayerChanged;
        // Direct take, asked by the top document: each address is fetchable from the page's
        // position, or empty; fromLocalPage as PageSender::localPage.
        std::function<void (const juce::String& pageUrl, const juce::String& sourceUrl, const juce::String& description,
                            bool fromLocalPage)>
            directTake;
        // The top document's address changed in-page (the engine's own address is the one to read).
        std::function<void()> locationChanged;
        // A key the user pressed in the page (a screenshot only while the page's budget lasts).
        std::function<void (EditCommand)> editCommand;
    };

    PageMessages (PageCaptures& captures, StatusSink& status, Hooks hooks);

    // The page host's bridge message, and one payload with who sent it.
    void handleBridgeMessage (const platform::PageHost::PageMessage& message) { router.handleBridgeMessage (message); }
    void handlePageMessage (const juce::var& payload, const PageSender& sender)
    {
        router.handlePageMessage (payload, sender);
    }

    // The level the page's own player reported: 1 and not playing after each page load.
    float getSitePlayerGain() const noexcept { return sitePlayerGain; }
    bool isSitePlayerPlaying() const noexcept { return sitePlayerPlaying; }
    void pageLoaded();

private:
    void captureBegin (const juce::var& payload) override { captures.captureBegin (payload); }
    void captureChunk (const juce::var& payload) override { captures.captureChunk (payload); }
    void captureEnd (const juce::var& payload) override { captures.captureEnd (payload); }
    void downloadLinkedAudio (const LinkedAudioRequest& request) override { captures.downloadLinkedAudio (request); }
    void pageDownloadStarted (const juce::String& id, const juce::String& name) override
    {
        captures.pageDownloadStarted (id, name);
    }
    void pageDownloadEnded (const juce::String& id) override { captures.pageDownloadEnded (id); }
    void showPageInfo (const juce::String& text) override;
    void ownLevelReported (float gain, bool playing) override;
    void directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                              const juce::String& description, bool fromLocalPage) override;
    void pageLocationChanged() override;
    void editCommand (EditCommand command) override;

    PageCaptures& captures;
    StatusSink& status;
    Hooks hooks;
    PageMessageRouter router{*this};
    float sitePlayerGain = 1.0f;
    bool sitePlayerPlaying = false;

    JUCE_DECLARE_NON_COPYABLE (PageMessages)
};
} // namespace page
