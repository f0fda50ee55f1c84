/*
 * Checks the Mega settings record: its JSON form, its comparisons, the chip values derived from
 * the simple controls, and the import of TFI instrument files. Random records make the trip to
 * JSON and back to show that nothing is lost, while short handwritten JSON shows how reading
 * limits values and fills gaps from a base record. The TFI tests decode a built image whose four
 * blocks differ, so a swapped field or operator is noticed.
 */
#include "synths/mega-settings.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// JUCE keeps an object's properties in the order they were added, so the result shows the order of
// writing. A value that is no object gives an empty list.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* obj = v.getDynamicObject())
        for (const auto& p : obj->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// Draws every field from within the range that reading accepts. A value outside it, such as 0
// voices, would come back clamped and fail the round trip for the wrong reason.
Mega::Settings randomSettings (std::mt19937& rng)
{
    // The seed fixes the generator, but how a distribution uses it is up to the standard library,
    // so a failing record number may mean another record on another platform.
    auto i = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    auto f = [&] { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); };
    Mega::Settings s;
    s.algorithm = i (0, 7);
    s.feedback = i (0, 7);
    for (auto& op : s.operators)
    {
        op.ar = i (0, 31);
        op.d1r = i (0, 31);
        op.sl = i (0, 15);
        op.d2r = i (0, 31);
        op.rr = i (0, 15);
        op.tl = i (0, 127);
        op.mul = i (0, 15);
        op.dt = i (-3, 3);
        op.rs = i (0, 3);
        op.am = i (0, 1);
        op.ssg = i (0, 8);
        op.vel = i (0, 10);
        op.ksl = i (0, 99);
    }
    s.lfo = i (0, 8);
    s.ams = i (0, 3);
    s.fms = i (0, 7);
    s.voices = i (1, 12);
    s.octave = i (-2, 2);
    s.tone = i (0, 2);
    s.retrig = i (0, 1) == 1;
    s.glide = f();
    s.simple = i (0, 1) == 1;
    s.wave = i (0, 5);
    s.layer = i (0, 4);
    for (auto* x : {&s.bright, &s.bite, &s.pluck, &s.attack, &s.decay, &s.sustain, &s.release, &s.wobble, &s.velocity,
                    &s.bend, &s.vibrato, &s.level})
        *x = f();
    return s;
}

// Compares floats without tolerance, unlike equals(). chipEquals covers the chip part and the rest
// is listed here, so a new play or macro field must be added both here and in randomSettings, or
// its loss would go unseen.
bool exactlyEqual (const Mega::Settings& a, const Mega::Settings& b)
{
    return a.chipEquals (b) && a.voices == b.voices && a.octave == b.octave && a.tone == b.tone &&
           a.retrig == b.retrig && a.glide == b.glide && a.simple == b.simple && a.wave == b.wave &&
           a.layer == b.layer && a.bright == b.bright && a.bite == b.bite && a.pluck == b.pluck &&
           a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.release == b.release &&
           a.wobble == b.wobble && a.velocity == b.velocity && a.bend == b.bend && a.vibrato == b.vibrato &&
           a.level == b.level;
}

juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}
} // namespace

TEST (MegaSettings, JsonKeysComeInTheirOrder)
{
    const auto v = Mega::Settings().toVar();
    EXPECT_EQ (keysOf (v).joinIntoString (","),
               "algorithm,feedback,lfo,ams,fms,voices,octave,tone,velocity,bend,vibrato,level,retrig,glide,simple,"
               "wave,layer,bright,bite,pluck,attack,decay,sustain,release,wobble,operators");
    const auto* ops = v["operators"].getArray();
    ASSERT_NE (ops, nullptr);
    ASSERT_EQ (ops->size(), 4);
    EXPECT_EQ (keysOf (ops->getReference (0)).joinIntoString (","), "ar,d1r,sl,d2r,rr,tl,mul,dt,rs,am,ssg,vel,ksl");

    // Integers stay integers, floats become numbers, switches booleans.
    EXPECT_TRUE (v["algorithm"].isInt());
    EXPECT_TRUE (v["glide"].isDouble());
    EXPECT_TRUE (v["retrig"].isBool());
    EXPECT_TRUE (ops->getReference (3)["ksl"].isInt());
}

TEST (MegaSettings, RandomRecordsSurviveTheJsonRoundTrip)
{
    std::mt19937 rng (1234);
    for (int n = 0; n < 1000; ++n)
    {
        const auto s = randomSettings (rng);
        const auto back = Mega::Settings::fromVar (s.toVar(), Mega::Settings());
        // Can demand exact equality: a float stored as a double and narrowed again is the same
        // float.
        ASSERT_TRUE (exactlyEqual (back, s)) << "record " << n;
        // Through the JSON text as well, as patch files carry it.
        const auto text = juce::JSON::toString (s.toVar());
        // Text may round the digits of a float, so this step uses the comparison with tolerance.
        ASSERT_TRUE (Mega::Settings::fromVar (juce::JSON::parse (text), Mega::Settings()).equals (s)) << text;
    }
}

TEST (MegaSettings, ReadingClampsAndFillsFromBase)
{
    struct Case
    {
        const char* json;
        std::function<bool (const Mega::Settings&)> check;
    };
    // Fractions are cut off, not rounded: 5.9 becomes 5. A null counts as zero and does not leave
    // the base value, and numbers out of range move to the nearest limit, so dt 5 becomes 3 and
    // mul -1 becomes 0.
    const Case cases[] = {
        {R"({"voices":0})", [] (const Mega::Settings& s) { return s.voices == 1; }},
        {R"({"voices":13.9})", [] (const Mega::Settings& s) { return s.voices == 12; }},
        {R"({"octave":-7})", [] (const Mega::Settings& s) { return s.octave == -2; }},
        {R"({"algorithm":5.9})", [] (const Mega::Settings& s) { return s.algorithm == 5; }},
        {R"({"glide":null})", [] (const Mega::Settings& s) { return s.glide == 0.0f; }},
        {R"({"level":3})", [] (const Mega::Settings& s) { return s.level == 1.0f; }},
        {R"({"operators":[{"dt":5,"tl":200,"mul":-1,"ssg":9}]})",
         [] (const Mega::Settings& s) {
             return s.operators[0].dt == 3 && s.operators[0].tl == 127 && s.operators[0].mul == 0 &&
                    s.operators[0].ssg == 8;
         }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.check (Mega::Settings::fromVar (parse (c.json), Mega::Settings()))) << c.json;
}

TEST (MegaSettings, LegacyRecordsAndBaseHandling)
{
    // The base gets recognisable values, so a field filled from it can be told from one reset to
    // the defaults.
    Mega::Settings base;
    base.simple = true;
    base.retrig = false;
    base.operators[2].ar = 5;
    base.operators[3].tl = 44;

    // No "simple": false; no "retrig": base's.
    auto s = Mega::Settings::fromVar (parse ("{}"), base);
    EXPECT_FALSE (s.simple);
    EXPECT_FALSE (s.retrig);

    // Two operators read, a number element skipped, the rest keep base's values.
    s = Mega::Settings::fromVar (parse (R"({"operators":[7,{"ar":3}]})"), base);
    EXPECT_EQ (s.operators[0].ar, base.operators[0].ar);
    EXPECT_EQ (s.operators[1].ar, 3);
    EXPECT_EQ (s.operators[2].ar, 5);
    EXPECT_EQ (s.operators[3].tl, 44);

    // Older records without "vel": 6 for carriers of the algorithm read, 0 for modulators.
    s = Mega::Settings::fromVar (parse (R"({"algorithm":7,"operators":[{},{},{},{}]})"), base);
    for (const auto& op : s.operators)
        EXPECT_EQ (op.vel, 6);
    // The missing velocity depends on the algorithm in the same record, so that has to be read
    // before the operators. In algorithm 0 only index 3 is a carrier; in algorithm 7 all four are.
    s = Mega::Settings::fromVar (parse (R"({"algorithm":0,"operators":[{},{},{},{}]})"), base);
    EXPECT_EQ (s.operators[0].vel, 0);
    EXPECT_EQ (s.operators[2].vel, 0);
    EXPECT_EQ (s.operators[3].vel, 6);

    // Not an object: base unchanged, not even clamped.
    Mega::Settings wild;
    wild.voices = 99;
    EXPECT_EQ (Mega::Settings::fromVar (parse ("[1,2]"), wild).voices, 99);
}

TEST (MegaSettings, EqualityTolerances)
{
    Mega::Settings a, b;
    // The tolerance lies between the two steps tried: 0.0004 counts as equal, 0.002 does not.
    b.glide = a.glide + 0.0004f;
    EXPECT_TRUE (a.equals (b));
    b.glide = a.glide + 0.002f;
    EXPECT_FALSE (a.equals (b));
    // Clears the glide difference, so the next checks see only what is changed below. Level and
    // voices are play settings and leave the chip part equal; a single operator field does not.
    b = a;
    b.level = 0.1f;
    b.voices = 3;
    EXPECT_TRUE (a.chipEquals (b));
    b.operators[3].ksl = 1;
    EXPECT_FALSE (a.chipEquals (b));
}

TEST (MegaSettings, MacroDerivesTheChipPart)
{
    const auto init = Mega::Settings::makeDefault (false);
    EXPECT_TRUE (init.simple);
    EXPECT_EQ (init.algorithm, 4);
    EXPECT_EQ (init.feedback, 2);
    EXPECT_EQ (init.operators[0].ar, 31);
    EXPECT_EQ (init.operators[1].d1r, 15);
    EXPECT_EQ (init.operators[1].sl, 3);
    EXPECT_EQ (init.operators[1].rr, 11);
    EXPECT_EQ (init.operators[0].tl, 59);
    EXPECT_EQ (init.operators[2].tl, 127);
    EXPECT_EQ (init.operators[3].tl, 127);
    EXPECT_EQ (init.lfo, 0);
    EXPECT_FALSE (Mega::Settings::makeDefault (true).simple);

    Mega::Settings s;
    s.wave = 5;
    s.layer = 2;
    s.applyMacro();
    EXPECT_EQ (s.operators[0].mul, 9);
    EXPECT_EQ (s.operators[1].mul, 1);
    // Layer 2 sets the second pair an octave up by doubling the first pair's multiples. 1 becomes
    // 2, but 9 would become 18 and is held at the register's limit of 15.
    EXPECT_EQ (s.operators[2].mul, 15);
    EXPECT_EQ (s.operators[3].mul, 2);

    s = {};
    s.layer = 3;
    s.applyMacro();
    // A multiple of 0 means half the frequency on the chip, so layer 3 puts the second pair an
    // octave below.
    EXPECT_EQ (s.operators[2].mul, 0);
    EXPECT_EQ (s.operators[3].mul, 0);

    s = {};
    s.layer = 1;
    s.pluck = 0.5f;
    s.wobble = 0.5f;
    s.applyMacro();
    // Layer 1 detunes the two pairs in opposite directions.
    EXPECT_EQ (s.operators[0].dt, -2);
    EXPECT_EQ (s.operators[2].dt, 3);
    EXPECT_EQ (s.operators[3].tl, 2);
    EXPECT_EQ (s.operators[0].d1r, 21);
    EXPECT_EQ (s.operators[0].sl, 8); // 7.5 rounds to even
    EXPECT_EQ (s.lfo, 3);
    EXPECT_EQ (s.fms, 2);
}

namespace
{
// Lays out 42 bytes: two for the whole patch, then four blocks of ten. Many bytes also carry bits
// the importer must drop, so a missing mask shows up as a wrong value; 0xF5 & 7 is 5 and 0x0E & 7
// is 6.
std::vector<uint8_t> makeTfi()
{
    std::vector<uint8_t> b (42, 0);
    b[0] = 0xF5; // algorithm 5 in the low bits
    b[1] = 0x0E; // feedback 6
    for (int block = 0; block < 4; ++block)
    {
        uint8_t* p = b.data() + 2 + block * 10;
        p[0] = (uint8_t)(0x10 + block + 1);       // MUL, high nibble ignored
        // The stored detune is three too high, and the result is limited: 9 - 3 = 6 is held at 3.
        p[1] = (uint8_t)(block == 3 ? 9 : block); // DT: 0 -> -3, 1 -> -2, 2 -> -1, 9 -> +3
        // Bit 7 has to be dropped: the last block's 0x80 + 30 reads as level 30.
        p[2] = (uint8_t)(0x80 + 10 * block);
        // Only the low two bits count, so 4 to 7 read as 0 to 3.
        p[3] = (uint8_t)(4 + block);
        p[4] = (uint8_t)(20 + block);
        p[5] = (uint8_t)(block * 3);
        p[6] = (uint8_t)(block * 2);
        // The low four bits hold the rate: 16 to 19 read as 0 to 3.
        p[7] = (uint8_t)(16 + block);
        p[8] = (uint8_t)(block + 5);
        p[9] = block == 1 ? 0x0B : 0x03; // SSG on with shape 3 only for the second block
    }
    return b;
}
} // namespace

TEST (MegaSettings, TfiImportDecodesFieldByField)
{
    const auto bytes = makeTfi();
    Mega::Settings s;
    // A TFI file holds neither voices nor LFO, so both must come through the import untouched.
    s.voices = 3;
    s.lfo = 2;
    ASSERT_TRUE (s.fromTfi (bytes.data(), bytes.size()));
    EXPECT_EQ (s.algorithm, 5);
    EXPECT_EQ (s.feedback, 6);
    EXPECT_EQ (s.voices, 3);
    EXPECT_EQ (s.lfo, 2);
    // File blocks are chip operators 1, 3, 2, 4.
    const int indexOfBlock[4] = {0, 2, 1, 3};
    const int dts[4] = {-3, -2, -1, 3};
    for (int block = 0; block < 4; ++block)
    {
        const auto& op = s.operators[(size_t)indexOfBlock[block]];
        SCOPED_TRACE (block);
        EXPECT_EQ (op.mul, block + 1);
        EXPECT_EQ (op.dt, dts[block]);
        EXPECT_EQ (op.tl, 10 * block);
        EXPECT_EQ (op.rs, block);
        EXPECT_EQ (op.ar, 20 + block);
        EXPECT_EQ (op.d1r, block * 3);
        EXPECT_EQ (op.d2r, block * 2);
        EXPECT_EQ (op.rr, block);
        EXPECT_EQ (op.sl, block + 5);
        // Bit 3 switches the envelope shape on and the low three bits choose it. The setting keeps
        // 0 for off, so shape 3 is stored as 4: 0x0B gives 4, while 0x03 has the switch bit clear
        // and gives 0.
        EXPECT_EQ (op.ssg, block == 1 ? 4 : 0);
        EXPECT_EQ (op.am, 0);
        EXPECT_EQ (op.ksl, 0);
        EXPECT_EQ (op.vel, indexOfBlock[block] == 0 ? 0 : 6); // algorithm 5 carries 1, 2, 3
    }
}

TEST (MegaSettings, TfiOfAnotherSizeIsRefused)
{
    auto bytes = makeTfi();
    bytes.push_back (0);
    Mega::Settings s;
    // A refused import must leave the record exactly as it was, not half filled.
    const auto before = s;
    EXPECT_FALSE (s.fromTfi (bytes.data(), bytes.size()));
    EXPECT_TRUE (exactlyEqual (s, before));
    // The size passed in decides, not what the buffer holds: one byte too few is refused like one
    // too many.
    EXPECT_FALSE (s.fromTfi (bytes.data(), 41));

    rig::TempFolder temp;
    const auto good = temp / "good.tfi";
    const auto big = temp / "big.tfi";
    // Both files come from the same bytes and differ only in length, so the length alone explains
    // why one loads and the other does not.
    ASSERT_TRUE (good.replaceWithData (bytes.data(), 42));
    ASSERT_TRUE (big.replaceWithData (bytes.data(), 43));
    EXPECT_FALSE (s.fromTfiFile (big));
    EXPECT_FALSE (s.fromTfiFile (temp / "missing.tfi"));
    EXPECT_TRUE (s.fromTfiFile (good));
    EXPECT_EQ (s.algorithm, 5);
}
