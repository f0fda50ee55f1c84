#include "../../rig/timing.h"
#include "platform/x11-atoms.h"
#include "window/app/display-rate.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <optional>

namespace
{
// A shown window, and how many times it is asked to repaint for the display.
struct ShownWindow
{
    ShownWindow()
    {
        window.setSize (200, 100);
        window.addToDesktop (0);
        window.setVisible (true);
        settle();
    }
    ~ShownWindow() { window.removeFromDesktop(); }

    // Lets the window take in what it was told (it reads its rate as its events come).
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (200); }

    int vblanksInASecond()
    {
        ticks = 0;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        return ticks;
    }

    juce::Component window;
    int ticks = 0;
    juce::VBlankAttachment attachment{&window, [this] { ++ticks; }};
};

int vblanksInASecond()
{
    ShownWindow shown;
    return shown.vblanksInASecond();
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

// At rest every window's vblank, which JUCE runs for as long as the window lives, slows to the
// rest rate, and comes back to the display's rate when the windows are wanted again.
TEST (DisplayRate, WindowsAtRestTickAtTheRestRateAndAtTheDisplaysRateAgainAfter)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    setFallbackRefreshRate (defaultFallbackRefreshHz);
    const auto own = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->verticalFrequencyHz;
    ShownWindow shown;

    setWindowsAtRest (true, 10.0);
    EXPECT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->verticalFrequencyHz, 10.0);
    ShownWindow::settle();
    const int atRest = shown.vblanksInASecond();
    EXPECT_GT (atRest, 0) << "a window at rest still draws";
    EXPECT_LE (atRest, 14) << "the window goes on at its display's rate";

    setWindowsAtRest (false, 10.0);
    EXPECT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->verticalFrequencyHz, own);
    ShownWindow::settle();
    const double lateBefore = rig::processRunDelayMs();
    const int wanted = shown.vblanksInASecond();
    const double late = rig::processRunDelayMs() - lateBefore;
    if (wanted <= 2 * atRest && late > 100.0)
        GTEST_SKIP() << wanted << " vblanks in a second while this process waited " << late << " ms for a core";
    EXPECT_GT (wanted, 2 * atRest) << "the window stays at the rest rate";
}

namespace
{
std::optional<double>& primaryRate()
{
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
    return displays.getReference (0).verticalFrequencyHz;
}
} // namespace

// A rate that names none (XRandR gives NaN for a mode with no dot clock) takes the fallback, as
// an absent one does; a real one is kept.
TEST (DisplayRate, ADisplayRateOfNaNZeroOrNoneTakesTheFallback)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const auto reported = primaryRate();
    const struct
    {
        std::optional<double> read;
        double expected;
    } cases[] = {{std::nullopt, 50.0},
                 {std::numeric_limits<double>::quiet_NaN(), 50.0},
                 {0.0, 50.0},
                 {std::numeric_limits<double>::infinity(), 50.0},
                 {75.0, 75.0}};
    for (const auto& c : cases)
    {
        primaryRate() = c.read;
        setFallbackRefreshRate (50.0);
        EXPECT_EQ (primaryRate(), c.expected) << "read " << c.read.value_or (-1.0);
    }
    primaryRate() = reported;
    setFallbackRefreshRate (defaultFallbackRefreshHz);
}

// A window on a 100 Hz display runs its vblank every 10 ms, and JUCE alone never moved it to a
// rest rate of 10 Hz (it compares the interval in ms with the rate in Hz); at rest it ticks ten
// times a second all the same, and a hundred again after.
TEST (DisplayRate, AWindowOnA100HzDisplayRestsAtTenHz)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const auto reported = primaryRate();
    primaryRate() = 100.0;
    {
        ShownWindow shown;
        setWindowsAtRest (true, 10.0);
        const int atRest = shown.vblanksInASecond();
        EXPECT_GT (atRest, 0);
        EXPECT_LE (atRest, 14) << "the window goes on at 100 Hz";

        setWindowsAtRest (false, 10.0);
        EXPECT_EQ (primaryRate(), 100.0);
        const double lateBefore = rig::processRunDelayMs();
        const int wanted = shown.vblanksInASecond();
        const double late = rig::processRunDelayMs() - lateBefore;
        if (wanted <= 50 && late > 100.0)
            GTEST_SKIP() << wanted << " vblanks in a second while this process waited " << late << " ms for a core";
        EXPECT_GT (wanted, 50) << "the window stays at the rest rate";
    }
    primaryRate() = reported;
    setFallbackRefreshRate (defaultFallbackRefreshHz);
}
