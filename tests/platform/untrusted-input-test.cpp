#include "platform/untrusted-input.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

TEST (UntrustedJson, RefusesDepthAndNumbersTheParserCannotTakeAndReadsTheRest)
{
    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    struct Case
    {
        juce::String text;
        bool ok;
    };
    const Case cases[] = {
        {deep (256), true},
        {deep (257), false},
        {juce::String::repeatedString ("[", 100000), false},
        {"{\"a\":" + juce::String::repeatedString ("{\"b\":", 300) + "1" + juce::String::repeatedString ("}", 301),
         false},
        // Brackets inside strings of either quote do not count; escapes do not end them.
        {"[\"" + juce::String::repeatedString ("[", 1000) + "\\\"" + "\"]", true},
        {"['" + juce::String::repeatedString ("{", 1000) + "\\''," + "\"x\"]", true},
        // A quote of the other kind does not hide brackets.
        {"['\"'," + deep (300) + "]", false},
        {"[123456789012345678]", true},
        {"[1234567890123456789]", false},
        {"[-99999999999999999999]", false},
        {"[12345678901234567890.5]", false},
        {"[0.12345678901234567890123456789]", true},
        {"[1e308, 1.5E-300, 2e+10]", true},
        {"[1e99999]", false},
        {"[1e-00000000000000000005]", true},
        {"[1e-123456]", false},
        {"[-a99999999999999999]", false},
        {"[- 5]", true},
    };
    for (const auto& c : cases)
    {
        juce::var result;
        const auto parsed = parseUntrustedJson (c.text, result);
        EXPECT_EQ (parsed.wasOk(), c.ok) << c.text.substring (0, 80) << " " << parsed.getErrorMessage();
    }

    juce::var result;
    EXPECT_EQ (parseUntrustedJson (deep (300), result).getErrorMessage(), "The text nests more than 256 levels deep.");
    EXPECT_TRUE (result.isVoid());
    EXPECT_EQ ((int)parseUntrustedJson ("{\"n\": 7}")["n"], 7);
}

TEST (UntrustedJson, CheckedConversionsGiveTheDefaultForWhatAnIntCannotHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ (checkedInt (2.9, -1), 2);
    EXPECT_EQ (checkedInt (-2.9, -1), -2);
    EXPECT_EQ (checkedInt (nan, -1), -1);
    EXPECT_EQ (checkedInt (inf, -1), -1);
    EXPECT_EQ (checkedInt (1e10, -1), -1);
    EXPECT_EQ (checkedInt (2147483647.5, -1), 2147483647);
    EXPECT_EQ (checkedInt (5.0, -1, 0, 4), -1);
    EXPECT_EQ (checkedInt (juce::var ((juce::int64)1 << 40), -1), -1);
    EXPECT_EQ (checkedInt (juce::var ("12"), -1), 12);
    EXPECT_EQ (checkedIntClamped (1e300, 3, 0, 10), 10);
    EXPECT_EQ (checkedIntClamped (-inf, 3, 0, 10), 3);
    EXPECT_EQ (checkedInt64 (juce::var (1e300), 7), 7);
    EXPECT_EQ (checkedFloat (1e300, 0.5f), 0.5f);
}

TEST (UntrustedJson, IntWithinSaysWhenANumberDoesNotFit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        juce::var value;
        int lo, hi;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {7, 0, 10, 7},
        {11, 0, 10, std::nullopt},
        {-2.9, -5, 5, -2},
        {1e10, INT_MIN, INT_MAX, std::nullopt},
        {-1e300, INT_MIN, INT_MAX, std::nullopt},
        {1e300, 0, 100, std::nullopt},
        {nan, INT_MIN, INT_MAX, std::nullopt},
        {(juce::int64)1 << 40, INT_MIN, INT_MAX, std::nullopt},
        {(juce::int64)5, 0, 10, 5},
        {"12", 0, 100, std::nullopt}, // a text is no number here
        {true, 0, 1, std::nullopt},
        {juce::var(), 0, 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ (intWithin (c.value, c.lo, c.hi), c.expected) << c.value.toString();

    EXPECT_EQ (int64Within (juce::var (9.3e18), 0, std::numeric_limits<juce::int64>::max()), std::nullopt);
    EXPECT_EQ (int64Within (juce::var (9.0e18), 0, std::numeric_limits<juce::int64>::max()), (juce::int64)9.0e18);
    EXPECT_EQ (int64Within (juce::var (-1.0), 0, 100), std::nullopt);
    EXPECT_EQ (int64Within (juce::var ((juce::int64)1 << 40), 0, (juce::int64)1 << 41), (juce::int64)1 << 40);
}

TEST (UntrustedJson, TextsJucesNumberReaderWouldOverrunReadAsNoNumberAndOthersAsBefore)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto zeros = [] (int n) { return juce::String::repeatedString ("0", n); };
    struct Case
    {
        juce::String text;
        double expected;
    };
    const Case cases[] = {
        {"0.5", 0.5},
        {"  -2.5e+3 dB", -2500.0},
        {"1.5E-300", 1.5e-300},
        {"1e-00000000000000000005", 1e-5},
        {"7e9999", inf}, // four exponent digits: JUCE's own answer
        {"1e-9999", 0.0},
        {"1" + zeros (308), 1e308},
        {zeros (1000) + "1.25", 1.25},
        {"0." + juce::String::repeatedString ("5", 1000) + "e-3", 5.0 / 9.0 * 1e-3},
        {"-inf", -inf},
        {"", 0.0},
        {"x1e99999999999", 0.0},
        {"e99999999999", 0.0}, // no digit: the reader stops before the exponent
        {"1e-99999999999", nan},
        {"00000000000000080.E-0000" + juce::String::repeatedString ("8", 40), nan},
        {" -1E+123456", nan},
        {"0e99999", nan},
        {"1" + zeros (309), nan},
        {"1" + zeros (1100) + "e-1000", nan},
    };
    for (const auto& c : cases)
    {
        const auto label = c.text.substring (0, 40);
        const auto read = untrustedDouble (c.text);
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (read)) << label;
        else if (std::isinf (c.expected))
            EXPECT_EQ (read, c.expected) << label;
        else
            EXPECT_DOUBLE_EQ (read, c.expected) << label;
        EXPECT_EQ (std::isnan (untrustedDouble (juce::var (c.text))), std::isnan (read)) << label;
    }

    // The checked conversions of a parsed value give their fallback for such a text.
    const juce::var overlong ("1e-99999999999");
    EXPECT_EQ (checkedInt (overlong, -1), -1);
    EXPECT_EQ (checkedInt64 (overlong, 7), 7);
    EXPECT_EQ (checkedInt (juce::var (" 12.9"), -1), 12);
    EXPECT_EQ (checkedInt64 (juce::var ("-3e3"), 7), -3000);
    EXPECT_EQ (untrustedDouble (juce::var (0.25)), 0.25);
    EXPECT_EQ (untrustedDouble (juce::var (true)), 1.0);
    EXPECT_EQ (untrustedDouble (juce::var()), 0.0);
}

// Outside bytes become a text a JUCE string can walk: strict UTF-8 as it is, every byte of a
// broken sequence one U+FFFD, a zero byte its end.
TEST (UntrustedInput, OutsideBytesBecomeStrictTextAndFilesReadSo)
{
    const struct
    {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"caf\xc3\xa9 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xf0\x9f\x8e\xb5"},
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"ends \xf0\x9f\x8e", "ends \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // cut short at the end
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                           // overlong slash
        {"\xed\xa0\x80!", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!"},         // a surrogate
        {std::string ("up to\0 here", 11), "up to"},
        {std::string (200, '\xff'), nullptr},
    };
    for (const auto& c : cases)
    {
        const auto text = textFromOutside (c.bytes.data(), c.bytes.size());
        EXPECT_TRUE (isStrictUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << c.bytes;
        if (c.text != nullptr)
            EXPECT_EQ (text, juce::String::fromUTF8 (c.text)) << c.bytes;
        else
            EXPECT_EQ (text.length(), 200);
        // A text JUCE made from the bytes unchecked comes out one that can be walked.
        const auto made = textFromOutside (juce::String::fromUTF8 (c.bytes.data(), (int)c.bytes.size()));
        EXPECT_TRUE (isStrictUtf8 (made.toRawUTF8(), made.getNumBytesAsUTF8())) << c.bytes;
    }

    const juce::TemporaryFile temp (".txt");
    const auto file = temp.getFile();
    const struct
    {
        std::string bytes;
        const char* text;
    } files[] = {
        {"\xef\xbb\xbf{\"a\": 1}", "{\"a\": 1}"},
        {std::string ("\xff\xfe{\0\xe9\0", 6), "{\xc3\xa9"},
        {"bad \xfe\xff tail", "bad \xef\xbf\xbd\xef\xbf\xbd tail"},
    };
    for (const auto& f : files)
    {
        ASSERT_TRUE (file.replaceWithData (f.bytes.data(), f.bytes.size()));
        EXPECT_EQ (textOfFile (file), juce::String::fromUTF8 (f.text)) << f.bytes;
    }
    EXPECT_EQ (textOfFile (file.getSiblingFile ("not-there.txt")), juce::String());
}
