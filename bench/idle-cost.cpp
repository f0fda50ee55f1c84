// What an idle window costs: starts the program under a private Xvfb with a fresh home folder, lets
// it settle, then reads the main process's CPU time from /proc/<pid>/stat over 20 s, with nothing
// playing and no page loaded. Prints the share of one core, and per thread; exits 1 above 1 %.
//
//   bench-idle-cost [path to Tundrel] [seconds]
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

namespace
{
pid_t spawn (const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, int stdoutFd = -1)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (const auto& [key, value] : env)
    {
        if (value.empty())
            ::unsetenv (key.c_str());
        else
            ::setenv (key.c_str(), value.c_str(), 1);
    }
    const int null = ::open ("/dev/null", O_RDWR);
    ::dup2 (stdoutFd >= 0 ? stdoutFd : null, 1);
    ::dup2 (null, 2);
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    ::execvp (program.c_str(), argv.data());
    ::_exit (127);
}

// utime + stime in clock ticks of a /proc stat file; the name is the text in parentheses.
long long cpuTicks (const std::string& statPath, std::string* name = nullptr)
{
    std::ifstream in (statPath);
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto open = text.find ('('), close = text.rfind (')');
    if (open == std::string::npos || close == std::string::npos)
        return -1;
    if (name != nullptr)
        *name = text.substr (open + 1, close - open - 1);
    std::istringstream rest (text.substr (close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i)
    {
        if (i == 14)
            utime = std::atoll (field.c_str());
        if (i == 15)
        {
            stime = std::atoll (field.c_str());
            break;
        }
    }
    return utime + stime;
}

std::map<std::string, long long> threadTicks (pid_t pid)
{
    std::map<std::string, long long> ticks;
    const auto dir = "/proc/" + std::to_string (pid) + "/task";
    if (auto* d = ::opendir (dir.c_str()))
    {
        while (auto* entry = ::readdir (d))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::string name;
            const auto t = cpuTicks (dir + "/" + entry->d_name + "/stat", &name);
            if (t >= 0)
                ticks[name + " (" + entry->d_name + ")"] = t;
        }
        ::closedir (d);
    }
    return ticks;
}
} // namespace

int main (int argc, char** argv)
{
    std::string program = argc > 1 ? argv[1] : std::string();
    if (program.empty())
    {
        char self[4096] = {};
        if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) > 0)
        {
            std::string path (self);
            path = path.substr (0, path.rfind ('/')); // build/bench
            program = path.substr (0, path.rfind ('/')) + "/Tundrel";
        }
    }
    const int seconds = argc > 2 ? std::atoi (argv[2]) : 20;

    // A private display: Xvfb picks a free number and writes it to the pipe.
    int displayPipe[2];
    if (::pipe (displayPipe) != 0)
        return 2;
    const auto xvfb = spawn (
        "Xvfb", {"-displayfd", std::to_string (displayPipe[1]), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, {},
        -1);
    ::close (displayPipe[1]);
    char number[16] = {};
    const auto got = ::read (displayPipe[0], number, sizeof (number) - 1);
    ::close (displayPipe[0]);
    if (got <= 0)
    {
        std::fprintf (stderr, "Xvfb did not start\n");
        return 2;
    }
    const std::string display = ":" + std::string (number, std::strcspn (number, "\n"));

    char home[] = "/tmp/tundrel-idle-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return 2;
    const auto app = spawn (
        program, {},
        {{"DISPLAY", display}, {"HOME", home}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_MUSIC_DIR", ""}});

    std::this_thread::sleep_for (std::chrono::seconds (8)); // start-up, the page host and the browser reveal
    const auto statPath = "/proc/" + std::to_string (app) + "/stat";
    const auto before = cpuTicks (statPath);
    const auto threadsBefore = threadTicks (app);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto after = cpuTicks (statPath);
    const auto threadsAfter = threadTicks (app);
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
