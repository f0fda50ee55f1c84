/*
 * Renders Sampler voices one output sample at a time and prepares what they read: half-rate copies
 * of the sample, envelope coefficients and the start and end frames. For each sample voiceStep
 * moves the envelope, brings the position into range, works out the pitch, reads the sample,
 * shapes the sound and then advances. Later steps use what earlier ones left in the voice, so
 * their order is part of the result. Values that hold still for a run sit in RunConstants, and
 * single-sample and run rendering share voiceStep so that they give the same output.
 */
#include "sampler/sampler-voice.h"

#include "sampler/span-read.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Indexed together with divisionNames by divisionIndex, so the two tables must keep the same order
// and length. A beat is a quarter note: 1.0 stands beside "1/4".
const double divisionBeats[9] = {16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};
const char* divisionNames[9] = {"4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"};

int divisionIndex (float speed) noexcept
{
    // Rounds to the nearest of nine steps: 0.3 gives 2.4, so index 2, 4 beats or "1 bar".
    return juce::jlimit (0, 8, (int)std::lround (juce::jlimit (0.0f, 1.0f, speed) * 8.0f));
}

void endVoice (SampleVoice& v) noexcept
{
    v.active = false;
    v.gate = false;
}
} // namespace

const std::array<double, 31>& halfBandTaps()
{
    static const std::array<double, 31> taps = []
    {
        std::array<double, 31> t{};
        double sum = 0.0;
        for (int i = 0; i < 31; ++i)
        {
            const int c = i - 15;
            // A sinc cut off at a quarter of the sample rate, with its limit 0.5 at the centre,
            // where the division would be 0 / 0. The Blackman window below tapers it to 31 taps.
            const double s = c == 0 ? 0.5 : std::sin (c * pi / 2.0) / (c * pi);
            const double w = 0.42 - 0.5 * std::cos (2.0 * pi * i / 30.0) + 0.08 * std::cos (4.0 * pi * i / 30.0);
            t[(size_t)i] = w * s;
            sum += t[(size_t)i];
        }
        // With a sum of 1 a constant signal keeps its level through every halving.
        for (auto& x : t)
            x /= sum;
        return t;
    }();
    return taps;
}

DecimatedCopies buildDecimatedCopies (const juce::AudioBuffer<float>& buffer)
{
    DecimatedCopies copies;
    const auto& taps = halfBandTaps();
    const juce::AudioBuffer<float>* src = &buffer;
    int made = 0;
    // Each copy is made from the one before it. A sample of 1000 frames gives copies of 500 and
    // 250 and stops there; entries that are not reached stay null.
    while (src->getNumSamples() > 255 && made < SampleSource::maxCopies)
    {
        const int frames = src->getNumSamples();
        const int half = frames / 2;
        auto copy = makeSharedBuffer (src->getNumChannels(), half);
        for (int ch = 0; ch < src->getNumChannels(); ++ch)
        {
            const float* in = src->getReadPointer (ch);
            float* out = copy->getWritePointer (ch);
            for (int j = 0; j < half; ++j)
            {
                double acc = 0.0;
                const int base = 2 * j - 15;
                // The taps are centred on frame 2j and reach 15 frames to each side. Where they
                // would leave the buffer, its first or last frame is repeated.
                if (base >= 0 && base + 30 < frames)
                    for (int m = 0; m < 31; ++m)
                        acc += taps[(size_t)m] * in[base + m];
                else
                    for (int m = 0; m < 31; ++m)
                        acc += taps[(size_t)m] * in[juce::jlimit (0, frames - 1, base + m)];
                out[j] = (float)acc;
            }
        }
        // The array's share keeps the buffer alive after copy goes out of scope, which the next
        // round needs, as src points into it.
        copies[(size_t)made++] = copy;
        src = copy.get();
    }
    return copies;
}

VoiceCoefficients computeVoiceCoefficients (const SamplerSettings& s, double R, int F) noexcept
{
    VoiceCoefficients c;
    // The share of the remaining distance covered in one sample, for a time constant of t seconds.
    // An attack of 0.01 at 48000 Hz gives 1 - exp(-1/480), about 0.0021.
    auto coef = [R] (double t) { return (float)(1.0 - std::exp (-1.0 / (std::max (t, 0.001) * R))); };
    c.attack = coef (s.attack);
    c.decay = coef (s.decay);
    c.release = coef (s.release);
    c.quickRelease = (float)(1.0 - std::exp (-1.0 / (R * 0.008)));
    c.startFrame = std::max (F - 1, 0) * (double)s.start;
    // Keeps the end at least one frame after the start and never past the buffer. With 1000
    // frames, start 0.5 and end 0.2 give 499.5 and 500.5.
    c.endFrame = std::max (std::min (c.startFrame + 1.0, (double)F), std::min ((double)s.end * F, (double)F));
    return c;
}

double lfoDivisionBeats (float speed) noexcept
{
    return divisionBeats[divisionIndex (speed)];
}
juce::String lfoDivisionName (float speed)
{
    return divisionNames[divisionIndex (speed)];
}

float softClipMix (float s) noexcept
{
    const float a = std::fabs (s);
    if (a <= 0.8f)
        return s;
    // The curve leaves 0.8 with slope 0.25 * 4 = 1, so the knee has no corner, and it levels off
    // at 1.05. An input of 1.0 gives about 0.966.
    const float y = 0.8f + 0.25f * std::tanh (4.0f * (a - 0.8f));
    return s < 0.0f ? -y : y;
}

namespace
{
// What the steps below take from the settings, the rates and the voice's velocity that holds
// still for a run: the same values they would work out at every sample.
struct RunConstants
{
    RunConstants (const SamplerSettings& s, const VoiceCoefficients& c, double sourceRate, double outputRate,
                  double tempo, float velocity) noexcept
        : Rs (sourceRate), Ro (outputRate), S (c.startFrame), E (c.endFrame), E1 (E - 1.0)
    {
        // A quarter of the range, at most 12 ms: at 48000 Hz a range of 1000 frames gets 250, a
        // long one 576. Ranges of 64 frames or fewer get none, and crossfade then stays noFade, so
        // readSample never divides by 0.
        X = (E - S) > 64.0 ? std::min ((E - S) * 0.25, Rs * 0.012) : 0.0;
        fadeFrames = std::max (Rs * 0.003, 1.0);
        if (X > 0.0 && s.loop && !s.bounce)
            crossfade = s.reverse ? backwardFade : forwardFade;
        double rate = s.lfoRate;
        if (s.lfoSync)
        {
            // Without a tempo the sync runs at 120 BPM, where one beat lasts 0.5 s and gives 2 Hz.
            const double B = tempo > 0.0 ? juce::jlimit (20.0, 300.0, tempo) : 120.0;
            rate = 1.0 / ((60.0 / B) * lfoDivisionBeats (s.lfoSpeed));
        }
        lfoStep = rate / Ro;
        tuneSemis = (s.fine - s.rootCents) / 100.0;
        // The setting says how far velocity counts: at 0.8, a note of velocity 0.5 plays at 1 -
        // 0.5 * 0.8 = 0.6.
        velocityGain = 1.0f - (1.0f - velocity) * s.velocity;
        // With no key tracking, envelope or LFO on the cutoff the filter's exponent is +0 at every
        // sample (a sum of zeros and +0.0), so the cutoff is the setting's and its skip holds too.
        if (s.filterOn && s.keyTrack == 0.0f && s.filterEnv == 0.0f && s.lfoTarget != 1)
        {
            const double fc = juce::jlimit (20.0, 0.45 * Ro, s.cutoff * 1.0);
            // Must stay the same test as the early return in filterSample, or the run would skip
            // samples that the filter changes.
            filterOpen = s.filterType == 0 && fc >= 19000.0 && s.resonance < 0.02f;
        }
    }

    // E1 is initialised from E, and members are initialised in the order declared here, so E has
    // to stay before it.
    double Rs, Ro, S, E, E1;
    double X; // the loop crossfade's length
    enum
    {
        noFade,
        forwardFade,
        backwardFade
    } crossfade = noFade;
    double fadeFrames; // the end fade's
    double lfoStep, tuneSemis;
    float velocityGain;
    bool filterOpen = false; // the filter on, and skipped at every sample of the run
};

// 1. Envelope; false when the release has ended the voice.
forcedinline bool stepEnvelope (SampleVoice& v, const SamplerSettings& s, const VoiceCoefficients& c) noexcept
{
    // Letting go starts the release from whatever level env has reached, even in mid-attack. A
    // voice let go while env is still 0 ends at this step.
    if (!v.gate && v.stage != 3)
        v.stage = 3;
    switch (v.stage)
    {
    case 0:
        v.env += (1.0f - v.env) * c.attack;
        // The curve only approaches 1, so the attack counts as done at 0.98, about 3.9 time
        // constants after a start from 0.
        if (v.env >= 0.98f)
            v.stage = 1;
        break;
    case 1:
    case 2:
        // Decay and sustain use the same formula, so env keeps closing in on the sustain level;
        // stage 2 only records that it is within 0.02.
        v.env += (s.sustain - v.env) * c.decay;
        if (v.stage == 1 && std::fabs (v.env - s.sustain) < 0.02f)
            v.stage = 2;
        break;
    default:
        v.env += (0.0f - v.env) * (v.quickRelease ? c.quickRelease : c.release);
        if (v.env < 0.001f)
        {
            endVoice (v);
            return false;
        }
        break;
    }
    return true;
}

// 2. First position, 3. limits; false when the voice ran past its end and ends.
forcedinline bool placeInRange (SampleVoice& v, const SamplerSettings& s, const RunConstants& k) noexcept
{
    const double S = k.S, E = k.E, E1 = k.E1, X = k.X;
    // A voice that has not moved yet has no increment: one that ran below a start point of 0
    // backwards is not started again.
    if (v.position < 0.0 && v.increment == 0.0)
    {
        v.position = s.reverse ? E - 1.0 : S;
        v.backward = s.reverse;
    }
    if (s.bounce)
    {
        if (!v.backward && v.position >= E1)
        {
            v.backward = true;
            // The overshoot is mirrored, so the turn keeps its timing: with E1 at 199, a position
            // of 199.4 becomes 198.6. The turn at S below does the same.
            v.position = std::max (E1 - (v.position - E1), S);
        }
        else if (v.backward && v.position < S)
        {
            if (!s.loop)
            {
                endVoice (v);
                return false;
            }
            v.backward = false;
            v.position = std::min (2.0 * S - v.position, E1);
        }
    }
    else if (s.reverse)
    {
        if (v.position < S)
        {
            if (!s.loop)
            {
                endVoice (v);
                return false;
            }
            // The crossfade in readSample has by now moved over to the frames just below E1 and
            // stands at E1 - X, so the jump lands there, less the overshoot.
            v.position = std::max (E1 - X - (S - v.position), S);
        }
    }
    else
    {
        if (v.position < S)
            v.position = S;
        if (v.position >= E)
        {
            if (!s.loop)
            {
                endVoice (v);
                return false;
            }
            // The first X frames were already heard in the crossfade, so the loop resumes after
            // them: with S 0, E 1000 and X 250, a position of 1003.5 becomes 253.5. fmod keeps a
            // large overshoot inside the loop, and the 1.0 keeps its divisor above 0.
            v.position = S + X + std::fmod (v.position - E, std::max (E - S - X, 1.0));
        }
    }
    return true;
}

// 4. Glide, 5. LFO (its value in L), 6. pitch: the read's increment.
forcedinline double stepPitch (SampleVoice& v, const SamplerSettings& s, const RunConstants& k, double W,
                               float& L) noexcept
{
    const double Rs = k.Rs, Ro = k.Ro;
    // The first sample takes the note's pitch at once; otherwise the glide would start from the
    // -1000 mark.
    if (v.pitch < -500.0)
        v.pitch = v.note;
    if (s.glide > 0.001f)
    {
        // A full glide of 1.0 has a time constant of 0.3 s. glideFactor remembers its result by
        // input alone, so it must be given this same function at each call; that holds for every
        // RepeatedValue.
        const double g = v.glideFactor (s.glide * Ro * 0.3, [] (double x) { return std::exp (-1.0 / x); });
        v.pitch += (v.note - v.pitch) * (1.0 - g);
    }
    else
        v.pitch = v.note;

    v.lfoPhase += k.lfoStep;
    if (v.lfoPhase >= 1.0)
        v.lfoPhase -= 1.0;
    L = s.lfoDepth > 0.001f ? (float)std::sin (2.0 * pi * v.lfoPhase) * s.lfoDepth : 0.0f;

    // All terms are semitones. Note 72 on root 60 gives 12, a ratio of 2; a 44100 Hz sample played
    // at 48000 Hz then moves 1.8375 frames per output sample.
    double semis = v.pitch - s.root + s.tune + k.tuneSemis;
    if (s.lfoTarget == 0)
        semis += 2.0 * L;
    return v.pitchRatio (semis, [] (double x) { return std::pow (2.0, x / 12.0); }) * (v.fromRoll ? 1.0 : W) * Rs / Ro;
}

// 7. Which copy, and the read, 8. the loop crossfade, 9. the end fade.
forcedinline float readSample (SampleVoice& v, const SamplerSettings& s, spanread::LevelPair& read,
                               const RunConstants& k, double I) noexcept
{
    const double S = k.S, E = k.E, E1 = k.E1, X = k.X;
    // The levels must be chosen for this increment before any read, including the crossfade's
    // second one.
    read.choose (v, I);
    float x = read.read (v.position);

    if (k.crossfade != RunConstants::noFade)
    {
        if (k.crossfade == RunConstants::forwardFade && v.position >= E - X)
        {
            // d runs from 0 to X while the weight moves from the loop's end to its beginning, so
            // at E only S + X is heard, the very place where placeInRange resumes.
            const double d = v.position - (E - X);
            const float y = read.read (S + d);
            const float a = (float)(d / X);
            x = y * a + x * (1.0f - a);
        }
        else if (k.crossfade == RunConstants::backwardFade && v.position < S + X)
        {
            const double d = S + X - v.position;
            const float y = read.read (E1 - d);
            const float a = (float)(d / X);
            x = y * a + x * (1.0f - a);
        }
    }

    // Before the point where the voice ends (the forward half of back and forth has none).
    if (!s.loop && !(s.bounce && !v.backward))
    {
        // Counts the frames left in the direction of travel. At 48000 Hz the fade is 144 frames
        // long, so 36 frames before the end the gain is 0.25.
        const double g = (s.reverse || s.bounce) ? v.position - S : E - v.position;
        x *= (float)juce::jlimit (0.0, 1.0, g / k.fadeFrames);
    }
    return x;
}

// 10. Tone, 11. drive.
forcedinline float toneAndDrive (SampleVoice& v, const SamplerSettings& s, const RunConstants& k, float x) noexcept
{
    const double Ro = k.Ro;
    if (s.tone > 0.001f && v.velocity < 0.999f)
    {
        // Softer notes get a lower cutoff, by up to 5 octaves: tone 1 and velocity 0.5 give 18000
        // * 2^-2.5, about 3180 Hz. The two one-pole low-passes below run in series.
        const double fc = std::min (0.45 * Ro, 18000.0 * v.toneCut (-5.0 * s.tone * (1.0 - v.velocity),
                                                                    [] (double e) { return std::pow (2.0, e); }));
        const float a = (float)(1.0 - v.toneCoefficient (-2.0 * pi * fc / Ro, [] (double e) { return std::exp (e); }));
        v.toneState[0] += (x - v.toneState[0]) * a;
        v.toneState[1] += (v.toneState[0] - v.toneState[1]) * a;
        x = v.toneState[1];
    }

    if (s.drive > 0.001f)
    {
        const float K = 8.0f * s.drive + 1.0f;
        // Dividing by tanh(K) keeps an input of 1 at 1, whatever the drive; quieter input is
        // raised.
        x = std::tanh (K * x) / (float)v.driveScale (K, [] (double y) { return (double)std::tanh ((float)y); });
    }
    return x;
}

// 12. Filter.
forcedinline float filterSample (SampleVoice& v, const SamplerSettings& s, const RunConstants& k, float x,
                                 float L) noexcept
{
    const double Ro = k.Ro;
    // The exponent is in octaves, so this needs the env and pitch already stepped for this sample.
    // filterEnv 0.5 at env 0.8 adds 2 octaves, taking a cutoff of 500 to 2000 Hz.
    double fc = s.cutoff * v.cutoffRatio (s.keyTrack * (v.pitch - 60.0) / 12.0 + s.filterEnv * 5.0 * v.env +
                                              (s.lfoTarget == 1 ? 3.0 * L : 0.0),
                                          [] (double e) { return std::pow (2.0, e); });
    // The upper limit keeps the tangent's argument at or below 0.45 pi, short of its pole at pi /
    // 2.
    fc = juce::jlimit (20.0, 0.45 * Ro, fc);
    if (s.filterType == 0 && fc >= 19000.0 && s.resonance < 0.02f)
        return x;
    const double g = v.cutoffTan (pi * fc / Ro, [] (double e) { return std::tan (e); });
    // K is the damping, from 2 without resonance down to 0.04 at full; it stays above 0.
    const double K = 2.0 - 1.96 * s.resonance;
    const double a1 = 1.0 / (1.0 + g * (g + K)), a2 = g * a1, a3 = g * a2;
    const int stages = s.slope == 1 ? 2 : 1;
    double u = x;
    for (int st = 0; st < stages; ++st)
    {
        // Each stage has its own pair of integrator states, and u carries the first stage's output
        // into the second. b is the band-pass and l the low-pass output, from which the other
        // types are formed.
        float& s1 = v.filterState[st * 2];
        float& s2 = v.filterState[st * 2 + 1];
        const double d = u - s2;
        const double b = a1 * s1 + a2 * d;
        const double l = s2 + a2 * s1 + a3 * d;
        s1 = (float)(2.0 * b - s1);
        s2 = (float)(2.0 * l - s2);
        switch (s.filterType)
        {
        case 1:
            u = u - K * b - l;
            break;
        case 2:
            u = b;
            break;
        case 3:
            u = u - K * b;
            break;
        default:
            u = l;
            break;
        }
    }
    return (float)u;
}

// One output sample of the voice: the steps above, in their order, for every sample.
forcedinline float voiceStep (SampleVoice& v, const SamplerSettings& s, spanread::LevelPair& read,
                              const RunConstants& k, const VoiceCoefficients& c, double W) noexcept
{
    // A voice that ends in either step gives silence for this sample and is not read again.
    if (!stepEnvelope (v, s, c) || !placeInRange (v, s, k))
        return 0.0f;
    float L = 0.0f;
    const double I = stepPitch (v, s, k, W, L);
    float x = readSample (v, s, read, k, I);
    x = toneAndDrive (v, s, k, x);
    if (s.filterOn && !k.filterOpen)
        x = filterSample (v, s, k, x, L);

    // 13. Gain.
    const float T = s.lfoTarget == 2 ? 1.0f - 0.5f * s.lfoDepth + 0.5f * L : 1.0f;
    // The level LFO only lowers the gain: at depth 0.4, L swings by 0.4 and T moves between 0.6
    // and 1.
    const float out = x * v.env * k.velocityGain * T;

    // 14. Advance.
    const bool back = s.bounce ? v.backward : s.reverse;
    // Advancing after the read lets the first sample sound at the start position. A stored
    // increment other than 0 also tells placeInRange that the voice has started.
    v.increment = back ? -I : I;
    v.position += v.increment;
    return out;
}
} // namespace

SampleSpan::SampleSpan (const SampleSource& source) noexcept
{
    // Leaves playable false and level 0 without a buffer, so a voice must not be rendered from
    // such a span.
    if (source.sample == nullptr)
        return;
    rate = source.rate;
    playable = source.playable();
    channels = std::max (1, source.sample->getNumChannels());
    copyCount = std::max (0, std::min (source.copyCount, SampleSource::maxCopies));
    for (int k = 0; k <= copyCount; ++k)
    {
        const auto* b = k == 0 ? source.sample : source.copies[k - 1];
        auto& level = levels[k];
        level.buffer = b;
        level.channels = b->getArrayOfReadPointers();
        level.frames = b->getNumSamples();
        const double step = (double)(1 << k);
        level.scale = 1.0 / step;
        // With 1000 frames in copy 1, low is 2 and high 1996, so the four points stay within
        // frames 0 to 999. A buffer that fails the test keeps its empty range and goes through the
        // clamped readBuffer.
        if (b->getNumChannels() >= channels && level.frames > 3)
        {
            level.low = step;
            level.high = (double)(level.frames - 2) * step;
        }
    }
}

// Builds the span, level choice and constants anew for its single sample, work that renderVoiceRun
// does once for a whole run.
float renderVoiceSample (SampleVoice& v, const SamplerSettings& s, const SampleSource& src, double Ro,
                         const VoiceCoefficients& c, double W, double tempo) noexcept
{
    const SampleSpan span (src);
    spanread::LevelPair read (span);
    return voiceStep (v, s, read, RunConstants (s, c, span.rate, Ro, tempo, v.velocity), c, W);
}

void renderVoiceRun (SampleVoice& voice, const SamplerSettings& settings, const SampleSpan& span, double Ro,
                     const VoiceCoefficients& coefficients, const double* W, double tempo, float* mix, int n) noexcept
{
    // Local copies: a store to the mix cannot then be taken to change the voice or the settings.
    SampleVoice v = voice;
    const SamplerSettings s = settings;
    const VoiceCoefficients c = coefficients;
    spanread::LevelPair read (span);
    const RunConstants k (s, c, span.rate, Ro, tempo, v.velocity);
    // Stops once the voice has ended; the rest of mix stays as it was.
    for (int i = 0; i < n && v.active; ++i)
        mix[i] += voiceStep (v, s, read, k, c, W != nullptr ? W[i] : 1.0);
    // The caller's voice changes only here, after the whole run.
    voice = v;
}
