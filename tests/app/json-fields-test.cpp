/*
 * Pins down how the jsonfield readers turn loosely typed JSON values into flags, numbers and
 * texts, and how crlfJsonText lays out its output. Tables of small JSON values go through
 * juce::JSON::parse and the readers, and each row names the result it expects. The last test
 * builds its expected text from JUCE's own writer, so it compares two outputs rather than a stored
 * sample.
 */
#include "app/json-fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}
} // namespace

// Every stored file reads its flags by the same rule; true/false and 1/0 read as they are written.
TEST (JsonFields, FlagsReadByOneRule)
{
    struct Case
    {
        const char* json;
        bool expected;
    };
    // A number counts by its whole part: 0.5 and -0.5 cut to 0 and read false, 1.5 cuts to 1 and
    // reads true. 4294967296 is 2^32, whose low 32 bits are zero, so narrowing it to an int would
    // turn true into false. 1e999 overflows a double and reads false, while the finite 1e300 reads
    // true.
    const Case cases[] = {
        {R"({"v": true})", true},   {R"({"v": false})", false},     {R"({"v": 1})", true},
        {R"({"v": 0})", false},     {R"({"v": -1})", true},         {R"({"v": 2})", true},
        {R"({"v": 1.0})", true},    {R"({"v": 0.0})", false},       {R"({"v": 0.5})", false},
        {R"({"v": -0.5})", false},  {R"({"v": 1.5})", true},        {R"({"v": 1e300})", true},
        {R"({"v": 1e999})", false}, {R"({"v": 4294967296})", true}, {R"({"v": "true"})", true},
        {R"({"v": "TRUE"})", true}, {R"({"v": "1"})", false},       {R"({"v": "yes"})", false},
        {R"({"v": ""})", false},    {R"({"v": null})", false},      {R"({"v": []})", false},
        {R"({"v": {}})", false},
    };
    for (const auto& c : cases)
    {
        const auto object = parse (c.json);
        // A text that fails to parse gives no object, and without this stop a row expecting false
        // could pass for that reason alone.
        ASSERT_TRUE (object.isObject()) << c.json;
        EXPECT_EQ (jsonfield::readBool (object, "v"), c.expected) << c.json;
        // With a default of true, the rows expecting false show that a present but unusable value,
        // such as null or [], does not fall back to the default.
        EXPECT_EQ (jsonfield::readBool (object, "v", true), c.expected) << c.json;
        EXPECT_EQ (jsonfield::readBool (*object.getDynamicObject(), "v"), c.expected) << c.json;
        EXPECT_EQ (jsonfield::isTrue (object["v"]), c.expected) << c.json;
    }

    // Only a missing key (or no object at all) gives the default.
    EXPECT_TRUE (jsonfield::readBool (parse (R"({"w": false})"), "v", true));
    EXPECT_FALSE (jsonfield::readBool (parse (R"({"w": true})"), "v"));
    EXPECT_TRUE (jsonfield::readBool (juce::var ("text"), "v", true));
    EXPECT_TRUE (jsonfield::readBool (juce::var(), "v", true));
}

TEST (JsonFields, NumbersAndTexts)
{
    const auto object = parse (R"({"i": 7, "d": 2.75, "neg": -3.9, "big": 1e12, "s": "12.5x", "b": true,
                                   "n": null, "inf": 1e999, "word": "abc", "list": [1], "t": "hi"})");
    ASSERT_TRUE (object.isObject());

    struct IntCase
    {
        const char* key;
        int defaultValue, lo, hi, expected;
    };
    // Fractions cut toward zero (-3.9 gives -3), then the result is held to lo..hi, so 1e12 gives
    // 100. Infinity and a missing key give the default, which is not clamped: 50 stays 50 with hi
    // at 10.
    const IntCase ints[] = {
        {"i", 5, 0, 10, 7},         {"d", 5, 0, 10, 2},    {"neg", 5, -10, 10, -3}, {"big", 5, 0, 100, 100},
        {"neg", 5, 0, 10, 0},       {"s", 5, 0, 100, 12},  {"b", 5, 0, 10, 1},      {"n", 5, 0, 10, 0},
        {"inf", 5, 0, 10, 5},       {"word", 5, 0, 10, 0}, {"list", 5, 0, 10, 0},   {"missing", 5, 0, 10, 5},
        {"missing", 50, 0, 10, 50},
    };
    for (const auto& c : ints)
        EXPECT_EQ (jsonfield::readInt (object, c.key, c.defaultValue, c.lo, c.hi), c.expected) << c.key;

    struct DoubleCase
    {
        const char* key;
        double expected;
    };
    // The default of -1.0 differs from 0.0, so the rows tell a value read as zero (null, "abc")
    // from one that was refused (infinity, a missing key).
    const DoubleCase doubles[] = {
        {"i", 7.0}, {"d", 2.75}, {"s", 12.5}, {"b", 1.0}, {"n", 0.0}, {"inf", -1.0}, {"word", 0.0}, {"missing", -1.0},
    };
    for (const auto& c : doubles)
        EXPECT_DOUBLE_EQ (jsonfield::readDouble (object, c.key, -1.0), c.expected) << c.key;

    EXPECT_EQ (jsonfield::readString (object, "t"), juce::String ("hi"));
    EXPECT_EQ (jsonfield::readString (object, "i"), juce::String ("7"));
    // Null gives the default here, unlike the number readers, which take it as 0.
    EXPECT_EQ (jsonfield::readString (object, "n", "none"), juce::String ("none"));
    EXPECT_EQ (jsonfield::readString (object, "missing", "none"), juce::String ("none"));
    EXPECT_EQ (jsonfield::readString (*object.getDynamicObject(), "t"), juce::String ("hi"));
}

// The same text as JUCE's own writer with every line end made CRLF, for a large value too.
TEST (JsonFields, JsonTextIsJucesWithCrlfLineEnds)
{
    const auto asJuceWrites = [] (const juce::var& value)
    {
        // Each LF that JUCE's writer leaves bare gets its CR.
        const auto written = juce::JSON::toString (value, false, 15);
        std::string text;
        for (const char* p = written.toRawUTF8(); *p != 0; ++p)
        {
            // A CR goes in only where none stands before the LF, so line ends that are already
            // CRLF are not doubled.
            if (*p == '\n' && (text.empty() || text.back() != '\r'))
                text += '\r';
            text += *p;
        }
        return juce::String::fromUTF8 (text.data(), (int)text.size());
    };
    auto* nested = new juce::DynamicObject();
    // The line feed inside this string is written as an escape, so it must not gain a CR.
    nested->setProperty ("name", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\n\xe2\x82\xac")));
    nested->setProperty ("list", juce::Array<juce::var>{1, 2.5, "three", juce::var()});
    juce::Array<juce::var> many;
    for (int i = 0; i < 20000; ++i)
    {
        auto* clip = new juce::DynamicObject();
        clip->setProperty ("id", i);
        clip->setProperty ("gain", i * 0.001);
        many.add (juce::var (clip));
    }
    for (const auto& value : {juce::var(), juce::var (new juce::DynamicObject()), juce::var (nested), juce::var (many)})
        EXPECT_EQ (jsonfield::crlfJsonText (value), asJuceWrites (value));
}
