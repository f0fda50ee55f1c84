#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The suite's guard against the public web: every test process runs with the guard preloaded,
// and the run's last check fails on any lookup or connection it noted. Here the guard is shown
// to work, in a program of the test's own with a log of its own, and the run's loopback-only
// namespace, where the run asked for one, to have no way out.
namespace
{
const char* const probe = R"(import socket, sys
def attempt(what, action):
    try:
        action()
        print(what, "ok")
    except OSError as e:
        print(what, "refused", getattr(e, "errno", ""))
def lookup():
    socket.getaddrinfo("tundrel-guard-check.example.com", 443)
def connect(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(5)
    try:
        s.connect(address)
    finally:
        s.close()
attempt("lookup", lookup)
attempt("invalid-lookup", lambda: socket.getaddrinfo("no-such-host.invalid", 80))
attempt("local-lookup", lambda: socket.getaddrinfo("localhost", 80))
attempt("public", lambda: connect(("203.0.113.7", 80)))
attempt("loopback", lambda: connect(("127.0.0.1", int(sys.argv[1]))))
)";

juce::String guardLibrary()
{
    const char* preload = std::getenv ("LD_PRELOAD");
    for (const auto& path : juce::StringArray::fromTokens (preload != nullptr ? preload : "", ": ", ""))
        if (path.endsWith ("net-guard.so"))
            return path;
    return {};
}
} // namespace

TEST (NetGuard, APublicLookupAndConnectAreRefusedAndNotedWithTheirTest)
{
    const auto guard = guardLibrary();
    if (guard.isEmpty())
        GTEST_SKIP() << "the guard is preloaded only when CTest runs the suite";
    if (!rig::hasProgram ("python3"))
        GTEST_SKIP() << "python3 is needed";

    // A listener for the loopback connection, which must go through.
    rig::TempFolder folder;
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const auto log = folder / "attempts.log";
    platform::ProcessRunner::Options options;
    options.arguments = {"python3", "-c", probe, juce::String (listener.getBoundPort()),
                         "--gtest_filter=NetGuard.TheProbe"};
    // A log of its own: what the probe asks must not count against the run.
    options.environment = {{"TUNDREL_NET_GUARD_LOG", log.getFullPathName()}, {"LD_PRELOAD", guard}};
    const auto done = platform::ProcessRunner::run (options, 120000);
    ASSERT_EQ (done.exitCode, 0) << done.output << done.errors;

    const auto lines = juce::StringArray::fromLines (done.output.trim());
    EXPECT_EQ (lines, juce::StringArray ({"lookup refused -3", "invalid-lookup refused -2", "local-lookup ok",
                                          "public refused 101", "loopback ok"}))
        << done.output;
    const auto noted = juce::StringArray::fromLines (log.loadFileAsString().trim());
    ASSERT_EQ (noted.size(), 2) << log.loadFileAsString();
    EXPECT_TRUE (noted[0].startsWith ("lookup tundrel-guard-check.example.com by ")) << noted[0];
    EXPECT_TRUE (noted[1].startsWith ("connect 203.0.113.7:80 by ")) << noted[1];
    for (const auto& line : noted)
        EXPECT_TRUE (line.endsWith (" in NetGuard.TheProbe")) << line;
}

// setup.sh runs the suite in a network namespace with loopback alone where the machine allows
// it, and says so: then nothing but lo is there, and no route leads anywhere else.
TEST (NetGuard, TheLoopbackOnlyRunHasNoOtherDevice)
{
    if (juce::SystemStats::getEnvironmentVariable ("TUNDREL_LOOPBACK_ONLY", {}) != "1")
        GTEST_SKIP() << "the suite runs outside a loopback-only namespace";
    // /proc/net is this process's own namespace's (sysfs would show the machine's).
    juce::StringArray devices;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/net/dev").loadFileAsString()))
        if (line.containsChar (':'))
            devices.add (line.upToFirstOccurrenceOf (":", false, false).trim());
    EXPECT_EQ (devices, juce::StringArray ({"lo"}));
    const auto routes = juce::StringArray::fromLines (juce::File ("/proc/net/route").loadFileAsString().trim());
    EXPECT_LE (routes.size(), 1) << routes.joinIntoString ("\n"); // the heading alone
}
