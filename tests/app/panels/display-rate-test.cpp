#include "app/panels/display-rate.h"
#include "platform/x11-atoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// How many times a shown window is asked to repaint for the display in a second.
int vblanksInASecond()
{
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    int ticks = 0;
    juce::VBlankAttachment attachment (&window, [&ticks] { ++ticks; });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // the window settles
    ticks = 0;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    window.removeFromDesktop();
    return ticks;
}
} // namespace

// A display that reports no rate (Xvfb reports none) gets the chosen one, not JUCE's 100 Hz; a
// display that reports its own keeps it.
TEST (DisplayRate, AWindowOnADisplayWithNoRateRepaintsAtTheChosenRate)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms(); // as the program does: a bare X server has none of them yet
    juce::ScopedJuceInitialiser_GUI gui;
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto reported = display->verticalFrequencyHz;

    setFallbackRefreshRate (defaultFallbackRefreshHz);
    if (reported.has_value() && *reported >= 1.0)
    {
        EXPECT_EQ (display->verticalFrequencyHz, reported) << "a rate the display reports is kept";
        return;
    }
    EXPECT_EQ (display->verticalFrequencyHz, defaultFallbackRefreshHz);
    // A busy machine repaints less often, never more: 100 a second is the fault.
    const int ticks = vblanksInASecond();
    EXPECT_GT (ticks, 0);
    EXPECT_LE (ticks, 72) << "the window repaints at the display's fallback of 100 Hz";
}
