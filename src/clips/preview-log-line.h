#pragma once

#include "clips/clip-record.h"

// The levels a preview plays at, as the INFO line of a preview start reports them.
struct PreviewLevels
{
    juce::String device = "none"; // type / name / rate Hz / buffer samples, or "none"
    bool matchOn = false;
    double pageVolume = 1.0, sitePlayerGain = 1.0;
    bool sitePlayerPlaying = false;
    double outVolume = 1.0;
    bool outMuted = false;
    double matchTrim = 1.0, sessionVolume = 1.0, systemVolume = 1.0, clipGain = 1.0, masterVolume = 1.0;
};

// "off" at or below 0.00001, else 20 log10 x floored at -100 with one decimal and " dB".
juce::String previewDecibels (double gain);

// The clip's effects that a preview applies, joined by ", ", or "none".
juce::String clipEffectsText (const ClipRecord& clip);

// "Play "name": file 48000 Hz 32-bit float 2 ch, played at 48000 Hz. Output .... Match ...
// Clip effects: ...".
juce::String previewLogLine (const ClipRecord& clip, double playRate, const PreviewLevels& levels);
