/*
 * Paints a rounded chip with a label and an arrow, and turns clicks, menu choices and dropped
 * clips into callbacks. With keys present a click opens a menu, and the chosen id is mapped back
 * to a key for onPick; without keys the click goes to onClick. The chip never updates its text or
 * current key itself, so the receiver of a callback must set them and repaint.
 */
#include "ui/clip-chip.h"

#include "ui/clip-drag.h"

ClipChip::ClipChip()
{
    setRepaintsOnMouseActivity (true);
}

void ClipChip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<float> r (1.0f, 1.0f, (float)w - 2.0f, (float)h - 2.0f);

    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (r, 6.0f);
    const juce::Colour edge (lit ? 0xffe7e9ea : isMouseOver (true) ? 0xff9197a1 : 0xff6e7681);
    g.setColour (edge);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const auto shown = text.isEmpty() ? juce::String ("Clip") : text;
    g.setColour (juce::Colour (shown == "Clip" ? 0xff9197a1 : 0xffe7e9ea));
    g.setFont (juce::Font (12.0f));
    // Keeps the text clear of the arrow: at a width of 120 it runs from 9 to 97, and the arrow
    // starts at 105.
    const int t = juce::jmax (0, (w - 2) - 16);
    g.drawFittedText (shown, 9, 2, t - juce::jmin (t, 14), (h - 2) - 2, juce::Justification::centredLeft, 1, 1.0f);

    juce::Path arrow;
    const float cy = (float)h / 2.0f;
    arrow.startNewSubPath ((float)w - 15.0f, cy - 2.0f);
    arrow.lineTo ((float)w - 11.0f, cy + 2.0f);
    arrow.lineTo ((float)w - 7.0f, cy - 2.0f);
    g.setColour (edge);
    g.strokePath (arrow, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::PopupMenu ClipChip::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < keys.size(); ++i)
    {
        if (keys[i] == "|")
        {
            menu.addSeparator();
            continue;
        }
        const auto label = i < labels.size() ? labels[i] : keys[i];
        // Ids follow the position in keys, and separators use one up too: "a", "|", "b" give ids 1
        // and 3. handleMenuResult relies on this when it subtracts one.
        menu.addItem (i + 1, label, true, keys[i] == currentKey);
    }
    return menu;
}

void ClipChip::handleMenuResult (int result)
{
    const int index = result - 1;
    // The keys are public and may have changed while the menu was open, so the index is checked
    // again.
    if (result <= 0 || index >= keys.size() || keys[index] == "|")
        return;

    if (onPick)
        onPick (keys[index]);
}

void ClipChip::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || e.mods.isRightButtonDown())
        return;

    if (keys.isEmpty())
    {
        if (onClick)
            onClick (e);
        return;
    }

    auto options = juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth());
    auto menu = buildMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    // The menu answers later, when the chip may already be gone.
    juce::Component::SafePointer<ClipChip> safe (this);
    menu.showMenuAsync (options,
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

bool ClipChip::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void ClipChip::itemDropped (const SourceDetails& details)
{
    if (onClipDropped)
        onClipDropped (draggedClipId (details.description.toString()));
}
