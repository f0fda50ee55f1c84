#pragma once

#include "clips/clip-record.h"

#include <juce_graphics/juce_graphics.h>

// How the clip table draws a clip's badge letters (clipBadgeText) before its name.
juce::Font clipBadgeFont();
// The width the badge takes, margin included; 0 without letters.
int clipBadgeWidth (const ClipRecord& clip);
