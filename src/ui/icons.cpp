/*
 * Turns an icon's file name into a drawable of one colour, from data built into the program. A
 * name must be in iconFileNames, is turned into a resource name, and is looked up in the embedded
 * table. The SVG text found there is recoloured by plain text replacement before it is parsed, so
 * one stored icon serves any colour. An unknown name travels through the chain as empty text and
 * comes out as a null drawable.
 */
#include "ui/icons.h"

#include "app/volume-icon.h"
#include "ui/embedded-icon-data.h"

#include <cstring>

namespace
{
juce::uint32 resourceHash (const char* name)
{
    juce::uint32 h = 0;
    // Each byte is sign-extended before it is added, and the unsigned sum wraps at 32 bits. For
    // "ab" the result is 97 * 31 + 98 = 3105.
    for (auto* p = name; *p != 0; ++p)
        h = h * 31u + (juce::uint32) (juce::int32) (juce::int8)*p;
    return h;
}
} // namespace

const juce::StringArray& iconFileNames()
{
    static const juce::StringArray names{"arrow-down-to-line.svg",
                                         "arrow-left-right.svg",
                                         "arrow-left-to-line.svg",
                                         "arrow-right-to-line.svg",
                                         "astroid.svg",
                                         "chevron-left.svg",
                                         "chevron-right.svg",
                                         "circle.svg",
                                         "info.svg",
                                         "folder-open.svg",
                                         "menu.svg",
                                         "pause.svg",
                                         "play.svg",
                                         "plus.svg",
                                         "minus.svg",
                                         "pencil.svg",
                                         "headphones.svg",
                                         "repeat.svg",
                                         "globe.svg",
                                         "layout-dashboard.svg",
                                         "cable.svg",
                                         "sliders-horizontal.svg",
                                         "paperclip.svg",
                                         "share.svg",
                                         "mic.svg",
                                         "varn.svg",
                                         "varn-mark.svg",
                                         "eighth-note.svg",
                                         "rotate-cw.svg",
                                         "rewind.svg",
                                         "square.svg",
                                         "star.svg",
                                         "volume-low.svg",
                                         "volume-max.svg",
                                         "volume-mute.svg",
                                         "volume-very-low.svg",
                                         "save.svg"};
    return names;
}

juce::String iconResourceName (const juce::String& fileName)
{
    juce::String out;
    for (auto c : fileName)
    {
        // "arrow-down-to-line.svg" becomes "arrowdowntoline_svg"; hyphens are dropped, and so are
        // letters outside ASCII.
        if (c == '.')
            out << '_';
        else if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            out << c;
    }
    return out;
}

const char* findEmbeddedSvg (const char* resourceName, int& size)
{
    // Set first, so that each failing return leaves a size of 0.
    size = 0;
    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    // The hash narrows the search; the name itself decides, so two names
    // that share a hash can never return each other's icon.
    const auto hash = resourceHash (resourceName);
    for (int i = 0; i < numEmbeddedIconResources; ++i)
    {
        const auto& r = embeddedIconResources[i];
        if (resourceHash (r.resourceName) == hash && std::strcmp (r.resourceName, resourceName) == 0)
        {
            size = r.size;
            return r.data;
        }
    }
    return nullptr;
}

juce::String svgIconText (const juce::String& fileName)
{
    const auto& names = iconFileNames();
    // The list is the gate: a resource whose file name is not in it is not reachable from here,
    // even if it is embedded.
    const int index = names.indexOf (fileName);
    if (index < 0)
        return {};

    int size = 0;
    // The temporary string lives until the call returns, so its raw pointer is good for the lookup
    // but must not be kept.
    const auto* data = findEmbeddedSvg (iconResourceName (names[index]).toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return {};

    // The size is a count of bytes, not of characters, and the text need not end in a zero.
    return juce::String::fromUTF8 (data, size);
}

juce::String hexColourText (juce::Colour colour)
{
    // Masks off the alpha, then pads, as the hex conversion drops leading zeros: 0xff0a1b2c gives
    // "a1b2c", then "0a1b2c", then "#0A1B2C".
    return "#" + juce::String::toHexString ((int)(colour.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toUpperCase();
}

juce::String recolourSvgText (const juce::String& svgText, juce::Colour colour, bool filled)
{
    const auto hex = hexColourText (colour);
    // This must come before the filled step, which finds the strokes to remove by the colour
    // written here.
    auto text = svgText.replace ("currentColor", hex);
    if (filled)
    {
        text = text.replace ("fill=\"none\"", "fill=\"" + hex + "\"");
        // In white, stroke="currentColor" has become stroke="#FFFFFF" and now becomes
        // stroke="none". A stroke with a different fixed colour stays.
        text = text.replace ("stroke=\"" + hex + "\"", "stroke=\"none\"");
    }
    return text;
}

std::unique_ptr<juce::Drawable> recolourSvg (const juce::String& fileName, juce::Colour colour, bool filled)
{
    const auto text = svgIconText (fileName);
    if (text.isEmpty())
        return nullptr;

    const auto xml = juce::parseXML (recolourSvgText (text, colour, filled));
    if (xml == nullptr)
        return nullptr;

    return juce::Drawable::createFromSVG (*xml);
}

juce::Image lightToolIcon (const juce::String& fileName)
{
    // The image starts cleared, which is what makes the result transparent when there is no
    // drawable.
    juce::Image image (juce::Image::ARGB, 18, 18, true);
    if (auto drawable = recolourSvg (fileName, juce::Colour (0xffe7e9ea), false))
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, {0.0f, 0.0f, 18.0f, 18.0f}, juce::RectanglePlacement::centred, 1.0f);
    }
    return image;
}

juce::String volumeIconName (double level, bool muted)
{
    return volumeIconFileName (level, muted);
}
