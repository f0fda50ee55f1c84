// The memory of the program while its start reads a stored list of many clips: on one private
// Xvfb and one private PulseAudio, in a network namespace with only loopback, the program starts
// once with an empty library (its rest) and once with a library holding `clips` clips of
// `clip-seconds` each (stereo at 48 kHz, as their session WAVs hold them), in alternating rounds.
// The whole process tree's PSS is read four times a second; printed are both runs' readings,
// the rest (the median of the empty run's last 10 s) and the most the loaded run held above it
// at any reading.
//
//   bench-clip-list-load [--program <path>] [--clips <n>] [--clip-seconds <s>] [--seconds <s>] [--rounds <n>]
#include "analysis/sound-file-writers.h"
#include "clips/clip-list-file.h"
#include "rig/offline-session.h"
#include "side-by-side.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// clip-list.json and the session WAVs of `count` clips of noise, one clip's samples in memory
// at a time.
bool writeLibrary (const juce::File& library, int count, int seconds)
{
    ClipListFile list (library);
    juce::Array<juce::var> objects;
    juce::Random random (7);
    for (int i = 0; i < count; ++i)
    {
        ClipRecord clip;
        clip.id = "bench-" + juce::String (i);
        clip.name = "Bench " + juce::String (i);
        clip.sampleRate = 48000.0;
        clip.channels = 2;
        clip.state = ClipState::ready;
        clip.audio = makeSharedBuffer (2, seconds * 48000);
        for (int c = 0; c < 2; ++c)
        {
            auto* samples = clip.audio->getWritePointer (c);
            for (int s = 0; s < clip.audio->getNumSamples(); ++s)
                samples[s] = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
        }
        clip.lengthSeconds = seconds;
        clip.cropStart = 0;
        clip.cropEnd = clip.audio->getNumSamples();
        clip.kind = "LOOP";
        clip.sessionFile = list.sessionFolder().getChildFile (sessionClipName (clip) + ".wav");
        juce::String error;
        if (!writeWavFile (clip.sessionFile, *clip.audio, clip.sampleRate, 32, {}, error, 0600, false))
            return false;
        objects.add (clipToVar (clip));
    }
    return list.listFile().replaceWithText (clipListText (objects));
}

// The tree's PSS in MB four times a second for `seconds`, from the start.
bool measure (const std::string& program, const std::map<std::string, std::string>& env, const std::string& library,
              int seconds, std::vector<double>& series)
{
    char home[] = "/tmp/tundrel-list-load-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return false;
    const std::string config = std::string (home) + "/.config/Tundrel";
    std::system (("mkdir -p '" + config + "'").c_str());
    if (!library.empty())
        std::system (("cp -r '" + library + "/.' '" + config + "/'").c_str());
    rig::OfflineSession offline (juce::File (config + "/session.json"));
    auto childEnv = env;
    childEnv["HOME"] = home;
    for (const auto* key : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_MUSIC_DIR"})
        childEnv[key] = "";
    probe::prepareHome (home);
    const auto pid = probe::spawnOffline ({program}, childEnv);
    const auto start = Clock::now();
    bool alive = true;
    while (alive && std::chrono::duration<double> (Clock::now() - start).count() < seconds)
    {
        series.push_back ((double)probe::treePssKilobytes (pid) / 1024.0);
        int status = 0;
        alive = ::waitpid (pid, &status, WNOHANG) == 0;
        if (!alive)
            std::fprintf (stderr, "ended after %.1f s: exited %d code %d signalled %d signal %d (library %s)\n",
                          std::chrono::duration<double> (Clock::now() - start).count(), WIFEXITED (status),
                          WEXITSTATUS (status), WIFSIGNALED (status), WIFSIGNALED (status) ? WTERMSIG (status) : 0,
                          library.c_str());
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
    ::kill (-pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    std::system (("rm -rf '" + std::string (home) + "'").c_str());
    return alive;
}

void printSeries (const char* who, const std::vector<double>& series)
{
    std::printf ("  %s tree PSS (s: MB):", who);
    for (size_t i = 0; i < series.size(); i += 4)
        std::printf (" %zu:%.0f", i / 4, series[i]);
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    std::string program = probe::besideBuild ("Tundrel", false);
    int clips = 50, clipSeconds = 60, seconds = 40, rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--program")
            program = value;
        else if (key == "--clips")
            clips = std::max (1, std::atoi (value.c_str()));
        else if (key == "--clip-seconds")
            clipSeconds = std::max (1, std::atoi (value.c_str()));
        else if (key == "--seconds")
            seconds = std::max (15, std::atoi (value.c_str()));
        else if (key == "--rounds")
            rounds = std::max (1, std::atoi (value.c_str()));
    }
    char folder[] = "/tmp/tundrel-list-library-XXXXXX";
    if (::mkdtemp (folder) == nullptr || !writeLibrary (juce::File (folder), clips, clipSeconds))
    {
        std::fprintf (stderr, "could not write the library\n");
        return 2;
    }
    probe::SideBySideStage stage;
    if (!stage.start())
        return 2;

    std::vector<double> rests, aboves, peaks;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
    {
        std::vector<double> empty, loaded;
        ok = round % 2 == 0 ? measure (program, stage.env, {}, seconds, empty) &&
                                  measure (program, stage.env, folder, seconds, loaded)
                            : measure (program, stage.env, folder, seconds, loaded) &&
                                  measure (program, stage.env, {}, seconds, empty);
        if (!ok)
            break;
        std::vector<double> last (empty.end() - (std::ptrdiff_t)std::min<size_t> (empty.size(), 40), empty.end());
        const double rest = probe::median (last);
        const double peak = *std::max_element (loaded.begin(), loaded.end());
        std::printf ("round %d: at rest %.0f MB; with %d clips of %d s: peak %.0f MB, %.0f MB above rest\n", round + 1,
                     rest, clips, clipSeconds, peak, peak - rest);
        printSeries ("empty list", empty);
        printSeries ("stored list", loaded);
        rests.push_back (rest);
        peaks.push_back (peak);
        aboves.push_back (peak - rest);
    }
    stage.stop();
    std::system (("rm -rf '" + std::string (folder) + "'").c_str());
    if (!ok)
    {
        std::fprintf (stderr, "the program did not keep running\n");
        return 2;
    }
    std::printf ("median of %d rounds: at rest %.0f MB, peak %.0f MB, at most %.0f MB above rest\n", (int)rests.size(),
                 probe::median (rests), probe::median (peaks), probe::median (aboves));
    return 0;
}
