/*
 * Checks a synth settings record: its JSON form, how reading clamps and fills it, its factory
 * presets, and the curves and texts for its values. The round-trip test goes from toVar to
 * fromVar, both directly and through JSON text. The reading test starts from short JSON literals
 * instead, which parse turns into a juce::var. fromVar takes a second record as its base, so the
 * expectations also pin down which values come from there.
 */
#include "synths/sh101-settings.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// A var that holds no object gives an empty list. The property set keeps insertion order, so the
// list shows the order in which the keys were added.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* obj = v.getDynamicObject())
        for (const auto& p : obj->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// Text that is not valid JSON gives a void var and no failure here, so a slip in a literal shows
// only in the expectations that follow.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}
} // namespace

TEST (Sh101Settings, JsonKeysComeInTheirOrder)
{
    const auto v = Sh101::Settings().toVar();
    // The 28 float fields come first, then ten ints, then one bool. A key that is added, renamed
    // or moved fails here until this string follows.
    EXPECT_EQ (keysOf (v).joinIntoString (","),
               "lfoRate,vcoMod,pulseWidth,pulseLevel,sawLevel,subLevel,noiseLevel,cutoff,resonance,envAmount,"
               "lfoAmount,keyTrack,attack,decay,sustain,release,portaTime,detune,spread,drift,fAttack,fDecay,"
               "fSustain,fRelease,level,bendVco,bendVcf,lfoMod,lfoWave,range,pwmSource,subMode,vcaMode,trigger,"
               "portaMode,voiceMode,voices,unison,filterEnv");
    EXPECT_TRUE (v["cutoff"].isDouble());
    EXPECT_TRUE (v["voices"].isInt());
    EXPECT_TRUE (v["filterEnv"].isBool());
}

TEST (Sh101Settings, RandomRecordsSurviveTheJsonRoundTrip)
{
    // The fixed seed repeats the same records on each run, so the n printed by a failure leads
    // back to the same record.
    std::mt19937 rng (99);
    auto f = [&] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); };
    // Both ends are included: i (0, 3) draws 0, 1, 2 or 3. The bounds must stay within what
    // fromVar accepts, or clamping would change the record and the comparison would fail.
    auto i = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    for (int n = 0; n < 1000; ++n)
    {
        Sh101::Settings s;
        // A float field missing from this list would keep its default and pass even if fromVar did
        // not read it.
        for (auto* x : {&s.lfoRate, &s.vcoMod,    &s.pulseWidth, &s.pulseLevel, &s.sawLevel, &s.subLevel, &s.noiseLevel,
                        &s.cutoff,  &s.resonance, &s.envAmount,  &s.lfoAmount,  &s.keyTrack, &s.attack,   &s.decay,
                        &s.sustain, &s.release,   &s.portaTime,  &s.detune,     &s.spread,   &s.drift,    &s.fAttack,
                        &s.fDecay,  &s.fSustain,  &s.fRelease,   &s.level,      &s.bendVco,  &s.bendVcf,  &s.lfoMod})
            *x = f();
        s.lfoWave = i (0, 3);
        s.range = i (0, 3);
        s.pwmSource = i (0, 2);
        s.subMode = i (0, 2);
        s.vcaMode = i (0, 1);
        s.trigger = i (0, 2);
        s.portaMode = i (0, 2);
        s.voiceMode = i (0, 1);
        s.voices = i (1, 16);
        s.unison = i (1, 8);
        s.filterEnv = i (0, 1) == 1;

        // The base is a default record, so a field lost on the way comes back as its default and
        // differs from the random one.
        const auto back = Sh101::Settings::fromVar (s.toVar(), Sh101::Settings());
        ASSERT_TRUE (back.equals (s)) << n;
        ASSERT_EQ (back.cutoff, s.cutoff); // floats come back exactly, not just within tolerance
        ASSERT_EQ (back.lfoMod, s.lfoMod);
        ASSERT_TRUE (Sh101::Settings::fromVar (juce::JSON::parse (juce::JSON::toString (s.toVar())), {}).equals (s));
    }
}

TEST (Sh101Settings, ReadingClampsAndKeepsBase)
{
    Sh101::Settings base;
    base.resonance = 0.9f;
    auto s = Sh101::Settings::fromVar (parse (R"({"cutoff":2})"), base);
    EXPECT_EQ (s.cutoff, 1.0f);
    EXPECT_EQ (s.resonance, 0.9f);

    // Ints clamp to the nearest end: 0 becomes 1, 40 becomes 16 and 7 becomes 3. The number 1
    // reads as true, and 2.7 is cut to 2, not rounded to 3.
    s = Sh101::Settings::fromVar (parse (R"({"unison":0,"voices":40,"lfoWave":7,"filterEnv":1,"range":2.7})"), base);
    EXPECT_EQ (s.unison, 1);
    EXPECT_EQ (s.voices, 16);
    EXPECT_EQ (s.lfoWave, 3);
    EXPECT_TRUE (s.filterEnv);
    EXPECT_EQ (s.range, 2);

    Sh101::Settings wild;
    // A var that is not an object returns the base as it is: 7 stays 7, although a cutoff read
    // from JSON is clamped to 1.
    wild.cutoff = 7.0f;
    EXPECT_EQ (Sh101::Settings::fromVar (parse ("\"text\""), wild).cutoff, 7.0f);

    Sh101::Settings a, b;
    b.filterEnv = true;
    EXPECT_FALSE (a.equals (b));
    // Copying a clears the filterEnv difference, so the 0.0004 step in cutoff is all that equals
    // has to tolerate.
    b = a;
    b.cutoff += 0.0004f;
    EXPECT_TRUE (a.equals (b));
}

TEST (Sh101Settings, FactoryPresetsFollowTheirTable)
{
    EXPECT_EQ (Sh101::factoryPresetName (0), "Init");
    EXPECT_EQ (Sh101::factoryPresetName (7), "Violin");
    EXPECT_EQ (Sh101::factoryPresetName (45), "Sweep");
    EXPECT_EQ (Sh101::factoryPresetCategory (8), "Bass");
    EXPECT_EQ (Sh101::factoryPresetCategory (0), "");
    EXPECT_TRUE (Sh101::Settings::factoryPreset (0).equals (Sh101::Settings()));
    // Number 46, one past "Sweep", gives the default record just as number 0 does.
    EXPECT_TRUE (Sh101::Settings::factoryPreset (46).equals (Sh101::Settings()));

    // Columns follow the table header: vcaMode, trigger, then the four envelope times.
    const auto violin = Sh101::Settings::factoryPreset (7);
    EXPECT_EQ (violin.portaMode, 2);
    EXPECT_FLOAT_EQ (violin.portaTime, 0.3f);
    EXPECT_EQ (violin.trigger, 1);
    EXPECT_FLOAT_EQ (violin.attack, 0.43f);
    EXPECT_FLOAT_EQ (violin.sustain, 1.0f);
    EXPECT_FLOAT_EQ (violin.release, 0.24f);

    const auto flute = Sh101::Settings::factoryPreset (1);
    EXPECT_FLOAT_EQ (flute.cutoff, 0.1f);
    EXPECT_FLOAT_EQ (flute.keyTrack, 0.8f);
    EXPECT_FLOAT_EQ (flute.decay, 0.3f);
    EXPECT_EQ (Sh101::Settings::factoryPreset (31).trigger, 2); // "Chirping"
    EXPECT_EQ (Sh101::Settings::factoryPreset (23).lfoWave, 3);

    // Presets 1 to 40 share these values; 43 already differs, with voiceMode 1.
    for (int n = 1; n <= 40; ++n)
    {
        const auto p = Sh101::Settings::factoryPreset (n);
        EXPECT_EQ (p.voiceMode, 0) << n;
        EXPECT_EQ (p.voices, 1) << n;
        EXPECT_FLOAT_EQ (p.drift, 0.08f) << n;
        EXPECT_FALSE (p.filterEnv) << n;
        EXPECT_FLOAT_EQ (p.level, 0.8f) << n;
    }

    const auto acid = Sh101::Settings::factoryPreset (41);
    EXPECT_EQ (acid.voiceMode, 0);
    EXPECT_EQ (acid.portaMode, 2);
    EXPECT_FLOAT_EQ (acid.sawLevel, 1.0f);
    const auto pad = Sh101::Settings::factoryPreset (43);
    EXPECT_EQ (pad.voiceMode, 1);
    EXPECT_EQ (pad.unison, 2);
    EXPECT_EQ (Sh101::Settings::factoryPreset (44).unison, 6);
    EXPECT_EQ (Sh101::Settings::factoryPreset (42).range, 0);
}

TEST (Sh101Settings, CurvesAndTimeTexts)
{
    EXPECT_NEAR (Sh101::lfoRateHz (1.0), 30.0, 1e-9);
    EXPECT_NEAR (Sh101::attackSeconds (1.0), 4.05, 1e-9);
    EXPECT_NEAR (Sh101::decaySeconds (0.0), 0.002, 1e-12);
    EXPECT_NEAR (Sh101::baseCutoffHz (1.0), 18000.0, 1e-6);
    EXPECT_NEAR (Sh101::portamentoSeconds (0.5), 0.5, 1e-12);

    EXPECT_EQ (Sh101::formatSecondsOrMs (1.0), "1.00 s");
    EXPECT_EQ (Sh101::formatSecondsOrMs (1.5), "1.50 s");
    // The unit is chosen before rounding: 0.9996 is below one second, so 999.6 ms rounds up to
    // "1000 ms" and not to "1.00 s". In the last case 2.5 ms prints as 2.
    EXPECT_EQ (Sh101::formatSecondsOrMs (0.9996), "1000 ms");
    EXPECT_EQ (Sh101::formatSecondsOrMs (0.25), "250 ms");
    EXPECT_EQ (Sh101::formatSecondsOrMs (0.0025), "2 ms");
}
