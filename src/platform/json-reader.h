#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <optional>

// The JSON reader for text from outside the program. It reads what juce::JSON reads, to the
// same values (whole numbers below 2^31 as int, other whole numbers as 64-bit ints, numbers
// with a point or an exponent as doubles, both quote kinds, the same escapes), and differs
// where that reader loses what the program itself wrote:
// - a whole number is added up without overflow: every 64-bit value, -2^63 too, reads back as
//   the 64-bit int it was, and one past that range as the nearest double;
// - "\ud83d\ude00" (juce::JSON writes every character past U+FFFF so) is one character, and a
//   surrogate with no partner is U+FFFD, so no string it gives holds half a character;
// - it refuses nesting deeper than its bound itself, so that no text reaches the recursion
//   past it.
// Numbers with a point or an exponent go to JUCE's own number reader; the caller keeps from it
// what that reader cannot take (untrustedjson::refusal).
namespace untrustedjson
{
class Reader
{
public:
    Reader (juce::String::CharPointerType text, int deepest) : start (text), at (text), maxDepth (deepest) {}

    // An object or an array, or void for an empty text, as juce::JSON::parse; what follows it is
    // not read.
    juce::Result parseObjectOrArray (juce::var& result)
    {
        return guarded (result,
                        [this]
                        {
                            skipWhitespace();
                            if (take ('{'))
                                return parseObject();
                            if (take ('['))
                                return parseArray();
                            if (!at.isEmpty())
                                fail ("Expected '{' or '['", at);
                            return juce::var();
                        });
    }

    // Any one value, as juce::JSON::fromString.
    juce::Result parseAnyValue (juce::var& result)
    {
        return guarded (result, [this] { return parseAny(); });
    }

private:
    struct Failure
    {
        juce::String message;
    };

    juce::String::CharPointerType start, at;
    int maxDepth;
    int depth = 0;

    template <typename Read> juce::Result guarded (juce::var& result, Read read)
    {
        result = juce::var();
        try
        {
            result = read();
        }
        catch (const Failure& failure)
        {
            result = juce::var();
            return juce::Result::fail (failure.message);
        }
        return juce::Result::ok();
    }

    [[noreturn]] void fail (const juce::String& message, juce::String::CharPointerType where)
    {
        int line = 1, column = 1;
        for (auto p = start; p < where && !p.isEmpty(); ++p)
        {
            ++column;
            if (*p == '\n')
            {
                column = 1;
                ++line;
            }
        }
        throw Failure{juce::String (line) + ":" + juce::String (column) + ": error: " + message};
    }

    void skipWhitespace() { at = at.findEndOfWhitespace(); }
    juce::juce_wchar next() { return at.getAndAdvance(); }
    bool take (char c)
    {
        if (*at != (juce::juce_wchar)c)
            return false;
        ++at;
        return true;
    }
    bool takeWord (const char* rest)
    {
        for (; *rest != 0; ++rest)
            if (!take (*rest))
                return false;
        return true;
    }

    struct Deeper
    {
        Reader& r;
        Deeper (Reader& reader, juce::String::CharPointerType where) : r (reader)
        {
            if (++r.depth > r.maxDepth)
                r.fail ("Nests more than " + juce::String (r.maxDepth) + " levels deep", where);
        }
        ~Deeper() { --r.depth; }
    };

    static bool isHighSurrogate (juce::juce_wchar c) noexcept { return c >= 0xd800 && c < 0xdc00; }
    static bool isLowSurrogate (juce::juce_wchar c) noexcept { return c >= 0xdc00 && c < 0xe000; }

    // The four hex digits after "\u"; at is past them.
    juce::juce_wchar readHex4 (juce::String::CharPointerType errorAt)
    {
        juce::juce_wchar c = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (next());
            if (digit < 0)
                fail ("Syntax error in unicode escape sequence", errorAt);
            c = (c << 4) + (juce::juce_wchar)digit;
        }
        return c;
    }

    juce::String parseString (juce::juce_wchar quote)
    {
        juce::MemoryOutputStream buffer (256);
        for (;;)
        {
            auto c = next();
            if (c == quote)
                break;
            if (c == '\\')
            {
                const auto errorAt = at;
                c = next();
                switch (c)
                {
                case 'a':
                    c = '\a';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'u':
                    c = readHex4 (errorAt);
                    if (isHighSurrogate (c))
                    {
                        // Its partner must follow at once as an escape of its own.
                        const auto after = at;
                        if (next() == '\\' && next() == 'u')
                        {
                            const auto low = readHex4 (errorAt);
                            if (isLowSurrogate (low))
                            {
                                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                                break;
                            }
                        }
                        at = after;
                        c = 0xfffd;
                    }
                    else if (isLowSurrogate (c))
                        c = 0xfffd;
                    break;
                default:
                    break; // '"', '\'', '\\', '/' and any other as itself
                }
            }
            else if (isHighSurrogate (c) || isLowSurrogate (c) || c > 0x10ffff)
                c = 0xfffd;

            if (c == 0)
                fail ("Unexpected EOF in string constant", at);
            buffer.appendUTF8Char (c);
        }
        return buffer.toUTF8();
    }

    juce::var parseAny()
    {
        skipWhitespace();
        const auto here = at;
        switch (next())
        {
        case '{':
            return parseObject();
        case '[':
            return parseArray();
        case '"':
            return parseString ('"');
        case '\'':
            return parseString ('\'');
        case '-':
            skipWhitespace();
            return parseNumber (true);
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            at = here;
            return parseNumber (false);
        case 't':
            if (takeWord ("rue"))
                return true;
            break;
        case 'f':
            if (takeWord ("alse"))
                return false;
            break;
        case 'n':
            if (takeWord ("ull"))
                return {};
            break;
        default:
            break;
        }
        fail ("Syntax error", here);
    }

    juce::var parseNumber (bool negative)
    {
        const auto digitsStart = at;
        if (!at.isDigit())
            fail ("Syntax error in number", at);

        uint64_t magnitude = 0;
        bool past64Bits = false;
        for (;;)
        {
            const auto here = at;
            const auto c = next();
            if (c >= '0' && c <= '9')
            {
                const auto digit = (uint64_t)(c - '0');
                if (magnitude > (UINT64_MAX - digit) / 10)
                    past64Bits = true;
                else
                    magnitude = magnitude * 10 + digit;
                continue;
            }
            if (c == 'e' || c == 'E' || c == '.')
            {
                at = digitsStart;
                return asDouble (negative);
            }
            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                at = here;
                break;
            }
            fail ("Syntax error in number", here);
        }

        constexpr uint64_t int64Top = (uint64_t)INT64_MAX;
        if (!past64Bits && magnitude < ((uint64_t)1 << 31))
            return negative ? -(int)magnitude : (int)magnitude;
        if (!past64Bits && magnitude <= int64Top)
            return negative ? -(juce::int64)magnitude : (juce::int64)magnitude;
        if (!past64Bits && negative && magnitude == int64Top + 1)
            return std::numeric_limits<juce::int64>::min();
        at = digitsStart;
        return asDouble (negative);
    }

    juce::var asDouble (bool negative)
    {
        const auto value = juce::CharacterFunctions::readDoubleValue (at);
        return negative ? -value : value;
    }

    juce::var parseObject()
    {
        const Deeper deeper (*this, at);
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        auto& properties = object->getProperties();
        const auto objectStart = at;
        for (;;)
        {
            skipWhitespace();
            auto errorAt = at;
            const auto c = next();
            if (c == '}')
                break;
            if (c == 0)
                fail ("Unexpected EOF in object declaration", objectStart);
            if (c != '"')
                fail ("Expected a property name in double-quotes", errorAt);
            errorAt = at;
            const juce::Identifier name (parseString ('"'));
            if (!name.isValid())
                fail ("Invalid property name", errorAt);
            skipWhitespace();
            errorAt = at;
            if (next() != ':')
                fail ("Expected ':'", errorAt);
            properties.set (name, parseAny());
            skipWhitespace();
            if (take (','))
                continue;
            if (take ('}'))
                break;
            fail ("Expected ',' or '}'", at);
        }
        return result;
    }

    juce::var parseArray()
    {
        const Deeper deeper (*this, at);
        auto result = juce::var (juce::Array<juce::var>());
        auto* elements = result.getArray();
        const auto arrayStart = at;
        for (;;)
        {
            skipWhitespace();
            if (take (']'))
                break;
            if (at.isEmpty())
                fail ("Unexpected EOF in array declaration", arrayStart);
            elements->add (parseAny());
            skipWhitespace();
            if (take (','))
                continue;
            if (take (']'))
                break;
            fail ("Expected ',' or ']'", at);
        }
        return result;
    }
};

// Steps over the strings of a text read character by character (both quote kinds, backslash
// escapes), as the splits below read it: true for a character inside a string or one of its quotes.
class StringSkipper
{
public:
    bool inString() const noexcept { return quote != 0; }

    // c was just read; p points past it.
    bool skip (juce::juce_wchar c, juce::String::CharPointerType& p) noexcept
    {
        if (quote != 0)
        {
            if (c == '\\' && !p.isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
            return true;
        }
        if (c != '"' && c != '\'')
            return false;
        quote = c;
        return true;
    }

private:
    juce::juce_wchar quote = 0;
};

// The pieces of an object's text whose one list member is to be read element by element: the
// text with that list emptied, and each element's own text. Found by the reader's own split of
// the text into strings (both quote kinds, backslash escapes) and brackets, so that a damaged
// element, one nested past the bound or cut off by the file's end costs that element alone. Empty
// when the text holds no such member at its top.
struct ListPieces
{
    juce::String rest;          // the object with the list emptied ("[]")
    juce::StringArray elements; // each element's text, the last one cut off when the list ends early
    bool endedEarly = false;    // the text ends inside the list
};

inline std::optional<ListPieces> splitListMember (const juce::String& text, const juce::String& key)
{
    const auto quotedKey = "\"" + key + "\"";
    auto p = text.getCharPointer();
    const auto begin = p;
    int depth = 0;
    StringSkipper strings;
    // Where the list's '[' and its first element are, and where the current element starts.
    juce::String::CharPointerType listOpen = p, elementStart = p;
    bool inList = false;
    juce::juce_wchar lastNonSpace = 0;
    juce::String::CharPointerType lastString = p, afterLastString = p;
    ListPieces pieces;
    const auto addElement = [&] (juce::String::CharPointerType end)
    {
        const auto element = juce::String (elementStart, end).trim();
        if (element.isNotEmpty())
            pieces.elements.add (element);
    };
    for (; !p.isEmpty();)
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        const bool wasInString = strings.inString();
        if (strings.skip (c, p))
        {
            if (!wasInString)
            {
                lastString = here;
                lastNonSpace = c;
            }
            else if (!strings.inString())
                afterLastString = p;
            continue;
        }
        if (c == '[' || c == '{')
        {
            ++depth;
            // The member's list: '[' at the object's own level, after "key" and ':'.
            if (!inList && c == '[' && depth == 2 && lastNonSpace == ':' &&
                juce::String (lastString, afterLastString) == quotedKey)
            {
                inList = true;
                listOpen = here;
                elementStart = p;
            }
        }
        else if (c == ']' || c == '}')
        {
            --depth;
            if (inList && depth == 1)
            {
                addElement (here);
                pieces.rest = juce::String (begin, listOpen) + "[]" + juce::String (p);
                return pieces;
            }
        }
        else if (c == ',' && inList && depth == 2)
        {
            addElement (here);
            elementStart = p;
        }
        if (!juce::CharacterFunctions::isWhitespace (c))
            lastNonSpace = c;
    }
    if (!inList)
        return std::nullopt;
    // The text ends inside the list: what was read of its last element, and the object closed.
    addElement (p);
    pieces.rest = juce::String (begin, listOpen) + "[]}";
    pieces.endedEarly = true;
    return pieces;
}

// Each member's text ("key": value) of the object at the text's top, split as splitListMember
// splits, so that a damaged member costs that member alone; empty when the text holds no object.
inline std::optional<juce::StringArray> splitObjectMembers (const juce::String& text)
{
    auto p = text.getCharPointer();
    int depth = 0;
    StringSkipper strings;
    juce::String::CharPointerType memberStart = p;
    bool inObject = false;
    juce::StringArray members;
    const auto addMember = [&] (juce::String::CharPointerType end)
    {
        const auto member = juce::String (memberStart, end).trim();
        if (member.isNotEmpty())
            members.add (member);
    };
    for (; !p.isEmpty();)
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        if (strings.skip (c, p))
            continue;
        if (c == '[' || c == '{')
        {
            if (depth++ == 0)
            {
                if (c != '{')
                    return std::nullopt;
                inObject = true;
                memberStart = p;
            }
        }
        else if (c == ']' || c == '}')
        {
            if (--depth == 0)
            {
                addMember (here);
                return members;
            }
        }
        else if (c == ',' && depth == 1)
        {
            addMember (here);
            memberStart = p;
        }
    }
    if (!inObject)
        return std::nullopt;
    addMember (p);
    return members;
}
} // namespace untrustedjson
