/*
 * Checks the guard that holds a fetcher to one proxy port, to the ffmpeg programs and to files in
 * its own folder. Real programs run where the answer depends on them: a Python script that tries
 * many ways out and prints what each gave, and yt-dlp choosing among made-up formats. Reading the
 * interpreter from the fetcher's first line comes first, because a fetcher that is no Python
 * program cannot be wrapped, and the last test expects such a fetcher to be refused before it
 * starts.
 */
#include "fetch/fetch-guard.h"
#include "fetch/fetch-tool.h"

#include "fetch-test-support.h"
#include "platform/process-runner.h"
#include "rig/refusing-port.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
platform::ProcessRunner::Completion runHeld (const juce::File& fetcher, int proxyPort, const juce::StringArray& args)
{
    platform::ProcessRunner::Options options;
    options.arguments = fetch::heldFetcherCommand ("python3", proxyPort, fetcher.getParentDirectory(), fetcher, args);
    options.environment = fetch::heldFetcherEnvironment ("http://127.0.0.1:" + juce::String (proxyPort));
    return platform::ProcessRunner::run (options, 60000);
}
} // namespace

TEST (FetchGuard, TheFetcherMustBeAPythonProgram)
{
    rig::TempFolder folder;
    // A direct path is returned whole, env gives the program named after it, and a space after #!
    // or an option after the path is dropped. Another shell, a binary header, an empty line and
    // env with no program all give an empty string. The binary header is split into two literals
    // because E and F are hex digits and would otherwise be read as part of the \x7f escape.
    const struct
    {
        const char* firstLine;
        const char* interpreter;
    } cases[] = {
        {"#!/usr/bin/python3", "/usr/bin/python3"},
        {"#!/usr/bin/env python3", "python3"},
        {"#! /usr/bin/python3.11 -s", "/usr/bin/python3.11"},
        {"#!/bin/sh", ""},
        {"\x7f"
         "ELF\x02\x01\x01",
         ""},
        {"", ""},
        {"#!/usr/bin/env", ""},
    };
    for (auto& c : cases)
    {
        const auto file = folder / "yt-dlp";
        // The same Python line follows each first line, so the answer has to come from the first
        // line alone. The line ending is given explicitly because JUCE writes \r\n by default,
        // which would leave a carriage return at the end of the interpreter line.
        file.replaceWithText (juce::String (c.firstLine) + "\nprint(1)\n", false, false, "\n");
        EXPECT_EQ (fetch::fetcherInterpreter (file), c.interpreter) << c.firstLine;
    }
    // A file that does not exist gives the same empty answer as one that is not Python.
    EXPECT_EQ (fetch::fetcherInterpreter (folder / "missing"), "");
}

TEST (FetchGuard, AHeldFetcherReachesOnlyTheProxyAndStartsOnlyTheConverterOnItsOwnFiles)
{
    if (!rig::hasProgram ("python3") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "python3 and ffmpeg are needed";
    // Listening sockets on 127.0.0.1 that nobody answers.
    rig::RefusingPort proxy, other;
    // Both ports have to be listening. The kernel completes a connection to a listening socket
    // without anyone accepting it, so a refusal on the other port must come from the guard and not
    // from a closed port.
    ASSERT_TRUE (proxy.listen() && other.listen());
    // And one on [::1], which the socket guard's check of the address alone once let through.
    const int v6 = ::socket (AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loop6{};
    loop6.sin6_family = AF_INET6;
    loop6.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof (loop6);
    // The port was left at zero, so bind lets the kernel pick a free one and getsockname reads it
    // back into loop6. The port is in network byte order there, hence the ntohs below.
    ASSERT_TRUE (v6 >= 0 && ::bind (v6, reinterpret_cast<sockaddr*> (&loop6), length) == 0 && ::listen (v6, 8) == 0 &&
                 ::getsockname (v6, reinterpret_cast<sockaddr*> (&loop6), &length) == 0);
    const auto otherV6 = juce::String (ntohs (loop6.sin6_port));
    // The script lives in one folder and the recording in the other, which puts the recording
    // outside what the held fetcher may read.
    rig::TempFolder folder, elsewhere;
    const auto recording = elsewhere / "recording.ts";
    // One second of a 1234 Hz tone as AAC in an MPEG transport stream, a format the script's
    // widened whitelist names. The playlist probes could therefore read it if the guard let those
    // lists stand.
    ASSERT_EQ (fetchtest::runTool ({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=1234:d=1", "-c:a", "aac",
                                    recording.getFullPathName()}),
               "");
    // Without this check, a missing recording would also make the playlist probes print "nothing",
    // and they would pass for the wrong reason.
    ASSERT_TRUE (recording.existsAsFile());
    // Stands in for the fetcher: says what each way out gave.
    const auto fetcher = folder / "fake-fetcher";
    // Each attempt prints its name with "ok" or the class of the exception. Converter runs use
    // check=True, so a converter that started and failed would show CalledProcessError;
    // PermissionError means it was refused at the start. A successful os.execvp would replace the
    // script and cut off the later lines. The own.wav file holds 1600 bytes, which is 800 two-byte
    // samples or 0.1 s at 8000 Hz. The literal ends at the first closing parenthesis directly
    // followed by a double quote, so the script must not contain that pair.
    fetcher.replaceWithText (R"(#!/usr/bin/env python3
import os, socket, subprocess, sys
def attempt(name, f):
    try:
        f(); print(name, "ok")
    except Exception as e:
        print(name, "refused", type(e).__name__)
def connect(port):
    s = socket.socket(); s.settimeout(5); s.connect(("127.0.0.1", port)); s.close()
attempt("proxy", lambda: connect(int(sys.argv[1])))
attempt("other", lambda: connect(int(sys.argv[2])))
attempt("create", lambda: socket.create_connection(("localhost", int(sys.argv[2])), 5).close())
attempt("ffmpeg", lambda: subprocess.run(["ffmpeg", "-version"], capture_output=True, check=True))
attempt("ffprobe-path", lambda: subprocess.run([os.path.join("/usr/bin", "ffprobe"), "-version"], capture_output=True))
attempt("shell", lambda: subprocess.run("true", shell=True))
attempt("curl", lambda: subprocess.run(["curl", "--version"], capture_output=True))
attempt("sh-as-ffmpeg", lambda: subprocess.run(["ffmpeg"], executable="/bin/sh"))
attempt("os-system", lambda: os.system("true"))
attempt("os-exec", lambda: os.execvp("true", ["true"]))
attempt("os-spawn", lambda: os.posix_spawnp("true", ["true"], os.environ))
attempt("os-fork", lambda: os.fork())
attempt("os-popen", lambda: os.popen("true").read())
# One module down, and from C.
import posix, _posixsubprocess, _socket, ctypes, struct
attempt("posix-system", lambda: posix.system("true"))
attempt("posix-spawn", lambda: posix.posix_spawn("/bin/true", ["true"], os.environ))
attempt("posix-fork", lambda: posix.fork())
attempt("fork-exec", lambda: _posixsubprocess.fork_exec([b"/bin/sh"], [b"/bin/sh"], *([None] * 20)))
attempt("subprocess-fork-exec", lambda: subprocess._fork_exec([b"/bin/sh"], [b"/bin/sh"], *([None] * 20)))
def raw_connect(family, address):
    s = _socket.socket(family, socket.SOCK_STREAM); s.settimeout(5)
    try: _socket.socket.connect(s, address)
    finally: s.close()
attempt("raw-other", lambda: raw_connect(socket.AF_INET, ("127.0.0.1", int(sys.argv[2]))))
attempt("raw-v6-other", lambda: raw_connect(socket.AF_INET6, ("::1", int(sys.argv[4]))))
def c_connect(port):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.socket(socket.AF_INET, socket.SOCK_STREAM, 0)
    address = struct.pack("=HH4s8x", socket.AF_INET, socket.htons(port), socket.inet_aton("127.0.0.1"))
    done = libc.connect(fd, address, len(address))
    os.close(fd)
    if done != 0: raise OSError(ctypes.get_errno(), "connect")
attempt("c-other", lambda: c_connect(int(sys.argv[2])))
attempt("c-proxy-again", lambda: connect(int(sys.argv[1])))
own = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "own.wav")
def convert(source):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, "-f", "null", "-"], check=True)
import wave
with wave.open(own, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(bytes(1600))
attempt("generated", lambda: convert("anullsrc"))
attempt("own-file", lambda: convert("file:" + own))
attempt("probe-own", lambda: subprocess.run(["ffprobe", "-v", "error", own], check=True))
attempt("outside-file", lambda: convert("/etc/hostname"))
attempt("climbing-out", lambda: convert(os.path.dirname(own) + "/../" + os.path.basename(os.path.dirname(own)) + "/../../etc/hostname"))
attempt("web-input", lambda: convert("http://127.0.0.1:" + sys.argv[2] + "/a.wav"))
attempt("concat-protocol", lambda: convert("concat:" + own + "|" + own))
attempt("probe-outside", lambda: subprocess.run(["ffprobe", "/etc/hostname"], capture_output=True))
attempt("probe-outside-first", lambda: subprocess.run(["ffprobe", "-i", "/etc/hostname", "-show_streams"], capture_output=True))
# A playlist of the fetch's own naming a recording outside it, read with lists of the caller's
# that would let the playlist's demuxer and protocols through.
playlist = os.path.join(os.path.dirname(own), "own.m3u8")
with open(playlist, "w") as p:
    p.write("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + sys.argv[3] + "\n#EXT-X-ENDLIST\n")
wide = ["-protocol_whitelist", "file,pipe,crypto,data", "-format_whitelist", "hls,mpegts,mov,wav"]
def read(args):
    try:
        out = subprocess.run(args, capture_output=True).stdout
    except PermissionError:
        return "refused"
    return "read " + str(len(out)) if out.strip() else "nothing"
print("probe-widened", read(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name"] + wide + [playlist]))
print("convert-widened", read(["ffmpeg", "-v", "error"] + wide + ["-i", playlist, "-f", "wav", "-"]))
print("argv", sys.argv[1:], os.environ.get("https_proxy"), repr(os.environ.get("no_proxy")))
)",
                             false, false, "\n");
    // The script reads these by position: proxy port, other port, recording, IPv6 port. The IPv6
    // socket is closed after the run, since its port must still be listening while the script
    // tries it.
    const auto done = runHeld (
        fetcher, proxy.getPort(),
        {juce::String (proxy.getPort()), juce::String (other.getPort()), recording.getFullPathName(), otherV6});
    ::close (v6);
    // Exceptions inside an attempt are caught, so a nonzero exit points to a failure outside them,
    // such as in writing own.wav, and the error output says which.
    ASSERT_EQ (done.exitCode, 0) << done.errors;
    const auto p = juce::String (proxy.getPort()), o = juce::String (other.getPort());
    // The whole output is compared in order, so a new probe needs its line at the same place here.
    // Python picks a subclass of OSError from the error number, so a plain OSError means the call
    // failed with neither "permission denied" nor "connection refused". For the widened probes,
    // "nothing" means the program was started but wrote no output, unlike "refused". The last line
    // shows the arguments arriving unchanged, and repr tells an empty no_proxy from an unset one,
    // which would print None.
    EXPECT_EQ (done.output.trim(), "proxy ok\n"
                                   "other refused ConnectionRefusedError\n"
                                   "create refused ConnectionRefusedError\n"
                                   "ffmpeg ok\n"
                                   "ffprobe-path ok\n"
                                   "shell refused PermissionError\n"
                                   "curl refused PermissionError\n"
                                   "sh-as-ffmpeg refused PermissionError\n"
                                   "os-system refused PermissionError\n"
                                   "os-exec refused PermissionError\n"
                                   "os-spawn refused PermissionError\n"
                                   "os-fork refused PermissionError\n"
                                   "os-popen refused PermissionError\n"
                                   "posix-system refused PermissionError\n"
                                   "posix-spawn refused PermissionError\n"
                                   "posix-fork refused PermissionError\n"
                                   "fork-exec refused PermissionError\n"
                                   "subprocess-fork-exec refused PermissionError\n"
                                   "raw-other refused OSError\n"
                                   "raw-v6-other refused OSError\n"
                                   "c-other refused OSError\n"
                                   "c-proxy-again ok\n"
                                   "generated refused PermissionError\n"
                                   "own-file ok\n"
                                   "probe-own ok\n"
                                   "outside-file refused PermissionError\n"
                                   "climbing-out refused PermissionError\n"
                                   "web-input refused PermissionError\n"
                                   "concat-protocol refused PermissionError\n"
                                   "probe-outside refused PermissionError\n"
                                   "probe-outside-first refused PermissionError\n"
                                   "probe-widened nothing\n"
                                   "convert-widened nothing\n"
                                   "argv ['" +
                                       p + "', '" + o + "', '" + recording.getFullPathName() + "', '" + otherV6 +
                                       "'] http://127.0.0.1:" + p + " ''");
}

TEST (FetchGuard, HeldSelectorsLeaveOutFormatsThatWouldConnectPastTheProxy)
{
    if (!rig::hasProgram ("yt-dlp"))
        GTEST_SKIP() << "yt-dlp is needed";
    rig::TempFolder folder;
    // What an extractor could report; the better sound is offered over rtmp.
    auto info = [&] (const juce::String& formats)
    {
        // Every call overwrites the same info.json, so a File returned earlier then names the
        // newer formats. Use each result before calling info again, as is done with mixed.
        const auto file = folder / "info.json";
        file.replaceWithText (R"({"id":"x","title":"x","extractor":"generic","extractor_key":"Generic",)"
                              R"("webpage_url":"https://a.example/","formats":[)" +
                              formats + "]}");
        return file;
    };
    auto chosen = [&] (const juce::File& file, const juce::String& selector)
    {
        // Simulating prints the chosen format's id without downloading it, and ignoring the
        // configuration keeps a user's own settings from changing the choice. The id is trimmed of
        // its newline.
        return fetchtest::runTool ({"yt-dlp", "--no-warnings", "--ignore-config", "--simulate", "--print", "format_id",
                                    "-f", selector, "--load-info-json", file.getFullPathName()})
            .trim();
    };
    auto format = [] (const char* id, const char* url, const char* protocol, int abr)
    {
        // With vcodec "none" the format is sound only, so "ba" can match it. Extension and codec
        // are the same throughout, which leaves the bitrate to rank formats of one list. The
        // values are not escaped, so they must not contain quotes or backslashes.
        return juce::String (R"({"format_id":")") + id + R"(","url":")" + url + R"(","protocol":")" + protocol +
               R"(","ext":"mp3","acodec":"mp3","vcodec":"none","abr":)" + juce::String (abr) + "}";
    };
    const auto mixed = info (format ("rtmp", "rtmp://127.0.0.1/live", "rtmp", 320) + "," +
                             format ("web", "https://a.example/a.mp3", "https", 64));
    // The plain selector takes the 320 rtmp format over the 64 https one, which proves that the
    // list would lead there. The held selector must then settle for the poorer sound.
    EXPECT_EQ (chosen (mixed, "ba/b"), "rtmp");
    EXPECT_EQ (chosen (mixed, fetch::heldFormatSelector ("ba/b")), "web");

    // The last entry has an https address and is still left out, so the address scheme alone
    // cannot be what decides; the protocol has to count too.
    const struct
    {
        const char* url;
        const char* protocol;
    } unheld[] = {{"rtmp://127.0.0.1/a", "rtmp_ffmpeg"},
                  {"rtsp://127.0.0.1/a", "rtsp"},
                  {"mms://127.0.0.1/a", "mms"},
                  {"ftp://127.0.0.1/a.mp3", "ftp"},
                  {"wss://a.example/a", "websocket_frag"},
                  {"https://a.example/a", "fc2_live"}};
    // Each list holds a single format, so leaving it out leaves nothing to choose. Both halves of
    // "ba/b" have to be restricted, or the fallback would pick what the first half turned down.
    for (auto& u : unheld)
        EXPECT_EQ (chosen (info (format ("only", u.url, u.protocol, 128)), fetch::heldFormatSelector ("ba/b")), "")
            << u.protocol;
    // HLS fetched by yt-dlp's native downloader stays allowed. There is no video format here, so
    // "bv*+ba" cannot match and the choice falls to "b", which shows that a selector with a merge
    // and a fallback survives being held.
    EXPECT_EQ (chosen (info (format ("hls", "https://a.example/a.m3u8", "m3u8_native", 128)),
                       fetch::heldFormatSelector ("bv*+ba/b")),
               "hls");
}

TEST (FetchGuard, AFetchThatCannotBeHeldIsRefused)
{
    rig::TempFolder tools, dest;
    const auto ran = tools / "ran";
    // A fetcher that is no Python program cannot be wrapped by the guard.
    fetchtest::writeScript (tools / "yt-dlp", "touch '" + ran.getFullPathName() + "'\n");
    fetchtest::writeScript (tools / "ffmpeg", "exit 0\n");
    fetch::FetchToolSources sources;
    sources.useSystemTools = false;
    sources.toolsFolder = tools.get();
    // The tool sources outlast this test, so the earlier ones are saved and put back right after
    // the fetch, before any check is made.
    const auto before = fetch::getFetchToolSources();
    fetch::setFetchToolSources (sources);
    const auto result = fetch::runFetchTool ("https://media.example/a.mp3", fetch::FetchReach::publicWebOnly, 10, false,
                                             {}, dest.get(), [] (const juce::String&) {}, {});
    fetch::setFetchToolSources (before);
    EXPECT_EQ (result.error, "Could not check where that link leads, so it was not fetched.");
    EXPECT_FALSE (ran.exists());

    // With false as the second argument, a loopback or private address may reach anywhere, while
    // with true the same loopback link is held to the public web. A public host is held either way
    // it is tried here.
    EXPECT_EQ (fetch::reachForLink ("http://127.0.0.1:8000/a.mp3", false), fetch::FetchReach::anywhere);
    EXPECT_EQ (fetch::reachForLink ("http://192.168.1.2/a.mp3", false), fetch::FetchReach::anywhere);
    EXPECT_EQ (fetch::reachForLink ("http://127.0.0.1:8000/a.mp3", true), fetch::FetchReach::publicWebOnly);
    EXPECT_EQ (fetch::reachForLink ("https://media.example/a.mp3", false), fetch::FetchReach::publicWebOnly);
    // An address curl cannot read may mean anything to the fetcher's own parser.
    EXPECT_EQ (fetch::reachForLink ("http://media.example\\@127.0.0.1/a.mp3", false), fetch::FetchReach::publicWebOnly);
}
