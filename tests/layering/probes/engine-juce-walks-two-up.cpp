// A walk up out of the module's own view into the view of a module the engine does not link.
#include <juce_core/../../juce_graphics/juce_graphics/juce_graphics.h>

int probeJuceWalksTwoUp()
{
    return (int)sizeof (juce::Colour);
}
