#include "ui/queued-window-events.h"

#include "queued-click.h"
#include "ui-test-helpers.h"

#include <cstdlib>
#include <iostream>

namespace
{
struct Clicks : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    int downs = 0, ups = 0;
};

} // namespace

// Events that sit in the display connection's queue, with nothing on its socket, reach the
// window within a few frames once the watch runs; before it, they wait there.
TEST (QueuedWindowEvents, AClickLeftInTheQueueReachesTheWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    Clicks window;
    window.setSize (200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    uitest::pumpMessages (300);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // What the window's own start left there (its mapping's replies) may wait too.
    const int before = queuedWindowEvents::waiting();
    queueClick (*peer, 50, 40);
    EXPECT_EQ (queuedWindowEvents::waiting(), before + 2);
    uitest::pumpMessages (300);
    // The loop does not look into the queue: the click waits there, unless another event (a
    // paint's completion on a busy machine) woke the loop meanwhile.
    if (window.ups == 0)
        EXPECT_EQ (queuedWindowEvents::waiting(), before + 2);
    else
        std::cout << "Another event took the queued click before the watch started" << std::endl;
    const int upsBefore = window.ups;

    queuedWindowEvents::keepMoving();
    const auto start = juce::Time::getMillisecondCounter();
    while (window.ups == 0 && juce::Time::getMillisecondCounter() - start < 2000)
        uitest::pumpMessages (5);
    EXPECT_EQ (window.downs, 1);
    EXPECT_EQ (window.ups, 1);
    EXPECT_EQ (queuedWindowEvents::waiting(), 0);
    if (upsBefore == 0)
        std::cout << "The queued click reached the window " << (juce::Time::getMillisecondCounter() - start)
                  << " ms after the watch started" << std::endl;

    // And again while it runs: no other event wakes the loop this time.
    queueClick (*peer, 60, 40);
    const auto again = juce::Time::getMillisecondCounter();
    while (window.ups == 1 && juce::Time::getMillisecondCounter() - again < 2000)
        uitest::pumpMessages (5);
    EXPECT_EQ (window.ups, 2);
    std::cout << "A second queued click reached it after " << (juce::Time::getMillisecondCounter() - again) << " ms"
              << std::endl;
    window.removeFromDesktop();
}
