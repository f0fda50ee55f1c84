#include "rig/public-network.h"

#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rig
{
namespace publicNetwork
{
namespace
{
const char* const hostsVariable = "TUNDREL_PUBLIC_NETWORK_HOSTS";

// Run by unshare as root of the new user namespace: the address on lo, the hosts file
// bound over /etc/hosts, then the test program itself.
const char* const enterScript = "set -e\n"
                                "ip link set lo up\n"
                                "ip addr add \"$1\"/32 dev lo\n"
                                "mount --bind \"$2\" /etc/hosts\n"
                                "shift 2\n"
                                "exec \"$@\"\n";
} // namespace

bool isInside()
{
    return std::getenv (hostsVariable) != nullptr;
}

Run runInside (const juce::String& testName, int timeoutMs)
{
    Run run;
    if (!hasProgram ("unshare") ||
        !(hasProgram ("ip") || juce::File ("/usr/sbin/ip").existsAsFile() || juce::File ("/sbin/ip").existsAsFile()))
    {
        run.whyNot = "unshare and ip (util-linux, iproute2) are needed for a namespace with a public address";
        return run;
    }

    // The hosts file lives beside the test's other files and goes with the namespace.
    static TempFolder folder;
    const auto hosts = folder.get().getNonexistentChildFile ("hosts", "", false);
    hosts.replaceWithText ("127.0.0.1 localhost\n::1 localhost\n", false, false, "\n");

    platform::ProcessRunner::Options options;
    options.arguments = {"unshare",
                         "--user",
                         "--map-root-user",
                         "--net",
                         "--mount",
                         "--",
                         "/bin/sh",
                         "-c",
                         juce::String ("PATH=\"$PATH:/usr/sbin:/sbin\"\n") + enterScript,
                         "sh",
                         address,
                         hosts.getFullPathName(),
                         juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                         "--gtest_filter=" + testName};
    options.environment = {{hostsVariable, hosts.getFullPathName()}};
    const auto done = platform::ProcessRunner::run (options, timeoutMs);
    run.output = done.output + done.errors;
    run.exitCode = done.exitCode;
    // The namespace could not be made (no unprivileged user namespaces, no mount rights):
    // the test program never started, so its banner is missing.
    run.started = done.started && done.output.contains ("Running main()");
    if (!run.started)
        run.whyNot = "no user and network namespace could be made here: " + done.errors.trim() + done.errorText;
    return run;
}

void setHost (const juce::String& name, const juce::String& ip)
{
    const char* path = std::getenv (hostsVariable);
    if (path == nullptr)
        return;
    // Written in place: the bind mount follows the file, not its name.
    std::ofstream out (path, std::ios::trunc);
    out << "127.0.0.1 localhost\n::1 localhost\n" << ip.toStdString() << " " << name.toStdString() << "\n";
}
} // namespace publicNetwork

//==============================================================================
TinySite::TinySite (const juce::String& address, int wantedPort) : ip (address)
{
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t)wantedPort);
    inet_pton (AF_INET, ip.toRawUTF8(), &a.sin_addr);
    socklen_t length = sizeof (a);
    listening = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (fd, 16) == 0 &&
                ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length) == 0;
    port = ntohs (a.sin_port);
    if (listening)
        thread = std::thread ([this] { run(); });
}

TinySite::~TinySite()
{
    ::shutdown (fd, SHUT_RDWR);
    ::close (fd);
    if (thread.joinable())
        thread.join();
}

juce::String TinySite::url (const juce::String& path) const
{
    return "http://" + ip + ":" + juce::String (port) + path;
}

void TinySite::answer (const juce::String& path, Answer a)
{
    const std::lock_guard<std::mutex> sl (lock);
    answers[path] = std::move (a);
}

void TinySite::run()
{
    for (;;)
    {
        const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++connections;
        serve (client);
        ::close (client);
    }
}

void TinySite::serve (int client)
{
    timeval timeout{10, 0};
    ::setsockopt (client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    std::string head;
    char buffer[4096];
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
        const auto got = ::recv (client, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return;
        head.append (buffer, (size_t)got);
    }
    const auto line = juce::String (head.substr (0, head.find ("\r\n")));
    const auto path = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    Answer a;
    {
        const std::lock_guard<std::mutex> sl (lock);
        const auto found = answers.find (path);
        if (found == answers.end())
            a.status = 404;
        else
            a = found->second;
    }
    if (a.before)
        a.before();
    std::string out = "HTTP/1.1 " + std::to_string (a.status) + " Answer\r\nConnection: close\r\n";
    if (a.location.isNotEmpty())
        out += "Location: " + a.location.toStdString() + "\r\n";
    out += "Content-Type: " + std::string (a.status == 200 ? "audio/wav" : "text/plain") + "\r\n";
    out += "Content-Length: " + std::to_string (a.body.getSize()) + "\r\n\r\n";
    out.append (static_cast<const char*> (a.body.getData()), a.body.getSize());
    for (size_t sent = 0; sent < out.size();)
    {
        const auto n = ::send (client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += (size_t)n;
    }
}
} // namespace rig
