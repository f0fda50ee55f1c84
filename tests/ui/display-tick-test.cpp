#include "rig/private-display.h"
#include "ui-test-helpers.h"
#include "ui/blinking-caret.h"
#include "ui/display-tick.h"
#include "ui/idle-mouse-poll.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// A tick on a clock the test moves by hand.
struct ManualTick
{
    double nowMs = 1000.0;
    DisplayTick tick{[this] { return nowMs; }};

    // One tick every frameMs for the given time.
    void run (double forMs, double frameMs = 16.0)
    {
        for (const double end = nowMs + forMs; nowMs + frameMs <= end + 1e-9;)
        {
            nowMs += frameMs;
            tick.dispatch();
        }
    }
};

// A client that records when it was called and may act inside its callback.
struct Recorder : DisplayTimer
{
    Recorder (ManualTick& m) : DisplayTimer (m.tick), manual (&m) {}
    explicit Recorder (DisplayTick& t) : DisplayTimer (t) {}

    void timerCallback() override
    {
        calls.push_back (manual != nullptr ? manual->nowMs : juce::Time::getMillisecondCounterHiRes());
        if (inside)
            inside (*this);
    }
    void shownAgain() override { ++shown; }

    using DisplayTimer::runOnlyWhileShowing;

    ManualTick* manual = nullptr;
    std::vector<double> calls;
    std::function<void (Recorder&)> inside;
    int shown = 0;
};

// Runs the message loop until the condition holds or five seconds pass; never a measure of time.
bool pumpUntil (const std::function<bool()>& done)
{
    for (int waited = 0; !done() && waited < 5000; waited += 20)
        uitest::pumpMessages (20);
    return done();
}

// A window on the desktop, as the main window is.
struct DesktopWindow : juce::Component
{
    DesktopWindow()
    {
        setSize (160, 90);
        addToDesktop (0);
        setVisible (true);
    }
    ~DesktopWindow() override { removeFromDesktop(); }
};
} // namespace

// With 16 ms frames, a client is called on the first frame at or after each multiple of its
// period from its start; a period below the frame calls on every frame.
TEST (DisplayTick, CallsEachClientOnTheFirstFrameAtOrAfterItsPeriod)
{
    for (const int period : {1, 16, 33, 50, 80, 100, 1000})
    {
        ManualTick m;
        Recorder client (m);
        const double start = m.nowMs;
        client.startTimer (period);
        m.run (3000.0);

        std::vector<double> expected;
        if (period <= 16)
            for (double t = start + 16.0; t <= start + 3000.0; t += 16.0)
                expected.push_back (t);
        else
            for (int n = 1;; ++n)
            {
                const double frame = start + 16.0 * std::ceil (n * period / 16.0);
                if (frame > start + 3000.0)
                    break;
                expected.push_back (frame);
            }
        EXPECT_EQ (client.calls, expected) << "period " << period;
    }
}

// A stall (a modal loop, a slow callback) gives one late call, not a burst that catches up.
TEST (DisplayTick, AStalledClientIsCalledOnceAndGoesOnFromThen)
{
    ManualTick m;
    Recorder client (m);
    client.startTimer (50);
    m.nowMs += 400.0;
    m.tick.dispatch();
    m.tick.dispatch();
    EXPECT_EQ (client.calls.size(), 1u);
    const double late = m.nowMs;
    m.run (100.0);
    EXPECT_EQ (client.calls, (std::vector<double>{late, late + 64.0}));
}

TEST (DisplayTick, CallbacksMayStopRestartDeleteAndStartOthers)
{
    ManualTick m;

    // Stops itself after two calls; never called again.
    Recorder once (m);
    once.inside = [] (Recorder& r)
    {
        if (r.calls.size() == 2)
            r.stopTimer();
    };
    once.startTimer (32);

    // Changes its own period from the second call on.
    Recorder slower (m);
    slower.inside = [] (Recorder& r)
    {
        if (r.calls.size() == 1)
            r.startTimer (96);
    };
    slower.startTimer (32);

    // Deletes a client that comes after it in the same tick, and itself later.
    auto victim = std::make_unique<Recorder> (m);
    auto killer = std::make_unique<Recorder> (m);
    int killerCalls = 0;
    killer->inside = [&] (Recorder& r)
    {
        ++killerCalls;
        victim.reset();
        if (r.calls.size() == 2)
            killer.reset(); // deletes the object running this callback
    };
    killer->startTimer (16);
    victim->startTimer (16);

    // Starts a new client from inside a callback; the new one waits its own period.
    Recorder late (m);
    Recorder starter (m);
    starter.inside = [&late] (Recorder& r)
    {
        if (r.calls.size() == 1)
            late.startTimer (48);
    };
    starter.startTimer (16);

    const double start = m.nowMs;
    m.run (320.0);

    EXPECT_EQ (once.calls, (std::vector<double>{start + 32.0, start + 64.0}));
    EXPECT_FALSE (once.isTimerRunning());
    EXPECT_EQ (slower.calls, (std::vector<double>{start + 32.0, start + 128.0, start + 224.0, start + 320.0}));
    EXPECT_EQ (slower.getTimerInterval(), 96);
    EXPECT_EQ (victim, nullptr);
    EXPECT_EQ (killer, nullptr);
    EXPECT_EQ (killerCalls, 2) << "a deleted client is not called again";
    ASSERT_FALSE (late.calls.empty());
    EXPECT_EQ (late.calls.front(), start + 16.0 + 48.0);
}

TEST (DisplayTick, AStoppedOrDeletedClientIsNeverCalledAndTheTickGoesIdle)
{
    ManualTick m;
    {
        Recorder client (m);
        client.startTimer (16);
        m.run (48.0);
        EXPECT_EQ (client.calls.size(), 3u);
        EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::timer) << "no window: the timer runs";
        client.stopTimer();
        m.run (48.0);
        EXPECT_EQ (client.calls.size(), 3u);
        EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::idle) << "nothing started: nothing runs";
        client.startTimer (16);
        EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::timer);
    }
    EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::idle) << "a deleted client stopped the tick";
    m.run (48.0); // nothing left to call
}

// The windows rest while no poller is faster than the rest poll, nothing is open and the user
// has been away for the input hold; a poller that settles slows to the rest poll and lets them.
TEST (DisplayTick, TheWindowsRestWhenNoPollerIsFastAndTheUserIsAway)
{
    ManualTick m;
    std::vector<bool> told;
    m.tick.onRestChanged = [&told] (bool atRest) { told.push_back (atRest); };

    Recorder meter (m);
    bool moving = false;
    meter.inside = [&moving] (Recorder& r) { r.settle (moving, 200); };
    meter.startTimer (33);
    EXPECT_FALSE (m.tick.isAtRest()) << "a fast poller holds the display's rate";
    m.run (400.0);
    EXPECT_EQ (meter.getTimerInterval(), DisplayTick::restPollMs) << "a quiet poller slows down";
    EXPECT_TRUE (m.tick.isAtRest());

    moving = true;
    m.run (200.0);
    EXPECT_EQ (meter.getTimerInterval(), 33) << "a change brings back the poller's period";
    EXPECT_FALSE (m.tick.isAtRest());

    meter.stopTimer();
    EXPECT_TRUE (m.tick.isAtRest()) << "with no poller left";
    m.tick.noteInput();
    EXPECT_FALSE (m.tick.isAtRest()) << "input wants the display's rate";
    m.run (DisplayTick::inputHoldMs - 100.0);
    EXPECT_FALSE (m.tick.isAtRest());
    m.run (DisplayTick::inputHoldMs);
    EXPECT_TRUE (m.tick.isAtRest()) << "the hold ran out";
    EXPECT_EQ (told, (std::vector<bool>{true, false, true, false, true}));
}

// The sources, on the real clock and the real message loop.
TEST (DisplayTick, WithNoWindowOneTimerAtTheDisplayRateRunsTheClients)
{
    DisplayTick tick;
    Recorder a (tick), b (tick);
    a.startTimer (33);
    b.startTimer (100);
    EXPECT_EQ (tick.getSource(), DisplayTick::Source::timer);
    EXPECT_GE (DisplayTick::timerRateHz(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return a.calls.size() >= 3 && b.calls.size() >= 2; }));
}

TEST (DisplayTick, AnAttachedWindowsVblankRunsTheClientsShownHiddenAndWithoutAPeer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    DisplayTick tick;
    Recorder client (tick);
    client.startTimer (16);
    auto window = std::make_unique<DesktopWindow>();
    tick.attachTo (window.get());
    EXPECT_EQ (tick.getSource(), DisplayTick::Source::vblank);
    EXPECT_TRUE (pumpUntil ([&] { return client.calls.size() >= 3; })) << "shown";

    window->setVisible (false);
    client.calls.clear();
    EXPECT_EQ (tick.getSource(), DisplayTick::Source::vblank);
    EXPECT_TRUE (pumpUntil ([&] { return client.calls.size() >= 3; })) << "hidden";

    window->removeFromDesktop(); // tells no listener; the peer's end is seen a moment later
    EXPECT_TRUE (pumpUntil ([&] { return tick.getSource() == DisplayTick::Source::timer; })) << "no peer: no vblank";
    client.calls.clear();
    EXPECT_TRUE (pumpUntil ([&] { return client.calls.size() >= 3; })) << "taken off the desktop";

    window->addToDesktop (0);
    EXPECT_EQ (tick.getSource(), DisplayTick::Source::vblank) << "back on the desktop";
    window.reset();
    EXPECT_EQ (tick.getSource(), DisplayTick::Source::timer) << "a deleted window is let go";
    client.calls.clear();
    EXPECT_TRUE (pumpUntil ([&] { return client.calls.size() >= 3; })) << "the window is gone";
}

// A gated poller is called only while its component shows: not before it is on a window, not
// while any parent is hidden, and on the first tick after it shows again.
TEST (DisplayTick, APollerOfAHiddenPanelIsNotCalled)
{
    ManualTick m;
    juce::Component outer, panel;
    outer.addAndMakeVisible (panel);
    Recorder poller (m);
    poller.runOnlyWhileShowing (panel);
    poller.startTimer (96);
    m.run (200.0);
    EXPECT_TRUE (poller.calls.empty()) << "not on a window yet";
    EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::idle);

    DesktopWindow window;
    window.addAndMakeVisible (outer);
    EXPECT_EQ (poller.shown, 1);
    const double shownAt = m.nowMs;
    m.run (200.0);
    EXPECT_EQ (poller.calls, (std::vector<double>{shownAt + 16.0, shownAt + 96.0, shownAt + 192.0}))
        << "brought up to date on the first tick, then every period";

    outer.setVisible (false);
    poller.calls.clear();
    m.run (1000.0);
    EXPECT_TRUE (poller.calls.empty()) << "a parent is hidden";
    EXPECT_TRUE (poller.isTimerRunning()) << "still started by its owner";
    EXPECT_EQ (m.tick.getSource(), DisplayTick::Source::idle);

    outer.setVisible (true);
    EXPECT_EQ (poller.shown, 2);
    m.run (16.0);
    EXPECT_EQ (poller.calls.size(), 1u);

    window.removeChildComponent (&outer);
    poller.calls.clear();
    m.run (500.0);
    EXPECT_TRUE (poller.calls.empty()) << "taken off the window";

    poller.stopTimer();
    window.addAndMakeVisible (outer);
    m.run (500.0);
    EXPECT_TRUE (poller.calls.empty()) << "shown but stopped";
    EXPECT_EQ (poller.shown, 2);
}

// JUCE's caret keeps a timer for every editor that ever had one; this one blinks only while its
// editor has the focus.
TEST (DisplayTick, ACaretBlinksOnlyWhileItsEditorHasTheFocus)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    // The keyboard focus follows the X server's: on a screen shared with other test processes,
    // another window can take it between two grabs.
    rig::PrivateDisplay display;
    DesktopWindow window;
    juce::TextEditor first, second;
    for (auto* editor : {&first, &second})
        window.addAndMakeVisible (*editor);
    first.setBounds (0, 0, 160, 30);
    second.setBounds (0, 40, 160, 30);
    first.setText ("abc");

    first.grabKeyboardFocus();
    ASSERT_TRUE (first.hasKeyboardFocus (true));
    auto caretOf = [] (juce::TextEditor& editor) -> BlinkingCaret*
    {
        BlinkingCaret* found = nullptr;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* caret = dynamic_cast<BlinkingCaret*> (child))
                    found = caret;
                walk (*child);
            }
        };
        walk (editor);
        return found;
    };
    auto* caret = caretOf (first);
    ASSERT_NE (caret, nullptr) << "the theme makes the caret";
    EXPECT_TRUE (caret->isBlinking());
    EXPECT_TRUE (caret->isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return !caret->isVisible(); })) << "it blinks";

    second.grabKeyboardFocus();
    ASSERT_TRUE (second.hasKeyboardFocus (true));
    EXPECT_FALSE (caret->isBlinking()) << "no focus: no timer";
    EXPECT_FALSE (caret->isVisible());
    ASSERT_NE (caretOf (second), nullptr);
    EXPECT_TRUE (caretOf (second)->isBlinking());

    first.grabKeyboardFocus();
    ASSERT_TRUE (first.hasKeyboardFocus (true));
    EXPECT_TRUE (caret->isBlinking()) << "focus back: it blinks again";
    EXPECT_FALSE (caretOf (second)->isBlinking());
}

// Every text editor keeps the Desktop polling the pointer; nothing needs the poll unless a menu
// is open or a button is held.
TEST (DisplayTick, TheDesktopPointerPollStopsWhenNothingNeedsIt)
{
    juce::Desktop::getInstance(); // made before the editor, so the editor is what starts the poll
    IdleMousePoll::stopWhenUnneeded();
    auto editor = std::make_unique<juce::TextEditor>();
    ASSERT_TRUE (IdleMousePoll::isDesktopPolling()) << "a text editor starts JUCE's pointer poll";

    {
        juce::Component modal;
        modal.enterModalState (false);
        EXPECT_FALSE (IdleMousePoll::stopWhenUnneeded()) << "an open menu is modal and follows the pointer";
        EXPECT_TRUE (IdleMousePoll::isDesktopPolling());
        modal.exitModalState (0);
    }
    uitest::pumpMessages (20); // the modal manager lets go of the component

    EXPECT_TRUE (IdleMousePoll::stopWhenUnneeded());
    EXPECT_FALSE (IdleMousePoll::isDesktopPolling());

    editor.reset();
    auto another = std::make_unique<juce::TextEditor>();
    EXPECT_TRUE (IdleMousePoll::isDesktopPolling()) << "a new editor starts it again";
    IdleMousePoll checker;
    EXPECT_TRUE (pumpUntil ([] { return !IdleMousePoll::isDesktopPolling(); })) << "the checker stops it again";
}
