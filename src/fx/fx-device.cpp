/*
 * Runs the harmonizer and then reverb, delay and chorus over a block in place, and owns the memory
 * they need. Settings come in two forms: separate slots that run in series, or one effect chosen
 * by kind, used when no slot is on. Slots are rewritten into the single form, so both reach the
 * same processing methods. The settings last run are kept and compared with the new ones to decide
 * which memory to clear. Preparation must come before processing; the offline path does it on a
 * unit of its own.
 */
#include "fx/fx-device.h"

#include <algorithm>
#include <cmath>

// Lengths are in quarter-note beats. A control value picks its entry by position, so reordering
// the table changes what existing values mean.
const NoteDivision noteDivisions[12] = {
    {"1/16", 0.25}, {"1/16T", 1.0 / 6.0}, {"1/16.", 0.375}, {"1/8", 0.5}, {"1/8T", 1.0 / 3.0}, {"1/8.", 0.75},
    {"1/4", 1.0},   {"1/4T", 2.0 / 3.0},  {"1/4.", 1.5},    {"1/2", 2.0}, {"1/2.", 3.0},       {"1/1", 4.0}};

int toTwelveStep (float x) noexcept
{
    const float v = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    // A control of 0.5 gives 5.5, which the default rounding takes to the even 6, the 1/4 entry.
    return std::clamp ((int)std::nearbyint (v * 11.0f), 0, 11);
}

float fromTwelveStep (int index) noexcept
{
    return index < 0 ? 0.0f : (float)std::min (index, 11) / 11.0f;
}

double syncedDelaySeconds (float control, double bpm) noexcept
{
    const double beats = noteDivisions[toTwelveStep (control)].beats;
    // The negated test also sends a NaN tempo to 120.
    const double tempo = !(bpm > 0.0) ? 120.0 : std::clamp (bpm, 20.0, 300.0);
    // A 1/1 at 20 bpm would last 12 s; it is held to 8 s, which is what prepareParts sizes the
    // delay lines for.
    return std::clamp (beats * 60.0 / tempo, 0.01, 8.0);
}

bool isFxActive (const FxSettings& s) noexcept
{
    return s.anySlotOn() || (s.on && s.kind >= 1 && s.kind <= 3) || isHarmonizerActive (s.harmonizer);
}

FxSettings fxSettingsForSlot (const FxSlotSettings& slot, int kind) noexcept
{
    FxSettings r;
    r.kind = kind;
    r.type = slot.type;
    r.mix = slot.mix;
    r.a = slot.a;
    r.b = slot.b;
    r.on = slot.on;
    // Both are filled because the processors read different places: the reverb uses its own slot,
    // while the delay time and the chorus's rate sync come from the delay slot.
    for (auto* target : {&r.reverb, &r.delay})
    {
        target->preDelay = slot.preDelay;
        target->decay = slot.decay;
        target->lowCut = slot.lowCut;
        target->width = slot.width;
        target->movement = slot.movement;
        target->timeSync = slot.timeSync;
        target->freeTime = slot.freeTime;
        target->rateSync = slot.rateSync;
    }
    return r;
}

// Each unit draws its own seed, so the grain pattern varies from unit to unit and from one offline
// render to the next.
FxUnit::FxUnit() : random (juce::Random::getSystemRandom().nextInt64())
{
    clearGrains();
}

void FxUnit::prepare (double rate)
{
    prepareParts (rate, true);
}

void FxUnit::prepareParts (double rate, bool withDelay)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    // Eight seconds of delay line are the most of the unit's memory: left out (and the delay
    // silent) for a render that never runs it.
    delayLength = withDelay ? (int)std::ceil (sampleRate * 8.0) + 8 : 0;
    chorusLength = (int)std::ceil (sampleRate * 0.05) + 8;
    for (int c = 0; c < 2; ++c)
    {
        delayLines[c].assign ((size_t)delayLength, 0.0f);
        chorusLines[c].assign ((size_t)chorusLength, 0.0f);
        // An old position could lie past the end of a line that has just become shorter.
        delayPos[c] = chorusPos[c] = 0;
    }
    chorusPhase = 0.0f;
    reverb.prepare (sampleRate);
    harmonizer.prepare (sampleRate);
    reset();
    prepared = true;
}

void FxUnit::clearDelayLines() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (delayLines[c].begin(), delayLines[c].end(), 0.0f);
        delayPos[c] = 0;
    }
}

void FxUnit::clearChorusLines() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (chorusLines[c].begin(), chorusLines[c].end(), 0.0f);
        chorusPos[c] = 0;
    }
    chorusPhase = 0.0f;
}

void FxUnit::clearGrains() noexcept
{
    for (auto& channel : grains)
        for (auto& g : channel)
            g = DelayGrain();
    grainCountdown[0] = grainCountdown[1] = 0;
}

void FxUnit::reset() noexcept
{
    reverb.reset();
    clearDelayLines();
    clearChorusLines();
    delayFilter[0] = delayFilter[1] = 0.0f;
    chorusFeedback[0] = chorusFeedback[1] = 0.0f;
    tapePhase = 0.0;
    clearGrains();
    harmonizer.reset();
    applied = FxSettings();
}

void FxUnit::runSingle (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s, double bpm) noexcept
{
    switch (s.kind)
    {
    case 1:
        processReverb (buffer, start, n, s);
        break;
    case 2:
        processDelay (buffer, start, n, s, bpm);
        break;
    case 3:
        processChorus (buffer, start, n, s, bpm);
        break;
    default:
        break;
    }
}

void FxUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, const FxSettings& s,
                      double bpm) noexcept
{
    if (!prepared || numSamples < 1 || buffer.getNumChannels() < 1 || !isFxActive (s))
        return;
    // Decaying feedback tails sink into denormal numbers, which can be very slow to compute with.
    juce::ScopedNoDenormals noDenormals;

    const bool harmonizerActive = isHarmonizerActive (s.harmonizer);
    if (harmonizerActive)
    {
        if (!harmonizerWasActive)
            harmonizer.reset();
        processHarmonizer (harmonizer, buffer, startSample, numSamples, s.harmonizer);
    }
    harmonizerWasActive = harmonizerActive;

    if (!s.anySlotOn())
    {
        // With only the harmonizer active, the block is finished here.
        if (!(s.on && s.kind >= 1 && s.kind <= 3))
            return;
        if (s.kind != applied.kind || s.type != applied.type)
            reset();
        // This must follow reset(), which puts applied back to its defaults; otherwise the next
        // block could look like a change and cut the sound again.
        applied = s;
        runSingle (buffer, startSample, numSamples, s, bpm);
        return;
    }

    // These checks need the previous block's settings, so they come before applied is overwritten.
    // A new reverb type clears the tail, while a new delay or chorus type keeps what is in the
    // lines.
    if (s.reverb.on && (!applied.reverb.on || applied.reverb.type != s.reverb.type))
        reverb.reset();
    if (s.delay.on && !applied.delay.on)
        clearDelayLines();
    if (s.chorus.on && !applied.chorus.on)
        clearChorusLines();
    applied = s;

    // Each effect works on the output of the one before, so the delay also repeats the reverb's
    // tail.
    if (s.reverb.on)
        processReverb (buffer, startSample, numSamples, fxSettingsForSlot (s.reverb, 1));
    if (s.delay.on)
        processDelay (buffer, startSample, numSamples, fxSettingsForSlot (s.delay, 2), bpm);
    if (s.chorus.on)
        processChorus (buffer, startSample, numSamples, fxSettingsForSlot (s.chorus, 3), bpm);
}

void FxUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const FxSettings& settings, double bpm)
{
    runOfflineStage (buffer, offlineStage (rate, settings, bpm));
}

std::unique_ptr<OfflineStage> FxUnit::offlineStage (double rate, const FxSettings& settings, double bpm)
{
    if (!isFxActive (settings))
        return nullptr;
    auto unit = std::make_unique<FxUnit>();
    // This mirrors the choice in process(), where kind is ignored once a slot is on; the two must
    // agree, or a wanted delay would have no lines.
    const bool delay = settings.anySlotOn() ? settings.delay.on : settings.on && settings.kind == 2;
    unit->prepareParts (rate, delay);
    // Settings and tempo are captured by value, since the stage can run after this call has
    // returned.
    return makeOfflineStage (std::move (unit), [settings, bpm] (FxUnit& u, juce::AudioBuffer<float>& b, int start,
                                                                int n) { u.process (b, start, n, settings, bpm); });
}
