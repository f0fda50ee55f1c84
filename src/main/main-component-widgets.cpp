#include "main/main-component-widgets.h"
#include "main/main-component-parts.h"

#include "app/main-helpers.h"
#include "main/start-settings.h"
#include "ui/theme.h"

// --- IconButton

MainComponent::IconButton::IconButton (const juce::String& name, int)
    : ::IconButton (name, juce::DrawableButton::ImageFitted)
{
}

void MainComponent::IconButton::setOwnImages (std::unique_ptr<juce::Drawable> normal,
                                              std::unique_ptr<juce::Drawable> highlighted)
{
    ownNormal = std::move (normal);
    ownHighlighted = std::move (highlighted);
    repaint();
}

void MainComponent::IconButton::setBoxed (bool shouldBeBoxed)
{
    if (boxed == shouldBeBoxed)
        return;
    boxed = shouldBeBoxed;
    repaint();
}

int MainComponent::IconButton::ownImageInset (int width) noexcept
{
    if (width < 28)
        return 2;
    return width <= 34 ? 3 : 1;
}

juce::Rectangle<float> MainComponent::IconButton::getImageBounds() const
{
    return getLocalBounds().reduced (getWidth() < 28 ? 3 : 6).toFloat();
}

void MainComponent::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (ownNormal != nullptr)
    {
        auto* image = (highlighted || down) && ownHighlighted != nullptr ? ownHighlighted.get() : ownNormal.get();
        const auto area = getLocalBounds().reduced (ownImageInset (getWidth())).toFloat();
        if (! area.isEmpty())
            image->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    if (boxed)
    {
        const bool on = down || getToggleState();
        const juce::Colour outline (on ? 0xff545d63 : highlighted ? 0xff9197a1 : 0xff6e7681);
        paintFieldBox (g, getLocalBounds(), highlighted, on, outline);
        return;
    }

    getLookAndFeel().drawDrawableButton (g, *this, highlighted, down);
}

// --- CaptionButton

namespace
{
const char* captionName (int kind)
{
    switch (kind)
    {
        case 0: return "Minimise";
        case 1: return "Maximise";
        default: return "Close";
    }
}
} // namespace

MainComponent::CaptionButton::CaptionButton (int k, MainComponent& o)
    : juce::Button (captionName (k)), kind (k), owner (o)
{
}

juce::Colour MainComponent::CaptionButton::glyphColour (int kind, bool highlighted, bool down)
{
    if (down)
        return juce::Colour (0xffffffff);
    if (kind == 2)
        return juce::Colour (highlighted ? 0xffef0101 : 0xff9197a1);
    return juce::Colour (highlighted ? 0xffffffff : 0xff9197a1);
}

bool MainComponent::CaptionButton::isWindowMaximised() const
{
    if (auto* window = owner.findParentComponentOfClass<juce::ResizableWindow>())
        return window->isFullScreen();
    return false;
}

void MainComponent::CaptionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = glyphColour (kind, highlighted, down);
    const juce::Rectangle<int> box (17, 11, juce::jmax (0, getWidth() - 34), juce::jmax (0, getHeight() - 22));
    g.setColour (colour);

    if (kind == 0)
    {
        g.fillRect (box.getX(), box.getCentreY(), box.getWidth(), 1);
    }
    else if (kind == 2)
    {
        const auto b = box.toFloat();
        g.drawLine (b.getX(), b.getY(), b.getRight(), b.getBottom(), 1.0f);
        g.drawLine (b.getRight(), b.getY(), b.getX(), b.getBottom(), 1.0f);
    }
    else if (! isWindowMaximised())
    {
        g.drawRect (box, 1);
    }
    else
    {
        const int w = juce::jmax (0, box.getWidth() - 4), h = juce::jmax (0, box.getHeight() - 4);
        g.drawRect (juce::Rectangle<int> (21, 11, w, h), 1);
        const juce::Rectangle<int> front (17, 15, w, h);
        g.setColour (juce::Colour (0xff000000));
        g.fillRect (front);
        g.setColour (colour);
        g.drawRect (front, 1);
    }
}

// --- Wordmark

MainComponent::Wordmark::Wordmark (const juce::String& text)
    : juce::Label ({}, text)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MainComponent::Wordmark::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getFont());
    const auto text = getText();
    if (! text.containsAnyOf ("\r\n"))
    {
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, false);
        return;
    }

    juce::StringArray lines;
    lines.addLines (text);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    const int rowHeight = juce::jmax (1, area.getHeight() / juce::jmax (1, lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        g.drawFittedText (lines[i], area.getX(), area.getY() + i * rowHeight, area.getWidth(), rowHeight,
                          juce::Justification::centredLeft, 1);
}

void MainComponent::Wordmark::mouseEnter (const juce::MouseEvent&)
{
    setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
}

void MainComponent::Wordmark::mouseExit (const juce::MouseEvent&)
{
    setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
}

void MainComponent::Wordmark::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || e.mods.isRightButtonDown())
        return;
    if (onClick)
        onClick();
}

// --- AddressField and FindField

void MainComponent::AddressField::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    if (afterFocusLost)
        afterFocusLost();
}

bool MainComponent::FindField::keyPressed (const juce::KeyPress& key)
{
    if (keyFilter && keyFilter (key))
    {
        selectAll();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onEscape)
            onEscape();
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

void MainComponent::PlaybackCombo::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();

    if (! menuBuilder)
    {
        juce::ComboBox::showPopup();
        return;
    }

    auto* parent = getParentComponent();
    if (! isEnabled() || (parent != nullptr && ! parent->isEnabled()))
    {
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

    juce::Component::SafePointer<PlaybackCombo> safe (this);
    menu.showMenuAsync (options, [safe] (int itemId) {
        if (safe != nullptr)
            safe->handleMenuResult (itemId);
    });
}

void MainComponent::PlaybackCombo::handleMenuResult (int itemId)
{
    // Clears the open mark, closes every open menu and repaints.
    hidePopup();
    if (itemId == 0)
        return;
    if (onPick && onPick (itemId))
        return;
    setSelectedId (itemId, juce::sendNotificationAsync);
}

// --- small containers

void MainComponent::Dock::resized()
{
    if (onResized)
        onResized();
}

void MainComponent::MenuBackdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void MainComponent::DragScroll::timerCallback()
{
    if (onTick)
        onTick();
}

// --- DeviceBackgroundClicks

MainComponent::DeviceBackgroundClicks::DeviceBackgroundClicks (MainComponent& o) : owner (o)
{
}

bool MainComponent::DeviceBackgroundClicks::popupQuietOver (juce::uint32 now, juce::uint32 lastPopup) noexcept
{
    // No popup yet means nothing to wait for; the subtraction survives the counter's wrap.
    return lastPopup == 0 || now - lastPopup >= popupQuietMs;
}

bool MainComponent::DeviceBackgroundClicks::isDeviceBackground (const juce::Component* c) const
{
    if (c == nullptr)
        return false;
    if (c == owner.toolColumn.get() || c == owner.toolViewport.get())
        return true;
    for (size_t i = 0; i < 2; ++i)   // the work column's two side grips
        if (c == owner.sideGrips[i].get())
            return true;
    for (const auto& panel : owner.modulePanels)
        if (panel != nullptr && c == panel.get())
            return true;
    for (const auto& viewport : owner.zoneViewports)
        if (viewport != nullptr
            && (c == viewport.get() || c == &viewport->content || c == viewport->getViewedComponent()))
            return true;
    return false;
}

void MainComponent::DeviceBackgroundClicks::mouseDown (const juce::MouseEvent& e)
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        if (dynamic_cast<juce::TextEditor*> (focused) != nullptr && focused != e.eventComponent
            && ! focused->isParentOf (e.eventComponent))
            focused->giveAwayKeyboardFocus();

    if (! e.mods.isRightButtonDown() || ! isDeviceBackground (e.eventComponent))
        return;
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    if (! popupQuietOver (juce::Time::getMillisecondCounter(), lastPopupTime))
        return;
    if (showMenu)
        showMenu();
}

// --- clip table header

void MainComponent::ColumnWatch::tableColumnsChanged (juce::TableHeaderComponent*)
{
    if (onColumnsChanged)
        onColumnsChanged (true);
}

void MainComponent::ColumnWatch::tableColumnsResized (juce::TableHeaderComponent*)
{
    if (onColumnsChanged)
        onColumnsChanged (false);
}

void MainComponent::ClipHeader::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    juce::TableHeaderComponent::addMenuItems (menu, columnIdClicked);
    menu.addSeparator();
    menu.addItem (resetColumnsId, "Reset columns", true, false);
}

void MainComponent::ClipHeader::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    if (menuReturnId == resetColumnsId)
    {
        if (onResetColumns)
            onResetColumns();
        return;
    }
    juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
}

// --- tempo field text

void filterDecimalFieldText (juce::TextEditor& field)
{
    const auto text = field.getText();
    const auto filtered = filterTempoText (text);
    if (filtered == text)
        return;
    const int caret = field.getCaretPosition();
    field.setText (filtered, false);
    field.setCaretPosition (juce::jmin (caret, filtered.length()));
}
