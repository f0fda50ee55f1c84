#pragma once

#include "main/main-component.h"
#include "ui/boxed-icon-button.h"
#include "ui/caption-button.h"
#include "ui/small-widgets.h"
#include "ui/table-header-parts.h"
#include "ui/volume-dial.h"
#include "ui/window-icon.h"

#include <functional>
#include <memory>

// The widgets of the main window. The generic ones live in src/ui and keep
// their nested names through aliases in MainComponent; the one here knows the hub.
// Message thread.

// Sees every press in the main window: takes the focus from a text editor
// pressed outside, and opens the background menu on a right click on the
// empty background of the device area.
class MainComponent::DeviceBackgroundClicks : public juce::MouseListener
{
public:
    // Time after a popup opened during which a right click opens nothing.
    static constexpr juce::uint32 popupQuietMs = 400;

    explicit DeviceBackgroundClicks (MainComponent& owner);

    // Opens the background menu; empty until the menus are wired.
    std::function<void()> showMenu;

    void mouseDown (const juce::MouseEvent&) override;

    // True when a right press on this component belongs to the device background.
    bool isDeviceBackground (const juce::Component* component) const;
    // True when the quiet time after the last popup has passed at time now.
    static bool popupQuietOver (juce::uint32 now, juce::uint32 lastPopup) noexcept;

private:
    MainComponent& owner;
};

// The tempo field's text-change filter: the text through filterTempoText, with
// the caret kept where it was (or at the end when the text got shorter).
void filterDecimalFieldText (juce::TextEditor& field);
