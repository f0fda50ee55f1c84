/*
 * Turns typed text into seconds, as minutes:seconds when there is a colon and as a number with an
 * optional unit otherwise. Both paths read their digits through readPlainNumber, which refuses a
 * minus sign, exponents and stray letters.
 */
#include "ui/duration-text.h"

namespace
{
// An optional "+", then digits with at most one ".", holding at least one digit.
bool readPlainNumber (const juce::String& raw, double& value)
{
    auto text = raw.trim();
    if (text.startsWithChar ('+'))
        text = text.substring (1);

    int digits = 0, dots = 0;
    for (auto c : text)
    {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    // Refuses "", "." and "1.2.3", while ".5" and "5." pass.
    if (digits == 0 || dots > 1)
        return false;

    value = text.getDoubleValue();
    return true;
}
} // namespace

bool parseDurationText (const juce::String& input, double& seconds)
{
    const auto text = input.trim().toLowerCase();
    if (text.isEmpty())
        return false;

    double result = 0.0;
    if (text.containsChar (':'))
    {
        double minutes = 0.0, secs = 0.0;
        // A second colon or an empty side fails here, and so does "1:75"; "1:30" gives 1 * 60 + 30
        // = 90.
        if (!readPlainNumber (text.upToFirstOccurrenceOf (":", false, false), minutes) ||
            !readPlainNumber (text.fromFirstOccurrenceOf (":", false, false), secs) || secs >= 60.0)
            return false;
        result = minutes * 60.0 + secs;
    }
    else
    {
        struct Suffix
        {
            const char* text;
            double scale;
        };
        // Longer endings come first because the loop takes the first match: with "s" ahead, "2
        // minutes" would leave "2 minute" and be refused. "1.5 minutes" leaves "1.5" and gives 90.
        static const Suffix suffixes[] = {
            {"minutes", 60.0}, {"minute", 60.0}, {"mins", 60.0}, {"min", 60.0}, {"m", 60.0},
            {"seconds", 1.0},  {"second", 1.0},  {"secs", 1.0},  {"sec", 1.0},  {"s", 1.0},
        };

        auto rest = text;
        double scale = 1.0;
        for (const auto& s : suffixes)
        {
            if (rest.endsWith (s.text))
            {
                rest = rest.dropLastCharacters ((int)std::strlen (s.text)).trim();
                scale = s.scale;
                break;
            }
        }

        double value = 0.0;
        if (!readPlainNumber (rest, value))
            return false;
        result = value * scale;
    }

    if (result < 0.0)
        return false;

    seconds = result;
    return true;
}
