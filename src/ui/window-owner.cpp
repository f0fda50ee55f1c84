#include "ui/window-owner.h"

#include "platform/x11-window-owner.h"

#include <map>

namespace
{
unsigned long handleOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}
} // namespace

bool keepInFrontOfOwner (juce::Component& window, juce::Component& owner)
{
    auto* top = owner.getTopLevelComponent();
    const auto own = handleOf (window), of = top != nullptr ? handleOf (*top) : 0;
    if (own == 0 || of == 0 || own == of)
        return false;
    return platform::windowOwner (own) == of || platform::setWindowOwner (own, of);
}

void keepWindowsInFrontOf (juce::Component& mainWindow)
{
    const auto main = handleOf (mainWindow);
    if (main == 0)
        return;
    // Windows already looked at keep what they were found with: each focus change asks the
    // server only about windows that are new since the last one.
    static std::map<unsigned long, unsigned long> seen; // window -> its owner then
    std::map<unsigned long, unsigned long> now;
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window != nullptr && window != &mainWindow)
            if (const auto own = handleOf (*window); own != 0 && own != main)
            {
                auto known = seen.find (own);
                auto owner = known != seen.end() ? known->second : platform::windowOwner (own);
                if (owner == 0 && platform::setWindowOwner (own, main))
                    owner = main;
                now[own] = owner;
            }
    seen.swap (now);
}
