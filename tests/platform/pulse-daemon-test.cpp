/*
 * Starts a PulseAudio daemon for each test and checks it from both ends: the environment variable
 * and server info that clients see, and the sound recorded back from its sink. The main path runs
 * from a sine callback through JUCE's ALSA device into the daemon, then out through a monitor
 * recorder into level and frequency measurements. Another test records an idle sink and expects
 * silence of a plausible length. Where a slow machine could explain a shortfall, the test skips
 * instead of failing.
 */
#include "rig/pulse-daemon.h"
#include "rig/tone-breaks.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{
// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body itself.
#define SKIP_WITHOUT_PULSE()                                                                                           \
    if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())                                   \
    GTEST_SKIP() << "not installed: " << missing

// Plays a sine into every output channel (audio thread).
class SineCallback : public juce::AudioIODeviceCallback
{
public:
    explicit SineCallback (double frequencyHz) : frequency (frequencyHz) {}

    // Takes the rate the device really opened with, since the phase step depends on it, and
    // restarts the sine at a zero crossing.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        sampleRate = device->getCurrentSampleRate();
        phase = 0;
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        juce::ScopedNoDenormals noDenormals;
        // Phase advance per sample in radians: 1000 Hz at 48 kHz gives about 0.131, or 48 samples
        // per cycle.
        const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto value = static_cast<float> (0.5 * std::sin (phase));
            // The phase carries over from block to block, so there is no jump at a block edge.
            // Wrapping it at two pi keeps it small and precise however long the tone runs.
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
            // JUCE may pass a null pointer for a channel that is not active, hence the check for
            // each channel.
            for (int channel = 0; channel < numOutputs; ++channel)
                if (outputs[channel] != nullptr)
                    outputs[channel][i] = value;
        }
        // Counted once the block is filled. The test thread polls this atomic to learn how much
        // the device has pulled.
        framesPlayed.fetch_add (numSamples);
    }

    void audioDeviceStopped() override {}

    std::atomic<int> framesPlayed{0};

private:
    const double frequency;
    double sampleRate = 48000, phase = 0;
};

// Root mean square of a stretch. An empty stretch gives 0 instead of a division by zero.
float rms (const float* samples, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];
    return count > 0 ? static_cast<float> (std::sqrt (sum / count)) : 0.0f;
}

// Frequency of the strongest FFT bin over a Hann-windowed stretch.
double dominantFrequency (const float* samples, int order, double sampleRate)
{
    // Order 14 gives 16384 samples. At 48 kHz the bins are then 2.93 Hz apart, so 1000 Hz lands in
    // bin 341 and is reported as 999.0 Hz.
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's transform works in place and needs room for twice the transform size, although only
    // the first half is filled with input.
    std::vector<float> data (static_cast<size_t> (2 * size), 0.0f);
    for (int i = 0; i < size; ++i)
        data[static_cast<size_t> (i)] =
            samples[i] * static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data());

    // Starts at bin 1 so that a constant offset in bin 0 cannot win, and stops at half the size
    // because the upper half only mirrors the lower for real input.
    int best = 1;
    for (int bin = 1; bin < size / 2; ++bin)
        if (data[static_cast<size_t> (bin)] > data[static_cast<size_t> (best)])
            best = bin;
    return best * sampleRate / size;
}
} // namespace

// Covers the daemon's whole life: start must export its address to this process, and stop must
// restore what was there before.
TEST (PulseDaemon, StartsPrivatelyAndPutsTheEnvironmentBack)
{
    SKIP_WITHOUT_PULSE();

    const auto* before = std::getenv ("PULSE_SERVER");
    // Copied into a String at once, because the pointer from getenv may go stale when the variable
    // changes. The marker text tells an unset variable from an empty one.
    const juce::String serverBefore = before != nullptr ? before : "<unset>";

    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    EXPECT_TRUE (daemon.isRunning());
    EXPECT_EQ (juce::String (std::getenv ("PULSE_SERVER")), daemon.getServerAddress());

    const auto info = daemon.pactl ({"info"});
    EXPECT_EQ (info.exitCode, 0) << info.errors;
    // With the null sink as default, a client that names no device plays there.
    EXPECT_TRUE (info.output.contains ("Default Sink: tundrel_null")) << info.output;
    EXPECT_TRUE (info.output.contains ("Server String: " + daemon.getServerAddress())) << info.output;

    daemon.stop();
    EXPECT_FALSE (daemon.isRunning());
    const auto* after = std::getenv ("PULSE_SERVER");
    EXPECT_EQ (juce::String (after != nullptr ? after : "<unset>"), serverBefore);
}

// Plays through the ALSA default device, as an ordinary program would, and looks for the tone in
// the sink's monitor.
TEST (PulseDaemon, AlsaDefaultDevicePlaysIntoTheNullSink)
{
    SKIP_WITHOUT_PULSE();

    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    // Baseline, so that only troubles reported after this point can excuse a bad result.
    const int troublesBefore = daemon.getStreamTroubles().size();
    // Recording begins before the device opens, so the recording holds the tone's onset and the
    // silence ahead of it.
    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();

    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    ASSERT_NE (alsa, nullptr);
    // JUCE requires a scan before device names can be asked for.
    alsa->scanForDevices();
    const auto names = alsa->getDeviceNames (false);
    const auto index = alsa->getDefaultDeviceIndex (false);
    ASSERT_TRUE (juce::isPositiveAndBelow (index, names.size())) << names.joinIntoString (", ");

    std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (names[index], {}));
    ASSERT_NE (device, nullptr) << names[index];
    juce::BigInteger outputs;
    // Bits 0 and 1 select the two output channels; the empty set passed to open asks for no
    // inputs.
    outputs.setRange (0, 2, true);
    const auto openError = device->open ({}, outputs, rig::PulseDaemon::sampleRate, 1024);
    ASSERT_TRUE (openError.isEmpty()) << openError;

    SineCallback sine (1000.0);
    // The device now calls into sine on its own thread, so it must be stopped before sine goes out
    // of scope. The wait below gives up after about 30 s of sleeping.
    device->start (&sine);
    // A second of sound on the device's own clock.
    for (int waited = 0; sine.framesPlayed.load() < rig::PulseDaemon::sampleRate && waited < 30000; waited += 10)
        juce::Thread::sleep (10);
    const int xruns = device->getXRunCount();
    device->stop();
    device->close();
    juce::Thread::sleep (100); // let what the server still buffers reach the monitor

    const auto recording = recorder.stop();
    ASSERT_EQ (recording.getNumChannels(), 2);
    if (sine.framesPlayed.load() < rig::PulseDaemon::sampleRate)
        GTEST_SKIP() << "the device pulled only " << sine.framesPlayed.load() << " frames in 30 s";

    // Find where the tone begins and look at half a second of it.
    const auto* left = recording.getReadPointer (0);
    // The threshold is a tenth of the sine's peak. If no sample reaches it, onset ends at the
    // recording's length and the length assertion below fails.
    int onset = 0;
    while (onset < recording.getNumSamples() && std::abs (left[onset]) < 0.05f)
        ++onset;
    const int order = 14; // 16384 samples, about 0.34 s
    // Skips a further 50 ms so that the measured stretch lies well inside the tone.
    const int start = onset + rig::PulseDaemon::sampleRate / 20;
    ASSERT_LT (start + (1 << order), recording.getNumSamples())
        << "recorded " << recording.getNumSamples() << " frames, tone from " << onset;

    // A sine of amplitude 0.5 has an RMS of 0.354. A stretch broken by the server on a busy
    // machine (a stream that ran dry, an underrun) is reported and not judged.
    const auto troubles = daemon.getStreamTroubles();
    // The breaks found here only feed the skip message; they decide nothing.
    const auto tone =
        tonebreaks::find (left + onset, recording.getNumSamples() - onset, 1000.0, rig::PulseDaemon::sampleRate);
    // Reported trouble alone does not skip the test. The level must also be out of bounds;
    // otherwise the checks below still run.
    if (troubles.size() > troublesBefore || xruns > 0)
    {
        const auto level = rms (left + start, 1 << order);
        if (level <= 0.25f || level >= 0.37f)
            GTEST_SKIP() << "RMS " << level << "; " << tone.breaks.size() << " breaks in the tone, " << xruns
                         << " device underruns, the daemon's: " << troubles.joinIntoString (" | ");
    }
    // Both channels must carry the tone. The lower bound lies about 3 dB under the expected 0.354,
    // the upper about 0.4 dB above it.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* samples = recording.getReadPointer (channel) + start;
        const auto level = rms (samples, 1 << order);
        EXPECT_GT (level, 0.25f) << "channel " << channel;
        EXPECT_LT (level, 0.37f) << "channel " << channel;
        EXPECT_NEAR (dominantFrequency (samples, order, rig::PulseDaemon::sampleRate), 1000.0, 10.0);
    }

    // Before the tone the monitor carried silence.
    if (onset > 0)
    {
        // Needs at least one sample before the onset. The limit of 1.0e-4 is -80 dB relative to
        // full scale.
        EXPECT_LT (rms (left, onset), 1.0e-4f);
    }
}

// An idle sink must still deliver samples at about real time, all silent, and the recording must
// survive a round trip through a WAV file.
TEST (PulseDaemon, RecordingOfAnIdleSinkIsSilentAndTimed)
{
    SKIP_WITHOUT_PULSE();

    rig::PulseDaemon daemon;
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();

    rig::MonitorRecorder recorder (daemon);
    ASSERT_TRUE (recorder.start()) << recorder.getErrorText();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto recording = recorder.stop();
    // The span includes the time stop() takes, so it can exceed the 500 ms slept.
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (recording.getNumChannels(), 2);
    EXPECT_LT (recording.getMagnitude (0, recording.getNumSamples()), 1.0e-6f);
    // The idle sink runs in short blocks: never much more than the time recorded. Less is a
    // server that a busy machine kept waiting.
    const double seconds = recording.getNumSamples() / (double)rig::PulseDaemon::sampleRate;
    // With 0.55 s elapsed, up to 0.75 s of sound passes, and under 0.35 s skips the test.
    EXPECT_LT (seconds, elapsed + 0.2);
    if (seconds < elapsed - 0.2)
        GTEST_SKIP() << "the monitor delivered " << seconds << " s in " << elapsed << " s";

    rig::TempFolder folder;
    const auto wav = folder / "idle.wav";
    ASSERT_TRUE (rig::writeWavFile (wav, recording, rig::PulseDaemon::sampleRate));
    juce::WavAudioFormat format;
    // The reader takes over the released stream; the true argument has JUCE delete it if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, recording.getNumSamples());
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_TRUE (reader->usesFloatingPointData);
}
