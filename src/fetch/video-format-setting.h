#pragma once

#include <juce_core/juce_core.h>

// The video format the sound of video files is fetched in ("videoFormat"). Message thread.
juce::String loadVideoFormat();
// Writes only a change.
void storeVideoFormat (const juce::String& text);
