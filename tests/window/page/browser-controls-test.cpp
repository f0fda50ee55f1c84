/*
 * Tests the browser row, from address field and find bar to crop bar and saved pages, with no web
 * page behind it. The fixture swaps the row's engine for recorders: addresses, history steps and
 * scripts land in lists, and a script's callback waits in pending until a test answers it through
 * answerLast. Tests speak for the page by calling the callbacks of the page controls, such as
 * onAddressChanged, then read the field, the status text and the lists. Posted clicks need
 * browserRowPump to run before their effects can be checked.
 */
#include "window/page/browser-controls.h"
#include "window/page/page-controls.h"

#include "app/folders.h"
#include "app/life-steps.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "clips/clip-list.h"
#include "page/page-address.h"
#include "page/start-page.h"
#include "platform/x11-atoms.h"
#include "rig/memory-settings.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "ui/module-host.h"
#include "window/page/page-cropper.h"
#include "window/page/saved-pages-panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// Builds a left-button event so that a component's mouse methods can be called directly. The press
// began at `downAt`, so a drag is the distance from there to `at`; a plain press passes the same
// point twice.
juce::MouseEvent browserRowEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, clicks, false);
}

void browserRowPump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// The window as the browser row sees it: the browser module's panel fills it.
struct RowWindow final : juce::Component, ModuleHost
{
    void installModulePanel (int module, std::unique_ptr<juce::Component> newPanel) override
    {
        EXPECT_EQ (module, Module::browser);
        panel = std::move (newPanel);
        addAndMakeVisible (*panel);
        // The fixture sizes the window before it builds the row, so no later resize would come to
        // give the panel its bounds.
        resized();
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return *this; }
    void resized() override
    {
        if (panel != nullptr)
            panel->setBounds (getLocalBounds());
    }

    std::unique_ptr<juce::Component> panel;
};

// The browser row on page controls without a page host, in a fresh library folder, whose
// page engine is a recorder: what would reach the page is kept, and scripts answer what the
// test says. No main window.
class BrowserControlsTest : public ::testing::Test
{
protected:
    using Done = std::function<void (bool, const juce::String&)>;

    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, with both
        // pointers null.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        // The folders are redirected before the page controls and the row exist, so what these
        // store goes into the temporary folder and a test starts without saved pages.
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        window.setSize (1000, 700);
        pageControls =
            std::make_unique<PageControls> (clips, pool, pool, settings, status, steps, false, PageControls::Links{});
        browser =
            std::make_unique<BrowserControls> (*pageControls, clips, settings, status, window, false,
                                               BrowserControls::Splitter{dragging, settle}, BrowserControls::Links{});

        auto& engine = row().engine;
        engine.open = [this] (const juce::String& url) { opened.add (url); };
        engine.history = [this] (int step) { history.push_back (step); };
        // A script sent without a callback is recorded but leaves nothing to answer, so scripts
        // can grow longer than pending.
        engine.runScript = [this] (const juce::String& code, Done done)
        {
            scripts.add (code);
            if (done != nullptr)
                pending.push_back (std::move (done));
        };
        // While the home panel is visible the row counts as showing the start screen, and then
        // reloading and the find bar do nothing.
        if (auto* home = pages().getHomePanel())
            home->setVisible (false);
    }

    void TearDown() override
    {
        // The row was built on the page controls, so it goes first. The system's folder bases come
        // back once both are gone.
        browser.reset();
        pageControls.reset();
        setFolderBases (platform::systemFolderBases());
    }

    BrowserControls& row() { return *browser; }
    PageControls& pages() { return *pageControls; }

    // Return in the address field is delivered as a message, as in the window.
    void pressReturn (const juce::String& text)
    {
        auto& field = row().getAddressField();
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        browserRowPump (30);
    }

    void answerLast (bool ok, const juce::String& result)
    {
        ASSERT_FALSE (pending.empty());
        // The callback leaves the list before it is called, since an answer may lead the row to
        // run another script, which would add to pending.
        auto done = std::move (pending.back());
        pending.pop_back();
        done (ok, result);
    }

    // Declared first, so JUCE is up before the other members are built and shuts down after they
    // are gone. The temporary folder comes next, so it outlives the objects that write to it.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    ClipList clips;
    juce::ThreadPool pool{1};
    MemorySettings settings;
    StatusRecord status;
    LifeSteps steps;
    bool dragging = false, settle = false;
    RowWindow window;
    std::unique_ptr<PageControls> pageControls;
    std::unique_ptr<BrowserControls> browser;
    juce::StringArray opened, scripts;
    std::vector<int> history;
    std::vector<Done> pending;
};
} // namespace

TEST_F (BrowserControlsTest, AddressFieldShowsTheEnginesAddress)
{
    auto& field = row().getAddressField();
    // The callback has to be in place once the row is built; calling it plays the engine reporting
    // a new address.
    ASSERT_TRUE (pages().onAddressChanged != nullptr);
    pages().onAddressChanged ("https://a.example/page");
    EXPECT_EQ (field.getText(), "https://a.example/page");

    // Blank and built-in pages change nothing.
    pages().onAddressChanged ("about:blank");
    pages().onLocationChanged (getBackendResourceRoot() + "index.html");
    EXPECT_EQ (field.getText(), "https://a.example/page");

    // The page's in-page moves arrive as the engine's own address too.
    pages().onLocationChanged ("https://a.example/other#x");
    EXPECT_EQ (field.getText(), "https://a.example/other#x");
    EXPECT_EQ (loadSessionObject()["url"].toString(), "https://a.example/other#x");
}

TEST_F (BrowserControlsTest, ReturnOpensOnlyAllowedAddresses)
{
    auto& field = row().getAddressField();
    pressReturn ("example.com/x");
    EXPECT_EQ (opened.joinIntoString ("|"), "https://example.com/x");

    // Each of these contains "://", so a check of the address's form alone would let them through;
    // the scheme has to decide. The count stays at 1, the address opened above.
    for (const juce::String refused : {"file:///etc/passwd", "javascript://alert(1)", "ftp://a.example/"})
    {
        pressReturn (refused);
        EXPECT_EQ (opened.size(), 1) << refused;
        EXPECT_EQ (status.last, "Could not open that address. Only http and https pages open here.");
    }

    // Only spaces: the start page, shown in the field.
    pressReturn ("   ");
    // This is the second address opened. goHome then leaves the count at 2, and the click with the
    // start screen up makes it 3.
    EXPECT_EQ (opened[opened.size() - 1], page::defaultStartSite);
    EXPECT_EQ (field.getText(), page::defaultStartSite);

    // Home again with the start page already shown does nothing; with the start screen up it navigates.
    row().goHome();
    EXPECT_EQ (opened.size(), 2);
    pages().getHomePanel()->setVisible (true);
    row().getHomeButton().triggerClick();
    browserRowPump (30);
    EXPECT_EQ (opened.size(), 3);
    EXPECT_FALSE (row().isStartScreenShowing());

    row().getBackButton().triggerClick();
    row().getForwardButton().triggerClick();
    row().getRefreshButton().triggerClick();
    browserRowPump (30);
    // -1 goes back, 1 goes forward and 0 reloads the current page.
    EXPECT_EQ (history, (std::vector<int>{-1, 1, 0}));
    pages().getHomePanel()->setVisible (true);
    row().reloadPage(); // nothing to reload under the start screen
    EXPECT_EQ (history.size(), 3u);
}

TEST_F (BrowserControlsTest, FindFieldKeysAndButtons)
{
    auto& find = row().getFindField();
    row().openFindBar();
    ASSERT_TRUE (row().isFindBarShown());
    EXPECT_TRUE (find.isVisible());
    EXPECT_TRUE (row().getFindButton (0).isVisible());

    find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (status.last, "Type something to find on the page.");
    EXPECT_TRUE (scripts.isEmpty());

    find.setText ("it's \"here\"");
    find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0));
    ASSERT_EQ (scripts.size(), 1);
    // The middle one of these three flags carries the direction, true for backwards with Shift
    // held; the flags beside it are the same both ways.
    EXPECT_TRUE (scripts[0].contains (",false,true,true,")) << scripts[0]; // backwards
    // The first argument says whether the script ran, the second is its value as text, so "true"
    // means found and "false" below means not found.
    answerLast (true, "true");
    EXPECT_EQ (status.last, "Found on the page.");

    find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (scripts[1].contains (",false,false,true,")) << scripts[1]; // forwards
    answerLast (true, "false");
    EXPECT_EQ (status.last, "No matches on this page.");

    row().getFindButton (0).triggerClick(); // Previous
    row().getFindButton (1).triggerClick(); // Next
    browserRowPump (30);
    ASSERT_EQ (scripts.size(), 4);
    EXPECT_TRUE (scripts[2].contains (",false,true,true,"));
    EXPECT_TRUE (scripts[3].contains (",false,false,true,"));
    answerLast (false, "error");
    EXPECT_EQ (status.last, "No matches on this page.");

    // The find chord inside the field selects the text and types nothing.
    const auto text = find.getText();
    EXPECT_TRUE (find.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (find.getText(), text);
    EXPECT_EQ (find.getHighlightedText(), text);

    // Escape hides the bar and clears the page's selection; a second close does nothing.
    find.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (row().isFindBarShown());
    EXPECT_FALSE (find.isVisible());
    EXPECT_TRUE (scripts[scripts.size() - 1].contains ("removeAllRanges"));
    const int count = scripts.size();
    row().getFindButton (2).triggerClick();
    browserRowPump (30);
    EXPECT_EQ (scripts.size(), count);

    // Not under the start screen.
    pages().getHomePanel()->setVisible (true);
    row().openFindBar();
    EXPECT_FALSE (row().isFindBarShown());
}

TEST_F (BrowserControlsTest, CaptionButtonsActOnTheWindow)
{
    using Action = BrowserControls::WindowAction;
    std::vector<Action> actions;
    for (int kind = 0; kind < 3; ++kind)
    {
        EXPECT_FALSE (row().getCaptionButton (kind).isVisible());
        row().getCaptionButton (kind).triggerClick(); // no native window: nothing happens
    }
    // Delivers the three clicks while windowAction is still unset. Without this pump they would
    // arrive after it is set below and be recorded too, giving six actions instead of three.
    browserRowPump (30);

    row().windowAction = [&actions] (Action a) { actions.push_back (a); };
    for (int kind = 0; kind < 3; ++kind)
        row().getCaptionButton (kind).triggerClick();
    browserRowPump (30);
    EXPECT_EQ (actions, (std::vector<Action>{Action::minimise, Action::maximise, Action::quit}));
    // The middle button has two meanings: maximise, or restore when the second argument is true.
    EXPECT_EQ (BrowserControls::captionAction (1, true), Action::restore);
}

TEST_F (BrowserControlsTest, CropIsRememberedPerSiteAndReset)
{
    auto* pane = row().getPane();
    page::PageCropper* bar = nullptr;
    for (int i = 0; i < pane->getNumChildComponents(); ++i)
        if (auto* c = dynamic_cast<page::PageCropper*> (pane->getChildComponent (i)))
            bar = c;
    ASSERT_NE (bar, nullptr);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_EQ (bar->getHeight(), 5);

    // The host has a capital S here and is looked up as site.example below, so a crop is stored
    // under the host in lower case.
    pages().onAddressChanged ("https://Site.example/a");
    // The press is at y = 2 and the drag ends at y = 92. The crop is the distance moved, 90, not
    // the end position.
    const juce::Point<float> press (100.0f, 2.0f);
    bar->mouseDown (browserRowEvent (*bar, press, press));
    bar->mouseDrag (browserRowEvent (*bar, press + juce::Point<float> (0.0f, 90.0f), press));
    bar->mouseUp (browserRowEvent (*bar, press + juce::Point<float> (0.0f, 90.0f), press));
    EXPECT_EQ (row().getPageCrop().getCrop(), 90);
    EXPECT_EQ (status.last, "Hiding 90px at the top of this site. Double-click the bar to show it again.");
    EXPECT_EQ (page::loadSiteCrop ("site.example"), 90);
    EXPECT_TRUE (scripts[scripts.size() - 1].endsWith ("(90);"));

    // Another site starts uncropped; coming back restores the crop after the load.
    pages().onAddressChanged ("https://other.example/");
    pages().onPageShown ("https://other.example/", false);
    EXPECT_EQ (row().getPageCrop().getCrop(), 0);
    // A different path on the same host gets the crop back, as it belongs to the site and not to
    // the page.
    pages().onAddressChanged ("https://site.example/b");
    pages().onPageShown ("https://site.example/b", false);
    EXPECT_EQ (row().getPageCrop().getCrop(), 90);

    row().resetPageCrop();
    EXPECT_EQ (row().getPageCrop().getCrop(), 0);
    // The reset has to clear the stored value too, or the next visit would bring the crop back.
    EXPECT_EQ (page::loadSiteCrop ("site.example"), 0);
    EXPECT_TRUE (scripts[scripts.size() - 1].endsWith ("(0);"));
}

// A click on the star (or its neighbours) leaves the keyboard where it was: a star that kept
// it would save or forget the page at the next Enter, wherever the user clicked since.
TEST_F (BrowserControlsTest, TheStarTakesNoKeyboardFocusFromAClick)
{
    auto& star = row().getSavePageButton();
    EXPECT_FALSE (star.getWantsKeyboardFocus());
    EXPECT_FALSE (star.getMouseClickGrabsKeyboardFocus());
    // A component can take the focus only while it is on screen, so the star is lent to a visible
    // window. Without one the focus check below would hold whatever the star's settings were.
    juce::Component window;
    window.setBounds (0, 0, 200, 100);
    window.addAndMakeVisible (star);
    window.addToDesktop (0);
    window.setVisible (true);
    star.grabKeyboardFocus();
    EXPECT_FALSE (star.hasKeyboardFocus (false));
    // The row still owns the star, so it is taken out before the local window goes.
    window.removeChildComponent (&star);
}

TEST_F (BrowserControlsTest, StarSavesWithThePagesTitleAndTheFileFollows)
{
    row().getSavePageButton().triggerClick();
    browserRowPump (30);
    EXPECT_EQ (status.last, "Open a page to save it");

    pages().onAddressChanged ("https://a.example/song");
    row().starCurrentPage();
    // Saving waits for the page: the star sends a script that asks for address and title, and the
    // page is saved when the answer comes.
    ASSERT_EQ (pending.size(), 1u);
    // The page answers for itself; the host hands the text back as a JSON string.
    answerLast (true, juce::JSON::toString (R"({"u":"https://a.example/song","t":"A song"})"));
    EXPECT_EQ (status.last, "Saved page");
    EXPECT_TRUE (row().isStarLit());
    const auto file = getLibraryFolder().getChildFile ("bookmarks.json");
    const auto onDisk = juce::JSON::parse (file);
    EXPECT_EQ (onDisk["pages"][0]["title"].toString(), "A song");

    // A page claiming another address gives no title.
    pages().onAddressChanged ("https://b.example/");
    EXPECT_FALSE (row().isStarLit());
    row().starCurrentPage();
    answerLast (true, juce::JSON::toString (R"({"u":"https://evil.example/","t":"Spoofed"})"));
    // New pages go to the front, so index 0 is b.example. It is saved all the same, with an empty
    // title.
    EXPECT_EQ (row().getSavedPages().get().pages[0].title, "");

    // Starring the same page in other letter case removes it.
    row().getAddressField().setText ("HTTPS://A.EXAMPLE/song/");
    browserRowPump (30); // the star follows every change of the text
    EXPECT_TRUE (row().isStarLit());
    row().starCurrentPage();
    EXPECT_EQ (status.last, "Removed saved page");
    EXPECT_FALSE (row().isPageSaved ("https://a.example/song"));

    // With the panel showing a folder, a new page goes into it.
    EXPECT_EQ (row().newBookmarkFolder ("Loops"), "Loops");
    row().showBookmarkPanel();
    auto* panel = row().getBookmarkPanel();
    ASSERT_NE (panel, nullptr);
    // The folder and b.example; a.example was removed above.
    EXPECT_EQ (panel->getRows().size(), 2u);
    panel->leftClickRow (0, 40); // the folder
    EXPECT_EQ (panel->getOpenFolder(), "Loops");
    pages().onAddressChanged ("https://c.example/");
    row().addSavedPage ("https://c.example/", "C");
    EXPECT_EQ (status.last, "Saved page in Loops");
    EXPECT_EQ (panel->getRows().size(), 1u); // the open panel got the new list
    row().dismissBookmarkPanel();
    EXPECT_EQ (row().getBookmarkPanel(), nullptr);
    // With the panel gone no folder is open, so this page is saved outside Loops.
    row().addSavedPage ("https://d.example/", "D");
    EXPECT_EQ (status.last, "Saved page");
}

TEST_F (BrowserControlsTest, ClipPageAndClipFile)
{
    // The first clip's address has spaces around it, which are trimmed before it opens; the
    // second's is not http or https and counts as no page. Neither clip is given a sound file,
    // which the last check relies on.
    ClipRecord withPage;
    withPage.id = "cap-1";
    withPage.name = "Kick";
    withPage.pageUrl = "  https://src.example/p ";
    ClipRecord without;
    without.id = "cap-2";
    without.name = "Snare";
    without.pageUrl = "file:///home/x.html";
    clips.editRecords().push_back (withPage);
    clips.editRecords().push_back (without);

    row().showClipPage ("cap-1");
    EXPECT_EQ (opened.joinIntoString ("|"), "https://src.example/p");
    EXPECT_EQ (row().getAddressField().getText(), "https://src.example/p");
    EXPECT_EQ (status.last, "Showing the page for Kick.");

    row().showClipPage ("cap-2");
    EXPECT_EQ (status.last, "That clip has no page to show.");
    EXPECT_EQ (opened.size(), 1);
    row().showClipPage ("gone"); // an unknown id does nothing
    EXPECT_EQ (status.last, "That clip has no page to show.");

    row().revealClipFile ("cap-1");
    EXPECT_EQ (status.last, "Save the clip first with Export > Single clip.");
}
