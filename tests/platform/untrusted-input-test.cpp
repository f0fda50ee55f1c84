/*
 * Pins down how outside text is let through to JUCE's JSON, number and XML readers: what is
 * refused, with which message, and that the rest reads as JUCE would read it. Most tests walk a
 * table of small cases, where each row holds an input beside the result it must give, and the loop
 * below prints the input when a row fails. The JSON tests come first, then the conversions from a
 * parsed value to a bounded number, then raw bytes and files, and last XML. Round trips through
 * JUCE's own writers show that the limits leave the program's own output readable. The depth limit
 * of 256 and its message are the same for JSON and XML.
 */
#include "platform/untrusted-input.h"
#include "platform/untrusted-xml.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <optional>
#include <vector>

// The limits are tested from both sides, so moving one by a single step fails a row here.
TEST (UntrustedJson, RefusesDepthAndNumbersTheParserCannotTakeAndReadsTheRest)
{
    // Builds balanced brackets, so deep (2) is "[[]]" and depth is the only reason such a text
    // could be refused.
    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels); };
    struct Case
    {
        juce::String text;
        bool ok;
    };
    // The object row opens one brace and then 300 more, 301 levels in all with 301 closing braces,
    // so it is well formed and fails on depth alone. A digit run is judged by its size and not its
    // length: 1 with 309 zeros is past the largest double, about 1.8e308, while 400 zeros and a 7
    // is just 7. Exponents work the same way with leading zeros, but 1e-123456 is refused even
    // though its value would round to zero.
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
        // Every 64-bit number and past it: the reader adds them up without overflow.
        {"[1234567890123456789]", true},
        {"[-99999999999999999999]", true},
        {"[12345678901234567890.5]", true},
        {"[1" + juce::String::repeatedString ("0", 309) + "]", false},
        {"[" + juce::String::repeatedString ("0", 400) + "7]", true},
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
        // Some texts are 100000 characters long, so the failure message shows only the first 80.
        EXPECT_EQ (parsed.wasOk(), c.ok) << c.text.substring (0, 80) << " " << parsed.getErrorMessage();
    }

    juce::var result;
    EXPECT_EQ (parseUntrustedJson (deep (300), result).getErrorMessage(), "The text nests more than 256 levels deep.");
    // The refused text leaves the result void, so a caller that ignores the error finds no
    // half-built tree.
    EXPECT_TRUE (result.isVoid());
    EXPECT_EQ ((int)parseUntrustedJson ("{\"n\": 7}")["n"], 7);
}

// Every whole number juce::JSON writes comes back as the same value of the same kind, and one
// past the 64-bit range as the nearest double; a 64-bit step pattern with its top step on too.
TEST (UntrustedJson, ReadsBackEveryWholeNumberTheProgramWrites)
{
    // The values sit on both sides of each change of form: 18 and 19 digits, the int limits and
    // one step past them, and the ends of the 64-bit range. The hex patterns with the top bit set
    // become negative numbers, for example 0xf000000000000000 is -1152921504606846976.
    const juce::int64 values[] = {0,
                                  1,
                                  -1,
                                  INT_MAX,
                                  INT_MIN,
                                  (juce::int64)INT_MAX + 1,
                                  (juce::int64)INT_MIN - 1,
                                  999999999999999999,
                                  1000000000000000000,
                                  -1000000000000000000,
                                  std::numeric_limits<juce::int64>::max(),
                                  std::numeric_limits<juce::int64>::min(),
                                  std::numeric_limits<juce::int64>::min() + 1,
                                  (juce::int64)0xf000000000000000ull,
                                  (juce::int64)0x8fedcba987654321ull,
                                  (juce::int64)0x7fffffffffffffffull};
    for (const auto v : values)
    {
        juce::Array<juce::var> one;
        // The value goes in as a 64-bit var even when it is small, so the kind that comes back is
        // decided by the digits in the text and not by what was stored.
        one.add (v);
        const auto text = juce::JSON::toString (juce::var (one), true);
        const auto back = parseUntrustedJson (text);
        ASSERT_TRUE (back.isArray()) << text;
        const auto& read = back[0];
        // INT_MIN would fit an int, but its magnitude is exactly 2^31, so -2147483648 is expected
        // back as a 64-bit value and -2147483647 as an int.
        const bool fitsInt = v >= INT_MIN + 1 && v <= INT_MAX; // JUCE: a magnitude below 2^31
        EXPECT_EQ (read.isInt(), fitsInt) << text;
        EXPECT_EQ (read.isInt64(), !fitsInt) << text;
        EXPECT_EQ ((juce::int64)read, v) << text;
    }

    struct Past
    {
        const char* text;
        double value;
    };
    // 18446744073709551615 is 2^64 - 1 and its nearest double is 2^64; -9223372036854775809
    // likewise rounds to -2^63. The literals beside the texts round the same way, so the values
    // can be compared exactly. The last row is long only through its zeros and must stay a whole
    // number.
    const Past past[] = {{"[18446744073709551615]", 18446744073709551615.0},
                         {"[9223372036854775808]", 9223372036854775808.0},
                         {"[-9223372036854775809]", -9223372036854775809.0},
                         {"[00000000000000000000000000012]", 12.0}};
    for (const auto& p : past)
    {
        const auto read = parseUntrustedJson (p.text)[0];
        // Picks out the row of leading zeros, the only one expected to be an int.
        if (p.value == 12.0)
            EXPECT_TRUE (read.isInt()) << p.text;
        else
            EXPECT_TRUE (read.isDouble()) << p.text;
        EXPECT_EQ ((double)read, p.value) << p.text;
    }
}

// Texts juce::JSON reads are read to the same values (it writes them back to the same text),
// and what it refuses is refused.
TEST (UntrustedJson, ReadsOrdinaryTextsAsJuceDoes)
{
    // Good and bad texts are mixed on purpose, since JUCE's own answer is the expected one and no
    // result is written here. Adding a row needs only the text, but it must be one that JUCE's
    // reader can be given directly, because the loop passes it there too.
    const char* texts[] = {"",
                           "   ",
                           "{}",
                           "[]",
                           "[ 1234 ]",
                           "[-1234]",
                           "[- 5]",
                           "[007]",
                           "[1.5e3, -2.25, 0.1, 1E-7, 3.]",
                           "{\"a\": {\"b\": [true, false, null, \"x\"]}, \"a\": 2}",
                           "['single', \"dou\\\"ble\"]",
                           "[\"\\a\\b\\f\\n\\r\\t\\/\\\\\\q\"]",
                           "[\"\\u00e9\\u20ac\"]",
                           "{\"n\": 7} and more",
                           "[1,]",
                           "[1 2]",
                           "[1x]",
                           "{\"a\" 1}",
                           "{a: 1}",
                           "{\"\": 1}",
                           "[\"open",
                           "[\"\\u12\"]",
                           "[tru]",
                           "7",
                           "\"text\"",
                           "[1e400]",
                           "[-1e400]",
                           "[1e-400]",
                           "[\"\\u0000\"]"};
    for (const auto* text : texts)
    {
        juce::var ours, juces;
        const auto ourResult = parseUntrustedJson (text, ours);
        const auto juceResult = juce::JSON::parse (text, juces);
        EXPECT_EQ (ourResult.wasOk(), juceResult.wasOk()) << text << " " << ourResult.getErrorMessage();
        // The two results are separate trees, so they are compared by the text they write back to.
        // After a refusal this also checks that both results were left alike.
        EXPECT_EQ (juce::JSON::toString (ours, true), juce::JSON::toString (juces, true)) << text;
        EXPECT_EQ (ourResult.getErrorMessage(), juceResult.getErrorMessage()) << text;
        // JUCE's fromString also takes a bare value such as 7 or "text", which its parse refuses,
        // so this pair of calls has its own comparison.
        EXPECT_EQ (juce::JSON::toString (parseUntrustedJsonValue (text), true),
                   juce::JSON::toString (juce::JSON::fromString (text), true))
            << text;
    }
}

// juce::JSON writes a character past U+FFFF as two escapes; they come back as that one
// character, and an escape with no partner as U+FFFD, so no text read holds half a character.
TEST (UntrustedJson, SurrogatePairsAreOneCharacterAndALoneOneIsReplaced)
{
    // 0xffff is the last code point written as one escape, so 0x10000 is the first that needs a
    // pair and 0x10ffff the last there is. 0xfffd is here to show that a genuine replacement
    // character survives as itself.
    const juce::juce_wchar characters[] = {'A', 0x7f, 0xe9, 0x20ac, 0xfffd, 0x10000, 0x1f600, 0x10ffff};
    for (const auto c : characters)
    {
        // The x after the character would be lost or shifted if reading a pair took too much or
        // too little.
        const auto name = juce::String::charToString (c) + "x";
        auto* o = new juce::DynamicObject();
        // The same string is both name and value, so escapes are checked in property names as well
        // as in values.
        o->setProperty (juce::Identifier (name), name);
        // The temporary var takes the only reference to the object and releases it at the end of
        // this statement, so o must not be used after this line.
        const auto text = juce::JSON::toString (juce::var (o), true);
        const auto back = parseUntrustedJson (text);
        ASSERT_TRUE (back.isObject()) << text;
        EXPECT_EQ (back[juce::Identifier (name)].toString(), name) << text;
        // The length counts characters: two halves left unjoined would make it 3.
        EXPECT_EQ (back[juce::Identifier (name)].toString().length(), 2) << text;
    }

    const juce::String replaced = juce::String::charToString (0xfffd);
    struct Case
    {
        const char* text;
        juce::String read;
    };
    const Case cases[] = {
        {"[\"\\ud83d\\ude00\"]", juce::String::charToString (0x1f600)},
        {"[\"\\uD83D\\uDE00\"]", juce::String::charToString (0x1f600)},
        {"[\"\\ud83d\"]", replaced},
        {"[\"\\ude00x\"]", replaced + "x"},
        {"[\"\\ud83dx\"]", replaced + "x"},
        {"[\"\\ud83d\\u0041\"]", replaced + "A"},
        {"[\"\\ud83d\\ud83d\\ude00\"]", replaced + juce::String::charToString (0x1f600)},
        {"[\"\\ud83d\\n\"]", replaced + "\n"},
        {"['\\ud83d']", replaced},
    };
    for (const auto& c : cases)
    {
        const auto read = parseUntrustedJson (c.text)[0].toString();
        EXPECT_EQ (read, c.read) << c.text;
        EXPECT_TRUE (isStrictUtf8 (read.toRawUTF8(), read.getNumBytesAsUTF8())) << c.text;
    }
    // A name of emoji keeps its count, and a cut by characters keeps each one whole.
    const auto emoji = parseUntrustedJson ("{\"" + juce::String::repeatedString ("\\ud83d\\ude00", 250) + "\": 1}");
    ASSERT_TRUE (emoji.isObject());
    const auto key = emoji.getDynamicObject()->getProperties().getName (0).toString();
    EXPECT_EQ (key.length(), 250);
    // 199 falls inside the 250 characters of the name, and each one takes four bytes in UTF-8, so
    // a whole cut holds 796 bytes.
    const auto cut = key.substring (0, 199);
    EXPECT_TRUE (isStrictUtf8 (cut.toRawUTF8(), cut.getNumBytesAsUTF8()));
    EXPECT_EQ (cut.getNumBytesAsUTF8(), 199u * 4);
}

// The second argument is the fallback, and the optional third and fourth are the lowest and
// highest value allowed.
TEST (UntrustedJson, CheckedConversionsGiveTheDefaultForWhatAnIntCannotHold)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ (checkedInt (2.9, -1), 2);
    EXPECT_EQ (checkedInt (-2.9, -1), -2);
    EXPECT_EQ (checkedInt (nan, -1), -1);
    EXPECT_EQ (checkedInt (inf, -1), -1);
    EXPECT_EQ (checkedInt (1e10, -1), -1);
    // The range applies after the fraction is cut: 2147483647.5 is above INT_MAX but becomes
    // exactly INT_MAX, so it is kept.
    EXPECT_EQ (checkedInt (2147483647.5, -1), 2147483647);
    // Without the clamped form, a number outside the bounds gives the fallback and not the nearest
    // bound.
    EXPECT_EQ (checkedInt (5.0, -1, 0, 4), -1);
    EXPECT_EQ (checkedInt (juce::var ((juce::int64)1 << 40), -1), -1);
    EXPECT_EQ (checkedInt (juce::var ("12"), -1), 12);
    // Clamping brings a finite number to the nearest bound, so 1e300 gives 10, but an infinite one
    // gives the fallback: 3 here and not the lower bound 0.
    EXPECT_EQ (checkedIntClamped (1e300, 3, 0, 10), 10);
    EXPECT_EQ (checkedIntClamped (-inf, 3, 0, 10), 3);
    EXPECT_EQ (checkedInt64 (juce::var (1e300), 7), 7);
    EXPECT_EQ (checkedFloat (1e300, 0.5f), 0.5f);
}

// An empty optional tells a refused number apart from every valid one, which a fallback value
// cannot do.
TEST (UntrustedJson, IntWithinSaysWhenANumberDoesNotFit)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        juce::var value;
        int lo, hi;
        std::optional<int> expected;
    };
    // Only numbers count here: the text "12" gives nothing, though checkedInt reads it as 12, and
    // neither a bool nor a void value stands for 0 or 1. Fractions are still cut toward zero, and
    // nothing is clamped.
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

    // The largest 64-bit number is about 9.223e18, so 9.3e18 is past it and 9.0e18 below it. A
    // double holds 9.0e18 exactly, so the next check can ask for equality.
    EXPECT_EQ (int64Within (juce::var (9.3e18), 0, std::numeric_limits<juce::int64>::max()), std::nullopt);
    EXPECT_EQ (int64Within (juce::var (9.0e18), 0, std::numeric_limits<juce::int64>::max()), (juce::int64)9.0e18);
    EXPECT_EQ (int64Within (juce::var (-1.0), 0, 100), std::nullopt);
    EXPECT_EQ (int64Within (juce::var ((juce::int64)1 << 40), 0, (juce::int64)1 << 41), (juce::int64)1 << 40);
}

// NaN is the answer for a text that is not handed on, which keeps it apart from 0.0, the answer
// for a text with no number in it.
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
    // The form of the text decides, not its value: 0e99999 is zero and 1 with 1100 zeros and
    // e-1000 would be 1e100, yet both give NaN. Leading zeros are harmless in the whole part and
    // in the exponent, and so are many decimals: a thousand fives after the point are 5/9 as near
    // as a double can tell.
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
        // NaN equals nothing, itself included, so it needs its own check. Infinity has one too,
        // because EXPECT_DOUBLE_EQ allows a few steps of rounding and would accept the largest
        // finite double in its place.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (read)) << label;
        else if (std::isinf (c.expected))
            EXPECT_EQ (read, c.expected) << label;
        else
            EXPECT_DOUBLE_EQ (read, c.expected) << label;
        // The overload for a var must refuse the same texts as the one for a string; the values
        // themselves are compared above.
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
    // A null text means that only the length is checked. The literals around \xff and \xbd are
    // split because a hex escape takes in every hex digit after it, and b is one. The row with a
    // zero byte gives its length, 11, since a plain literal would end at the zero.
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
        // Only strictness is asked for here, since JUCE has already decoded the broken bytes its
        // own way and the text need not match the one above.
        EXPECT_TRUE (isStrictUtf8 (made.toRawUTF8(), made.getNumBytesAsUTF8())) << c.bytes;
    }

    const juce::TemporaryFile temp (".txt");
    const auto file = temp.getFile();
    // A UTF-8 byte order mark is dropped, and a UTF-16 one makes the file be read as UTF-16: the
    // six bytes are the mark, then { and é in two bytes each. In the last row the bytes FE FF come
    // after other text, so they are broken bytes and not a mark.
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
        // Each row overwrites the same file, so a failed write has to stop the test, or the next
        // check would read the row before.
        ASSERT_TRUE (file.replaceWithData (f.bytes.data(), f.bytes.size()));
        EXPECT_EQ (textOfFile (file), juce::String::fromUTF8 (f.text)) << f.bytes;
    }
    // A missing file reads as an empty text, so a caller cannot tell it from an empty file by this
    // result alone.
    EXPECT_EQ (textOfFile (file.getSiblingFile ("not-there.txt")), juce::String());
}

// XML reaches JUCE's reader, which recurses once per level, only in the plain form the program
// writes, where the walk's depth is the reader's; anything else is refused, fast.
TEST (UntrustedXml, ReadsWhatJuceWritesAndRefusesDepthAndOtherForms)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "Card <1> & \"two\" 'three' " + juce::String::charToString (0x1f600));
    auto* input = setup.createNewChildElement ("MIDIINPUT");
    input->setAttribute ("name", "a > b");
    input->addTextElement ("text & more"); // alone: JUCE's one-line form cannot write an element after a text
    // Each step hangs a new child under the deepest element. With the root that makes 255 levels,
    // just inside the limit, and setup owns the whole chain.
    auto* nested = &setup;
    for (int level = 0; level < 254; ++level)
        nested = nested->createNewChildElement ("L");
    juce::XmlElement::TextFormat lined; // declaration, 60 columns, CRLF
    const juce::String written[] = {setup.toString (lined),
                                    setup.toString (juce::XmlElement::TextFormat().singleLine()),
                                    setup.toString (juce::XmlElement::TextFormat().withoutHeader())};
    for (const auto& text : written)
    {
        juce::String why;
        const auto xml = parseUntrustedXml (text, why);
        ASSERT_NE (xml, nullptr) << why;
        // With false, the order of the attributes has to match as well.
        EXPECT_TRUE (xml->isEquivalentTo (&setup, false));
    }

    const auto deep = [] (int levels)
    { return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels); };
    struct Case
    {
        juce::String text;
        bool ok;
    };
    // Tags inside a comment or CDATA are not levels. Attribute values are judged as numbers
    // whatever the attribute is called: 1e99999 is refused even with text after it in a name,
    // 1e9999 has one exponent digit fewer, and e99999 has no digit before the exponent, so it is
    // no number. One root element is required, with no text or instruction after it.
    const Case cases[] = {
        {deep (256), true},
        {deep (257), false},
        {juce::String::repeatedString ("<a>", 200000), false},
        {"<a x='1' y = \"2\"/>", true},
        {"<?xml version=\"1.0\"?>\n<!-- a <b> comment -->\n<a><![CDATA[<b><b><b>]]></a>\n", true},
        {"<!DOCTYPE a [<!ENTITY e \"<b><b>\">]><a>&e;</a>", false},
        {"<!DOCTYPE a SYSTEM \"/etc/passwd\"><a>&x;</a>", false},
        // A quote where no value is opens nothing that hides a tag.
        {"<a x\"><a><a>\"/>", false},
        {"<a x=1/>", false},
        {"<a x=\"<b>\"/>", false},
        {"<a/><b/>", false},
        // JUCE's reader steps back over an instruction among text and reads it for ever.
        {"<a>x<?pi?>y</a>", false},
        {"<a/><?pi?>", false},
        {"<a width=\"1e99999\"/>", false},
        {"<a width=\"1e9999\" name=\"1e99999 x\"/>", false},
        {"<a rate=\"48000.0\" name=\"e99999\"/>", true},
        {"<a>text</a>tail", false},
        {"</a>", false},
        {"<a>", false},
        {"", false},
        {"no xml <<<", false},
    };
    for (const auto& c : cases)
    {
        juce::String why;
        const auto xml = parseUntrustedXml (c.text, why);
        EXPECT_EQ (xml != nullptr, c.ok) << c.text.substring (0, 80) << " " << why;
        // The reason is filled exactly when the text is refused, so a caller may show it without
        // another check.
        EXPECT_EQ (why.isEmpty(), c.ok) << c.text.substring (0, 80);
    }
    juce::String why;
    EXPECT_EQ (parseUntrustedXml (deep (300), why), nullptr);
    EXPECT_EQ (why, "The text nests more than 256 levels deep.");
}

// JUCE's reader takes a time in the square of an attribute's references and length: the walk lets
// through names full of them, as JUCE writes them, and refuses a file of a million.
TEST (UntrustedXml, BoundsCharacterReferencesInAttributes)
{
    const auto references = [] (int count) { return juce::String::repeatedString ("&amp;", count); };
    juce::XmlElement named ("DEVICESETUP");
    // JUCE writes each & as &amp;, so this value holds 4096 references in 20480 characters and
    // still has to pass.
    named.setAttribute ("audioOutputDeviceName", juce::String::repeatedString ("&", 4096));
    // The opposite shape: a very long value with only a handful of references, all at its start.
    named.setAttribute ("audioInputDeviceName", "<\"'" + juce::String::repeatedString ("x", 100000));
    named.addTextElement (juce::String::repeatedString ("&<>", 100000)); // text is read in linear time
    juce::String why;
    const auto read = parseUntrustedXml (named.toString(), why);
    ASSERT_NE (read, nullptr) << why;
    EXPECT_TRUE (read->isEquivalentTo (&named, false));

    // The second text spreads 60001 references over three elements, with both kinds of quote and a
    // numeric reference among them. The third has only 400, but its value is 400 * 20005 = 8002000
    // characters long, so a plain count of references would let it through.
    const juce::String refused[] = {
        "<TABLELAYOUT sortedCol=\"" + references (1000000) + "\"/>",
        "<a x=\"" + references (20000) + "\"><b y='" + references (20000) + "'/><c z='" + references (20000) +
            "&#38;'/></a>",
        // Few references, far into a long value.
        "<a x=\"" + juce::String::repeatedString (juce::String::repeatedString ("x", 20000) + "&amp;", 400) + "\"/>",
    };
    for (const auto& text : refused)
    {
        // The texts run to millions of characters, so a failure prints the length in place of the
        // text.
        EXPECT_EQ (parseUntrustedXml (text, why), nullptr) << text.length();
        // The exact message shows that this limit refused the text, and not some other rule about
        // its form.
        EXPECT_EQ (why, "The text holds too many character references in its attributes.");
    }
}
