// Compiled as a source of the drum layer: a header of a layer it builds on and a JUCE module it
// links are found.
#include "app/atomic-file.h"

#include <juce_audio_formats/juce_audio_formats.h>

int probeReachesDown()
{
    return (int)(sizeof (AtomicFile) + sizeof (juce::AudioFormatManager));
}
