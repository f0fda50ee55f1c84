// Tempo and key detection on a three-minute clip beside `aubio tempo` on the same file.
// Prints the median time of each reading over several rounds and what each one found;
// aubio runs as a whole process, so its start-up and file decoding count in its time.
//   bench-analysis-vs-aubio [rounds]   rounds default 5 (needs sox; aubio from aubio-tools)

#include "analysis/key-detection.h"
#include "analysis/tempo-detection.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"
#include "platform/process-runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

// Takes its own copy, so sorting leaves the caller's readings in round order. An even count gives
// the upper of the two middle values, with no averaging: of 4 sorted readings it returns v[2], the
// third smallest. No readings give 0.0.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

platform::ProcessRunner::Completion run (const juce::StringArray& arguments, bool keepOutput = false)
{
    platform::ProcessRunner::Options o;
    o.arguments = arguments;
    o.stdoutMode = keepOutput ? platform::ProcessRunner::Output::capture : platform::ProcessRunner::Output::discard;
    o.stderrMode = platform::ProcessRunner::Output::discard;
    return platform::ProcessRunner::run (o, 600000);
}

// Success needs all three: the process started, it ended within the time limit, and it exited with
// 0. The exit code alone would not tell a command that never ran from one that did.
bool runQuiet (const juce::StringArray& arguments)
{
    const auto r = run (arguments);
    return r.started && !r.timedOut && r.exitCode == 0;
}

// A 124 BPM loop of kick, hats and an A minor chord, three minutes long, made with sox.
bool makeClip (const juce::File& folder, const juce::File& out)
{
    // At 124 BPM a beat lasts 60 / 124 = 0.483871 s and a bar of four beats 1.935484 s.
    const double beat = 60.0 / 124.0, bar = 4.0 * beat;
    const auto path = [&folder] (const juce::String& name) { return folder.getChildFile (name).getFullPathName(); };
    // This command grows as voices are made: each voice appends its file as one more input, and
    // the output name and effects follow once the loop is done.
    juce::StringArray mix{"sox", "-R", "-m"};
    auto voice = [&] (const juce::String& name, const juce::StringArray& synth, double at)
    {
        juce::StringArray args{"sox", "-R", "-n", "-r", "44100", "-c", "1", "-b", "16", path (name), "synth"};
        args.addArray (synth);
        // Silence goes before the sound to place it and a whole bar of it after, then the trim
        // cuts back to one bar. Every voice is therefore equally long, whatever its own length:
        // kick2 gets 0.967742 s in front and its tail is cut at 1.935484 s.
        args.addArray ({"pad", juce::String (at, 6), juce::String (bar, 6), "trim", "0", juce::String (bar, 6)});
        mix.add (path (name));
        return runQuiet (args);
    };
    bool ok = voice ("chord.wav",
                     {juce::String (bar, 6), "sawtooth", "220", "sawtooth", "261.63", "sawtooth", "329.63", "sawtooth",
                      "440", "remix", "-", "vol", "0.6"},
                     0.0);
    for (int b = 0; b < 4 && ok; ++b)
    {
        ok = voice ("kick" + juce::String (b) + ".wav", {"0.12", "sine", "120-45", "fade", "0", "0.12", "0.1"},
                    b * beat);
        // Two hats a beat, half a beat apart, numbered 0 to 7 so no file overwrites another: b =
        // 1, h = 1 makes hat3 at 1.5 beats, 0.725806 s.
        for (int h = 0; h < 2 && ok; ++h)
            ok = voice ("hat" + juce::String (b * 2 + h) + ".wav",
                        {"0.02", "noise", "highpass", "7000", "vol", "0.5", "fade", "0", "0.02", "0.018", "vol", "0.3"},
                        (b + 0.5 * h) * beat);
    }
    mix.addArray ({path ("bar.wav"), "norm", "-1"});
    // 180 / 1.935484 comes to about 93 bars. sox's repeat counts the extra plays after the first,
    // hence bars - 1, and the trim takes off whatever runs past 180 s.
    const int bars = (int)std::ceil (180.0 / bar);
    return ok && runQuiet (mix) &&
           runQuiet ({"sox", path ("bar.wav"), "-c", "2", out.getFullPathName(), "repeat", juce::String (bars - 1),
                      "trim", "0", "180"});
}

// One line of the printed table. The reading is called once a round; ms gains a time from each
// call, while found keeps only the last answer.
struct Row
{
    const char* name;
    std::function<juce::String()> reading; // what it found
    std::vector<double> ms{};
    juce::String found{};
};
} // namespace

int main (int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so each row has at least one time.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    // createTempFile only picks an unused name; the folder exists after the next call.
    const auto folder = juce::File::createTempFile ("analysis-vs-aubio");
    folder.createDirectory();
    const auto clipFile = folder.getChildFile ("clip180.wav");
    if (!makeClip (folder, clipFile))
    {
        std::fprintf (stderr, "could not make the three-minute clip with sox\n");
        folder.deleteRecursively();
        return 1;
    }

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (clipFile));
    const auto audio = reader != nullptr ? readAudioShared (*reader) : SharedAudioBuffer();
    if (audio == nullptr)
    {
        std::fprintf (stderr, "could not read the clip\n");
        folder.deleteRecursively();
        return 1;
    }
    const double rate = reader->sampleRate;
    const int samples = audio->getNumSamples();
    const bool hasAubio = runQuiet ({"aubio", "--version"}) || runQuiet ({"aubio", "-h"});

    // The order matters to the ratio at the end, which takes rows[1] as the background tempo
    // reading and the last row as aubio's. The readings capture main's locals by reference, so
    // they can only be called while those live.
    std::vector<Row> rows = {
        {"tempo, quick reading (20 s)", [&] { return juce::String (detectTempo (*audio, rate, 0, samples, 20.0), 2); }},
        {"tempo, background reading (60 s)",
         [&] { return juce::String (detectTempo (*audio, rate, 0, samples, 60.0), 2); }},
        {"key, quick reading (96 frames)", [&] { return detectKey (*audio, rate, 0, samples, 440.0, 96); }},
        {"key, background reading (400 frames)", [&] { return detectKey (*audio, rate, 0, samples, 440.0, 400); }},
        {"tempo and key, background reading",
         [&]
         {
             return juce::String (detectTempo (*audio, rate, 0, samples, 60.0), 2) + " " +
                    detectKey (*audio, rate, 0, samples, 440.0, 400);
         }},
    };
    if (hasAubio)
        rows.push_back ({"aubio tempo (whole process, whole file)", [&]
                         {
                             const auto r = run ({"aubio", "tempo", clipFile.getFullPathName()}, true);
                             return r.exitCode == 0 ? r.output.trim() : juce::String ("failed");
                         }});

    // Every round runs each row once, so a slow spell of the machine is spread over the rows
    // instead of falling on a single one.
    for (int round = 0; round < rounds; ++round)
        for (auto& row : rows)
        {
            const auto t0 = Clock::now();
            row.found = row.reading();
            row.ms.push_back (millisecondsSince (t0));
        }

    std::printf (
        "Tempo and key detection, a 180 s stereo clip at %.0f Hz (124 BPM, A minor chord), median of %d rounds\n", rate,
        rounds);
    for (const auto& row : rows)
        std::printf ("  %-42s %9.1f ms   found: %s\n", row.name, median (row.ms), row.found.toRawUTF8());
    if (!hasAubio)
        std::printf ("  aubio is not installed (Debian package aubio-tools): no comparison\n");
    else
        std::printf ("  ours / aubio (tempo, background reading): %.3f\n",
                     median (rows[1].ms) / std::max (1e-9, median (rows.back().ms)));
    // The clip has to stay on disk until here, because aubio opens it again in every round.
    folder.deleteRecursively();
    return 0;
}
