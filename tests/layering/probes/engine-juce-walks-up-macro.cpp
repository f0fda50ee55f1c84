// The same walk up out of a JUCE module, its header named by a macro.
#define PROBE_HEADER <juce_core/../juce_graphics/juce_graphics.h>
#include PROBE_HEADER

int probeJuceWalksUpByMacro()
{
    return (int)sizeof (juce::Colour);
}
