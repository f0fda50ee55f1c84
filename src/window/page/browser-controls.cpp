#include "window/page/browser-controls.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "page/page-address.h"
#include "platform/page-host.h"
#include "ui/icons.h"
#include "ui/module-host.h"
#include "window/page/browser-pane-layout.h"
#include "window/page/page-controls.h"
#include "window/page/page-cropper.h"
#include "window/page/page-notice.h"
#include "window/page/saved-pages-panel.h"

#include <array>

namespace
{
const juce::Colour iconColour (0xff9197a1), fieldText (0xffe7e9ea), hintText (0xff9197a1);

// Letter keys arrive in either case depending on the modifiers held.
bool sameChord (const juce::KeyPress& key, const juce::KeyPress& chord)
{
    return chord.isValid() && key.getModifiers() == chord.getModifiers() &&
           juce::CharacterFunctions::toLowerCase ((juce::juce_wchar)key.getKeyCode()) ==
               juce::CharacterFunctions::toLowerCase ((juce::juce_wchar)chord.getKeyCode());
}
} // namespace

//==============================================================================
// The browser module's panel: the top row, the crop bar, the find row and the page
// area, where the page controls' view and home panel are placed once they exist.
class BrowserControls::Pane : public juce::Component, private juce::ComponentListener
{
public:
    explicit Pane (BrowserControls& c) : controls (&c) { setOpaque (true); }

    ~Pane() override { watch (nullptr, nullptr); }

    void detach()
    {
        watch (nullptr, nullptr);
        controls = nullptr;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }

    void resized() override
    {
        if (controls == nullptr)
            return;
        auto& c = *controls;
        auto& pages = c.pages;
        auto* home = pages.getHomePanel();
        auto* view = pages.getPageView();
        juce::Component* notice = pages.getPageNotice();
        adopt (home);
        adopt (view);
        adopt (notice);
        watch (home, notice);

        const bool homeShowing = home != nullptr && home->isVisible();
        const bool noticeShowing = !homeShowing && notice != nullptr && notice->isVisible();
        const auto r = layoutBrowserPane (getLocalBounds(), c.findShown, homeShowing);

        c.savePageButton->setBounds (r.savePage);
        c.savedPagesButton->setBounds (r.savedPages);
        c.addressField->setBounds (r.address);
        c.refreshButton->setBounds (r.refresh);
        c.backButton->setBounds (r.back);
        c.forwardButton->setBounds (r.forward);

        c.findField->setVisible (c.findShown);
        c.findField->setBounds (r.findField);
        const juce::Rectangle<int> findRects[] = {r.previous, r.next, r.close};
        for (size_t i = 0; i < 3; ++i)
        {
            c.findButtons[i].setVisible (c.findShown);
            c.findButtons[i].setBounds (findRects[i]);
        }

        c.cropper->setVisible (!r.cropBar.isEmpty());
        c.cropper->setBounds (r.cropBar);

        if (home != nullptr)
        {
            home->setBounds (r.pageArea);
            home->toFront (false);
        }
        if (notice != nullptr)
        {
            notice->setBounds (r.pageView);
            if (noticeShowing)
                notice->toFront (false);
        }
        if (view != nullptr)
        {
            view->setVisible (!homeShowing && !noticeShowing && !r.pageView.isEmpty());
            placePageView (*view, r.pageView);
        }
    }

private:
    void adopt (juce::Component* child)
    {
        if (child != nullptr && child->getParentComponent() != this)
            addChildComponent (child);
    }

    // The home panel's and the notice's visibility decide the page area, so the pane follows them.
    void watch (juce::Component* home, juce::Component* notice)
    {
        juce::Component* wanted[] = {home, notice};
        for (size_t i = 0; i < watched.size(); ++i)
        {
            if (wanted[i] == watched[i].getComponent())
                continue;
            if (auto* old = watched[i].getComponent())
                old->removeComponentListener (this);
            watched[i] = wanted[i];
            if (wanted[i] != nullptr)
                wanted[i]->addComponentListener (this);
        }
    }

    void componentVisibilityChanged (juce::Component&) override { resized(); }

    // The native page view never grows in the middle of a drag or a burst of
    // resizes (it would cover its neighbours); it shrinks at once.
    void placePageView (juce::Component& view, juce::Rectangle<int> target)
    {
        auto& splitter = controls->splitter;
        const auto step = growth.decide (view.getWidth(), target.getWidth(), splitter.settle, splitter.dragging);
        if (step != PageViewGrowth::Step::growLater)
        {
            view.setBounds (target);
            return;
        }
        view.setBounds (target.withWidth (view.getWidth()));
        if (splitter.dragging)
            return;
        const int generation = growth.nextGeneration();
        juce::Component::SafePointer<Pane> safe (this);
        juce::Timer::callAfterDelay (PageViewGrowth::settleDelayMs,
                                     [safe, generation]
                                     {
                                         if (safe == nullptr || safe->controls == nullptr ||
                                             !safe->growth.isCurrent (generation))
                                             return;
                                         safe->controls->splitter.settle = true;
                                         safe->resized();
                                     });
    }

    BrowserControls* controls;
    PageViewGrowth growth;
    std::array<juce::Component::SafePointer<juce::Component>, 2> watched;
};

//==============================================================================
BrowserControls::BrowserControls (PageControls& pagesToUse, const ClipList& clips, SettingsAccess& settingsToUse,
                                  StatusSink& statusToUse, ModuleHost& hostToUse, bool liveServicesToUse,
                                  Splitter splitterToUse, Links linksToUse)
    : pages (pagesToUse), clipList (clips), settings (settingsToUse), statusSink (statusToUse), host (hostToUse),
      liveServices (liveServicesToUse), splitter (splitterToUse), links (std::move (linksToUse)),
      savedPages (getLibraryFolder().getChildFile ("bookmarks.json"))
{
    savedPages.load();
    buildWidgets();

    auto newPane = std::make_unique<Pane> (*this);
    paneImpl = newPane.get();
    pane = newPane.get();
    for (juce::Component* c : {(juce::Component*)savePageButton.get(), (juce::Component*)savedPagesButton.get(),
                               (juce::Component*)addressField.get(), (juce::Component*)refreshButton.get(),
                               (juce::Component*)backButton.get(), (juce::Component*)forwardButton.get()})
        newPane->addAndMakeVisible (c);
    newPane->addChildComponent (*findField);
    for (auto& b : findButtons)
        newPane->addChildComponent (b);
    newPane->addChildComponent (*cropper);

    // Home and the wordmarks stand beside the browser row; the window layout
    // decides whether they show, as it does for the caption buttons.
    host.getWindowComponent().addChildComponent (*homeButton);
    host.getWindowComponent().addChildComponent (*wordmarks[0]);
    host.getWindowComponent().addChildComponent (*wordmarks[1]);
    wordmarks[1]->setVisible (true);
    for (auto& b : captionButtons)
        host.getWindowComponent().addChildComponent (*b);

    wireWidgets();
    wirePageControls();
    refreshStarIcon();
    host.installModulePanel (Module::browser, std::move (newPane));
}

BrowserControls::~BrowserControls()
{
    *alive = false;
    dismissBookmarkPanel();
    if (paneImpl != nullptr && pane != nullptr)
    {
        paneImpl->detach();
        pane->removeChildComponent (cropper.get());
        pane->removeChildComponent (addressField.get());
        pane->removeChildComponent (findField.get());
        for (auto& b : findButtons)
            pane->removeChildComponent (&b);
        for (auto* b :
             {savePageButton.get(), savedPagesButton.get(), refreshButton.get(), backButton.get(), forwardButton.get()})
            pane->removeChildComponent (b);
    }
    host.getWindowComponent().removeChildComponent (homeButton.get());
    for (auto& w : wordmarks)
        host.getWindowComponent().removeChildComponent (w.get());
    for (auto& b : captionButtons)
        host.getWindowComponent().removeChildComponent (b.get());

    pages.onPageShown = nullptr;
    pages.onAddressChanged = nullptr;
    pages.onLocationChanged = nullptr;
    pages.getAddressText = nullptr;
    pages.getStartAddress = nullptr;
}

void BrowserControls::buildWidgets()
{
    addressField = std::make_unique<AddressField>();
    addressField->setTextToShowWhenEmpty ("Search Google or a site", hintText);
    addressField->setFont (16.5f);
    addressField->setMultiLine (false);
    addressField->setReturnKeyStartsNewLine (false);
    addressField->setJustification (juce::Justification::centredLeft);
    addressField->setIndents (8, 0);
    addressField->setScrollbarsShown (false);

    findField = std::make_unique<FindField>();
    findField->setFont (14.5f);
    findField->setMultiLine (false);
    findField->setJustification (juce::Justification::centredLeft);
    findField->setIndents (8, 0);
    findField->setScrollbarsShown (false);
    findField->setTextToShowWhenEmpty ("Find on page", hintText);
    const char* findLabels[] = {"Previous", "Next", "Close"};
    for (size_t i = 0; i < 3; ++i)
        findButtons[i].setButtonText (findLabels[i]);

    homeButton = std::make_unique<IconButton> ("Home");
    homeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    homeButton->setOwnImages (recolourSvg ("varn-mark.svg", fieldText, false),
                              recolourSvg ("varn-mark.svg", juce::Colours::white, false));
    for (auto& w : wordmarks)
    {
        w = std::make_unique<Wordmark> (getProductNameString());
        w->setFont (juce::Font (15.0f, juce::Font::bold));
        w->setColour (juce::Label::textColourId, fieldText);
        w->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        w->setJustificationType (juce::Justification::centredLeft);
        w->setBorderSize ({});
    }

    backButton = std::make_unique<IconButton> ("Back");
    forwardButton = std::make_unique<IconButton> ("Forward");
    refreshButton = std::make_unique<IconButton> ("Refresh");
    savePageButton = std::make_unique<IconButton> ("Save page");
    savedPagesButton = std::make_unique<IconButton> ("Saved pages");
    backButton->setIcon ("chevron-left.svg", false, iconColour);
    forwardButton->setIcon ("chevron-right.svg", false, iconColour);
    refreshButton->setIcon ("rotate-cw.svg", false, iconColour);
    savedPagesButton->setIcon ("menu.svg", false, iconColour);
    // A click leaves the keyboard where it was: a button that kept it would take Enter.
    for (auto* b :
         {backButton.get(), forwardButton.get(), refreshButton.get(), savePageButton.get(), savedPagesButton.get()})
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
    }

    for (int kind = 0; kind < 3; ++kind)
        captionButtons[(size_t)kind] = std::make_unique<CaptionButton> (kind, host.getWindowComponent());

    cropper = std::make_unique<page::PageCropper> (crop);
}

void BrowserControls::wireWidgets()
{
    addressField->onTextChange = [this] { refreshStarIcon(); };
    addressField->onReturnKey = [this] { goToAddress(); };
    addressField->afterFocusLost = [this] { openDefaultSiteIfBlank(); };

    findField->onReturn = [this] { findOnPage (false); };
    findField->onShiftReturn = [this] { findOnPage (true); };
    findField->onEscape = [this] { clearPageSelection(); };
    findField->keyFilter = [this] (const juce::KeyPress& key) { return sameChord (key, findHotkey); };
    findButtons[0].onClick = [this] { findOnPage (true); };
    findButtons[1].onClick = [this] { findOnPage (false); };
    findButtons[2].onClick = [this] { clearPageSelection(); };
    host.hintOnHover (*findField, "Enter finds the next match. Shift+Enter finds the previous. Escape closes find.");

    backButton->onClick = [this] { pageGoBack(); };
    forwardButton->onClick = [this] { pageGoForward(); };
    refreshButton->onClick = [this] { reloadPage(); };
    savePageButton->onClick = [this] { starCurrentPage(); };
    savedPagesButton->onClick = [this] { showBookmarkPanel(); };
    host.hintOnHover (*savedPagesButton, "Saved pages, folders, and Report a bug.");
    homeButton->onClick = [this] { goHome(); };
    for (auto& w : wordmarks)
        w->onClick = [this] { goHome(); };

    for (int kind = 0; kind < 3; ++kind)
        captionButtons[(size_t)kind]->onClick = [this, kind] { captionClicked (kind); };

    crop.viewHeight = [this]
    {
        auto* view = pages.getPageView();
        return view != nullptr ? view->getHeight() : -1;
    };
    crop.currentHost = [this] { return page::siteHost (addressField->getText()); };
    crop.runScript = [this] (const juce::String& code)
    {
        if (hasPage())
            runScript (code, nullptr);
    };
    crop.showHint = [this] (const juce::String& text)
    {
        if (links.showStatusHint)
            links.showStatusHint (text);
    };
    crop.setStatus = [this] (const juce::String& text, StatusKind kind) { statusSink.setStatus (text, kind); };
    crop.onChanged = [this] { cropper->repaint(); };
    std::weak_ptr<bool> weakAlive = alive;
    crop.scheduleReapply = [this, weakAlive] (int generation, int delayMs)
    {
        juce::Timer::callAfterDelay (delayMs,
                                     [this, weakAlive, generation]
                                     {
                                         if (auto a = weakAlive.lock(); a != nullptr && *a)
                                             crop.reapply (generation);
                                     });
    };
    cropper->onHoverEnd = [this]
    {
        if (links.endStatusHint)
            links.endStatusHint();
    };
}

void BrowserControls::wirePageControls()
{
    if (!pages.onPageShown)
        pages.onPageShown = [this] (const juce::String& address, bool internal) { pageShown (address, internal); };
    if (!pages.onAddressChanged)
        pages.onAddressChanged = [this] (const juce::String& address) { followEngineAddress (address); };
    if (!pages.onLocationChanged)
        pages.onLocationChanged = [this] (const juce::String& address) { followEngineAddress (address); };
    if (!pages.getAddressText)
        pages.getAddressText = [this] { return addressField->getText().trim(); };
    if (!pages.getStartAddress)
        pages.getStartAddress = [this]
        {
            const auto start = firstPageUrl();
            if (addressField->getText().trim().isEmpty())
                showInField (start);
            return start;
        };
}

//==============================================================================
bool BrowserControls::hasPage() const
{
    return engine.runScript != nullptr || pages.getPageHost() != nullptr;
}

void BrowserControls::runScript (const juce::String& code, std::function<void (bool, const juce::String&)> done)
{
    if (engine.runScript != nullptr)
        engine.runScript (code, std::move (done));
    else if (auto* host = pages.getPageHost())
        host->runScript (code, std::move (done));
}

void BrowserControls::openInPage (const juce::String& url)
{
    const auto target = page::navigationTarget (url);
    if (target.isEmpty())
        return;
    if (engine.open != nullptr)
        engine.open (target);
    else if (liveServices)
        pages.openAddress (target);
}

juce::String BrowserControls::startUrl() const
{
    return page::startPageUrl (settings.getString ("startPage"));
}

juce::String BrowserControls::firstPageUrl() const
{
    const auto chosen = settings.getString ("startPage").trim();
    if (chosen.startsWithIgnoreCase ("http://") || chosen.startsWithIgnoreCase ("https://"))
        return startUrl();
    const auto last = settings.getString ("url").trim();
    return isRestorablePageUrl (last) ? last : startUrl();
}

void BrowserControls::showInField (const juce::String& text)
{
    addressField->setText (text, false);
    addressField->setCaretPosition (0);
}

bool BrowserControls::addressFieldHasFocus() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == addressField.get() || addressField->isParentOf (focused));
}

bool BrowserControls::isStartScreenShowing() const
{
    auto* home = pages.getHomePanel();
    return home != nullptr && home->isVisible();
}

void BrowserControls::hideStartScreen()
{
    if (auto* home = pages.getHomePanel(); home != nullptr && home->isVisible())
        home->setVisible (false);
    relayout();
}

void BrowserControls::relayout()
{
    if (paneImpl != nullptr && pane != nullptr)
        paneImpl->resized();
}

void BrowserControls::pageViewChanged()
{
    relayout();
}

//==============================================================================
juce::String BrowserControls::currentPageUrl() const
{
    return page::currentPageUrl (addressField->getText());
}

void BrowserControls::goToAddress()
{
    const auto text = addressField->getText().trim();
    if (text.isEmpty())
    {
        goHome();
        return;
    }
    const auto url = page::addressToUrl (text);
    if (page::navigationTarget (url).isEmpty())
    {
        statusSink.setStatus ("Could not open that address. Only http and https pages open here.", StatusKind::failure);
        return;
    }
    if (links.takeAddress && links.takeAddress (url))
    {
        // The page on screen stays, and the field names it again.
        if (const auto& shown = pages.getCurrentAddress();
            shown.startsWith ("http://") || shown.startsWith ("https://"))
            showInField (shown);
        return;
    }
    hideStartScreen();
    openInPage (url);
    if (links.addressOpened)
        links.addressOpened (url);
}

void BrowserControls::goHome()
{
    const auto start = startUrl();
    if (!page::homeNavigates (isStartScreenShowing(), addressField->getText(), start))
        return;
    if (findShown)
        clearPageSelection();
    showInField (start);
    refreshStarIcon();
    hideStartScreen();
    openInPage (start);
}

void BrowserControls::pageGoBack()
{
    if (engine.history != nullptr)
        engine.history (-1);
    else if (auto* host = pages.getPageHost())
        host->goBack();
}

void BrowserControls::pageGoForward()
{
    if (engine.history != nullptr)
        engine.history (1);
    else if (auto* host = pages.getPageHost())
        host->goForward();
}

void BrowserControls::reloadPage()
{
    if (isStartScreenShowing() || pages.retryFailedPage())
        return;
    if (engine.history != nullptr)
        engine.history (0);
    else if (auto* host = pages.getPageHost())
        host->reload();
}

void BrowserControls::followEngineAddress (const juce::String& address)
{
    if (follow.noteEngineAddress (address) && !addressFieldHasFocus())
        openDefaultSiteIfBlank();
}

void BrowserControls::openDefaultSiteIfBlank()
{
    switch (follow.decide (addressField->getText(), addressFieldHasFocus()))
    {
    case page::AddressFollow::Action::none:
        return;
    case page::AddressFollow::Action::showDefaultSite:
        showInField (page::defaultStartSite);
        hideStartScreen();
        refreshStarIcon();
        openInPage (page::defaultStartSite);
        return;
    case page::AddressFollow::Action::showAddress:
        showInField (follow.getLastPageAddress());
        saveLastPageUrl (follow.getLastPageAddress());
        hideStartScreen();
        refreshStarIcon();
        return;
    }
}

void BrowserControls::showClipPage (const juce::String& clipId)
{
    const auto* clip = clipList.find (clipId);
    if (clip == nullptr)
        return;
    const auto address = clip->pageUrl.trim();
    if (!(address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://")))
    {
        statusSink.setStatus ("That clip has no page to show.", StatusKind::failure);
        return;
    }
    const auto name = clip->name;
    if (links.showBrowser)
        links.showBrowser();
    hideStartScreen();
    addressField->setText (address, false);
    refreshStarIcon();
    openInPage (address);
    statusSink.setStatus ("Showing the page for " + name + ".");
}

void BrowserControls::revealClipFile (const juce::String& clipId)
{
    const auto* clip = clipList.find (clipId);
    if (clip == nullptr)
        return;
    const juce::File file (clip->savedFile.isNotEmpty() && juce::File::isAbsolutePath (clip->savedFile)
                               ? juce::File (clip->savedFile)
                               : juce::File());
    if (file == juce::File() || !file.existsAsFile())
    {
        statusSink.setStatus ("Save the clip first with Export > Single clip.", StatusKind::failure);
        return;
    }
    if (links.showFileInFolder)
        links.showFileInFolder (file);
}

void BrowserControls::pageShown (const juce::String& address, bool internal)
{
    if (!internal && address.isNotEmpty())
    {
        follow.noteEngineAddress (address);
        // What the user is typing is never overwritten.
        if (!addressFieldHasFocus())
            showInField (address);
        saveLastPageUrl (address);
    }
    refreshStarIcon();
    restoreSiteCrop();
    relayout();
}

//==============================================================================
void BrowserControls::openFindBar()
{
    if (isStartScreenShowing())
        return;
    findShown = true;
    relayout();
    if (findField->isShowing())
        findField->grabKeyboardFocus();
    findField->selectAll();
}

void BrowserControls::clearPageSelection()
{
    if (!findShown)
        return;
    findShown = false;
    findField->setVisible (false);
    for (auto& b : findButtons)
        b.setVisible (false);
    if (hasPage())
        runScript (page::clearSelectionScript(), nullptr);
    relayout();
}

void BrowserControls::findOnPage (bool backwards)
{
    if (!hasPage())
        return;
    const auto text = findField->getText();
    if (text.isEmpty())
    {
        statusSink.setStatus ("Type something to find on the page.", StatusKind::failure);
        return;
    }
    std::weak_ptr<bool> weakAlive = alive;
    runScript (page::findOnPageScript (text, backwards),
               [this, weakAlive] (bool ok, const juce::String& result)
               {
                   if (auto a = weakAlive.lock(); a == nullptr || !*a || isClosing())
                       return;
                   const bool found = page::findScriptFound (ok, result);
                   statusSink.setStatus (found ? "Found on the page." : "No matches on this page.",
                                         found ? StatusKind::news : StatusKind::failure);
               });
}

//==============================================================================
BrowserControls::WindowAction BrowserControls::captionAction (int kind, bool maximised)
{
    if (kind == 0)
        return WindowAction::minimise;
    if (kind == 1)
        return maximised ? WindowAction::restore : WindowAction::maximise;
    return WindowAction::quit;
}

void BrowserControls::captionClicked (int kind)
{
    auto* top = host.getWindowComponent().getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    bool maximised = false;
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top))
        maximised = window->isFullScreen();
    else if (peer != nullptr)
        maximised = peer->isFullScreen();

    const auto action = captionAction (kind, maximised);
    if (windowAction != nullptr)
    {
        windowAction (action);
        return;
    }
    if (peer == nullptr)
        return;
    applyWindowAction (action);
}

void BrowserControls::applyWindowAction (WindowAction action)
{
    auto* top = host.getWindowComponent().getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    auto* window = dynamic_cast<juce::ResizableWindow*> (top);
    switch (action)
    {
    case WindowAction::minimise:
        if (window != nullptr)
            window->setMinimised (true);
        else
            peer->setMinimised (true);
        break;
    case WindowAction::maximise:
    case WindowAction::restore:
        if (window != nullptr)
            window->setFullScreen (action == WindowAction::maximise);
        else
            peer->setFullScreen (action == WindowAction::maximise);
        break;
    case WindowAction::quit:
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        break;
    }
}
