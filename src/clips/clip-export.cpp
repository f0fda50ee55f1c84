#include "clips/clip-export.h"

#include "analysis/sound-file-writers.h"
#include "clips/clip-list-ops.h"
#include "clips/save-options.h"
#include "platform/opus-audio-format.h"

#include <cmath>
#include <limits>

namespace
{
juce::Array<int> formatRates (int formatIndex)
{
    switch (formatIndex)
    {
    case 2:
        return juce::FlacAudioFormat().getPossibleSampleRates();
    case 3:
        return juce::OggVorbisAudioFormat().getPossibleSampleRates();
    case 4:
        return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    case 5:
        return platform::OpusAudioFormat().getPossibleSampleRates();
    default:
        return {};
    }
}

double nearestRate (const juce::Array<int>& rates, double rate)
{
    double best = rate;
    double distance = std::numeric_limits<double>::max();
    for (int r : rates)
        if (std::abs (r - rate) < distance)
        {
            distance = std::abs (r - rate);
            best = r;
        }
    return best;
}

void appendNote (juce::String& note, const juce::String& sentence)
{
    note = note.isEmpty() ? sentence : note + " " + sentence;
}

// The mean of every channel in one channel.
juce::AudioBuffer<float> meanOfChannels (const juce::AudioBuffer<float>& audio)
{
    const int n = audio.getNumSamples();
    juce::AudioBuffer<float> out (1, n);
    out.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        out.addFrom (0, 0, audio, c, 0, n, 1.0f / (float)audio.getNumChannels());
    return out;
}

// The sound as it is written: Stereo and Mono before the devices, Normalize after them.
// The devices run on two channels; a one-channel sound comes back as one.
SharedAudioBuffer renderWithSaveOptions (const ClipJob& job)
{
    ClipJob shaped (job);
    if (job.spread || job.mono)
        shaped.audio = makeSharedBufferFrom (applySaveOptionsToAudio (*job.audio, false, job.mono, job.spread));
    auto rendered = renderJobThroughDevices (shaped);
    if (rendered == nullptr || rendered->getNumSamples() == 0)
        return rendered;
    if (shaped.audio->getNumChannels() == 1 && rendered->getNumChannels() > 1)
        rendered = makeSharedBufferFrom (meanOfChannels (*rendered));
    if (job.normalize)
        rendered = makeSharedBufferFrom (applySaveOptionsToAudio (*rendered, true, false, false));
    return rendered;
}

// Even channels to the left, odd ones to the right, each at half gain; one or two stay.
SharedAudioBuffer foldToStereo (const SharedAudioBuffer& audio)
{
    if (audio->getNumChannels() <= 2)
        return audio;
    const int n = audio->getNumSamples();
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    for (int c = 0; c < audio->getNumChannels(); ++c)
        out.addFrom (c % 2, 0, *audio, c, 0, n, 0.5f);
    return makeSharedBufferFrom (std::move (out));
}

juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}
} // namespace

ClipJob makeClipExportJob (const ClipRecord& clip, const ClipRenderContext& context)
{
    return renderClipWithEdits (clip, context);
}

juce::File makeUniqueFile (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    auto file = folder.getChildFile (stem + extension);
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + extension);
    return file;
}

SaveTarget saveClipFile (const ClipJob& job)
{
    SaveTarget result;
    if (job.audio == nullptr || job.audio->getNumSamples() == 0 || !(job.sampleRate > 0.0))
    {
        result.error = "Clip has no audio";
        return result;
    }
    const juce::File folder (job.saveFolder);
    if (job.saveFolder.isEmpty() || !juce::File::isAbsolutePath (job.saveFolder) || !folder.createDirectory().wasOk())
    {
        result.error = "Could not create " + job.saveFolder;
        return result;
    }

    const int format = juce::jlimit (0, 5, (int)job.formatIndex);
    double rate = job.outputRate > 0.0 ? job.outputRate : job.sampleRate;
    const auto rates = formatRates (format);
    bool rateMoved = false;
    if (!rates.isEmpty())
    {
        const double nearest = nearestRate (rates, rate);
        rateMoved = std::abs (nearest - rate) >= 1.0;
        rate = nearest;
    }

    ClipJob written (job);
    written.audio = renderWithSaveOptions (job);
    if (written.audio == nullptr || written.audio->getNumSamples() == 0)
    {
        result.error = "Clip has no audio";
        return result;
    }
    if (std::abs (rate - job.sampleRate) >= 1.0)
    {
        written.audio = resampleShared (*written.audio, job.sampleRate, rate);
        if (written.audio == nullptr || written.audio->getNumSamples() == 0)
        {
            result.error = "Could not convert the clip to " + juce::String ((int)std::lround (rate)) + " Hz";
            return result;
        }
    }
    written.sampleRate = rate;

    int bits = job.bitDepth == 16 || job.bitDepth == 32 ? job.bitDepth : 24;
    if ((format == 1 || format == 2) && bits == 32)
    {
        bits = 24;
        appendNote (result.note, "Saved as 24-bit. This format does not store 32-bit float.");
    }
    written.bitDepth = bits;

    const auto extension = exportExtension (format);
    if (rateMoved)
        appendNote (result.note, extension.substring (1).toUpperCase() + " was saved at " +
                                     juce::String ((int)std::lround (rate)) + " Hz.");
    if (format == 5 && std::abs (rate - 48000.0) >= 1.0)
        appendNote (result.note, "Opus plays back at 48000 Hz.");

    // Dither belongs to the integer depths of the PCM formats only.
    if (job.dither > 0 && format <= 2 && (bits == 16 || bits == 24))
        ditherToBits (*written.audio, bits, std::min (job.dither, 3));

    if (format == 4)
    {
        written.audio = foldToStereo (written.audio);
        if (written.audio->getNumChannels() == 1)
        {
            juce::AudioBuffer<float> both (2, written.audio->getNumSamples());
            both.copyFrom (0, 0, *written.audio, 0, 0, both.getNumSamples());
            both.copyFrom (1, 0, *written.audio, 0, 0, both.getNumSamples());
            written.audio = makeSharedBufferFrom (std::move (both));
            appendNote (result.note, "MP3 was saved in stereo.");
        }
    }

    const auto stem = safeFileStem (job.name) + (rateTag (rate).isNotEmpty() ? "_" + rateTag (rate) : juce::String());
    const auto file = makeUniqueFile (folder, stem, extension);
    const auto note = result.note;
    // The writer's own note (FLAC's 24-bit fallback) is the same sentence as the one above.
    written.bitDepth = format == 2 ? std::min (bits, 24) : bits;
    result = writeClipExport (written, file);
    result.note = note;
    if (result.ok)
        result.file = file.getFullPathName();
    return result;
}

bool isClipReadyToExport (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.state != ClipState::saving;
}

ExportPlan planSelectedExport (const std::vector<ClipRecord>& clips, const juce::StringArray& ids)
{
    ExportPlan plan;
    const auto find = [&clips] (const juce::String& id) -> const ClipRecord*
    {
        for (const auto& c : clips)
            if (c.id == id)
                return &c;
        return nullptr;
    };
    if (ids.isEmpty())
    {
        plan.status = clips.empty() ? "No clips to export" : "Select a clip to export";
        return plan;
    }
    for (const auto& id : ids)
        if (const auto* clip = find (id); clip != nullptr && isClipReadyToExport (*clip))
            plan.ids.add (id);
    if (plan.ids.isEmpty())
    {
        if (ids.size() == 1)
        {
            const auto* clip = find (ids[0]);
            plan.status = clip != nullptr && clip->state == ClipState::saving
                              ? "Already exporting " + clip->name
                              : juce::String ("That clip is not ready to export yet");
        }
        else
            plan.status = "Those clips are not ready to export yet";
        return plan;
    }
    if (plan.ids.size() == 1)
    {
        const auto* clip = find (plan.ids[0]);
        plan.status = "Exporting " + (clip != nullptr ? clip->name : juce::String ("clip"));
    }
    else
        plan.status = "Exporting " + juce::String (plan.ids.size()) + " clips";
    return plan;
}

ExportPlan planExportAll (const std::vector<ClipRecord>& clips)
{
    ExportPlan plan;
    for (const auto& clip : clips)
        if (isClipReadyToExport (clip))
            plan.ids.add (clip.id);
    if (plan.ids.isEmpty())
        plan.status = clips.empty() ? "No clips to export" : "No clips are ready to export";
    else
        plan.status = "Exporting " + juce::String (plan.ids.size()) + (plan.ids.size() == 1 ? " clip" : " clips");
    return plan;
}

juce::String applyExportResult (ClipRecord& clip, const SaveTarget& result)
{
    if (!result.ok || result.error.isNotEmpty())
    {
        setClipFailed (clip, result.error.isNotEmpty() ? result.error : juce::String ("Could not export the clip"));
        return clip.stateError;
    }
    clip.savedFile = result.file;
    clip.state = ClipState::saved;
    if (clip.nameEdited)
    {
        juce::String error;
        if (!renameSavedFile (clip, error))
            return error;
        return "Renamed to " + fileNameOf (clip.savedFile);
    }
    return result.note.isNotEmpty() ? result.note + " Exported " + result.file : "Exported " + result.file;
}
