#pragma once
// What the idle benchmarks read of a process they start: its CPU time, its threads' CPU time, its
// process tree and the tree's proportional memory, all from /proc; and the private display they
// start it on; whether its window is drawn.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace probe
{
inline pid_t spawn (const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, int stdoutFd = -1)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setpgid (0, 0);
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

// The command in a network namespace of its own with only loopback up, so that nothing it runs
// reaches the web; the display and the sound server are reached through their sockets' files.
// The child ends at once, with nothing started, when the namespace cannot be made.
inline pid_t spawnOffline (const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
                           int stdoutFd = -1)
{
    std::vector<std::string> args{"-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\""};
    args.insert (args.end(), command.begin(), command.end());
    return spawn ("unshare", args, env, stdoutFd);
}

// A fresh home folder made ready for a peer: Audacity keeps an unsaved project in a folder outside
// the home, where its next run finds it and asks to recover it (a dialog in the way of every
// reading), so its folder goes inside this home, and its splash screen stays off.
inline void prepareHome (const std::string& home)
{
    const std::string config = home + "/.config/audacity";
    std::system (("mkdir -p '" + config + "' '" + home + "/audacity-temp'").c_str());
    std::ofstream cfg (config + "/audacity.cfg");
    cfg << "[GUI]\nShowSplashScreen=0\n[Directories]\nTempDir=" << home << "/audacity-temp\n";
}

// True when a program of that name is on PATH.
inline bool onPath (const std::string& name)
{
    const char* path = std::getenv ("PATH");
    std::istringstream folders (path != nullptr ? path : "");
    for (std::string folder; std::getline (folders, folder, ':');)
        if (!folder.empty() && ::access ((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// utime + stime in clock ticks of a /proc stat file; the name is the text in parentheses.
inline long long cpuTicks (const std::string& statPath, std::string* name = nullptr)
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

// Voluntary context switches (each one a wake-up after a wait) of a process's threads, summed
// by thread name.
inline std::map<std::string, long long> threadWakeups (pid_t pid)
{
    std::map<std::string, long long> wakeups;
    const auto dir = "/proc/" + std::to_string (pid) + "/task";
    if (auto* d = ::opendir (dir.c_str()))
    {
        while (auto* entry = ::readdir (d))
        {
            if (entry->d_name[0] == '.')
                continue;
            const auto task = dir + "/" + entry->d_name;
            std::ifstream comm (task + "/comm");
            std::string name;
            std::getline (comm, name);
            std::ifstream status (task + "/status");
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    wakeups[name] += std::atoll (line.c_str() + 24);
        }
        ::closedir (d);
    }
    return wakeups;
}

inline std::map<std::string, long long> threadTicks (pid_t pid)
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

// The process and every descendant, read from the parent ids in /proc.
inline std::vector<pid_t> processTree (pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (auto* d = ::opendir ("/proc"))
    {
        while (auto* entry = ::readdir (d))
        {
            const pid_t pid = std::atoi (entry->d_name);
            if (pid <= 0)
                continue;
            std::ifstream in (std::string ("/proc/") + entry->d_name + "/stat");
            std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            const auto close = text.rfind (')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest (text.substr (close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            children.emplace (parent, pid);
        }
        ::closedir (d);
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
    {
        const auto [first, last] = children.equal_range (tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back (it->second);
    }
    return tree;
}

// The proportional set size of a process in kB (smaps_rollup), 0 when it is gone.
inline long long pssKilobytes (pid_t pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/smaps_rollup");
    std::string key;
    long long value = 0;
    while (in >> key)
    {
        if (key == "Pss:")
        {
            in >> value;
            return value;
        }
        in.ignore (std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

inline long long treePssKilobytes (pid_t root)
{
    long long total = 0;
    for (const auto pid : processTree (root))
        total += pssKilobytes (pid);
    return total;
}

inline long long treeCpuTicks (pid_t root)
{
    long long total = 0;
    for (const auto pid : processTree (root))
        total += std::max (0LL, cpuTicks ("/proc/" + std::to_string (pid) + "/stat"));
    return total;
}

// The voluntary context switches (the times a thread went to sleep and was woken) of every
// thread of every process in the tree, by "pid/tid": a thread's count since it began.
inline std::map<std::string, long long> treeThreadWakeups (pid_t root)
{
    std::map<std::string, long long> wakeups;
    for (const auto pid : processTree (root))
    {
        const auto dir = "/proc/" + std::to_string (pid) + "/task";
        if (auto* d = ::opendir (dir.c_str()))
        {
            while (auto* entry = ::readdir (d))
            {
                if (entry->d_name[0] == '.')
                    continue;
                std::ifstream status (dir + "/" + entry->d_name + "/status");
                for (std::string line; std::getline (status, line);)
                    if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                        wakeups[std::to_string (pid) + "/" + entry->d_name] = std::atoll (line.c_str() + 24);
            }
            ::closedir (d);
        }
    }
    return wakeups;
}

// The wake-ups of the tree between two readings: threads that began meanwhile count from 0.
inline long long wakeupsBetween (const std::map<std::string, long long>& before,
                                 const std::map<std::string, long long>& after)
{
    long long total = 0;
    for (const auto& [thread, count] : after)
    {
        const auto earlier = before.find (thread);
        total += std::max (0LL, count - (earlier != before.end() ? earlier->second : 0LL));
    }
    return total;
}

// What a pipe gives until its writers close it; the pipe is closed after.
inline std::string readToEnd (int fd)
{
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t)got);
    ::close (fd);
    return text;
}

// Runs a helper to its end with the display of env; its exit status.
inline int runHelper (const std::vector<std::string>& command, const std::map<std::string, std::string>& env,
                      std::string* output = nullptr)
{
    int out[2];
    if (::pipe (out) != 0)
        return -1;
    const auto pid = probe::spawn (command[0], {command.begin() + 1, command.end()}, env, out[1]);
    ::close (out[1]);
    const auto text = readToEnd (out[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    if (output != nullptr)
        *output = text;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// True when a window of the process is on the screen, at least 200 x 150, and drawn: its pixels
// hold at least eight colours (a window's first map, 128 x 128 or blank, is not yet drawn).
inline bool windowDrawn (pid_t pid, const std::map<std::string, std::string>& env)
{
    std::string ids;
    if (runHelper ({"xdotool", "search", "--onlyvisible", "--pid", std::to_string (pid)}, env, &ids) != 0)
        return false;
    std::istringstream lines (ids);
    for (std::string id; std::getline (lines, id);)
    {
        std::string geometry;
        if (id.empty() || runHelper ({"xdotool", "getwindowgeometry", "--shell", id}, env, &geometry) != 0)
            continue;
        const auto field = [&geometry] (const std::string& key)
        {
            const auto at = geometry.find (key + "=");
            return at == std::string::npos ? 0 : std::atoi (geometry.c_str() + at + key.size() + 1);
        };
        if (field ("WIDTH") < 200 || field ("HEIGHT") < 150)
            continue;
        std::string colours;
        if (runHelper ({"sh", "-c", "xwd -silent -id " + id + " | convert xwd:- -format %k info:"}, env, &colours) ==
                0 &&
            std::atoi (colours.c_str()) >= 8)
            return true;
    }
    return false;
}

// A private Xvfb: it picks a free display number and writes it to a pipe. Empty when it did not start.
inline std::string startXvfb (pid_t& xvfb)
{
    int displayPipe[2];
    if (::pipe (displayPipe) != 0)
        return {};
    xvfb = spawn ("Xvfb",
                  {"-displayfd", std::to_string (displayPipe[1]), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"},
                  {}, -1);
    ::close (displayPipe[1]);
    char number[16] = {};
    const auto got = ::read (displayPipe[0], number, sizeof (number) - 1);
    ::close (displayPipe[0]);
    if (got <= 0)
        return {};
    return ":" + std::string (number, std::strcspn (number, "\n"));
}

// The program beside this benchmark's folder: build/Tundrel for build/bench/bench-x.
inline std::string besideBuild (const std::string& name, bool inBenchFolder)
{
    char self[4096] = {};
    if (::readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        return name;
    std::string path (self);
    path = path.substr (0, path.rfind ('/'));
    if (!inBenchFolder)
        path = path.substr (0, path.rfind ('/'));
    return path + "/" + name;
}
} // namespace probe
