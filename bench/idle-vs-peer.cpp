// The program beside a peer at rest, in turn on one private Xvfb and one private PulseAudio:
// each round starts the program and the peer (which goes first alternates) with a fresh home
// folder, each in a network namespace of its own with only loopback (no page loads, nothing
// reaches the web), times its start-up to its window drawn at its size (xdotool, xwd and
// ImageMagick's convert look at it every 50 ms), reads the whole process tree's PSS at 5 s,
// then the main process's and the tree's CPU time and the wake-ups of the main process's
// threads over the measured seconds.
// Prints each round (with the machine's load) and the medians' ratios, program over peer: on the
// bare display, and then with openbox managing it, where the windows are framed and placed.
//
//   bench-idle-vs-peer [--program <path>] [--peer <command>] [--rounds <n>] [--seconds <s>]
//                      [--reference <main %>,<tree MB>] [--wm both|bare|openbox] [--page <html file>]
//
// --page shows that file (its folder served on the program's own loopback) as the program's page
// in place of the blank loopback page; the start-up is then 0.5 s later, the server's start.
// The peer is a command line split at spaces; by default the bare-window floor, bench-idle-floor.
// --reference also sets the program's medians against a peer's figures measured elsewhere (its
// main process's idle CPU in % of a core and its tree's PSS at 5 s in MB).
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
struct Reading
{
    double mainPercent = 0.0, treePercent = 0.0, treeMegabytes = 0.0;
    double treeWakeupsPerSecond = 0.0;              // every thread of every process of the tree
    double drawnSeconds = -1.0;                     // from the start to the window drawn; -1 when not within 5 s
    std::map<std::string, double> wakeupsPerSecond; // the main process's threads, by name
};

bool measure (const std::vector<std::string>& command, const std::map<std::string, std::string>& env, int seconds,
              const std::string& page, Reading& reading)
{
    char home[] = "/tmp/tundrel-peer-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return false;
    auto run = command;
    if (!page.empty())
    {
        // The page's folder is served on the namespace's own loopback (a server outside the tree),
        // and the page is the start page.
        const juce::File source (page), served (juce::String (home) + "/page");
        source.getParentDirectory().copyDirectoryTo (served);
        const auto session = juce::File (juce::String (home) + "/.config/Tundrel/session.json");
        session.getParentDirectory().createDirectory();
        auto* keys = new juce::DynamicObject();
        keys->setProperty ("startPage", "http://127.0.0.1:8765/" + source.getFileName());
        session.replaceWithText (juce::JSON::toString (juce::var (keys)));
        run = {"sh", "-c",
               "(python3 -m http.server 8765 --bind 127.0.0.1 --directory '" + served.getFullPathName().toStdString() +
                   "' >/dev/null 2>&1 &); sleep 0.5; exec \"$0\" \"$@\""};
        run.insert (run.end(), command.begin(), command.end());
    }
    // A blank loopback page where the start site would be: no traffic beyond this machine.
    rig::OfflineSession offline (juce::File (juce::String (home) + "/.config/Tundrel/session.json"));
    auto childEnv = env;
    childEnv["HOME"] = home;
    for (const auto* key : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_MUSIC_DIR"})
        childEnv[key] = "";
    probe::prepareHome (home);
    const auto pid = probe::spawnOffline (run, childEnv);

    // Start-up: from the start to the window drawn at its size, looked at every 50 ms.
    const auto started = std::chrono::steady_clock::now();
    const auto since = [started]
    { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };
    while (reading.drawnSeconds < 0.0 && since() < 5.0)
    {
        if (probe::windowDrawn (pid, childEnv))
            reading.drawnSeconds = since();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    std::this_thread::sleep_for (std::chrono::duration<double> (std::max (0.0, 5.0 - since())));
    reading.treeMegabytes = (double)probe::treePssKilobytes (pid) / 1024.0;
    std::this_thread::sleep_for (std::chrono::seconds (3)); // the page host and the browser reveal
    const auto statPath = "/proc/" + std::to_string (pid) + "/stat";
    const auto mainBefore = probe::cpuTicks (statPath), treeBefore = probe::treeCpuTicks (pid);
    const auto wakeupsBefore = probe::threadWakeups (pid);
    const auto treeWakeupsBefore = probe::treeThreadWakeups (pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto mainAfter = probe::cpuTicks (statPath), treeAfter = probe::treeCpuTicks (pid);
    const auto wakeupsAfter = probe::threadWakeups (pid);
    const auto treeWakeupsAfter = probe::treeThreadWakeups (pid);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    reading.treeWakeupsPerSecond =
        (double)probe::wakeupsBetween (treeWakeupsBefore, treeWakeupsAfter) / std::max (elapsed, 0.001);
    for (const auto& [name, count] : wakeupsAfter)
    {
        const auto before = wakeupsBefore.find (name);
        reading.wakeupsPerSecond[name] =
            (double)(count - (before != wakeupsBefore.end() ? before->second : 0)) / std::max (elapsed, 0.001);
    }

    ::kill (-pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    std::system (("rm -rf '" + std::string (home) + "'").c_str());
    if (mainBefore < 0 || mainAfter < 0)
    {
        std::fprintf (stderr, "%s did not keep running\n", command[0].c_str());
        return false;
    }
    const double tick = (double)::sysconf (_SC_CLK_TCK);
    reading.mainPercent = (double)(mainAfter - mainBefore) / tick / elapsed * 100.0;
    reading.treePercent = (double)(treeAfter - treeBefore) / tick / elapsed * 100.0;
    return true;
}

double loadAverage()
{
    double load = -1.0;
    if (auto* f = std::fopen ("/proc/loadavg", "r"))
    {
        if (std::fscanf (f, "%lf", &load) != 1)
            load = -1.0;
        std::fclose (f);
    }
    return load;
}

struct Options
{
    std::string program, page;
    std::vector<std::string> peer;
    int rounds = 3, seconds = 20;
    double referenceMain = 0.0, referenceMegabytes = 0.0;
};

// The rounds on the stage as it is now; false when a run did not keep going.
bool runRounds (const char* screen, const Options& o, const std::map<std::string, std::string>& env)
{
    std::vector<Reading> ours, theirs;
    for (int round = 0; round < o.rounds; ++round)
    {
        Reading a, b;
        const double load = loadAverage();
        const bool ok =
            round % 2 == 0
                ? measure ({o.program}, env, o.seconds, o.page, a) && measure (o.peer, env, o.seconds, o.page, b)
                : measure (o.peer, env, o.seconds, o.page, b) && measure ({o.program}, env, o.seconds, o.page, a);
        if (!ok)
            return false;
        std::printf ("%s, round %d (load %.1f to %.1f): program drawn at %.2f s, %.2f %% main, %.2f %% tree, %.0f MB "
                     "tree PSS, %.0f tree wake-ups/s; peer drawn at %.2f s, %.2f %% main, %.2f %% tree, %.0f MB tree "
                     "PSS, %.0f tree wake-ups/s\n",
                     screen, round + 1, load, loadAverage(), a.drawnSeconds, a.mainPercent, a.treePercent,
                     a.treeMegabytes, a.treeWakeupsPerSecond, b.drawnSeconds, b.mainPercent, b.treePercent,
                     b.treeMegabytes, b.treeWakeupsPerSecond);
        // The threads that wake most often, the timer thread's among them.
        std::vector<std::pair<double, std::string>> busiest;
        for (const auto& [name, rate] : a.wakeupsPerSecond)
            busiest.emplace_back (rate, name);
        std::sort (busiest.rbegin(), busiest.rend());
        std::printf ("  program wake-ups a second:");
        for (size_t i = 0; i < busiest.size() && i < 6; ++i)
            std::printf (" %s %.0f%s", busiest[i].second.c_str(), busiest[i].first, i + 1 < busiest.size() ? "," : "");
        std::printf ("\n");
        ours.push_back (a);
        theirs.push_back (b);
    }

    auto medianOf = [] (const std::vector<Reading>& readings, double Reading::*field)
    {
        std::vector<double> values;
        for (const auto& r : readings)
            values.push_back (r.*field);
        return probe::median (values);
    };
    const auto ratio = [&] (double Reading::*field)
    { return medianOf (ours, field) / std::max (0.01, medianOf (theirs, field)); };
    std::printf ("%s, median of %d rounds, program over peer: idle main-process CPU %.2f, whole-tree CPU %.2f, "
                 "whole-tree PSS at 5 s %.2f, whole-tree wake-ups %.2f (%.0f against %.0f a second)\n",
                 screen, (int)ours.size(), ratio (&Reading::mainPercent), ratio (&Reading::treePercent),
                 ratio (&Reading::treeMegabytes), ratio (&Reading::treeWakeupsPerSecond),
                 medianOf (ours, &Reading::treeWakeupsPerSecond), medianOf (theirs, &Reading::treeWakeupsPerSecond));
    std::printf ("%s, median of the program: main process %.2f %% of a core at rest, whole tree %.0f MB PSS at 5 s\n",
                 screen, medianOf (ours, &Reading::mainPercent), medianOf (ours, &Reading::treeMegabytes));
    // Start-up over the rounds where the window was seen drawn.
    const auto drawnMedian = [] (const std::vector<Reading>& readings)
    {
        std::vector<double> values;
        for (const auto& r : readings)
            if (r.drawnSeconds >= 0.0)
                values.push_back (r.drawnSeconds);
        return values.empty() ? -1.0 : probe::median (values);
    };
    std::printf ("%s, start-up to the drawn window (median of the rounds it was seen within 5 s, -1 for none): "
                 "program %.2f s, peer %.2f s\n",
                 screen, drawnMedian (ours), drawnMedian (theirs));
    if (o.referenceMain > 0.0 && o.referenceMegabytes > 0.0)
        std::printf ("%s, program over the reference (%.2f %%, %.0f MB): idle main-process CPU %.2f, whole-tree PSS "
                     "%.2f\n",
                     screen, o.referenceMain, o.referenceMegabytes,
                     medianOf (ours, &Reading::mainPercent) / o.referenceMain,
                     medianOf (ours, &Reading::treeMegabytes) / o.referenceMegabytes);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    o.program = probe::besideBuild ("Tundrel", false);
    std::string peer = probe::besideBuild ("bench-idle-floor", true) + " 600", screens = "both";
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--program")
            o.program = value;
        else if (key == "--peer")
            peer = value;
        else if (key == "--rounds")
            o.rounds = std::max (1, std::atoi (value.c_str()));
        else if (key == "--seconds")
            o.seconds = std::max (1, std::atoi (value.c_str()));
        else if (key == "--wm" && (value == "both" || value == "bare" || value == "openbox"))
            screens = value;
        else if (key == "--page")
            o.page = juce::File::getCurrentWorkingDirectory().getChildFile (value).getFullPathName().toStdString();
        else if (key == "--reference" &&
                 std::sscanf (value.c_str(), "%lf,%lf", &o.referenceMain, &o.referenceMegabytes) != 2)
            return 2;
        else if (key == "--reference" || key == "--wm")
            return 2;
    }
    o.peer = probe::splitAtSpaces (peer);
    if (o.peer.empty())
        return 2;

    probe::SideBySideStage stage;
    if (!stage.start())
        return 2;
    bool ok = screens == "openbox" || runRounds ("bare", o, stage.env);
    if (ok && screens != "bare")
    {
        ok = stage.startWindowManager();
        if (!ok)
            std::fprintf (stderr, "openbox did not start\n");
        ok = ok && runRounds ("under openbox", o, stage.env);
    }
    stage.stop();
    return ok ? 0 : 2;
}
