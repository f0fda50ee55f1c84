// Compiled as a source of the drum layer, which names no GUI library: JUCE's GUI headers are not
// there.
#include <juce_gui_basics/juce_gui_basics.h>

int probeGuiModule()
{
    return (int)sizeof (juce::Component);
}
