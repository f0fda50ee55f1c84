/*
 * Feeds a WAV file to the program as if it came from a microphone, and records what was fed.
 * start() loads a null sink, makes its monitor the default source, runs parec as a witness on that
 * monitor and then paplay into the sink. A reader thread collects the witness's samples and their
 * arrival times under a lock that the query methods take too. placeInRecording() then finds where
 * a piece of the program's own take lies in that recording.
 */
#include "rig/live/fed-input.h"

#include "rig/live/live-output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace rig
{
FedInput::FedInput (PulseDaemon& d) : daemon (d) {}

FedInput::~FedInput()
{
    stop();
}

// The steps depend on each other, and the first failure sets errorText and returns false. What was
// started by then stays up until stop(), which the destructor also calls.
bool FedInput::start (const juce::File& wav)
{
    const auto loaded = daemon.loadNullSink (sinkName, 2, "Tundrel_test_input");
    if (loaded.isEmpty())
    {
        errorText = daemon.getErrorText();
        return false;
    }
    // Kept at once, so that stop() can unload the sink even if a later step fails.
    moduleIndex = loaded.getIntValue();
    const auto monitor = juce::String (sinkName) + ".monitor";
    if (!daemon.makeDefaultSource (monitor))
    {
        errorText = daemon.getErrorText();
        return false;
    }

    platform::ProcessRunner::Options options;
    // Raw mono floats with no header, so readLoop() can take the bytes as samples directly.
    options.arguments = {"parec",
                         "--raw",
                         "-d",
                         monitor,
                         "--format=float32le",
                         "--rate=" + juce::String (PulseDaemon::sampleRate),
                         "--channels=1",
                         "--latency-msec=5",
                         "--client-name=tundrel-test-input-witness"};
    options.environment = daemon.clientEnvironment();
    options.stderrMode = platform::ProcessRunner::Output::discard;
    if (!witness.start (options))
    {
        errorText = witness.getErrorText();
        return false;
    }
    // Room for 240 seconds up front, so that the vectors seldom have to grow while the lock is
    // held.
    frames.reserve ((size_t)PulseDaemon::sampleRate * 240);
    arrivals.reserve (240 * 1000);
    // Must be set before the thread starts, or readLoop() could find it false and end at once.
    reading = true;
    reader = std::thread ([this] { readLoop(); });

    // A new null sink renders in blocks of two seconds until a suspend and resume makes it start
    // over with the witness's short block; the program's streams then see their frames at once.
    // The daemon's own reader is there already: wait for the witness itself, however slowly it
    // starts.
    if (!daemon.waitForRecorder ("tundrel-test-input-witness", witness))
    {
        errorText = "The witness could not connect to the daemon";
        return false;
    }
    if (daemon.pactl ({"suspend-sink", sinkName, "1"}).exitCode != 0 ||
        daemon.pactl ({"suspend-sink", sinkName, "0"}).exitCode != 0)
    {
        errorText = juce::String ("Could not restart ") + sinkName;
        return false;
    }

    // Started last, with the witness already connected, so that the recording holds the file from
    // its beginning.
    platform::ProcessRunner::Options play;
    play.arguments = {"paplay", "--device=" + juce::String (sinkName), "--client-name=tundrel-test-input-player",
                      wav.getFullPathName()};
    play.environment = daemon.clientEnvironment();
    play.stdoutMode = platform::ProcessRunner::Output::discard;
    play.stderrMode = platform::ProcessRunner::Output::discard;
    if (!player.start (play))
    {
        errorText = player.getErrorText();
        return false;
    }
    return true;
}

void FedInput::readLoop()
{
    // Carries bytes of an unfinished sample over to the next block: 4098 bytes give 1024 floats
    // and leave 2 behind.
    juce::MemoryBlock pending;
    while (reading.load())
    {
        const auto block = witness.takeAvailable();
        // Taken after the read, so each frame in the block had arrived by this time. The estimate
        // of frame 0 below relies on that order.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (block.getSize() > 0)
        {
            pending.append (block.getData(), block.getSize());
            const auto whole = pending.getSize() / sizeof (float);
            std::lock_guard<std::mutex> held (lock);
            const auto* samples = static_cast<const float*> (pending.getData());
            frames.insert (frames.end(), samples, samples + whole);
            arrivals.push_back (now);
            // Only now may the bytes go, because samples points into pending.
            pending.removeSection (0, whole * sizeof (float));
            // These frames were all in the source by now: frame 0 entered it no later than this.
            earliestZeroMs = std::min (earliestZeroMs, now - (double)frames.size() * 1000.0 / PulseDaemon::sampleRate);
        }
        else if (!witness.isRunning())
            break;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
}

// Ends the processes, then joins the reader, which uses witness, and unloads the sink last.
// Resetting moduleIndex lets the destructor call this again without a second unload.
void FedInput::stop()
{
    player.terminate (500);
    witness.terminate (500);
    reading = false;
    if (reader.joinable())
        reader.join();
    if (moduleIndex >= 0)
        daemon.pactl ({"unload-module", juce::String (moduleIndex)});
    moduleIndex = -1;
}

// Counts the edges of the span as well. With arrivals at 110 and 150, asking from 105 to 160
// compares 5, 40 and 10 and gives 40; with no arrivals the whole span is returned.
double FedInput::longestSilenceMs (double fromMs, double toMs) const
{
    std::lock_guard<std::mutex> held (lock);
    double longest = 0.0, last = fromMs;
    for (auto at = std::upper_bound (arrivals.begin(), arrivals.end(), fromMs); at != arrivals.end() && *at < toMs;
         ++at)
    {
        longest = std::max (longest, *at - last);
        last = *at;
    }
    return std::max (longest, toMs - last);
}

juce::AudioBuffer<float> FedInput::recording() const
{
    std::lock_guard<std::mutex> held (lock);
    juce::AudioBuffer<float> copy (1, (int)frames.size());
    if (!frames.empty())
        copy.copyFrom (0, 0, frames.data(), (int)frames.size());
    return copy;
}

// An upper bound that each block can only lower: at 48000 frames a second, 4800 frames held at
// 1000 ms put frame 0 at 900 ms or earlier. Blocks that arrive late give later times, which the
// minimum ignores.
double FedInput::frameZeroMs() const
{
    std::lock_guard<std::mutex> held (lock);
    return earliestZeroMs;
}

// Writes the tone and the noise to files beside wav, then mixes them. The levels apply to each
// part before mixing, and the first sox run that fails stops the rest.
bool makeToneWithNoise (const juce::File& wav, double hz, double amplitude, double noiseLevel, double seconds)
{
    const auto tone = wav.getSiblingFile (wav.getFileNameWithoutExtension() + "-tone.wav");
    const auto noise = wav.getSiblingFile (wav.getFileNameWithoutExtension() + "-noise.wav");
    const auto length = juce::String (seconds, 3);
    const auto sox = [] (const juce::StringArray& arguments)
    {
        platform::ProcessRunner::Options options;
        options.arguments = arguments;
        return platform::ProcessRunner::run (options, 120000).exitCode == 0;
    };
    return sox ({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone.getFullPathName(), "synth", length, "sine",
                 juce::String (hz), "vol", juce::String (amplitude)}) &&
           sox ({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", noise.getFullPathName(), "synth", length,
                 "pinknoise", "vol", juce::String (noiseLevel)}) &&
           sox ({"sox", "-m", tone.getFullPathName(), noise.getFullPathName(), wav.getFullPathName()});
}

namespace
{
// The band above the tone: pink noise alone, so the correlation has one clear peak.
juce::AudioBuffer<float> highBand (const float* samples, int n)
{
    // At least one sample long, so an empty input yields a single silent sample.
    juce::AudioBuffer<float> out (1, juce::jmax (1, n));
    out.clear();
    if (n < 1)
        return out;
    out.copyFrom (0, 0, samples, n);
    // Each pass uses a new filter with cleared state; three in a row cut the tone far more steeply
    // than one.
    for (int pass = 0; pass < 3; ++pass)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (juce::IIRCoefficients::makeHighPass (PulseDaemon::sampleRate, 3000.0));
        filter.processSamples (out.getWritePointer (0), n);
    }
    return out;
}
} // namespace

// Returns an untouched Placement whenever the piece or the search range cannot be used or nothing
// matches.
Placement placeInRecording (const juce::AudioBuffer<float>& take, double takeRate, int from, int n,
                            const juce::AudioBuffer<float>& recording, int64_t searchFrom, int64_t searchTo)
{
    Placement placed;
    if (from < 0 || n < 1 || from + n > take.getNumSamples() || takeRate < 1000.0)
        return placed;
    // The piece at the witness's rate.
    const auto ratio = takeRate / PulseDaemon::sampleRate;
    // Leaves 8 input samples spare for the interpolator. From 44100 to 48000 the ratio is 0.91875,
    // so 4418 samples give 4410 / 0.91875 = 4800.
    const auto m = (int)std::floor ((n - 8) / ratio);
    std::vector<float> resampled ((size_t)juce::jmax (1, m));
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (ratio, take.getReadPointer (0, from), resampled.data(), m);
    // Keeps the range inside the recording and in order: -50 to 5000 in a recording of 1000 frames
    // becomes 0 to 1000.
    searchFrom = juce::jlimit<int64_t> (0, recording.getNumSamples(), searchFrom);
    searchTo = juce::jlimit<int64_t> (searchFrom, recording.getNumSamples(), searchTo);
    if (m < 1 || searchTo - searchFrom < m)
        return placed;
    // Piece and window go through the same filters, so both are delayed alike and the lag between
    // them is kept.
    const auto piece = highBand (resampled.data(), m);
    const auto window = highBand (recording.getReadPointer (0, (int)searchFrom), (int)(searchTo - searchFrom));
    // The lag counts from the start of the window, so searchFrom is added back: 96000 with a lag
    // of 240 is frame 96240.
    const auto match = matchRendered (piece, 0, m, window, window.getNumSamples());
    if (match.lag < 0)
        return placed;
    // Where take frame `from` sits, at the witness's rate.
    placed.frame = searchFrom + match.lag;
    placed.correlation = match.correlation;
    return placed;
}
} // namespace rig
