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
