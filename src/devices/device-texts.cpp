/*
 * Builds the panels' texts from settings, indexes and knob positions passed in, keeping no state
 * between calls. Table lookups bound their index first, so a stored value outside the table still
 * yields a word. Clip sentences spell out settings, while bus sentences mostly say on or off and
 * append the name from busName. The small name functions feed the longer sentences, as
 * stutterSizeName does for the glitch and noteDivisionName for the delay.
 */
#include "devices/device-texts.h"

#include "analysis/frequency-text.h"
#include "fx/clip-render.h"
#include "fx/tool-texts.h"

#include <cmath>

namespace
{
// The position in this table is the wave index, and waveName stops at 10, so a new entry needs
// both the array size and that limit raised.
const char* const waveNames[11] = {"Soft", "Sine",  "Tri",     "Saw",   "Square", "Tube",
                                   "Fuzz", "Diode", "Rectify", "Crush", "Tape"};
} // namespace

juce::String waveName (int index)
{
    return waveNames[index < 0 ? 0 : juce::jmin (index, 10)];
}

juce::String formatHundredths (float value)
{
    // Rounding happens once, to whole hundredths, and sign and digits both come from that integer.
    // So 1.999 carries to 200 and gives "2.00", and -0.001 becomes 0 and shows no minus.
    const long long h = std::llround ((double)value * 100.0);
    // The sign comes off before the division because % keeps the sign of a negative number: -0.5
    // gives h = -50 and a = 50, printed as "-0.50".
    const long long a = h < 0 ? -h : h;
    juce::String text = h < 0 ? "-" : "";
    text << juce::String (a / 100) << "." << juce::String (a % 100).paddedLeft ('0', 2);
    return text;
}

juce::String gateThresholdText (float x)
{
    // Linear in decibels: 0.5 gives 80 x 0.5 - 80, shown as "-40 dB".
    x = juce::jlimit (0.0f, 1.0f, x);
    return juce::String (juce::roundToInt (80.0f * x - 80.0f)) + " dB";
}

juce::String gateAttackText (float x)
{
    // Exponential, so equal turns multiply the time by equal factors: a third of the way is 1 ms,
    // two thirds 10 ms.
    return formatMilliseconds (0.1 * std::pow (1000.0, (double)juce::jlimit (0.0f, 1.0f, x)));
}

juce::String gateReleaseText (float x)
{
    // Exponential like the attack: the middle is 5 x 20 = 100 ms, since the square root of 400 is
    // 20.
    return formatMilliseconds (5.0 * std::pow (400.0, (double)juce::jlimit (0.0f, 1.0f, x)));
}

juce::String compressorClipStatus (const CompSettings& comp)
{
    if (!comp.compOn)
        return "Compressor off.";
    return "Compressor at " + juce::String (comp.compThreshold, 2) + " dB, " + juce::String (comp.compRatio, 2) + ":1.";
}

juce::String compressorBusStatus (bool on, int bus)
{
    return (on ? "Compressor on " : "Compressor off on ") + busName (bus) + ".";
}

juce::String limiterClipStatus (const LimiterSettings& limiter)
{
    if (!limiter.limitOn)
        return "Limiter off.";
    auto text = "Limiter at " + juce::String (limiter.limitThreshold, 2) + " dB";
    // A gain of 0.01 dB or less counts as none and is left out; 3.5 adds ", pushed +3.5 dB."
    if (limiter.limitGain > 0.01f)
        return text + ", pushed +" + juce::String (limiter.limitGain, 1) + " dB.";
    return text + ".";
}

juce::String limiterBusStatus (bool on, int bus)
{
    return (on ? "Limiter on " : "Limiter off on ") + busName (bus) + ".";
}

juce::String stutterSizeName (float a)
{
    static const char* const names[] = {"1/32", "1/16", "1/8", "1/4", "1/2", "1/1"};
    // Six names span five intervals, so the position is scaled by 5 and rounded to the nearest:
    // 0.6 gives 3, "1/4".
    return names[juce::jlimit (0, 5, juce::roundToInt (juce::jlimit (0.0f, 1.0f, a) * 5.0f))];
}

juce::String crushStyleName (int style)
{
    static const char* const names[] = {"Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip"};
    return names[juce::jlimit (0, 5, style)];
}

juce::String crushFilterName (int filter)
{
    static const char* const names[] = {"No filter", "Low before", "Low after", "High after", "Band after"};
    return names[juce::jlimit (0, 4, filter)];
}

juce::String glitchClipStatus (const GlitchSettings& glitch)
{
    if (!glitch.glitchOn)
        return "Glitch off.";
    // The kind decides what glitchA means: a stutter size for 1, a gate threshold for 4. A kind
    // outside 1 to 4 reads as off even with glitchOn set.
    switch (glitch.glitchKind)
    {
    case 1:
        return "Stutter " + stutterSizeName (glitch.glitchA) + ".";
    case 2:
        return "Reverse. The sample plays backwards.";
    case 3:
    {
        auto text = "Crush, " + crushStyleName (glitch.glitchStyle);
        // Filter 0 or below adds nothing. Style 1 with filter 2 gives "Crush, Vintage, low after."
        if (glitch.glitchFilter > 0)
            text << ", " << crushFilterName (juce::jmin (4, glitch.glitchFilter)).toLowerCase();
        return text + ".";
    }
    case 4:
        // The same -80 to 0 dB scale as gateThresholdText: 0.25 gives "Gate -60 dB."
        return "Gate " + juce::String (juce::roundToInt (juce::jlimit (0.0f, 1.0f, glitch.glitchA) * 80.0f - 80.0f)) +
               " dB.";
    default:
        return "Glitch off.";
    }
}

juce::String glitchBusStatus (const GlitchSettings& glitch, int bus)
{
    const auto name = busName (bus);
    if (!glitch.glitchOn)
        return "Glitch off on " + name + ".";
    switch (glitch.glitchKind)
    {
    case 1:
        return "Stutter on " + name + ".";
    case 2:
        return "Reverse plays a clip backwards. A live part keeps its own stutter, crush, and gate.";
    case 3:
        return "Crush on " + name + ".";
    case 4:
        return "Gate on " + name + ".";
    default:
        return "Glitch off on " + name + ".";
    }
}

juce::String gateClipStatus (bool on)
{
    return on ? "Gate on." : "Gate off.";
}

juce::String gateBusStatus (bool on, int bus)
{
    return (on ? "Gate on " : "Gate off on ") + busName (bus) + ".";
}

int noteDivisionIndex (float position)
{
    // Twelve divisions span eleven intervals: 0.27 x 11 = 2.97 rounds to 3, "1/8". The name lookup
    // uses this index, so both agree on where one division ends.
    return juce::jlimit (0, 11, juce::roundToInt (juce::jlimit (0.0f, 1.0f, position) * 11.0f));
}

juce::String noteDivisionName (float position)
{
    static const char* const names[] = {"1/16", "1/16T", "1/16.", "1/8", "1/8T", "1/8.",
                                        "1/4",  "1/4T",  "1/4.",  "1/2", "1/2.", "1/1"};
    return names[noteDivisionIndex (position)];
}

double noteDivisionQuarters (int index)
{
    // Lengths in quarter notes, in the same order as the names in noteDivisionName; change both
    // together. A triplet is two thirds of its plain note and a dotted note one and a half times:
    // "1/8T" is 1/3, "1/8." is 0.75.
    static const double quarters[] = {0.25, 1.0 / 6.0, 0.375, 0.5, 1.0 / 3.0, 0.75, 1.0, 2.0 / 3.0, 1.5, 2.0, 3.0, 4.0};
    return quarters[juce::jlimit (0, 11, index)];
}

juce::String fxClipStatus (const FxSettings& fx)
{
    juce::StringArray items;
    if (fx.reverb.on)
    {
        static const char* const words[] = {"Room", "Hall", "Plate", "Spring"};
        const int type = fx.reverb.type;
        // A type outside 1 to 3 falls back to "Room".
        items.add (juce::String (type >= 1 && type <= 3 ? words[type] : words[0]) + " reverb");
    }
    if (fx.delay.on)
        items.add ("delay " + noteDivisionName (fx.delay.a));
    if (fx.chorus.on)
        items.add ("chorus");
    const auto& h = fx.harmonizer;
    // The harmonizer is listed only with some mix and at least one voice that is on with a level
    // above 0.0001; its switch alone is not enough.
    if (h.on && h.mix > 0.0001f)
    {
        bool voice = false;
        for (const auto& v : h.voices)
            voice = voice || (v.on && v.level > 0.0001f);
        if (voice)
            items.add ("harmonizer");
    }
    if (items.isEmpty())
        return "FX off.";
    // Collecting the parts first puts commas only between them, as in "Hall reverb, delay 1/8,
    // chorus."
    return items.joinIntoString (", ") + ".";
}

juce::String fxBusStatus (bool active, int bus)
{
    return (active ? "FX on " : "FX off on ") + busName (bus) + ".";
}

juce::String eqClipStatus (const EqSettings& eq, float lowCut, float highCut, int curve)
{
    if (!eq.on)
        return "EQ off. The settings stay on this clip.";
    juce::String text = curve <= 0 ? "Gentle" : (curve == 1 ? "Smooth" : "Steep");
    const auto low = formatFrequency (lowCut), high = formatFrequency (highCut);
    // The cut frequencies themselves say whether each cut is on, as there is no separate switch
    // here. The case with both must come first, or the single-cut branches would take it.
    if (lowCut >= 20.0f && highCut >= 1000.0f)
        text << " rolloff from " << low << " to " << high << ".";
    else if (lowCut >= 20.0f)
        text << " low cut at " << low << ".";
    else if (highCut >= 1000.0f)
        text << " high cut at " << high << ".";
    else
        text << " rolloff off.";
    int n = 0;
    for (const auto& band : eq.bands)
        n += band.on ? 1 : 0;
    // Points are reported even when the rolloff is off; with none on, the sentence about them is
    // dropped.
    if (n >= 1)
        text << " " << n << (n == 1 ? " filter point on." : " filter points on.");
    return text;
}

juce::String eqBusStatus (bool on, int bus)
{
    return (on ? "EQ on " : "EQ off on ") + busName (bus) + ".";
}

namespace
{
// Shared by the clip and bus sentences so both count the same four stages.
bool anyColorOn (const DriveColorSettings& d)
{
    return d.color.ampOn || d.color.tapeOn || d.color.exciterOn || d.color.crushOn;
}
} // namespace

juce::String driveClipStatus (const DriveColorSettings& d)
{
    static const char* const filterModeNames[8] = {"Low",      "High",      "Band",  "Notch",
                                                   "Reso Low", "Reso High", "Phone", "Formant"};
    // The drive takes precedence, and colour stages that are also on go unmentioned. Wave 5, mode
    // 0 and amount 0.4 give "Drive Tube, Low, 40%."
    if (d.driveOn)
        return "Drive " + waveName (d.driveWave) + ", " + filterModeNames[juce::jlimit (0, 7, d.driveMode)] + ", " +
               juce::String (juce::roundToInt (d.driveAmount * 100.0f)) + "%.";
    if (!anyColorOn (d))
        return "Color off.";
    juce::String text = "Color: ";
    if (d.color.ampOn)
        text << "Amp ";
    if (d.color.tapeOn)
        text << "Tape ";
    if (d.color.exciterOn)
        text << "Exciter ";
    if (d.color.crushOn)
        text << "Crush";
    // The words before "Crush" bring a trailing space, which must go before the full stop: "Amp
    // Tape " ends as "Color: Amp Tape."
    return text.trimEnd() + ".";
}

juce::String colorBusStatus (const DriveColorSettings& d, int bus)
{
    // Stricter than the clip sentence: the drive counts only with amount and mix both above 0.001,
    // so a drive at zero mix with no colour stage reads as off.
    const bool on = (d.driveOn && d.driveAmount > 0.001f && d.driveMix > 0.001f) || anyColorOn (d);
    return (on ? "Color on " : "Color off on ") + busName (bus) + ".";
}
