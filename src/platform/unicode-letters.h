#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// Character classes of every script, whatever locale the process runs in (JUCE's own follow
// the C locale, where only ASCII letters are letters).
bool isLetterOrDigit (juce::juce_wchar c) noexcept;
// A mark of no width of its own that belongs to the character before it: a combining accent,
// a vowel sign, a virama.
bool isJoiningMark (juce::juce_wchar c) noexcept;
juce::juce_wchar toLowerCase (juce::juce_wchar c) noexcept;
} // namespace platform
