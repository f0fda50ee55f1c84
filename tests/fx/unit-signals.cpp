/*
 * Supplies tests with generated audio and the means to judge it. A sine or seeded noise fills a
 * buffer, the code under test changes it in place, and the measuring functions reduce the result
 * to one number or a yes or no. The functions share no state and can be called in any order.
 */
#include "unit-signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace unitSignals
{
juce::AudioBuffer<float> sine (double hz, double rate, int samples, float amplitude, int channels)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const float v = amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}

juce::AudioBuffer<float> noise (int samples, int channels, juce::uint32 seed, float amplitude)
{
    // The seed alone decides the sequence, so equal arguments give equal buffers. Channels are
    // filled one after the other from it and so differ.
    juce::Random random ((juce::int64)seed);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // An output stream on an existing file starts at its end, so an old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int)buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it. Releasing any earlier would leak the stream
    // when no writer could be made.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::String runProgram (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess child;
    if (!child.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    return out;
}

double peakFrequency (const float* data, int samples, double rate, double lo, double hi)
{
    // Hann window keeps neighbouring components from pulling the peak.
    std::vector<double> windowed ((size_t)samples);
    for (int i = 0; i < samples; ++i)
        windowed[(size_t)i] =
            data[i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (samples - 1)));

    auto power = [&] (double f)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * f / rate;
        const double cw = std::cos (w), sw = std::sin (w);
        double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            re += windowed[(size_t)i] * c;
            im -= windowed[(size_t)i] * s;
            // Turns the unit vector (c, s) by w with the angle-sum formulas, sparing a sin and cos
            // per sample. The sine line still needs the old c, hence nc.
            const double nc = c * cw - s * sw;
            s = s * cw + c * sw;
            c = nc;
        }
        return re * re + im * im;
    };

    auto scan = [&] (double from, double to, double step)
    {
        double best = from, bestPower = -1.0;
        for (double f = from; f <= to; f += step)
            if (const double p = power (f); p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        return best;
    };
    // The fine pass reaches just past the coarse neighbours 0.25 Hz away: a coarse 440.25 is
    // searched again from 439.95 to 440.55. The result can therefore lie up to 0.3 Hz outside
    // lo..hi.
    const double coarse = scan (lo, hi, 0.25);
    return scan (coarse - 0.3, coarse + 0.3, 0.01);
}

void inRandomBlocks (juce::AudioBuffer<float>& buffer, juce::Random& random, int maxBlock,
                     const std::function<void (juce::AudioBuffer<float>&, int, int)>& process)
{
    for (int pos = 0; pos < buffer.getNumSamples();)
    {
        // nextInt gives 0..maxBlock - 1, so n is at least 1 and the loop advances. With 1000
        // samples, pos 900 and a draw of 256, the last block is 100.
        const int n = std::min (1 + random.nextInt (maxBlock), buffer.getNumSamples() - pos);
        process (buffer, pos, n);
        pos += n;
    }
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Compares only the channels and samples both buffers have; with no overlap the result is 0.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}
} // namespace unitSignals
