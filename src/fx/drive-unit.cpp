/*
 * Shapes, filters and colours audio in place, block by block. When the drive settings are strong
 * enough, each sample passes a waveshaper, a DC blocker and a selectable filter, then is blended
 * with the dry signal. The colour stage follows and runs amplifier, tape, exciter and crusher in
 * that fixed order, each on the output of the one before. Filter memories, envelopes and the tape
 * line stay in the unit between blocks, so prepare must size the line before audio runs. Offline
 * rendering drives a new unit through the same process call.
 */
#include "fx/drive-unit.h"

#include "fx/eq-unit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int colorRun = 64;

struct SvfCoeffs
{
    // kd is the damping, the inverse of Q; it stays beside the gains because the high pass and the
    // band scaling in processDrive need it.
    float a1 = 0, a2 = 0, a3 = 0, kd = 1;

    static SvfCoeffs make (double f, double kd, double rate)
    {
        // The upper clamp keeps the tangent away from its pole at half the rate, where g would run
        // to infinity.
        f = juce::jlimit (20.0, 0.45 * rate, f);
        const double g = std::tan (pi * f / rate);
        const double a1 = 1.0 / (1.0 + g * (g + kd));
        return {(float)a1, (float)(g * a1), (float)(g * g * a1), (float)kd};
    }

    // One step of a state-variable filter with trapezoidal integrators. ic1 and ic2 are its
    // memories, owned by the caller, who must pass the same pair for successive samples of a
    // channel. The high pass is not returned, but follows as x - kd * band - low.
    void run (float x, float& ic1, float& ic2, float& band, float& low) const noexcept
    {
        const float w = x - ic2;
        band = a1 * ic1 + a2 * w;
        low = ic2 + a2 * ic1 + a3 * w;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
    }
};

float finiteOr (float v, float d) noexcept
{
    return std::isfinite (v) ? v : d;
}
float unit01 (float v, float d) noexcept
{
    // The finite check has to come first: NaN fails both comparisons of a clamp and would come out
    // unchanged.
    return juce::jlimit (0.0f, 1.0f, finiteOr (v, d));
}
} // namespace

float driveShape (float x, float drive, int wave) noexcept
{
    const float u = x * drive;
    switch (wave)
    {
    case 1:
        return std::sin (u);
    case 2:
    {
        // Folds u into a triangle of period 4 that equals u between -1 and 1. For u = 1.5, c is
        // 2.5 and the result 0.5; for u = -1.5, fmod gives -0.5, which is lifted to 3.5 and yields
        // -0.5.
        float c = std::fmod (u + 1.0f, 4.0f);
        if (c < 0.0f)
            c += 4.0f;
        return c < 2.0f ? c - 1.0f : 3.0f - c;
    }
    case 3:
    {
        // Wraps instead of folding: u = 1.5 gives c = 0.5 and jumps to -0.5. fmod keeps the sign
        // of its argument, hence the lift for negative values.
        float c = std::fmod (u + 1.0f, 2.0f);
        if (c < 0.0f)
            c += 2.0f;
        return c - 1.0f;
    }
    case 4:
        return juce::jlimit (-1.0f, 1.0f, u);
    case 5:
        // The halves saturate at different heights, about 0.83 above zero and -1.25 below, which
        // adds even harmonics.
        return u >= 0.0f ? std::tanh (1.2f * u) / 1.2f : std::tanh (0.55f * u) / 0.8f;
    case 6:
        // The positive half approaches 1, while the negative half is cut flat at -0.75, reached
        // near u = -0.46.
        return u >= 0.0f ? std::min (1.0f - std::exp (-3.0f * u), 1.0f)
                         : std::max (-(1.0f - std::exp (3.0f * u)), -0.75f);
    case 7:
        return u >= 0.0f ? std::tanh (u) : 0.25f * std::tanh (u);
    case 8:
        // Rectifies, so both signs of u give the same output. Silence maps to -0.6, an offset that
        // processDrive's DC blocker takes out again.
        return 1.6f * std::abs (std::tanh (0.8f * u)) - 0.6f;
    case 9:
    {
        // Recovers the 0 to 1 amount from drive, so this must stay the inverse of the drive
        // formula in processDrive. The amount sets the quantiser: 0 gives 512 steps per unit, 1
        // gives about 2.8 steps and a threefold input gain.
        const float a = (drive - 1.0f) / 18.0f;
        const float L = std::pow (2.0f, 9.0f - 7.5f * a);
        return std::round (juce::jlimit (-1.0f, 1.0f, x * (1.0f + 2.0f * a)) * L) / L;
    }
    case 10:
        return 1.2f * u / (1.0f + 0.8f * std::abs (u));
    default:
        return std::tanh (u);
    }
}

DriveColorUnit::DriveColorUnit()
{
    // 192 samples are 4 ms at the default rate of 48000, the same length prepare would choose.
    tapeLine[0].assign (192, 0.0f);
    tapeLine[1].assign (192, 0.0f);
}

void DriveColorUnit::prepare (double rate)
{
    rate = effectiveRate (rate);
    driveRate = colorRate = rate;
    // 4 ms exceeds the longest tape delay: at 48000 and full age that is 72 + 1 + 5.76 samples out
    // of 192. The floor of 16 keeps the line usable at very low rates.
    const auto length = (size_t)std::max (16.0, std::ceil (0.004 * rate));
    tapeLine[0].assign (length, 0.0f);
    tapeLine[1].assign (length, 0.0f);
    // Only the colour stage is released here; process also waits for the public prepared flag,
    // which the owner sets.
    colorPrepared = true;
    reset();
}

void DriveColorUnit::reset() noexcept
{
    // Clears the colour stage only. The drive filters and the DC blocker keep their memories until
    // resetBusState.
    for (auto& s : sections)
        s.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        tapeLow1[ch] = tapeLow2[ch] = exciterEnv[ch] = 0.0f;
        std::fill (tapeLine[ch].begin(), tapeLine[ch].end(), 0.0f);
    }
    tapeWrite = 0;
    phase1 = phase2 = 0.0;
    crush.reset();
}

void DriveColorUnit::resetBusState() noexcept
{
    reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        lp[ch] = bp[ch] = shapedPrev[ch] = dcPrev[ch] = 0.0f;
        for (auto& v : svf[ch])
            v = 0.0f;
    }
}

bool DriveColorUnit::driveActive (const DriveColorSettings& s) noexcept
{
    // NaN fails these comparisons, so a NaN amount or mix leaves the drive off.
    return s.driveOn && s.driveAmount > 0.001f && s.driveMix > 0.001f;
}

bool DriveColorUnit::colorActive (const ColorSettings& c) noexcept
{
    return c.ampOn || c.tapeOn || c.exciterOn || c.crushOn;
}

void DriveColorUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                              const DriveColorSettings& settings) noexcept
{
    if (!prepared || numSamples < 1 || buffer.getNumChannels() < 1)
        return;
    if (driveActive (settings))
        processDrive (buffer, startSample, numSamples, settings);
    // Runs after the drive so that the colour parts receive its output, and runs even when the
    // drive is inactive.
    processColor (buffer, startSample, numSamples, settings.color);
}

void DriveColorUnit::processDrive (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const DriveColorSettings& s) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // State exists for two channels; further channels pass through unchanged.
    const int channels = std::min (2, buffer.getNumChannels());
    const double rate = driveRate;
    const float a = unit01 (s.driveAmount, 0.35f);
    const float c = unit01 (s.driveFilter, 0.75f);
    const float m = unit01 (s.driveMix, 0.8f);
    const int mode = juce::jlimit (0, 7, s.driveMode);
    const int wave = juce::jlimit (0, 10, s.driveWave);

    const float drive = 1.0f + 18.0f * a;
    // An exponential sweep from 180 Hz at c = 0 to 18000 Hz at c = 1; the fallback of 0.75 lands
    // near 5700 Hz.
    const double fc = 180.0 * std::pow (100.0, (double)c);
    const float k = (float)(1.0 - std::exp (-twoPi * fc / rate));
    // Feedback of the DC blocker, with its corner at 12 Hz; at 48000 it is about 0.9984.
    const float R = (float)(1.0 - twoPi * 12.0 / rate);

    SvfCoeffs f1, f2;
    // Modes 0 to 3 use the one-pole filters in the loop and leave f1 and f2 unused. The designs
    // depend only on settings, so once per block is enough.
    if (mode == 4 || mode == 5)
        f1 = SvfCoeffs::make (fc, 0.25, rate);
    else if (mode == 6)
        f1 = SvfCoeffs::make (450.0 * std::pow (6.0, (double)c), 1.0 / 1.4, rate);
    else if (mode == 7)
    {
        static constexpr double T1[5] = {325, 450, 700, 530, 270};
        static constexpr double T2[5] = {700, 800, 1220, 1840, 2290};
        // Blends between five vowel-like pairs of resonances. For c = 0.6, x is 2.4, so i = 2 and
        // t = 0.4, giving 632 Hz and 1468 Hz. At c = 1, i is held at 3 and t becomes 1, which
        // reaches the last pair without reading past the tables.
        const double x = 4.0 * c;
        const int i = juce::jlimit (0, 3, (int)std::floor (x));
        const double t = x - i;
        f1 = SvfCoeffs::make (T1[i] + t * (T1[i + 1] - T1[i]), 1.0 / 7.0, rate);
        f2 = SvfCoeffs::make (T2[i] + t * (T2[i + 1] - T2[i]), 1.0 / 9.0, rate);
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        float* d = buffer.getWritePointer (ch, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = d[i];
            const float sh = driveShape (x, drive, wave);
            // The DC blocker: the difference from the previous shaped sample removes any offset,
            // and the R feedback restores what lies above its corner.
            const float z = sh - shapedPrev[ch] + R * dcPrev[ch];
            shapedPrev[ch] = sh;
            dcPrev[ch] = z;
            // These one-poles advance in every mode, so switching among modes 0 to 3 picks up
            // current memories.
            lp[ch] += k * (z - lp[ch]);
            const float hp = z - lp[ch];
            bp[ch] += k * (hp - bp[ch]);

            float y;
            float band = 0, low = 0, band2 = 0, low2 = 0;
            switch (mode)
            {
            case 0:
                y = lp[ch];
                break;
            case 1:
                y = hp;
                break;
            case 2:
                y = bp[ch];
                break;
            case 3:
                // Taking the band out of the signal leaves a notch.
                y = z - bp[ch];
                break;
            case 4:
                f1.run (z, svf[ch][0], svf[ch][1], band, low);
                y = 0.75f * low;
                break;
            case 5:
                f1.run (z, svf[ch][0], svf[ch][1], band, low);
                y = 0.75f * (z - f1.kd * band - low);
                break;
            case 6:
                f1.run (z, svf[ch][0], svf[ch][1], band, low);
                // band peaks at 1 / kd, so the factor kd levels the peak to one before the fixed
                // gain.
                y = f1.kd * band * 1.4f;
                break;
            // mode was clamped to 0 to 7, so this branch is mode 7: two resonances fed in parallel
            // from z, each with its own pair of memories.
            default:
                f1.run (z, svf[ch][0], svf[ch][1], band, low);
                f2.run (z, svf[ch][2], svf[ch][3], band2, low2);
                y = (f2.kd * band2 * 0.7f + f1.kd * band) * 2.6f;
                break;
            }
            d[i] = x * (1.0f - m) + y * m;
        }
    }
}

void DriveColorUnit::processColor (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const ColorSettings& c) noexcept
{
    // Repeats the guards of process because this method is also called on its own, and checks
    // colorPrepared rather than prepared.
    if (!colorPrepared || numSamples < 1 || buffer.getNumChannels() < 1 || !colorActive (c))
        return;
    juce::ScopedNoDenormals noDenormals;
    const int channels = std::min (2, buffer.getNumChannels());
    const double rate = colorRate;
    // The second pointer stays null for mono; the parts below use it only when channels is 2.
    float* data[2] = {buffer.getWritePointer (0, startSample),
                      channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr};

    // Each part overwrites data, so changing this order changes the sound.
    if (c.ampOn)
        colourAmp (data, channels, numSamples, c);
    if (c.tapeOn)
        colourTape (data, channels, numSamples, c);
    if (c.exciterOn)
        colourExciter (data, channels, numSamples, c);
    if (c.crushOn)
        crushBlock (crush, buffer, startSample, numSamples, c.bits, c.rate, c.crushStyle, c.crushFilter, c.crushTone,
                    c.crushMix, rate);
}

// The amplifier: tone stack, the shaper and the cabinet.
void DriveColorUnit::colourAmp (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept
{
    // Sections 0 to 7 belong to the amplifier, 8 to the tape, 9 and 10 to the exciter. Each keeps
    // its own memory, so no two parts may share one.
    const double rate = colorRate;
    const float gain = unit01 (c.gain, 0.4f);
    sections[0].highPass (rate, 90.0, 0.7071);
    // A control at 0.5 is flat; the ends give -12 and +12 dB.
    sections[1].lowShelf (rate, 120.0, 1.0, (unit01 (c.bass, 0.5f) - 0.5) * 24.0);
    sections[2].bell (rate, 700.0, 0.8, (unit01 (c.mid, 0.5f) - 0.5) * 24.0);
    sections[3].highShelf (rate, 3200.0, 1.0, (unit01 (c.treble, 0.5f) - 0.5) * 24.0);
    const int cab = juce::jlimit (0, 4, c.cabinet);
    if (cab > 0)
    {
        // Each row holds the high pass, the low pass, then frequency and gain in dB of two bells.
        // Row 0 means no cabinet and is never read.
        static constexpr double table[5][6] = {{0, 0, 0, 0, 0, 0},
                                               {150, 3800, 2200, 5, 200, 0},
                                               {90, 4800, 1800, 4, 140, 1},
                                               {80, 5200, 1600, 3, 120, 2.5},
                                               {70, 5500, 1400, 3, 100, 4}};
        const auto& t = table[cab];
        sections[4].highPass (rate, t[0], 0.7071);
        sections[5].lowPass (rate, std::min (t[1], 0.45 * rate), 0.7071);
        sections[6].bell (rate, t[2], 1.0, t[3]);
        sections[7].bell (rate, t[4], 0.9, t[5]);
    }
    const float level = finiteOr (c.level, 0.0f);
    // -100 dB and below counts as full mute instead of a tiny gain.
    const float Lv = level <= -100.0f ? 0.0f : std::pow (10.0f, level / 20.0f);
    const float mix = unit01 (c.ampMix, 1.0f);
    const float push = 1.0f + 30.0f * gain;
    // Lowers the output as gain rises, to offset part of the push: a gain of 0.4 pushes by 13 and
    // divides by 1.6.
    const float outScale = Lv / (1.0f + 1.5f * gain);
    // Without a cabinet the chain ends at the treble shelf, since sections 4 to 7 were not
    // designed for this block.
    const int last = cab > 0 ? 7 : 3;

    // Section by section over short runs: each sample meets the same steps in the same order
    // as sample by sample, with every recursion's state in registers.
    float shaped[2][colorRun];
    for (int from = 0; from < numSamples; from += colorRun)
    {
        const int n = std::min (colorRun, numSamples - from);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (data[ch] + from, data[ch] + from + n, shaped[ch]);
        // Only this high pass comes before the shaper, so lows are thinned before they distort;
        // the tone stack and cabinet filter the distorted signal.
        sections[0].runFloatBlock (shaped[0], channels > 1 ? shaped[1] : nullptr, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = shaped[ch][i] * push;
                // The negative half bends later and levels off near -1.29 instead of 1, which
                // makes the distortion asymmetric.
                shaped[ch][i] = v >= 0.0f ? std::tanh (v) : std::tanh (0.7f * v) / 0.7f * 0.9f;
            }
        for (int k = 1; k <= last; ++k)
            sections[k].runFloatBlock (shaped[0], channels > 1 ? shaped[1] : nullptr, n);
        for (int ch = 0; ch < channels; ++ch)
        {
            // data still holds the dry run, because the filters worked on the copy in shaped.
            float* d = data[ch] + from;
            for (int i = 0; i < n; ++i)
                d[i] = outScale * shaped[ch][i] * mix + (1.0f - mix) * d[i];
        }
    }
}

// The tape: warmth, saturation, its highs worn by age and, with age, wow and flutter.
void DriveColorUnit::colourTape (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept
{
    const double rate = colorRate;
    const float drive = unit01 (c.tapeDrive, 0.3f);
    const float age = unit01 (c.age, 0.2f);
    sections[8].bell (rate, 80.0, 0.9, 4.0 * unit01 (c.warmth, 0.5f));
    // One-pole coefficient whose corner falls from 20000 Hz at age 0 to 7000 Hz at age 1; two
    // poles in a row use it.
    const float h = (float)std::exp (-twoPi * (20000.0 - 13000.0 * age) / rate);
    const double D = age * 0.0015 * rate;
    const int L = (int)tapeLine[0].size();
    // With almost no age the line is bypassed, neither written nor advanced.
    const bool modulate = D > 0.05 && L >= 4;
    const float pushT = 4.0f * drive + 1.0f;
    const float after = 0.25f * drive + 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        double t = 0.0;
        if (modulate)
        {
            // The delay is a slow 0.5 Hz sweep plus a shallower 7 Hz one. The constant 1.0 keeps
            // it at one sample or more, so interpolation reads no slot newer than the one just
            // written.
            t = (0.5 * std::sin (phase1) + 0.5) * D + 1.0 + age * 0.00012 * rate * (0.5 * std::sin (phase2) + 0.5);
            phase1 += pi / rate;
            phase2 += twoPi * 7.0 / rate;
            if (phase1 > twoPi)
                phase1 -= twoPi;
            if (phase2 > twoPi)
                phase2 -= twoPi;
        }
        for (int ch = 0; ch < channels; ++ch)
        {
            const float b = sections[8].runFloat (data[ch][i], ch);
            // Dividing by pushT cancels the small-signal gain of the push, leaving only the slight
            // lift of after.
            const float s = std::tanh (b * pushT) / pushT * after;
            tapeLow1[ch] += (s - tapeLow1[ch]) * (1.0f - h);
            tapeLow2[ch] += (tapeLow1[ch] - tapeLow2[ch]) * (1.0f - h);
            if (modulate)
            {
                auto& line = tapeLine[ch];
                line[(size_t)tapeWrite] = tapeLow2[ch];
                // With tapeWrite = 3, t = 5.25 and L = 192, P is -2.25 and wraps to 189.75, so the
                // output lies three quarters of the way from slot 189 to slot 190.
                double P = tapeWrite - std::min ((double)(L - 2), t);
                if (P < 0.0)
                    P += L;
                // The clamp covers a tiny negative P that rounds up to exactly L when L is added.
                const int i0 = juce::jlimit (0, L - 1, (int)std::floor (P));
                const int i1 = (i0 + 1) % L;
                const float frac = (float)(P - std::floor (P));
                data[ch][i] = line[(size_t)i0] + (line[(size_t)i1] - line[(size_t)i0]) * frac;
            }
            else
            {
                data[ch][i] = tapeLow2[ch];
            }
        }
        // Advances after both channels, so they share one write position and one delay.
        if (modulate)
            tapeWrite = (tapeWrite + 1) % L;
    }
}

// The exciter: harmonics made from the highs, at the level they follow.
void DriveColorUnit::colourExciter (float* const* data, int channels, int numSamples, const ColorSettings& c) noexcept
{
    const double rate = colorRate;
    const double fromHz = juce::jlimit (20.0, 0.45 * rate, (double)finiteOr (c.exciterFrom, 3500.0f));
    // The first high pass selects the source band; the second removes the offset and lows that the
    // polynomial creates.
    sections[9].highPass (rate, fromHz, 0.7071);
    sections[10].highPass (rate, fromHz, 0.7071);
    const float attack = (float)std::exp (-1.0 / (0.001 * rate));
    const float release = (float)std::exp (-1.0 / (0.06 * rate));
    const float amount = unit01 (c.exciterAmount, 0.3f);
    float high[2][colorRun], harm[2][colorRun];
    for (int from = 0; from < numSamples; from += colorRun)
    {
        const int count = std::min (colorRun, numSamples - from);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (data[ch] + from, data[ch] + from + count, high[ch]);
        sections[9].runFloatBlock (high[0], channels > 1 ? high[1] : nullptr, count);
        for (int ch = 0; ch < channels; ++ch)
        {
            float& env = exciterEnv[ch];
            for (int i = 0; i < count; ++i)
            {
                const float h = high[ch][i];
                const float ah = std::abs (h);
                // Rises with a 1 ms time constant and falls with 60 ms; env is a reference, so the
                // level carries into the next run and block.
                env += (ah - env) * (1.0f - (ah > env ? attack : release));
                // Normalising by the envelope makes the harmonic mix independent of loudness. The
                // floor prevents division by zero in silence.
                const float n = juce::jlimit (-1.5f, 1.5f, h / std::max (env, 1e-5f));
                // For a sine of amplitude 1, the cubic term is pure third harmonic and the square
                // term pure second. Multiplying by env restores the level.
                harm[ch][i] = ((n * n * n - 0.75f * n) * 0.4f + (n * n - 0.5f) * 0.6f) * env;
            }
        }
        sections[10].runFloatBlock (harm[0], channels > 1 ? harm[1] : nullptr, count);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* d = data[ch] + from;
            for (int i = 0; i < count; ++i)
                d[i] = d[i] + (1.6f * harm[ch][i] + 0.35f * high[ch][i]) * amount;
        }
    }
}

void DriveColorUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const DriveColorSettings& settings)
{
    runOfflineStage (buffer, offlineStage (rate, settings));
}

std::unique_ptr<OfflineStage> DriveColorUnit::offlineStage (double rate, const DriveColorSettings& settings)
{
    // A null stage tells the caller there is nothing to render, and no unit is built.
    if (!(driveActive (settings) || colorActive (settings.color)))
        return nullptr;
    auto unit = std::make_unique<DriveColorUnit>();
    unit->prepare (rate);
    // Here this function is the owner, so it must set the flag itself or process would return at
    // once.
    unit->prepared = true;
    // The settings are captured by copy, so the stage does not depend on the caller's object.
    return makeOfflineStage (std::move (unit), [settings] (DriveColorUnit& u, juce::AudioBuffer<float>& b, int start,
                                                           int n) { u.process (b, start, n, settings); });
}
