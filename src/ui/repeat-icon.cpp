/*
 * Recolours an SVG icon and thickens its strokes by replacing text before parsing, so only the
 * exact spellings are changed; an empty text or a failed parse gives nullptr.
 */
#include "ui/repeat-icon.h"

#include "ui/icons.h"

juce::String repeatIconText (const juce::String& svgText, juce::Colour colour)
{
    return svgText.replace ("currentColor", hexColourText (colour))
        .replace ("stroke-width=\"2\"", "stroke-width=\"3.4\"");
}

std::unique_ptr<juce::Drawable> makeRepeatIcon (juce::Colour colour)
{
    const auto text = svgIconText ("repeat.svg");
    if (text.isEmpty())
        return nullptr;
    if (auto xml = juce::parseXML (repeatIconText (text, colour)))
        return juce::Drawable::createFromSVG (*xml);
    return nullptr;
}
