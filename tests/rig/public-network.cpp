/*
 * Runs a gtest test again inside user, network and mount namespaces of its own, and serves canned
 * HTTP answers there. runInside hands a shell script to unshare; the script builds the network and
 * starts this same executable with a filter for the one test. Environment variables carry the
 * state inward: the hosts file that setHosts rewrites, and the process whose network namespace
 * farSocket enters to place a TinySite on the far side. A site accepts and serves on one thread,
 * sharing its answers and request lines with the test under a mutex.
 */
#include "rig/public-network.h"

#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rig
{
namespace publicNetwork
{
namespace
{
// The first is set by runInside, and its mere presence is what isInside tests. The second is set
// by the script and holds the sleeper's process id. The third is set when the display relay is
// ready and is read by the script alone.
const char* const hostsVariable = "TUNDREL_PUBLIC_NETWORK_HOSTS";
const char* const farVariable = "TUNDREL_PUBLIC_NETWORK_FAR";
const char* const displayVariable = "TUNDREL_PUBLIC_NETWORK_DISPLAY";

// Run by unshare as root of the new user namespace: the far namespace, held by a sleeper and
// joined to this one by a link (this machine's addresses on its near end, the public and the
// private ones on the far side), the hosts file bound over /etc/hosts, then the test
// program itself; the sleeper goes with it.
const char* const enterScript =
    "set -e\n"
    "ip link set lo up\n"
    "unshare --net sleep 100000 </dev/null >/dev/null 2>&1 &\n"
    "far=$!\n"
    "while [ \"$(readlink /proc/$far/ns/net)\" = \"$(readlink /proc/$$/ns/net)\" ]; do sleep 0.01; done\n"
    "ip link add near type veth peer name far0\n"
    "ip link set far0 netns $far\n"
    "ip addr add \"$3\" peer \"$1\" dev near\n"
    "ip link set near up\n"
    "ip route add \"$4\"/32 dev near\n"
    "ip -6 addr add \"$5\"/64 dev near nodad || true\n"
    "nsenter -t $far -n sh -c \"ip link set lo up; ip addr add $1 peer $3 dev far0; ip link set far0 up; "
    "ip addr add $4/32 dev lo; ip -6 addr add $6/64 dev far0 nodad || true\"\n"
    "mount --bind \"$2\" /etc/hosts\n"
    "if [ -n \"$TUNDREL_PUBLIC_NETWORK_DISPLAY\" ]; then mount --bind \"$TUNDREL_PUBLIC_NETWORK_DISPLAY\" "
    "/tmp/.X11-unix; fi\n"
    "shift 6\n"
    "set +e\n"
    "TUNDREL_PUBLIC_NETWORK_FAR=$far \"$@\"\n"
    "done=$?\n"
    "kill $far\n"
    "exit $done\n";

// The display of this namespace for the one inside: an X server that listens on an abstract
// socket alone (one of this network namespace) or whose socket file another run replaced is out
// of reach there, so a folder of the run's own holds a socket of the display's name whose
// connections are carried to the display from here; the script binds it over /tmp/.X11-unix.
class DisplayRelay
{
public:
    // Each early return leaves ready false, and runInside then starts the test without a
    // replacement for the X socket folder.
    explicit DisplayRelay (const juce::File& folder)
    {
        const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        // Only a local display of the form ":N" or ":N.S" can be relayed; one with a host name in
        // front is left alone. ":1.0" yields the number "1".
        if (!display.startsWithChar (':'))
            return;
        const auto number = display.substring (1).upToFirstOccurrenceOf (".", false, false);
        if (number.isEmpty() || !number.containsOnly ("0123456789"))
            return;
        serverPath = "/tmp/.X11-unix/X" + number.toStdString();
        folder.createDirectory();
        const auto socketPath = folder.getChildFile ("X" + number).getFullPathName().toStdString();
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The path needs room for its terminating zero too, so one that fills sun_path exactly is
        // refused as well.
        if (listener < 0 || socketPath.size() >= sizeof (a.sun_path))
            return;
        std::memcpy (a.sun_path, socketPath.c_str(), socketPath.size() + 1);
        ::unlink (socketPath.c_str());
        if (::bind (listener, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0 || ::listen (listener, 64) != 0)
            return;
        ::chmod (socketPath.c_str(), 0777);
        // The socket listens from here on, so a client that connects before the acceptor runs
        // waits in the backlog.
        ready = true;
        // Started last, because run reads listener and serverPath without a lock and both must
        // have their final values by now.
        acceptor = std::thread ([this] { run(); });
    }

    // The shutdown wakes an accept that is still blocked, which makes run return; closing the
    // descriptor alone would not do that reliably.
    ~DisplayRelay()
    {
        if (listener >= 0)
        {
            ::shutdown (listener, SHUT_RDWR);
            ::close (listener);
        }
        // The acceptor goes first, since it appends to carriers: once it is joined the list can no
        // longer change. Joining the carriers then waits until their connections have ended.
        if (acceptor.joinable())
            acceptor.join();
        for (auto& t : carriers)
            t.join();
    }

    bool ready = false;

private:
    // The display's abstract socket first (as the X library tries it), then its file.
    int connectToServer() const
    {
        for (const bool abstract : {true, false})
        {
            const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // An abstract name starts after a leading zero byte, and its length is given exactly,
            // because further zeros would count as part of the name. For "/tmp/.X11-unix/X0", 17
            // characters long, the length is 2 + 17 + 1 = 20 for the abstract socket and 19 for
            // the file.
            std::memcpy (a.sun_path + (abstract ? 1 : 0), serverPath.c_str(), serverPath.size());
            const auto length = (socklen_t)(offsetof (sockaddr_un, sun_path) + serverPath.size() + (abstract ? 1 : 0));
            if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&a), length) == 0)
                return fd;
            if (fd >= 0)
                ::close (fd);
        }
        return -1;
    }

    void run()
    {
        for (;;)
        {
            const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            // A new connection to the display for each client. When it fails, that client alone is
            // dropped and the relay goes on accepting.
            const int server = connectToServer();
            if (server < 0)
            {
                ::close (client);
                continue;
            }
            // The new thread takes over both descriptors and closes them when carry ends. Its
            // entry stays in carriers until the destructor joins it.
            carriers.emplace_back ([client, server] { carry (client, server); });
        }
    }

    // Both ways until either side closes.
    static void carry (int a, int b)
    {
        char buffer[65536];
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        // Any event counts, not just readable data: after a hang-up or an error recv returns zero
        // or less, which ends the loop. Without a timeout, an idle connection simply stays open.
        for (bool open = true; open && ::poll (fds, 2, -1) > 0;)
            for (int i = 0; i < 2 && open; ++i)
                if (fds[i].revents != 0)
                {
                    const auto got = ::recv (fds[i].fd, buffer, sizeof (buffer), 0);
                    open = got > 0 && sendAll (fds[1 - i].fd, buffer, (size_t)got);
                }
        ::close (a);
        ::close (b);
    }

    static bool sendAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // A stream socket may take just part of the data, hence the loop. MSG_NOSIGNAL turns a
            // peer that has gone into an error return; otherwise SIGPIPE could end the test
            // program.
            const auto sent = ::send (fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= (size_t)sent;
        }
        return true;
    }

    std::string serverPath;
    int listener = -1;
    std::thread acceptor;
    std::vector<std::thread> carriers;
};

// Makes a socket in the far namespace when there is one (from a thread of its own, which
// alone enters it); in this one otherwise.
int farSocket (int family)
{
    const char* far = std::getenv (farVariable);
    if (far == nullptr)
        return ::socket (family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int fd = -1;
    // setns moves just the calling thread, so the test's threads stay in their own namespace. A
    // socket keeps the namespace it was made in, which lets the descriptor be used from any thread
    // afterwards.
    std::thread maker (
        [&fd, family, path = std::string ("/proc/") + far + "/ns/net"]
        {
            const int ns = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns >= 0 && ::setns (ns, CLONE_NEWNET) == 0)
                fd = ::socket (family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (ns >= 0)
                ::close (ns);
        });
    // The join must come before the return, as the thread writes to the local fd through a
    // reference. When the namespace can't be opened or entered, fd is still -1.
    maker.join();
    return fd;
}

// SHA-1 of text, for a WebSocket handshake's accept key.
std::array<uint8_t, 20> sha1 (const std::string& text)
{
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::string m = text;
    // Taken before padding, since the trailer must give the length of the text itself. A handshake
    // with a 24-character key hashes 24 + 36 = 60 bytes, or 480 bits; padding brings them to 120
    // bytes and the 8-byte length to 128, which makes two blocks.
    const uint64_t bits = (uint64_t)text.size() * 8;
    m += (char)0x80;
    while (m.size() % 64 != 56)
        m += (char)0;
    for (int i = 7; i >= 0; --i)
        m += (char)((bits >> (i * 8)) & 0xff);
    const auto rotate = [] (uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t block = 0; block < m.size(); block += 64)
    {
        uint32_t w[80];
        // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
        // otherwise spread ones over the upper bits of the word.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t)(uint8_t)m[block + 4 * i] << 24 | (uint32_t)(uint8_t)m[block + 4 * i + 1] << 16 |
                   (uint32_t)(uint8_t)m[block + 4 * i + 2] << 8 | (uint32_t)(uint8_t)m[block + 4 * i + 3];
        for (int i = 16; i < 80; ++i)
            w[i] = rotate (w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            const uint32_t f = i < 20   ? (b & c) | (~b & d)
                               : i < 40 ? b ^ c ^ d
                               : i < 60 ? (b & c) | (b & d) | (c & d)
                                        : b ^ c ^ d;
            const uint32_t k = i < 20 ? 0x5A827999u : i < 40 ? 0x6ED9EBA1u : i < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
            const uint32_t t = rotate (a, 5) + f + e + k + w[i];
            // The order matters: going from e down to a, each variable takes its neighbour's old
            // value before that neighbour is overwritten.
            e = d, d = c, c = rotate (b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<uint8_t, 20> digest{};
    // Most significant byte first, whatever the machine's byte order: byte 5 is h[1] shifted right
    // by 16.
    for (int i = 0; i < 20; ++i)
        digest[(size_t)i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// The value of a header in a request head; empty when it has none.
juce::String headerOf (const std::string& head, const char* name)
{
    // Splitting at the first colon keeps later ones in the value, such as the port in a Host
    // header. The first matching line wins, and case is ignored as HTTP requires.
    for (const auto& line : juce::StringArray::fromLines (juce::String (head)))
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase (name))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}
} // namespace

bool isInside()
{
    return std::getenv (hostsVariable) != nullptr;
}

Run runInside (const juce::String& testName, int timeoutMs)
{
    Run run;
    // An ordinary user's PATH often lacks the sbin folders, so ip is looked for there too; the
    // script's first line adds them to PATH for the same reason.
    if (!hasProgram ("unshare") || !hasProgram ("nsenter") ||
        !(hasProgram ("ip") || juce::File ("/usr/sbin/ip").existsAsFile() || juce::File ("/sbin/ip").existsAsFile()))
    {
        run.whyNot = "unshare and ip (util-linux, iproute2) are needed for a namespace with a public address";
        return run;
    }

    // The hosts file lives beside the test's other files and goes with the namespace.
    static TempFolder folder;
    // The folder is static and serves each run of this process, so the file gets an unused name.
    // It has to exist before the script starts, as a bind mount needs its source.
    const auto hosts = folder.get().getNonexistentChildFile ("hosts", "", false);
    hosts.replaceWithText ("127.0.0.1 localhost\n::1 localhost\n", false, false, "\n");

    const auto displayFolder = folder.get().getNonexistentChildFile ("display", "", false);
    // Must outlive the call to run below: its threads carry the inner program's display
    // connections until that program has ended.
    const DisplayRelay relay (displayFolder);

    platform::ProcessRunner::Options options;
    // After the script, "sh" becomes $0 and the next six entries $1 to $6: far address, hosts
    // file, near address, private address, then the near and far IPv6 addresses. The script's
    // "shift 6" leaves this executable and its filter as the command to run, so a new argument
    // means changing both places.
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
                         machineAddress,
                         privateAddress,
                         machineAddress6,
                         address6,
                         juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                         "--gtest_filter=" + testName};
    // This also stops the recursion: in the inner process isInside is true, so the macro falls
    // through to the test's body.
    options.environment = {{hostsVariable, hosts.getFullPathName()}};
    if (relay.ready)
        options.environment.push_back ({displayVariable, displayFolder.getFullPathName()});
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

juce::String currentTestName()
{
    // gtest returns null when no test is running, and the name is then empty.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? juce::String() : juce::String (test->test_suite_name()) + "." + test->name();
}

void setHost (const juce::String& name, const juce::String& ip)
{
    // Replaces the whole table, so names set by an earlier call no longer resolve through the
    // file.
    setHosts ({{name, juce::StringArray (ip)}});
}

void setHosts (const std::map<juce::String, juce::StringArray>& names)
{
    const char* path = std::getenv (hostsVariable);
    if (path == nullptr)
        return;
    // Written in place: the bind mount follows the file, not its name.
    std::ofstream out (path, std::ios::trunc);
    // Truncation removed these lines too, so localhost is written again on each call.
    out << "127.0.0.1 localhost\n::1 localhost\n";
    for (const auto& [name, ips] : names)
        for (const auto& ip : ips)
            out << ip.toStdString() << " " << name.toStdString() << "\n";
}
} // namespace publicNetwork

//==============================================================================
TinySite::TinySite (const juce::String& address, int wantedPort) : ip (address)
{
    // Only this machine's own addresses listen here; the rest of the world is on the far side.
    const bool v6 = ip.containsChar (':');
    // Decides the namespace of the socket: binding succeeds only where the address is configured,
    // and the far addresses belong to the other end of the link.
    const bool here = ip.startsWith ("127.") || ip == "::1" || ip == publicNetwork::machineAddress ||
                      ip == publicNetwork::machineAddress6;
    const int family = v6 ? AF_INET6 : AF_INET;
    fd = here ? ::socket (family, SOCK_STREAM | SOCK_CLOEXEC, 0) : publicNetwork::farSocket (family);
    sockaddr_storage a{};
    auto* a4 = reinterpret_cast<sockaddr_in*> (&a);
    auto* a6 = reinterpret_cast<sockaddr_in6*> (&a);
    socklen_t length = v6 ? sizeof (sockaddr_in6) : sizeof (sockaddr_in);
    if (v6)
    {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons ((uint16_t)wantedPort);
        inet_pton (AF_INET6, ip.toRawUTF8(), &a6->sin6_addr);
    }
    else
    {
        a4->sin_family = AF_INET;
        a4->sin_port = htons ((uint16_t)wantedPort);
        inet_pton (AF_INET, ip.toRawUTF8(), &a4->sin_addr);
    }
    // Stops at the first step that fails. getsockname overwrites the address with the bound one,
    // which is how a wanted port of 0 becomes the port the system chose.
    listening = fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&a), length) == 0 && ::listen (fd, 16) == 0 &&
                ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length) == 0;
    port = ntohs (v6 ? a6->sin6_port : a4->sin_port);
    if (listening)
        thread = std::thread ([this] { run(); });
}

TinySite::~TinySite()
{
    ::shutdown (fd, SHUT_RDWR);
    ::close (fd);
    // Waits for a connection that is still being served, because the thread uses this object's
    // members.
    if (thread.joinable())
        thread.join();
}

juce::String TinySite::url (const juce::String& path) const
{
    return "http://" + (ip.containsChar (':') ? "[" + ip + "]" : ip) + ":" + juce::String (port) + path;
}

juce::StringArray TinySite::getRequestLines() const
{
    // Returns a copy, since the site's thread may add a line as soon as the lock is released.
    const std::lock_guard<std::mutex> sl (lock);
    return requestLines;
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
        // Connections are served one after another: while one is slow, or its answer's function
        // blocks, others wait in the backlog. The destructor's shutdown makes this call fail and
        // so ends the thread.
        const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // Counted before anything is read, so a client that connects and sends no full request
        // raises the count but leaves no request line.
        ++connections;
        serve (client);
        ::close (client);
    }
}

void TinySite::serve (int client)
{
    // A client that falls silent would otherwise hold the site's single thread, and with it the
    // destructor, forever.
    timeval timeout{10, 0};
    ::setsockopt (client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    std::string head;
    char buffer[4096];
    // The whole head is searched after each read because the blank line may arrive split over two
    // of them. The size limit ends a head that never finishes.
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
        const auto got = ::recv (client, buffer, sizeof (buffer), 0);
        if (got <= 0)
            return;
        head.append (buffer, (size_t)got);
    }
    // "GET /tone.wav HTTP/1.1" gives "/tone.wav". A query stays part of the path, so it has to be
    // part of the key given to answer as well.
    const auto line = juce::String (head.substr (0, head.find ("\r\n")));
    const auto path = line.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    // The answer is copied so that the lock is free when its function runs; that function may then
    // call answer or getRequestLines without a deadlock. A change it makes to this path applies
    // from the next request on.
    Answer a;
    {
        const std::lock_guard<std::mutex> sl (lock);
        requestLines.add (line);
        const auto found = answers.find (path);
        if (found == answers.end())
            a.status = 404;
        else
            a = found->second;
    }
    if (a.before)
        a.before();
    // A request without the key gets the plain HTTP answer below, even for a path marked as a
    // WebSocket.
    if (const auto key = publicNetwork::headerOf (head, "Sec-WebSocket-Key"); a.websocket && key.isNotEmpty())
    {
        // The standard's proof that the server understood the handshake: the key joined to a fixed
        // identifier, hashed, then sent as base64 of the raw digest rather than of its hex form.
        const auto digest = publicNetwork::sha1 ((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").toStdString());
        const auto accept = juce::Base64::toBase64 (digest.data(), digest.size());
        std::string out = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: " +
                          accept.toStdString() + "\r\n\r\n";
        // One unmasked text frame (short), then a close frame.
        const auto size = juce::jmin ((size_t)125, a.body.getSize());
        // 0x81 marks a final text frame. A single length byte holds at most 125 (higher values
        // announce a longer length field), so a body of 200 bytes is cut to 125.
        out += (char)0x81;
        out += (char)size;
        out.append (static_cast<const char*> (a.body.getData()), size);
        // The length is given because the frame's second byte is zero and would end a plain C
        // string.
        out += std::string ("\x88\x00", 2);
        ::send (client, out.data(), out.size(), MSG_NOSIGNAL);
        ::recv (client, buffer, sizeof (buffer), 0); // the client's close, or its end
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string (a.status) + " Answer\r\nConnection: close\r\n";
    // Sent whenever it is set; the status isn't consulted.
    if (a.location.isNotEmpty())
        out += "Location: " + a.location.toStdString() + "\r\n";
    const auto type = a.contentType.isNotEmpty() ? a.contentType.toStdString()
                      : a.status == 200          ? std::string ("audio/wav")
                                                 : std::string ("text/plain");
    out += "Content-Type: " + type + "\r\n";
    // Counted from the body's bytes, so binary data with zeros in it arrives whole.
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
