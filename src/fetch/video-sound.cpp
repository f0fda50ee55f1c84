/*
 * Runs the converter as a child process twice for one video: once to read its report, once to
 * write the sound as a WAV that is then loaded into memory. A refusal or failure goes into the
 * result's error, and the conversion starts only while that is empty. The tools must be in place
 * before the first run, and the work folder is removed once the WAV has been read or given up.
 */
#include "fetch/video-sound.h"

#include "app/sound-file-read.h"
#include "fetch/child-process.h"
#include "fetch/fetch-guard.h"
#include "fetch/work-folder.h"

namespace fetch
{
namespace
{
constexpr int probeTimeLimitMs = 30000;
constexpr int extractTimeLimitMs = 1800000;
// What is said ends with the file's name, after the words' own without their full stop.
juce::String naming (const juce::String& words, const juce::String& path)
{
    // "Not found." with "a/clip.mp4" gives "Not found: clip.mp4".
    return words.trimEnd().trimCharactersAtEnd (".") + ": " + juce::File (path).getFileName();
}
} // namespace

VideoProbe probeVideoFile (const juce::String& path)
{
    platform::ProcessRunner process;
    if (!startTool (process,
                    withLocalInputsOnly ({ffmpegPath().getFullPathName(), "-hide_banner", "-nostdin", "-i", path})))
        return {};
    juce::String report;
    if (!runChildProcess (process, probeTimeLimitMs, {}, report))
        return {};
    // The exit code is not looked at, because ffmpeg given no output file ends with an error even
    // after a full report.
    return parseVideoProbe (report);
}

VideoSoundResult readVideoSound (const juce::String& path, const StatusCallback& status)
{
    VideoSoundResult result;
    result.videoPath = path;
    result.clipId = videoClipId (path);

    if (auto error = ensureFetchTools (status); error.isNotEmpty())
    {
        result.error = naming (error, path);
        return result;
    }

    result.probe = probeVideoFile (path);
    // A video is refused in the words any sound file is: one of no sound track holds no sound.
    const auto name = juce::File (path).getFileName();
    const auto unreadableSound = refusedFileSentence (name, noReadableSoundClause);
    const auto& probe = result.probe;
    // Written as a negation so that a NaN duration is refused too, along with -1 and the zeros of
    // a failed probe. An untold rate of 0 skips the product of duration and rate, which leaves the
    // limit to the check of the WAV's header.
    if (!(probe.duration > 0.0 && probe.width > 0 && probe.height > 0))
        result.error = unreadableSound;
    else if (!probe.hasAudio)
        result.error = refusedFileSentence (name, noSoundClause);
    else if (probe.duration > 3600.0)
        result.error = naming ("The sound of videos up to an hour long can be taken", path);
    else if (probe.audioRate > 0 && probe.duration * probe.audioRate > (double)maxSharedAudioSamples)
        result.error = refusedFileSentence (name, "it is longer than the hour at 48 kHz a sound may hold");
    if (result.error.isNotEmpty())
        return result;

    const auto work = makeWorkFolder();
    if (work == juce::File())
    {
        result.error = unreadableSound;
        return result;
    }
    const auto wav = work.getChildFile (juce::Uuid().toString() + ".wav");
    {
        // This block ends the reader and the process object before the folder is deleted.
        platform::ProcessRunner process;
        juce::String output;
        // A step is tried only when the one before it succeeded; here, unlike in the probe, an
        // exit code other than 0 discards the output.
        const bool converted =
            startTool (process, withLocalInputsOnly ({ffmpegPath().getFullPathName(), "-hide_banner", "-nostdin", "-y",
                                                      "-i", path, "-vn", "-sn", "-ac", "2", "-c:a", "pcm_f32le",
                                                      wav.getFullPathName()})) &&
            runChildProcess (process, extractTimeLimitMs, {}, output) && process.waitForExit (5000) &&
            process.getExitCode() == 0;
        if (converted)
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (
                format.createReaderFor (new juce::FileInputStream (wav), true));
            // The header's length is checked before anything is allocated.
            if (reader != nullptr && reader->lengthInSamples > 0 && reader->sampleRate > 0 &&
                reader->lengthInSamples <= maxSharedAudioSamples)
            {
                result.audio = readAudioShared (*reader, defaultSamplesPerFrame, maxSharedAudioSamples);
                // The converter is given no rate, so this is the rate of the video's own sound.
                result.sampleRate = reader->sampleRate;
            }
        }
    }
    removeWorkFolder (work);
    // A failed conversion, a refused header and an empty read all end here.
    if (result.audio == nullptr || result.audio->getNumSamples() == 0)
    {
        result.audio.reset();
        result.sampleRate = 0.0;
        result.error = unreadableSound;
    }
    return result;
}
} // namespace fetch
