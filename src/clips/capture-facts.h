#pragma once

#include <juce_core/juce_core.h>

// What a finished capture, download, fetch or take tells of its sound: where it came from, its
// name and its format. A page's capture carries it with its chunks (page/capture-assembler.h);
// the rules of clips/captured-clip.h make the clip of it.
struct CaptureFacts
{
    juce::String id, name, pageUrl, pageTitle, quality, description;
    double sampleRate = 0.0; // Hz
    int bitDepth = 0;
    bool isFloat = false;
    bool loop = false;
};
