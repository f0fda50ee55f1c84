/*
 * Measures rendered audio for the synth tests and counts the heap allocations of the calling
 * thread. Samples can be written to a WAV file for the external aubiopitch program, or measured in
 * memory by zero crossings and windowed levels. The levels from windowedLevels feed
 * timeBetweenLevels, which needs the same window length in seconds.
 */
#include "synth-test-support.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace synthtest
{
// Members are built in declaration order, so counting is already open when start reads the
// thread's total.
AllocationScope::AllocationScope() : start (rig::alloc::thisThreadAllocations()) {}

AllocationScope::~AllocationScope() = default;

long AllocationScope::count() const
{
    return rig::alloc::thisThreadAllocations() - start;
}

bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    // The tiny floor keeps a silent buffer from dividing by zero. A gain of 0.89 is about -1 dBFS.
    float peak = 1.0e-9f;
    for (float s : samples)
        peak = std::max (peak, std::abs (s));
    juce::AudioBuffer<float> buffer (1, (int)samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, (int)i, samples[i] / peak * 0.89f);

    // A JUCE file output stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // From here the writer owns the stream and deletes it. Releasing before the null check would
    // leak the stream when no writer was made.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

double aubioMedianPitch (const juce::File& wav, double fromSeconds, double toSeconds, const juce::String& method)
{
    juce::ChildProcess process;
    juce::StringArray args{"aubiopitch", "-i", wav.getFullPathName(), "-p", method, "-B", "4096", "-H", "512"};
    if (!process.start (args, juce::ChildProcess::wantStdOut))
        return 0.0;
    // This blocks until the program closes its output, so the 20 second limit covers just the wait
    // after it.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);

    std::vector<double> values;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto parts = juce::StringArray::fromTokens (line, " \t", {});
        if (parts.size() < 2)
            continue;
        const double t = parts[0].getDoubleValue(), f = parts[1].getDoubleValue();
        if (t >= fromSeconds && t <= toSeconds && f > 0.0)
            values.push_back (f);
    }
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // With an even count this is the upper of the two middle values: index 2 of four.
    return values[values.size() / 2];
}

double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The fraction of a sample after i - 1 where the line meets zero: from -0.25 to 0.75
            // it is -0.25 / -1 = 0.25.
            const double frac = x[i - 1] / (double)(x[i - 1] - x[i]);
            const double t = (double)(i - 1) + frac;
            // The first crossing just opens the span, so crossings counts whole periods: three
            // upward crossings make two.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings < 2)
        return 0.0;
    return crossings * sampleRate / (last - first);
}

std::vector<double> windowedLevels (const std::vector<float>& x, size_t window)
{
    std::vector<double> levels;
    // A last part shorter than the window is dropped. The window must be at least 1, since the
    // loop steps by it.
    for (size_t start = 0; start + window <= x.size(); start += window)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + window; ++i)
            sum += (double)x[i] * x[i];
        // The added 1e-20 gives silence a level of -200 dB instead of minus infinity.
        levels.push_back (10.0 * std::log10 (sum / (double)window + 1.0e-20));
    }
    return levels;
}

double timeBetweenLevels (const std::vector<double>& levels, double windowSeconds, double startDb, double endDb)
{
    size_t i = 0;
    while (i < levels.size() && levels[i] > startDb)
        ++i;
    if (i == levels.size())
        return -1.0;
    // The search starts at i itself, so a drop past both levels within one window gives 0. For
    // levels 0, -10, -30, -70 with limits -5 and -60, i is 1 and j is 3: two windows.
    size_t j = i;
    while (j < levels.size() && levels[j] > endDb)
        ++j;
    if (j == levels.size())
        return -1.0;
    return (double)(j - i) * windowSeconds;
}
} // namespace synthtest
