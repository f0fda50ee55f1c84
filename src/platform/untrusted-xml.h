#pragma once

#include <juce_core/juce_core.h>

#include "platform/untrusted-input.h"

#include <cstring>
#include <memory>

// Reading XML that anything else could have written. JUCE's XmlDocument recurses once per
// element level, so a file of a few hundred thousand levels ends the program; the text is
// walked first, and only XML of the plain form JUCE itself writes reaches it: a header, comments,
// elements whose attributes are name="value" or name='value', text, character data, no
// document type (whose entities JUCE would expand into further elements), no instruction past
// the header, no attribute JUCE's number reader would overrun on. In that form every
// '<' is where the walk takes it to be, so the depth it counts is the one JUCE would reach.

constexpr int maxXmlNesting = 256;
// JUCE's reader copies an attribute's value so far at each reference ("&amp;") and at the text
// after it: the characters it would copy, summed over the file, stay under this (ten or so
// milliseconds). A name of some thirty thousand "&" still reads; the program writes a few.
constexpr juce::int64 maxXmlReferenceCopying = juce::int64 (1) << 30;

namespace untrustedxml
{
inline bool isNameStart (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline bool isNameChar (juce::juce_wchar c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Why the text must not reach juce::XmlDocument, or an empty text.
inline juce::String refusal (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto skipPast = [&p] (const char* end)
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (end));
        if (at < 0)
            return false;
        p += at + (int)std::strlen (end);
        return true;
    };
    const auto skipSpace = [&p]
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    };
    int depth = 0;
    juce::int64 copying = 0;
    bool rootSeen = false;
    for (;;)
    {
        const auto c = *p;
        if (c == 0)
            return depth == 0 && rootSeen ? juce::String() : juce::String ("ends inside an element");
        if (c != '<')
        {
            if (depth == 0 && !juce::CharacterFunctions::isWhitespace (c))
                return "holds text outside its element";
            ++p;
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
        {
            p += 4;
            if (!skipPast ("-->"))
                return "holds a comment that does not end";
            continue;
        }
        if (p[1] == '?')
        {
            // Only a header: JUCE's reader steps back over an instruction among an element's text
            // and reads it again for ever.
            if (depth > 0 || rootSeen)
                return "holds an instruction inside its element";
            p += 2;
            if (!skipPast ("?>"))
                return "holds an instruction that does not end";
            continue;
        }
        if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0 && depth > 0)
        {
            p += 9;
            if (!skipPast ("]]>"))
                return "holds character data that does not end";
            continue;
        }
        if (p[1] == '!')
            return "holds a document type or a declaration";
        if (p[1] == '/')
        {
            if (--depth < 0)
                return "closes an element it never opened";
            p += 2;
            if (!isNameStart (*p))
                return "holds a closing tag without a name";
            while (isNameChar (*p))
                ++p;
            skipSpace();
            if (*p != '>')
                return "holds a closing tag that does not end";
            ++p;
            continue;
        }

        // An element: its name, its attributes, and "/>" or ">".
        if (depth == 0 && rootSeen)
            return "holds more than one element at its top";
        ++p;
        if (!isNameStart (*p))
            return "holds a tag without a name";
        while (isNameChar (*p))
            ++p;
        for (;;)
        {
            const auto before = p;
            skipSpace();
            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                break;
            }
            if (*p == '>')
            {
                ++p;
                if (++depth > maxXmlNesting)
                    return "nests more than " + juce::String (maxXmlNesting) + " levels deep";
                break;
            }
            if (before == p || !isNameStart (*p))
                return "holds a tag it cannot read";
            while (isNameChar (*p))
                ++p;
            skipSpace();
            if (*p != '=')
                return "holds an attribute without a value";
            ++p;
            skipSpace();
            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return "holds an attribute value without quotes";
            ++p;
            juce::int64 valueLength = 0; // as read: a reference is one character
            bool inReference = false;
            // JUCE's readers of a number attribute add up its exponent in an int.
            if (overrunsNumberReader (p))
                return "holds a number whose exponent is too large";
            while (*p != quote)
            {
                if (*p == 0 || *p == '<')
                    return "holds an attribute value that does not end";
                if (*p == '&')
                {
                    inReference = true;
                    if ((copying += 2 * valueLength) > maxXmlReferenceCopying)
                        return "holds too many character references in its attributes";
                }
                if (!inReference)
                    ++valueLength;
                else if (*p == ';')
                {
                    inReference = false;
                    ++valueLength;
                }
                ++p;
            }
            ++p;
        }
        rootSeen = true;
    }
}
} // namespace untrustedxml

// The document element of XML from outside, or null with the reason (why) when the walk above
// refuses the text or JUCE cannot read it.
inline std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text, juce::String& why)
{
    why = untrustedxml::refusal (text);
    if (why.isNotEmpty())
    {
        why = "The text " + why + ".";
        return {};
    }
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
        why = document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String ("No XML");
    return xml;
}
