// A ten-minute stereo clip in the program and in a peer, in turn on one private Xvfb and one
// private PulseAudio, each program in a network namespace of its own with only loopback (so no
// page loads and nothing reaches the web): the program starts with a fresh home folder, is read
// at rest at 5 s, imports the clip through its Import dialog and waits for the autosave that
// follows; the peer opens the clip from its command line. The whole process tree's PSS is read
// four times a second; printed are each run's readings over time, the peak while the autosave
// is written, the settled figure (the median of the last 10 s) and the ratios, program over peer.
//
//   bench-long-clip-vs-peer [--program <path>] [--peer <command>] [--rounds <n>] [--seconds <s>]
//                           [--clip <sound file>]
//
// The peer is a command line split at spaces, given the clip as its last argument; by default
// "audacity", skipped with a note when it is not on PATH. The clip is made with sox when none
// is given. The program's import goes through xdotool: the File menu, Import..., the path.
#include "rig/offline-session.h"
#include "side-by-side.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

struct Run
{
    std::vector<std::pair<double, double>> series; // seconds since start, tree PSS in MB
    std::vector<bool> writing;                     // at each reading: the autosave was being written
    double restMegabytes = 0.0, peakMegabytes = 0.0, settledMegabytes = 0.0, autosavePeakMegabytes = 0.0;
    double importAt = -1.0, autosaveAt = -1.0; // seconds since start; -1 when not seen
};

// True while a file named ".<name>.<suffix>.tmp" (the atomic writer's) is in the folder.
bool beingWritten (const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    const auto prefix = "." + name + ".";
    while (auto* entry = ::readdir (dir))
        found = found || std::string (entry->d_name).rfind (prefix, 0) == 0;
    ::closedir (dir);
    return found;
}

long long fileSize (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

using probe::runHelper;

// The first window whose name matches, waiting up to the timeout; empty when none came.
std::string findWindow (const std::string& name, const std::map<std::string, std::string>& env, int timeoutSeconds)
{
    const auto end = Clock::now() + std::chrono::seconds (timeoutSeconds);
    while (Clock::now() < end)
    {
        std::string ids;
        if (runHelper ({"xdotool", "search", "--name", name}, env, &ids) == 0 && !ids.empty())
            return ids.substr (0, ids.find ('\n'));
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
    return {};
}

// The File menu's Import... and the typed path, as a person would: the menu bar's first title is
// at the window's top left, Import... is its fourth item, and keys go to the window under the
// pointer (there is no window manager).
bool importThroughTheWindow (const std::string& clip, const std::map<std::string, std::string>& env)
{
    const auto window = findWindow ("^Tundrel v", env, 20);
    if (window.empty())
        return false;
    const auto x = [&] (const std::vector<std::string>& args)
    {
        std::vector<std::string> command{"xdotool"};
        command.insert (command.end(), args.begin(), args.end());
        return runHelper (command, env) == 0;
    };
    if (!x ({"mousemove", "--window", window, "14", "12", "click", "1"}))
        return false;
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    x ({"key", "Down", "Down", "Down", "Down", "Return"});
    const auto dialog = findWindow ("^Import sounds$", env, 10);
    if (dialog.empty())
        return false;
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // The path field runs along the dialog's foot, above its buttons.
    std::string geometry;
    runHelper ({"xdotool", "getwindowgeometry", "--shell", dialog}, env, &geometry);
    const auto valueOf = [&geometry] (const std::string& key)
    {
        const auto at = geometry.find (key + "=");
        return at == std::string::npos ? 0 : std::atoi (geometry.c_str() + at + key.size() + 1);
    };
    const int width = valueOf ("WIDTH"), height = valueOf ("HEIGHT");
    if (width < 100 || height < 100)
        return false;
    return x ({"mousemove", "--window", dialog, std::to_string (width / 2), std::to_string (height - 60), "click",
               "1"}) &&
           x ({"type", "--delay", "5", clip}) && x ({"key", "Return"});
}

// Starts the command offline with a fresh home, samples its tree for `seconds`; for the program
// (importClip set) the import starts after the reading at rest, and the autosave is watched for.
bool measure (const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
              const std::string& clip, bool importClip, int seconds, Run& run)
{
    char home[] = "/tmp/tundrel-long-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return false;
    // A blank loopback page where the start site would be: no traffic beyond this machine.
    rig::OfflineSession offline (juce::File (juce::String (home) + "/.config/Tundrel/session.json"));
    auto childEnv = env;
    childEnv["HOME"] = home;
    for (const auto* key : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_MUSIC_DIR"})
        childEnv[key] = "";
    probe::prepareHome (home);
    auto args = command;
    if (!importClip)
        args.push_back (clip);
    const auto pid = probe::spawnOffline (args, childEnv);
    const std::string dataFolder = std::string (home) + "/.local/share/Tundrel";
    const std::string autosave = dataFolder + "/Autosave.jx";

    const auto start = Clock::now();
    const auto since = [start] { return std::chrono::duration<double> (Clock::now() - start).count(); };
    bool importTried = false, alive = true;
    long long lastSize = -1;
    double stableSince = -1.0;
    while (since() < seconds && alive)
    {
        const double t = since();
        const double megabytes = (double)probe::treePssKilobytes (pid) / 1024.0;
        // Its memory reads as nothing while it execs; only an ended process is gone.
        alive = ::waitpid (pid, nullptr, WNOHANG) == 0;
        run.series.emplace_back (t, megabytes);
        run.writing.push_back (importClip && beingWritten (dataFolder, "Autosave.jx"));
        if (importClip && !importTried && t >= 5.0)
        {
            run.restMegabytes = megabytes;
            importTried = true;
            run.importAt = since();
            if (!importThroughTheWindow (clip, childEnv))
            {
                std::fprintf (stderr, "the import did not start\n");
                alive = false;
            }
        }
        if (importClip && run.autosaveAt < 0.0)
        {
            // The autosave is done once its file has kept its size for a second.
            const auto size = fileSize (autosave);
            if (size > 0 && size == lastSize)
            {
                if (stableSince < 0.0)
                    stableSince = t;
                else if (t - stableSince >= 1.0)
                    run.autosaveAt = t;
            }
            else
                stableSince = -1.0;
            lastSize = size;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }

    ::kill (-pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    std::system (("rm -rf '" + std::string (home) + "'").c_str());
    if (!alive || run.series.empty())
    {
        std::fprintf (stderr, "%s did not keep running\n", command[0].c_str());
        return false;
    }
    std::vector<double> last;
    for (size_t i = 0; i < run.series.size(); ++i)
    {
        const auto [t, mb] = run.series[i];
        if (t >= run.importAt)
            run.peakMegabytes = std::max (run.peakMegabytes, mb);
        if (run.writing[i])
            run.autosavePeakMegabytes = std::max (run.autosavePeakMegabytes, mb);
        if (t >= seconds - 10.0)
            last.push_back (mb);
    }
    run.settledMegabytes = probe::median (last);
    return true;
}

void printRun (const char* who, int round, const Run& run)
{
    std::printf ("round %d, %s:", round, who);
    if (run.importAt >= 0.0)
        std::printf (" at rest %.0f MB, import at %.1f s", run.restMegabytes, run.importAt);
    if (run.autosaveAt >= 0.0)
        std::printf (", autosave written by %.1f s (peak while it was written %.0f MB)", run.autosaveAt,
                     run.autosavePeakMegabytes);
    std::printf (", peak %.0f MB, settled %.0f MB\n  tree PSS (s: MB):", run.peakMegabytes, run.settledMegabytes);
    for (size_t i = 0; i < run.series.size(); i += 8)
        std::printf (" %.0f:%.0f", run.series[i].first, run.series[i].second);
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    std::string program = probe::besideBuild ("Tundrel", false);
    std::string peer = "audacity";
    std::string clip;
    int rounds = 3, seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--program")
            program = value;
        else if (key == "--peer")
            peer = value;
        else if (key == "--rounds")
            rounds = std::max (1, std::atoi (value.c_str()));
        else if (key == "--seconds")
            seconds = std::max (30, std::atoi (value.c_str()));
        else if (key == "--clip")
            clip = value;
    }
    auto peerCommand = probe::splitAtSpaces (peer);
    if (!peerCommand.empty() && !probe::onPath (peerCommand[0]))
    {
        std::printf ("%s is not on PATH: the program runs alone\n", peerCommand[0].c_str());
        peerCommand.clear();
    }
    if (!probe::onPath ("xdotool") || !probe::onPath ("unshare"))
    {
        std::fprintf (stderr, "xdotool and unshare are needed\n");
        return 2;
    }

    char folder[] = "/tmp/tundrel-long-clip-XXXXXX";
    const bool madeClip = clip.empty();
    if (madeClip)
    {
        if (::mkdtemp (folder) == nullptr)
            return 2;
        clip = std::string (folder) + "/ten-minutes.wav";
        if (runHelper (
                {"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", clip, "synth", "600", "pinknoise", "vol", "0.3"},
                {}) != 0)
        {
            std::fprintf (stderr, "sox could not make the clip\n");
            return 2;
        }
    }

    probe::SideBySideStage stage;
    if (!stage.start())
        return 2;
    const auto& env = stage.env;

    std::vector<Run> ours, theirs;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
    {
        Run a, b;
        const auto runOurs = [&] { return measure ({program}, env, clip, true, seconds, a); };
        const auto runTheirs = [&]
        { return peerCommand.empty() || measure (peerCommand, env, clip, false, seconds, b); };
        ok = round % 2 == 0 ? runOurs() && runTheirs() : runTheirs() && runOurs();
        if (!ok)
            break;
        printRun ("program", round + 1, a);
        ours.push_back (a);
        if (!peerCommand.empty())
        {
            printRun ("peer", round + 1, b);
            theirs.push_back (b);
        }
    }
    stage.stop();
    if (madeClip)
        std::system (("rm -rf '" + std::string (folder) + "'").c_str());
    if (!ok)
        return 2;

    const auto medianOf = [] (const std::vector<Run>& runs, double Run::*field)
    {
        std::vector<double> values;
        for (const auto& r : runs)
            values.push_back (r.*field);
        return probe::median (values);
    };
    std::printf ("median of %d rounds, program: at rest %.0f MB, peak %.0f MB, peak while the autosave was written "
                 "%.0f MB, settled %.0f MB\n",
                 (int)ours.size(), medianOf (ours, &Run::restMegabytes), medianOf (ours, &Run::peakMegabytes),
                 medianOf (ours, &Run::autosavePeakMegabytes), medianOf (ours, &Run::settledMegabytes));
    if (!theirs.empty())
    {
        std::printf ("median of %d rounds, peer: peak %.0f MB, settled %.0f MB\n", (int)theirs.size(),
                     medianOf (theirs, &Run::peakMegabytes), medianOf (theirs, &Run::settledMegabytes));
        std::printf ("program over peer: settled %.2f, peak %.2f\n",
                     medianOf (ours, &Run::settledMegabytes) /
                         std::max (1.0, medianOf (theirs, &Run::settledMegabytes)),
                     medianOf (ours, &Run::peakMegabytes) / std::max (1.0, medianOf (theirs, &Run::peakMegabytes)));
    }
    return 0;
}
