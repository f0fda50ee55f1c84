// Throughput of resampleBuffer on 10 s of stereo at 44.1 kHz taken to 48 kHz, beside
// the wall time of "sox in.wav out.wav rate -v 48000" on the same input.

#include "app/shared-audio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// The output length of 480000 samples per channel is 441000 * 48000 / 44100; the item counts and
// main write that figure out, and sox gets its target rate as text, so a change here must be made
// there too.
constexpr double sourceRate = 44100.0;
constexpr double targetRate = 48000.0;
constexpr int sourceLength = 441000; // 10 s per channel

// Built on the first call and kept, with a fixed seed, so both benchmarks resample the same
// samples.
const juce::AudioBuffer<float>& testSignal()
{
    static const juce::AudioBuffer<float> signal = []
    {
        juce::AudioBuffer<float> buffer (2, sourceLength);
        juce::Random random (1);

        // The tones are 440 Hz on channel 0 and 660 Hz on channel 1; with noise of at most 0.05
        // the peak stays near 0.45, so the 16-bit file does not clip.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sourceLength; ++i)
                buffer.setSample (
                    c, i,
                    0.4f * (float)std::sin (juce::MathConstants<double>::twoPi * (440.0 + 220.0 * c) * i / sourceRate) +
                        0.1f * (random.nextFloat() - 0.5f));

        return buffer;
    }();

    return signal;
}

const juce::File& inputFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        juce::WavAudioFormat wav;
        // The writer owns the stream and is destroyed as the lambda returns, which completes the
        // file before sox opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), sourceRate, 2, 16, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (testSignal(), 0, sourceLength);

        return f;
    }();

    return file;
}

void resampleBuffer10sStereo (benchmark::State& state)
{
    const auto& signal = testSignal();

    for (auto _ : state)
    {
        auto result = resampleBuffer (signal, sourceRate, targetRate);
        benchmark::DoNotOptimize (result.getReadPointer (0));
    }

    // Samples per second of output, both channels counted.
    state.SetItemsProcessed (state.iterations() * 2 * 480000);
}

void soxRateV10sStereo (benchmark::State& state)
{
    const auto output = juce::File::createTempFile (".wav");

    for (auto _ : state)
    {
        juce::ChildProcess sox;

        // The time covers starting the process, reading, resampling and writing; the exit code is
        // asked for only once sox has finished within 60 s.
        if (!sox.start (juce::StringArray{"sox", inputFile().getFullPathName(), output.getFullPathName(), "rate", "-v",
                                          "48000"},
                        0) ||
            !sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
        {
            // A run marked with an error is left out of secondsPerRun, so main prints no sox line
            // and no ratio.
            state.SkipWithError ("sox did not run");
            break;
        }
    }

    state.SetItemsProcessed (state.iterations() * 2 * 480000);
    output.deleteFile();
}

// Wall time is needed because sox works in a child process, whose CPU time this process's own
// clock would miss.
BENCHMARK (resampleBuffer10sStereo)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (soxRateV10sStereo)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

// Keeps each run's wall time per iteration (in seconds) so the ratio can be printed.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> secondsPerRun;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        // The accumulated time spans all iterations: 2.0 s over 100 iterations is stored as 0.02
        // s.
        for (const auto& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                secondsPerRun[run.run_name.function_name] = run.real_accumulated_time / (double)run.iterations;
    }
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    inputFile().deleteFile();

    // These names must match the benchmark functions' names, which are the map's keys.
    const auto ours = reporter.secondsPerRun.find ("resampleBuffer10sStereo");
    const auto sox = reporter.secondsPerRun.find ("soxRateV10sStereo");

    if (ours != reporter.secondsPerRun.end())
        std::printf ("resampleBuffer: %.1f M output samples/s (%.1f ms per 10 s stereo)\n",
                     2.0 * 480000 / ours->second / 1.0e6, ours->second * 1000.0);

    if (sox != reporter.secondsPerRun.end())
        std::printf ("sox rate -v:    %.1f M output samples/s (%.1f ms wall time, file in and out)\n",
                     2.0 * 480000 / sox->second / 1.0e6, sox->second * 1000.0);

    // Above 1 means resampleBuffer is faster: 200 ms for sox against 20 ms prints 10.00.
    if (ours != reporter.secondsPerRun.end() && sox != reporter.secondsPerRun.end())
        std::printf ("throughput ratio resampleBuffer / sox: %.2f\n", sox->second / ours->second);

    return 0;
}
