#include "ui/display-tick.h"

#include <algorithm>

DisplayTick::DisplayTick (std::function<double()> clockMs) : clock (std::move (clockMs)) {}

DisplayTick::~DisplayTick()
{
    for (auto* client : clients)
        if (client != nullptr)
            client->joined = false;
    clients.clear();
    attachTo (nullptr);
    timer.stopTimer();
}

DisplayTick& DisplayTick::shared()
{
    static DisplayTick tick;
    return tick;
}

int DisplayTick::timerRateHz()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            if (display->verticalFrequencyHz.has_value() && *display->verticalFrequencyHz >= 1.0)
                return juce::jlimit (1, 1000, juce::roundToInt (*display->verticalFrequencyHz));
    return 60;
}

void DisplayTick::attachTo (juce::Component* newWindow)
{
    if (newWindow == window)
        return;
    if (window != nullptr)
    {
        window->removeComponentListener (this);
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    }
    vblank.reset();
    window = newWindow;
    if (window != nullptr)
    {
        window->addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }
    updateSource();
}

void DisplayTick::add (DisplayTimer& client)
{
    clients.push_back (&client);
    updateSource();
}

void DisplayTick::remove (DisplayTimer& client)
{
    const auto found = std::find (clients.begin(), clients.end(), &client);
    if (found == clients.end())
        return;
    if (dispatchDepth > 0)
    {
        *found = nullptr; // the loop that is running walks this vector by index
        holes = true;
        return;
    }
    clients.erase (found);
    updateSource();
}

void DisplayTick::dispatch()
{
    const double nowMs = now();
    ++dispatchDepth;
    // By index: a callback may start clients (appended) or stop them (nulled) while this runs.
    for (size_t i = 0; i < clients.size(); ++i)
    {
        auto* client = clients[i];
        if (client == nullptr || nowMs < client->nextDueMs)
            continue;
        // The next time stays on the client's own grid so its rate is kept on average; after a
        // stall it starts again from now instead of catching up.
        client->nextDueMs += client->timerPeriodMs;
        if (client->nextDueMs <= nowMs)
            client->nextDueMs = nowMs + client->timerPeriodMs;
        client->timerCallback(); // may delete the client: nothing of it is touched after this
    }
    if (--dispatchDepth > 0)
        return;
    if (holes)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), nullptr), clients.end());
        holes = false;
    }
    updateSource();
}

void DisplayTick::updateSource()
{
    if (dispatchDepth > 0)
        return; // settled when the outermost dispatch ends; the source that runs it stays alive
    const bool wanted = std::any_of (clients.begin(), clients.end(), [] (auto* c) { return c != nullptr; });
    const bool onScreen = window != nullptr && window->getPeer() != nullptr;
    const auto next = !wanted ? Source::idle : onScreen ? Source::vblank : Source::timer;
    if (next == source)
        return;
    source = next;
    if (source == Source::vblank)
        vblank = std::make_unique<juce::VBlankAttachment> (window, [this] { dispatch(); });
    else
        vblank.reset();
    if (source == Source::timer)
        timer.startTimerHz (timerRateHz());
    else
        timer.stopTimer();
}

// ---- DisplayTimer

class DisplayTimer::ShowingGate : private juce::ComponentMovementWatcher
{
public:
    ShowingGate (DisplayTimer& o, juce::Component& c) : juce::ComponentMovementWatcher (&c), owner (o) {}

    bool isOpen() const
    {
        const auto* c = getComponent();
        return c != nullptr && c->isShowing();
    }

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override
    {
        const bool wasJoined = owner.joined;
        if (isOpen())
            owner.nextDueMs = owner.hub.now(); // a panel that shows again is brought up to date at once
        owner.updateRegistration();
        if (owner.joined && !wasJoined)
            owner.shownAgain();
    }

    DisplayTimer& owner;
};

DisplayTimer::DisplayTimer (DisplayTick& tickToJoin) : hub (tickToJoin) {}

DisplayTimer::~DisplayTimer()
{
    timerPeriodMs = 0;
    updateRegistration();
}

void DisplayTimer::startTimer (int periodMs)
{
    timerPeriodMs = juce::jmax (1, periodMs);
    nextDueMs = hub.now() + timerPeriodMs;
    updateRegistration();
}

void DisplayTimer::startTimerHz (int hz)
{
    if (hz > 0)
        startTimer (1000 / hz);
    else
        stopTimer();
}

void DisplayTimer::stopTimer()
{
    timerPeriodMs = 0;
    updateRegistration();
}

void DisplayTimer::runOnlyWhileShowing (juce::Component& component)
{
    showingGate = std::make_unique<ShowingGate> (*this, component);
    updateRegistration();
}

bool DisplayTimer::wantsTicks() const noexcept
{
    return timerPeriodMs > 0 && (showingGate == nullptr || showingGate->isOpen());
}

void DisplayTimer::updateRegistration()
{
    const bool wanted = wantsTicks();
    if (wanted == joined)
        return;
    joined = wanted;
    if (wanted)
        hub.add (*this);
    else
        hub.remove (*this);
}
