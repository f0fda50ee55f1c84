/*
 * Finds, downloads and installs a signed newer build in three separate steps. checkForUpdate turns
 * a host's manifest into an offer, downloadUpdateFile fetches and stores the ZIP with its
 * signature, and applyUpdate puts the new executables in place beside the old ones and hands over
 * to a shell script. The last two both pass the bytes in memory through verifyUpdateSignature and
 * then versionRefusal, so applyUpdate repeats the checks on what it reads back. The program has to
 * end soon after applyUpdate returns true, since the script waits about 40 seconds at most before
 * it renames.
 */
#include "fetch/update-install.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "platform/curl-fetch.h"
#include "platform/process-runner.h"
#include "platform/untrusted-input.h"

#include <sodium.h>

#include <unistd.h>

#ifndef TUNDREL_UPDATE_KEY
#error "TUNDREL_UPDATE_KEY (the release key) is set by src/fetch/CMakeLists.txt"
#endif

namespace fetch
{
const char* const updateScriptName = "apply-update.sh";
const char* const updateVersionEntry = "version.txt";

namespace
{
constexpr juce::int64 maxUpdateBytes = 83886080;
constexpr juce::int64 minUpdateBytes = 1000000;
const char* const downloadFailed = "Could not download the update.";
const char* const pageHostName = "tundrel-page-host";
const char* const replaceableExeNames[] = {"Tundrel", "VARN", "Orvalis", "0rval1s"};

// Letter case is ignored, so "tundrel" passes. A name outside the list makes applyUpdate refuse
// before it writes anything.
bool isReplaceableExeName (const juce::String& name)
{
    for (const auto* known : replaceableExeNames)
        if (name.equalsIgnoreCase (known))
            return true;
    return false;
}

juce::File signatureFileFor (const juce::File& zip)
{
    // Appends to the full name: "a.zip" gives "a.zip.sig" in the same folder. Storing, loading and
    // deleting all go through here and so agree on the name.
    return zip.getSiblingFile (zip.getFileName() + ".sig");
}

// Waits for the program to end, renames each new executable over the old one
// (same folder, so each rename is one step) and starts the program again.
// Arguments: process id, working folder, program, then pairs of new and old file.
const char* const updateScript = R"sh(#!/bin/sh
pid="$1"; workdir="$2"; program="$3"
shift 3
# An ended program that its parent has not reaped yet counts as ended.
running() {
    kill -0 "$1" 2>/dev/null || return 1
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}
deadline=$(( $(date +%s) + 40 ))
while running "$pid"; do
    [ "$(date +%s)" -ge "$deadline" ] && break
    sleep 0.2
done
sleep 0.4
while [ "$#" -ge 2 ]; do
    new="$1"; old="$2"
    shift 2
    tries=0
    until mv -f -- "$new" "$old"; do
        tries=$((tries + 1))
        [ "$tries" -ge 40 ] && exit 1
        sleep 0.25
    done
done
cd -- "$workdir" || exit 1
exec "$program" </dev/null >/dev/null 2>&1
)sh";

// timeoutMs is set as the connect timeout alone. Each caller picks a maxBytes that suits the reply
// it expects, such as 4096 for a signature.
platform::FetchOptions updateFetchOptions (int timeoutMs, juce::int64 maxBytes)
{
    platform::FetchOptions options;
    options.headers = {"User-Agent: Tundrel"};
    options.connectTimeoutMs = timeoutMs;
    options.maxRedirects = 4;
    options.maxBytes = maxBytes;
    return options;
}

// The ZIP's entry with exactly this name at its top, as bytes; empty when absent.
juce::MemoryBlock zipEntry (juce::ZipFile& zip, const juce::String& name, juce::int64 maxBytes = maxUpdateBytes)
{
    juce::MemoryBlock data;
    const int index = zip.getIndexOfFileName (name);
    if (index < 0)
        return data;
    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
    // Stops at maxBytes, so a longer entry comes back cut rather than as an error. An entry that
    // cannot be opened gives the same empty block as an absent one.
    if (in != nullptr)
        in->readIntoMemoryBlock (data, maxBytes);
    return data;
}

// Why the signed ZIP may not replace the running version: it names no version, one not newer
// than the running one, or (when offered is given) another than the one offered. Empty when it may.
juce::String versionRefusal (const juce::MemoryBlock& zipData, const juce::String& runningVersion,
                             const juce::String& offered = {})
{
    // The false means the stream refers to zipData without copying it, so the block has to outlive
    // both the stream and the ZipFile.
    juce::MemoryInputStream stream (zipData, false);
    juce::ZipFile zip (stream);
    // 64 bytes leave room for a version of at most 32 characters. trim() takes off a closing line
    // break, which isValidVersionText would refuse.
    const auto named = textFromOutside (zipEntry (zip, updateVersionEntry, 64)).trim();
    if (!isValidVersionText (named))
        return downloadFailed;
    const auto version = parseVersion (named), running = parseVersion (runningVersion);
    if (!isNewerVersion (version, running))
        return notNewerSentence (formatVersion (version), formatVersion (running));
    if (offered.isNotEmpty() && version != parseVersion (offered))
        return downloadFailed;
    return {};
}
} // namespace

juce::String releaseUpdateKey()
{
    return TUNDREL_UPDATE_KEY;
}

juce::String notNewerSentence (const juce::String& archiveVersion, const juce::String& runningVersion)
{
    return "The update is version " + archiveVersion + ", not newer than this one (" + runningVersion +
           "), so it was not installed.";
}

UpdateSettings defaultUpdateSettings()
{
    UpdateSettings settings;
    settings.source.hosts = {"tundrel.app", "downloads.tundrel.app"};
    return settings;
}

UpdateInstall UpdateInstall::current()
{
    UpdateInstall install;
    install.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    install.processId = (int)::getpid();
    install.runningVersion = getVersionString();
    return install;
}

UpdateOffer checkForUpdate (const juce::String& runningVersion, const UpdateSettings& settings)
{
    auto options = updateFetchOptions (8000, 1048576);
    options.headers.add ("Accept: application/json");
    UpdateOffer none;
    // Starts as unreached, and one reply with a status changes that, even a 404. With the first
    // host down and the second answering 500, the result is an empty offer with hostAnswered true
    // and the first host's error in failure.
    none.hostAnswered = false;
    for (const auto& host : settings.source.hosts)
    {
        const auto response =
            platform::fetchUrl (settings.source.scheme + "://" + host + "/downloads/latest.json", options);
        if (response.status > 0)
            none.hostAnswered = true;
        else
            none.failure = host + ": " + response.error;
        if (!response.ok || response.status != 200)
            continue;
        // A 200 reply that is not a JSON object lets the next host be asked, but an object ends
        // the search even when it yields no offer.
        const auto manifest = parseUpdateManifest (textFromOutside (response.body));
        if (manifest.getDynamicObject() != nullptr)
            return offerFromManifest (manifest, host, runningVersion, settings.source);
    }
    return none;
}

bool verifyUpdateSignature (const juce::MemoryBlock& data, const juce::MemoryBlock& signature,
                            const juce::String& publicKey)
{
    // sodium_init() returns 1 when the library is already set up, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        return false;
    juce::MemoryOutputStream key;
    // The length must be exact because the verify call takes a bare pointer and reads 32 bytes
    // from it.
    if (!juce::Base64::convertFromBase64 (key, publicKey.trim()) || key.getDataSize() != crypto_sign_PUBLICKEYBYTES)
        return false;

    juce::MemoryBlock raw = signature;
    // The size tells the two forms apart. The base64 text of 64 bytes has 88 characters, so it
    // cannot be mistaken for the raw form.
    if (raw.getSize() != crypto_sign_BYTES)
    {
        juce::MemoryOutputStream decoded;
        if (!juce::Base64::convertFromBase64 (decoded, textFromOutside (signature).trim()))
            return false;
        raw = decoded.getMemoryBlock();
    }
    // Decoded text can have another length, and the verify call reads 64 bytes without being told
    // the size.
    if (raw.getSize() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached (static_cast<const unsigned char*> (raw.getData()),
                                        static_cast<const unsigned char*> (data.getData()), data.getSize(),
                                        static_cast<const unsigned char*> (key.getData())) == 0;
}

bool downloadUpdateFile (const juce::String& url, const juce::File& target, juce::String& error,
                         const UpdateSettings& settings, const juce::String& runningVersion)
{
    error.clear();
    auto fail = [&error]
    {
        error = downloadFailed;
        return false;
    };
    // Refused before any request is made. A pass also means the address carries a version text, so
    // versionRefusal below gets a non-empty offered and does compare it.
    if (!target.getFileName().endsWith (".zip") || !isAllowedDownloadUrl (url, settings.source))
        return fail();
    if (!createPrivateFolder (target.getParentDirectory()))
        return fail();

    const auto body = platform::fetchUrl (url, updateFetchOptions (30000, maxUpdateBytes));
    // The lower bound turns away a short reply sent with status 200, such as an error page: 999999
    // bytes fail, 1000000 pass.
    if (!body.ok || body.status != 200 || (juce::int64)body.body.getSize() < minUpdateBytes)
        return fail();
    const auto signature = platform::fetchUrl (url + ".sig", updateFetchOptions (30000, 4096));
    if (!signature.ok || signature.status != 200)
        return fail();
    // Checked on the bytes that arrived, before anything is stored under a name.
    if (!verifyUpdateSignature (body.body, signature.body, settings.publicKey))
        return fail();
    // What the signature covers decides the version, never the name it was offered under.
    if (const auto refusal = versionRefusal (body.body, runningVersion, downloadUrlVersion (url)); refusal.isNotEmpty())
    {
        error = refusal;
        return false;
    }

    // The signature is written first, so a newly stored ZIP has it alongside from the moment the
    // ZIP appears.
    if (!replaceFileAtomically (signatureFileFor (target), signature.body.getData(), signature.body.getSize()) ||
        !replaceFileAtomically (target, body.body.getData(), body.body.getSize()))
    {
        target.deleteFile();
        return fail();
    }
    return true;
}

bool applyUpdate (const juce::File& zipFile, juce::String& error, const UpdateSettings& settings,
                  const UpdateInstall& install)
{
    error.clear();
    juce::MemoryBlock zipData, signature;
    if (!zipFile.loadFileAsData (zipData) || !signatureFileFor (zipFile).loadFileAsData (signature) ||
        !verifyUpdateSignature (zipData, signature, settings.publicKey))
    {
        error = downloadFailed;
        return false;
    }
    // No offered version is passed, as the address is not known here; the archive only has to name
    // a valid version newer than the running one.
    if (const auto refusal = versionRefusal (zipData, install.runningVersion); refusal.isNotEmpty())
    {
        error = refusal;
        return false;
    }
    const auto executable = install.executable;
    if (!isReplaceableExeName (executable.getFileName()) || executable == zipFile)
    {
        error = "Could not replace this copy of " + getProductNameString() + ".";
        return false;
    }

    // Unpacked from the bytes that were checked, never from the file again.
    juce::MemoryInputStream zipStream (zipData, false);
    juce::ZipFile zip (zipStream);
    const auto folder = executable.getParentDirectory();
    const auto pageHost = folder.getChildFile (pageHostName);
    // The new main executable takes over the name the running one has: with "VARN" running, the
    // entry "Tundrel" is renamed over "VARN".
    const struct
    {
        const char* entry;
        juce::File old;
    } parts[] = {{"Tundrel", executable}, {pageHostName, pageHost}};

    juce::StringArray pairs;
    juce::Array<juce::File> written;
    // Holds only the files finished so far, so a failure on the second part removes the first
    // part's new file.
    auto undo = [&written]
    {
        for (const auto& f : written)
            f.deleteFile();
    };
    for (const auto& part : parts)
    {
        const auto data = zipEntry (zip, part.entry);
        // Written beside the old one, under a name of its own; the script renames it over.
        const auto fresh = folder.getChildFile ("." + part.old.getFileName() + ".update");
        // The rename keeps mode 0755, which the script needs to start the program. An absent or
        // empty entry stops the update, so the ZIP must hold both parts.
        if (data.getSize() == 0 || !replaceFileAtomically (fresh, data.getData(), data.getSize(), 0755))
        {
            undo();
            error = downloadFailed;
            return false;
        }
        written.add (fresh);
        // The order matters: the script takes these two at a time, new before old.
        pairs.add (fresh.getFullPathName());
        pairs.add (part.old.getFullPathName());
    }

    const auto script = zipFile.getSiblingFile (updateScriptName);
    if (!replaceFileAtomically (script, juce::String (updateScript), 0700))
    {
        undo();
        error = "Could not prepare the update.";
        return false;
    }

    platform::ProcessRunner runner;
    platform::ProcessRunner::Options options;
    // After the script's own path come its $1, $2 and $3. The pairs must follow them, since the
    // script shifts three arguments off before it loops.
    options.arguments = {"/bin/sh", script.getFullPathName(), juce::String (install.processId),
                         folder.getFullPathName(), executable.getFullPathName()};
    options.arguments.addArray (pairs);
    options.workingDirectory = folder;
    options.stdoutMode = platform::ProcessRunner::Output::discard;
    options.stderrMode = platform::ProcessRunner::Output::discard;
    if (!runner.start (options))
    {
        undo();
        error = "Could not start the update.";
        return false;
    }
    // The script has to outlive this program, because it waits for this very process to end.
    runner.detach();
    // Both parts are unpacked by now, so the ZIP and its signature can go; the script file stays,
    // as the shell is still using it.
    zipFile.deleteFile();
    signatureFileFor (zipFile).deleteFile();
    return true;
}
} // namespace fetch
