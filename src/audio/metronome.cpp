/*
 * Generates the metronome's clicks block by block and holds the shared beat position that other
 * players start on. Setters leave values and requests in atomics; render has followSwitches turn
 * these into an active state, lets restartClock take up a pending restart, then alternates
 * silence, startClick and renderClick until the block is full. Each sample of the block, silent or
 * not, also goes into the click reference ring, which publishReference announces at the end. The
 * beat position is moved separately by BeatClock::step, after the block.
 */
#include "audio/metronome.h"

#include "app/settings-store.h"

#include <cmath>
#include <limits>

namespace BeatClock
{
std::atomic<double>& beats() noexcept
{
    static std::atomic<double> clock{0.0};
    return clock;
}

std::atomic<int>& runningMask() noexcept
{
    static std::atomic<int> mask{0};
    return mask;
}

std::atomic<double>& countInEnd() noexcept
{
    static std::atomic<double> end{std::numeric_limits<double>::infinity()};
    return end;
}

// Advances the clock by the block's length in beats: 480 samples at 48000 Hz and 120 bpm add 480 *
// 120 / 60 / 48000 = 0.02. An unusable rate, tempo or count leaves it where it is.
void step (int n, double rate, double tempo) noexcept
{
    if (rate > 1000.0 && tempo > 0.0 && n >= 1)
        beats().exchange (beats().load() + n * tempo / 60.0 / rate);
}

// Works in grid units: index counts grid steps from beat 0, so it equals beats only for a grid of
// 1. At 48000 Hz, 120 bpm, grid 1 and beat 4.5 it gives index 5 and a wait of 12000 samples; at
// beat 4.05 the last point is 25 ms old, so it gives index 4 and a wait of -1200.
void nextGridStart (double grid, double rate, double tempo, int64_t& index, double& wait) noexcept
{
    const double g = grid > 0.0 && std::isfinite (grid) ? grid : 0.25;
    const double now = beats().load();
    const double d = std::isfinite (now) ? now / g : 0.0;
    // The small margin keeps a position that rounding put just above a point from being sent on to
    // the next one.
    double point = std::ceil (d - 0.000001);
    const double last = std::floor (d);
    const double secondsPerBeat = tempo > 0.0 ? 60.0 / tempo : 0.5;
    if ((d - last) * g * secondsPerBeat < 0.035) // a point passed less than 35 ms ago counts as now
        point = last;
    const double end = countInEnd().load();
    if (std::isfinite (end) && point * g < end - 1e-9)
        point = std::ceil (end / g - 1e-6);
    index = (int64_t)point;
    wait = tempo > 0.0 && rate > 0.0 ? (point - d) * g * 60.0 / tempo * rate : 0.0;
}
} // namespace BeatClock

namespace Recording
{
namespace
{
std::atomic<int>& runs() noexcept
{
    static std::atomic<int> mask{0};
    return mask;
}
} // namespace

void set (Kind kind, bool on) noexcept
{
    if (on)
        runs().fetch_or (kind);
    else
        runs().fetch_and (~(int)kind);
}

bool anyRuns() noexcept
{
    return runs().load (std::memory_order_relaxed) != 0;
}
} // namespace Recording

void Metronome::setTimeSignature (int bpb, int unit) noexcept
{
    beatsPerBar.store (juce::jlimit (1, 12, bpb));
    beatUnit.store (unit == 2 || unit == 8 || unit == 16 ? unit : 4);
    restartRequest.store (1);
}

void Metronome::setLevel (float l) noexcept
{
    level.store (std::isfinite (l) ? juce::jlimit (0.0f, 1.0f, l) : 0.0f);
}

void Metronome::setTempo (double bpm) noexcept
{
    tempo.store (clampTempo (bpm));
}

void Metronome::setOn (bool isOn, double bpm) noexcept
{
    tempo.store (clampTempo (bpm));
    const bool wasOn = onSwitch.exchange (isOn ? 1 : 0) != 0;
    if (isOn && !wasOn && countInRunning.load() == 0)
        restartRequest.store (1);
}

void Metronome::reset() noexcept
{
    samplesToNextClick = 0.0;
    clickSamplesLeft = 0;
    beatCounter = 0;
}

// Audio thread.
void Metronome::render (juce::AudioBuffer<float>& buffer, int start, int n, double rate, ClickReference& ref) noexcept
{
    const bool active = followSwitches();
    const bool sounding = active && rate > 0.0 && n > 0;
    ref.sounding.store (sounding);
    if (rate > 0.0)
        ref.rate.store (rate);
    // Every block is copied, clicking or not, so that a take that begins during a click, or while
    // one is still on its way through the device, finds the whole of it.
    const auto g = ref.generation.load();
    if (g != seenGeneration)
    {
        seenGeneration = g;
        // Stored before publishReference acknowledges the generation, so a reader that sees the
        // acknowledgement finds its start position.
        ref.generationStart.store (referencePosition);
    }
    ClickRun run{ref.ring};

    if (!sounding)
    {
        for (int i = 0; i < n; ++i)
            writeRing (run, 0.0f);
        publishReference (ref, run);
        return;
    }

    const double T = juce::jlimit (20.0, 300.0, tempo.load());
    run.level = juce::jlimit (0.0f, 1.0f, level.load());
    const int B = std::max (1, beatsPerBar.load());
    const int u = beatUnit.load();
    const int U = u == 2 || u == 8 || u == 16 ? u : 4;

    // Taken only in a sounding block; a request made while silent stays until then.
    if (restartRequest.exchange (0) != 0)
        restartClock (rate, T, B, U);

    run.clickLength = std::max (1, (int)std::lround (rate * 0.018));
    // Tempo counts quarter notes, so the unit scales the spacing: 48000 Hz, 120 bpm and unit 8
    // give 12000 samples. The minimum below lets a raised tempo shorten a wait that has already
    // begun.
    const double S = rate * 60.0 / T * 4.0 / U;
    samplesToNextClick = std::fmin (samplesToNextClick, S);

    int done = 0;
    while (done < n)
    {
        const int remaining = n - done;
        if (clickSamplesLeft <= 0 && samplesToNextClick <= 0.0)
            startClick (run.clickLength, B, S);
        else if (clickSamplesLeft <= 0)
        {
            // At least one sample per pass keeps the loop moving when less than one is left. A
            // remainder of 0.4 becomes -0.6, which startClick carries into the next spacing, so
            // fractions don't build up as drift.
            const int m = std::min (std::max (1, (int)std::floor (samplesToNextClick)), remaining);
            for (int i = 0; i < m; ++i)
                writeRing (run, 0.0f);
            samplesToNextClick -= m;
            done += m;
        }
        else
            done += renderClick (buffer, start + done, remaining, rate, run);
    }
    publishReference (ref, run);
}

// The count-in's request and the switches: whether the metronome clicks, the beat clock told.
bool Metronome::followSwitches() noexcept
{
    if (countInRequest.exchange (0) != 0)
    {
        countInRunning.store (1);
        countInPending = true;
        restartRequest.store (1);
    }

    const bool isOn = whenRecording.load() != 0 ? Recording::anyRuns() : onSwitch.load() != 0;
    const bool active = isOn || countInRunning.load() != 0;
    if (active != wasActive)
    {
        wasActive = active;
        auto& mask = BeatClock::runningMask();
        if (active)
        {
            mask.fetch_or (BeatClock::metronomeBit);
            restartRequest.store (1);
        }
        else
            mask.fetch_and (~BeatClock::metronomeBit);
    }
    return active;
}

void Metronome::writeRing (ClickRun& run, float v) noexcept
{
    run.ring[(size_t)(referencePosition++ % ClickReference::ringSize)] = v;
}

void Metronome::publishReference (ClickReference& ref, const ClickRun& run) noexcept
{
    ref.written.store (referencePosition);
    if (run.clickEnded)
    {
        // The click's length and end go out before the serial, so a reader that sees the new
        // serial can read both. clickEnd is the count at the end of the block in which the click
        // ended, not at its last sample.
        ref.clickLength.store (run.clickLength);
        ref.clickEnd.store (referencePosition);
        ref.clickSerial.fetch_add (1);
    }
    ref.ackGeneration.store (seenGeneration);
}

// From a standing start (a count-in from a bar before beat 0), else on the grid of the players
// that run.
void Metronome::restartClock (double rate, double T, int B, int U) noexcept
{
    clickSamplesLeft = 0;
    // With no other clock running the position may be set freely; otherwise the metronome must
    // join the running grid. In 6/8 a count-in starts at beat -3, with beatCounter at -6 because
    // it counts eighths.
    if ((BeatClock::runningMask().load() & ~BeatClock::metronomeBit) == 0)
    {
        if (countInPending)
        {
            BeatClock::beats().store (-(double)B * 4.0 / U);
            countInEnd = 0;
            beatCounter = -B;
            BeatClock::countInEnd().store (0.0);
        }
        else
        {
            BeatClock::beats().store (0.0);
            beatCounter = 0;
        }
        samplesToNextClick = 0.0;
    }
    else
    {
        int64_t index = 0;
        double wait = 0.0;
        BeatClock::nextGridStart (4.0 / U, rate, T, index, wait);
        samplesToNextClick = wait;
        beatCounter = index;
        if (countInPending)
        {
            // A count-in that joins mid-bar finishes that bar and then counts a whole one: with 4
            // beats to the bar, index 8 ends at 12 and index 9 at 16.
            countInEnd = index % B == 0 ? index + B : (int64_t)B * (index / B + 2);
            BeatClock::countInEnd().store ((double)countInEnd * 4.0 / U);
        }
    }
    countInPending = false;
}

// A click is due: its pitch by its place in the bar, and the count-in's beats.
void Metronome::startClick (int L, int B, double S) noexcept
{
    clickSamplesLeft = L;
    clickIndex = 0;
    clickPhase = 0.0f;
    // The second modulo handles the negative beats of a count-in: with 4 beats, -3 gives place 1
    // and -4 the accented 0.
    const int64_t inBar = ((beatCounter % B) + B) % B;
    clickFrequency = inBar == 0 ? accentHz : beatHz;
    if (countInRunning.load() != 0)
    {
        // In a bar of 4 from a standing start this reads 4, 3, 2, 1 and then 0 on the downbeat,
        // which ends the count-in.
        countInLeft.store ((int)std::max<int64_t> (0, countInEnd - beatCounter));
        if (beatCounter >= countInEnd)
        {
            countInRunning.store (0);
            countInFinished.store (1);
            BeatClock::countInEnd().store (std::numeric_limits<double>::infinity());
        }
    }
    ++beatCounter;
    samplesToNextClick += S;
}

// Up to remaining samples of the click that sounds, from sample at; returns how many.
int Metronome::renderClick (juce::AudioBuffer<float>& buffer, int at, int remaining, double rate,
                            ClickRun& run) noexcept
{
    const int L = run.clickLength;
    const int channels = buffer.getNumChannels();
    const int m = std::min (remaining, clickSamplesLeft);
    const float step = clickFrequency * juce::MathConstants<float>::twoPi / (float)rate;
    for (int i = 0; i < m; ++i)
    {
        const float fall = 1.0f - (float)clickIndex / (float)L;
        const float v = std::sin (clickPhase) * run.level * 0.35f * fall * fall;
        clickPhase += step;
        for (int c = 0; c < channels; ++c)
            buffer.addSample (c, at + i, v);
        writeRing (run, v);
        ++clickIndex;
    }
    clickSamplesLeft -= m;
    samplesToNextClick -= m;
    if (clickSamplesLeft == 0)
        run.clickEnded = true;
    return m;
}
