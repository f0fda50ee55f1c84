/*
 * Makes a button that reads "Rec" but carries the given component name.
 */
#include "ui/record-dot.h"

#include "ui/widget-style.h"

RecordDot::RecordDot (const juce::String& name) : juce::TextButton ("Rec")
{
    setName (name);
    applyToolButtonColours (*this, false);
}
