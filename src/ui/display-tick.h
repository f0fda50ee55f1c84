#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class DisplayTimer;

// One tick for every poller of the window, so the timer thread wakes once per screen frame
// instead of once for each poller: the attached window's vblank while that window has a peer,
// else one timer at the display's rate. It runs only while some client is started. Message thread.
class DisplayTick : private juce::ComponentListener, private juce::FocusChangeListener
{
public:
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

private:
    friend class DisplayTimer;

    void add (DisplayTimer& client);
    void remove (DisplayTimer& client);
    double now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }
    void updateSource();
    void componentParentHierarchyChanged (juce::Component&) override { updateSource(); }
    void componentBeingDeleted (juce::Component&) override { attachTo (nullptr); }
    // A window taken off the desktop says nothing to its listeners, but every peer that goes
    // triggers the desktop's focus callback.
    void globalFocusChanged (juce::Component*) override { updateSource(); }

    struct FallbackTimer : juce::Timer
    {
        explicit FallbackTimer (DisplayTick& t) : tick (t) {}
        void timerCallback() override { tick.dispatch(); }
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
    double nextDueMs = 0.0;
    bool joined = false;
    std::unique_ptr<ShowingGate> showingGate;

    JUCE_DECLARE_NON_COPYABLE (DisplayTimer)
};
