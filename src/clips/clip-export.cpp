#include "clips/clip-export.h"

#include "analysis/sound-file-writers.h"
#include "analysis/tag-writers.h"
#include "app/atomic-file.h"
#include "clips/clip-list-ops.h"
#include "clips/export-stream.h"
#include "clips/save-options.h"
#include "fx/device-chain.h"
#include "fx/master-chain.h"
#include "platform/flac-audio-format.h"
#include "platform/lame-mp3-writer.h"
#include "platform/ogg-vorbis-format.h"
#include "platform/opus-audio-format.h"

#include <algorithm>
#include <atomic>
#include <new>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace
{
juce::Array<int> formatRates (int formatIndex)
{
    switch (formatIndex)
    {
    case 2:
        return platform::FlacFormat().getPossibleSampleRates();
    case 3:
        return platform::OggVorbisFormat().getPossibleSampleRates();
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

// Nothing in the job changes the captured stream: its bytes can be written as they came.
bool writesSourceMp3 (const ClipJob& job, int format, double rate)
{
    return format == 4 && !job.normalize && !job.mono && !job.master.on && !jobRunsDevices (job) &&
           std::abs (rate - job.sampleRate) < 1.0 && job.capturedMp3 != nullptr && job.capturedMp3->getSize() > 0;
}

// The source bytes into the file through a temporary beside it.
bool writeSourceBytes (const juce::MemoryBlock& bytes, const juce::File& file)
{
    AtomicFile target (file, 0666);
    if (!target.openedOk())
        return false;
    {
        auto stream = target.createStream();
        if (stream == nullptr || !stream->write (bytes.getData(), bytes.getSize()))
            return false;
        stream->flush();
    }
    return target.commit();
}

// The tags each format is handed in its own form: a broadcast-wave block and INFO for WAV,
// text chunks for AIFF, Vorbis comments for Ogg and Opus, every label as FLAC carries them
// (FLAC's and MP3's go to their writers as the list).
WriterMetadata exportTags (const ClipJob& job, int format, const FileTagList& tags)
{
    if (format == 0)
    {
        auto metadata = toRiffInfoMetadata (tags);
        for (const auto& [key, value] : toWriterMetadata (juce::WavAudioFormat::createBWAVMetadata (
                 exportDescription (job), "Tundrel", {}, juce::Time::getCurrentTime(), 0, job.pageUrl)))
            metadata[key] = value;
        return metadata;
    }
    if (format == 1)
        return toAiffTextMetadata (tags);
    if (format == 3 || format == 5)
    {
        WriterMetadata metadata;
        // A field the tags repeat goes to the writer as its values' lines, one field each.
        for (const auto& [field, value] : toVorbisComments (tags))
            metadata[field] = metadata.count (field) > 0 ? metadata[field] + "\n" + value : value;
        return metadata;
    }
    return {};
}

bool writeExportedSound (const juce::AudioBuffer<float>& audio, const juce::File& file, int format, double rate,
                         int bits, const FileTagList& tags, const WriterMetadata& metadata,
                         const platform::EncodeOptions& encode, juce::uint32 speakers, juce::String& error)
{
    // FLAC's quality options are its levels 0 to 8 (5 is the format's usual default); Opus's 10 is
    // 320 kbps.
    switch (format)
    {
    case 0:
    {
        juce::WavAudioFormat wav;
        return writeAudioFile (wav, file, audio, rate, bits,
                               bits == 32 ? SampleFormat::floatingPoint : SampleFormat::integral, 0, metadata, error,
                               encode, documentFileMode, true, speakers);
    }
    case 1:
    {
        juce::AiffAudioFormat aiff;
        return writeAudioFile (aiff, file, audio, rate, bits, SampleFormat::integral, 0, metadata, error, encode,
                               documentFileMode, true, speakers);
    }
    case 2:
    {
        return writeFlacFile (file, audio, rate, bits, 5, error, encode, tags, documentFileMode, speakers);
    }
    case 3:
    {
        platform::OggVorbisFormat ogg;
        return writeAudioFile (ogg, file, audio, rate, 32, SampleFormat::floatingPoint, 8, metadata, error, encode);
    }
    case 4:
        return writeMp3File (file, audio, rate, error, encode, tags);
    default:
    {
        platform::OpusAudioFormat opus;
        return writeAudioFile (opus, file, audio, rate, 32, SampleFormat::floatingPoint, 10, metadata, error, encode);
    }
    }
}

// The usual layout of 3 to 8 channels by the name players give it.
juce::String usualLayoutName (int channels)
{
    static const char* const names[] = {"3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
    return channels >= 3 && channels <= 8 ? names[channels - 3] : juce::String (channels) + " channels";
}

std::atomic<void (*)()> renderAllocationSeam{nullptr};

// Even channels to the left, odd ones to the right, each at half gain; one or two stay.
void foldToStereo (juce::AudioBuffer<float>& audio)
{
    if (audio.getNumChannels() <= 2)
        return;
    const int n = audio.getNumSamples();
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        out.addFrom (c % 2, 0, audio, c, 0, n, 0.5f);
    audio = std::move (out);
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

juce::String exportDescription (const ClipJob& job)
{
    for (const auto& tag : job.fileTags)
        if (tag.label.equalsIgnoreCase ("Description") && tag.value.trim().isNotEmpty())
            return tag.value.trim();
    // An imported clip is described by its name until someone writes more: the comment its file
    // came with says more, and it is what an export of this program put there (a comment of a
    // field of its own, a DESCRIPTION, goes back to that field).
    if (job.description.trim().isEmpty() || job.description.trim() == job.name.trim())
        for (const auto& tag : job.fileTags)
            if (tag.label.equalsIgnoreCase ("Comment") && tag.field.isEmpty() && tag.value.trim().isNotEmpty())
                return tag.value.trim();
    return job.description;
}

FileTagList makeExportTags (const ClipJob& job)
{
    // The rows that describe the clip as it is held (its type, length, rate and depth) are no
    // tags of a file that an export may change; the name stands for the title, the description
    // for the comment, and the program names itself as the encoder.
    const auto skipped = [] (const juce::String& label)
    {
        for (const char* reading : {"Type", "Length", "Rate", "Bit", "Title", "Encoder", "Description"})
            if (label.equalsIgnoreCase (reading))
                return true;
        return false;
    };
    FileTagList tags;
    const auto add = [&tags] (const juce::String& label, const juce::String& value, const juce::String& field = {})
    {
        if (value.isEmpty())
            return;
        // A value of several lines (a description the file was imported with, read back beside the
        // description itself) adds only the lines the tag does not hold yet; a field of its own
        // stays a tag of its own.
        for (auto& tag : tags)
            if (tag.label.equalsIgnoreCase (label) && tag.field == field)
            {
                addTagLines (tag.value, value);
                return;
            }
        tags.push_back ({label, value, field});
    };
    add ("Title", job.name);
    add ("Comment", exportDescription (job));
    for (const auto& tag : job.fileTags)
        if (!skipped (tag.label))
            add (tag.label, tag.value, tag.field);
    add ("Encoder", "Tundrel");
    return tags;
}

namespace
{
// The job's sound through the whole chain (the master chain left to the caller when
// withMaster is off). A step that changes nothing hands the sound on: when no step changes
// it the result is the job's own buffer, which nobody here writes to.
SharedAudioBuffer renderClipShared (const ClipJob& job, bool withMaster = true)
{
    if (job.audio == nullptr || job.audio->getNumSamples() == 0 || job.audio->getNumChannels() == 0 ||
        !(job.sampleRate > 0.0))
        return {};
    if (auto* seam = renderAllocationSeam.load())
        seam();
    juce::ScopedNoDenormals noDenormals;
    SharedAudioBuffer working = job.audio;

    // A reversing glitch turns the whole clip around before anything else hears it.
    ClipJob devices (job);
    if (GlitchUnit::isWholeSoundReverse (job.devices.glitch))
    {
        working = makeSharedBufferFrom (juce::AudioBuffer<float> (*job.audio));
        GlitchUnit::blendWithReverse (*working, juce::jlimit (0.0f, 1.0f, job.devices.glitch.glitchB));
        switchDeviceOff (ChainDevice::glitch, devices.devices);
    }
    if (job.spread || job.mono)
        working = makeSharedBufferFrom (applySaveOptionsToAudio (*working, false, job.mono, job.spread));

    // The devices run on two channels; a one-channel sound comes back as one.
    const int channels = working->getNumChannels();
    devices.audio = std::move (working);
    auto rendered = renderJobThroughDevices (devices);
    devices.audio.reset();
    if (rendered == nullptr || rendered->getNumSamples() == 0)
        return {};
    if (channels == 1 && rendered->getNumChannels() > 1)
        rendered = makeSharedBufferFrom (meanOfChannels (*rendered));

    if (job.normalize)
        rendered = makeSharedBufferFrom (applySaveOptionsToAudio (*rendered, true, false, false));

    // The master chain writes into the sound, here or ahead of the encoder.
    if (masterStageActive (job.master) && rendered == job.audio)
        rendered = makeSharedBufferFrom (juce::AudioBuffer<float> (*rendered));
    if (withMaster && masterStageActive (job.master))
        OfflineMaster (job).process (*rendered, 0, rendered->getNumSamples());
    return rendered;
}
} // namespace

juce::AudioBuffer<float> renderClipOffline (const ClipJob& job)
{
    auto rendered = renderClipShared (job);
    if (rendered == nullptr)
        return {};
    if (rendered == job.audio)
        return juce::AudioBuffer<float> (*rendered);
    return std::move (*rendered);
}

void setRenderAllocationSeamForTests (void (*seam)())
{
    renderAllocationSeam.store (seam);
}

namespace
{
constexpr int givenBackInRunsOf = 1 << 18; // frames

SaveTarget saveRenderedClip (const ClipJob& job, const juce::File& folder, const platform::EncodeOptions& encode)
{
    SaveTarget result;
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
    const auto extension = exportExtension (format);
    // An Opus file plays at 48 kHz whatever rate it was encoded from: its name says so.
    const auto heldRate = format == 5 ? 48000.0 : rate;
    const auto stem =
        safeFileStem (job.name) + (rateTag (heldRate).isNotEmpty() ? "_" + rateTag (heldRate) : juce::String());

    if (writesSourceMp3 (job, format, rate))
    {
        const auto file = makeUniqueFile (folder, stem, ".mp3");
        result.file = file.getFullPathName();
        result.ok = writeSourceBytes (*job.capturedMp3, file);
        if (!result.ok)
        {
            result.error = "Could not write the original MP3";
            file.deleteFile();
        }
        return result;
    }

    int bits = job.bitDepth == 16 || job.bitDepth == 32 ? job.bitDepth : 24;
    if ((format == 1 || format == 2) && bits == 32)
    {
        bits = 24;
        appendNote (result.note, "Saved as 24-bit. This format does not store 32-bit float.");
    }
    if (format >= 3)
        bits = 32;
    if (rateMoved)
        appendNote (result.note, extension.substring (1).toUpperCase() + " was saved at " +
                                     juce::String ((int)std::lround (rate)) + " Hz.");
    if (format == 5 && std::abs (rate - 48000.0) >= 1.0)
        appendNote (result.note, "Opus plays back at 48000 Hz.");
    if (const int kbps = format == 4 ? platform::mp3BitRateAt (rate) : 0; kbps > 0 && kbps < 320)
        appendNote (result.note, "MP3 at " + juce::String ((int)std::lround (rate)) + " Hz holds at most " +
                                     juce::String (kbps) + " kbps, which it was saved at.");

    const bool masterOn = masterStageActive (job.master);
    const bool resamples = std::abs (rate - job.sampleRate) >= 1.0;
    // Dither belongs to the integer depths of the PCM formats only.
    const bool dithers = job.dither > 0 && format <= 2 && (bits == 16 || bits == 24);
    // With nothing but the devices and the master between a stereo sound and the file, the
    // devices render on threads of their own into the very buffer the encoder takes its frames
    // from, the master chain as their last stage.
    const bool streamsDevices =
        !resamples && !dithers && !job.normalize && !job.spread && !job.mono && job.audio->getNumChannels() == 2;
    const bool changesNothing = streamsDevices && !masterOn && !jobRunsDevices (job);
    // The buffers before the pipeline and stream that write into them: those end first.
    SharedAudioBuffer sound;
    std::unique_ptr<OfflinePipeline> devices;
    std::unique_ptr<SoundStream> stream;
    std::unique_ptr<OfflineMaster> master;
    // The render's frames are given back as the encoder takes them: memory stays flat however
    // long the clip is.
    const auto windowed = [] (int channels, int frames)
    {
        auto buffer = makeWindowedBuffer (channels, frames);
        return buffer != nullptr ? buffer : makeSharedBuffer (channels, frames);
    };
    if (auto* seam = renderAllocationSeam.load())
        seam();
    if (changesNothing)
        sound = job.audio; // written as it is held
    else if (streamsDevices)
    {
        const juce::ScopedNoDenormals noDenormals; // taken by the devices' threads
        auto streamed = windowed (2, job.audio->getNumSamples());
        // The master chain as the pipeline's last stage, on a thread of its own, unless a
        // device's lookahead keeps it for the encoder's side.
        OfflineStages masterStage;
        if (masterOn)
            masterStage.push_back (makeOfflineStage (
                std::make_unique<OfflineMaster> (job),
                [] (OfflineMaster& m, juce::AudioBuffer<float>& b, int start, int n) { m.process (b, start, n); }));
        devices = startJobDevices (job, *streamed, masterStage);
        if (devices != nullptr)
        {
            sound = std::move (streamed);
            if (masterOn && !masterStage.empty())
                master = std::make_unique<OfflineMaster> (job);
        }
    }
    if (sound == nullptr)
    {
        // Every other road but a step that needs the whole sound at once: block by block.
        ExportSteps steps;
        steps.rate = rate;
        steps.ditherBits = dithers ? bits : 0;
        stream = streamExportSound (job, steps);
        if (stream != nullptr && format == 4)
        {
            if (stream->getNumChannels() == 1)
                appendNote (result.note, "MP3 was saved in stereo.");
            stream = streamMp3Channels (std::move (stream));
        }
        if (stream != nullptr)
            sound = windowed (stream->getNumChannels(), (int)stream->getNumFrames());
    }
    if (sound == nullptr)
    {
        // The whole sound at once (a Reverse glitch, a clip's arpeggio).
        sound = renderClipShared (job);
        if (sound == nullptr || sound->getNumSamples() == 0 || sound->getNumChannels() == 0)
        {
            result.error = "Clip has no audio";
            return result;
        }
        const auto changeable = [&sound, &job]() -> juce::AudioBuffer<float>&
        {
            if (sound == job.audio)
                sound = makeSharedBufferFrom (juce::AudioBuffer<float> (*sound));
            return *sound;
        };
        if (resamples)
        {
            auto converted = resampleShared (*sound, job.sampleRate, rate);
            if (converted == nullptr || converted->getNumSamples() == 0)
            {
                result.error = "Could not convert the clip to " + juce::String ((int)std::lround (rate)) + " Hz";
                return result;
            }
            sound = std::move (converted);
        }
        if (dithers)
            ditherToBits (changeable(), bits, std::min (job.dither, 3), job.ditherSeed);
        if (format == 4)
        {
            if (sound->getNumChannels() > 2)
                foldToStereo (changeable());
            if (sound->getNumChannels() == 1)
            {
                auto& audio = changeable();
                audio.setSize (2, audio.getNumSamples(), true, false, false);
                audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
                appendNote (result.note, "MP3 was saved in stereo.");
            }
        }
    }

    auto encodeWithMaster = encode;
    int takenUpTo = 0, filled = 0;
    encodeWithMaster.prepareBlock = [&master, &devices, &stream, &sound, &job, &takenUpTo, &filled,
                                     outer = encode.prepareBlock] (int start, int frames)
    {
        if (outer)
            outer (start, frames);
        if (devices != nullptr)
            devices->waitUntilDone (start + frames);
        if (master != nullptr)
            master->process (*sound, start, frames);
        // A streamed sound is made in blocks of its own up to the frames asked for.
        while (stream != nullptr && filled < start + frames)
        {
            const int n = juce::jmin (SoundStream::blockFrames, sound->getNumSamples() - filled);
            juce::AudioBuffer<float> into (sound->getArrayOfWritePointers(), sound->getNumChannels(), filled, n);
            stream->read (into, n);
            filled += n;
        }
        // The frames before this block are the encoder's now: the render's own buffer gives their
        // pages back for good, the clip's sound (which it goes on holding) those it touched. In
        // runs of a few megabytes: each giving back stops every core the process ran on a moment.
        if (start - takenUpTo >= givenBackInRunsOf)
        {
            if (sound != job.audio)
                discardSamples (sound, takenUpTo, start - takenUpTo);
            releaseResidentSamples (job.audio, takenUpTo, start - takenUpTo);
            takenUpTo = start;
        }
    };

    // Ogg and Opus hold each channel count on the speakers of its usual layout alone.
    const int channels = sound->getNumChannels();
    if ((format == 3 || format == 5) && namesOtherSpeakers (channels, job.speakerMask))
        appendNote (result.note, extension.substring (1).toUpperCase() + " holds " + juce::String (channels) +
                                     " channels on its own speakers alone: they were saved as " +
                                     usualLayoutName (channels) + ".");

    const auto file = makeUniqueFile (folder, stem, extension);
    result.file = file.getFullPathName();
    const auto tags = makeExportTags (job);
    result.ok = writeExportedSound (*sound, file, format, rate, bits, tags, exportTags (job, format, tags),
                                    encodeWithMaster, job.speakerMask, result.error);
    stream.reset(); // its threads end before the buffers they write
    return result;
}
} // namespace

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
    // A pool told to stop (the program quitting) ends the encode between two blocks; the
    // unfinished file goes with its temporary.
    platform::EncodeOptions encode;
    if (const auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        encode.shouldStop = [poolJob] { return poolJob->shouldExit(); };
    try
    {
        return saveRenderedClip (job, folder, encode);
    }
    catch (const std::bad_alloc&)
    {
        // A render of a long clip through many devices can ask for more than there is;
        // the export fails, the program goes on.
        result = {};
        result.error =
            "Could not export " + (job.name.isNotEmpty() ? job.name : juce::String ("the clip")) + ": out of memory";
        return result;
    }
}

bool isClipReadyToExport (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.state != ClipState::saving;
}

ExportPlan planSelectedExport (const std::vector<ClipRecord>& clips, const juce::StringArray& ids)
{
    ExportPlan plan;
    // Each id is found in constant time: a plan over thousands of chosen clips is one pass.
    std::unordered_map<juce::String, const ClipRecord*> byId;
    byId.reserve ((size_t)ids.size());
    for (const auto& id : ids)
        byId.emplace (id, nullptr);
    for (const auto& c : clips)
        if (auto chosen = byId.find (c.id); chosen != byId.end() && chosen->second == nullptr)
            chosen->second = &c;
    const auto find = [&byId] (const juce::String& id) -> const ClipRecord*
    {
        const auto found = byId.find (id);
        return found != byId.end() ? found->second : nullptr;
    };
    std::unordered_set<juce::String> planned;
    if (ids.isEmpty())
    {
        plan.status = clips.empty() ? "No clips to export" : "Select a clip to export";
        return plan;
    }
    for (const auto& id : ids)
        if (const auto* clip = find (id); clip != nullptr && isClipReadyToExport (*clip) && planned.insert (id).second)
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
    // The file bears the name the clip had when its export started; a clip renamed since
    // has its file renamed after it.
    if (clip.nameEdited)
    {
        // The file the export just wrote, in the folder it wrote into.
        juce::String error;
        if (!renameSavedFile (clip, error, {juce::File (result.file).getParentDirectory()}))
            return error;
        if (clip.savedFile != result.file)
            return "Renamed to " + fileNameOf (clip.savedFile);
    }
    return result.note.isNotEmpty() ? result.note + " Exported " + result.file : "Exported " + result.file;
}

juce::String exportRunStatus (const std::vector<ExportRunLine>& lines)
{
    const auto total = (int)lines.size();
    int written = 0;
    juce::String folder;
    bool oneFolder = true;
    for (const auto& line : lines)
        if (line.ok)
        {
            const auto parent = juce::File (line.file).getParentDirectory().getFullPathName();
            oneFolder = oneFolder && (written == 0 || parent == folder);
            folder = parent;
            ++written;
        }
    auto text = "Exported " + juce::String (written);
    if (written != total)
        text << " of " << total;
    text << (total == 1 ? " clip" : " clips");
    if (written > 0 && oneFolder)
        text << " to " << folder;
    juce::StringArray parts;
    for (const auto& line : lines)
    {
        if (parts.size() == exportRunLinesNamed)
        {
            parts.add ("and " + juce::String (total - exportRunLinesNamed) + " more");
            break;
        }
        const auto file = oneFolder ? juce::File (line.file).getFileName() : line.file;
        parts.add (!line.ok ? line.error : line.note.isNotEmpty() ? line.note + " " + file : file);
    }
    return text + ": " + parts.joinIntoString (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}
