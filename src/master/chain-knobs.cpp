/*
 * Turns a chain block into the knobs its editor shows, and knob values into text. The block's
 * kind, and for some kinds a stored mode, selects a knob set; each entry pairs a value of the
 * block with its range, reset and formatter. Many knobs store a plain 0 to 1 position, and their
 * formatters map it to hertz, milliseconds or steps only for display, so text and sound agree only
 * while both use the same curve.
 */
#include "master/chain-knobs.h"

#include "fx/fx-device.h"
#include "fx/master-chain.h"

#include <cmath>

namespace
{
juce::String decimals (double v, int n)
{
    return juce::String (v, n);
}

float unit (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

juce::String ms (float v)
{
    return juce::String ((int)std::lround (v)) + " ms";
}
juce::String ratio (float v)
{
    return decimals (v, 1) + ":1";
}
juce::String plain2 (float v)
{
    return decimals (v, 2);
}
juce::String bits (float v)
{
    // Sixteen steps, 1 to 16 bit: 0.47 gives round(7.05) + 1 = 8 bit.
    return juce::String (juce::jlimit (1, 16, (int)std::lround (unit (v) * 15.0f) + 1)) + " bit";
}
juce::String rateReduction (float v)
{
    // Each step halves the rate: 0.35 gives n = 2 and reads 1/4, while 1 gives n = 6 and reads
    // 1/64.
    const int n = (int)std::lround (unit (v) * 6.0f);
    return n == 0 ? juce::String ("Full") : "1/" + juce::String (1 << n);
}
juce::String tone (float v)
{
    // Exponential from 200 Hz to 20 kHz, so equal turns are equal ratios: 0.5 reads 2.00 kHz.
    return formatKnobHz (200.0f * std::pow (100.0f, unit (v)));
}
juce::String preDelay (float v)
{
    const float u = unit (v);
    // Squaring gives finer steps for short gaps: 0.12 reads 4 ms, 0.5 reads 63 ms and 1 reads 250
    // ms.
    return juce::String ((int)std::lround (250.0f * u * u)) + " ms";
}
juce::String lowCut (float v)
{
    return formatKnobHz (20.0f * std::pow (40.0f, unit (v)));
}
juce::String freeTime (float v)
{
    // Runs from 1 ms at 0 to 2000 ms at 1 by equal ratios: 0.62 reads 111 ms.
    const double t = std::pow (2000.0, (double)unit (v));
    if (t >= 1000.0)
        return decimals (t / 1000.0, 2) + " s";
    return juce::String ((int)std::lround (t)) + " ms";
}

using Format = juce::String (*) (float);

ChainKnobSpec spec (const char* label, int value, float lo, float hi, float interval, float reset, Format format,
                    const char* help)
{
    // Callers count values from 1, valueIndex from 0. A null format leaves formatValue empty, so
    // the caller must set one before the text is asked for.
    return {label, value - 1, lo, hi, interval, reset, format, help};
}
} // namespace

juce::String formatKnobDb (float v)
{
    return (v > 0.0f ? "+" : "") + decimals (v, 1) + " dB";
}

juce::String formatKnobHz (float v)
{
    if (v < 1000.0f)
        return juce::String ((int)std::lround (v)) + " Hz";
    return decimals (v / 1000.0, v >= 10000.0f ? 1 : 2) + " kHz";
}

juce::String formatKnobPercent (float v)
{
    // Values above 1 are not clamped, as Width needs: 2 reads 200 %.
    return juce::String ((int)std::lround (v * 100.0f)) + " %";
}

juce::String formatLevelOrDash (float v)
{
    return v <= -70.0f ? juce::String ("-") : decimals (v, 1);
}

juce::String chainReverbDecayText (const ChainSlot& block, float decay)
{
    auto withDecay = block;
    // Index 6 is value 7, which the Decay knob edits; the two must stay in step. Only the copy
    // changes.
    withDecay.values[6] = decay;
    const auto fx = makeChainFxSettings (withDecay);
    // Type, a and b sit outside the reverb part of the settings, so they are copied in first;
    // otherwise the decay would be worked out from whatever that part already held.
    auto tail = fx.reverb;
    tail.type = fx.type;
    tail.a = fx.a;
    tail.b = fx.b;
    const double s = reverbDecaySeconds (tail);
    return (s < 10.0 ? decimals (s, 1) : juce::String ((int)std::lround (s))) + " s";
}

juce::String chainNoteName (float v)
{
    // A stored value is only a position in this list: 0.55 gives index 6, 1/4. Adding or moving a
    // name changes what stored values show, and the 11 here and in the knobs' 1/11 interval must
    // follow the count.
    static const char* names[] = {"1/16", "1/16T", "1/16.", "1/8", "1/8T", "1/8.",
                                  "1/4",  "1/4T",  "1/4.",  "1/2", "1/2.", "1/1"};
    return names[juce::jlimit (0, 11, (int)std::lround (unit (v) * 11.0f))];
}

std::vector<ChainKnobSpec> chainKnobSpecs (const ChainSlot& b)
{
    const Format db = formatKnobDb, hz = formatKnobHz, pct = formatKnobPercent;
    // Read for kinds 2 and FX only. For kinds 0, 3 and 4, value 1 is an ordinary knob value.
    const int mode = (int)std::lround (b.values[0]);
    switch (b.kind)
    {
    case 0:
        return {spec ("Low", 1, -12, 12, 0.1f, 0, db, "The lows, a shelf under the frequency next to it."),
                spec ("Low at", 2, 30, 400, 1, 100, hz, "Where the low shelf turns."),
                spec ("Mid", 3, -12, 12, 0.1f, 0, db, "A bell around the frequency next to it."),
                spec ("Mid at", 4, 150, 8000, 1, 1000, hz, "The middle of the bell."),
                spec ("Width", 5, 0.3f, 4, 0.01f, 0.8f, plain2, "How narrow the bell is: higher is narrower."),
                spec ("High", 6, -12, 12, 0.1f, 0, db, "The highs, a shelf over the frequency next to it."),
                spec ("High at", 7, 2000, 18000, 10, 8000, hz, "Where the high shelf turns.")};
    case 1:
        // The modes reuse values with other meanings: value 4 is a range in dB in mode 2, but an
        // attack in ms in mode 3 and the default. A number carried over between modes would be
        // misread.
        switch (b.dynamicsMode())
        {
        case 1:
            return {spec ("Low", 7, 0, 1, 0.01f, 0, pct, "How hard the lows (under 180 Hz) are squeezed."),
                    spec ("Mid", 8, 0, 1, 0.01f, 0, pct, "How hard the mids (to 2.5 kHz) are squeezed."),
                    spec ("High", 9, 0, 1, 0.01f, 0, pct, "How hard the highs are squeezed."),
                    spec ("Low lvl", 10, -6, 6, 0.1f, 0, db, "The lows louder or quieter."),
                    spec ("Mid lvl", 11, -6, 6, 0.1f, 0, db, "The mids louder or quieter."),
                    spec ("High lvl", 12, -6, 6, 0.1f, 0, db, "The highs louder or quieter.")};
        case 2:
            return {spec ("Freq", 3, 2000, 16000, 10, 6000, hz,
                          "Where the S sounds start: they are listened for above it."),
                    spec ("Thresh", 2, -60, 0, 0.1f, -30, db, "How loud an S has to be before it is turned down."),
                    spec ("Range", 4, 0, 24, 0.1f, 6, db, "The most an S is turned down.")};
        case 3:
            return {spec ("Thresh", 2, -80, 0, 0.1f, -50, db,
                          "Under this the gate closes: hiss and room noise between the sounds go quiet."),
                    spec ("Attack", 4, 0.1f, 100, 0.1f, 2, ms, "How fast it opens."),
                    spec ("Release", 5, 5, 2000, 1, 120, ms, "How fast it closes.")};
        default:
            return {spec ("Thresh", 2, -48, 0, 0.1f, -18, db, "Where it starts to squeeze."),
                    spec ("Ratio", 3, 1, 10, 0.1f, 2, ratio, "How hard: 2:1 glues a mix, 4:1 and up holds it down."),
                    spec ("Attack", 4, 0.5f, 80, 0.5f, 20, ms, "How fast it grabs. Slower lets the hits through."),
                    spec ("Release", 5, 20, 500, 1, 150, ms, "How fast it lets go."),
                    spec ("Makeup", 6, 0, 12, 0.1f, 0, db, "Back up by this much after.")};
        }
    case 2:
        // Modes 0, 1 and 3 return early; mode 2 and any unexpected number get the two knobs at the
        // end, where value 3 is a frequency in Hz instead of a 0 to 1 position.
        if (mode == 0)
            return {spec ("Gain", 2, 0, 1, 0.01f, 0.4f, pct, "How hard the preamp is pushed."),
                    spec ("Bass", 3, 0, 1, 0.01f, 0.5f, pct, "The lows, around 120 Hz; 50 % is flat."),
                    spec ("Mid", 4, 0, 1, 0.01f, 0.5f, pct, "The middle, around 700 Hz; 50 % is flat."),
                    spec ("Treble", 5, 0, 1, 0.01f, 0.5f, pct, "The top, over 3 kHz; 50 % is flat."),
                    spec ("Level", 6, -18, 6, 0.1f, 0, db, "How loud it comes out."),
                    spec ("Dry/Wet", 8, 0, 1, 0.01f, 1, pct, "How much of the amp you hear against the mix going in.")};
        if (mode == 1)
            return {spec ("Drive", 2, 0, 1, 0.01f, 0.3f, pct, "How hard the tape is hit."),
                    spec ("Warmth", 3, 0, 1, 0.01f, 0.5f, pct, "The low bump tape heads give, around 80 Hz."),
                    spec ("Age", 4, 0, 1, 0.01f, 0.2f, pct, "Older tape: a darker top and a slow waver.")};
        // The Bits and Rate intervals match their formatters, so one notch is one bit or one
        // halving.
        if (mode == 3)
            return {spec ("Bits", 2, 0, 1, 1.0f / 15.0f, 0.47f, bits, "Fewer bits: grainier and buzzier."),
                    spec ("Rate", 3, 0, 1, 1.0f / 6.0f, 0.35f, rateReduction,
                          "Each step held longer: a lower sample rate, with its metallic edge."),
                    spec ("Tone", 4, 0, 1, 0.01f, 0.7f, tone, "Where the filter sits, when the filter is on."),
                    spec ("Dry/Wet", 5, 0, 1, 0.01f, 1, pct, "How much of the crush you hear against the mix.")};
        return {spec ("Amount", 2, 0, 1, 0.01f, 0.3f, pct, "How much air is added."),
                spec ("From", 3, 1000, 10000, 10, 3500, hz, "The frequency the highs start at.")};
    case 3:
        return {spec ("Width", 1, 0, 2, 0.01f, 1, pct, "0 is mono, 100 % as it is, 200 % twice as wide.")};
    case 4:
        return {spec ("Gain", 1, 0, 18, 0.1f, 0, db, "How hard the mix is pushed in. LUFS's Match sets it."),
                spec ("Ceiling", 2, -3, -0.1f, 0.1f, -1, db, "The most the peaks may reach. -1 dB suits streaming.")};
    // The cases above all return, so only the remaining kinds reach the FX code below.
    default:
        break;
    }

    // FX
    const int fx = juce::jlimit (0, 2, mode);
    const bool note = b.values[10] > 0.5f;
    // Dry/Wet leads in all three FX modes and the rest is appended: seven knobs in all for the
    // reverb, three for each of the others.
    std::vector<ChainKnobSpec> knobs{spec ("Dry/Wet", 3, 0, 1, 0.01f, 0.15f, pct,
                                           "How much of the effect you hear against the mix. A little goes a long way "
                                           "on a whole song.")};
    if (fx == 0)
    {
        knobs.push_back (spec ("Size", 4, 0, 1, 0.01f, 0.55f, pct, "How big the room is."));
        knobs.push_back (spec ("Decay", 7, 0, 1, 0.01f, 0.45f, nullptr,
                               "How long the tail takes to fall away (60 dB), with this size and tone."));
        // The text depends on the whole block, not just on v. The lambda holds its own copy, so it
        // stays valid after b is gone, but the copy is frozen: after a change to size, tone or
        // type the specs must be built anew for the text to follow.
        knobs.back().formatValue = [b] (float v) { return chainReverbDecayText (b, v); };
        knobs.push_back (spec ("Pre-delay", 6, 0, 1, 0.01f, 0.12f, preDelay,
                               "A gap before the reverb starts, so the dry hit stays clear."));
        knobs.push_back (spec ("Tone", 5, 0, 1, 0.01f, 0.35f, pct, "Darker or brighter tail."));
        knobs.push_back (
            spec ("Low cut", 8, 0, 1, 0.01f, 0.2f, lowCut, "Keeps the lows out of the tail, so the bass stays tight."));
        knobs.push_back (spec ("Width", 9, 0, 1, 0.01f, 1, pct, "How wide the tail spreads."));
    }
    else if (fx == 1)
    {
        // Note and free time live in separate values, 4 and 12, so switching Note overwrites
        // neither.
        if (note)
            knobs.push_back (spec ("Time", 4, 0, 1, 1.0f / 11.0f, 0.55f, chainNoteName,
                                   "The delay time as a note at the tempo. A dot is longer, T a triplet."));
        else
            knobs.push_back (spec ("Time", 12, 0, 1, 0.005f, 0.62f, freeTime,
                                   "The delay time, 1 ms to 2 s. Note follows the tempo instead."));
        knobs.push_back (spec ("Repeat", 5, 0, 1, 0.01f, 0.35f, pct, "How much of the delay repeats."));
    }
    else
    {
        // Unlike the delay, both readings share value 4: 0.55 is 1/4 as a note, but 2.35 Hz when
        // free with type 0.
        if (note)
            knobs.push_back (spec ("Rate", 4, 0, 1, 1.0f / 11.0f, 0.55f, chainNoteName,
                                   "How long one sweep takes, as a note at the tempo."));
        else
        {
            const int type = (int)std::lround (b.values[1]);
            // The same 0.55 reads 2.25 Hz for type 1 and 4.00 Hz for type 2. The lambdas must
            // capture nothing, or they could not convert to the plain function pointer in Format.
            Format rate = type == 1   ? [] (float v) { return decimals (0.05 + 4.0 * v, 2) + " Hz"; }
                          : type == 2 ? [] (float v) { return decimals (0.15 + 7.0 * v, 2) + " Hz"; }
                                      : [] (float v) { return decimals (0.15 + 4.0 * v, 2) + " Hz"; };
            knobs.push_back (spec ("Rate", 4, 0, 1, 0.01f, 0.55f, rate,
                                   "How fast the sweep moves. Note follows the tempo instead."));
        }
        knobs.push_back (spec ("Depth", 5, 0, 1, 0.01f, 0.35f, pct, "How far the sweep moves."));
    }
    return knobs;
}
