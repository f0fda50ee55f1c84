#include "window/page/browser-controls.h"

#include "app/status-sink.h"
#include "platform/untrusted-input.h"
#include "ui/module-host.h"
#include "window/page/page-controls.h"
#include "window/page/saved-pages-panel.h"

// Saved pages, the saved-pages call-out and the page top crop.

bool BrowserControls::isPageSaved (const juce::String& address) const
{
    return savedPages.isPageSaved (address);
}

void BrowserControls::addSavedPage (const juce::String& address, const juce::String& title)
{
    const bool panelOpen = savedPagesCallOut != nullptr;
    const auto into =
        panelOpen && openFolder.isNotEmpty() && savedPages.hasFolder (openFolder) ? openFolder : juce::String();
    const auto status = savedPages.addPage (address, title, into);
    refreshStarIcon();
    refreshBookmarkPanel();
    statusSink.setStatus (status);
}

void BrowserControls::removeSavedPage (const juce::String& address)
{
    savedPages.removePage (address);
    refreshStarIcon();
    refreshBookmarkPanel();
}

void BrowserControls::moveSavedPage (const juce::String& address, const juce::String& folder)
{
    const auto status = savedPages.movePage (address, folder);
    if (status.isNotEmpty())
        statusSink.setStatus (status);
}

juce::String BrowserControls::newBookmarkFolder (const juce::String& typed)
{
    const auto result = savedPages.newFolder (typed);
    if (result.status.isNotEmpty())
        statusSink.setStatus (result.status, result.name.isEmpty() ? StatusKind::failure : StatusKind::news);
    return result.name;
}

juce::String BrowserControls::renameBookmarkFolder (const juce::String& oldName, const juce::String& typed)
{
    const auto result = savedPages.renameFolder (oldName, typed);
    if (result.name.isNotEmpty() && openFolder.isNotEmpty() && page::sameFolderName (openFolder, oldName))
        openFolder = result.name;
    if (result.status.isNotEmpty())
        statusSink.setStatus (result.status, result.name.isEmpty() ? StatusKind::failure : StatusKind::news);
    return result.name;
}

void BrowserControls::removeBookmarkFolder (const juce::String& name)
{
    const auto status = savedPages.removeFolder (name);
    if (openFolder.isNotEmpty() && page::sameFolderName (openFolder, name))
        openFolder = {};
    statusSink.setStatus (status);
}

void BrowserControls::starCurrentPage()
{
    const auto address = currentPageUrl();
    if (address.isEmpty())
    {
        statusSink.setStatus ("Open a page to save it", StatusKind::failure);
        return;
    }
    if (isPageSaved (address))
    {
        removeSavedPage (address);
        statusSink.setStatus ("Removed saved page");
        return;
    }
    if (!hasPage())
    {
        addSavedPage (address, {});
        return;
    }
    std::weak_ptr<bool> weakAlive = alive;
    runScript ("JSON.stringify({u: location.href, t: document.title || ''})",
               [this, weakAlive, address] (bool ok, const juce::String& result)
               {
                   if (auto a = weakAlive.lock(); a == nullptr || !*a || isClosing())
                       return;
                   // The script answers a JSON text; the host hands it back as a JSON string.
                   juce::String title;
                   if (ok)
                   {
                       auto value = parseUntrustedJsonValue (result);
                       if (value.isString())
                           value = parseUntrustedJson (value.toString());
                       if (auto* o = value.getDynamicObject())
                           if (page::pageKey (o->getProperty ("u").toString()) == page::pageKey (address))
                               title = o->getProperty ("t").toString();
                   }
                   addSavedPage (address, title);
               });
}

void BrowserControls::refreshStarIcon()
{
    starLit = isPageSaved (currentPageUrl());
    savePageButton->setIcon ("star.svg", starLit, juce::Colour (0xff9197a1));
}

void BrowserControls::showBookmarkPanel()
{
    dismissBookmarkPanel();
    openFolder = {};

    auto panel = std::make_unique<page::BookmarkPanel>();
    panel->setLookAndFeel (&host.getWindowComponent().getLookAndFeel());
    std::weak_ptr<bool> weakAlive = alive;
    auto isAlive = [weakAlive]
    {
        auto a = weakAlive.lock();
        return a != nullptr && *a;
    };
    panel->onOpenPage = [this, isAlive] (const juce::String& address)
    {
        if (!isAlive())
            return;
        showInField (address);
        refreshStarIcon();
        goToAddress();
    };
    panel->onRemovePage = [this, isAlive] (const juce::String& address)
    {
        if (!isAlive())
            return;
        removeSavedPage (address);
        statusSink.setStatus ("Removed saved page");
    };
    panel->onNewFolder = [this, isAlive] (const juce::String& typed)
    { return isAlive() ? newBookmarkFolder (typed) : juce::String(); };
    panel->onRenameFolder = [this, isAlive] (const juce::String& oldName, const juce::String& typed)
    { return isAlive() ? renameBookmarkFolder (oldName, typed) : juce::String(); };
    panel->onRemoveFolder = [this, isAlive] (const juce::String& name)
    {
        if (isAlive())
            removeBookmarkFolder (name);
    };
    panel->onMovePage = [this, isAlive] (const juce::String& address, const juce::String& folder)
    {
        if (isAlive())
            moveSavedPage (address, folder);
    };
    panel->onReportBug = [this, isAlive]
    {
        if (isAlive())
            copySupportAddress();
    };
    panel->onFolderOpened = [this, isAlive] (const juce::String& folder)
    {
        if (isAlive())
            openFolder = folder;
    };
    panel->onListChanged = [this, isAlive]
    {
        if (isAlive())
            refreshBookmarkPanel();
    };
    panel->setSupportAddress (supportAddress);
    panel->setItems (page::bookmarkItemsFrom (savedPages.get()), savedPages.get().folders);

    auto& box =
        juce::CallOutBox::launchAsynchronously (std::move (panel), savedPagesButton->getScreenBounds(), nullptr);
    box.setLookAndFeel (&host.getWindowComponent().getLookAndFeel());
    box.setArrowSize (8.0f);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    savedPagesCallOut = &box;
}

page::BookmarkPanel* BrowserControls::getBookmarkPanel() const
{
    auto* box = savedPagesCallOut.getComponent();
    if (box == nullptr)
        return nullptr;
    for (int i = box->getNumChildComponents(); --i >= 0;)
        if (auto* panel = dynamic_cast<page::BookmarkPanel*> (box->getChildComponent (i)))
            return panel;
    return nullptr;
}

void BrowserControls::refreshBookmarkPanel()
{
    if (auto* panel = getBookmarkPanel())
        panel->setItems (page::bookmarkItemsFrom (savedPages.get()), savedPages.get().folders);
}

void BrowserControls::dismissBookmarkPanel()
{
    auto* box = savedPagesCallOut.getComponent();
    if (box == nullptr)
        return;
    if (auto* panel = getBookmarkPanel())
    {
        panel->onOpenPage = nullptr;
        panel->onRemovePage = nullptr;
        panel->onNewFolder = nullptr;
        panel->onRenameFolder = nullptr;
        panel->onRemoveFolder = nullptr;
        panel->onMovePage = nullptr;
        panel->onReportBug = nullptr;
        panel->onFolderOpened = nullptr;
        panel->onListChanged = nullptr;
        panel->setLookAndFeel (nullptr);
    }
    box->setLookAndFeel (nullptr);
    // The modal manager owns the box; leaving the modal state lets it go.
    box->exitModalState (0);
    box->setVisible (false);
    savedPagesCallOut = nullptr;
}

void BrowserControls::copySupportAddress()
{
    juce::SystemClipboard::copyTextToClipboard (supportAddress);
    statusSink.setStatus (juce::String ("Copied email address: ") + supportAddress);
}

//==============================================================================
void BrowserControls::restoreSiteCrop()
{
    crop.restoreForSite();
}

void BrowserControls::resetPageCrop()
{
    crop.reset();
}
