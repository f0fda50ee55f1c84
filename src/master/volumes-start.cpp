/*
 * Gathers the mixer's starting levels and switches from the stored session into one struct, and
 * reads the concert pitch separately.
 */
#include "master/volumes-start.h"

#include "app/settings-store.h"

VolumesStart readVolumesStart()
{
    VolumesStart v;
    constexpr float maxV = VolumesStart::maxVolume;
    v.matchPageVolume = sessionGetBool ("matchPageVolume");
    v.matchTrim = sessionGetNumberInRange ("matchTrim", 1.0, 0.0, 64.0);
    v.focusWidth = sessionGetIntInRange ("focusWidth", 0, 0, 8000);
    v.master = sessionGetDoubleInRange ("masterVolume", 1.0f, maxV);
    v.drum = sessionGetDoubleInRange ("drumVolume", 1.0f, maxV);
    v.sequence = sessionGetDoubleInRange ("sequenceVolume", 1.0f, maxV);
    v.sampler = sessionGetDoubleInRange ("samplerVolume", 1.0f, maxV);
    // Each track has its own key, "trackVolume0" to "trackVolume7".
    for (int t = 0; t < 8; ++t)
        v.tracks[(size_t)t] = sessionGetDoubleInRange ("trackVolume" + juce::String (t), 1.0f, maxV);
    v.vocoderLevel = sessionGetDoubleInRange ("vocoderLevel", 1.0f, maxV);
    // The key's presence is tested first because the loop starts switched on when nothing is
    // stored, while a stored false must still count.
    v.arrangeLoop = sessionHasKey ("arrangeLoop") ? sessionGetBool ("arrangeLoop") : true;
    return v;
}

int readConcertA()
{
    return sessionGetIntInRange ("concertA", 440, 432, 448);
}
