#include "desktop-window-test.h"
#include "lost-expose.h"
#include "main/main-component-controls.h"
#include "ui/module-table.h"

#include "platform/x11-window-image.h"

#include <cstdlib>

namespace
{
// The menu bar of the program's own window on a display of the test's own, read back from the
// screen as the display shows it.
class MenuWindowTest : public DesktopWindowTest
{
protected:
    // The window's pixels in an area of the window, as the screen shows them (a menu over the
    // window included).
    juce::Image screenArea (juce::Rectangle<int> area)
    {
        const auto pixels = platform::readWindowPixels ((unsigned long)window->getPeer()->getNativeHandle());
        juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const int px = area.getX() + x, py = area.getY() + y;
                if (px >= 0 && py >= 0 && px < pixels.width && py < pixels.height)
                    image.setPixelAt (x, y, juce::Colour (pixels.argb[(size_t)(py * pixels.width + px)]));
            }
        return image;
    }

    // How many pixels of two images of one size differ by more than a rounding step.
    static int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                n += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                                 std::abs (p.getBlue() - q.getBlue()) >
                             6
                         ? 1
                         : 0;
            }
        return n;
    }

    void keepShot (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TUNDREL_MENU_SCREENSHOTS", {});
        if (folder.isEmpty())
            return;
        juce::File (folder).createDirectory();
        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    struct Menu
    {
        juce::Rectangle<int> covered; // in the window's coordinates
        juce::Image shown;            // the screen there while the menu was open
    };

    // Opens View, walks down to Arrangement with the keys and chooses it.
    Menu chooseViewArrangement()
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
        EXPECT_NE (bar, nullptr);
        if (bar == nullptr)
            return {};
        // A menu stays open only while a component of the program has the keyboard focus.
        window->toFront (true);
        main->grabKeyboardFocus();
        EXPECT_TRUE (waitFor ([] { return juce::Process::isForegroundProcess(); }));
        EXPECT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        // Without a window manager the focus can move under the menu and close it at once; it is
        // opened again then.
        juce::Component::SafePointer<juce::Component> popup;
        for (int attempt = 0; attempt < 5 && popup == nullptr; ++attempt)
        {
            bar->showMenu (2);
            waitFor (
                [&]
                {
                    popup = juce::Component::getCurrentlyModalComponent();
                    return popup != nullptr && popup->isShowing();
                });
            pump (200); // the menu is drawn on the screen
        }
        EXPECT_NE (popup.getComponent(), nullptr) << "the menu closes by itself";
        if (popup == nullptr)
            return {};
        Menu menu{window->getLocalArea (nullptr, popup->getScreenBounds()), {}};
        menu.shown = screenArea (menu.covered);
        keepShot (screenArea (window->getLocalBounds()), "menu-open");

        // Nine areas, then Modular mode, Tooltips and Arrangement (the separator is skipped).
        auto* peer = window->getPeer();
        for (int i = 0; i < 12; ++i)
        {
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
            pump (10);
        }
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // The menu's window goes in the modal callback. The display's word of what that uncovered
        // can be read off the connection by a call with a reply (the menu bar's pointer query,
        // the repaint's wait for the last image) and then wait there unread until the next event
        // from the display; here it is lost outright, so that only the window's own paint shows
        // the window again.
        for (int i = 0; i < 5000 && popup != nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        EXPECT_EQ (popup.getComponent(), nullptr) << "the menu did not close";
        loseExposures (*peer);
        pump (400);
        return menu;
    }
};
} // namespace

// Choosing View > Arrangement shows the arrangement and the window where the menu was, without
// the pointer passing over it.
TEST_F (MenuWindowTest, TheViewMenuGoesFromTheScreenWhenArrangementIsChosen)
{
    // The pointer rests outside the menu's area, so no hover paints it.
    mouse ({(float)width - 4.0f, (float)height - 4.0f}, {});
    pump (300);
    for (int round = 0; round < 4; ++round)
    {
        const bool wasShown = main->isModuleOpen (Module::arrange);
        // On a busy machine without a window manager the menu may close and open again under the
        // keys, which then choose nothing; it is walked again then.
        auto menu = chooseViewArrangement();
        for (int retry = 0; retry < 2 && !menu.covered.isEmpty() && main->isModuleOpen (Module::arrange) == wasShown;
             ++retry)
            menu = chooseViewArrangement();
        const auto covered = menu.covered;
        ASSERT_FALSE (covered.isEmpty());
        ASSERT_NE (main->isModuleOpen (Module::arrange), wasShown) << "round " << round;

        // What the window itself draws there now (the layout changed right of the menu's area)
        // reaches the screen once the window has painted it, which a loaded machine and its busy
        // display can hold back for a while; a window that never paints it fails.
        auto drawn = window->createComponentSnapshot (covered);
        int differing = differingPixels (screenArea (covered), drawn);
        for (int wait = 0; wait < 100 && differing >= covered.getWidth(); ++wait)
        {
            pump (100);
            drawn = window->createComponentSnapshot (covered);
            differing = differingPixels (screenArea (covered), drawn);
        }
        keepShot (screenArea (window->getLocalBounds()), "after-arrangement-" + juce::String (round));
        EXPECT_LT (differing, covered.getWidth()) << "round " << round;
        // While it was open the screen showed the menu there, not the window: the check sees it.
        EXPECT_GT (differingPixels (menu.shown, drawn), covered.getWidth()) << "round " << round;
    }
}
