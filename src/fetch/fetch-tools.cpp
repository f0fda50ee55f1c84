/*
 * Finds the fetcher and the converter and, on first use, downloads, checks and stores them. The
 * sources sit in one locked copy that each lookup reads again, so changed settings count from the
 * next lookup on. A lookup tries the search path first, when the sources allow it, then the tools
 * folder; ensureFetchTools asks the same lookup what is missing. Downloaded bytes pass a size
 * check and a digest check before they are written, and the converter's archive is then unpacked.
 * Failures come back as sentences to show or as false.
 */
#include "fetch/fetch-tools.h"

#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/session-log.h"
#include "platform/curl-fetch.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(TUNDREL_FETCH_TOOL_URL) || !defined(TUNDREL_FETCH_TOOL_DIGEST) ||                                         \
    !defined(TUNDREL_CONVERTER_ARCHIVE_URL) || !defined(TUNDREL_CONVERTER_ARCHIVE_DIGEST)
#error "The tools' download addresses and digests are set by src/fetch/CMakeLists.txt"
#endif

namespace fetch
{
namespace
{
// Held only while the sources are copied in or out, never during a download. ensureFetchTools
// takes it inside firstUseLock; taking the two in the opposite order elsewhere could deadlock.
std::mutex sourcesLock;
FetchToolSources& currentSources()
{
    // Made from the build's defaults on the first call. The reference is to shared state, so
    // callers must hold sourcesLock for as long as they use it.
    static FetchToolSources sources = defaultFetchToolSources();
    return sources;
}

// One first-use download at a time; the others wait, then find the tool in place.
std::mutex firstUseLock;

// 200 MiB (200 * 1024 * 1024), the cap for a download and for the unpacked converter alike. The
// lower bound turns away bodies too short to be a tool, such as a brief error page.
constexpr juce::int64 maxToolBytes = 209715200;
constexpr juce::int64 minToolBytes = 100000;

// Folders are tried in the order PATH lists them and the first match wins. An empty File means
// none was found.
juce::File findOnSearchPath (const juce::String& name)
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return {};
    for (const auto& folder : juce::StringArray::fromTokens (juce::String::fromUTF8 (path), ":", ""))
    {
        // Relative entries, and the empty ones that "::" yields, are skipped: what they name would
        // depend on the current directory.
        if (!juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        // A file without execute permission does not end the search; a later folder may hold one
        // that can run.
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// When the search path gives nothing, the result is a path in the tools folder whether or not a
// file is there, so callers test existsAsFile themselves.
juce::File toolPath (const juce::String& name)
{
    if (getFetchToolSources().useSystemTools)
        if (auto system = findOnSearchPath (name); system != juce::File())
            return system;
    return fetchToolsFolder().getChildFile (name);
}

bool isHexDigest (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

platform::FetchOptions toolFetchOptions (juce::int64 maxBytes)
{
    platform::FetchOptions options;
    options.headers = {"User-Agent: Tundrel/0.1"};
    options.connectTimeoutMs = 30000;
    options.maxRedirects = 8;
    options.maxBytes = maxBytes;
    return options;
}

// The SHA-256 a download must have: the pinned "sha256:" value, nothing else.
juce::String expectedDigest (const juce::String& digest)
{
    if (!digest.startsWithIgnoreCase ("sha256:"))
        return {};
    // "sha256:" is 7 characters long. The digits are lowered because the later comparison is plain
    // text against sha256Hex, which writes lower case.
    const auto hex = digest.substring (7).trim();
    return isHexDigest (hex) ? hex.toLowerCase() : juce::String();
}

juce::String sha256Hex (const juce::MemoryBlock& data)
{
    // sodium_init gives 1 when it has already run, so only a negative value is a failure. The
    // empty text returned then can't equal a 64-digit digest, and the download is refused.
    if (sodium_init() < 0)
        return {};
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (hash, static_cast<const unsigned char*> (data.getData()), data.getSize());
    // Group size 0 writes the digits without spaces between them, as the comparison needs.
    return juce::String::toHexString (hash, (int)sizeof (hash), 0);
}
} // namespace

FetchToolSources defaultFetchToolSources()
{
    FetchToolSources sources;
    sources.ytDlpUrl = TUNDREL_FETCH_TOOL_URL;
    sources.ytDlpDigest = TUNDREL_FETCH_TOOL_DIGEST;
    sources.ffmpegArchiveUrl = TUNDREL_CONVERTER_ARCHIVE_URL;
    sources.ffmpegArchiveDigest = TUNDREL_CONVERTER_ARCHIVE_DIGEST;
    return sources;
}

void setFetchToolSources (const FetchToolSources& sources)
{
    std::lock_guard<std::mutex> guard (sourcesLock);
    currentSources() = sources;
}

FetchToolSources getFetchToolSources()
{
    std::lock_guard<std::mutex> guard (sourcesLock);
    return currentSources();
}

juce::File fetchToolsFolder()
{
    auto folder = getFetchToolSources().toolsFolder;
    if (folder == juce::File())
        folder = getLibraryFolder().getChildFile ("fetch");
    createPrivateFolder (folder);
    return folder;
}

juce::File ytDlpPath()
{
    return toolPath ("yt-dlp");
}

juce::File ffmpegPath()
{
    return toolPath ("ffmpeg");
}

bool downloadToolFile (const juce::String& url, const juce::File& target, juce::String& error,
                       const juce::String& digest)
{
    const auto name = target.getFileName();
    error.clear();
    // Without a pinned digest nothing is asked for at all.
    const auto wanted = expectedDigest (digest);
    if (wanted.isEmpty())
    {
        error = "Could not download " + name;
        return false;
    }
    const auto response = platform::fetchUrl (url, toolFetchOptions (maxToolBytes));
    // A status of 400 or more is refused even with a body, which would be an error page. A
    // transfer that is not ok but brought bytes goes on, and the size and digest checks below
    // decide.
    if (response.status >= 400 || (!response.ok && response.body.getSize() == 0))
    {
        error = "Could not download " + name;
        return false;
    }
    if ((juce::int64)response.body.getSize() < minToolBytes)
    {
        error = "Could not save " + name;
        return false;
    }
    // Checked in memory before anything is written, so a mismatch leaves the target as it was.
    if (sha256Hex (response.body) != wanted)
    {
        error = "The download of " + name + " did not match the digest this build carries, so it was not kept";
        return false;
    }
    juce::String why;
    if (!replaceFileAtomically (target, response.body.getData(), response.body.getSize(), 0755, true, &why))
    {
        error = "Could not store " + name;
        return false;
    }
    return true;
}

bool unpackConverter (const juce::File& archive, const juce::File& toolsFolder)
{
    juce::ZipFile zip (archive);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr)
            continue;
        // One separator for the name test and the path guard: "bin\ffmpeg" is read as
        // "bin/ffmpeg", and "..\ffmpeg" can't slip past the search for "..".
        const auto path = entry->filename.replaceCharacter ('\\', '/');
        // Takes "ffmpeg" and "build/bin/ffmpeg", but not "ffmpeg.exe" or "doc/libffmpeg".
        if (!path.equalsIgnoreCase ("ffmpeg") && !path.endsWithIgnoreCase ("/ffmpeg"))
            continue;
        // The path guard: a name that climbs out or starts at the root is refused.
        const auto parts = juce::StringArray::fromTokens (path, "/", "");
        if (path.startsWithChar ('/') || parts.contains ("..") || path.containsChar (':'))
            continue;
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        if (in == nullptr)
            return false;
        // The target name is fixed; the entry's own path is used for choosing only, never for
        // writing.
        AtomicFile out (toolsFolder.getChildFile ("ffmpeg"), 0755);
        auto stream = out.createStream();
        if (!out.openedOk() || stream == nullptr)
            return false;
        if (stream->writeFromInputStream (*in, maxToolBytes) < minToolBytes)
            return false;
        // The stream must be gone before the commit, so that no writer still has the file open
        // when it takes its final name.
        stream.reset();
        return out.commit();
    }
    return false;
}

const char* const converterMissing = "ffmpeg is not installed: install it with your package manager.";

juce::String ensureFetchTools (const StatusCallback& status)
{
    auto ready = [] (const juce::File& tool) { return tool.existsAsFile(); };
    // The usual case returns here without waiting for another caller's download.
    if (ready (ytDlpPath()) && ready (ffmpegPath()))
        return {};

    // A caller that waited here looks for each tool again below, since the one before it may have
    // stored both.
    std::lock_guard<std::mutex> guard (firstUseLock);
    // One copy for the whole run keeps each address paired with its own digest, even if the
    // settings change meanwhile.
    const auto sources = getFetchToolSources();
    const auto folder = fetchToolsFolder();

    if (!ready (ytDlpPath()))
    {
        if (status)
            status ("Downloading the fetch tool, first time only.");
        juce::String error;
        if (sources.ytDlpUrl.isEmpty() || sources.ytDlpDigest.isEmpty())
            return "Could not download yt-dlp";
        if (!downloadToolFile (sources.ytDlpUrl, folder.getChildFile ("yt-dlp"), error, sources.ytDlpDigest))
            return error;
    }

    if (!ready (ffmpegPath()))
    {
        // No download address is built in: on this system the converter comes from its packages.
        // The caller's failure sentence says so, and the log has it from there.
        if (sources.ffmpegArchiveUrl.isEmpty() || sources.ffmpegArchiveDigest.isEmpty())
            return converterMissing;
        if (status)
            status ("Downloading audio tools, first time only.");
        const auto archive = folder.getChildFile ("ffmpeg.zip");
        juce::String error;
        if (!downloadToolFile (sources.ffmpegArchiveUrl, archive, error, sources.ffmpegArchiveDigest))
            return error;
        const bool unpacked = unpackConverter (archive, folder);
        // Removed whether or not unpacking worked, so a later attempt starts from a fresh
        // download.
        archive.deleteFile();
        if (!unpacked || !folder.getChildFile ("ffmpeg").existsAsFile())
            return "Could not unpack the audio tool";
    }
    return {};
}
} // namespace fetch
