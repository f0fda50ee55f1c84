/*
 * Draws a toggle icon in one of three ready-made colours and names it in a bubble after a rest of
 * the mouse. Button state changes start or stop a one-shot timer, and the timer puts the bubble
 * into the top-level window, where the tick's own bounds cannot clip it. The tick still owns the
 * bubble.
 */
#include "ui/icon-tick.h"

#include "ui/icons.h"
#include "ui/text-width.h"

namespace
{
std::unique_ptr<juce::Drawable> makeIcon (const juce::String& svg, juce::Colour colour)
{
    if (svg.isEmpty())
        return nullptr;

    const auto xml = juce::parseXML (recolourSvgText (svg, colour, false));
    return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
}
} // namespace

Bubble::Bubble (const juce::String& text) : juce::Component (text)
{
    // The pointer passes through, so a bubble lying over its tick does not end the hover that
    // shows it.
    setInterceptsMouseClicks (false, false);
}

void Bubble::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xf02a2d33));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (juce::Colour (0xff4a4f58));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (13.0f));
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, false);
}

IconTick::IconTick (const juce::String& name, const juce::String& iconFileName) : juce::Button (name)
{
    setClickingTogglesState (true);
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);

    // An unknown icon gives empty text, hence three null drawables, and paintButton then draws
    // nothing.
    const auto svg = svgIconText (iconFileName);
    normal = makeIcon (svg, juce::Colour (0xff9197a1));
    lit = makeIcon (svg, juce::Colour (0xffe7e9ea));
    on = makeIcon (svg, juce::Colour (0xffffffff));
}

IconTick::~IconTick()
{
    stopTimer();
    bubble.reset();
}

void IconTick::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto* drawable = getToggleState() ? on.get() : highlighted ? lit.get() : normal.get();
    if (drawable == nullptr)
        return;

    const float side = (float)(juce::jmin (getWidth(), getHeight()) - 4);
    if (side <= 0.0f)
        return;

    const auto square = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
    drawable->drawWithin (g, square, juce::RectanglePlacement::centred, isEnabled() ? 1.0f : 0.4f);
}

void IconTick::buttonStateChanged()
{
    if (getState() == juce::Button::buttonOver)
    {
        // With a bubble already up there is nothing to wait for.
        if (bubble == nullptr)
            startTimer (350);
        return;
    }

    // Leaving or pressing both end the wait and remove the bubble.
    stopTimer();
    bubble.reset();
}

void IconTick::timerCallback()
{
    stopTimer();
    showBubble();
}

void IconTick::showBubble()
{
    auto* top = getTopLevelComponent();
    // A tick with no parent is its own top-level component and has no window to hold the bubble.
    if (top == this || top == nullptr || !isShowing())
        return;

    auto next = std::make_unique<Bubble> (getButtonText());
    const int b = textWidth (juce::Font (13.0f), getButtonText()) + 16;
    const auto tick = top->getLocalArea (this, getLocalBounds());
    const int topWidth = top->getWidth(), topHeight = top->getHeight();

    int left = tick.getCentreX() - b / 2;
    // Centres the bubble under the tick but keeps it 4 px inside the window. In a 300 px window an
    // 80 px bubble for a tick centred at 290 would start at 250; the limit is 292 - 80 + 4 = 216,
    // so it ends at 296.
    left = left <= 3 ? 4 : juce::jmin (left, (topWidth - 8) - b + 4);
    left = juce::jmax (4, left);
    int y = juce::jlimit (4, juce::jmax (4, (topHeight - 8) - 22 + 4), tick.getBottom() + 4);

    next->setBounds (left, y, juce::jmax (0, juce::jmin (b, topWidth - 8)),
                     juce::jmax (0, juce::jmin (22, topHeight - 8)));
    next->setAlwaysOnTop (true);
    next->setWantsKeyboardFocus (false);
    top->addAndMakeVisible (*next);
    bubble = std::move (next);
}
