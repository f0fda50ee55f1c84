/*
 * Turns a sound file into shared in-memory audio by running ffmpeg twice. The first run only
 * describes the file, so that files with too many channels or too much sound are turned down
 * before any work. The second writes a float WAV into a private work folder, which is measured
 * again, read and removed. The result holds the audio, a failure sentence, or the unreadable mark
 * for bytes that could not be made into sound.
 */
#include "fetch/sound-conversion.h"

#include "fetch/child-process.h"
#include "fetch/fetch-guard.h"
#include "fetch/fetch-tools.h"
#include "fetch/video-probe.h"
#include "fetch/work-folder.h"

namespace fetch
{
namespace
{
// 30 seconds for the look at the file, 30 minutes for the conversion.
constexpr int probeTimeLimitMs = 30000;
constexpr int convertTimeLimitMs = 1800000;

ConvertedSound failed (const juce::String& why)
{
    ConvertedSound result;
    result.failure = why;
    return result;
}
} // namespace

ConvertedSound convertSoundFile (const juce::File& file, juce::int64 maxBytes)
{
    // A lookup only; a missing converter ends the call instead of starting a download.
    const auto ffmpeg = ffmpegPath();
    if (!ffmpeg.existsAsFile())
        return failed ("it needs ffmpeg, which is not installed: install it with your package manager");

    juce::String report;
    {
        // With no output file named, ffmpeg prints the streams and exits with an error, so the
        // exit code is not looked at here; the report is what counts.
        platform::ProcessRunner process;
        if (!startTool (process, withLocalInputsOnly ({ffmpeg.getFullPathName(), "-hide_banner", "-nostdin", "-i",
                                                       file.getFullPathName()})) ||
            !runChildProcess (process, probeTimeLimitMs, {}, report))
            return failed ("ffmpeg did not answer in time");
    }
    const auto probe = parseSoundProbe (report);
    if (probe.rate <= 0)
    {
        // A file ffmpeg reads whose streams hold no sound (a video without a sound track) is
        // said as any file with none is; bytes it cannot read as sound at all, as the import's
        // own look at them says, since ffmpeg's last line for them is about its own command
        // ("At least one output file must be specified") as often as about the file.
        if (report.contains ("Input #") && !report.contains ("Audio:"))
            return failed (noSoundClause);
        ConvertedSound unread;
        unread.unreadable = true;
        return unread;
    }
    if (probe.channels > maxSharedAudioChannels)
        return failed ("it has " + juce::String (probe.channels) + " channels, and at most " +
                       juce::String (maxSharedAudioChannels) + " can be read");
    // The limit counts samples per channel, not seconds: half an hour at 96 kHz weighs as much as
    // an hour at 48 kHz.
    if (probe.duration * probe.rate > (double)maxSharedAudioSamples)
        return failed ("it is longer than the hour at 48 kHz a sound may hold");
    // A channel count of 0 is taken as 1; otherwise the size would not reflect the sound's length.
    if (const auto needed = soundBytes (juce::jmax (1, probe.channels), (juce::int64) (probe.duration * probe.rate));
        needed > maxBytes)
    {
        auto tooLarge = failed ("its sound would take more than is left for it");
        tooLarge.neededBytes = needed;
        return tooLarge;
    }

    // From here on nothing may return before removeWorkFolder at the end, or the folder would be
    // left behind.
    const auto work = makeWorkFolder();
    if (work == juce::File())
        return failed ("no work folder could be made to convert it in");
    const auto wav = work.getChildFile ("sound.wav");
    ConvertedSound result;
    {
        platform::ProcessRunner process;
        juce::String output;
        // "0:a:0" picks the first sound stream, and -vn, -sn and -dn leave out video, subtitles
        // and data. "-rf64 auto" changes the header when the output outgrows what plain WAV can
        // state. The exit code is asked for only once the process has ended.
        const bool converted =
            startTool (process, withLocalInputsOnly ({ffmpeg.getFullPathName(), "-hide_banner", "-nostdin", "-y", "-i",
                                                      file.getFullPathName(), "-map", "0:a:0", "-vn", "-sn", "-dn",
                                                      "-c:a", "pcm_f32le", "-rf64", "auto", wav.getFullPathName()})) &&
            runChildProcess (process, convertTimeLimitMs, {}, output) && process.waitForExit (5000) &&
            process.getExitCode() == 0;
        // A conversion that fails part way is about the file's bytes, which the user cannot mend.
        if (!converted)
            result.unreadable = true;
        else
        {
            juce::WavAudioFormat format;
            // The reader owns the stream, and createReaderFor deletes it when it can't read the
            // file, as the true asks.
            std::unique_ptr<juce::AudioFormatReader> reader (
                format.createReaderFor (new juce::FileInputStream (wav), true));
            juce::String error;
            // Measured again from the WAV itself, since the duration in the report can be missing
            // or an estimate. Without a reader the size is 0, which passes the limit and ends as
            // unreadable below.
            const auto needed =
                reader != nullptr ? soundBytes ((int)reader->numChannels, framesTheReaderCanGive (*reader)) : 0;
            if (needed > maxBytes)
            {
                result.failure = "its sound would take more than is left for it";
                result.neededBytes = needed;
            }
            else if (reader != nullptr && reader->lengthInSamples == 0)
                result.failure = noSoundClause;
            else if (reader != nullptr)
                result.audio = readAudioShared (*reader, defaultSamplesPerFrame, maxSharedAudioSamples, &error);
            if (result.audio != nullptr)
            {
                result.sampleRate = reader->sampleRate;
                // Describes the source file, not the WAV between: a 16-bit source stays 16-bit.
                // When the report gives no bit depth, the WAV's 32-bit float is stated.
                result.bitsPerSample = probe.bitsPerSample > 0 ? probe.bitsPerSample : 32;
                result.isFloat = probe.bitsPerSample > 0 ? probe.isFloat : true;
                result.formatName = probe.container.isNotEmpty() ? probe.container + " file" : juce::String ("file");
                result.codec = probe.codec;
            }
            else if (result.failure.isEmpty())
                result.unreadable = true;
        }
    }
    // Comes after the inner block, so the process object and the reader's open file are gone
    // before the folder is.
    removeWorkFolder (work);
    return result;
}
} // namespace fetch
