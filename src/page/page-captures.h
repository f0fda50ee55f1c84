#pragma once

#include "page/capture-assembler.h"
#include "page/capture-rows.h"
#include "page/page-message-budget.h"
#include "page/page-message.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ClipList;
class StatusSink;

namespace page
{
// The sounds a page hands over, each into its row of the clip list: the captures it streams,
// the downloads it asks the program for, the names of those it runs itself, and fetched
// sounds. They are decoded and made ready on the disk pool; linked downloads run on the
// network pool. Message thread.
class PageCaptures
{
public:
    // What the captures ask of the page controls and the window; an empty member is not wired.
    struct Links
    {
        std::function<bool()> accepting;           // false from the close on
        std::function<double()> maxCaptureSeconds; // 0 for no limit
        std::function<void (const std::vector<juce::String>& names)> showPendingCaptures;
        std::function<void (const juce::String& clipId)> clipAdded;
        std::function<juce::File()> sessionFolder;                    // where the session WAVs go
        std::function<void (const juce::String& code)> runPageScript; // in the top document
        std::function<juce::String()> currentAddress;                 // of the page on screen
    };

    PageCaptures (ClipList& clips, juce::ThreadPool& diskPool, juce::ThreadPool& networkPool, StatusSink& status,
                  Links links);
    ~PageCaptures();

    // The capture messages of the page; ids the program gives its own rows are never touched.
    void captureBegin (const juce::var& payload);
    void captureChunk (const juce::var& payload);
    void captureEnd (const juce::var& payload);
    void downloadLinkedAudio (const LinkedAudioRequest& request);
    void pageDownloadStarted (const juce::String& id, const juce::String& name);
    void pageDownloadEnded (const juce::String& id);
    // The page moved or loaded: the names of its own downloads go.
    void forgetPageDownloads();

    // One more capture or screenshot that the page on screen asked for: false when it has
    // asked for too many, with the status sentence the first time after it loaded.
    bool takeFromPageBudget (PageMessageBudget::Kind kind);
    void pageLoaded() { budget.pageLoaded(); }

    // Finishes the captures that stopped sending (the page ticks once a second).
    void sweepStale();
    // A fetched sound file for its "downloading" row (info.id): decoded and added like a capture.
    void finishFetchedSound (CaptureInfo info, juce::MemoryBlock bytes);
    // Every page download and page capture in progress is dropped.
    void cancel();
    // Tells the names of the page's own downloads again.
    void showPendingCaptures();

    int getNumDecoding() const noexcept { return assembler.getNumDecoding() + rows.getNumPreparing(); }

private:
    struct DownloadResult;

    ClipListRows::Hooks rowHooks();
    bool accepting() const { return !links.accepting || links.accepting(); }
    void runPageScript (const juce::String& code);
    void finishLinkedDownload (const CaptureInfo& info, juce::MemoryBlock bytes, const juce::String& error);

    ClipList& clipList;
    juce::ThreadPool& networkPool;
    StatusSink& status;
    Links links;
    ClipListRows rows;
    CaptureAssembler assembler;
    PageMessageBudget budget;
    std::map<juce::String, juce::String> pageDownloads; // page-download id -> cleaned name
    int linkedDownloadsRunning = 0;
    std::shared_ptr<PageCaptures*> self = std::make_shared<PageCaptures*> (this);

    JUCE_DECLARE_NON_COPYABLE (PageCaptures)
};
} // namespace page
