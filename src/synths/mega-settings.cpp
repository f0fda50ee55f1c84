/*
 * Holds the rules for building, limiting, comparing and storing an FM patch. A patch comes from
 * the macro controls through applyMacro, from a stored object through fromVar or from a 42-byte
 * instrument through fromTfi, and each of these ends in clamp(), so the values fit the bit fields
 * that the engine packs. chipEquals covers what the engine uploads to the chips, while equals adds
 * the play and macro settings. toVar and fromVar must agree on their key names.
 */
#include "synths/mega-settings.h"

#include "platform/untrusted-input.h"

#include <cmath>

namespace Mega
{
namespace
{
// Nearest integer, halves to even (the default rounding mode).
int nearest (float x)
{
    return (int)std::nearbyint (x);
}

// Values less than 0.0005 apart count as equal, so 0.3 and 0.3004 match.
bool floatsMatch (float a, float b)
{
    return std::abs (a - b) < 0.0005f;
}

// A missing key leaves the field alone, which lets fromVar lay a partial object over its base.
void readInt (const juce::DynamicObject& obj, const char* key, int& field)
{
    if (obj.hasProperty (key))
        field = checkedInt (obj.getProperty (key), field);
}

void readFloat (const juce::DynamicObject& obj, const char* key, float& field)
{
    if (obj.hasProperty (key))
        field = checkedFloat (untrustedDouble (obj.getProperty (key)), field);
}

// The algorithm is limited here because fromVar calls this before its own clamp(), and a raw value
// could index past the table. Algorithm 4 has mask 10, binary 1010, so indexes 1 and 3 are
// carriers.
bool isCarrier (int algorithm, int index)
{
    return ((carrierMask[juce::jlimit (0, 7, algorithm)] >> index) & 1) != 0;
}

// Fills one modulator and carrier pair. Between them the loop and the lines after it set every
// operator field, so nothing of an earlier patch survives.
void setPair (Settings::Operator& mod, Settings::Operator& car, int modMul, int carMul, int dt, int carrierLevel,
              int ar, int d1r, int sl, int rr, int modTl, float pluck)
{
    for (auto* op : {&mod, &car})
    {
        op->ar = ar;
        op->d1r = 0;
        op->sl = 0;
        op->d2r = 0;
        op->rr = rr;
        op->tl = 0;
        op->rs = 1;
        op->am = 0;
        op->ssg = 0;
        op->ksl = 0;
        op->dt = dt;
    }
    mod.mul = modMul;
    mod.vel = 3;
    mod.tl = modTl;
    car.mul = carMul;
    car.vel = 6;
    car.tl = carrierLevel;
    car.d1r = d1r;
    car.sl = sl;
    // Without pluck the modulator holds its level and the tone stays steady. With it the modulator
    // decays faster than the carrier, so the sound starts bright and dulls: a pluck of 0.5 gives a
    // sustain level of 8.
    if (pluck > 0.01f)
    {
        mod.d1r = juce::jmin (d1r + 6, 31);
        mod.sl = nearest (pluck * 15.0f);
    }
}
} // namespace

// chipEquals depends on this through the array comparison. A field left out here could change
// without the engine writing it to the chips. vel and ksl have no register of their own, but they
// shape the levels the engine writes.
bool Settings::Operator::operator== (const Operator& o) const
{
    return ar == o.ar && d1r == o.d1r && sl == o.sl && d2r == o.d2r && rr == o.rr && tl == o.tl && mul == o.mul &&
           dt == o.dt && rs == o.rs && am == o.am && ssg == o.ssg && vel == o.vel && ksl == o.ksl;
}

// With keepRaw the plain member defaults are returned; otherwise the macro controls' defaults are
// turned into operator values.
Settings Settings::makeDefault (bool keepRaw)
{
    Settings s;
    if (!keepRaw)
        s.applyMacro();
    return s;
}

// The engine joins these values with shifts and does not mask them, so a value out of range would
// spill into its neighbour: a mul of 16 would change the detune bits.
Settings& Settings::clamp()
{
    using juce::jlimit;
    algorithm = jlimit (0, 7, algorithm);
    feedback = jlimit (0, 7, feedback);
    for (auto& op : operators)
    {
        op.ar = jlimit (0, 31, op.ar);
        op.d1r = jlimit (0, 31, op.d1r);
        op.sl = jlimit (0, 15, op.sl);
        op.d2r = jlimit (0, 31, op.d2r);
        op.rr = jlimit (0, 15, op.rr);
        op.tl = jlimit (0, 127, op.tl);
        op.mul = jlimit (0, 15, op.mul);
        op.dt = jlimit (-3, 3, op.dt);
        op.rs = jlimit (0, 3, op.rs);
        op.am = jlimit (0, 1, op.am);
        op.ssg = jlimit (0, 8, op.ssg);
        op.vel = jlimit (0, 10, op.vel);
        op.ksl = jlimit (0, 99, op.ksl);
    }
    lfo = jlimit (0, 8, lfo);
    ams = jlimit (0, 3, ams);
    fms = jlimit (0, 7, fms);
    voices = jlimit (1, 12, voices);
    octave = jlimit (-2, 2, octave);
    tone = jlimit (0, 2, tone);
    wave = jlimit (0, 5, wave);
    layer = jlimit (0, 4, layer);
    for (auto* f : {&glide, &bright, &bite, &pluck, &attack, &decay, &sustain, &release, &wobble, &velocity, &bend,
                    &vibrato, &level})
        *f = jlimit (0.0f, 1.0f, *f);
    return *this;
}

// Overwrites the raw chip values with ones worked out from the macro controls. Algorithm 4 is two
// separate modulator and carrier pairs, so the second pair is free to act as the layer.
Settings& Settings::applyMacro()
{
    // Modulator and carrier multiples for each wave; wave 3 runs the carrier at twice the
    // modulator's frequency.
    static constexpr int multiples[6][2] = {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {7, 2}, {9, 1}};
    const int w = juce::jlimit (0, 5, wave);
    const int modMul = multiples[w][0];
    const int carMul = multiples[w][1];

    algorithm = 4;
    ams = 0;
    feedback = nearest (bite * 7.0f);
    lfo = wobble > 0.001f ? 3 : 0;
    // The LFO starts at any wobble above 0.001, but the depth is rounded, so a wobble of 0.1 gives
    // 0.4 and then 0.
    fms = nearest (wobble * 4.0f);

    // Higher chip rates are faster, so the time controls run backwards: attack 0 gives 31 and
    // attack 1 gives 6, while a release of 0.3 gives 15 - 3.9, rounded to 11.
    const int ar = nearest (31.0f - attack * 25.0f);
    const int d1r = nearest ((1.0f - decay) * 24.0f + 2.0f);
    const int sl = nearest ((1.0f - sustain) * 15.0f);
    const int rr = nearest (15.0f - release * 13.0f);
    // A lower modulator level number means more modulation. Bright 0 gives 127, almost none, and
    // bright 1 gives 23; the power makes the control act faster near the bottom.
    const int modTl = juce::jlimit (16, 127, 127 - nearest (std::pow (bright, 0.7f) * 104.0f));

    setPair (operators[0], operators[1], modMul, carMul, layer == 1 ? -2 : 0, 0, ar, d1r, sl, rr, modTl, pluck);

    // The chip reads multiple 0 as one half, so doubling 0 gives 1 and halving 1 gives 0. The
    // field holds 4 bits, so wave 5's modulator doubles from 9 to 15, not 18.
    auto doubled = [] (int m) { return m == 0 ? 1 : juce::jmin (m * 2, 15); };
    auto halved = [] (int m) { return m < 2 ? 0 : m / 2; };
    auto tripled = [] (int m) { return m == 0 ? 1 : juce::jmin (m * 3, 15); };

    switch (layer)
    {
    // Detunes the pairs in opposite directions, -2 and 3, so that they beat against each other.
    case 1:
        setPair (operators[2], operators[3], modMul, carMul, 3, 2, ar, d1r, sl, rr, modTl, pluck);
        break;
    case 2:
        setPair (operators[2], operators[3], doubled (modMul), doubled (carMul), 0, 6, ar, d1r, sl, rr, modTl, pluck);
        break;
    case 3:
        setPair (operators[2], operators[3], halved (modMul), halved (carMul), 0, 6, ar, d1r, sl, rr, modTl, pluck);
        break;
    case 4:
        setPair (operators[2], operators[3], tripled (modMul), tripled (carMul), 0, 6, ar, d1r, sl, rr, modTl, pluck);
        break;
    default:
        // No layer: the second pair is still filled in, but both its levels are set to 127, the
        // quietest value.
        setPair (operators[2], operators[3], modMul, carMul, 0, 127, ar, d1r, sl, rr, modTl, pluck);
        operators[2].tl = 127;
        break;
    }

    simple = true;
    return clamp();
}

// Engine::applySettings uses this to skip its upload, so a new setting that reaches a chip
// register there must be compared here too.
bool Settings::chipEquals (const Settings& o) const
{
    return algorithm == o.algorithm && feedback == o.feedback && operators == o.operators && lfo == o.lfo &&
           ams == o.ams && fms == o.fms;
}

bool Settings::equals (const Settings& o) const
{
    return chipEquals (o) && voices == o.voices && octave == o.octave && tone == o.tone && retrig == o.retrig &&
           floatsMatch (glide, o.glide) && simple == o.simple && wave == o.wave && layer == o.layer &&
           floatsMatch (bright, o.bright) && floatsMatch (bite, o.bite) && floatsMatch (pluck, o.pluck) &&
           floatsMatch (attack, o.attack) && floatsMatch (decay, o.decay) && floatsMatch (sustain, o.sustain) &&
           floatsMatch (release, o.release) && floatsMatch (wobble, o.wobble) && floatsMatch (velocity, o.velocity) &&
           floatsMatch (bend, o.bend) && floatsMatch (vibrato, o.vibrato) && floatsMatch (level, o.level);
}

juce::var Settings::toVar() const
{
    auto* obj = new juce::DynamicObject();
    // The var takes a reference at once, so it owns the object from here on.
    juce::var result (obj);
    obj->setProperty ("algorithm", algorithm);
    obj->setProperty ("feedback", feedback);
    obj->setProperty ("lfo", lfo);
    obj->setProperty ("ams", ams);
    obj->setProperty ("fms", fms);
    obj->setProperty ("voices", voices);
    obj->setProperty ("octave", octave);
    obj->setProperty ("tone", tone);
    // Floats are widened because var has a double constructor but none for float.
    obj->setProperty ("velocity", (double)velocity);
    obj->setProperty ("bend", (double)bend);
    obj->setProperty ("vibrato", (double)vibrato);
    obj->setProperty ("level", (double)level);
    obj->setProperty ("retrig", retrig);
    obj->setProperty ("glide", (double)glide);
    obj->setProperty ("simple", simple);
    obj->setProperty ("wave", wave);
    obj->setProperty ("layer", layer);
    obj->setProperty ("bright", (double)bright);
    obj->setProperty ("bite", (double)bite);
    obj->setProperty ("pluck", (double)pluck);
    obj->setProperty ("attack", (double)attack);
    obj->setProperty ("decay", (double)decay);
    obj->setProperty ("sustain", (double)sustain);
    obj->setProperty ("release", (double)release);
    obj->setProperty ("wobble", (double)wobble);

    juce::Array<juce::var> ops;
    for (const auto& op : operators)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ar", op.ar);
        o->setProperty ("d1r", op.d1r);
        o->setProperty ("sl", op.sl);
        o->setProperty ("d2r", op.d2r);
        o->setProperty ("rr", op.rr);
        o->setProperty ("tl", op.tl);
        o->setProperty ("mul", op.mul);
        o->setProperty ("dt", op.dt);
        o->setProperty ("rs", op.rs);
        o->setProperty ("am", op.am);
        o->setProperty ("ssg", op.ssg);
        o->setProperty ("vel", op.vel);
        o->setProperty ("ksl", op.ksl);
        ops.add (juce::var (o));
    }
    obj->setProperty ("operators", ops);
    return result;
}

// Anything that is not an object returns the base unchanged. Values are stored as read and limited
// only at the end.
Settings Settings::fromVar (const juce::var& value, const Settings& base)
{
    const auto* obj = value.getDynamicObject();
    if (obj == nullptr)
        return base;

    Settings s = base;
    readInt (*obj, "algorithm", s.algorithm);
    readInt (*obj, "feedback", s.feedback);
    readInt (*obj, "lfo", s.lfo);
    readInt (*obj, "ams", s.ams);
    readInt (*obj, "fms", s.fms);
    readInt (*obj, "voices", s.voices);
    readInt (*obj, "octave", s.octave);
    readInt (*obj, "tone", s.tone);
    readFloat (*obj, "velocity", s.velocity);
    readFloat (*obj, "bend", s.bend);
    readFloat (*obj, "vibrato", s.vibrato);
    readFloat (*obj, "level", s.level);
    readFloat (*obj, "glide", s.glide);
    readInt (*obj, "wave", s.wave);
    readInt (*obj, "layer", s.layer);
    readFloat (*obj, "bright", s.bright);
    readFloat (*obj, "bite", s.bite);
    readFloat (*obj, "pluck", s.pluck);
    readFloat (*obj, "attack", s.attack);
    readFloat (*obj, "decay", s.decay);
    readFloat (*obj, "sustain", s.sustain);
    readFloat (*obj, "release", s.release);
    readFloat (*obj, "wobble", s.wobble);

    // Unlike the other settings this is not taken from the base: an object without the key
    // describes a raw patch. The macro is not run here either, so stored operator values stand.
    s.simple = obj->hasProperty ("simple") && (bool)obj->getProperty ("simple");
    if (obj->hasProperty ("retrig"))
        s.retrig = (bool)obj->getProperty ("retrig");

    if (const auto* ops = obj->getProperty ("operators").getArray(); ops != nullptr && !ops->isEmpty())
    {
        // Extra entries are ignored. Missing ones, and entries that are not objects, keep the
        // base's operator.
        for (int i = 0; i < juce::jmin (ops->size(), 4); ++i)
        {
            const auto* o = ops->getReference (i).getDynamicObject();
            if (o == nullptr)
                continue;
            auto& op = s.operators[(size_t)i];
            readInt (*o, "ar", op.ar);
            readInt (*o, "d1r", op.d1r);
            readInt (*o, "sl", op.sl);
            readInt (*o, "d2r", op.d2r);
            readInt (*o, "rr", op.rr);
            readInt (*o, "tl", op.tl);
            readInt (*o, "mul", op.mul);
            readInt (*o, "dt", op.dt);
            readInt (*o, "rs", op.rs);
            readInt (*o, "am", op.am);
            readInt (*o, "ssg", op.ssg);
            readInt (*o, "ksl", op.ksl);
            // Velocity sensitivity does not fall back to the base but to 6 for carriers and 0 for
            // modulators. This needs the algorithm, so it must have been read before the
            // operators.
            if (o->hasProperty ("vel"))
                op.vel = checkedInt (o->getProperty ("vel"), isCarrier (s.algorithm, i) ? 6 : 0);
            else
                op.vel = isCarrier (s.algorithm, i) ? 6 : 0;
        }
    }
    return s.clamp();
}

bool Settings::fromTfi (const void* data, size_t size)
{
    // Two header bytes and four blocks of 10 make 42, so after this check no read below can pass
    // the end. Only the algorithm, the feedback and the operators are changed.
    if (data == nullptr || size != tfiSize)
        return false;
    const auto* b = static_cast<const uint8_t*> (data);

    algorithm = b[0] & 7;
    feedback = b[1] & 7;
    static constexpr int blockToIndex[4] = {0, 2, 1, 3}; // the file keeps chip order 1, 3, 2, 4
    for (int block = 0; block < 4; ++block)
    {
        const uint8_t* p = b + 2 + block * 10;
        const int index = blockToIndex[block];
        auto& op = operators[(size_t)index];
        op.mul = p[0] & 15;
        // The file stores detune as 0..6 with 3 as the centre, so 5 becomes 2; larger bytes count
        // as 6.
        op.dt = juce::jmin ((int)p[1], 6) - 3;
        op.tl = p[2] & 127;
        op.rs = p[3] & 3;
        op.ar = p[4] & 31;
        op.d1r = p[5] & 31;
        op.d2r = p[6] & 31;
        op.rr = p[7] & 15;
        op.sl = p[8] & 15;
        // Bit 3 is the enable bit and the low three bits are the shape. A byte of 10 becomes 3,
        // which the engine turns back into 10 when it writes the register.
        op.ssg = (p[9] & 8) ? (p[9] & 7) + 1 : 0;
        op.am = 0;
        op.ksl = 0;
        op.vel = isCarrier (algorithm, index) ? 6 : 0;
    }
    clamp();
    return true;
}

bool Settings::fromTfiFile (const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() != (juce::int64)tfiSize)
        return false;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return false;
    // The size is checked again on the bytes actually loaded, since the file could have changed
    // after the first check.
    return fromTfi (bytes);
}
} // namespace Mega
