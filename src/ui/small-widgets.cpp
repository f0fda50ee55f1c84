/*
 * Small widgets that turn JUCE events into calls of optional callbacks, each tested before it is
 * called. The longest path is in PlaybackCombo: showPopup builds the menu and returns at once, and
 * the picked id comes back later through handleMenuResult.
 */
#include "ui/small-widgets.h"

// --- Wordmark

Wordmark::Wordmark (const juce::String& text) : juce::Label ({}, text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Wordmark::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getFont());
    const auto text = getText();
    if (!text.containsAnyOf ("\r\n"))
    {
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
        return;
    }

    juce::StringArray lines;
    lines.addLines (text);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    // The inner jmax prevents a division by zero and the outer one a row without height. Two lines
    // in 45 pixels get 22 each, with one pixel left at the bottom.
    const int rowHeight = juce::jmax (1, area.getHeight() / juce::jmax (1, lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        g.drawFittedText (lines[i], area.getX(), area.getY() + i * rowHeight, area.getWidth(), rowHeight,
                          juce::Justification::centredLeft, 1);
}

void Wordmark::mouseEnter (const juce::MouseEvent&)
{
    // Changing the colour also repaints the label, and paint reads the same colour id.
    setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
}

void Wordmark::mouseExit (const juce::MouseEvent&)
{
    setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
}

void Wordmark::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends here is not a click.
    if (e.mouseWasDraggedSinceMouseDown() || e.mods.isRightButtonDown())
        return;
    if (onClick)
        onClick();
}

// --- AddressField and FindField

void AddressField::focusLost (FocusChangeType cause)
{
    // The editor finishes its own focus handling before the owner hears of it.
    juce::TextEditor::focusLost (cause);
    if (afterFocusLost)
        afterFocusLost();
}

bool FindField::keyPressed (const juce::KeyPress& key)
{
    // The filter comes first, so it can claim even Return and Escape.
    if (keyFilter && keyFilter (key))
    {
        selectAll();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onEscape)
            onEscape();
        // The key is used up even when no callback is set, so the editor does not see it.
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        auto& callback = key.getModifiers().isShiftDown() ? onShiftReturn : onReturn;
        if (callback)
            callback();
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

// --- PlaybackCombo

void PlaybackCombo::showPopup()
{
    // Runs before menuBuilder is tested, so the callback may still set it or refill the list.
    if (onBeforePopup)
        onBeforePopup();

    if (!menuBuilder)
    {
        juce::ComboBox::showPopup();
        return;
    }

    auto* parent = getParentComponent();
    if (!isEnabled() || (parent != nullptr && !parent->isEnabled()))
    {
        // Opening has already set the box's open mark; without clearing it here the box would
        // count as open and ignore the next click.
        hidePopup();
        return;
    }

    juce::PopupMenu menu;
    menuBuilder (menu);

    // The box's text label is its one label child; the look-and-feel places the menu by it.
    juce::Label* textLabel = nullptr;
    for (auto* child : getChildren())
        if ((textLabel = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    auto options = textLabel != nullptr ? getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, *textLabel)
                                        : juce::PopupMenu::Options().withTargetComponent (this);

    // The menu can outlive the box, and the safe pointer turns null when the box is deleted.
    juce::Component::SafePointer<PlaybackCombo> safe (this);
    menu.showMenuAsync (options,
                        [safe] (int itemId)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (itemId);
                        });
}

void PlaybackCombo::handleMenuResult (int itemId)
{
    // Clears the open mark, closes every open menu and repaints.
    hidePopup();
    if (itemId == 0)
        return;
    // Only when onPick is empty or answers false does the id become the box's own selection.
    if (onPick && onPick (itemId))
        return;
    setSelectedId (itemId, juce::sendNotificationAsync);
}

// --- small containers

void Dock::resized()
{
    if (onResized)
        onResized();
}

void MenuBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    // The last pixel row inside the band: at height 24 the line lies at y 23.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void DragScroll::timerCallback()
{
    if (onTick)
        onTick();
}
