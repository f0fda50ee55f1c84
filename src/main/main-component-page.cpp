// The page host, the browser row and the fetches that follow its links, and the page's own shortcuts.
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"

// The page host and its messages, then the browser row over it.
void MainComponent::createPageControls()
{
    // The page reaches the rest of the window only through these callbacks. They look up
    // clipControls and fetchControls when called, not now, so either may still be missing and is
    // tested for.
    PageControls::Links links;
    links.isRunning = [this] { return isRunning(); };
    links.maxCaptureSeconds = [this] { return getMaxCaptureSeconds(); };
    // The names replace the whole pending list; they are not added to it.
    links.showPendingCaptures = [this] (const std::vector<juce::String>& names)
    {
        activity.pendingCaptureNames = names;
        describeActivity();
    };
    links.clipAdded = [this] (const juce::String& id)
    {
        // Without clip controls the clip stays in the list but no analysis is started.
        if (clipControls != nullptr)
            clipControls->startClipAnalysis (id, 0);
    };
    links.sessionFolder = [this]
    { return clipControls != nullptr ? clipControls->getListFile().sessionFolder() : juce::File(); };
    links.cancelLinkFetches = [this]
    {
        if (fetchControls != nullptr)
            fetchControls->cancelLinkFetches();
    };
    pageControls = std::make_unique<PageControls> (clipList, diskPool, networkPool, settings, *this, steps,
                                                   usesLiveServices(), std::move (links));
    stopGrabButton.onClick = [this] { pageControls->cancelGrabs(); };

    BrowserControls::Links browserLinks;
    browserLinks.showStatusHint = [this] (const juce::String& hint) { showStatusHint (hint); };
    browserLinks.endStatusHint = [this] { endStatusHint(); };
    browserLinks.addressOpened = [this] (const juce::String& url)
    {
        if (fetchControls != nullptr)
            fetchControls->addressOpened (url);
    };
    // True means the typed address was taken as a fetch. Without fetch controls the answer is
    // false, so the address is left to the browser row.
    browserLinks.takeAddress = [this] (const juce::String& url)
    { return fetchControls != nullptr && fetchControls->takeTypedAddress (url); };
    browserLinks.showBrowser = [this]
    {
        // Tested first, so the setting, the status and the layout are touched only when the
        // browser is really hidden.
        if (panes.browserHidden)
            setBrowserHidden (false);
    };
    browserLinks.showFileInFolder = [this] (const juce::File& file) { windowControls->showFileInFolder (file); };
    browserLinks.isClosing = [this] { return isClosing(); };
    // Built after pageControls, which it takes by reference. The two splitter flags passed here
    // are the ones resetLayout() sets.
    browserControls = std::make_unique<BrowserControls> (
        *pageControls, clipList, settings, *this, *this, usesLiveServices(),
        BrowserControls::Splitter{splitterDragging, splitterSettle}, std::move (browserLinks));
}

// Video sound, link fetches and the update, after the page, the clip table and the update notice.
void MainComponent::createFetchControls()
{
    FetchControls::Links links;
    // Both must hold, so no new fetch is accepted from the moment the window begins to close.
    links.accepting = [this] { return isRunning() && !isClosing(); };
    links.maxCaptureSeconds = [this] { return getMaxCaptureSeconds(); };
    links.saveFolder = [this] { return saveFolder; };
    links.selectRow = [this] (int row, bool scroll)
    {
        // clipControls is used here without a test, so it must exist before these callbacks can
        // run, unlike in createPageControls().
        auto& table = clipControls->getTable();
        table.selectRow (row);
        if (scroll)
            table.scrollToEnsureRowIsOnscreen (row);
    };
    links.directTakeChosen = [this] { return clipControls->getExportRow().takeMode.getSelectedId() == 2; };
    links.videoChosen = [this] { return clipControls->getExportRow().takeKind.getSelectedId() == 2; };
    links.videoContainer = [this]
    {
        auto& format = clipControls->getExportRow().videoFormat;
        // Nothing selected (id 0) and the first choice (id 1) both give an empty text, meaning no
        // container was named. A higher id gives its label in lower case, so an item labelled
        // "MP4" would give "mp4".
        return format.getSelectedId() > 1 ? format.getText().toLowerCase() : juce::String();
    };
    links.showFetchActivity = [this] (int count, double progress)
    {
        activity.fetchCount = count;
        activity.fetchProgress = progress;
        describeActivity();
    };
    links.takeFromPageBudget = [this]
    { return pageControls->takeFromPageBudget (page::PageMessageBudget::Kind::capture); };
    links.stopPageLoad = [this] (const juce::String& link) { pageControls->stopPageLoad (link); };
    // The bytes are moved at each step, so a large file is not copied on its way to the page
    // controls.
    links.finishFetchedSound = [this] (page::CaptureInfo info, juce::MemoryBlock bytes)
    { pageControls->finishFetchedSound (std::move (info), std::move (bytes)); };
    links.currentPageUrl = [this] { return browserControls->currentPageUrl(); };
    links.hasPage = [this] { return browserControls->hasPage(); };
    links.runPageScript = [this] (const juce::String& code, std::function<void (bool, const juce::String&)> done)
    { browserControls->runScript (code, std::move (done)); };
    links.updateVersion = [this] { return windowControls->getUpdateVersion(); };
    links.updateAddress = [this] { return windowControls->getUpdateAddress(); };
    links.showUpdateReady = [this] (const juce::String& version, const juce::String& url)
    { windowControls->showUpdateReady (version, url); };
    links.showUpdateDownloading = [this] (const juce::String& version)
    {
        windowControls->setUpdateDownloadRunning (true);
        // The button is switched off so a second click cannot start the same download again.
        windowControls->getUpdateButton().setEnabled (false);
        windowControls->getUpdateLabel().setText ("Downloading " + version + "...", juce::dontSendNotification);
        // Before the window has a size there is nothing to lay out; the new label is then placed
        // by the first real resize.
        if (getWidth() > 0)
            resized();
    };
    links.updateDownloadEnded = [this] { windowControls->setUpdateDownloadRunning (false); };
    fetchControls =
        std::make_unique<FetchControls> (clipList, networkPool, *this, steps, usesLiveServices(), std::move (links));

    // Each of these outlives the fetches.
    windowControls->onUpdateClicked = [this]
    {
        // The button can be clicked when the fetches no longer exist, so each of these handlers
        // tests for them and otherwise does nothing.
        if (fetchControls != nullptr)
            fetchControls->downloadUpdate();
    };
    pageControls->onDirectTake = [this] (const juce::String& pageUrl, const juce::String& sourceUrl,
                                         const juce::String& description, bool fromLocalPage)
    {
        if (fetchControls != nullptr)
            fetchControls->directTakeRequested (pageUrl, sourceUrl, description, fromLocalPage);
    };
    pageControls->onLinkClicked = [this] (const juce::String& address, bool fromLocalPage)
    {
        if (fetchControls != nullptr)
            fetchControls->linkClicked (address, fromLocalPage);
    };
    clipControls->getExportRow().onDownload = [this]
    {
        if (fetchControls != nullptr)
            fetchControls->downloadCurrentPage();
    };
}

// The page's own shortcuts (sent only by its top frame) do what the window's keys do.
void MainComponent::routePageEditCommand (page::EditCommand command)
{
    // There is no default case, so a compiler that checks enum switches can point out a command
    // added later and not handled here.
    switch (command)
    {
    case page::EditCommand::undo:
        // The controls are used without a test, so they must all exist before a page can send a
        // command.
        workFileControls->undoLastChange();
        break;
    case page::EditCommand::redo:
        workFileControls->redoLastChange();
        break;
    case page::EditCommand::rename:
        clipControls->renameSelectedClip();
        break;
    case page::EditCommand::find:
        browserControls->openFindBar();
        break;
    case page::EditCommand::screenshot:
        menuControls->takeScreenshot();
        break;
    }
}
