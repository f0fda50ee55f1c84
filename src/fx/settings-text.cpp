#include "fx/settings-text.h"

#include "platform/untrusted-input.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace settingsText
{
juce::String fixed (double value, int decimals)
{
    if (!std::isfinite (value))
        value = 0.0;
    if (decimals <= 0)
        return juce::String ((juce::int64)std::round (value));
    // JUCE formats with the classic locale whatever the process locale is.
    auto text = juce::String (value, decimals);
    if (text.startsWithChar ('-') && text.removeCharacters ("-0.").isEmpty())
        text = text.substring (1);
    return text;
}

juce::String general (double value)
{
    // Zero of either sign is "0": a "-0" would read back as 0 and write another text.
    if (!std::isfinite (value) || value == 0.0)
        return "0";
    // The stream is pinned to the classic locale, so "%g" here never depends on the process locale.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << std::setprecision (6) << value;
    return juce::String (stream.str());
}

juce::StringArray split (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    if (text.isEmpty())
        return pieces;

    int start = 0;
    for (;;)
    {
        const int next = text.indexOfChar (start, separator);
        if (next < 0)
        {
            pieces.add (text.substring (start));
            return pieces;
        }
        pieces.add (text.substring (start, next));
        start = next + 1;
    }
}

int64_t readInt64 (const juce::String& field)
{
    auto p = field.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    while (p.isDigit())
    {
        const auto digit = (uint64_t)(*p - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
        {
            magnitude = UINT64_MAX;
            break;
        }
        magnitude = magnitude * 10 + digit;
        ++p;
    }
    if (negative)
        return magnitude >= (uint64_t)INT64_MAX + 1 ? INT64_MIN : -(int64_t)magnitude;
    return magnitude > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)magnitude;
}

int readInt (const juce::String& field)
{
    const auto v = readInt64 (field);
    return (int)juce::jlimit<int64_t> (INT32_MIN, INT32_MAX, v);
}

double readNumber (const juce::String& field)
{
    auto p = field.getCharPointer();
    while (p.isWhitespace())
        ++p;
    // Only a sign, digits and "." may start a number: "nan", "inf" and garbage read as 0.
    auto q = p;
    if (*q == '-' || *q == '+')
        ++q;
    if (!(q.isDigit() || (*q == '.' && (q + 1).isDigit())))
        return 0.0;
    const double v = untrustedDouble (field);
    return std::isfinite (v) && v != 0.0 ? v : 0.0; // a "-0" reads as 0
}

float clampField (const juce::String& field, float lo, float hi)
{
    return (float)juce::jlimit ((double)lo, (double)hi, readNumber (field));
}

int clampIntField (const juce::String& field, int lo, int hi)
{
    return juce::jlimit (lo, hi, readInt (field));
}
} // namespace settingsText
