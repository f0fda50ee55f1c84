/*
 * Paints the widgets of a dark JUCE interface. JUCE calls these methods while it lays out or
 * repaints a component, and they keep no state between calls: the result follows from the
 * arguments, the component and the colours set in the constructors. Some painters look a colour up
 * with findColour while others use fixed values, so recolouring a widget can mean editing both.
 * Measuring and drawing methods share fonts and offsets and have to change together, as with menu
 * items and menu bar items. Buttons and combo boxes share one box painter, and a second,
 * independent look draws scroll bars with arrow buttons.
 */
#include "ui/theme.h"

#include "ui/blinking-caret.h"
#include "ui/text-width.h"

namespace
{
// Works on the 0 to 255 scale: alpha 255 gives 127.5 and is rounded to 128. A colour that is
// already translucent gets fainter in proportion instead of jumping to a fixed alpha.
juce::Colour halfAlpha (juce::Colour c)
{
    return c.withAlpha ((juce::uint8)juce::jmin (255, juce::roundToInt (c.getAlpha() * 0.5f)));
}

// The three points form one open path, so the corner at b is joined with a sharp mitre. Two
// separate lines would leave a notch there.
void strokeChevron (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float width)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Pressed is tested before hover, so a box that is both gets the darker pressed edge.
juce::Colour fieldOutline (bool down, bool over)
{
    return juce::Colour (down ? 0xff545d63 : over ? 0xff9197a1 : 0xff6e7681);
}
} // namespace

void paintFieldBox (juce::Graphics& g, juce::Rectangle<int> area, bool over, bool on, juce::Colour outline)
{
    // The fill sits 1 px inside each edge, which takes 2 px off both dimensions. At 3 by 3 px a
    // single pixel is left to fill.
    if (area.getWidth() >= 3 && area.getHeight() >= 3)
    {
        const auto inner = area.reduced (1).toFloat();
        // The on state wins over hover. It also turns the gradient round: off runs from a lighter
        // top to a darker bottom, on from near black to slightly lighter, so the box looks pressed
        // in. Hover changes the top colour only.
        const juce::Colour top (on ? 0xff050505 : over ? 0xff3a4046 : 0xff2a2e32);
        const juce::Colour bottom (on ? 0xff141618 : 0xff060606);
        // Both gradient points have x = 0, so the colour changes only with height, from the top to
        // the bottom of the inner area.
        g.setGradientFill (juce::ColourGradient (top, 0.0f, inner.getY(), bottom, 0.0f, inner.getBottom(), false));
        g.fillRect (inner);
    }

    // Drawn last and for every size, so even a box too small for a fill keeps its edge.
    g.setColour (outline);
    g.drawRect (area.toFloat(), 1.0f);
}

// The base class's dark scheme supplies the colours of every id that the table below does not set.
TundrelTheme::TundrelTheme() : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    struct Entry
    {
        int id;
        juce::uint32 argb;
    };
    // Colours are written as alpha, red, green, blue. An entry with alpha 00, as for the drawable
    // buttons, is fully transparent and lets the parent show through.
    static const Entry table[] = {
        {juce::TextButton::buttonColourId, 0xff0c0c0c},
        {juce::TextButton::buttonOnColourId, 0xff22282a},
        {juce::TextButton::textColourOffId, 0xffe7e9ea},
        {juce::TextButton::textColourOnId, 0xffe7e9ea},
        {juce::ComboBox::backgroundColourId, 0xff0c0c0c},
        {juce::ComboBox::textColourId, 0xffe7e9ea},
        {juce::ComboBox::outlineColourId, 0xff6e7681},
        {juce::ComboBox::arrowColourId, 0xffe7e9ea},
        {juce::TextEditor::backgroundColourId, 0xff000000},
        {juce::TextEditor::textColourId, 0xffe7e9ea},
        {juce::TextEditor::highlightColourId, 0xff2e3438},
        {juce::CaretComponent::caretColourId, 0xffe7e9ea},
        {juce::TextEditor::outlineColourId, 0xff6e7681},
        {juce::TextEditor::focusedOutlineColourId, 0xff9197a1},
        {juce::Label::textColourId, 0xff9197a1},
        {juce::ToggleButton::textColourId, 0xffe7e9ea},
        {juce::ToggleButton::tickColourId, 0xffe7e9ea},
        {juce::ToggleButton::tickDisabledColourId, 0xff545d63},
        {juce::ScrollBar::backgroundColourId, 0xff000000},
        {juce::ScrollBar::thumbColourId, 0xff6e7681},
        {juce::ScrollBar::trackColourId, 0xff000000},
        {juce::PopupMenu::backgroundColourId, 0xff0c0c0c},
        {juce::PopupMenu::textColourId, 0xffd4d6dc},
        {juce::PopupMenu::headerTextColourId, 0xffd4d6dc},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff1a1a1a},
        {juce::PopupMenu::highlightedTextColourId, 0xffe7e9ea},
        {juce::AlertWindow::backgroundColourId, 0xff0c0c0c},
        {juce::AlertWindow::textColourId, 0xffe7e9ea},
        {juce::AlertWindow::outlineColourId, 0xff6e7681},
        {juce::ListBox::backgroundColourId, 0xff0c0c0c},
        {juce::ListBox::outlineColourId, 0xff22282a},
        {juce::TableHeaderComponent::textColourId, 0xffd4d6dc},
        {juce::TableHeaderComponent::backgroundColourId, 0xff000000},
        {juce::TableHeaderComponent::outlineColourId, 0xff22282a},
        {juce::TableHeaderComponent::highlightColourId, 0xff22282a},
        {juce::DrawableButton::backgroundColourId, 0x00000000},
        {juce::DrawableButton::backgroundOnColourId, 0x00000000},
    };

    // These are defaults. A component's findColour prefers a colour set on that component, but the
    // menu painters here ask the theme itself, so they see only what is set on the theme.
    for (const auto& e : table)
        setColour (e.id, juce::Colour (e.argb));
}

void TundrelTheme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                  bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                  bool /*isMouseDown*/)
{
    g.setColour (bar.findColour (juce::ScrollBar::backgroundColourId));
    g.fillRect (x, y, width, height);

    auto thumb = bar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        // Moves a channel one fifth of the way to white: 118 becomes 255 - 137 * 0.8 = 145.4, cut
        // to 145. The result can't pass 255, and alpha is left as it was.
        auto lift = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255 - c) * 0.8); };
        thumb = juce::Colour (lift (thumb.getRed()), lift (thumb.getGreen()), lift (thumb.getBlue()), thumb.getAlpha());
    }

    // The thumb position runs along the bar, so it replaces y for a vertical bar and x for a
    // horizontal one. The 1 px inset keeps a strip of track visible around the thumb.
    const auto r = isScrollbarVertical
                       ? juce::Rectangle<int> (x + 1, thumbStartPosition + 1, width - 2, thumbSize - 2)
                       : juce::Rectangle<int> (thumbStartPosition + 1, y + 1, thumbSize - 2, height - 2);
    g.setColour (thumb);
    // A thumb size of 0 or 1 comes out negative after the inset, so both dimensions are held at 0
    // or above before drawing.
    g.fillRoundedRectangle (
        r.withWidth (juce::jmax (0, r.getWidth())).withHeight (juce::jmax (0, r.getHeight())).toFloat(), 4.0f);
}

void TundrelTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                         bool down)
{
    // A pressed button gets the same fill as a toggled one, so it shows the on look before the
    // toggle state changes.
    const bool on = down || button.getToggleState();
    // A button without the property counts as false and takes the ordinary outline.
    const bool darkEdge = (bool)button.getProperties().getWithDefault ("darkEdge", false);

    juce::Colour outline;
    // The order decides the edge: pressed comes first, then darkEdge, then toggled on. A toggled
    // button with darkEdge therefore still brightens under the mouse, while a toggled one without
    // it keeps the same edge on hover.
    if (down)
        outline = juce::Colour (0xff545d63);
    else if (darkEdge)
        outline = juce::Colour (highlighted ? 0xff9197a1 : 0xff22282a);
    else if (on)
        outline = juce::Colour (0xff545d63);
    else
        outline = juce::Colour (highlighted ? 0xff9197a1 : 0xff6e7681);

    paintFieldBox (g, button.getLocalBounds(), highlighted, on, outline);
}

void TundrelTheme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // Only the text fades when the button is disabled; the box painted by drawButtonBackground
    // does not look at the enabled state.
    if (!button.isEnabled())
        colour = halfAlpha (colour);
    g.setColour (colour);

    // A tenth of the width, held between 2 and 6 px: a 40 px button gets 4 px a side and a 100 px
    // one gets 6. A width from buttonTextWidth thus leaves at least 20 px beyond the measured
    // text.
    const int inset = juce::jlimit (2, 6, button.getWidth() / 10);
    const auto area = button.getLocalBounds().reduced (inset, 2);
    // The scale of 1.0 forbids squeezing the letters, so text that is too long for its single line
    // ends in an ellipsis.
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 1.0f);
}

// The search goes up through all parents, because the editor of an editable combo box sits inside
// the box's label. Square corners match the box there; other editors are rounded.
static float editorCornerRadius (juce::TextEditor& editor)
{
    return editor.findParentComponentOfClass<juce::ComboBox>() != nullptr ? 0.0f : 8.0f;
}

void TundrelTheme::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto colour = editor.findColour (juce::TextEditor::backgroundColourId);
    // Leaving early lets an editor opt out of the fill by having a transparent background colour.
    if (colour.isTransparent())
        return;

    g.setColour (colour);
    // Uses the same half-pixel inset and radius as drawTextEditorOutline, so the fill ends under
    // the middle of the 1 px line and doesn't show outside the rounded corners.
    g.fillRoundedRectangle (0.5f, 0.5f, (float)width - 1.0f, (float)height - 1.0f, editorCornerRadius (editor));
}

void TundrelTheme::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor has no outline at all, only its background.
    if (!editor.isEnabled())
        return;

    // Passing true also counts focus held by a child component of the editor.
    const auto colour = editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                          : juce::TextEditor::outlineColourId);
    if (colour.isTransparent())
        return;

    g.setColour (colour);
    // A 1 px stroke is centred on its path. In an editor 100 px wide the path runs from 0.5 to
    // 99.5, so the line covers whole pixels and isn't clipped at the edges.
    g.drawRoundedRectangle (0.5f, 0.5f, (float)width - 1.0f, (float)height - 1.0f, editorCornerRadius (editor), 1.0f);
}

juce::CaretComponent* TundrelTheme::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new BlinkingCaret (keyFocusOwner);
}

void TundrelTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colour (0xff6e7681));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height), 1.0f);
}

void TundrelTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                      const juce::String& text, const juce::String& shortcutKeyText,
                                      const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator is a 1 px line with 8 px free at each side. In the 9 px row from
    // getIdealPopupMenuItemSize it lies 4 px below the top; a row of 16 px or less in width draws
    // no line.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xff22282a));
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 16), 1);
        return;
    }

    // A colour given for the item replaces the theme's text colour, but the highlight colour below
    // replaces both.
    const auto base = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    auto colour = base;
    // An inactive item is never highlighted, even when the menu reports it so; it is faded to half
    // its alpha instead.
    if (isActive && isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        // The 1 px left free at each side keeps the highlight off the menu's outline.
        g.fillRect (area.reduced (1, 0));
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else if (!isActive)
    {
        colour = base.withAlpha (base.getFloatAlpha() * 0.5f);
    }

    const int w = area.getWidth(), h = area.getHeight();
    // Margin and column shrink with the row so that they fit narrow or low menus. A row of 200 by
    // 32 px has a 6 px margin and a 22 px column, so its text starts 28 px from the left.
    const int margin = juce::jmin (w / 20, 6);
    const juce::Rectangle<int> iconColumn (area.getX() + margin, area.getY(),
                                           juce::jmax (0, juce::jmin (22, h, w - 2 * margin)), h);
    auto textArea = area.withLeft (iconColumn.getRight());

    g.setColour (colour);
    // The column holds one thing only: an icon comes first, so a ticked item with an icon shows no
    // tick. Icons are scaled down to fit but never enlarged.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconColumn.reduced (2).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (text == "Desktop audio")
    {
        // This item is recognised by its exact text and shows an empty box when unticked. Changing
        // the text where the menu is built would turn it into a plain item whose mark appears only
        // when ticked.
        const auto c = iconColumn.toFloat();
        const auto box = c.reduced (c.getWidth() * 0.28f, c.getHeight() * 0.28f);
        g.drawRect (box, 1.2f);
        if (isTicked)
        {
            auto tick = getTickShape (1.0f);
            g.fillPath (tick, tick.getTransformToScaleToFit (box.reduced (2.0f), true));
        }
    }
    else if (isTicked)
    {
        const auto c = iconColumn.toFloat();
        auto tick = getTickShape (1.0f);
        g.fillPath (tick,
                    tick.getTransformToScaleToFit (c.reduced (c.getWidth() * 0.22f, c.getHeight() * 0.22f), true));
    }

    if (hasSubMenu)
    {
        // The arrow is 45% of the row height, up to 10 px. At 32 px high it reaches that limit,
        // and its column is 10 + 6 = 16 px wide.
        const float a = juce::jmin (0.45f * (float)h, 10.0f);
        const int column = juce::jmin (textArea.getWidth(), (int)(a + 6.0f));
        // Taking the column out of textArea keeps both the item text and the shortcut from running
        // under the arrow.
        const auto arrow = textArea.removeFromRight (column).toFloat();
        const float left = arrow.getX(), cy = arrow.getCentreY();
        strokeChevron (g, {left, cy - a / 2.0f}, {left + 0.55f * a, cy}, {left, cy + a / 2.0f}, 1.4f);
    }

    const auto font = getPopupMenuFont();
    g.setFont (font);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1, 1.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        // Shortcuts are set at 85% of the item font, so 14.5 becomes about 12.3.
        g.setFont (font.withHeight (juce::jlimit (0.1f, 10000.0f, font.getHeight() * 0.85f)));
        // Clear of the menu's right edge.
        g.drawText (shortcutKeyText, textArea.withTrimmedRight (juce::jmin (14, textArea.getWidth())),
                    juce::Justification::centredRight, true);
    }
}

// Used for both drawing and measuring, so a change here also changes the width that menus ask for.
juce::Font TundrelTheme::getPopupMenuFont()
{
    return juce::Font (14.5f);
}

void TundrelTheme::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }

    // A height of 0 or less means that none was requested. An item 28 px high with text 60 px wide
    // asks for 28 + 60 + 24 = 112 px, which has to cover the icon column, the margin and a submenu
    // arrow.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : 32;
    idealWidth = idealHeight + textWidth (getPopupMenuFont(), text) + 24;
}

void TundrelTheme::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (juce::Colour (0xff000000));
}

int TundrelTheme::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    // The extra width includes the left offset that drawMenuBarItem uses: 4 of 12 px for the first
    // item and 8 of 14 for the others, which leaves 8 and 6 px on the right.
    return textWidth (getMenuBarFont (bar, itemIndex, itemText), itemText) + (itemIndex == 0 ? 12 : 14);
}

juce::Font TundrelTheme::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return juce::Font (14.5f);
}

void TundrelTheme::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                    const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen, bool,
                                    juce::MenuBarComponent& bar)
{
    // Tested first, so a disabled bar shows no highlight under the mouse.
    if (!bar.isEnabled())
    {
        g.setColour (halfAlpha (findColour (juce::PopupMenu::textColourId)));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.fillAll (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (findColour (juce::PopupMenu::textColourId));
    }

    // Has to stay in step with the widths in getMenuBarItemWidth; a larger offset alone would cut
    // the end of the text.
    const int left = itemIndex == 0 ? 4 : 8;
    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, left, 0, juce::jmax (0, width - left), height, juce::Justification::centredLeft, 1,
                      1.0f);
}

void TundrelTheme::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                 juce::ComboBox& box)
{
    // Passing false leaves out child components. In an editable box the mouse over the label
    // therefore doesn't light up the arrow button.
    const bool over = box.isMouseOver (false);
    const auto outline = fieldOutline (isButtonDown, over);

    if (box.isTextEditable())
    {
        g.setColour (juce::Colour (0xff0b0d10));
        g.fillRect (0, 0, width, height);
        // The button takes the last 28 px, and positionComboBoxText ends the label exactly where
        // it starts.
        paintFieldBox (g, {width - 28, 0, 28, height}, over, isButtonDown, outline);
        g.setColour (juce::Colour (0xff3a3f47));
        // Covers the left edge of the button's outline with a darker divider, stopping 1 px short
        // of the top and bottom where the outer edge goes.
        g.fillRect (width - 28, 1, 1, juce::jmax (0, height - 2));

        // The outer edge follows the whole box, children included, and focus wins over hover. It
        // is drawn after the button so that it covers the button's outline on the three shared
        // sides.
        const juce::Colour edge (box.hasKeyboardFocus (true) ? 0xffb8bec7
                                 : box.isMouseOver (true)    ? 0xff7a818c
                                                             : 0xff4f5560);
        g.setColour (edge);
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height), 1.0f);
    }
    else
    {
        paintFieldBox (g, {0, 0, width, height}, over, isButtonDown, outline);
    }

    const float w = (float)width, cy = (float)height / 2.0f;
    // The alpha is replaced, not multiplied, so any alpha in the arrow colour itself has no
    // effect.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.35f));
    strokeChevron (g, {w - 22.0f, cy - 2.5f}, {w - 16.0f, cy + 2.5f}, {w - 10.0f, cy - 2.5f}, 1.6f);
}

void TundrelTheme::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool editable = box.isTextEditable();
    // A box of 120 by 24 px gives the label x from 2 to 92, and the remaining 28 px belong to the
    // arrow.
    const juce::Rectangle<int> bounds (2, 1, box.getWidth() - 30, box.getHeight() - 2);
    // This and the settings below are written only when they differ, so repeated layout with
    // nothing changed doesn't set off further label updates.
    if (label.getBounds() != bounds)
        label.setBounds (bounds);

    // The order is top, left, bottom, right. With the label at x = 2, editable text starts at 8 px
    // and fixed text at 14 px.
    const juce::BorderSize<int> border (1, editable ? 6 : 12, 1, 4);
    if (label.getBorderSize() != border)
        label.setBorderSize (border);

    const auto cursor = editable ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::NormalCursor;
    if (label.getMouseCursor() != juce::MouseCursor (cursor))
        label.setMouseCursor (cursor);

    if (label.getJustificationType() != juce::Justification::centredLeft)
        label.setJustificationType (juce::Justification::centredLeft);

    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
        label.setFont (font);

    // A scale of 1 stops the label from squeezing long text to fit.
    if (label.getMinimumHorizontalScale() != 1.0f)
    {
        label.setMinimumHorizontalScale (1.0f);
        label.repaint();
    }
}

juce::PopupMenu::Options TundrelTheme::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The box height becomes the item height in getIdealPopupMenuItemSize, so rows are as tall as
    // the box. The list is at least as wide as the box and stays in one column.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (box.getHeight())
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

void TundrelTheme::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                     juce::Slider& slider)
{
    juce::ignoreUnused (minSliderPos, maxSliderPos);
    // Only the plain horizontal style is drawn here; the others go to the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, 0.0f, 0.0f, style, slider);
        return;
    }

    const float fx = (float)x, fw = (float)width;
    const float trackY = (float)y + (float)(height - 4) / 2.0f;
    g.setColour (juce::Colour (0xff2e3438));
    g.fillRect (fx, trackY, fw, 4.0f);

    // Keeps a position outside the track from drawing the fill or thumb beyond it.
    const float q = juce::jlimit (fx, fx + fw, sliderPos);
    const double r = slider.valueToProportionOfLength (slider.getValue());

    const bool down = slider.isMouseButtonDown();
    g.setColour (juce::Colour (down ? 0xffe7e9ea : slider.isMouseOver (false) ? 0xff9197a1 : 0xff6e7681));

    // From 99.9% of the range on, the slider counts as full: the fill covers the whole track and
    // the thumb sits flush inside its right end. Centred there, the thumb would stick out by 1.5
    // px.
    const bool atEnd = r >= 0.999;
    // Otherwise the fill ends at the thumb's right edge. On a track from 0 to 100 with the
    // position at 40, the fill ends at 41.5 and the thumb covers 38.5 to 41.5.
    const float end = atEnd ? fx + fw : juce::jmin (q + 1.5f, fx + fw);
    g.fillRect (fx, trackY, juce::jmax (0.0f, end - fx), 4.0f);

    const float thumbX = atEnd ? fx + fw - 3.0f : q - 1.5f;
    g.fillRect (thumbX, (float)y + (float)(height - 12) / 2.0f, 3.0f, 12.0f);
}

// Half of the 3 px thumb, rounded up. The base class's slider layout keeps this much room at each
// end of the track.
int TundrelTheme::getSliderThumbRadius (juce::Slider&)
{
    return 2;
}

void TundrelTheme::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    g.setColour (juce::Colour (isMouseOver || isMouseDragging ? 0xffe7e9ea : 0xff6e7681));
    const float thickness = 0.08f * (float)juce::jmin (w, h);
    const float fw = (float)w, fh = (float)h;
    // Gives three diagonals, at 0.35, 0.63 and 0.91; the next step would be 1.19. In a 16 px
    // square the first runs from (5.6, 16) to (16, 5.6), so the lines get shorter towards the
    // corner.
    for (float i = 0.35f; i < 1.0f; i += 0.28f)
        g.drawLine (fw * i, fh, fw, fh * i, thickness);
}

void TundrelTheme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                               int titleSpaceX, int titleSpaceW, const juce::Image*, bool)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff22282a));
    g.fillRect (0, h - 1, w, 1);

    g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    g.setFont (juce::Font (14.5f));
    // The offset is added to the start and taken off the width, so the title still ends where the
    // title space does.
    g.drawFittedText (window.getName(), titleSpaceX + 14, 0, juce::jmax (0, titleSpaceW - 14), h,
                      juce::Justification::centredLeft, 1, 1.0f);
}

juce::Button* TundrelTheme::createDocumentWindowButton (int buttonType)
{
    // Other button types keep the base class's look.
    if (buttonType == juce::DocumentWindow::closeButton)
        return new CaptionCloseButton();

    return juce::LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

void TundrelTheme::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    auto area = header.getLocalBounds();
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));

    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));
    // The bottom row is cut from a local copy of the bounds, which gives a 1 px line across the
    // full width.
    g.fillRect (area.removeFromBottom (1));

    // The count and the index both refer to visible columns only, so hidden ones get no divider.
    // With no columns the loop doesn't run.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1));
}

void TundrelTheme::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                          const juce::String& columnName, int, int width, int height, bool isMouseOver,
                                          bool isMouseDown, int)
{
    if (isMouseOver || isMouseDown)
    {
        g.setColour (juce::Colour (0xff22282a));
        // Leaves the last column and row of pixels free, where drawTableHeaderBackground has put
        // the divider and the bottom line.
        g.fillRect (0, 0, width - 1, height - 1);
        g.setColour (juce::Colour (0xffe7e9ea));
    }
    else
    {
        g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    }

    // The font follows the header height: 24 px gives 12 px text.
    g.setFont (juce::Font ((float)height * 0.5f, juce::Font::bold));
    g.drawFittedText (columnName, 4, 0, juce::jmax (0, width - 8), height, juce::Justification::centredLeft, 1, 1.0f);
}

void TundrelTheme::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (juce::Colour (0xff000000));
    g.fillPath (path);
    g.setColour (juce::Colour (0xff6e7681));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

int TundrelTheme::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 10;
}

float TundrelTheme::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 8.0f;
}

//==============================================================================
CaptionCloseButton::CaptionCloseButton() : juce::Button ("close")
{
    // Closing a window with the mouse shouldn't first move keyboard focus to the button, so both
    // ways of gaining it are turned off.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void CaptionCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (highlighted || down)
        g.fillAll (juce::Colour (0xff1a1a1a));

    const auto b = getLocalBounds().toFloat();
    // The cross takes 28% of the width and 32% of the height, so it is square when the button's
    // sides are as 8 to 7: 40 by 35 px gives 11.2 by 11.2.
    const auto cross = b.reduced (b.getWidth() * 0.36f, b.getHeight() * 0.34f);
    g.setColour (juce::Colour (highlighted ? 0xffffffff : 0xffe7e9ea));
    g.drawLine ({cross.getTopLeft(), cross.getBottomRight()}, 1.3f);
    g.drawLine ({cross.getTopRight(), cross.getBottomLeft()}, 1.3f);
}

//==============================================================================
ChunkyScrollLook::ChunkyScrollLook() : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme()) {}

bool ChunkyScrollLook::areScrollbarButtonsVisible()
{
    return true;
}

// The bar's thickness is used as the button's length, which makes the arrow buttons square in both
// directions.
int ChunkyScrollLook::getScrollbarButtonSize (juce::ScrollBar& bar)
{
    return bar.isVertical() ? bar.getWidth() : bar.getHeight();
}

void ChunkyScrollLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                      bool isMouseDown)
{
    g.setColour (trackColour);
    g.fillRect (x, y, width, height);
    // Without a thumb the bar still shows its track.
    if (thumbSize < 1)
        return;

    g.setColour (juce::Colour (isMouseDown ? 0xff8c9096 : isMouseOver ? 0xff74787e : 0xff5a5e64));
    // The inset is 3 px across the bar and 1 px along it: a vertical bar 16 px wide has a 10 px
    // thumb.
    const auto r = isScrollbarVertical
                       ? juce::Rectangle<int> (x + 3, thumbStartPosition + 1, width - 6, thumbSize - 2)
                       : juce::Rectangle<int> (thumbStartPosition + 1, y + 3, thumbSize - 2, height - 6);
    g.fillRoundedRectangle (
        r.withWidth (juce::jmax (0, r.getWidth())).withHeight (juce::jmax (0, r.getHeight())).toFloat(), 2.0f);
}

void ChunkyScrollLook::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int width, int height,
                                            int buttonDirection, bool, bool highlighted, bool down)
{
    g.setColour (trackColour);
    g.fillRect (0, 0, width, height);

    const float cx = (float)width / 2.0f, cy = (float)height / 2.0f;
    const float s = 0.2f * (float)juce::jmin (width, height);
    juce::Path arrow;
    // The triangle points up and is sized by the shorter side. At 16 by 16 px, s is 3.2, the tip
    // is at y = 5.76 and the base at y = 9.92.
    arrow.addTriangle (cx - s, cy + 0.6f * s, cx + s, cy + 0.6f * s, cx, cy - 0.7f * s);
    // Directions count clockwise quarter turns from up: 0 up, 1 right, 2 down, 3 left. Turning
    // about the centre lets one shape serve all four.
    arrow.applyTransform (
        juce::AffineTransform::rotation ((float)buttonDirection * juce::MathConstants<float>::halfPi, cx, cy));

    g.setColour (juce::Colour (down ? 0xffe7e9ea : highlighted ? 0xffc4c8cc : 0xff9197a1));
    g.fillPath (arrow);
}
