#pragma once

#include <juce_core/juce_core.h>

// 32 lower-case hexadecimal digits: 128 bits from the kernel's random source.
// Empty only when the kernel gives none.
juce::String makeRandomToken();
