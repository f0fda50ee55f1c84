#include "platform/unicode-letters.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

namespace platform
{
namespace
{
// glibc's C.UTF-8 classes every Unicode character; null where it is missing.
locale_t unicodeLocale() noexcept
{
    static const locale_t locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return locale;
}
} // namespace

bool isLetterOrDigit (juce::juce_wchar c) noexcept
{
    if (auto locale = unicodeLocale())
        return iswalnum_l ((wint_t)c, locale) != 0;
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

bool isJoiningMark (juce::juce_wchar c) noexcept
{
    auto locale = unicodeLocale();
    if (locale == nullptr || c < 0x300)
        return false;
    // wcwidth reads the calling thread's locale, set only for this call.
    const auto previous = uselocale (locale);
    const bool mark = iswgraph ((wint_t)c) != 0 && wcwidth ((wchar_t)c) == 0;
    uselocale (previous);
    return mark;
}

juce::juce_wchar toLowerCase (juce::juce_wchar c) noexcept
{
    if (auto locale = unicodeLocale())
        return (juce::juce_wchar)towlower_l ((wint_t)c, locale);
    return juce::CharacterFunctions::toLowerCase (c);
}
} // namespace platform
