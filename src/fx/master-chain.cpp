/*
 * Runs the finished mix through an optional stereo imager, up to eight effect blocks in slot
 * order, and a meter. Settings cross from the message thread to the audio thread through a small
 * lock: setSettings fills a waiting copy, and process adopts it at the start of a block if the
 * lock is free. Kinds 0 to 4 run in the position's own ChainSlotUnit, which holds the filter,
 * envelope and limiter state between blocks, while kind 5 runs in a separately allocated FxUnit.
 * Preparing and allocating scratch must come before playback, because the audio path allocates
 * nothing itself and leaves the sound untouched until prepared.
 */
#include "fx/master-chain.h"

#include "fx/eq-unit.h"
#include "fx/fx-device.h"

#include <cmath>
#include <thread>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

float finiteOr (float v, float d) noexcept
{
    return std::isfinite (v) ? v : d;
}
// NaN and both infinities take the default d and not a limit, because the finite test comes before
// the clamp. With limits 0 and 1 and default 0.5, a value of 3 gives 1 but infinity gives 0.5.
float clampValue (float v, float lo, float hi, float d) noexcept
{
    return juce::jlimit (lo, hi, finiteOr (v, d));
}
// A non-finite value gives the lower bound. The clamp happens while the value is still a float,
// since converting a float outside the int range is undefined. In the range 0 to 3, 2.6 gives 3
// and 7 gives 3.
int roundedValue (float v, int lo, int hi) noexcept
{
    if (!std::isfinite (v))
        return lo;
    return (int)juce::jlimit ((float)lo, (float)hi, std::round (v));
}
} // namespace

// ---------------------------------------------------------------------------------------------

void ChainSlotUnit::prepare (double newRate)
{
    rate = effectiveRate (newRate);
    dynamics.prepare (rate);
    // Linkwitz-Riley pairs: 0-1 low-pass 180, 2-3 high-pass 180, 4-5 low-pass 2500, 6-7 high-pass
    // 2500, and 8-11 the same 2500 Hz pairs again to phase-align the low band.
    for (int i = 0; i < 2; ++i)
    {
        // Two second-order sections with Q 0.7071 in series form one fourth-order Linkwitz-Riley
        // slope, so both members of a pair need the same frequency and Q.
        crossover[i].lowPass (rate, 180.0, 0.70710678);
        crossover[2 + i].highPass (rate, 180.0, 0.70710678);
        crossover[4 + i].lowPass (rate, 2500.0, 0.70710678);
        crossover[6 + i].highPass (rate, 2500.0, 0.70710678);
        crossover[8 + i].lowPass (rate, 2500.0, 0.70710678);
        crossover[10 + i].highPass (rate, 2500.0, 0.70710678);
    }
    for (auto& b : bands)
        b.prepare (rate);
    limiter.prepare (rate);
    color.prepare (rate);
    color.prepared = true;
    // Comes last so that the unit starts from silence at the new rate, with nothing left over from
    // the old one.
    reset();
}

void ChainSlotUnit::reset() noexcept
{
    for (auto& s : eq)
        s.clear();
    for (auto& s : crossover)
        s.clear();
    dynamics.reset();
    for (auto& b : bands)
        b.reset();
    widthState = 0.0f;
    // The gate starts closed, so the first loud sound after a reset fades in over the attack time.
    gateEnv = gateGain = 0.0f;
    gateHold = 0;
    limiter.reset();
    color.reset();
}

// Dispatches on the slot's kind. Kind 5 is handled by MasterChain and would land in the default
// branch, which leaves the audio as it is and reports no gain reduction.
float ChainSlotUnit::process (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n,
                              juce::AudioBuffer<float>& scratchBuffer) noexcept
{
    switch (slot.kind)
    {
    case 0:
        runEq (slot, buffer, start, n);
        return 0.0f;
    case 1:
        runDynamics (slot, buffer, start, n, scratchBuffer);
        return 0.0f;
    case 2:
        runColor (slot, buffer, start, n);
        return 0.0f;
    case 3:
        runWidth (slot, buffer, start, n);
        return 0.0f;
    case 4:
        return runLimiter (slot, buffer, start, n);
    default:
        return 0.0f;
    }
}

void ChainSlotUnit::runEq (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const auto& v = slot.values;
    // Keeps the corner frequencies below half the sample rate, where the filter formulas stop
    // being usable. At 48000 the highest corner is 21600 Hz.
    const double top = 0.45 * rate;
    // The three filters are set up again from the slot on each call, so a changed value is heard
    // from the next block on.
    eq[0].lowShelf (rate, juce::jlimit (20.0, top, (double)finiteOr (v[1], 100.0f)), 1.0,
                    clampValue (v[0], -48.0f, 48.0f, 0.0f));
    eq[1].bell (rate, juce::jlimit (20.0, top, (double)finiteOr (v[3], 1000.0f)), clampValue (v[4], 0.2f, 8.0f, 0.7f),
                clampValue (v[2], -48.0f, 48.0f, 0.0f));
    eq[2].highShelf (rate, juce::jlimit (20.0, top, (double)finiteOr (v[6], 8000.0f)), 1.0,
                     clampValue (v[5], -48.0f, 48.0f, 0.0f));
    const int channels = std::min (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        float* d = buffer.getWritePointer (ch, start);
        for (int i = 0; i < n; ++i)
            d[i] = eq[2].runFloat (eq[1].runFloat (eq[0].runFloat (d[i], ch), ch), ch);
    }
}

void ChainSlotUnit::runDynamics (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n,
                                 juce::AudioBuffer<float>& scratchBuffer) noexcept
{
    const auto& v = slot.values;
    // The mode decides what the remaining values mean: v[2] is the ratio for the compressor in
    // mode 0 but the frequency for the de-esser in mode 2. Adding a mode means extending this
    // range as well as the branches.
    const int mode = roundedValue (v[0], 0, 3);
    if (mode == 0)
    {
        CompSettings c;
        c.compOn = true;
        c.compThreshold = v[1];
        c.compRatio = v[2];
        c.compAttack = v[3];
        c.compRelease = v[4];
        c.compMakeup = v[5];
        dynamics.process (buffer, start, n, c, DeEssSettings());
    }
    else if (mode == 1)
        runMultiband (slot, buffer, start, n, scratchBuffer);
    else if (mode == 2)
    {
        DeEssSettings d;
        d.deEssOn = true;
        d.deEssThreshold = v[1];
        d.deEssFreq = v[2];
        d.deEssRange = v[3];
        // The same dynamics unit serves modes 0 and 2, so the compressor half is switched off
        // explicitly while the de-esser runs.
        CompSettings off;
        off.compOn = false;
        dynamics.process (buffer, start, n, off, d);
    }
    else
        runGate (slot, buffer, start, n);
}

// Splits the signal at 180 and 2500 Hz into scratch channels, compresses the bands separately and
// sums them back into the emptied buffer.
void ChainSlotUnit::runMultiband (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n,
                                  juce::AudioBuffer<float>& scratchBuffer) noexcept
{
    // Three bands of two channels need six scratch channels: low in 0 and 1, mid in 2 and 3, high
    // in 4 and 5. With too little space the method leaves before touching the buffer, so the sound
    // passes through unprocessed.
    if (scratchBuffer.getNumChannels() < 6 || scratchBuffer.getNumSamples() < n)
        return;
    juce::ScopedNoDenormals noDenormals;
    const int channels = std::min (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        float* d = buffer.getWritePointer (ch, start);
        float* low = scratchBuffer.getWritePointer (ch);
        float* mid = scratchBuffer.getWritePointer (2 + ch);
        float* high = scratchBuffer.getWritePointer (4 + ch);
        for (int i = 0; i < n; ++i)
        {
            const float x = d[i];
            float l = crossover[1].runFloat (crossover[0].runFloat (x, ch), ch);
            // The low band never takes part in the 2500 Hz split, so it is split there and summed
            // again at once. That changes its phase but not its level, matching what the split
            // does to mid plus high; without it the bands would partly cancel around 180 Hz.
            const float lowLp = crossover[9].runFloat (crossover[8].runFloat (l, ch), ch);
            const float lowHp = crossover[11].runFloat (crossover[10].runFloat (l, ch), ch);
            l = lowLp + lowHp;
            const float rest = crossover[3].runFloat (crossover[2].runFloat (x, ch), ch);
            low[i] = l;
            mid[i] = crossover[5].runFloat (crossover[4].runFloat (rest, ch), ch);
            high[i] = crossover[7].runFloat (crossover[6].runFloat (rest, ch), ch);
        }
        // The input now lives in the scratch channels, and the bands are added back below, so the
        // dry signal must be gone first.
        juce::FloatVectorOperations::clear (d, n);
    }

    static constexpr float attacks[3] = {20.0f, 10.0f, 4.0f};
    static constexpr float releases[3] = {180.0f, 130.0f, 90.0f};
    for (int b = 0; b < 3; ++b)
    {
        float* pointers[2] = {scratchBuffer.getWritePointer (2 * b), scratchBuffer.getWritePointer (2 * b + 1)};
        // Refers to the scratch channels; two channel pointers fit the buffer's own space, so nothing allocates.
        juce::AudioBuffer<float> view (pointers, channels, 0, n);
        // Values 6 to 8 hold the compression amount of the low, mid and high band, and values 9 to
        // 11 their levels in dB.
        const float m = clampValue (slot.values[6 + b], 0.0f, 1.0f, 0.0f);
        if (m > 0.001f)
        {
            CompSettings c;
            c.compOn = true;
            // One amount sets threshold, ratio and makeup together. At 0.5 this gives -18 dB, a
            // ratio of 3.75 and 3 dB of makeup. At 0.001 or less the compressor is skipped, but
            // the band is still mixed in.
            c.compThreshold = -6.0f - 24.0f * m;
            c.compRatio = 1.5f + 4.5f * m;
            c.compAttack = attacks[b];
            c.compRelease = releases[b];
            c.compMakeup = 6.0f * m;
            bands[b].process (view, 0, n, c, DeEssSettings());
        }
        const float level = finiteOr (slot.values[9 + b], 0.0f);
        // A level of -100 dB or lower mutes the band completely, and 48 dB is the upper limit. For
        // example, -6 dB gives a gain of about 0.5.
        const float gain = level <= -100.0f ? 0.0f : std::pow (10.0f, 0.05f * juce::jmin (level, 48.0f));
        for (int ch = 0; ch < channels; ++ch)
            buffer.addFrom (ch, start, pointers[ch], n, gain);
    }
}

// Follows the louder channel's peak, decides between open and closed with two thresholds and a
// hold time, then glides one shared gain towards 1 or 0.
void ChainSlotUnit::runGate (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto& v = slot.values;
    const float threshold = clampValue (v[1], -80.0f, 0.0f, -40.0f);
    const float attack = clampValue (v[3], 0.1f, 100.0f, 1.0f);
    const float release = clampValue (v[4], 5.0f, 2000.0f, 100.0f);
    // Per-sample decay of the envelope, which falls to about 37 percent in 2 ms. This bridges the
    // zero crossings within a wave.
    const float fall = (float)std::exp (-1.0 / (0.002 * rate));
    const float open = std::pow (10.0f, threshold / 20.0f);
    // The closing threshold lies 4 dB below the opening one, so a level hovering around a single
    // value does not make the gate chatter. A threshold of -40 dB opens at 0.01 and starts to
    // close below about 0.0063.
    const float close = open * std::pow (10.0f, -0.2f);
    // Hold time of 10 ms in samples, 480 at a rate of 48000.
    const int hold = (int)std::lround (0.01 * rate);
    // Share of the remaining distance covered per sample, so the gain makes about 63 percent of
    // its way within the set time. An attack of 1 ms at 48000 gives about 0.021.
    const float up = (float)(1.0 - std::exp (-1.0 / (attack * 0.001 * rate)));
    const float down = (float)(1.0 - std::exp (-1.0 / (release * 0.001 * rate)));
    const int channels = std::min (2, buffer.getNumChannels());

    for (int i = 0; i < n; ++i)
    {
        // Both channels share the louder peak and hence the same gain, which keeps the stereo
        // image from shifting as the gate moves.
        float p = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            p = std::max (p, std::abs (buffer.getSample (ch, start + i)));
        // An infinite peak would stay in the envelope for good, since decaying infinity gives
        // infinity again.
        if (!std::isfinite (p))
            p = 0.0f;
        // Rises at once to a new peak and decays exponentially towards the current one.
        gateEnv = p > gateEnv ? p : p + fall * (gateEnv - p);
        // The hold counter runs down only below the closing threshold. Between the two thresholds
        // it stands still, so an open gate stays open there and a closed one stays closed.
        if (gateEnv >= open)
            gateHold = hold;
        else if (gateEnv < close && gateHold > 0)
            --gateHold;
        const bool isOpen = gateEnv >= open || gateHold > 0;
        const float target = isOpen ? 1.0f : 0.0f;
        gateGain += (target - gateGain) * (isOpen ? up : down);
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[start + i] *= gateGain;
    }
}

void ChainSlotUnit::runColor (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const auto& v = slot.values;
    ColorSettings c;
    const float pick = finiteOr (v[0], 0.0f);
    // Picks one of four colours: 0 amp, 1 tape, 2 exciter, 3 crusher. The result cannot leave 0 to
    // 3, so the default branch below stands for the crusher alone.
    const int colour = pick <= 0.0f ? 0 : roundedValue (pick, 0, 3);
    switch (colour)
    {
    case 0:
        c.ampOn = true;
        c.gain = v[1];
        c.bass = v[2];
        c.mid = v[3];
        c.treble = v[4];
        c.level = finiteOr (v[5], 0.0f);
        c.cabinet = roundedValue (v[6], 0, 4);
        c.ampMix = clampValue (v[7], 0.0f, 1.0f, 1.0f);
        break;
    case 1:
        c.tapeOn = true;
        c.tapeDrive = v[1];
        c.warmth = v[2];
        c.age = v[3];
        break;
    case 2:
        c.exciterOn = true;
        c.exciterAmount = v[1];
        c.exciterFrom = clampValue (v[2], 1000.0f, 10000.0f, 3500.0f);
        break;
    default:
        c.crushOn = true;
        c.bits = clampValue (v[1], 0.0f, 1.0f, 0.47f);
        c.rate = clampValue (v[2], 0.0f, 1.0f, 0.35f);
        c.crushTone = clampValue (v[3], 0.0f, 1.0f, 0.7f);
        c.crushMix = clampValue (v[4], 0.0f, 1.0f, 1.0f);
        c.crushStyle = roundedValue (v[5], 0, 5);
        c.crushFilter = roundedValue (v[6], 0, 4);
        break;
    }
    color.processColor (buffer, start, n, c);
}

// Works on the half sum and half difference of the channels. A mono buffer has no difference to
// scale and is left alone.
void ChainSlotUnit::runWidth (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;
    juce::ScopedNoDenormals noDenormals;
    const float width = clampValue (slot.values[0], 0.0f, 2.0f, 1.0f);
    const bool monoBass = finiteOr (slot.values[1], 0.0f) > 0.5f;
    // Coefficient of a one-pole low-pass at 120 Hz, about 0.0156 at a rate of 48000.
    const float k = (float)(1.0 - std::exp (-twoPi * 120.0 / rate));
    float* L = buffer.getWritePointer (0, start);
    float* R = buffer.getWritePointer (1, start);
    for (int i = 0; i < n; ++i)
    {
        const float mid = (L[i] + R[i]) * 0.5f;
        float side = (L[i] - R[i]) * 0.5f;
        // The low part of the side signal is tracked even with mono bass off, so switching it on
        // continues from a current value and not a stale one.
        widthState += (side - widthState) * k;
        if (monoBass)
            side -= widthState;
        // Width 0 gives mono, 1 restores the input and 2 doubles the difference. With left 0.8 and
        // right 0.2, mid is 0.5 and side 0.3, so width 2 gives 1.1 and -0.1.
        L[i] = mid + side * width;
        R[i] = mid - side * width;
    }
}

float ChainSlotUnit::runLimiter (const ChainSlot& slot, juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    LimiterSettings s;
    s.limitOn = true;
    s.limitCeiling = clampValue (slot.values[1], -3.0f, -0.1f, -0.3f);
    // Threshold and ceiling are the same value, so the input gain alone decides how hard the
    // limiter works.
    s.limitThreshold = s.limitCeiling;
    s.limitRelease = 80.0f;
    s.limitGain = clampValue (slot.values[0], 0.0f, 18.0f, 0.0f);
    return limiter.process (buffer, start, n, s);
}

// Translates the slot's plain value array into the settings an FxUnit takes. It is called for each
// block, so it must stay free of allocation.
FxSettings makeChainFxSettings (const ChainSlot& slot)
{
    const auto& v = slot.values;
    FxSettings fx;
    fx.on = true;
    const int effect = roundedValue (v[0], 0, 2);
    // Effects 0 to 2 become kinds 1 to 3. The last one has three types and the others four, so
    // v[0] = 2 with v[1] = 3 gives kind 3 and type 2.
    fx.kind = 1 + effect;
    fx.type = roundedValue (v[1], 0, effect == 2 ? 2 : 3);
    fx.mix = clampValue (v[2], 0.0f, 1.0f, 0.28f);
    fx.a = clampValue (v[3], 0.0f, 1.0f, 0.55f);
    fx.b = clampValue (v[4], 0.0f, 1.0f, 0.35f);
    fx.reverb.preDelay = clampValue (v[5], 0.0f, 1.0f, 0.12f);
    fx.reverb.decay = clampValue (v[6], 0.0f, 1.0f, 0.45f);
    fx.reverb.lowCut = clampValue (v[7], 0.0f, 1.0f, 0.2f);
    fx.reverb.width = clampValue (v[8], 0.0f, 1.0f, 1.0f);
    fx.reverb.movement = clampValue (v[9], 0.0f, 1.0f, 0.35f);
    // A single switch in the slot drives both the time sync and the rate sync.
    const bool synced = finiteOr (v[10], 0.0f) > 0.5f;
    fx.delay.timeSync = synced;
    fx.delay.rateSync = synced;
    fx.delay.freeTime = clampValue (v[11], 0.0f, 1.0f, 0.62f);
    return fx;
}

// ---------------------------------------------------------------------------------------------

MasterChain::MasterChain()
{
    // A null pointer marks a position that has no FX unit yet; setSettings and process both test
    // for it.
    for (auto& p : fxUnits)
        p.store (nullptr);
}

// Defined here and not in the header, because deleting the owned units needs the complete FxUnit
// type.
MasterChain::~MasterChain() = default;

void MasterChain::prepare (double newRate)
{
    rate = effectiveRate (newRate);
    for (int i = 0; i < 8; ++i)
        slotUnits[i].prepare (rate);
    // Units that already exist follow the new rate here; those created later are prepared in
    // setSettings with the stored rate.
    for (auto& fx : fxOwners)
        if (fx != nullptr)
            fx->prepare (rate);
    // The longest delay the imager reads is 20 ms times 1.618, or 32.4 ms, so 34 ms plus two
    // samples holds it at any rate. Raising the delay limit in applyImager means enlarging this
    // line too.
    stereoLine.assign ((size_t)std::ceil (rate * 0.034) + 2, 0.0f);
    stereoPos = 0;
    highPass1 = highPass2 = 0.0f;
    meter.prepare (rate);
    prepared = true;
}

// Sizes the band storage that runMultiband checks for. A matching buffer is kept, so repeated
// calls with the same block size cost nothing.
void MasterChain::allocateScratch (int blockSize)
{
    const int size = std::max (8192, blockSize);
    if (scratch.getNumChannels() == 6 && scratch.getNumSamples() == size)
        return;
    scratch.setSize (6, size);
    scratch.clear();
}

// Creates missing FX units first and hands over the settings second, so a new FX block finds its
// unit ready. Allocation stays outside the lock, which is then held just for the copy.
void MasterChain::setSettings (const MasterSettings& settings)
{
    const int count = juce::jlimit (0, 8, settings.slotCount);
    for (int i = 0; i < count; ++i)
    {
        // A position keeps its unit even when its kind changes, and no unit is replaced before the
        // chain is destroyed. The pointer loaded on the audio thread therefore stays valid.
        if (settings.slots[i].kind != 5 || fxUnits[i].load() != nullptr)
            continue;
        auto unit = std::make_unique<FxUnit>();
        unit->prepare (rate);
        // Published after prepare, so the audio thread never sees a half-ready unit. Moving the
        // owner afterwards does not change the address.
        fxUnits[i].exchange (unit.get());
        fxOwners[i] = std::move (unit);
    }

    int expected = 0;
    for (int attempt = 0; !lockWord.compare_exchange_strong (expected, 1); ++attempt)
    {
        // A failed exchange writes the value it found into expected, so it must go back to 0 or
        // the next attempt would succeed on a held lock.
        expected = 0;
        if (attempt >= 20)
            std::this_thread::yield();
    }
    incoming = settings;
    // Stores the limited count, which the audio thread's loops over the eight positions rely on.
    // If two calls arrive before a block is processed, the later settings replace the earlier
    // ones.
    incoming.slotCount = count;
    pending = true;
    lockWord.exchange (0);
}

bool MasterChain::imagerActive (const ImagerSettings& im) noexcept
{
    return im.on && (std::abs (im.width - 1.0f) > 0.001f || (im.stereoize && im.amount > 0.001f));
}

// Scales the side signal and, with stereoize on, adds a delayed, high-passed copy of the mid
// signal to it. The delay position and filter states carry over between blocks.
void MasterChain::applyImager (float* L, float* R, int count) noexcept
{
    const int length = (int)stereoLine.size();
    // The line is empty before prepare, and the modulo below would then divide by zero.
    if (length < 4)
        return;
    const auto& im = active.imager;
    const float w = clampValue (im.width, 0.0f, 2.0f, 1.0f);
    const float s = im.stereoize ? 0.7f * clampValue (im.amount, 0.0f, 1.0f, 0.5f) : 0.0f;
    const float delayMs = clampValue (im.delayMs, 1.0f, 20.0f, 8.0f);
    const int d1 = juce::jlimit (1, length - 2, (int)std::lround (delayMs * 0.001 * rate));
    // Second tap for mode 1, 1.618 times as long as the first. At 8 ms and 48000 the taps lie 384
    // and 621 samples back.
    const int d2 = juce::jlimit (1, length - 2, (int)std::lround (delayMs * 1.618 * 0.001 * rate));
    const float k = (float)(1.0 - std::exp (-twoPi * 300.0 / rate));

    for (int i = 0; i < count; ++i)
    {
        const float mid = (L[i] + R[i]) * 0.5f;
        const float plainSide = (L[i] - R[i]) * 0.5f * w;
        stereoLine[(size_t)stereoPos] = mid;
        float side = plainSide;
        if (im.stereoize)
        {
            // Adding the length keeps the index from going negative, since the remainder of a
            // negative number is negative in C++.
            float v = stereoLine[(size_t)((stereoPos - d1 + length) % length)];
            highPass1 += (v - highPass1) * k;
            // Removing what lies below about 300 Hz keeps the bass centred.
            v -= highPass1;
            if (im.mode == 1)
            {
                const float u = stereoLine[(size_t)((stereoPos - d2 + length) % length)];
                highPass2 += (u - highPass2) * k;
                v = (v - (u - highPass2)) * 0.7f;
            }
            side = v * s + plainSide;
        }
        stereoPos = (stereoPos + 1) % length;
        // What is added on the left is subtracted on the right, so the widening cancels when both
        // channels are summed to mono.
        L[i] = mid + side;
        R[i] = mid - side;
    }
}

// Adopts waiting settings, then runs imager, blocks, clean-up of bad samples and meter in that
// order.
void MasterChain::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double bpm) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    int expected = 0;
    // Tries once and never waits. If the message thread holds the lock, this block keeps the old
    // settings and the pending flag stays set for a later one.
    if (lockWord.compare_exchange_strong (expected, 1))
    {
        if (pending)
        {
            for (int i = 0; i < incoming.slotCount; ++i)
            {
                // Compares with the old settings, so it must run before they are overwritten.
                // Positions that are new or changed kind start from silence, while the others keep
                // their state and so do not click when a value changes.
                if (i >= active.slotCount || incoming.slots[i].kind != active.slots[i].kind)
                {
                    slotUnits[i].reset();
                    if (auto* fx = fxUnits[i].load())
                        fx->reset();
                }
            }
            active = incoming;
            pending = false;
        }
        lockWord.exchange (0);
    }

    if (!prepared || numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    float* L = buffer.getWritePointer (0, startSample);
    float* R = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    // The imager has its own switch and runs even when the block chain is off.
    if (R != nullptr && imagerActive (active.imager))
        applyImager (L, R, numSamples);

    float largest = 0.0f;
    bool poisoned = false;
    if (active.on)
    {
        // Only channels 0 and 1 belong to the master mix.
        float* channels[2] = {L, R};
        juce::AudioBuffer<float> mix (channels, R != nullptr ? 2 : 1, 0, numSamples);
        for (int i = 0; i < active.slotCount; ++i)
        {
            const auto& slot = active.slots[i];
            if (!slot.on)
                continue;
            if (slot.kind == 5)
            {
                if (auto* fx = fxUnits[i].load())
                    fx->process (mix, 0, numSamples, makeChainFxSettings (slot), bpm);
            }
            else
            {
                largest = std::max (largest, slotUnits[i].process (slot, mix, 0, numSamples, scratch));
            }
            // A block whose state went NaN keeps it and ends every later sample with it; a later
            // limiter would hide that as silence, so each block's last sample is checked here.
            const int last = numSamples - 1;
            if (!std::isfinite (L[last]) || (R != nullptr && !std::isfinite (R[last])))
                poisoned = true;
        }
    }
    // Stored for each processed block, so the reading returns to 0 when the chain is off or no
    // limiter reduces anything.
    gainReduction.exchange (std::isfinite (largest) ? largest : 0.0f);

    // The master output never carries NaN or infinity; a poisoned chain starts clean.
    for (int ch = 0; ch < (R != nullptr ? 2 : 1); ++ch)
    {
        float* d = ch == 0 ? L : R;
        for (int i = 0; i < numSamples; ++i)
            if (!std::isfinite (d[i]))
            {
                d[i] = 0.0f;
                poisoned = true;
            }
    }
    // All positions are cleared, not just the one at fault, because a bad sample may have reached
    // the blocks after it. The imager's delay line and filters can hold one as well.
    if (poisoned)
    {
        for (int i = 0; i < 8; ++i)
        {
            slotUnits[i].reset();
            if (auto* fx = fxUnits[i].load())
                fx->reset();
        }
        std::fill (stereoLine.begin(), stereoLine.end(), 0.0f);
        highPass1 = highPass2 = 0.0f;
    }

    // Measured after the clean-up, so no NaN or infinity reaches the meter.
    if (metered)
        meter.addBlock (L, R, numSamples);
}
