#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class DisplayTimer;

// One tick for every poller of the window, so the timer thread wakes once per screen frame
// instead of once for each poller: the attached window's vblank while that window has a peer,
// else one timer at the display's rate. It runs only while some client is started.
// It also says when the windows are at rest: no client polls faster than restPollMs, no menu or
// dialog is open, and the user has not touched the window for inputHoldMs. At rest the windows'
// own vblank (JUCE's, which runs for as long as a window lives) need only tick restRateHz times
// a second; whoever owns the windows applies that through onRestChanged. Message thread.
class DisplayTick : private juce::ComponentListener, private juce::FocusChangeListener
{
public:
    static constexpr int restRateHz = 10;
    // A poller's period at rest that every rest frame serves (a period rounds up to the frame); a
    // client that polls more often holds the display's rate.
    static constexpr int restPollMs = 1000 / restRateHz - 10;
    static constexpr int inputHoldMs = 2000; // the display's rate stays this long after the last input

    enum class Source
    {
        idle,   // no client is started
        vblank, // the attached window's vblank
        timer   // no window, or the window has no peer: a timer at the display rate
    };

    // clockMs: the time in ms that periods are measured on; the hi-res counter when empty.
    explicit DisplayTick (std::function<double()> clockMs = {});
    ~DisplayTick() override;

    // The tick every DisplayTimer joins unless it is given another.
    static DisplayTick& shared();

    // Takes the ticks from this window's vblank from now on; nullptr goes back to the timer.
    void attachTo (juce::Component* window);

    // Calls every client whose period has elapsed at the clock's present time. The sources call
    // it once per tick.
    void dispatch();

    Source getSource() const noexcept { return source; }
    // The rate of the timer used when no window gives the tick.
    static int timerRateHz();

    // Told (message thread) when the windows come to rest (true) or are wanted at the display's
    // rate again (false). While it is unset nothing is ever at rest.
    std::function<void (bool atRest)> onRestChanged;
    bool isAtRest() const noexcept { return atRest; }
    // Input the window's listeners do not hear (a text editor's keys move its caret): the display's
    // rate for inputHoldMs.
    void noteInput();
    // Called after each tick's clients: a look that is no poller, so it neither starts the tick
    // nor holds the display's rate.
    std::function<void()> afterEachTick;

private:
    friend class DisplayTimer;

    void add (DisplayTimer& client);
    void remove (DisplayTimer& client);
    double now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }
    void updateSource();
    void updateRest();
    bool wantsRest() const;
    void watchInputOf (juce::Component* topLevel);
    void componentParentHierarchyChanged (juce::Component&) override { updateSource(); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { noteInput(); }
    void componentBeingDeleted (juce::Component&) override { attachTo (nullptr); }
    // A window taken off the desktop says nothing to its listeners, but every peer that goes
    // triggers the desktop's focus callback.
    void globalFocusChanged (juce::Component*) override
    {
        updateSource();
        noteInput();
    }

    struct FallbackTimer : juce::Timer
    {
        explicit FallbackTimer (DisplayTick& t) : tick (t) {}
        void timerCallback() override { tick.dispatch(); }
        DisplayTick& tick;
    };

    // Hears the mouse over every window of the program and the keys nothing in the attached
    // window took.
    struct InputWatch : juce::MouseListener, juce::KeyListener
    {
        explicit InputWatch (DisplayTick& t) : tick (t) {}
        void mouseMove (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseEnter (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseExit (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseDown (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseDrag (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseUp (const juce::MouseEvent&) override { tick.noteInput(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { tick.noteInput(); }
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            tick.noteInput();
            return false;
        }
        bool keyStateChanged (bool, juce::Component*) override
        {
            tick.noteInput();
            return false;
        }
        DisplayTick& tick;
    };

    std::function<double()> clock;
    std::vector<DisplayTimer*> clients; // the started ones; a removed one is nulled while dispatching
    int dispatchDepth = 0;
    bool holes = false;
    Source source = Source::idle;
    juce::Component* window = nullptr;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    FallbackTimer timer{*this};
    InputWatch input{*this};
    juce::Component::SafePointer<juce::Component> watchedTop;
    double lastInputMs = -1.0e12;
    bool atRest = false;
    std::unique_ptr<DisplayTimer> holdWatch; // checks for rest while an input hold runs out

    JUCE_DECLARE_NON_COPYABLE (DisplayTick)
};

// A poller on the display tick, with juce::Timer's face: derive from it in place of juce::Timer.
// A client is called on the first tick at or after its period has elapsed, so a period rounds up
// to the display's frame. It may start, stop or change its period, or be deleted, inside its own
// callback; once stopped or deleted it is never called again. Message thread.
class DisplayTimer
{
public:
    explicit DisplayTimer (DisplayTick& tickToJoin = DisplayTick::shared());
    virtual ~DisplayTimer();

    virtual void timerCallback() = 0;

    // Calls every periodMs from now on (a period at or below the frame calls on every tick).
    void startTimer (int periodMs);
    void startTimerHz (int hz);
    void stopTimer();
    bool isTimerRunning() const noexcept { return timerPeriodMs > 0; }
    int getTimerInterval() const noexcept { return timerPeriodMs; }

    // While started, calls only while this component is showing: a hidden panel's poller costs
    // nothing. It is called on the first tick after the component shows again.
    void runOnlyWhileShowing (juce::Component& component);

    // For a poller of what changes without telling it (a wheel MIDI moves, a level): called from
    // the callback with whether what it shows changed. After quietMs without a change it polls
    // only every DisplayTick::restPollMs, and lets the windows rest; the first change brings back
    // the period it was started with.
    void settle (bool changed, int quietMs = 1000);

protected:
    // The component of runOnlyWhileShowing shows again; the next callback comes on the next tick.
    // A meter drops here what it would have taken and thrown away while hidden.
    virtual void shownAgain() {}

private:
    friend class DisplayTick;
    class ShowingGate;

    void updateRegistration();
    bool wantsTicks() const noexcept;

    DisplayTick& hub;
    int timerPeriodMs = 0;
    int startedPeriodMs = 0; // the period startTimer was given, which settle comes back to
    double lastChangeMs = 0.0;
    double nextDueMs = 0.0;
    bool joined = false;
    std::unique_ptr<ShowingGate> showingGate;

    JUCE_DECLARE_NON_COPYABLE (DisplayTimer)
};
