/*
 * Filters in one pass, dropping each character that does not fit and going on with the rest:
 * "12a34.56" becomes "123.5".
 */
#include "ui/tempo-text.h"

juce::String filterTempoText (const juce::String& text)
{
    juce::String result;
    int digitsBefore = 0, digitsAfter = 0;
    bool point = false;
    for (auto c : text)
    {
        // Three digits, the point and one digit make five, so nothing later could fit.
        if (result.length() >= 5)
            break;
        if (c >= '0' && c <= '9')
        {
            if (!point && digitsBefore < 3)
            {
                result += c;
                ++digitsBefore;
            }
            else if (point && digitsAfter < 1)
            {
                result += c;
                ++digitsAfter;
            }
        }
        else if (c == '.' && !point && result.isNotEmpty())
        {
            result += c;
            point = true;
        }
    }
    return result;
}
