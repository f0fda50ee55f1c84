#include "clips/clip-analysis.h"

#include "analysis/key-detection.h"
#include "analysis/tempo-detection.h"
#include "clips/clip-table-text.h"

void readQuickTempoAndKey (ClipRecord& clip)
{
    if (clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate >= 1000.0)
    {
        const int length = clip.audio->getNumSamples();
        const int start = juce::jlimit (0, length, clip.cropStart);
        const int end = clip.cropEnd < 0 ? length : juce::jlimit (start, length, clip.cropEnd);
        if (! clip.bpmEdited)
            clip.bpm = detectTempo (*clip.audio, clip.sampleRate, start, end, 20.0);
        if (! clip.keyEdited)
            clip.key = detectKey (*clip.audio, clip.sampleRate, start, end, 440.0, 96);
    }
    clipInfoRows (clip);
}
