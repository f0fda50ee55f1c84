/*
 * Checks how the browser row and its pane are laid out inside a real main window, without loading
 * a page. The fixture points the app at a temporary folder, builds the window, waits for its clip
 * list, and then swaps three engine hooks for recorders. Opened addresses, history steps and
 * scripts collect in the fixture, and a script's callback waits until a test answers it. The
 * window has to be destroyed before the folders are put back and before the fixture's own members
 * go, since the hooks point into the fixture.
 */
#include "app/test-folders.h"
#include "main/main-component-widgets.h"
#include "main/main-window-test.h"
#include "page/panels/browser-controls.h"
#include "page/panels/page-controls.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "page/saved-pages-panel.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
// Builds a left-button event with separate current and press positions, so a distance from the
// press can be given. The last argument leaves the "was dragged" flag false even when the two
// points differ, and both times are the same instant.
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
    // Runs the message loop in slices of 10 ms until the time is up, so it lasts the full time
    // even when no message is waiting.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// A main window in a fresh library folder whose page engine is a recorder:
// what would reach the page is kept, and scripts answer what the test says.
class BrowserRowWindowTest : public ::testing::Test
{
protected:
    using Done = std::function<void (bool, const juce::String&)>;

    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, with main still
        // null.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        // Must come before the main component is made, or it would start on the folder bases in
        // force until then.
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
        main->setSize (1280, 800);

        // The hooks are replaced after the window is built and its list is ready, so the recorders
        // start empty for the test.
        auto& engine = row().engine;
        engine.open = [this] (const juce::String& url) { opened.add (url); };
        engine.history = [this] (int step) { history.push_back (step); };
        engine.runScript = [this] (const juce::String& code, Done done)
        {
            scripts.add (code);
            // Scripts run without a callback are noted in scripts but add nothing here, so
            // positions in the two lists need not match.
            if (done != nullptr)
                pending.push_back (std::move (done));
        };
        // Starts each test with the page area uncovered; the home panel is shown again where a
        // test wants it.
        if (auto* home = main->getPageControls().getHomePanel())
            home->setVisible (false);
    }

    void TearDown() override
    {
        // The window goes first, while the test folders still apply, so nothing it does on closing
        // meets the system's folders.
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::BrowserControls& row() { return main->getBrowserControls(); }

    // Return in the address field is delivered as a message, as in the window.
    void pressReturn (const juce::String& text)
    {
        auto& field = row().getAddressField();
        field.setText (text);
        // The key goes straight to the field, so the window needs no keyboard focus.
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        browserRowPump (30);
    }

    void answerLast (bool ok, const juce::String& result)
    {
        ASSERT_FALSE (pending.empty());
        // Answers the newest waiting script first. The callback is taken off the list before it is
        // called, because it may run another script and so add to the same list.
        auto done = std::move (pending.back());
        pending.pop_back();
        done (ok, result);
    }

    // Declared first so that it is destroyed last, after the other members that need JUCE running.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
    juce::StringArray opened, scripts;
    std::vector<int> history;
    std::vector<Done> pending;
};
} // namespace

TEST_F (BrowserRowWindowTest, PaneTakesTheBrowserPlaceAndLaysOutItsRow)
{
    auto* pane = row().getPane();
    ASSERT_NE (pane, nullptr);
    EXPECT_EQ (pane->getParentComponent(), main.get()); // beside the work column
    EXPECT_TRUE (pane->isVisible());
    EXPECT_GT (pane->getWidth(), 200);
    auto& field = row().getAddressField();
    EXPECT_EQ (field.getParentComponent(), pane);
    EXPECT_GT (field.getWidth(), 0);
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Search Google or a site");
    // The two buttons sit 4 pixels apart: if the first ends at x = 100, the second starts at 104.
    EXPECT_EQ (row().getSavePageButton().getRight() + 4, row().getSavedPagesButton().getX());
    EXPECT_EQ (row().getForwardButton().getRight(), pane->getWidth());
    EXPECT_FALSE (row().getFindField().isVisible());

    // The home panel of the page controls covers the page area, and the crop bar goes while it shows.
    auto* home = main->getPageControls().getHomePanel();
    ASSERT_NE (home, nullptr);
    // The address field is a child of the same pane, so the edges compared below share one
    // coordinate system.
    EXPECT_EQ (home->getParentComponent(), pane);
    EXPECT_TRUE (row().isStartScreenShowing() == false);
    home->setVisible (true);
    EXPECT_TRUE (row().isStartScreenShowing());
    EXPECT_EQ (home->getY(), row().getAddressField().getBottom());
    EXPECT_EQ (home->getBottom(), pane->getHeight());
    for (int i = 0; i < pane->getNumChildComponents(); ++i)
        if (dynamic_cast<page::PageCropper*> (pane->getChildComponent (i)) != nullptr)
        {
            EXPECT_FALSE (pane->getChildComponent (i)->isVisible());
        }

    // In a side zone of the modular layout the pane is that module's panel and still lays itself out.
    main->setModularMode (true);
    // The same pane object must turn up as the module's panel: it is moved, not rebuilt, so the
    // row's controls go on working.
    main->moveModuleToZone (Module::browser, 3);
    EXPECT_EQ (main->getModuleComponent (Module::browser), pane);
    EXPECT_GT (row().getAddressField().getWidth(), 0);
}
