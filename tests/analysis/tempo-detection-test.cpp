#include "analysis/tempo-detection.h"

#include "analysis-fixtures.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 44100.0;

// A loop of short clicks, one every beatSeconds, cut to totalSeconds; made with sox.
juce::AudioBuffer<float> soxClicks (const rig::TempFolder& folder, double beatSeconds, int clicks, double totalSeconds)
{
    const auto beat = folder / "beat.wav";
    const auto loop = folder / "loop.wav";
    const bool made =
        fixtures::run ({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", beat.getFullPathName(), "synth", "0.004",
                        "sine", "1500", "pad", "0", juce::String (beatSeconds - 0.004, 6)}) &&
        fixtures::run ({"sox", beat.getFullPathName(), loop.getFullPathName(), "repeat", juce::String (clicks - 1),
                        "pad", "0", juce::String (totalSeconds, 6), "trim", "0", juce::String (totalSeconds, 6)});
    double r = 0.0;
    return made ? fixtures::readSound (loop, r) : juce::AudioBuffer<float>();
}

// A steady drum loop: kick on every beat and closed hat on the eighths. Each voice is one sox synth; the bar is mixed
// and repeated by sox.
juce::File soxDrumLoop (const rig::TempFolder& folder, double bpm, int bars)
{
    const double beat = 60.0 / bpm;
    const auto bar = 4.0 * beat;
    auto voice = [&] (const juce::String& name, const juce::StringArray& synth, double at)
    {
        auto file = folder / (name + ".wav");
        juce::StringArray args{"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", file.getFullPathName(), "synth"};
        args.addArray (synth);
        args.addArray ({"pad", juce::String (at, 6), juce::String (bar, 6), "trim", "0", juce::String (bar, 6)});
        return fixtures::run (args) ? file.getFullPathName() : juce::String();
    };
    juce::StringArray mix{"sox", "-m"};
    for (int b = 0; b < 4; ++b)
    {
        mix.add (voice ("kick" + juce::String (b), {"0.12", "sine", "120-45", "fade", "0", "0.12", "0.1"}, b * beat));
        for (int h = 0; h < 2; ++h)
            mix.add (
                voice ("hat" + juce::String (b * 2 + h),
                       {"0.02", "noise", "highpass", "7000", "vol", "0.5", "fade", "0", "0.02", "0.018", "vol", "0.3"},
                       (b + 0.5 * h) * beat));
    }
    const auto barFile = folder / "bar.wav";
    const auto loop = folder / ("drums-" + juce::String (bpm) + ".wav");
    // sox divides each input of a mix by their number: normalise the bar again.
    mix.addArray ({barFile.getFullPathName(), "norm", "-1"});
    if (!fixtures::run (mix) ||
        !fixtures::run ({"sox", barFile.getFullPathName(), loop.getFullPathName(), "repeat", juce::String (bars - 1)}))
        return {};
    return loop;
}

double whole (const juce::AudioBuffer<float>& audio, double r = rate)
{
    return detectClipTempo (audio, r, 0, audio.getNumSamples());
}
} // namespace

TEST (TempoDetection, ClickLoopsSnapToBarsAndRefuseTooFewOnsets)
{
    ASSERT_TRUE (rig::hasProgram ("sox"));
    rig::TempFolder folder;

    // 8.000 s at 119.5 BPM holds four bars of 120.
    const auto loop = soxClicks (folder, 60.0 / 119.5, 16, 8.0);
    ASSERT_EQ (loop.getNumSamples(), 8 * 44100);
    EXPECT_EQ (whole (loop), 120.0);

    // Of a 30 s range only the middle 20 s are read, so the range's length does not snap the tempo.
    const auto longLoop = soxClicks (folder, 60.0 / 119.5, 60, 30.0);
    ASSERT_EQ (longLoop.getNumSamples(), 30 * 44100);
    EXPECT_NEAR (whole (longLoop), 119.5, 0.05);
    EXPECT_EQ (detectTempo (longLoop, rate, 0, 8 * 44100, 20.0), 120.0);

    // Three clicks are too few onsets; silence has none.
    const auto three = soxClicks (folder, 1.0, 3, 4.0);
    ASSERT_GT (three.getNumSamples(), 0);
    EXPECT_EQ (whole (three), 0.0);
    juce::AudioBuffer<float> silence (2, 5 * 44100);
    silence.clear();
    EXPECT_EQ (whole (silence), 0.0);
}

TEST (TempoDetection, TwoBeatClipReadsAsOneBar)
{
    ASSERT_TRUE (rig::hasProgram ("sox"));
    rig::TempFolder folder;
    // Beats of 0.75 s (80 BPM): a click with two softer ones 0.15 s and 0.3 s after it.
    juce::StringArray mix{"sox", "-m"};
    int i = 0;
    for (auto [at, gain] : {std::pair{0.0, 1.0}, {0.15, 0.5}, {0.3, 0.5}})
    {
        const auto click = folder / ("click" + juce::String (i++) + ".wav");
        ASSERT_TRUE (fixtures::run ({"sox",
                                     "-n",
                                     "-r",
                                     "44100",
                                     "-c",
                                     "1",
                                     "-b",
                                     "16",
                                     click.getFullPathName(),
                                     "synth",
                                     "0.004",
                                     "sine",
                                     "1500",
                                     "vol",
                                     juce::String (gain),
                                     "pad",
                                     juce::String (at),
                                     "1.5",
                                     "trim",
                                     "0",
                                     "0.75"}));
        mix.add (click.getFullPathName());
    }
    const auto beat = folder / "beat.wav";
    mix.addArray ({beat.getFullPathName(), "norm", "-1"});
    ASSERT_TRUE (fixtures::run (mix));
    const auto clip = folder / "clip.wav";
    ASSERT_TRUE (fixtures::run ({"sox", beat.getFullPathName(), clip.getFullPathName(), "repeat", "1"}));
    double r = 0.0;
    const auto audio = fixtures::readSound (clip, r);
    ASSERT_EQ (audio.getNumSamples(), 66150);
    EXPECT_EQ (whole (audio), 160.0);
}

TEST (TempoDetection, GuardsOnRateAndLength)
{
    rig::TempFolder folder;
    ASSERT_TRUE (rig::hasProgram ("sox"));
    const auto loop = soxClicks (folder, 0.5, 10, 5.0);
    ASSERT_GT (loop.getNumSamples(), 0);
    EXPECT_EQ (whole (loop, 3999.0), 0.0);
    EXPECT_EQ (whole (loop, 1000001.0), 0.0);
    EXPECT_EQ (detectClipTempo (loop, rate, 0, 43658), 0.0); // 0.99 s
    EXPECT_EQ (detectClipTempo (loop, rate, 10, 5), 0.0);
    EXPECT_EQ (detectClipTempo (juce::AudioBuffer<float>(), rate, 0, 100), 0.0);
    // Clicks only in the first third of the excerpt are not a tempo.
    juce::AudioBuffer<float> early (1, 15 * 44100);
    early.clear();
    early.copyFrom (0, 0, loop, 0, 0, 5 * 44100);
    EXPECT_EQ (whole (early), 0.0);
}

TEST (TempoDetection, DrumLoopsAgreeWithAubio)
{
    if (!rig::hasProgram ("aubio"))
        GTEST_SKIP() << "aubio (Debian package aubio-tools) is not installed: the drum loops are not compared.";
    ASSERT_TRUE (rig::hasProgram ("sox"));
    rig::TempFolder folder;
    // From 96 up: aubio 0.4.9 reads this loop at 90 BPM as 94.4.
    for (double bpm : {96.0, 100.0, 108.0, 112.0, 120.0, 124.0, 128.0, 140.0})
    {
        SCOPED_TRACE (bpm);
        const auto file = soxDrumLoop (folder, bpm, 16);
        ASSERT_TRUE (file.existsAsFile());
        juce::String out;
        ASSERT_TRUE (fixtures::run ({"aubio", "tempo", file.getFullPathName()}, &out));
        const double theirs = out.upToFirstOccurrenceOf ("bpm", false, false).trim().getDoubleValue();
        double r = 0.0;
        const auto audio = fixtures::readSound (file, r);
        const double ours = detectTempo (audio, r, 0, audio.getNumSamples(), 60.0);
        EXPECT_NEAR (ours, theirs, 1.0) << "aubio said " << out;
        EXPECT_NEAR (ours, bpm, 1.0);
    }
}

namespace
{
// The quick and the full reading of a sound file, and aubio's beside them ("not run" without it).
struct TempoReadings
{
    double quick = 0.0, full = 0.0;
    juce::String aubio = "not run";
    bool read = false;
};

TempoReadings readTempos (const juce::File& file, bool withAubio)
{
    TempoReadings readings;
    double r = 0.0;
    const auto audio = fixtures::readSound (file, r);
    if (audio.getNumSamples() == 0)
        return readings;
    readings.read = true;
    readings.quick = detectTempo (audio, r, 0, audio.getNumSamples(), 20.0);
    readings.full = detectTempo (audio, r, 0, audio.getNumSamples(), fullTempoReadingSeconds);
    if (withAubio && fixtures::run ({"aubio", "tempo", file.getFullPathName()}, &readings.aubio))
        readings.aubio = readings.aubio.trim();
    return readings;
}
} // namespace

namespace
{
// Humanised grooves (timing and velocity spread, fills, ghost notes, a held pad) under white or
// pink noise at a signal-to-noise ratio, and sounds with no steady pulse, written by numpy as
// 16-bit WAVs: one argument per file, "name:kind:bpm:snr:colour:seed:seconds".
constexpr const char* grooveScript = R"(
import sys, wave, numpy as np
rate = 44100
def write(path, x):
    x = 0.8 * x / max(1e-9, np.max(np.abs(x))) if np.max(np.abs(x)) > 0 else x
    w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    s = np.clip(x * 32767, -32768, 32767).astype(np.int16); w.writeframes(np.stack([s, s], 1).tobytes()); w.close()
for spec in sys.argv[1:]:
    path, kind, bpm, snr, colour, seed, seconds = spec.split(':'); bpm = float(bpm); snr = float(snr)
    rng = np.random.default_rng(int(seed)); seconds = float(seconds); n = int(seconds * rate)
    def env(m, k): return np.exp(-np.arange(m) / rate * k)
    def kick():
        m = int(0.3 * rate); t = np.arange(m) / rate
        return np.sin(2 * np.pi * np.cumsum(45 + 80 * np.exp(-t * 25)) / rate) * env(m, 7)
    def snare():
        m = int(0.22 * rate); t = np.arange(m) / rate
        return (0.7 * rng.uniform(-1, 1, m) + 0.4 * np.sin(2 * np.pi * 185 * t)) * env(m, 16)
    def hat(open_=False):
        m = int((0.25 if open_ else 0.06) * rate)
        return 0.5 * np.diff(np.concatenate([[0], rng.uniform(-1, 1, m)])) * env(m, 9 if open_ else 55)
    def rim():
        m = int(0.05 * rate); t = np.arange(m) / rate
        return (np.sin(2 * np.pi * 1650 * t) + 0.4 * rng.uniform(-1, 1, m)) * env(m, 90)
    def shaker():
        m = int(0.08 * rate); t = np.arange(m) / rate
        return 0.4 * np.diff(np.concatenate([[0], rng.uniform(-1, 1, m)])) * np.sin(np.pi * t / (m / rate))
    def pluck(f, m):
        t = np.arange(m) / rate
        return sum(np.sin(2 * np.pi * f * h * t) / h ** 1.3 for h in range(1, 7)) * env(m, 3)
    def hum(ms): return rng.normal(0, ms / 1000)
    def vel(v, spread=0.25): return max(0.05, v * (1 + rng.normal(0, spread)))
    x = np.zeros(n)
    def place(y, at, g):
        i = int(at * rate)
        if 0 <= i < n:
            m = min(len(y), n - i); x[i:i + m] += g * y[:m]
    if kind in ('funk', 'bossa', 'poly'):
        beat = 60.0 / bpm
        for b in range(int(seconds / (4 * beat)) + 1):
            t0 = b * 4 * beat
            if kind == 'funk':
                for s in range(16):
                    if rng.random() < 0.85: place(hat(s == 6 and b % 2), t0 + s * beat / 4 + hum(8), vel(0.3 if s % 2 else 0.45))
                for s in ([0, 3, 8, 10] if b % 2 == 0 else [0, 7, 10, 13]): place(kick(), t0 + s * beat / 4 + hum(6), vel(0.9, 0.15))
                for s in ([4, 12] if b % 4 != 3 else [4, 9, 11, 12, 14, 15]): place(snare(), t0 + s * beat / 4 + hum(6), vel(0.8, 0.2))
                for s in [2, 7, 15]:
                    if rng.random() < 0.6: place(snare(), t0 + s * beat / 4 + hum(8), vel(0.15, 0.4))
                for s, f in [(0, 55), (3, 55), (5, 65.4), (8, 73.4), (10, 55), (11, 61.7), (14, 82.4)]:
                    place(pluck(f, int(beat / 3 * rate)), t0 + s * beat / 4 + hum(10), vel(0.5))
            elif kind == 'poly':
                # A tresillo kick (3 + 3 + 2 sixteenths, twice a bar) under a rim on every sixth
                # sixteenth, across the bar line, for two bars: threes against the fours of the beat.
                for s in [0, 3, 6, 8, 11, 14]: place(kick(), t0 + s * beat / 4 + hum(7), vel(0.55 if s % 4 else 0.8, 0.2))
                for s in ([0, 6, 12] if b % 2 == 0 else [2, 8, 14]): place(rim(), t0 + s * beat / 4 + hum(9), vel(0.5, 0.3))
                for s in range(16): place(shaker(), t0 + s * beat / 4 + hum(10), 0.3 * vel(0.2 if s % 2 else 0.3, 0.35))
            else:
                for s in [0, 3, 4, 7, 8, 11, 12, 15]: place(kick(), t0 + s * beat / 4 + hum(7), vel(0.55 if s % 4 else 0.8, 0.2))
                for s in ([0, 3, 6, 10, 13] if b % 2 == 0 else [4, 8, 14]): place(rim(), t0 + s * beat / 4 + hum(9), vel(0.5, 0.3))
                for s in range(16): place(shaker(), t0 + s * beat / 4 + hum(10), vel(0.2 if s % 2 else 0.3, 0.35))
        t = np.arange(n) / rate
        x += 0.08 * np.sin(2 * np.pi * 220 * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.07 * t)) + 0.05 * np.sin(2 * np.pi * 329.6 * t + 1)
    elif kind == 'free':
        # Notes at random times (exponential gaps), each its own length and decay.
        t = 0.0
        while True:
            t += rng.exponential(0.35); i = int(t * rate); m = min(n - i, int(rate * rng.uniform(0.2, 1.2)))
            if m <= 0: break
            tt = np.arange(m) / rate; f = 110 * 2 ** (rng.integers(0, 36) / 12)
            x[i:i + m] += rng.uniform(0.3, 1.0) * sum(np.sin(2 * np.pi * f * h * tt) / h for h in range(1, 6)) * np.exp(-tt * rng.uniform(2, 8))
    elif kind == 'dc':
        x[:] = 0.5
    if colour != 'none':
        noise = rng.standard_normal(n)
        if colour == 'pink':
            spectrum = np.fft.rfft(noise); f = np.arange(len(spectrum)); f[0] = 1
            noise = np.fft.irfft(spectrum / np.sqrt(f), n)
        signal = np.mean(x ** 2)
        x = x + noise * (np.sqrt(signal / np.mean(noise ** 2) / 10 ** (snr / 10)) if signal > 0 else 0.3 / np.std(noise))
    write(path, x)
)";
} // namespace

// A groove whose pulse stands out under noise reads its tempo even where its beat lag scores
// low; noise, silence, DC and notes in free time read none, where aubio names a tempo for each.
// Threes against the fours of a beat (a rim every sixth sixteenth over a tresillo kick) leave
// peaks at 2/3 and 4/3 of it, and no reading names them. The quick reading of a longer groove
// names only a tempo that the full reading bears out.
TEST (TempoDetection, NoisyGroovesReadTheirPulseAndPulselessSoundReadsNone)
{
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
    struct Case
    {
        const char* name;
        const char* kind;
        double bpm;
        double snr;
        const char* colour;
        int seed;
        double expected;     // 0: no tempo
        bool orNone = false; // no tempo is right too
        int seconds = 20;
    };
    const Case cases[] = {
        {"funk-98-white15", "funk", 98, 15, "white", 7, 98},
        {"funk-98-white10", "funk", 98, 10, "white", 7, 98},
        {"funk-98-pink6", "funk", 98, 6, "pink", 9, 98},
        {"funk-104-pink12", "funk", 104, 12, "pink", 9, 104},
        {"bossa-126-white12", "bossa", 126, 12, "white", 9, 126},
        {"threes-132-pink10", "poly", 132, 10, "pink", 1, 132, true},
        {"bossa-132-pink10-60s", "bossa", 132, 10, "pink", 3, 132, true, 60},
        {"bossa-132-pink10-60s-b", "bossa", 132, 10, "pink", 4, 132, true, 60},
        {"white-noise", "none", 0, 0, "white", 3, 0},
        {"pink-noise", "none", 0, 0, "pink", 4, 0},
        {"silence", "none", 0, 0, "none", 1, 0},
        {"dc", "dc", 0, 0, "none", 1, 0},
        {"free-notes", "free", 0, 30, "white", 100, 0},
        {"free-notes-noisy", "free", 0, 10, "pink", 104, 0},
    };
    rig::TempFolder folder;
    juce::StringArray args{"/usr/bin/python3", "-c", grooveScript};
    for (const auto& c : cases)
        args.add ((folder / (juce::String (c.name) + ".wav")).getFullPathName() + ":" + c.kind + ":" +
                  juce::String (c.bpm) + ":" + juce::String (c.snr) + ":" + c.colour + ":" + juce::String (c.seed) +
                  ":" + juce::String (c.seconds));
    juce::String output;
    if (!fixtures::run (args, &output))
        GTEST_SKIP() << "numpy could not make the grooves: " << output;

    const bool withAubio = rig::hasProgram ("aubio");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [quick, full, theirs, read] = readTempos (folder / (juce::String (c.name) + ".wav"), withAubio);
        ASSERT_TRUE (read);
        std::printf ("%-22s ours %6.2f / %6.2f  aubio %s\n", c.name, quick, full, theirs.toRawUTF8());
        for (const double reading : {quick, full})
            EXPECT_TRUE (reading == c.expected || (c.orNone && reading == 0.0)) << reading;
        EXPECT_TRUE (quick == 0.0 || quick == full) << quick << " where the full reading says " << full;
    }
}

namespace
{
// Grooves of other styles than the ones above (house, a reggae one-drop, swung hip-hop, samba,
// a bossa with its son clave, a triplet shuffle, funk), each with a bass line and a held chord,
// under white, pink or brown noise at a signal-to-noise ratio in dB; notes in free time (a
// rubato whose spacing drifts note by note, and notes at random gaps); brown noise alone; a DC
// offset. Written by numpy as 16-bit WAVs: one argument per file,
// "path:style:bpm:snr:colour:seconds:seed".
constexpr const char* otherGroovesScript = R"(
import numpy as np, wave, sys
rate = 44100
def write(path, x):
    peak = np.max(np.abs(x)); x = 0.85 * x / peak if peak > 0 else x
    s = np.clip(x * 32767, -32768, 32767).astype(np.int16)
    w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(np.stack([s, s], 1).tobytes()); w.close()
def noise(kind, n, rng):
    w = rng.standard_normal(n)
    if kind == 'white': return w
    sp = np.fft.rfft(w); f = np.arange(len(sp)).astype(float); f[0] = 1
    return np.fft.irfft(sp / (np.sqrt(f) if kind == 'pink' else f), n)
def onepole_hp(x, a=0.95):
    y = np.zeros_like(x); p = 0.0; px = 0.0
    for i in range(len(x)): p = a * (p + x[i] - px); px = x[i]; y[i] = p
    return y
def make(style, bpm, seconds, rng):
    n = int(seconds * rate); x = np.zeros(n); beat = 60.0 / bpm
    hpn = onepole_hp(rng.uniform(-1, 1, int(0.3 * rate)), 0.9)
    def kick(g):
        m = int(0.25 * rate); t = np.arange(m) / rate
        return g * np.sin(2*np.pi*(50*t + 60/18*(1-np.exp(-18*t)))) * np.exp(-t*9)
    def snare(g):
        m = int(0.18 * rate); t = np.arange(m) / rate
        return g * (0.8 * hpn[:m] * np.exp(-t*20) + 0.3*np.sin(2*np.pi*200*t)*np.exp(-t*30))
    def hat(g, long=False):
        m = int((0.2 if long else 0.04) * rate); t = np.arange(m) / rate
        return g * 0.4 * hpn[:m] * np.exp(-t*(12 if long else 70))
    def clave(g):
        m = int(0.04*rate); t = np.arange(m)/rate; return g*np.sin(2*np.pi*2400*t)*np.exp(-t*120)
    def bass(f, d, g):
        m = int(d*rate); t = np.arange(m)/rate
        return g * (np.sin(2*np.pi*f*t) + 0.3*np.sin(4*np.pi*f*t)) * np.exp(-t*2.5)
    def at(y, when, jitter=0.006):
        i = int((when + rng.normal(0, jitter)) * rate)
        if 0 <= i < n: m = min(len(y), n-i); x[i:i+m] += y[:m]
    v = lambda g, s=0.2: max(0.05, g * (1 + rng.normal(0, s)))
    roots = [55, 73.4, 65.4, 49]
    bars = int(seconds / (4*beat)) + 1
    for b in range(bars):
        t0 = b * 4 * beat; r = roots[(b // 2) % 4]
        if style == 'house':
            for k in range(4): at(kick(v(1, .1)), t0 + k*beat)
            for k in range(4): at(hat(v(.5), True), t0 + k*beat + beat/2)
            for k in (1, 3): at(snare(v(.6)), t0 + k*beat)
            for k in range(8): at(bass(r*2, beat/2.2, v(.3)), t0 + k*beat/2 + beat/4)
        elif style == 'onedrop':
            sw = 0.62
            for k in range(4):
                at(hat(v(.35)), t0 + k*beat); at(hat(v(.25)), t0 + k*beat + sw*beat)
            at(kick(v(1)), t0 + 2*beat); at(snare(v(.8)), t0 + 2*beat)
            for k in (0, 1.5, 2.5): at(bass(r, beat*0.9, v(.5)), t0 + k*beat)
        elif style == 'hiphop':
            sw = 0.6
            for k in range(8): at(hat(v(.3)), t0 + (k//2)*beat + (k%2)*sw*beat)
            for k in (0, 1.75, 2.5): at(kick(v(.9)), t0 + k*beat)
            for k in (1, 3): at(snare(v(.9)), t0 + k*beat)
        elif style == 'samba':
            for k in range(16): at(hat(v(.25 if k % 4 else .4)), t0 + k*beat/4, 0.004)
            at(kick(v(.5)), t0); at(kick(v(1)), t0 + beat); at(kick(v(.5)), t0 + 2*beat); at(kick(v(1)), t0 + 3*beat)
            for k in (0, 3, 6, 10, 12): at(clave(v(.5)), t0 + k*beat/4)
        elif style == 'bossa':
            # Son-like clave over two bars (3 + 3 + 4 / 2 + 4), the kick's dotted pattern, shaker sixteenths.
            for k in ([0, 3, 6, 10, 13] if b % 2 == 0 else [4, 8, 14]): at(clave(v(.6)), t0 + k*beat/4)
            for k in (0, 1.5, 2, 3.5): at(kick(v(.7)), t0 + k*beat)
            for k in range(16): at(hat(v(.15 if k % 2 else .22)), t0 + k*beat/4)
            for k, f in ((0, r), (1.5, r*1.5), (2, r), (3.5, r*1.5)): at(bass(f, beat*1.2, v(.35)), t0 + k*beat)
        elif style == 'shuffle':
            for k in range(4):
                at(hat(v(.35)), t0 + k*beat); at(hat(v(.25)), t0 + k*beat + 2*beat/3)
            for k in (0, 2): at(kick(v(.9)), t0 + k*beat)
            for k in (1, 3): at(snare(v(.8)), t0 + k*beat)
        elif style == 'funk':
            for k in range(16):
                if rng.random() < 0.9: at(hat(v(.3 if k % 2 else .4)), t0 + k*beat/4, 0.004)
            for k in ([0, 6, 10] if b % 2 else [0, 3, 10, 11]): at(kick(v(.9)), t0 + k*beat/4)
            for k in (4, 12): at(snare(v(.9)), t0 + k*beat/4)
            for k in (7, 9, 15):
                if rng.random() < .5: at(snare(v(.2)), t0 + k*beat/4)
    t = np.arange(n) / rate
    x += 0.05 * np.sin(2*np.pi*196*t) + 0.04*np.sin(2*np.pi*246.9*t + 1) + 0.04*np.sin(2*np.pi*293.7*t)
    return x
def waltz(bpm, seconds, rng):
    # Bass and kick on every downbeat, a chord and a hat on the two other beats; through the middle
    # 22 s they fall to a seventh and a note on the half bar stands out instead.
    n = int(seconds * rate); x = np.zeros(n); beat = 60.0 / bpm; middle = ((seconds - 22) / 2, (seconds + 22) / 2)
    def note(f, d, g, decay, partials):
        m = int(d * rate); t = np.arange(m) / rate
        return g * sum(np.sin(2*np.pi*f*h*t) / h for h in range(1, partials + 1)) * np.exp(-t / decay)
    def at(y, when):
        i = int((when + rng.normal(0, 0.006)) * rate)
        if 0 <= i < n: m = min(len(y), n-i); x[i:i+m] += y[:m]
    roots = [98.0, 146.8, 164.8, 130.8]
    hat = np.diff(rng.standard_normal(int(0.05*rate) + 1)) * np.exp(-np.arange(int(0.05*rate))/rate/0.015)
    for b in range(int(seconds / (3*beat)) + 1):
        t0 = b * 3 * beat; r = roots[b % 4]; soft = 0.15 if middle[0] <= t0 < middle[1] else 1.0
        at(note(r, beat*0.9, 0.8, 0.35, 4), t0)
        m = int(0.3 * rate); t = np.arange(m) / rate
        at(0.7 * np.sin(2*np.pi*np.cumsum(50 + 100*np.exp(-t/0.04))/rate) * np.exp(-t/0.12), t0)
        for k in (1, 2):
            for f in (2*r, 2*r*1.26, 2*r*1.5): at(note(f, beat*0.5, 0.15*soft, 0.12, 5), t0 + k*beat)
            at(0.1 * soft * hat, t0 + k*beat)
        if soft < 1: at(note(4*r*1.26, beat*0.45, 0.25, 0.2, 2), t0 + 1.5*beat)
    return x
def free(kind, n, rng):
    # Notes in free time: a rubato whose spacing drifts note by note, or struck at random gaps.
    x = np.zeros(n); t = 0.0; gap = 0.4
    while t < n / rate - 1:
        gap = gap * np.exp(rng.normal(0, 0.35)) if kind == 'rubato' else rng.exponential(0.45)
        if kind == 'rubato': gap = 0.12 ** 2 / gap if gap < 0.12 else 1.5 ** 2 / gap if gap > 1.5 else gap  # bounced off the limits, never held at one
        t += gap; i = int(t * rate); m = min(n - i, int(rate * rng.uniform(0.3, 1.0)))
        if m <= 0: break
        tt = np.arange(m) / rate; f = 196 * 2 ** (rng.integers(0, 24) / 12)
        x[i:i+m] += rng.uniform(0.3, 1) * sum(np.sin(2*np.pi*f*h*tt) / h for h in range(1, 6)) * np.exp(-tt * rng.uniform(2, 6))
    return x
for spec in sys.argv[1:]:
    path, style, bpm, snr, colour, seconds, seed = spec.split(':')
    rng = np.random.default_rng(int(seed)); n = int(float(seconds) * rate)
    if style in ('rubato', 'random'): x = free(style, n, rng)
    elif style == 'waltz': x = waltz(float(bpm), float(seconds), rng)
    elif style == 'dc': x = np.full(n, 0.4)
    elif style == 'none': x = np.zeros(n)
    else: x = make(style, float(bpm), float(seconds), rng)
    if colour != 'none':
        nz = noise(colour, n, rng)
        x = x + nz * (np.sqrt(np.mean(x ** 2) / np.mean(nz ** 2) / 10 ** (float(snr) / 10)) if np.mean(x ** 2) > 0 else 1)
    write(path, x)
)";

// The readings of grooves that otherGroovesScript makes, against what each should read.
struct GrooveCase
{
    const char* spec; // style:bpm:snr:colour:seconds:seed
    double quick, full;
};

void expectGrooveReadings (const std::vector<GrooveCase>& cases)
{
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
    rig::TempFolder folder;
    juce::StringArray args{"/usr/bin/python3", "-c", otherGroovesScript};
    for (size_t i = 0; i < cases.size(); ++i)
        args.add ((folder / ("groove-" + juce::String ((int)i) + ".wav")).getFullPathName() + ":" + cases[i].spec);
    juce::String output;
    if (!fixtures::run (args, &output))
        GTEST_SKIP() << "numpy could not make the grooves: " << output;

    const bool withAubio = rig::hasProgram ("aubio");
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.spec);
        const auto [quick, full, theirs, read] =
            readTempos (folder / ("groove-" + juce::String ((int)i) + ".wav"), withAubio);
        ASSERT_TRUE (read);
        std::printf ("%-26s ours %6.2f / %6.2f  aubio %s\n", c.spec, quick, full, theirs.toRawUTF8());
        EXPECT_EQ (quick, c.quick);
        EXPECT_EQ (full, c.full);
        EXPECT_TRUE (quick == 0.0 || quick == full) << quick << " where the full reading says " << full;
    }
}
} // namespace

// Grooves of other styles under noise read their beat, never a tempo 2:3 or 3:4 to it, and
// sounds without a pulse read none; aubio's readings stand beside. The quick reading of part of
// a longer groove that holds the beat and its half nearly alike leaves the choice to the full
// reading: here the middle 20 s of the bossa hold 70 a hair above 140, the whole 40 s the other
// way round.
TEST (TempoDetection, GroovesOfOtherStylesReadTheirBeatAndAQuickTossUpWaits)
{
    expectGrooveReadings ({
        {"bossa:140:8:pink:40:31", 0, 140},
        {"bossa:132:10:pink:20:3", 132, 132},
        {"bossa:126:12:white:30:5", 126, 126},
        {"house:128:6:brown:30:7", 128, 128},
        {"onedrop:76:10:pink:40:9", 0, 76},
        {"hiphop:88:8:white:20:11", 88, 88},
        {"samba:104:12:brown:20:13", 104, 104},
        {"shuffle:112:10:pink:25:15", 112, 112},
        {"funk:102:8:pink:30:17", 102, 102},
        {"rubato:0:12:pink:30:19", 0, 0},
        {"random:0:12:pink:30:21", 0, 0},
        {"none:0:0:brown:30:23", 0, 0},
        {"dc:0:0:none:30:1", 0, 0},
    });
}

// The quick reading names no tempo two thirds of the beat that the middle of a waltz shows ahead
// of it where its other beats fall away (98 for 147); the full reading has the beat. A weak funk
// or bossa beat under loud noise, its syncopations holding 4/3 and 2/3 of it nearly as well,
// still has its full reading.
TEST (TempoDetection, NoQuickReadingOfTwoThirdsAndWeakSyncopatedBeatsStillRead)
{
    expectGrooveReadings ({
        {"waltz:147:40:pink:60:1", 0, 147},
        {"funk:98:4:white:40:1", 0, 98},
        {"bossa:104:6:pink:40:1", 0, 104},
    });
}
