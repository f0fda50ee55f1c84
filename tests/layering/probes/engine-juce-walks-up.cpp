// Compiled as a source of the engine, which links no GUI library: a walk up out of a module it
// links does not reach a GUI module beside it.
#include <juce_core/../juce_graphics/juce_graphics.h>

int probeJuceWalksUp()
{
    return (int)sizeof (juce::Colour);
}
