#include "ui/display-tick.h"

#include <algorithm>

namespace
{
// Runs while an input hold lasts, and asks whether the windows may rest once it is over.
struct HoldWatch : DisplayTimer
{
    HoldWatch (DisplayTick& t, std::function<void()> check) : DisplayTimer (t), onCheck (std::move (check)) {}
    void timerCallback() override { onCheck(); }
    std::function<void()> onCheck;
};
} // namespace

DisplayTick::DisplayTick (std::function<double()> clockMs) : clock (std::move (clockMs))
{
    holdWatch = std::make_unique<HoldWatch> (*this, [this] { updateRest(); });
}

DisplayTick::~DisplayTick()
{
    onRestChanged = nullptr;
    holdWatch.reset();
    watchInputOf (nullptr);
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
        juce::Desktop::getInstance().removeGlobalMouseListener (&input);
    }
    watchInputOf (nullptr);
    vblank.reset();
    window = newWindow;
    if (window != nullptr)
    {
        window->addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        // The mouse over any of the program's windows, dialogs and menus included.
        juce::Desktop::getInstance().addGlobalMouseListener (&input);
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
    if (afterEachTick)
        afterEachTick();
    updateSource();
}

void DisplayTick::noteInput()
{
    lastInputMs = now();
    updateRest();
}

bool DisplayTick::wantsRest() const
{
    if (now() - lastInputMs < inputHoldMs)
        return false;
    for (const auto* client : clients)
        if (client != nullptr && client->getTimerInterval() < restPollMs)
            return false;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // A menu or dialog follows the pointer on windows of its own; a held button drags.
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 ||
            juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            return false;
    }
    return true;
}

void DisplayTick::updateRest()
{
    if (dispatchDepth > 0 || !onRestChanged)
        return; // settled when the outermost dispatch ends
    const bool rest = wantsRest();
    // Away from rest something is asked again now and then (an input hold running out, a menu
    // closing), as nothing tells the tick when those end.
    if (holdWatch != nullptr)
    {
        if (rest)
            holdWatch->stopTimer();
        else if (!holdWatch->isTimerRunning())
            holdWatch->startTimer (inputHoldMs / 4);
    }
    if (rest == atRest)
        return;
    atRest = rest;
    onRestChanged (atRest);
}

void DisplayTick::watchInputOf (juce::Component* topLevel)
{
    if (watchedTop.getComponent() == topLevel)
        return;
    if (auto* old = watchedTop.getComponent())
        old->removeKeyListener (&input);
    watchedTop = topLevel;
    if (topLevel != nullptr)
        topLevel->addKeyListener (&input);
}

void DisplayTick::updateSource()
{
    if (dispatchDepth > 0)
        return; // settled when the outermost dispatch ends; the source that runs it stays alive
    watchInputOf (window != nullptr ? window->getTopLevelComponent() : nullptr);
    updateRest();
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
    timerPeriodMs = startedPeriodMs = juce::jmax (1, periodMs);
    lastChangeMs = hub.now();
    nextDueMs = lastChangeMs + timerPeriodMs;
    updateRegistration();
    if (joined)
        hub.updateRest(); // a new period may hold the display's rate, or let it go
}

void DisplayTimer::settle (bool changed, int quietMs)
{
    if (timerPeriodMs <= 0)
        return;
    const double nowMs = hub.now();
    if (changed)
        lastChangeMs = nowMs;
    const bool quiet = !changed && nowMs - lastChangeMs >= quietMs;
    const int period = quiet ? juce::jmax (startedPeriodMs, DisplayTick::restPollMs) : startedPeriodMs;
    if (period == timerPeriodMs)
        return;
    timerPeriodMs = period;
    nextDueMs = juce::jmin (nextDueMs, nowMs + period);
    hub.updateRest();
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
