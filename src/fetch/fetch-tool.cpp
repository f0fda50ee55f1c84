/*
 * Takes a link through one whole fetch and hands back either a video file in the destination
 * folder, sound data in memory, or an error sentence. runFetchTool makes sure the tools are there,
 * starts the proxy when the fetch is held, runs the fetcher in a work folder of its own, picks out
 * the file it made and, for a video in another container, calls convertVideo. The result is copied
 * or loaded before the work folder is removed. The caller chooses the reach, for which
 * reachForLink gives the rule.
 */
#include "fetch/fetch-tool.h"

#include "app/atomic-file.h"
#include "fetch/child-process.h"
#include "fetch/fetch-guard.h"
#include "fetch/fetch-output.h"
#include "fetch/work-folder.h"
#include "page/page-message.h"
#include "platform/curl-fetch.h"
#include "platform/public-web-proxy.h"

namespace fetch
{
namespace
{
// 15 minutes for the fetcher and 60 for one converter run; convertVideo may make two runs, each
// with its own limit.
constexpr int fetchTimeLimitMs = 900000;
constexpr int convertTimeLimitMs = 3600000;

// Keeps the dot and lowers the case, so "Clip.MP4" gives ".mp4"; callers compare with the dot
// included.
juce::String extensionOf (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : name.substring (dot).toLowerCase();
}

// The largest non-empty file below folder that the filter accepts.
juce::File largestFile (const juce::File& folder, const std::function<bool (const juce::File&)>& accept)
{
    juce::File best;
    // Starting at 0 with a strict comparison leaves out empty files, and of two equal sizes the
    // first one found stays.
    juce::int64 bestSize = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (!accept (file) || !isOwnFileInside (file, folder))
            continue;
        if (entry.getFileSize() > bestSize)
        {
            best = file;
            bestSize = entry.getFileSize();
        }
    }
    return best;
}

bool runConverter (const juce::File& input, const juce::String& container, const juce::File& target,
                   const juce::StringArray& codecArguments, juce::String& output)
{
    // Removes what an earlier attempt left, so the size test at the end cannot pass on an old
    // file.
    target.deleteFile();
    juce::StringArray args{ffmpegPath().getFullPathName(), "-hide_banner", "-nostdin", "-y", "-i",
                           input.getFullPathName()};
    // These come after the input and before the target, where ffmpeg applies them to the output.
    args.addArray (codecArguments);
    // Moves the index to the front of the file, so playing can begin before all of it has been
    // read.
    if (container == "mp4" || container == "mov")
        args.addArray ({"-movflags", "+faststart"});
    args.add (target.getFullPathName());

    platform::ProcessRunner process;
    if (!startTool (process, withLocalInputsOnly (args)))
        return false;
    const bool ended = runChildProcess (process, convertTimeLimitMs, {}, output);
    // Each test must hold: the run ended within its limit, the process exited within 5 more
    // seconds with code 0, and the target is larger than 64 bytes.
    return ended && process.waitForExit (5000) && process.getExitCode() == 0 && target.getSize() > 64;
}

// The target is committed only after the byte count written equals the source's size; each failure
// returns before commit.
bool copyFileAtomically (const juce::File& from, const juce::File& to)
{
    juce::FileInputStream in (from);
    if (!in.openedOk())
        return false;
    AtomicFile out (to, 0666);
    auto stream = out.createStream();
    if (!out.openedOk() || stream == nullptr)
        return false;
    if (stream->writeFromInputStream (in, -1) != from.getSize())
        return false;
    // Destroys the stream before the commit, so no writer is still open on the file when commit
    // runs.
    stream.reset();
    return out.commit();
}
} // namespace

// Only a link that reads as local and was not asked for by a foreign page may go anywhere. A
// public link is held even when the user asks, so a redirect from it cannot lead into a private
// network.
FetchReach reachForLink (const juce::String& link, bool askedByForeignPage)
{
    // An address curl cannot read may mean anything to the fetcher's own parser: held.
    const bool localLink = platform::parseAddress (link).valid && page::isLocalOrPrivateAddress (link);
    return !askedByForeignPage && localLink ? FetchReach::anywhere : FetchReach::publicWebOnly;
}

// Tries to copy the streams unchanged first, which is quick and loses nothing, and encodes only if
// the container or the converter refuses them. Returns the path inside workFolder, or an empty
// string.
juce::String convertVideo (const juce::File& video, const juce::String& container, const juce::File& workFolder,
                           juce::String& output)
{
    // Remembered before the first run: a cancelled copy fails just like an unsuitable one, and
    // only a changed number tells them apart and keeps the long encode from starting.
    const int generation = toolCancelGeneration.load();
    const auto target = workFolder.getChildFile ("converted." + container);
    // The first picture stream is required; the question mark makes the sound optional, so a
    // silent video passes.
    if (runConverter (video, container, target, {"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy"}, output))
        return target.getFullPathName();
    if (toolCancelGeneration.load() != generation)
    {
        target.deleteFile();
        return {};
    }

    juce::StringArray encode;
    // For VP9 a bit rate of 0 together with -crf means constant quality with no rate cap.
    if (container == "webm")
        encode = {"-map",      "0:v:0", "-map", "0:a:0?",  "-c:v", "libvpx-vp9", "-b:v",
                  "0",         "-crf",  "32",   "-row-mt", "1",    "-deadline",  "good",
                  "-cpu-used", "4",     "-c:a", "libopus", "-b:a", "160k"};
    else
        encode = {"-map", "0:v:0", "-map",     "0:a:0?",  "-c:v", "libx264", "-preset", "veryfast",
                  "-crf", "18",    "-pix_fmt", "yuv420p", "-c:a", "aac",     "-b:a",    "192k"};
    if (runConverter (video, container, target, encode, output))
        return target.getFullPathName();
    target.deleteFile();
    return {};
}

juce::File uniqueVideoTarget (const juce::File& folder, const juce::String& title, const juce::String& extension)
{
    auto base = juce::File::createLegalFileName (title).trim();
    if (base.isEmpty())
        base = "video";
    auto target = folder.getChildFile (base + extension);
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (base + " " + juce::String (n) + extension);
    return target;
}

FetchResult runFetchTool (const juce::String& link, FetchReach reach, double lengthLimitSeconds, bool video,
                          const juce::String& container, const juce::File& destination, const StatusCallback& status,
                          const ProgressCallback& progress)
{
    FetchResult result;
    // fetchToolArguments adds the link with nothing before it to end the options, and relies on
    // this test.
    if (!link.startsWithIgnoreCase ("http://") && !link.startsWithIgnoreCase ("https://"))
    {
        result.error = video ? "Could not download the video from that link" : "Could not fetch audio from that link";
        return result;
    }
    if (auto error = ensureFetchTools (status); error.isNotEmpty())
    {
        result.error = error;
        return result;
    }

    // Every fetch runs inside the guard, which holds the converter to the run's own files; a held
    // fetch also has its proxy. A fetcher the guard cannot wrap, or a held one without its
    // proxy, does not run.
    const bool held = reach == FetchReach::publicWebOnly;
    // Declared out here because its count of refusals is still needed after the run, for the log
    // and for the final error.
    platform::PublicWebProxy proxy;
    const auto interpreter = fetcherInterpreter (ytDlpPath());
    {
        juce::String why;
        // The proxy is started only for a held fetch with an interpreter; without an interpreter
        // why stays empty, so the log line has its own words for that case.
        if (interpreter.isEmpty() || (held && !proxy.start (why)))
        {
            juce::Logger::writeToLog ("A fetch was not started: " +
                                      (interpreter.isEmpty() ? "the fetch tool is not a Python program" : why));
            result.error = held ? "Could not check where that link leads, so it was not fetched."
                                : "Could not start the fetch tool";
            return result;
        }
    }

    // Made after the checks above, so their returns leave no folder behind. From here on errors
    // are stored in the result and do not return, so that the removal at the end is reached.
    const auto work = makeWorkFolder();
    if (work == juce::File())
    {
        result.error = "Could not start the fetch tool";
        return result;
    }

    const auto fetcherArguments =
        fetchToolArguments (ffmpegPath().getParentDirectory(), video, container, lengthLimitSeconds, work, link, held);
    // Port 0 means no proxy, for a fetch that may go anywhere; the limits on programs and files
    // hold in both cases.
    const auto args = heldFetcherCommand (interpreter, held ? proxy.getPort() : 0, work, ytDlpPath(), fetcherArguments);
    auto environment = toolEnvironment (work);
    if (held)
        for (auto& variable : heldFetcherEnvironment (proxy.getClientUrl()))
            environment.push_back (std::move (variable));
    status (video ? "Downloading the video from that link." : "Fetching audio from that link.");

    // The inner block destroys the process before the proxy it talks through is stopped. The
    // fetcher's exit code is not read: whether a usable file came out decides further down.
    juce::String output;
    FetchProgressTracker tracker (progress);
    {
        platform::ProcessRunner process;
        juce::String why;
        if (!startTool (process, args, &why, environment, work))
        {
            juce::Logger::writeToLog ("The fetch tool did not start: " + why);
            result.error = "Could not start the fetch tool";
        }
        else if (!runChildProcess (
                     process, fetchTimeLimitMs, [&] (const juce::String& line) { tracker.addLine (line); }, output))
            result.error = "The download took too long";
    }
    proxy.stop();
    if (proxy.getRefusedCount() > 0)
        juce::Logger::writeToLog ("The fetch proxy refused connections to " +
                                  proxy.getRefusedHosts().joinIntoString (", "));

    const auto fields = readFetchOutput (output);
    result.description = fields.description;
    // There is no break, so the last printed path that lies in the work folder wins.
    juce::File downloaded;
    // A path the fetcher prints counts only when it names a file of this run's own folder.
    for (const auto& line : fields.pathLines)
        if (isOwnFileInside (juce::File (line), work))
            downloaded = juce::File (line);

    if (downloaded == juce::File())
    {
        // Used when no printed path counted. A video may be anything but unfinished parts,
        // pictures, data and subtitles; a sound must be the WAV that was asked for.
        static const juce::StringArray skipped{".part", ".ytdl", ".temp", ".jpg", ".jpeg", ".png",
                                               ".webp", ".json", ".vtt",  ".srt", ".ass"};
        downloaded = largestFile (work, [video] (const juce::File& f)
                                  { return video ? !skipped.contains (extensionOf (f)) : extensionOf (f) == ".wav"; });
    }

    // An empty container keeps the download as it is. A ".mkv" with container "mp4" is converted;
    // a ".mp4" is not.
    if (video && result.error.isEmpty() && container.isNotEmpty() && downloaded.existsAsFile() &&
        extensionOf (downloaded) != "." + container)
    {
        // The converter's progress is not followed, so a fraction already shown changes to -1, for
        // an unknown amount.
        if (progress && tracker.lastReported() >= 0.0)
            tracker.report (-1.0);
        status ("Converting the video to " + container.toUpperCase() + ".");
        const auto converted = convertVideo (downloaded, container, work, output);
        if (converted.isNotEmpty() && juce::File (converted).existsAsFile())
            downloaded = juce::File (converted);
        else
            result.error = "Could not convert the video to " + container.toUpperCase();
    }

    if (result.error.isEmpty())
    {
        result.title = fields.title;
        if (result.title.isEmpty())
            result.title = downloaded.getFileNameWithoutExtension();
        // One sentence that says what failed; the fetcher's own words go to the log only when
        // they name nothing this reads.
        const auto reason = fetchFailureReason (output);
        // Gives, for example, "Could not fetch audio from that link: the server refused the
        // connection."; without a known reason the text stays as passed.
        const auto withLast = [&] (juce::String text)
        {
            if (reason.isNotEmpty())
                return text + ": " + reason + ".";
            if (const auto said = fetchErrorLine (output); said.isNotEmpty())
                juce::Logger::writeToLog ("The fetch tool said: " + said);
            return text;
        };

        if (video)
        {
            destination.createDirectory();
            const auto target = uniqueVideoTarget (destination, result.title, extensionOf (downloaded));
            // A file of 63 bytes or less counts as no download.
            if (downloaded.existsAsFile() && downloaded.getSize() > 63 && copyFileAtomically (downloaded, target))
                result.videoFile = target;
            else
                result.error = withLast ("Could not download the video from that link");
        }
        else if (!downloaded.existsAsFile() || !downloaded.loadFileAsData (result.data) || result.data.getSize() <= 63)
        {
            // Drops data that was read but too short, so an error does not come with sound beside
            // it.
            result.data.reset();
            result.error = withLast ("Could not fetch audio from that link");
        }
    }

    // A fetch that failed after a refusal failed because of where the link led.
    if (result.error.isNotEmpty() && proxy.getRefusedCount() > 0)
        result.error = "That link leads to this computer or a private network.";

    // Must come after the copy or load above, since downloaded lies inside this folder.
    removeWorkFolder (work);
    return result;
}
} // namespace fetch
