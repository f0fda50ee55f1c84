/*
 * Turns the fetcher's printed text into progress, fields and short error sentences, and builds the
 * argument list that makes it print that text. While a fetch runs, each line goes to addLine,
 * which has parseProgressLine and parseByteSize read it, stores the result in the last entry and
 * passes the overall fraction through report to the callback. After the run, readFetchOutput and
 * fetchFailureReason work on the whole output. The prefixes that fetchToolArguments asks for with
 * --print and those readFetchOutput looks for must stay the same.
 */
#include "fetch/fetch-output.h"

#include "fetch/fetch-guard.h"

#include "platform/untrusted-input.h"

#include <cmath>

namespace fetch
{
double parseByteSize (const juce::String& text)
{
    auto p = text.getCharPointer();
    juce::String number;
    // Takes the leading digits; a dot counts only after a digit, so ".5MiB" gives no number. What
    // is left at p is the unit.
    while (!p.isEmpty())
    {
        const auto c = *p;
        if ((c >= '0' && c <= '9') || (c == '.' && number.isNotEmpty()))
        {
            number += c;
            ++p;
        }
        else
        {
            break;
        }
    }
    if (!number.containsAnyOf ("0123456789"))
        return -1.0;
    const double value = untrustedDouble (number);
    if (!std::isfinite (value) || value <= 0.0)
        return -1.0;

    // The unit must match in full, so "MiB/s" is refused. KB and KiB both count as 1024: "1.5KB"
    // gives 1.5 × 1024 = 1536.
    const auto unit = juce::String (p).trim().toLowerCase();
    double factor = -1.0;
    if (unit.isEmpty() || unit == "b")
        factor = 1.0;
    else if (unit == "k" || unit == "kb" || unit == "kib")
        factor = 1024.0;
    else if (unit == "m" || unit == "mb" || unit == "mib")
        factor = 1048576.0;
    else if (unit == "g" || unit == "gb" || unit == "gib")
        factor = 1073741824.0;
    else if (unit == "tb" || unit == "tib")
        factor = 1099511627776.0;
    if (factor < 0.0)
        return -1.0;
    const double bytes = value * factor;
    return std::isfinite (bytes) ? bytes : -1.0;
}

double parseProgressLine (const juce::String& line, double& totalBytes)
{
    // Set before any return, so a line that is refused cannot leave the caller with an earlier
    // line's size.
    totalBytes = -1.0;
    if (!line.startsWith ("[download]"))
        return -1.0;
    const int bracket = line.indexOfChar (']');
    const auto rest = bracket < 0 ? juce::String() : line.substring (bracket + 1);
    const int percent = rest.indexOfChar ('%');
    if (percent <= 0)
        return -1.0;

    // Walks back from the percent sign over digits, dots and spaces: in "  42.0% of ~3.00MiB" it
    // reaches the start, and trimming leaves "42.0".
    int start = percent;
    while (start > 0)
    {
        const auto c = rest[start - 1];
        if (c == ' ' || c == '.' || (c >= '0' && c <= '9'))
            --start;
        else
            break;
    }
    const auto number = rest.substring (start, percent).trim();
    if (!number.containsAnyOf ("0123456789"))
        return -1.0;
    const double value = untrustedDouble (number);
    if (!std::isfinite (value) || value < 0.0 || value > 100.0)
        return -1.0;

    auto after = rest.substring (percent + 1).trimStart();
    if (after.substring (0, 2).equalsIgnoreCase ("of"))
    {
        after = after.substring (2).trimStart();
        if (after.startsWithChar ('~'))
            after = after.substring (1).trimStart();
        // The size ends at the first space, so the speed after it in "3.00MiB at 1.00MiB/s" does
        // not reach parseByteSize, which would refuse the longer text.
        const int space = after.indexOfChar (' ');
        totalBytes = parseByteSize (space < 0 ? after : after.substring (0, space));
    }
    return value;
}

FetchProgressTracker::FetchProgressTracker (std::function<void (double)> callback) : onProgress (std::move (callback))
{
}

// Weights each stream by its size once all sizes are known: 30 MiB done and 10 MiB half done give
// 35 / 40 = 0.875. With any size missing, the last stream's fraction stands alone. Only streams
// seen so far count, so the value can fall when another begins.
double FetchProgressTracker::overall() const
{
    if (entries.empty())
        return 0.0;
    double sizes = 0.0, done = 0.0;
    bool allSized = true;
    for (const auto& e : entries)
    {
        if (e.size <= 1.0)
            allSized = false;
        sizes += e.size;
        done += e.size * juce::jlimit (0.0, 1.0, e.fraction);
    }
    if (allSized && sizes > 1.0)
        return juce::jmin (1.0, done / sizes);
    return juce::jmin (1.0, entries.back().fraction);
}

// Without a callback nothing is stored either, so lastReported stays at -2. Steps under 0.001 are
// measured from the last value passed on, so small ones add up until they are reported.
void FetchProgressTracker::report (double value)
{
    if (!onProgress)
        return;
    if (value > 1.0)
        value = 1.0;
    if (value >= 0.0)
    {
        if (last >= 0.0 && std::abs (value - last) < 0.001)
            return;
    }
    else
    {
        // last is -2 before the first report and -1 after an unknown step; either one stops a -1
        // here, so it goes out only after a fraction.
        if (last < 0.0)
            return;
        value = -1.0;
    }
    last = value;
    onProgress (value);
}

// A stream begins at a "Destination:" line or at a clear fall in the percentage. The last entry is
// the one being downloaded, and percentages change that one alone.
void FetchProgressTracker::addLine (const juce::String& line)
{
    if (line.startsWith ("[download]") && line.contains ("Destination:"))
    {
        // An entry still at 1% or less is used again, so two such lines in a row do not leave an
        // empty stream in the sum.
        if (!entries.empty() && entries.back().fraction > 0.01)
            entries.push_back ({});
        return;
    }
    double size = -1.0;
    const double p = parseProgressLine (line, size);
    if (p >= 0.0)
    {
        // Finds a new stream that had no "Destination:" line: from 80% down to 3% starts one,
        // while 50% down to 40% is within the 12 points allowed and stays in the same entry.
        if (!entries.empty() && entries.back().fraction * 100.0 > 15.0 && entries.back().fraction * 100.0 > p + 12.0)
            entries.push_back ({});
        if (entries.empty())
            entries.push_back ({});
        entries.back().fraction = p / 100.0;
        // A line without a size keeps the one read earlier.
        if (size > 1.0)
            entries.back().size = size;
        report (overall());
        return;
    }
    // Another step's line, such as "[ExtractAudio]", after a stream has reached 99% means work
    // without a percentage has begun.
    if (line.startsWith ("[") && !line.startsWith ("[download]") && !line.startsWith ("[info]") &&
        !line.startsWith ("[debug]"))
    {
        if (!entries.empty() && entries.back().fraction >= 0.99)
            report (-1.0);
    }
}

FetchOutputFields readFetchOutput (const juce::String& output)
{
    FetchOutputFields fields;
    bool haveTitle = false;
    for (auto line : juce::StringArray::fromLines (output))
    {
        line = line.trim();
        if (line.startsWith ("desc:"))
        {
            // Only a JSON string counts; "NA" is the fetcher's placeholder for a field the site lacks.
            const auto json = line.fromFirstOccurrenceOf (":", false, false).trim();
            const auto value = json.startsWithChar ('"') ? parseUntrustedJsonValue (json) : juce::var();
            if (value.isString() && value.toString() != "NA" && fields.description.isEmpty())
                fields.description = value.toString().trim();
            continue;
        }
        if (line.startsWith ("title:"))
        {
            // The first title line wins even when it is empty, which is why a flag is kept and not
            // a test of the text. Each branch ends in continue, so a title that looks like a path
            // is not taken for one.
            if (!haveTitle)
            {
                fields.title = line.fromFirstOccurrenceOf (":", false, false).trim();
                haveTitle = true;
            }
            continue;
        }
        // The path may come bare or with this prefix; both end up in the same test below.
        if (line.startsWith ("after_move:"))
            line = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (line.isNotEmpty() && !line.startsWithChar ('[') && juce::File::isAbsolutePath (line))
            fields.pathLines.add (line);
    }
    return fields;
}

juce::String lastOutputLine (const juce::String& output)
{
    const auto lines = juce::StringArray::fromLines (output);
    for (int i = lines.size(); --i >= 0;)
    {
        const auto line = lines[i].trim();
        if (line.isNotEmpty() && !line.startsWithChar ('['))
            return line.substring (0, 180);
    }
    return {};
}

// "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by ...)"
// comes out as "Unable to download webpage: HTTP Error 404: Not Found".
juce::String fetchErrorLine (const juce::String& output)
{
    for (const auto& raw : juce::StringArray::fromLines (output))
    {
        auto line = raw.trim();
        if (!line.startsWith ("ERROR:"))
            continue;
        line = line.substring (6).trim();
        // Without a closing bracket fromFirstOccurrenceOf gives an empty string, so the loop still
        // ends.
        while (line.startsWithChar ('['))
            line = line.fromFirstOccurrenceOf ("]", false, false).trim();
        if (line.startsWith ("None:"))
            line = line.substring (5).trim();
        line = line.upToFirstOccurrenceOf ("; please report", false, true).trim();
        line = line.upToFirstOccurrenceOf (" (caused by", false, false).trim();
        return line.substring (0, 180);
    }
    return {};
}

// The tests run in order and the first match decides: "HTTP Error 504: Gateway Timeout" is told as
// a server that did not answer in time, before its status is looked at.
juce::String fetchFailureReason (const juce::String& output)
{
    const auto error = fetchErrorLine (output);
    if (error.isEmpty())
        return {};
    const auto lower = error.toLowerCase();
    const auto has = [&lower] (const char* text) { return lower.contains (text); };

    if (has ("no such host") || has ("name or service not known") || has ("temporary failure in name resolution") ||
        has ("nodename nor servname") || has ("getaddrinfo failed"))
        return "no server has that name";
    if (has ("connection refused"))
        return "the server refused the connection";
    if (has ("timed out") || has ("gateway timeout"))
        return "the server did not answer in time";
    if (has ("unsupported url"))
        return "the fetcher found no sound or video there";

    // "HTTP Error 404: Not Found"
    const auto httpAt = lower.indexOf ("http error ");
    // The position found in the lower-case text is used on error itself; "http error " is 11
    // characters long, and getIntValue stops at the colon after the number.
    if (httpAt >= 0)
    {
        const int status = error.substring (httpAt + 11).getIntValue();
        if (status == 404 || status == 410)
            return "the server has no file at that address (HTTP " + juce::String (status) + ")";
        if (status == 401 || status == 403)
            return "the server does not let it be fetched (HTTP " + juce::String (status) + ")";
        if (status >= 400 && status < 600)
            return "the server answered with an error (HTTP " + juce::String (status) + ")";
    }
    return {};
}

juce::String audioLengthArgument (double lengthLimitSeconds)
{
    // A NaN fails both comparisons and so gives 1800 too. 12.5 becomes "ExtractAudio:-t 12.50".
    const double seconds = (lengthLimitSeconds > 0.0 && lengthLimitSeconds <= 1800.0) ? lengthLimitSeconds : 1800.0;
    return "ExtractAudio:-t " + juce::String (seconds, 2);
}

juce::StringArray fetchToolArguments (const juce::File& ffmpegFolder, bool video, const juce::String& container,
                                      double lengthLimitSeconds, const juce::File& workFolder, const juce::String& link,
                                      bool held)
{
    const auto format = [held] (const juce::String& selector)
    { return held ? heldFormatSelector (selector) : selector; };
    // --newline puts each progress report on a line of its own, as addLine needs, and --progress
    // keeps them coming although --print makes the fetcher quiet.
    juce::StringArray args{
        "--ignore-config", "--no-playlist",        "--newline",         "--progress",
        "--no-warnings",   "--restrict-filenames", "--ffmpeg-location", ffmpegFolder.getFullPathName()};
    // Held, the proxy comes from the environment; the fetcher's own downloader carries every
    // segment through it, and the converter only ever joins and converts local files.
    if (held)
        args.addArray ({"--downloader", "native"});
    if (video)
    {
        // Alternatives between slashes are tried from left to right. The first ones ask for
        // streams that fit the container, and the last accept anything, which runFetchTool then
        // converts if the extension differs.
        if (container == "mp4" || container == "mov")
            args.addArray ({"-f", format ("bv*[vcodec^=avc1]+ba[ext=m4a]/b[vcodec^=avc1]/bv*+ba/b")});
        else if (container == "webm")
            args.addArray ({"-f", format ("bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/bv*+ba/b")});
        else if (held)
            args.addArray ({"-f", format ("bv*+ba/b")}); // the fetcher's own default
    }
    else
    {
        // The fetcher's WAV is 16-bit unless told: the converter writes the decode as floats, so
        // a lossy stream comes in as its decoder gives it and a deeper one loses nothing.
        args.addArray ({"-x", "--audio-format", "wav", "--ppa", audioLengthArgument (lengthLimitSeconds), "--ppa",
                        "ExtractAudio+ffmpeg_o:-c:a pcm_f32le"});
        if (held)
            args.addArray ({"-f", format ("ba/b")}); // the fetcher's own default for a sound
    }
    // The title is cut to 80 characters, and the file lands in workFolder, where runFetchTool
    // looks for it.
    args.addArray ({"-o", workFolder.getFullPathName() + "/%(title).80s-%(id)s.%(ext)s"});
    // "title:" and "desc:" are printed as they stand, while "after_move:" tells the fetcher when
    // to print the final path. The j makes the description a JSON string, so its line breaks are
    // escaped and it stays on one line.
    args.addArray (
        {"--print", "title:%(title)s", "--print", "after_move:%(filepath)s", "--print", "desc:%(description)j"});
    // The link always starts with http:// or https://, so it is never read as an option.
    args.add (link);
    return args;
}
} // namespace fetch
