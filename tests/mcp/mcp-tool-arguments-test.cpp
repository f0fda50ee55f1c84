/*
 * Pins down how JSON tool arguments turn into numbers, flags, clip rows and text. Tables pair a
 * JSON text with the expected result, and each failure prints the JSON that caused it. The first
 * test covers the general number and flag readers, the second the readers built for particular
 * arguments, where out-of-range input must be clamped, refused or dropped.
 */
#include "mcp/mcp-tool-arguments.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
juce::var arguments (const char* json)
{
    // JSON::parse accepts only an object or array at the top level, which suits argument lists.
    // The tables of bare values use JSON::fromString, which also takes numbers, texts and flags.
    return juce::JSON::parse (juce::String (json));
}
} // namespace

// Numbers as JUCE reads them (fractions cut, texts by their leading integer), except that
// one past an int is no number rather than a wrapped or undefined one.
TEST (McpToolArguments, WholeNumbersFitOrAreNone)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"7", 7},
        {"2.9", 2},
        {"-2.9", -2},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt},
        {"4294967296", std::nullopt},
        {"1e300", std::nullopt},
        {"-1e300", std::nullopt},
        {"1e9999", std::nullopt},
        {R"("12abc")", 12},
        {R"("  -5")", -5},
        {R"("+5")", 0},
        {R"("abc")", 0},
        {R"("2147483648")", std::nullopt},
        {R"("-2147483648")", INT_MIN},
        {R"("-2147483649")", std::nullopt},
        {R"("99999999999999999999999")", std::nullopt},
        {"true", 1},
        {"null", 0},
        {"[1]", 0},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ (mcp::intArgument (juce::JSON::fromString (json)), expected) << json;

    // A flag is not read through a wrapped int: 4294967296 is 2 to the power 32, whose low 32 bits
    // are all zero, yet it must be true.
    const std::pair<const char*, bool> flags[] = {
        {R"("-2147483648")", true}, {R"("4294967296")", true}, {R"("0")", false}, {R"(" yes ")", true},
        {R"("no")", false},         {"1e300", true},           {"0.0", false},    {"false", false},
    };
    for (const auto& [json, expected] : flags)
        EXPECT_EQ (mcp::boolArgument (juce::JSON::fromString (json)), expected) << json;
}

TEST (McpToolArguments, EachToolReadsItsArguments)
{
    // A missing limit gives 200 and others are held within 1 to 5000. Values too large for an int
    // go to the end their sign points to, so -1e300 gives 1, not the default.
    const std::pair<const char*, int> limits[] = {
        {"{}", 200},
        {R"({"limit":0})", 1},
        {R"({"limit":-5})", 1},
        {R"({"limit":2})", 2},
        {R"({"limit":100000})", 5000},
        {R"({"limit":1e300})", 5000},
        {R"({"limit":-1e300})", 1},
        {R"({"limit":"99999999999"})", 5000},
        {R"({"limit":" -99999999999"})", 1},
        {"[]", 200},
    };
    for (const auto& [json, lines] : limits)
        EXPECT_EQ (mcp::listLineCount (arguments (json)), lines) << json;

    // An index is a whole number: a fraction, a list, a flag or a text with more than digits
    // names no clip rather than the one it would be cut to.
    const std::pair<const char*, std::optional<int>> indexes[] = {
        {"2", 2},           {"2.0", 2},       {"-0", 0},
        {R"(" 1 ")", 1},    {R"("-3")", -3},  {"0.5", {}},
        {"-0.5", {}},       {"[1]", {}},      {"true", {}},
        {"null", {}},       {R"("1.5")", {}}, {R"("2abc")", {}},
        {R"("+1")", {}},    {R"("")", {}},    {R"({"a":1})", {}},
        {"2147483648", {}}, {"1e300", {}},    {R"("99999999999")", {}},
    };
    // Negative whole numbers are still returned, "-3" as -3, so being a whole number and being in
    // the list are separate questions.
    for (const auto& [json, expected] : indexes)
        EXPECT_EQ (mcp::indexArgument (juce::JSON::fromString (json)), expected) << json;

    // With 3 clips the valid rows are 0 to 2. 4294967298 would wrap to 2, a real clip, so it must
    // be refused, and the message repeats the index as it was given. A missing index is reported
    // as -1.
    const std::pair<const char*, mcp::ClipPick> picks[] = {
        {R"({"index":2})", {2, {}}},
        {R"({"index":0.5})", {-1, "No clip 0.5. There are 3."}},
        {R"({"index":[1]})", {-1, "No clip [1]. There are 3."}},
        {R"({"index":"1"})", {1, {}}},
        {R"({"index":3})", {-1, "No clip 3. There are 3."}},
        {"{}", {-1, "No clip -1. There are 3."}},
        {R"({"index":4294967298})", {-1, "No clip 4294967298. There are 3."}},
        {R"({"index":"-9999999999"})", {-1, "No clip -9999999999. There are 3."}},
    };
    for (const auto& [json, expected] : picks)
    {
        const auto pick = mcp::readClipPick (arguments (json), 3);
        EXPECT_EQ (pick.row, expected.row) << json;
        EXPECT_EQ (pick.failure, expected.failure) << json;
    }

    // Rows keep the order asked for and repeats are dropped: 2, 0, then "1" read as 1. The
    // fraction, list, flag, oversized numbers, -1 and 3 name no row and are skipped without
    // spoiling the rest.
    EXPECT_EQ (mcp::readExportRows (
                   arguments (R"({"indexes":[2, 2, 0.5, 0, 4294967296, 1e10, -1e10, [1], "1", -1, 3, true]})"), 3),
               (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE (mcp::readExportRows (arguments (R"({"indexes":7})"), 3).empty());

    const auto mode = mcp::readModeChoice (arguments (R"({"mode":"export","on":"-2147483648"})"));
    EXPECT_EQ (mode.mode, "export");
    EXPECT_TRUE (mode.on);
    // With no "on" given, the mode is switched on.
    EXPECT_TRUE (mcp::readModeChoice (arguments ("{}")).on);
    EXPECT_EQ (mcp::readPageAddress (arguments (R"({"url":"  example.com \n"})")), "example.com");
}
