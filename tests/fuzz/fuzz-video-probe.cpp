// The converter's report on a video file the user drops or fetches, or on a sound file it converts.
#include "fuzz-support.h"

#include "fetch/video-probe.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    const auto probe = fetch::parseVideoProbe (text);
    if (probe.width < 0 || probe.height < 0 || probe.width > 99999 || probe.height > 99999)
        __builtin_trap();
    const auto sound = fetch::parseSoundProbe (text);
    if (sound.channels < 0 || sound.bitsPerSample < 0)
        __builtin_trap();
    juce::ignoreUnused (fetch::parseTimecode (text), fetch::videoQualityText (probe), fetch::isVideoFile (text),
                        fetch::videoClipId (text), fetch::videoSoundClipName (text));
    return 0;
}
