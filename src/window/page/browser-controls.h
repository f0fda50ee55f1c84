#pragma once

#include "page/bookmarks-file.h"
#include "page/navigation.h"
#include "page/page-crop.h"

#include "ui/boxed-icon-button.h"
#include "ui/caption-button.h"
#include "ui/small-widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class ClipList;
class ModuleHost;
class PageControls;
class SettingsAccess;
class StatusSink;

namespace page
{
class BookmarkPanel;
class PageCropper;
} // namespace page

// The browser row (address, back, forward, refresh, saved pages), the find bar,
// the saved-pages panel, the page top crop and the caption buttons.
// Message thread.
class BrowserControls
{
public:
    using IconButton = ::BoxedIconButton;

    // The window's splitter beside the browser, which the native page view waits for: it
    // never grows while dragging is set, and settle asks it to take its width once.
    struct Splitter
    {
        const bool& dragging;
        bool& settle;
    };
    // What the browser row asks of the window and the other controls; an empty member is not wired.
    struct Links
    {
        std::function<void (const juce::String& text)> showStatusHint;
        std::function<void()> endStatusHint;
        std::function<void (const juce::String& url)> addressOpened; // an address opened from the field
        // An address from the field that is fetched instead of opened (a sound file in Direct
        // mode); true when it was taken.
        std::function<bool (const juce::String& url)> takeAddress;
        std::function<void()> showBrowser; // the browser pane shows
        std::function<void (const juce::File& file)> showFileInFolder;
        std::function<bool()> isClosing;
    };

    // Installs the browser module's panel through host and puts home, the wordmarks and the
    // caption buttons into the host's window; liveServices: the program's own window.
    BrowserControls (PageControls& pages, const ClipList& clips, SettingsAccess& settings, StatusSink& status,
                     ModuleHost& host, bool liveServices, Splitter splitter, Links links);
    ~BrowserControls();

    // --- navigation; each copes with a page host that does not run
    void goToAddress();
    void goHome();
    void pageGoBack();
    void pageGoForward();
    void reloadPage();
    // The address field's text as a page address; empty for none or an internal page.
    juce::String currentPageUrl() const;
    // The page engine reports its own current address (never a page script's claim).
    void followEngineAddress (const juce::String& address);
    void openDefaultSiteIfBlank();
    // After each page load: the field shows a web page's address, which is kept as
    // the page to reopen at the next start; the star and the site's crop follow.
    void pageShown (const juce::String& address, bool internal);
    bool isStartScreenShowing() const;
    // Whether a page engine runs, and running a script in its page (the result as text).
    bool hasPage() const;
    void runScript (const juce::String& code, std::function<void (bool, const juce::String&)> done);
    // The clip row menu: open the page a clip came from, or show its saved file.
    void showClipPage (const juce::String& clipId);
    void revealClipFile (const juce::String& clipId);

    // --- find on the page
    void openFindBar();
    void clearPageSelection();
    void findOnPage (bool backwards);
    bool isFindBarShown() const noexcept { return findShown; }
    // The chord of the "find" action; an invalid key press means none is set.
    void setFindHotkey (const juce::KeyPress& key) { findHotkey = key; }

    // --- saved pages (bookmarks.json in the library folder)
    bool isPageSaved (const juce::String& address) const;
    void addSavedPage (const juce::String& address, const juce::String& title);
    void removeSavedPage (const juce::String& address);
    void moveSavedPage (const juce::String& address, const juce::String& folder);
    juce::String newBookmarkFolder (const juce::String& typed);
    juce::String renameBookmarkFolder (const juce::String& oldName, const juce::String& typed);
    void removeBookmarkFolder (const juce::String& name);
    void starCurrentPage();
    void refreshStarIcon();
    void showBookmarkPanel();
    void refreshBookmarkPanel();
    void dismissBookmarkPanel();
    page::BookmarkPanel* getBookmarkPanel() const;
    const page::SavedPagesList& getSavedPages() const noexcept { return savedPages; }
    bool isStarLit() const noexcept { return starLit; }
    void copySupportAddress();

    // --- page top crop, remembered per site
    page::PageCrop& getPageCrop() noexcept { return crop; }
    void restoreSiteCrop();
    // The view reset: no crop for the page on screen, and none stored for its site.
    void resetPageCrop();

    // --- the pane. The page view and the home panel belong to the page controls
    // and may appear or go at any time: call this when they do (resizing the pane
    // also picks them up).
    void pageViewChanged();
    juce::Component* getPane() const noexcept { return pane.getComponent(); }
    AddressField& getAddressField() noexcept { return *addressField; }
    FindField& getFindField() noexcept { return *findField; }
    juce::TextButton& getFindButton (int index) noexcept { return findButtons[(size_t)index]; } // previous, next, close
    IconButton& getBackButton() noexcept { return *backButton; }
    IconButton& getForwardButton() noexcept { return *forwardButton; }
    IconButton& getRefreshButton() noexcept { return *refreshButton; }
    IconButton& getSavePageButton() noexcept { return *savePageButton; }
    IconButton& getSavedPagesButton() noexcept { return *savedPagesButton; }
    IconButton& getHomeButton() noexcept { return *homeButton; }
    Wordmark& getWordmark (int index) noexcept { return *wordmarks[(size_t)index]; }
    CaptionButton& getCaptionButton (int kind) noexcept { return *captionButtons[(size_t)kind]; }

    // What the caption buttons do to the window; tests replace it.
    enum class WindowAction
    {
        minimise,
        maximise,
        restore,
        quit
    };
    std::function<void (WindowAction)> windowAction;
    static WindowAction captionAction (int kind, bool windowMaximised);

    // The page engine as these controls drive it; an empty member falls back to
    // the running page host, so tests can watch what would reach the page.
    struct PageEngine
    {
        std::function<void (const juce::String& url)> open;
        std::function<void (int step)> history; // -1 back, +1 forward, 0 reload
        std::function<void (const juce::String& code, std::function<void (bool ok, const juce::String& result)> done)>
            runScript;
    };
    PageEngine engine;

    static constexpr const char* supportAddress = "support@varn.audio";

private:
    class Pane;

    void buildWidgets();
    void wireWidgets();
    void wirePageControls();
    void captionClicked (int kind);
    void applyWindowAction (WindowAction action);
    void showInField (const juce::String& text);
    void openInPage (const juce::String& url);
    void hideStartScreen();
    void relayout();
    bool addressFieldHasFocus() const;
    juce::String startUrl() const;
    // The first page of a start: a chosen start page, else the last page
    // visited, else the default site.
    juce::String firstPageUrl() const;

    bool isClosing() const { return links.isClosing && links.isClosing(); }

    PageControls& pages;
    const ClipList& clipList;
    SettingsAccess& settings;
    StatusSink& statusSink;
    ModuleHost& host;
    const bool liveServices;
    Splitter splitter;
    Links links;
    juce::Component::SafePointer<juce::Component> pane;
    Pane* paneImpl = nullptr;

    std::unique_ptr<AddressField> addressField;
    std::unique_ptr<FindField> findField;
    std::array<juce::TextButton, 3> findButtons;
    std::unique_ptr<IconButton> homeButton, backButton, forwardButton, refreshButton, savePageButton, savedPagesButton;
    std::array<std::unique_ptr<Wordmark>, 2> wordmarks;
    std::array<std::unique_ptr<CaptionButton>, 3> captionButtons;
    std::unique_ptr<page::PageCropper> cropper;

    page::AddressFollow follow;
    page::PageCrop crop;
    page::SavedPagesList savedPages;
    juce::String openFolder;
    juce::Component::SafePointer<juce::CallOutBox> savedPagesCallOut;
    juce::KeyPress findHotkey{'f', juce::ModifierKeys::commandModifier, 0};
    bool findShown = false;
    bool starLit = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (BrowserControls)
};
