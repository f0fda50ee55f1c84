#include "ui/idle-mouse-poll.h"

namespace
{
// The Desktop's timer is a private base of it; a C-style cast reaches an inaccessible base by the
// language's own rules. Desktop starts it again whenever a global listener comes or goes.
juce::Timer& desktopTimer()
{
    return (juce::Timer&)juce::Desktop::getInstance();
}
} // namespace

IdleMousePoll::IdleMousePoll()
{
    startTimer (checkMs);
}

bool IdleMousePoll::isDesktopPolling()
{
    return desktopTimer().isTimerRunning();
}

bool IdleMousePoll::stopWhenUnneeded()
{
    if (!isDesktopPolling())
        return false;
    // A menu (modal) follows the pointer through the poll, and so does a drag that leaves the window.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 ||
        juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return false;
    desktopTimer().stopTimer();
    return true;
}
