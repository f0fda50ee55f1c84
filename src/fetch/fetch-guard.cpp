#include "fetch/fetch-guard.h"
#include "platform/untrusted-input.h"

namespace fetch
{
namespace
{
// Refuses formats whose protocol the fetcher or the converter would serve with a
// connection of its own; yt-dlp's "!*=" reads "does not contain".
const char* const heldProtocolFilter =
    "[protocol!*=rtmp][protocol!*=rtsp][protocol!*=mms][protocol!*=ftp][protocol!*=websocket][protocol!*=fc2]";

// Runs as "python3 -I -c <this> <proxy port or 0> <work folder> <fetcher> <arguments...>". With a
// proxy port, the fetch runs in a network of its own (a user and network namespace) where no
// address answers, whatever code asks, C or a program it starts; its connections to the proxy are
// made by a process left outside, which connects there alone and hands the socket in. Where the
// system gives no namespace the socket guard alone pins every IP connection made through Python's
// socket class to the proxy. Either way an address the fetcher would reach on its own (an ftp
// redirect, a websocket) fails. The process guard keeps it from
// starting any program but the converter and its probe, and holds those to the run's own files:
// each input is a pipe or a file of the work folder, read by a demuxer that follows no reference,
// so no manifest or playlist they are handed can send them to a file or server of its choosing.
const char* const guardScript = R"PY(import os, posix, runpy, socket, subprocess, sys, inspect, threading
import _posixsubprocess
proxy = ("127.0.0.1", int(sys.argv[1]))
work = os.path.realpath(sys.argv[2])
fetcher = sys.argv[3]

# A library that connects from C code would pass the socket guard: it is not there.
sys.modules["curl_cffi"] = None

def own_network():
    if not hasattr(socket, "send_fds"):
        return None
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
    except Exception:
        return None
    inside, outside = socket.socketpair()
    uid, gid, parent = os.getuid(), os.getgid(), os.getpid()
    if os.fork() == 0:
        try:
            inside.close()
            libc.prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL: it ends with the fetch
            libc.prctl(4, 0)  # PR_SET_DUMPABLE: no process of the fetch may trace it
            if os.getppid() == parent:
                null = os.open(os.devnull, os.O_RDWR)
                for fd in (0, 1, 2):
                    os.dup2(null, fd)
                while outside.recv(1):
                    s = socket.socket()
                    try:
                        s.settimeout(30)
                        s.connect(proxy)
                        socket.send_fds(outside, [b"+"], [s.fileno()])
                    except OSError:
                        outside.sendall(b"-")
                    finally:
                        s.close()
        finally:
            os._exit(0)
    outside.close()
    if libc.unshare(0x10000000 | 0x40000000) != 0:  # CLONE_NEWUSER | CLONE_NEWNET
        inside.close()
        return None
    # The same user inside as outside: what the fetch writes is the user's.
    for name, text in (("setgroups", "deny"), ("uid_map", "%d %d 1" % (uid, uid)), ("gid_map", "%d %d 1" % (gid, gid))):
        with open("/proc/self/" + name, "w") as f:
            f.write(text)
    return inside

connector = own_network() if proxy[1] > 0 else None
connecting = threading.Lock()

def through_connector(sock):
    with connecting:
        connector.sendall(b"?")
        answer, fds, _, _ = socket.recv_fds(connector, 1, 1)
    if answer != b"+" or not fds:
        raise ConnectionRefusedError("the fetch proxy did not answer")
    timeout = sock.gettimeout()
    os.dup2(fds[0], sock.fileno(), inheritable=False)
    os.close(fds[0])
    sock.settimeout(timeout)

def check(sock, address):
    if sock.family in (socket.AF_INET, socket.AF_INET6) and tuple(address[:2]) != proxy:
        raise ConnectionRefusedError("only the fetch proxy may be reached")

def pinned(connect, connected):
    def to_proxy_only(self, address):
        check(self, address)
        if connector is None or self.family not in (socket.AF_INET, socket.AF_INET6):
            return connect(self, address)
        if self.family != socket.AF_INET or self.type != socket.SOCK_STREAM:
            raise ConnectionRefusedError("only the fetch proxy may be reached")
        through_connector(self)
        return connected
    return to_proxy_only

if proxy[1] > 0:
    socket.socket.connect = pinned(socket.socket.connect, None)
    socket.socket.connect_ex = pinned(socket.socket.connect_ex, 0)

    send_to = socket.socket.sendto
    def pinned_sendto(self, data, *rest):
        check(self, rest[-1])
        return send_to(self, data, *rest)
    socket.socket.sendto = pinned_sendto

    send_message = socket.socket.sendmsg
    def pinned_sendmsg(self, buffers, ancdata=(), flags=0, address=None):
        if address is not None:
            check(self, address)
            return send_message(self, buffers, ancdata, flags, address)
        return send_message(self, buffers, ancdata, flags)
    socket.socket.sendmsg = pinned_sendmsg

local_only = ["-protocol_whitelist", "LOCAL_PROTOCOLS", "-format_whitelist", "PLAIN_FORMATS"]

def own_input(argument):
    text = os.fsdecode(argument)
    if text == "-" or text.startswith("pipe:"):
        return
    path = text[5:] if text.startswith("file:") else text
    scheme = path.split("/", 1)[0]
    resolved = os.path.realpath(os.path.join(os.getcwd(), path))
    if ":" in scheme or not resolved.startswith(work + os.sep) or not os.path.isfile(resolved):
        raise PermissionError("the converter may read only the fetch's own files")

def held_converter(args, name):
    if name == "ffprobe":
        # Its input follows -i or comes last; the probe takes the last of an option given twice,
        # so the local-only lists go at the end, past any the caller gave.
        listed = [os.fsdecode(a) for a in args[1:]]
        for i, text in enumerate(listed):
            if text == "-i":
                own_input(listed[i + 1] if i + 1 < len(listed) else "")
        if listed and not listed[-1].startswith("-") and (len(listed) < 2 or listed[-2] != "-i"):
            own_input(listed[-1])
        return list(args) + local_only
    # The converter's options for an input stand before its -i, and the last one given counts:
    # the local-only lists go right before each -i.
    held = [args[0]]
    for i, argument in enumerate(args[1:], 1):
        if os.fsdecode(argument) == "-i":
            own_input(args[i + 1] if i + 1 < len(args) else "")
            held += local_only
        held.append(argument)
    return held

start = subprocess.Popen.__init__
signature = inspect.signature(start)

def checked_start(self, *a, **kw):
    call = signature.bind(self, *a, **kw)
    arguments = call.arguments
    args = arguments.get("args")
    listed = [args] if isinstance(args, (str, bytes, os.PathLike)) else list(args)
    program = arguments.get("executable") or listed[0]
    name = os.path.basename(os.fsdecode(program))
    if arguments.get("shell") or name not in ("ffmpeg", "ffprobe"):
        raise PermissionError("the fetch may not start " + name)
    arguments["args"] = held_converter(listed, name)
    return start(*call.args, **call.kwargs)

subprocess.Popen.__init__ = checked_start

# The other ways Python starts a program pass no check above: none of them is there, in os nor in
# the modules under it. (The fetcher that runs is a build's pinned release or the system's package;
# this holds what its options could start, and is no cage for code of another's: the network of
# its own is, for what any program it starts could reach.)
def refused(name):
    def start_nothing(*a, **kw):
        raise PermissionError("the fetch may not start a program through os." + name)
    return start_nothing

for name in ("system", "execv", "execve", "execl", "execle", "execlp", "execlpe", "execvp", "execvpe",
             "spawnv", "spawnve", "spawnl", "spawnle", "spawnlp", "spawnlpe", "spawnvp", "spawnvpe",
             "posix_spawn", "posix_spawnp", "fork", "forkpty"):
    for module in (os, posix):
        if hasattr(module, name):
            setattr(module, name, refused(name))

# The start under Popen, also open to a caller of its own: only the converter and its probe.
fork_exec = _posixsubprocess.fork_exec
def held_fork_exec(args, executables, *rest):
    if not executables or any(os.path.basename(os.fsdecode(e)) not in ("ffmpeg", "ffprobe") for e in executables):
        raise PermissionError("the fetch may not start a program but the converter")
    return fork_exec(args, executables, *rest)
_posixsubprocess.fork_exec = held_fork_exec
subprocess._fork_exec = held_fork_exec
sys.argv = [fetcher] + sys.argv[4:]
sys.path.insert(0, os.path.dirname(os.path.abspath(fetcher)))
runpy.run_path(fetcher, run_name="__main__")
)PY";
} // namespace

juce::String heldFormatSelector (const juce::String& selector)
{
    juce::StringArray alternatives;
    for (const auto& alternative : juce::StringArray::fromTokens (selector, "/", ""))
    {
        juce::StringArray parts;
        for (const auto& part : juce::StringArray::fromTokens (alternative, "+", ""))
            parts.add (part + heldProtocolFilter);
        alternatives.add (parts.joinIntoString ("+"));
    }
    return alternatives.joinIntoString ("/");
}

juce::String fetcherInterpreter (const juce::File& fetcher)
{
    juce::FileInputStream in (fetcher);
    if (!in.openedOk())
        return {};
    char head[256] = {};
    const auto got = in.read (head, (int)sizeof (head) - 1);
    if (got < 2 || head[0] != '#' || head[1] != '!')
        return {};
    auto words = juce::StringArray::fromTokens (
        textFromOutside (head + 2, (size_t)got - 2).upToFirstOccurrenceOf ("\n", false, false).trim(), " \t", "");
    words.removeEmptyStrings();
    if (words.size() >= 2 && words[0].fromLastOccurrenceOf ("/", false, false) == "env")
        words.remove (0);
    if (words.isEmpty() || !words[0].fromLastOccurrenceOf ("/", false, false).startsWith ("python"))
        return {};
    return words[0];
}

juce::StringArray heldFetcherCommand (const juce::String& interpreter, int proxyPort, const juce::File& workFolder,
                                      const juce::File& fetcher, const juce::StringArray& fetcherArguments)
{
    // -I: no PYTHON* variable, no user site folder and no working folder on the module path.
    juce::StringArray command{
        interpreter,
        "-I",
        "-c",
        juce::String (guardScript).replace ("LOCAL_PROTOCOLS", localProtocols).replace ("PLAIN_FORMATS", plainFormats),
        juce::String (juce::jmax (0, proxyPort)),
        workFolder.getFullPathName(),
        fetcher.getFullPathName()};
    command.addArray (fetcherArguments);
    return command;
}

juce::StringArray withLocalInputsOnly (const juce::StringArray& converterArguments)
{
    juce::StringArray held;
    for (int i = 0; i < converterArguments.size(); ++i)
    {
        const bool input = i > 0 && converterArguments[i - 1] == "-i";
        if (i > 0 && converterArguments[i] == "-i")
            held.addArray ({"-protocol_whitelist", localProtocols, "-format_whitelist", plainFormats});
        // A path read as itself, never as a protocol's address ("concat:", "subfile,,").
        held.add (input && juce::File::isAbsolutePath (converterArguments[i]) ? "file:" + converterArguments[i]
                                                                              : converterArguments[i]);
    }
    return held;
}

std::vector<std::pair<juce::String, juce::String>> toolEnvironment (const juce::File& workFolder)
{
    // Where the fetcher looks for its configuration, plugins and cache: the run's own empty folder.
    const auto home = workFolder.getFullPathName();
    return {{"HOME", home}, {"XDG_CONFIG_HOME", home}, {"XDG_CACHE_HOME", home}, {"APPDATA", home}};
}

std::vector<std::pair<juce::String, juce::String>> heldFetcherEnvironment (const juce::String& proxyUrl)
{
    std::vector<std::pair<juce::String, juce::String>> environment;
    for (const auto* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.emplace_back (name, proxyUrl);
    // Empty counts as unset for Python and for ffmpeg: no host skips the proxy.
    for (const auto* name : {"no_proxy", "NO_PROXY"})
        environment.emplace_back (name, juce::String());
    return environment;
}
} // namespace fetch
