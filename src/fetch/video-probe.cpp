/*
 * Extracts facts about a media file from a tool's text report and derives clip details from them.
 * parseVideoProbe looks for length, picture size and the first audio rate, while parseSoundProbe
 * looks for container, codec, rate, channels and sample depth. Both go line by line and share
 * parseTimecode, which marks an unreadable length with -1. The functions at the end build a clip's
 * id, name, description and length class from a path, a probe or a number of seconds.
 */
#include "fetch/video-probe.h"

#include "app/import-kinds.h"
#include "platform/untrusted-input.h"

#include <regex>

namespace fetch
{
namespace
{
juce::String leadingDigits (const juce::String& text)
{
    return text.initialSectionContainingOnly ("0123456789");
}

// The file name after the last "/", and the text before its last dot when the name has one.
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

int channelsOfLayout (const juce::String& layout)
{
    static const std::pair<const char*, int> layouts[] = {
        {"mono", 1}, {"stereo", 2}, {"2.1", 3},        {"3.0", 3},      {"3.0(back)", 3},
        {"quad", 4}, {"4.0", 4},    {"quad(side)", 4}, {"5.0", 5},      {"5.0(side)", 5},
        {"4.1", 5},  {"5.1", 6},    {"5.1(side)", 6},  {"6.0", 6},      {"6.1", 7},
        {"7.0", 7},  {"7.1", 8},    {"7.1(wide)", 8},  {"octagonal", 8}};
    // The whole name has to match, so "5.1(side)" needs its own entry. Other layouts are read as a
    // count, "16 channels" giving 16, and an unknown one gives 0.
    for (const auto& [name, count] : layouts)
        if (layout == name)
            return count;
    if (layout.endsWith (" channels"))
        return juce::jlimit (0, 255, layout.getIntValue());
    return 0;
}
} // namespace

double parseTimecode (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text.trim(), ":", "");
    if (parts.size() != 3)
        return -1.0;
    const auto hoursText = parts[0].trim();
    // A sign is refused here, so "-00:00:01.00" gives -1 and is not read as one second.
    if (!hoursText.containsOnly ("0123456789"))
        return -1.0;
    const double hours = untrustedDouble (leadingDigits (hoursText));
    const double minutes = untrustedDouble (leadingDigits (parts[1]));
    const auto secondsText = parts[2].trim();
    const double seconds = untrustedDouble (secondsText.initialSectionContainingOnly ("0123456789."));
    // "00:01:30.50" gives 30.5 + 1 * 60 + 0 * 3600 = 90.5.
    const double total = seconds + minutes * 60.0 + hours * 3600.0;
    return std::isfinite (total) ? total : -1.0;
}

VideoProbe parseVideoProbe (const juce::String& report)
{
    VideoProbe probe;
    const int at = report.indexOf ("Duration:");
    // 9 is the length of "Duration:". Cutting at the comma or line end leaves the timecode alone,
    // and "N/A" becomes -1.
    if (at >= 0)
        probe.duration = parseTimecode (report.substring (at + 9)
                                            .upToFirstOccurrenceOf (",", false, false)
                                            .upToFirstOccurrenceOf ("\n", false, false));
    else
        probe.duration = -1.0;

    // Asking for two digits before the x keeps a codec tag such as "0x31637661" from being read as
    // a size.
    static const std::regex size (R"(\b(\d{2,5})x(\d{2,5})\b)");
    static const std::regex rate (R"(\b(\d{3,6}) Hz\b)");
    bool rotated = false;
    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (line.contains ("Audio:"))
        {
            // hasAudio is set after this test, so only the first audio line can supply the rate.
            if (!probe.hasAudio)
            {
                std::smatch match;
                const auto text = line.toStdString();
                if (std::regex_search (text, match, rate))
                    probe.audioRate = juce::String (match[1].str()).getIntValue();
            }
            probe.hasAudio = true;
        }
        // Only quarter turns count, as a half turn leaves width and height alone. The flag is used
        // after the loop, so the rotation line may stand before or after the video line.
        if (line.contains ("rotation of -90") || line.contains ("rotation of 90") ||
            line.contains ("rotation of -270") || line.contains ("rotation of 270"))
            rotated = true;
        // Once a size is found, later video lines are passed over; a line without one lets the
        // next be tried.
        if (line.contains ("Video:") && probe.width < 1)
        {
            std::smatch match;
            const auto text = line.toStdString();
            if (std::regex_search (text, match, size))
            {
                probe.width = juce::String (match[1].str()).getIntValue();
                probe.height = juce::String (match[2].str()).getIntValue();
            }
        }
    }
    // A 1920x1080 picture with a quarter turn is reported as 1080x1920.
    if (rotated)
        std::swap (probe.width, probe.height);
    return probe;
}

namespace
{
// Codecs that give back every bit of their source, so that the depth their decoder names is the
// source's own.
bool isLosslessCodec (const juce::String& codec)
{
    static const juce::StringArray lossless{"alac", "flac",   "wavpack", "ape",    "tta",         "tak",
                                            "mlp",  "truehd", "shorten", "mp4als", "wmalossless", "ralf"};
    return lossless.contains (codec);
}

// The integer depth a decoder's sample format names: "s32p (24 bit)" holds 24, "s16" 16; 0 for a
// float format or none.
int bitsOfSampleFormat (const juce::String& sampleFormat)
{
    // The bracketed depth must be tried first: "s32p (24 bit)" also starts with "s32" and would
    // otherwise give 32.
    if (sampleFormat.contains (" bit)"))
        return juce::jlimit (0, 64, sampleFormat.fromFirstOccurrenceOf ("(", false, false).getIntValue());
    for (const auto& [prefix, bits] :
         {std::pair{"u8", 8}, std::pair{"s16", 16}, std::pair{"s32", 32}, std::pair{"s64", 64}})
        if (sampleFormat.startsWith (prefix))
            return bits;
    return 0;
}
} // namespace

SoundProbe parseSoundProbe (const juce::String& report)
{
    SoundProbe probe;
    for (const auto& line : juce::StringArray::fromLines (report))
    {
        const auto trimmed = line.trim();
        // A list of names is cut to its first: "Input #0, mov,mp4,m4a, from ..." gives "mov".
        if (trimmed.startsWith ("Input #0, ") && probe.container.isEmpty())
            probe.container =
                trimmed.fromFirstOccurrenceOf (", ", false, false).upToFirstOccurrenceOf (",", false, false);
        // An unreadable length comes back as -1, which leaves the field open for a later line.
        if (trimmed.startsWith ("Duration:") && probe.duration < 0.0)
            probe.duration = parseTimecode (trimmed.substring (9).upToFirstOccurrenceOf (",", false, false));
        // A rate above 0 marks the audio stream as found, so further streams do not overwrite it.
        if (!trimmed.contains ("Audio: ") || probe.rate > 0)
            continue;
        // "Stream #0:0: Audio: pcm_f64le ([3][0][0][0] / 0x0003), 44100 Hz, stereo, dbl, 5644 kb/s"
        const auto audio = trimmed.fromFirstOccurrenceOf ("Audio: ", false, false);
        probe.codec = audio.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (",", false, false);
        // Cutting after "), " skips the codec's bracketed tag. With no bracket in the first field
        // that cut could land too late, for example behind "5.1(side)", so the first comma is used
        // instead.
        auto fields = juce::StringArray::fromTokens (audio.fromFirstOccurrenceOf ("), ", false, false), ",", "");
        if (!audio.upToFirstOccurrenceOf (",", false, false).contains ("("))
            fields = juce::StringArray::fromTokens (audio.fromFirstOccurrenceOf (", ", false, false), ",", "");
        fields.trim();
        juce::String sampleFormat; // "s16", "s32p (24 bit)", "fltp": what the decoder gives
        // The rate field anchors the others: the layout is the field after it and the sample
        // format the one after that, each read only when present.
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].endsWith (" Hz"))
            {
                probe.rate = juce::jmax (0, fields[i].getIntValue());
                if (i + 1 < fields.size())
                    probe.channels = channelsOfLayout (fields[i + 1]);
                if (i + 2 < fields.size())
                    sampleFormat = fields[i + 2];
                break;
            }
        const auto& codec = probe.codec;
        // Dropping five characters leaves the depth in front: "pcm_s24le" becomes "24le" and gives
        // 24. A codec that fits no branch keeps the depth it had, since the decoder's format says
        // nothing about a lossy source.
        if (codec.startsWith ("pcm_f"))
        {
            probe.isFloat = true;
            probe.bitsPerSample = juce::jlimit (0, 64, codec.substring (5).getIntValue());
        }
        else if (codec.startsWith ("pcm_s") || codec.startsWith ("pcm_u"))
            probe.bitsPerSample = juce::jlimit (0, 64, codec.substring (5).getIntValue());
        else if (codec == "pcm_mulaw" || codec == "pcm_alaw")
            probe.bitsPerSample = 8;
        else if (codec.startsWith ("adpcm_"))
            probe.bitsPerSample = 4;
        else if (isLosslessCodec (codec))
            probe.bitsPerSample = bitsOfSampleFormat (sampleFormat);
    }
    return probe;
}

bool isVideoFile (const juce::String& path)
{
    return isImportedVideoFile (path);
}

juce::String videoClipId (const juce::String& path)
{
    // Hashes the path's text, not the file, and lets the unsigned 64-bit value wrap on long paths.
    // "ab" gives 97 * 101 + 98 = 9895, so "video-26a7".
    juce::uint64 h = 0;
    for (auto p = path.getCharPointer(); !p.isEmpty();)
        h = h * 101u + (juce::uint64)p.getAndAdvance();
    return "video-" + juce::String::toHexString ((juce::int64)h);
}

juce::String videoSoundClipName (const juce::String& path)
{
    auto name = fileNameOf (path);
    // Only the last ending goes: "my_clip.v2.mp4" becomes "my clip.v2". A name such as ".mp4"
    // leaves nothing and falls back to "video".
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);
    name = name.replaceCharacter ('_', ' ');
    return name.isEmpty() ? juce::String ("video") : name;
}

juce::String videoQualityText (const VideoProbe& probe)
{
    return "From video " + juce::String (probe.width) + "x" + juce::String (probe.height);
}

juce::String clipKindForLength (double seconds)
{
    // The limits belong to the longer class: 5.0 is "medium" and 30.0 is "long". An unknown length
    // of -1 counts as "short".
    return seconds < 5.0 ? "short" : seconds < 30.0 ? "medium" : "long";
}
} // namespace fetch
