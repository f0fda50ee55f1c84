/*
 * Decides what a press in the main window does to the keyboard focus and to the background menu,
 * and filters typed tempo text. A press first takes the focus from a text editor it lands outside
 * of. A right press then has to hit the device background, find no modal component open and come
 * after the quiet time before showMenu runs.
 */
#include "main/main-component-widgets.h"
#include "main/main-component-parts.h"

#include "main/start-settings.h"
#include "ui/theme.h"
#include "window/app/main-helpers.h"

// --- DeviceBackgroundClicks

MainComponent::DeviceBackgroundClicks::DeviceBackgroundClicks (MainComponent& o) : owner (o) {}

// With lastPopup 100 ms before the 32-bit wrap and now at 300, the unsigned difference is 400, so
// the quiet time is over.
bool MainComponent::DeviceBackgroundClicks::popupQuietOver (juce::uint32 now, juce::uint32 lastPopup) noexcept
{
    // No popup yet means nothing to wait for; the subtraction survives the counter's wrap.
    return lastPopup == 0 || now - lastPopup >= popupQuietMs;
}

// Compares the component itself and not its parents, so a right press on a control inside a panel
// does not count as background.
bool MainComponent::DeviceBackgroundClicks::isDeviceBackground (const juce::Component* c) const
{
    if (c == nullptr)
        return false;
    if (c == owner.toolColumn.get() || c == owner.toolViewport.get())
        return true;
    for (size_t i = 0; i < 2; ++i) // the work column's two side grips
        if (c == owner.sideGrips[i].get())
            return true;
    for (const auto& panel : owner.modulePanels)
        if (panel != nullptr && c == panel.get())
            return true;
    for (const auto& viewport : owner.zoneViewports)
        if (viewport != nullptr &&
            (c == viewport.get() || c == &viewport->content || c == viewport->getViewedComponent()))
            return true;
    return false;
}

void MainComponent::DeviceBackgroundClicks::mouseDown (const juce::MouseEvent& e)
{
    // Runs for every button, ahead of the right-click tests. The isParentOf test keeps the focus
    // when the press lands on a child of the editor itself.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (dynamic_cast<juce::TextEditor*> (focused) != nullptr && focused != e.eventComponent &&
            !focused->isParentOf (e.eventComponent))
            focused->giveAwayKeyboardFocus();

    if (!e.mods.isRightButtonDown() || !isDeviceBackground (e.eventComponent))
        return;
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    if (!popupQuietOver (juce::Time::getMillisecondCounter(), lastPopupTime))
        return;
    if (showMenu)
        showMenu();
}

// --- tempo field text

void filterDecimalFieldText (juce::TextEditor& field)
{
    const auto text = field.getText();
    const auto filtered = filterTempoText (text);
    if (filtered == text)
        return;
    const int caret = field.getCaretPosition();
    // Passing false keeps this edit from calling the text-change handler again.
    field.setText (filtered, false);
    field.setCaretPosition (juce::jmin (caret, filtered.length()));
}
