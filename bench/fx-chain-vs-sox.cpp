// Offline render of a reverb + EQ + compressor chain over 20 s of stereo at 48 kHz (file read,
// render and file write), beside "sox in.wav out.wav reverb equalizer compand" on the same file.
// Prints the wall-time ratio at the end.

#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/fx-device.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 960000; // 20 s per channel

// The static local is filled on the first call and returned from then on, so both benchmarks read
// one and the same file. A call after deleteFile() would still return the path but would not write
// the sound again, which is why main() deletes it only after the runs.
const juce::File& inputFile()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile (".wav");
        juce::AudioBuffer<float> b (2, length);
        // The fixed seed repeats the same noise on every run, so figures from different runs rest
        // on equal input.
        juce::Random random (1);
        // Left is a 220 Hz sine, right 330 Hz, each swelling between silence and full level about
        // every 0.65 s (2 pi / 0.0002 = 31416 samples). The peak is 0.3 + 0.025 = 0.325, so
        // nothing clips at 16 bits.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                b.setSample (
                    c, i,
                    0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * i / rate) *
                            (float)(0.5 + 0.5 * std::sin (i * 0.0002)) +
                        0.05f * (random.nextFloat() - 0.5f));
        juce::WavAudioFormat wav;
        // The writer owns the stream. It is destroyed as the lambda returns, so the WAV is
        // complete before any caller opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (b, 0, length);
        return f;
    }();
    return file;
}

// The chain as a clip export renders it: each device offline over the whole buffer.
void renderOurs (const juce::File& in, const juce::File& out)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (in.createInputStream().release(), true));
    if (reader == nullptr)
        return;
    juce::AudioBuffer<float> b (2, (int)reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);

    FxSettings fx;
    fx.reverb.on = true;
    fx.reverb.type = 1;
    fx.reverb.mix = 0.3f;
    FxUnit::renderOffline (b, rate, fx, 120.0);

    // The default bands are set first, so the values given to band 3 afterwards stay. Its gain and
    // Q match the "3" and "1q" of the sox equalizer.
    EqSettings eq;
    eq.setDefaultBands();
    eq.on = true;
    eq.bands[3].on = true;
    eq.bands[3].db = 3.0f;
    eq.bands[3].q = 1.0f;
    EqUnit::renderOffline (b, rate, eq);

    CompSettings comp;
    comp.compOn = true;
    DynamicsUnit::renderOffline (b, rate, comp, DeEssSettings());

    // FileOutputStream appends to a file that exists. Without the delete, each iteration would
    // write its WAV behind the last one.
    out.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (out), rate, 2, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

void oursReverbEqComp20s (benchmark::State& state)
{
    const auto output = juce::File::createTempFile (".wav");
    for (auto _ : state)
        renderOurs (inputFile(), output);
    state.SetItemsProcessed (state.iterations() * 2 * length);
    output.deleteFile();
}

void soxReverbEqualizerCompand20s (benchmark::State& state)
{
    const auto output = juce::File::createTempFile (".wav");
    for (auto _ : state)
    {
        juce::ChildProcess sox;
        // The tests run in this order: sox must start, end within 60 s and return 0. The final 0
        // of start() asks for no output pipes, so sox cannot stall on a pipe nobody reads.
        if (!sox.start (juce::StringArray{"sox", inputFile().getFullPathName(), output.getFullPathName(), "reverb",
                                          "30", "equalizer", "1000", "1q", "3", "compand", "0.012,0.14", "6:-18,-18,-6",
                                          "0"},
                        0) ||
            !sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
        {
            state.SkipWithError ("sox did not run");
            break;
        }
    }
    state.SetItemsProcessed (state.iterations() * 2 * length);
    output.deleteFile();
}

// Real time is needed for the comparison: sox works in a child process, whose CPU time would not
// count here.
BENCHMARK (oursReverbEqComp20s)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (soxReverbEqualizerCompand20s)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

// Keeps each run's wall time per iteration so the ratio can be printed.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> secondsPerRun;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // function_name is the bare name that main() looks up; the full run name also carries the
        // min_time and real_time suffixes. A failed run leaves no entry. The accumulated time is
        // in seconds, whatever unit the console shows.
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

    const auto ours = reporter.secondsPerRun.find ("oursReverbEqComp20s");
    const auto sox = reporter.secondsPerRun.find ("soxReverbEqualizerCompand20s");
    if (ours != reporter.secondsPerRun.end())
        std::printf ("reverb + EQ + compressor: %.1f ms per 20 s stereo (file in and out)\n", ours->second * 1000.0);
    if (sox != reporter.secondsPerRun.end())
        std::printf ("sox reverb equalizer compand: %.1f ms wall time\n", sox->second * 1000.0);
    // Both entries are needed, since a filter or a failed sox can leave one out. For example, 100
    // ms against 400 ms prints 0.25; below 1 the chain here is the faster.
    if (ours != reporter.secondsPerRun.end() && sox != reporter.secondsPerRun.end())
        std::printf ("wall-time ratio ours / sox: %.2f\n", ours->second / sox->second);
    return 0;
}
