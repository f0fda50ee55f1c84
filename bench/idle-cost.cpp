// What an idle window costs: starts the program under a private Xvfb with a fresh home folder, lets
// it settle, then reads the main process's CPU time from /proc/<pid>/stat over 20 s, with nothing
// playing and no page loaded. Prints the share of one core, and per thread; exits 1 above 1 %.
//
//   bench-idle-cost [path to Tundrel] [seconds]
#include "process-probe.h"
#include "rig/offline-session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main (int argc, char** argv)
{
    const std::string program = argc > 1 ? argv[1] : probe::besideBuild ("Tundrel", false);
    const int seconds = argc > 2 ? std::atoi (argv[2]) : 20;

    pid_t xvfb = 0;
    const auto display = probe::startXvfb (xvfb);
    if (display.empty())
    {
        std::fprintf (stderr, "Xvfb did not start\n");
        return 2;
    }

    char home[] = "/tmp/tundrel-idle-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return 2;
    // A blank loopback page where the start site would be: the idle cost of the program, not of a
    // site, and no traffic beyond this machine.
    rig::OfflineSession offline (juce::File (juce::String (home) + "/.config/Tundrel/session.json"));
    const auto app = probe::spawn (
        program, {},
        {{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_MUSIC_DIR", ""}});

    std::this_thread::sleep_for (std::chrono::seconds (8)); // start-up, the page host and the browser reveal
    const auto statPath = "/proc/" + std::to_string (app) + "/stat";
    const auto before = probe::cpuTicks (statPath);
    const auto threadsBefore = probe::threadTicks (app);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = probe::cpuTicks (statPath);
    const auto threadsAfter = probe::threadTicks (app);
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    ::kill (app, SIGTERM);
    ::waitpid (app, nullptr, 0);
    ::kill (xvfb, SIGTERM);
    ::waitpid (xvfb, nullptr, 0);
    std::system (("rm -rf '" + std::string (home) + "'").c_str());

    if (before < 0 || after < 0)
    {
        std::fprintf (stderr, "%s did not keep running\n", program.c_str());
        return 2;
    }
    const double tick = (double)::sysconf (_SC_CLK_TCK);
    const double percent = (after - before) / tick / elapsed * 100.0;
    std::printf ("idle window: %.2f %% of one core over %.1f s (target under 1 %%)\n", percent, elapsed);
    for (const auto& [name, ticks] : threadsAfter)
    {
        const auto found = threadsBefore.find (name);
        const auto used = ticks - (found != threadsBefore.end() ? found->second : 0);
        if (used > 0)
            std::printf ("  %-28s %.2f %%\n", name.c_str(), used / tick / elapsed * 100.0);
    }
    return percent < 1.0 ? 0 : 1;
}
