/*
 * Checks the text form of a device chain record: writing it, reading it back and coping with
 * damaged input. Records come from the defaults, from a seeded generator or from hand-written
 * items, pass through writeRackText and parseRackText, and are mostly compared as written text,
 * because writing rounds the floats. The random tests lean on the fact that a record within its
 * ranges must come back with the same text, while the edge cases look at single fields. The last
 * tests go below the records, to the number formatting shared with the master chain text.
 */
#include "fx/device-chain.h"
#include "fx/master-chain-settings.h"
#include "fx/rack-text.h"
#include "fx/settings-text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>

namespace
{
// Returns what follows the first "=" of the first item with this key. The "=" in the prefix test
// keeps "rev" from matching "revx=...". An absent key gives a visible marker, so a failed
// comparison can be told from an item with an empty value.
juce::String item (const juce::String& text, const juce::String& key)
{
    for (auto& i : juce::StringArray::fromTokens (text, ";", ""))
        if (i.startsWith (key + "="))
            return i.fromFirstOccurrenceOf ("=", false, false);
    return "<missing>";
}

// The fixed seed makes each new instance give the same sequence of records, so a failing round can
// be run again. All draws share one generator: adding or moving one changes every value after it.
struct RandomRecords
{
    std::mt19937 rng{1234};

    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
    int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool coin() { return integer (0, 1) == 1; }

    // Keeps every value inside the range the reader clamps to. A value outside would be changed on
    // reading, and the round trip would fail without any fault in the text code.
    DeviceSettings make()
    {
        DeviceSettings s;
        for (auto& b : s.eq.bands)
        {
            b.on = coin();
            b.type = integer (0, 5);
            b.hz = uniform (20, 20000);
            b.db = uniform (-12, 12);
            b.q = uniform (0.2f, 12);
            // Only these three slopes are drawn, by an index of 0 to 2, rather than any number
            // between 12 and 96.
            b.slope = std::array<int, 3>{12, 24, 96}[(size_t)integer (0, 2)];
        }
        s.fxShown = integer (1, 3);
        for (auto* slot : {&s.fx.reverb, &s.fx.delay, &s.fx.chorus})
        {
            slot->on = coin();
            // The chorus has one type fewer than the other two slots: 0 to 2 instead of 0 to 3.
            slot->type = integer (0, slot == &s.fx.chorus ? 2 : 3);
            for (auto* f : {&slot->mix, &slot->a, &slot->b, &slot->preDelay, &slot->decay, &slot->lowCut, &slot->width,
                            &slot->movement, &slot->freeTime})
                *f = uniform (0, 1);
            slot->timeSync = coin();
            slot->rateSync = coin();
        }
        auto& d = s.drive;
        d.driveOn = coin();
        d.driveAmount = uniform (0, 1);
        d.driveFilter = uniform (0, 1);
        d.driveMix = uniform (0, 1);
        d.driveMode = integer (0, 7);
        d.driveWave = integer (0, 10);
        auto& c = d.color;
        c.ampOn = coin();
        c.tapeOn = coin();
        c.exciterOn = coin();
        c.crushOn = coin();
        for (auto* f : {&c.gain, &c.bass, &c.mid, &c.treble, &c.ampMix, &c.tapeDrive, &c.warmth, &c.age,
                        &c.exciterAmount, &c.bits, &c.rate, &c.crushTone, &c.crushMix})
            *f = uniform (0, 1);
        c.level = uniform (-18, 6);
        c.cabinet = integer (0, 4);
        c.exciterFrom = uniform (1000, 10000);
        c.crushStyle = integer (0, 5);
        c.crushFilter = integer (0, 4);
        auto& g = s.glitch;
        g.glitchKind = integer (0, 4);
        g.glitchA = uniform (0, 1);
        g.glitchB = uniform (0, 1);
        g.glitchC = uniform (0, 1);
        g.glitchOn = coin();
        g.glitchStyle = integer (0, 5);
        g.glitchFilter = integer (0, 4);
        g.glitchTone = uniform (0, 1);
        g.glitchMix = uniform (0, 1);
        // Draws all 64 bits, so about half the values are negative and the text has to carry the
        // full width of the integer.
        g.glitchSteps = (int64_t)std::uniform_int_distribution<uint64_t>() (rng);
        // The values go in by the order of the struct's members, so reordering those would
        // silently give a field another field's range. Inside braces the draws run from left to
        // right, which keeps the sequence fixed.
        s.comp = {coin(), uniform (-48, 0), uniform (1, 20), uniform (0.2f, 80), uniform (10, 500), uniform (0, 24)};
        s.deEss = {coin(), uniform (2000, 16000), uniform (-60, 0), uniform (0, 24)};
        s.limiter = {coin(), uniform (-24, 0), uniform (10, 500), uniform (-12, 0), uniform (0, 24)};
        auto& h = s.fx.harmonizer;
        h.on = coin();
        h.inKey = coin();
        h.mix = uniform (0, 1);
        h.tone = uniform (0, 1);
        h.detune = uniform (0, 1);
        h.glide = uniform (0, 1);
        for (auto& v : h.voices)
            v = {coin(), uniform (-12, 12), uniform (-1, 1), uniform (0, 1)};
        s.arp.on = coin();
        s.arp.pattern = integer (0, 7);
        s.arp.rate = integer (0, 5);
        s.arp.octaves = integer (1, 4);
        s.arp.gate = uniform (0.15f, 1);

        // The reader ignores the value of the eq item and turns the EQ on when a band is on. The
        // flag has to be derived the same way here, or the text would say "eq=0" and come back as
        // "eq=1".
        s.eq.on = false;
        for (auto& b : s.eq.bands)
            s.eq.on = s.eq.on || b.on;
        return s;
    }
};

// Works as long as no item key contains "nan" or "inf"; a new key that did would make every record
// fail.
bool allFinite (const DeviceSettings& s)
{
    // Every float field of the record is reached through the rack text.
    const auto text = writeRackText (s);
    return !text.containsIgnoreCase ("nan") && !text.containsIgnoreCase ("inf");
}
} // namespace

// Pins the order, the decimals and the default of each field. The decimals differ between fields:
// a band writes its frequency with two and its q with three, a reverb value has four.
TEST (RackText, DefaultRecordWritesTheDocumentedItems)
{
    const auto text = writeRackText (DeviceSettings());
    EXPECT_TRUE (text.startsWith ("v1;eq=0;p0="));
    EXPECT_EQ (item (text, "p0"), "0,2,60.00,0.00,0.700,12");
    EXPECT_EQ (item (text, "p7"), "0,3,12000.00,0.00,0.700,12");
    // Shows that p7 is the last band and that fxs follows it directly.
    EXPECT_TRUE (text.contains ("p7=0,3,12000.00,0.00,0.700,12;fxs=1;"));
    for (auto key : {"rev", "del", "cho"})
        EXPECT_EQ (item (text, key), "0,0,0.2800,0.5500,0.3500") << key;
    for (auto key : {"revx", "delx", "chox"})
        EXPECT_EQ (item (text, key), "0.1200,0.4500,0.2000,1.0000,0.3500,1,0.6200,0") << key;
    EXPECT_EQ (item (text, "drv"), "0,0.3500,0.7500,0.8000,0,0");
    // These 22 fields use the shortest general form, so 0.4 has no trailing zeros. The reader also
    // takes an item that stops after the fourteenth, 3500; see ReaderEdgeCases.
    EXPECT_EQ (item (text, "clr"), "0,0.4,0.5,0.5,0.5,0,2,0,0.3,0.5,0.2,0,0.3,3500,1,0,0.47,0.35,0,0,0.7,1");
    // The on flag is the fourth field and sits before glitchC, here 0.3000, so the order of the
    // text is not the order A, B, C of the names.
    EXPECT_EQ (item (text, "gl"), "0,0.2000,0.7000,0,0.3000,0,0,0.7000,1.0000,0");
    EXPECT_EQ (item (text, "cmp"), "0,-18.00,4.00,12.00,140.00,0.00");
    EXPECT_EQ (item (text, "des"), "0,6000.0,-30.00,6.00");
    EXPECT_EQ (item (text, "lim"), "0,-3.00,80.00,-0.30,0.00");
    // Three fields, then four voices of four fields each, then three more: 3 + 16 + 3 = 22. The
    // first voice is "1,4.00,-0.550,0.800".
    EXPECT_EQ (item (text, "har"), "0,0.6000,0,1,4.00,-0.550,0.800,1,7.00,0.550,0.800,0,12.00,0.000,0.600,0,-12.00,"
                                   "0.000,0.600,1.000,0.000,0.300");
    EXPECT_EQ (item (text, "arp"), "0,0,2,2,0.700");
}

TEST (RackText, DefaultRecordIsAllOff)
{
    const DeviceSettings s;
    EXPECT_FALSE (s.eq.on);
    for (auto& b : s.eq.bands)
        EXPECT_FALSE (b.on);
    EXPECT_EQ (s.fxShown, 1);
    EXPECT_EQ (s.fx.kind, 0);
    EXPECT_FALSE (s.arp.onClip);
    DeviceSettings t;
    EXPECT_FALSE (isDeviceOn (t, ChainDevice::fx));
    // Only the slot's own flag is set and fx.on is left alone, yet the device must count as on.
    t.fx.chorus.on = true;
    EXPECT_TRUE (isDeviceOn (t, ChainDevice::fx));
}

TEST (RackText, RoundTripOfRandomRecordsKeepsTheWrittenDecimals)
{
    RandomRecords random;
    for (int n = 0; n < 10000; ++n)
    {
        const auto original = random.make();
        const auto text = writeRackText (original);
        // A fresh record each round, so a field the reader passed over would show its default and
        // not a value from the round before.
        DeviceSettings parsed;
        parseRackText (text, parsed);
        ASSERT_EQ (writeRackText (parsed), text) << n;

        // Spot checks against the decimals of each field's written form.
        for (int b = 0; b < 8; ++b)
        {
            // Two decimals are off by at most 0.005. The extra 1e-3 covers float rounding: near
            // 20000 neighbouring floats are about 0.002 apart, so rounding to the nearest loses up
            // to half of that.
            ASSERT_NEAR (parsed.eq.bands[b].hz, original.eq.bands[b].hz, 0.005 + 1e-3);
            ASSERT_NEAR (parsed.eq.bands[b].q, original.eq.bands[b].q, 0.0005 + 1e-6);
            ASSERT_EQ (parsed.eq.bands[b].slope, original.eq.bands[b].slope);
        }
        ASSERT_NEAR (parsed.comp.compRelease, original.comp.compRelease, 0.005 + 1e-4);
        ASSERT_NEAR (parsed.deEss.deEssFreq, original.deEss.deEssFreq, 0.05 + 1e-3);
        // The tolerance is relative because this field has six significant digits, not fixed
        // decimals: 1234.567 is written as 1234.57, off by 0.003, where 0.012 is allowed.
        ASSERT_NEAR (parsed.drive.color.exciterFrom, original.drive.color.exciterFrom,
                     original.drive.color.exciterFrom * 1e-5);
        ASSERT_NEAR (parsed.drive.color.gain, original.drive.color.gain, 5e-6);
        ASSERT_NEAR (parsed.fx.harmonizer.voices[2].pan, original.fx.harmonizer.voices[2].pan, 0.0005 + 1e-6);
        ASSERT_EQ (parsed.glitch.glitchSteps, original.glitch.glitchSteps);
        // The generator never sets fx.on; the reader derives it from the slots, so it is compared
        // with anySlotOn and not with the original's flag.
        ASSERT_EQ (parsed.fx.on, original.fx.anySlotOn());
        ASSERT_FALSE (parsed.arp.onClip || parsed.arp.onSynth || parsed.arp.onSampler);
    }
}

// Damages valid texts by swapping fields for junk, dropping fields and adding an item without "=",
// then checks that whatever was read is finite and within range.
TEST (RackText, GarbledTextsNeverThrowAndStayInRange)
{
    RandomRecords random;
    // Separate from the generator of the records, so a change to the damage leaves the records as
    // they were.
    std::mt19937 rng (99);
    // Covers values that overflow a double (1e999) or an int (-2147483649), one too small for a
    // float (1e-50), and the separators themselves, which split a field or an item in two once the
    // text is joined.
    const juce::StringArray junk{"",      "nan", "-nan",           "inf",         "-inf", "1e999", "-1e999",
                                 "x",     "--3", "99999999999999", "-2147483649", ",",    ";",     "=",
                                 "1e-50", " 7 ", "0x10",           "\xc3\xa4"};
    for (int n = 0; n < 2000; ++n)
    {
        auto items = juce::StringArray::fromTokens (writeRackText (random.make()), ";", "");
        for (auto& i : items)
        {
            // The first field still carries the key, as in "p0=0", so junk there destroys the key
            // and with it the whole item.
            auto fields = juce::StringArray::fromTokens (i, ",", "");
            for (auto& f : fields)
                if (rng() % 4 == 0)
                    f = junk[(int)(rng() % (unsigned)junk.size())];
            // The generator is drawn before the size is tested, so the sequence does not depend on
            // the size. An item with a single field is kept.
            if (rng() % 5 == 0 && fields.size() > 1)
                fields.remove ((int)(rng() % (unsigned)fields.size()));
            i = fields.joinIntoString (",");
        }
        if (rng() % 3 == 0)
            items.add (items[(int)(rng() % (unsigned)items.size())].replaceCharacter ('=', ' '));
        const auto text = items.joinIntoString (";");

        DeviceSettings parsed;
        EXPECT_NO_THROW (parseRackText (text, parsed));
        auto clamped = parsed;
        // Clamping a record that is already within its ranges must not change its text. A value
        // the reader let through would show up as a difference.
        clampToRanges (clamped);
        ASSERT_EQ (writeRackText (clamped), writeRackText (parsed)) << text;
        ASSERT_TRUE (allFinite (parsed)) << text;
    }
}

TEST (RackText, ReaderEdgeCases)
{
    struct Case
    {
        const char* text;
        std::function<void (const DeviceSettings&)> check;
    };
    const DeviceSettings d;
    // Each text is read over a default record. An unknown key, a band index past 7 or a wrong
    // field count drops the whole item: har is read with 19 fields but not with 18, clr with 14
    // but not with 16. A shorter lim, gl or revx is accepted and leaves the other fields at their
    // defaults.
    const Case cases[] = {
        {"p8=1,0,100,0,1,12", [&] (auto& s) { EXPECT_EQ (writeRackText (s), writeRackText (d)); }},
        {"P1=1,0,100,0,1,12", [] (auto& s) { EXPECT_FALSE (s.eq.bands[1].on); }},
        {"p1=1,0,100,0,1", [] (auto& s) { EXPECT_FALSE (s.eq.bands[1].on); }},
        {"v1;eq=0;p3=1,0,100,0,1,12", [] (auto& s) { EXPECT_TRUE (s.eq.on); }},
        {"eq=1", [] (auto& s) { EXPECT_FALSE (s.eq.on); }},
        {"lim=1,-6,100,-1",
         [] (auto& s)
         {
             EXPECT_TRUE (s.limiter.limitOn);
             EXPECT_FLOAT_EQ (s.limiter.limitCeiling, -1.0f);
             EXPECT_FLOAT_EQ (s.limiter.limitGain, 0.0f);
         }},
        {"gl=2,0.5,0.5,1",
         [] (auto& s)
         {
             EXPECT_EQ (s.glitch.glitchKind, 2);
             EXPECT_TRUE (s.glitch.glitchOn);
             EXPECT_FLOAT_EQ (s.glitch.glitchA, 0.5f);
             EXPECT_FLOAT_EQ (s.glitch.glitchC, 0.3f);
         }},
        {"clr=1,0.9,0.5,0.5,0.5,0,2,0,0.3,0.5,0.2,0,0.3,3500,1,0",
         [] (auto& s) { EXPECT_TRUE (s.drive.color.equals (ColorSettings())); }},
        {"clr=1,0.9,0.5,0.5,0.5,0,1,0,0.3,0.5,0.2,0,0.3,3500",
         [] (auto& s)
         {
             EXPECT_TRUE (s.drive.color.ampOn);
             // No field of the item is 2, so in the 14-field form the cabinet is not taken over as
             // it stands.
             EXPECT_EQ (s.drive.color.cabinet, 2);
             EXPECT_FLOAT_EQ (s.drive.color.ampMix, 1.0f);
             EXPECT_FLOAT_EQ (s.drive.color.bits, 0.47f);
         }},
        {"har=1,0.5,1,1,3,0,1,1,5,0,1,0,0,0,0,0,0,0,0",
         [] (auto& s) { EXPECT_FLOAT_EQ (s.fx.harmonizer.glide, 0.083f); }},
        {"har=1,0.5,1,1,3,0,1,1,5,0,1,0,0,0,0,0,0,0", [] (auto& s) { EXPECT_FALSE (s.fx.harmonizer.on); }},
        {"fxs=0", [] (auto& s) { EXPECT_EQ (s.fxShown, 1); }},
        {"fxs=7", [] (auto& s) { EXPECT_EQ (s.fxShown, 3); }},
        {"revx=0.5",
         [] (auto& s)
         {
             EXPECT_FLOAT_EQ (s.fx.reverb.preDelay, 0.5f);
             EXPECT_FLOAT_EQ (s.fx.reverb.decay, 0.45f);
             EXPECT_FALSE (s.fx.reverb.rateSync);
         }},
        {"drv=0,0,0,0,0,0;drv=1,0.5,0.5,0.5,2,3", [] (auto& s) { EXPECT_TRUE (s.drive.driveOn); }},
        {" drv = 1,0.5,0.5,0.5,2,3 ",
         [] (auto& s)
         {
             EXPECT_TRUE (s.drive.driveOn);
             EXPECT_EQ (s.drive.driveMode, 2);
             EXPECT_EQ (s.drive.driveWave, 3);
         }},
        {"cmp=1,-100,0,1000,1,99",
         [] (auto& s)
         {
             // Each value lands on the nearer limit: -100 on -48, 0 on 1, 1000 on 80, 1 on 10 and
             // 99 on 24.
             EXPECT_FLOAT_EQ (s.comp.compThreshold, -48.0f);
             EXPECT_FLOAT_EQ (s.comp.compRatio, 1.0f);
             EXPECT_FLOAT_EQ (s.comp.compAttack, 80.0f);
             EXPECT_FLOAT_EQ (s.comp.compRelease, 10.0f);
             EXPECT_FLOAT_EQ (s.comp.compMakeup, 24.0f);
         }},
        {"rev=1,0,0.5,0.5,0.5", [] (auto& s) { EXPECT_TRUE (s.fx.on); }},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        DeviceSettings s;
        parseRackText (c.text, s);
        c.check (s);
    }
}

TEST (RackText, NumbersAreWrittenAndReadTheSameUnderAGermanLocale)
{
    RandomRecords random;
    std::vector<DeviceSettings> records;
    juce::StringArray plain;
    for (int i = 0; i < 50; ++i)
    {
        records.push_back (random.make());
        plain.add (writeRackText (records.back()));
    }

    // With nullptr setlocale only asks for the current locale. The result is copied because a
    // later call may overwrite the string it points to.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale (LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no German locale on this machine (locale-gen de_DE.UTF-8)";
    // Without a decimal comma in force the rest would pass and prove nothing.
    ASSERT_STREQ (std::localeconv()->decimal_point, ",");

    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ (writeRackText (records[i]), plain[(int)i]);
        DeviceSettings parsed;
        parseRackText (plain[(int)i], parsed);
        EXPECT_EQ (writeRackText (parsed), plain[(int)i]);
    }
    EXPECT_EQ (settingsText::general (1.0e-5), "1e-05");
    EXPECT_EQ (settingsText::general (123456.0), "123456");
    EXPECT_EQ (settingsText::fixed (-0.3, 2), "-0.30");
    std::setlocale (LC_ALL, previous.c_str());
}

TEST (RackText, GeneralFormMatchesTheSixDigitRule)
{
    // The C library's "%g" in the C locale is the reference for the shortest general form.
    std::mt19937 rng (5);
    for (int i = 0; i < 20000; ++i)
    {
        // The exponents reach past both ends of the plain form: "%g" switches to an exponent below
        // 1e-4 and from 1e6 on.
        const double exponent = std::uniform_real_distribution<double> (-8, 8) (rng);
        double v = std::pow (10.0, exponent) * (rng() % 2 ? 1 : -1);
        // Passing through float gives the digits a record's field would have, such as 0.100000001
        // for 0.1.
        v = (double)(float)v;
        char reference[64];
        std::snprintf (reference, sizeof (reference), "%g", v);
        ASSERT_EQ (settingsText::general (v), juce::String (reference)) << v;
    }
}

// Zero of either sign writes as "0" and a "-0" reads as 0, so a master chain whose value
// underflowed to -0 (found by the fuzzer: "-1e-140") writes the same text when read back.
TEST (RackText, NegativeZeroWritesAndReadsAsZero)
{
    EXPECT_EQ (settingsText::general (-0.0), "0");
    EXPECT_EQ (settingsText::general ((double)-0.0f), "0");
    for (const char* text : {"-0", "-0.0", "-0e5", "-1e-400"})
    {
        const auto v = settingsText::readNumber (text);
        EXPECT_EQ (v, 0.0) << text;
        // Needed besides the comparison above, since -0.0 == 0.0 is true.
        EXPECT_FALSE (std::signbit (v)) << text;
    }
    const auto first = writeMasterChain (parseMasterSettings ("chain2|1|-14|0:1:1;-1e-140;-0"));
    // The search would also hit a value like -0.5, so the input must hold no negative fraction;
    // -14 does not match.
    EXPECT_FALSE (first.contains ("-0")) << first;
    EXPECT_EQ (writeMasterChain (parseMasterSettings (first)), first);
}
