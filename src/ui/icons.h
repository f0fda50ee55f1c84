#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The file names of every compiled-in icon, in table order.
const juce::StringArray& iconFileNames();

// The resource name of an icon file: letters and digits kept, "." as "_".
juce::String iconResourceName (const juce::String& fileName);

// The compiled-in bytes of a resource and their count; nullptr and 0 when
// there is no resource of exactly that name.
const char* findEmbeddedSvg (const char* resourceName, int& size);

// The SVG text of an icon file; empty when it is not compiled in. Icons never
// come from files on disk.
juce::String svgIconText (const juce::String& fileName);

// The SVG text drawn in one opaque colour: "currentColor" becomes "#RRGGBB";
// when filled, fill="none" becomes that colour and a stroke of that colour
// becomes none, so an outline icon turns into a solid silhouette.
juce::String recolourSvgText (const juce::String& svgText, juce::Colour colour, bool filled);

// The icon parsed into a drawable in one colour; nullptr when the icon is
// unknown or its text does not parse.
std::unique_ptr<juce::Drawable> recolourSvg (const juce::String& fileName, juce::Colour colour, bool filled);

// An 18 by 18 picture of the icon in the light text colour, for a tool button or a cursor;
// transparent when the icon is unknown.
juce::Image lightToolIcon (const juce::String& fileName);

// "#" and six upper-case hex digits of the colour's red, green and blue.
juce::String hexColourText (juce::Colour colour);

// The loudspeaker icon for a level 0..1.
juce::String volumeIconName (double level, bool muted);
