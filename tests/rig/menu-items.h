#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rig
{
// The item of an open popup menu with this text, found as a screen reader finds it; null when
// no open menu holds one.
inline juce::AccessibilityHandler* findMenuItem (const juce::String& text)
{
    std::function<juce::AccessibilityHandler*(juce::Component&)> search =
        [&] (juce::Component& c) -> juce::AccessibilityHandler*
    {
        if (auto* h = c.getAccessibilityHandler();
            h != nullptr && h->getRole() == juce::AccessibilityRole::menuItem && h->getTitle() == text)
            return h;
        for (auto* child : c.getChildren())
            if (auto* found = search (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = search (*desktop.getComponent (i)))
            return found;
    return nullptr;
}
} // namespace rig
