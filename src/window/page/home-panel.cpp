/*
 * Draws a scrollable panel with the product name, version and tagline on black. One layout
 * function turns a width into text rectangles and a total height, and painting calls it again for
 * the body's current width. On a resize the panel picks the body's size, and the viewport scrolls
 * whatever does not fit.
 */
#include "window/page/home-panel.h"

#include "app/app-info.h"

namespace
{
const juce::Colour textColour (0xffe7e9ea), taglineColour (0xff9197a1);
const juce::String tagline ("Sounds from the page you are on.");

juce::Font titleFont()
{
    return juce::Font (22.0f, juce::Font::bold);
}
juce::Font versionFont()
{
    return juce::Font (16.0f, juce::Font::bold);
}
juce::Font taglineFont()
{
    return juce::Font (14.5f, juce::Font::plain);
}

juce::String versionText()
{
    return getDisplayVersion();
}

// Measuring and painting both wrap through here with the same font and width, so the drawn lines
// fit the measured rectangles.
juce::TextLayout wrapped (const juce::String& text, const juce::Font& font, juce::Colour colour, int width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (s, (float)width);
    return layout;
}
} // namespace

HomePanel::Body::Layout HomePanel::Body::layoutFor (int width)
{
    Layout l;
    // The margin steps at 480: width 479 leaves 443 for text, width 480 leaves 416. The text width
    // never drops below 40, so on a very narrow panel it can exceed the body.
    l.margin = width < 1 ? 0 : (width < 480 ? 18 : 32);
    l.textWidth = juce::jmax (40, width - 2 * l.margin);
    int y = l.margin;

    const auto title = titleFont();
    l.title = {l.margin, y, l.textWidth, (int)std::ceil (title.getHeight())};
    y += (int)title.getHeight() + 4;

    const auto version = wrapped (versionText(), versionFont(), textColour, l.textWidth);
    l.version = {l.margin, y, l.textWidth, (int)std::ceil (version.getHeight())};
    y += l.version.getHeight();

    y += 4;
    const auto tag = wrapped (tagline, taglineFont(), taglineColour, l.textWidth);
    l.tagline = {l.margin, y, l.textWidth, (int)std::ceil (tag.getHeight())};
    y += l.tagline.getHeight();

    // The top margin is already in y, so only the bottom one is added.
    l.contentHeight = y + l.margin;
    return l;
}

void HomePanel::Body::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto l = layoutFor (getWidth());

    g.setColour (textColour);
    g.setFont (titleFont());
    g.drawText (getProductNameString(), l.title, juce::Justification::centredLeft, false);

    wrapped (versionText(), versionFont(), textColour, l.textWidth).draw (g, l.version.toFloat());
    wrapped (tagline, taglineFont(), taglineColour, l.textWidth).draw (g, l.tagline.toFloat());
}

HomePanel::HomePanel()
{
    viewport.setScrollBarsShown (true, false, true, false);
    // False leaves ownership of the body with the panel; the viewport must not delete it.
    viewport.setViewedComponent (&body, false);
    for (auto* bar : {&viewport.getVerticalScrollBar(), &viewport.getHorizontalScrollBar()})
    {
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e7681));
        bar->setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff000000));
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff000000));
    }
    addAndMakeVisible (viewport);
}

void HomePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void HomePanel::resized()
{
    viewport.setBounds (getLocalBounds());
    int width = juce::jmax (1, getWidth());
    int content = body.getHeightForWidth (width);
    if (content > getHeight())
    {
        // The vertical scroll bar takes width from the body, which can change the wrapping, so the
        // height is measured again.
        width = juce::jmax (1, width - viewport.getScrollBarThickness());
        content = body.getHeightForWidth (width);
    }
    // At least the panel's height, so short content fills the view and does not scroll.
    body.setSize (width, juce::jmax (content, getHeight()));
}
