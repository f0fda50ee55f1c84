#pragma once
// What the side-by-side benchmarks share: one private PulseAudio and one private Xvfb that the
// program and its peer run on in turn, and the small helpers around their readings.
#include "process-probe.h"
#include "rig/pulse-daemon.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace probe
{
class SideBySideStage
{
public:
    ~SideBySideStage() { stop(); }

    // Starts both; false, with the reason on stderr, when one does not start.
    bool start()
    {
        if (!pulse.start())
        {
            std::fprintf (stderr, "PulseAudio did not start: %s\n", pulse.getErrorText().toRawUTF8());
            return false;
        }
        const auto display = startXvfb (xvfb);
        if (display.empty())
        {
            std::fprintf (stderr, "Xvfb did not start\n");
            return false;
        }
        env["DISPLAY"] = display;
        for (const auto& [key, value] : pulse.clientEnvironment())
            env[key.toStdString()] = value.toStdString();
        return true;
    }

    // Starts openbox on the stage's display; true once it manages the screen (within 10 s).
    bool startWindowManager()
    {
        stopWindowManager();
        manager = spawn ("openbox", {}, env, -1);
        for (int i = 0; i < 100 && manager > 0; ++i)
        {
            std::string root;
            if (runHelper ({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, env, &root) == 0 &&
                root.find ("window id") != std::string::npos)
                return true;
            ::usleep (100000);
        }
        return false;
    }

    void stopWindowManager()
    {
        if (manager > 0)
        {
            ::kill (manager, SIGTERM);
            ::waitpid (manager, nullptr, 0);
            manager = 0;
        }
    }

    void stop()
    {
        stopWindowManager();
        if (xvfb > 0)
        {
            ::kill (xvfb, SIGTERM);
            ::waitpid (xvfb, nullptr, 0);
            xvfb = 0;
        }
        pulse.stop();
    }

    // The environment a program started on the stage gets: the display and the sound server.
    std::map<std::string, std::string> env;

private:
    rig::PulseDaemon pulse;
    pid_t xvfb = 0, manager = 0;
};

inline std::vector<std::string> splitAtSpaces (const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in (line);
    for (std::string word; in >> word;)
        words.push_back (word);
    return words;
}

inline double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace probe
