#include "app/test-folders.h"
#include "main/main-window-test.h"
#include "window/page/browser-controls.h"
#include "window/page/page-controls.h"

#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "window/page/page-cropper.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The browser row in a main window of a fresh library folder: where the window puts its pane.
class BrowserRowWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
        main->setSize (1280, 800);
        if (auto* home = main->getPageControls().getHomePanel())
            home->setVisible (false);
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::BrowserControls& row() { return main->getBrowserControls(); }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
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
    EXPECT_EQ (row().getSavePageButton().getRight() + 4, row().getSavedPagesButton().getX());
    EXPECT_EQ (row().getForwardButton().getRight(), pane->getWidth());
    EXPECT_FALSE (row().getFindField().isVisible());

    // The home panel of the page controls covers the page area, and the crop bar goes while it shows.
    auto* home = main->getPageControls().getHomePanel();
    ASSERT_NE (home, nullptr);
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
    main->moveModuleToZone (Module::browser, 3);
    EXPECT_EQ (main->getModuleComponent (Module::browser), pane);
    EXPECT_GT (row().getAddressField().getWidth(), 0);
}
