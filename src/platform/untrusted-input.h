#pragma once

#include <juce_core/juce_core.h>

#include "platform/json-reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

// Reading text and numbers that came from outside the program: pages, the page host,
// files the user opens and files that anything else could have written.
//
// Kept in a header so that the page host, which links nothing of ours but JUCE,
// reads its frames with the same checks.

// Deeper nesting than this is refused before the JSON parser, which recurses once
// per level, sees the text.
constexpr int maxJsonNesting = 256;

// The length of the strict UTF-8 character that starts at b[i] (1 to 4 bytes), or 0 when none
// does: a byte that leads nothing, a sequence cut short, an overlong encoding, a surrogate, or
// anything above U+10FFFF.
inline size_t strictUtf8Length (const unsigned char* b, size_t i, size_t size) noexcept
{
    const unsigned c = b[i];
    if (c < 0x80)
        return 1;
    size_t follow;
    unsigned code, least;
    if ((c & 0xe0) == 0xc0)
    {
        follow = 1;
        code = c & 0x1f;
        least = 0x80;
    }
    else if ((c & 0xf0) == 0xe0)
    {
        follow = 2;
        code = c & 0x0f;
        least = 0x800;
    }
    else if ((c & 0xf8) == 0xf0)
    {
        follow = 3;
        code = c & 0x07;
        least = 0x10000;
    }
    else
        return 0;
    if (size - i <= follow)
        return 0;
    for (size_t k = 1; k <= follow; ++k)
    {
        if ((b[i + k] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (b[i + k] & 0x3fu);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
        return 0;
    return 1 + follow;
}

// True when the bytes are UTF-8 in its strict form. JUCE's own check lets overlong forms
// through, and its strings then miscount their bytes; outside text is checked with this
// before it becomes one.
inline bool isStrictUtf8 (const void* data, size_t size) noexcept
{
    const auto* b = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto length = strictUtf8Length (b, i, size);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// Outside bytes as a text: as they are when they are strict UTF-8; otherwise every byte that
// starts no character of it becomes U+FFFD, as a browser shows it. A JUCE string steps over a
// character by its first byte alone, so one that holds a broken sequence is read past its
// end; no outside bytes become one unchecked. The text ends at a zero byte, as JUCE's do.
inline juce::String textFromOutside (const void* data, size_t size)
{
    const auto* b = static_cast<const unsigned char*> (data);
    size = std::min (size, (size_t)std::numeric_limits<int>::max() / 3);
    for (size_t i = 0; i < size; ++i)
        if (b[i] == 0)
            size = i;
    if (isStrictUtf8 (b, size))
        return juce::String::fromUTF8 (static_cast<const char*> (data), (int)size);
    juce::MemoryOutputStream out (size + 16);
    for (size_t i = 0; i < size;)
    {
        const auto length = strictUtf8Length (b, i, size);
        if (length == 0)
        {
            out.write ("\xef\xbf\xbd", 3);
            ++i;
        }
        else
        {
            out.write (b + i, length);
            i += length;
        }
    }
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int)out.getDataSize());
}

// The same for a text JUCE made from outside bytes without a check (a decoder's tags).
inline juce::String textFromOutside (const juce::String& text)
{
    return textFromOutside (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::String textFromOutside (const juce::MemoryBlock& bytes)
{
    return textFromOutside (bytes.getData(), bytes.getSize());
}

// A text file from outside: its bytes by the rule above, a UTF-8 byte order mark dropped, and
// one in UTF-16 read as JUCE reads it; empty when it cannot be read.
inline juce::String textOfFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return {};
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();
    if (size >= 2 && ((b[0] == 0xff && b[1] == 0xfe) || (b[0] == 0xfe && b[1] == 0xff)))
        return textFromOutside (juce::String::createStringFromData (b, (int)std::min<size_t> (size, INT_MAX)));
    const size_t skip = size >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf ? 3 : 0;
    return textFromOutside (b + skip, size - skip);
}

namespace untrustedjson
{
inline bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// Why the text must not reach the JSON reader ("nests more than 256 levels deep"), or an
// empty text. Splits the text into strings as the reader does (both quote kinds, backslash
// escapes) so that no bracket hides from the count, and refuses numbers JUCE's number reader
// would overrun on: more than 4 significant exponent digits (it adds those up in an int),
// more than 309 significant digits before the point (see overrunsNumberReader), and a minus
// sign not followed by a digit. Every whole number the program writes, 64-bit ones too, passes.
inline juce::String refusal (const juce::String& text)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    juce::juce_wchar before = 0; // the character before the current digit run, outside strings
    int run = 0;
    int significantRun = 0;
    bool exponentRun = false;
    bool fractionRun = false;

    auto endRun = [&]() -> juce::String
    {
        if (run > 0)
        {
            if (exponentRun && significantRun > 4)
                return "holds a number whose exponent is too large";
            if (!exponentRun && !fractionRun && significantRun > 309)
                return "holds a number with too many digits";
        }
        run = significantRun = 0;
        return {};
    };

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
                before = c;
            }
            continue;
        }

        if (isDigit (c))
        {
            if (run == 0)
            {
                exponentRun = before == 'e' || before == 'E' || before == '+';
                fractionRun = before == '.';
            }
            ++run;
            if (c != '0' || significantRun > 0)
                ++significantRun;
            continue;
        }

        if (auto why = endRun(); why.isNotEmpty())
            return why;

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonNesting)
                return "nests more than " + juce::String (maxJsonNesting) + " levels deep";
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
        else if (c == '-')
        {
            auto q = p.findEndOfWhitespace();
            if (!isDigit (*q))
                return "has a minus sign before no number";
            // "e-5": the digits after the sign are an exponent.
            if (before == 'e' || before == 'E')
            {
                p = q;
                exponentRun = true;
                fractionRun = false;
                while (isDigit (*p))
                {
                    const auto d = p.getAndAdvance();
                    ++run;
                    if (d != '0' || significantRun > 0)
                        ++significantRun;
                }
                if (auto why = endRun(); why.isNotEmpty())
                    return why;
                before = '0';
                continue;
            }
        }

        if (!juce::CharacterFunctions::isWhitespace (c))
            before = c;
    }

    if (auto why = endRun(); why.isNotEmpty())
        return why;
    return {};
}
} // namespace untrustedjson

// Parses JSON from outside the program: refuses, with a reason the user can read,
// text nested deeper than maxJsonNesting or holding numbers the parser cannot hold;
// otherwise reads it as juce::JSON::parse does, but with every 64-bit number and every
// character the program writes read back whole (untrustedjson::Reader). Like it, the text
// must hold an object or an array at its top.
inline juce::Result parseUntrustedJson (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (const auto why = untrustedjson::refusal (text); why.isNotEmpty())
        return juce::Result::fail ("The text " + why + ".");
    return untrustedjson::Reader (text.getCharPointer(), maxJsonNesting).parseObjectOrArray (result);
}

// The parsed value, or void when the text is refused or is no JSON.
inline juce::var parseUntrustedJson (const juce::String& text)
{
    juce::var result;
    if (parseUntrustedJson (text, result).failed())
        return {};
    return result;
}

// Any one JSON value from outside (a bare string or number too, as a script's result
// comes back): void when the text is refused or is no JSON.
inline juce::var parseUntrustedJsonValue (const juce::String& text)
{
    juce::var result;
    if (untrustedjson::refusal (text).isNotEmpty() ||
        untrustedjson::Reader (text.getCharPointer(), maxJsonNesting).parseAnyValue (result).failed())
        return {};
    return result;
}

// True when JUCE's number reader (juce::String::getDoubleValue, and so a var's double of a
// text) would add up an int past its range on the text at p: an exponent of more than 4
// significant digits, or more than 309 significant digits before the point (it counts those
// past the 18th into its exponent, and from 1000 on writes that wrongly). The program writes
// neither, and beyond a double's range is where such a text almost always lies.
inline bool overrunsNumberReader (juce::String::CharPointerType p) noexcept
{
    p = p.findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    bool anyDigit = false;
    for (; *p == '0'; ++p)
        anyDigit = true;
    for (int wholeDigits = 0; p.isDigit(); ++p)
    {
        anyDigit = true;
        if (++wholeDigits > 309)
            return true;
    }
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            anyDigit = true;
    // With no digit the reader stops before the exponent.
    if (!anyDigit || (*p != 'e' && *p != 'E'))
        return false;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    for (int digits = 0; p.isDigit(); ++p)
        if (++digits > 4)
            return true;
    return false;
}

// A text from outside by its leading number, as juce::String::getDoubleValue reads it;
// NaN when the reader would overrun on it, so that the caller's fallback for a number
// that is not finite applies. The one road from an outside text to a double.
inline double untrustedDouble (const juce::String& text) noexcept
{
    if (overrunsNumberReader (text.getCharPointer()))
        return std::numeric_limits<double>::quiet_NaN();
    return text.getDoubleValue();
}

// The same for a parsed value: a number as it is, a text as above, anything else as
// juce::var converts it (true is 1, void and objects 0).
inline double untrustedDouble (const juce::var& value) noexcept
{
    return value.isString() ? untrustedDouble (value.toString()) : (double)value;
}

// A number from outside as an int within minValue..maxValue, truncated toward zero; empty
// when it is not finite or its whole part lies outside the range. The one road from an
// outside double to an int: a plain cast of 1e10 or NaN is undefined.
inline std::optional<int> intWithin (double value, int minValue = INT_MIN, int maxValue = INT_MAX) noexcept
{
    if (!std::isfinite (value))
        return std::nullopt;
    const auto whole = std::trunc (value);
    if (whole < (double)minValue || whole > (double)maxValue)
        return std::nullopt;
    return (int)whole;
}

// The same for a parsed JSON value: only numbers (int, 64-bit int, double) count; a text,
// a flag, null or anything else is empty, so a caller can answer "that is no number".
inline std::optional<int> intWithin (const juce::var& value, int minValue = INT_MIN, int maxValue = INT_MAX) noexcept
{
    if (value.isInt())
    {
        const int v = (int)value;
        return v < minValue || v > maxValue ? std::nullopt : std::optional<int> (v);
    }
    if (value.isInt64())
    {
        const auto v = (juce::int64)value;
        return v < minValue || v > maxValue ? std::nullopt : std::optional<int> ((int)v);
    }
    if (value.isDouble())
        return intWithin ((double)value, minValue, maxValue);
    return std::nullopt;
}

// A 64-bit count from a parsed JSON number within minValue..maxValue; empty as for intWithin.
inline std::optional<juce::int64> int64Within (const juce::var& value, juce::int64 minValue,
                                               juce::int64 maxValue) noexcept
{
    juce::int64 v = 0;
    if (value.isInt() || value.isInt64())
        v = (juce::int64)value;
    else if (value.isDouble())
    {
        const auto d = std::trunc ((double)value);
        // 2^63 is the first double past the range; anything from there on cannot be converted.
        if (!std::isfinite (d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        v = (juce::int64)d;
    }
    else
        return std::nullopt;
    return v < minValue || v > maxValue ? std::nullopt : std::optional<juce::int64> (v);
}

// A number from outside as an int, truncated toward zero: fallback when it is not
// finite or its whole part lies outside minValue..maxValue.
inline int checkedInt (double value, int fallback, int minValue = INT_MIN, int maxValue = INT_MAX) noexcept
{
    return intWithin (value, minValue, maxValue).value_or (fallback);
}

// The same for a parsed value; texts read by their leading number, as juce::var does.
inline int checkedInt (const juce::var& value, int fallback, int minValue = INT_MIN, int maxValue = INT_MAX) noexcept
{
    if (value.isInt())
    {
        const int v = (int)value;
        return v < minValue || v > maxValue ? fallback : v;
    }
    return checkedInt (untrustedDouble (value), fallback, minValue, maxValue);
}

// A number from outside as an int limited to minValue..maxValue (out-of-range values
// give the nearer end); fallback only when it is not finite.
inline int checkedIntClamped (double value, int fallback, int minValue, int maxValue) noexcept
{
    if (!std::isfinite (value))
        return fallback;
    return checkedInt (juce::jlimit ((double)minValue, (double)maxValue, value), fallback, minValue, maxValue);
}

// A 64-bit count from outside, truncated toward zero; fallback when not finite or out of range.
inline juce::int64 checkedInt64 (const juce::var& value, juce::int64 fallback) noexcept
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64)value;
    const auto v = untrustedDouble (value);
    if (!std::isfinite (v) || std::abs (v) >= 9.2e18)
        return fallback;
    return (juce::int64)std::trunc (v);
}

// A number from outside as a float: fallback when not finite or beyond a float's range.
inline float checkedFloat (double value, float fallback) noexcept
{
    if (!std::isfinite (value) || std::abs (value) > 3.0e38)
        return fallback;
    return (float)value;
}

// A text's leading whole number as juce::String::getIntValue finds it (white space, a
// minus sign, the digits after it; a text without them reads 0), within minValue..maxValue;
// empty when it lies outside. getIntValue itself wraps around past the range.
inline std::optional<int> leadingIntWithin (const juce::String& text, int minValue = INT_MIN,
                                            int maxValue = INT_MAX) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    juce::int64 magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > (juce::int64)INT_MAX + 1)
            return std::nullopt;
    }
    const auto v = negative ? -magnitude : magnitude;
    if (v < minValue || v > maxValue)
        return std::nullopt;
    return (int)v;
}

// One line of at most maxLength characters: the text up to its first line break, control
// characters dropped, trimmed.
inline juce::String oneLine (const juce::String& text, int maxLength)
{
    juce::String line;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029)
            break;
        if (c < 0x20 || c == 0x7f)
            continue;
        line += juce::String::charToString (c);
        if (line.length() > maxLength + 64)
            break;
    }
    return line.trim().substring (0, maxLength).trimEnd();
}
