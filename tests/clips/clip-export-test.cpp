/*
 * Exports clips to real sound files and imports sound files as clips, then checks the sound, file
 * names, tags and status texts that result. An export test builds a ClipRecord, turns it into a
 * job with makeClipExportJob and an exportTo context, and runs saveClipFile. The SaveTarget that
 * comes back is either applied to the clip with applyExportResult or its file is measured with
 * ffprobe, sox, mutagen or the importer. The round-trip tests feed the imported clip into the next
 * export, so an error that grows with repetition shows. Tests share no state: files go into
 * temporary folders made inside the test, and a test whose outside tools are missing is skipped.
 */
#include "clips/clip-export.h"
#include "clips/clip-import.h"

#include "analysis/sound-file-writers.h"
#include "app/audio-formats.h"
#include "app/shared-audio.h"

#include "rig/ffprobe-entry.h"
#include "rig/sound-tools.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Gives a stereo clip in the ready state, with the same sine at a quarter of full scale in both
// channels. The id is the name behind "c-", which the planning checks rely on when they select
// clips by id.
ClipRecord toneClip (const juce::String& name, int frames, double rate)
{
    ClipRecord clip;
    clip.id = "c-" + name;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i,
                                   0.25f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    clip.sampleRate = rate;
    clip.channels = 2;
    // The rate is a double, so this is not an integer division: 4800 frames at 48000.0 give 0.1 s.
    clip.lengthSeconds = frames / rate;
    clip.state = ClipState::ready;
    return clip;
}

// Fills in only the choices the tests vary. As the tests use them, format 1 is WAV, 3 FLAC, 4 OGG,
// 5 MP3 and 6 Opus, and 32 bits in a WAV means floating point. With the default rateId a 48000 Hz
// clip is expected to stay at 48000 Hz.
ClipRenderContext exportTo (const juce::File& folder, int formatId, int bits, int rateId = 1)
{
    ClipRenderContext context;
    context.formatChoiceId = formatId;
    context.bitDepthChoiceId = bits;
    context.rateChoiceId = rateId;
    context.saveFolder = folder.getFullPathName();
    return context;
}

// A clip of a 440 Hz sine with its own amplitude per channel.
ClipRecord sineClip (const juce::String& name, std::vector<float> amplitudes, int frames = 48000)
{
    ClipRecord clip;
    clip.id = "s-" + name;
    clip.name = name;
    // The number of amplitudes decides the channel count, so {0.3f} gives a one-channel clip and
    // {0.4f, 0.0f} a stereo clip with a silent right side.
    clip.audio = makeSharedBuffer ((int)amplitudes.size(), frames);
    for (int ch = 0; ch < (int)amplitudes.size(); ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i,
                                   amplitudes[(size_t)ch] *
                                       (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    // The rate is fixed here and used in the sine above as well; the frames argument changes only
    // the length, one second by default.
    clip.sampleRate = 48000.0;
    clip.channels = (int)amplitudes.size();
    clip.lengthSeconds = frames / 48000.0;
    clip.state = ClipState::ready;
    return clip;
}

// Looks at this one path only, so a sox installed elsewhere counts as missing and the tests that
// need it are skipped.
bool hasSox()
{
    return juce::File ("/usr/bin/sox").existsAsFile();
}

// Runs a program and gives its stdout and stderr; empty when it could not run.
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    // Both streams are collected because sox prints the figures of its stat effect on stderr; with
    // stdout alone soxStat would find nothing.
    if (!child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // The output is read to its end before the wait: a child that fills the pipe while nobody
    // reads would block and never finish. The exit code is not looked at, so callers check the
    // output or the file the tool should have made.
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    return text;
}

// One figure of `sox file -n stat` ("Maximum amplitude", ...); -1 when missing.
double soxStat (const juce::File& file, const juce::String& label, const juce::StringArray& effects = {})
{
    // The null output "-n" means no file is written. The effects stand before "stat" because sox
    // runs them in order, so the figures describe the sound after the effects.
    juce::StringArray args{"sox", file.getFullPathName(), "-n"};
    args.addArray (effects);
    args.add ("stat");
    for (const auto& line : juce::StringArray::fromLines (runTool (args)))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    // None of the figures the tests expect is near -1, so a missing line or a sox that did not
    // start fails the comparison.
    return -1.0;
}

// The first channel as sox decodes it, in steps of the given bit depth.
std::vector<double> soxSamplesInSteps (const juce::File& file, int bits)
{
    // Scaled down eight times so that a few steps stay far below full scale in sox.
    const double scale = std::ldexp (1.0, bits - 1) / 8.0;
    // For 16 bits the scale is 32768 / 8 = 4096. One step, 1/32768, leaves sox as 0.125 and
    // becomes 1.0 again through the factor of 8 below.
    juce::ChildProcess sox;
    // Only stdout is captured, unlike in runTool, so that sox's messages on stderr cannot end up
    // between the sample lines.
    if (!sox.start (juce::StringArray{"sox", file.getFullPathName(), "-t", "dat", "-", "remix", "1", "vol",
                                      juce::String (scale, 6)},
                    juce::ChildProcess::wantStdOut))
        return {};
    const auto text = sox.readAllProcessOutput();
    sox.waitForProcessToFinish (20000);
    std::vector<double> samples;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto trimmed = line.trim();
        // The "dat" text format starts with header lines marked by a semicolon, which hold the
        // rate and the channel count.
        if (trimmed.isEmpty() || trimmed.startsWithChar (';'))
            continue;
        // The columns are padded with runs of spaces, which give empty tokens. Once those are
        // removed, a sample line has two fields, the time and the value. Other lines are dropped
        // without notice, so callers compare the number of samples with the clip's frames before
        // pairing them.
        auto fields = juce::StringArray::fromTokens (trimmed, " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() == 2)
            samples.push_back (fields[1].getDoubleValue() * 8.0);
    }
    return samples;
}

// Writes a stereo tone straight through writeWavFile, without an export job. A failed write is
// recorded with EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that
// returns a value; the File is returned either way.
juce::File writeTone (const juce::File& file, int frames, double rate, int bits)
{
    const auto clip = toneClip ("tone", frames, rate);
    juce::String error;
    EXPECT_TRUE (writeWavFile (file, *clip.audio, rate, bits, {}, error)) << error;
    return file;
}
} // namespace

// Exports one cropped clip in several formats into the same folder, so the file names show both
// the cleaned-up clip name and the numbering that keeps an earlier file from being overwritten.
TEST (ClipControlsExport, WritesFilesThatReadBackAndNeverOverwrite)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    rig::TempFolder temp;
    auto clip = toneClip ("My Clip!! (live)", 48000 * 3, 48000.0);
    // The crop runs from frame 48000 to frame 120000 of 144000, and (120000 - 48000) / 48000 gives
    // the 1.5 s expected of each file below.
    clip.cropStart = 48000;
    clip.cropEnd = 48000 * 5 / 2;

    struct Case
    {
        int formatId, bits;
        const char* fileName;
        const char* formatName;
        const char* sampleFormat;
    };
    // The order matters: the second WAV gets "_2" because the first already has the plain name,
    // while FLAC and OGG differ by extension and need no number. The 24-bit files show as "s32"
    // because ffprobe has no 24-bit sample format and reports the 32-bit one they decode to.
    const Case cases[] = {
        {1, 24, "my_clip_live_48kHz.wav", "wav", "s32"},
        {1, 32, "my_clip_live_48kHz_2.wav", "wav", "flt"},
        {3, 32, "my_clip_live_48kHz.flac", "flac", "s32"},
        {4, 24, "my_clip_live_48kHz.ogg", "ogg", "fltp"},
    };
    for (const auto& c : cases)
    {
        const auto job = makeClipExportJob (clip, exportTo (temp.get(), c.formatId, c.bits));
        const auto result = saveClipFile (job);
        // Fatal, because without a written file the probes below would have nothing to read.
        ASSERT_TRUE (result.ok) << result.error;
        const juce::File written (result.file);
        EXPECT_EQ (written.getFileName(), c.fileName);
        EXPECT_EQ (probeEntry (written, "format=format_name"), c.formatName);
        EXPECT_EQ (probeEntry (written, "stream=sample_fmt"), c.sampleFormat) << c.fileName;
        EXPECT_NEAR (probeEntry (written, "format=duration").getDoubleValue(), 1.5, 0.01) << c.fileName;
        // Only the FLAC case asks for a depth its format lacks: 32 was requested and 24 is stored,
        // so the note has to tell the user.
        if (c.formatId == 3)
        {
            EXPECT_EQ (result.note, "Saved as 24-bit. This format does not store 32-bit float.");
        }
    }

    // A rate the format lacks moves to its nearest and says so.
    auto slow = toneClip ("Slow", 7000, 7000.0);
    const auto moved = saveClipFile (makeClipExportJob (slow, exportTo (temp.get(), 4, 24)));
    ASSERT_TRUE (moved.ok) << moved.error;
    EXPECT_EQ (moved.note, "OGG was saved at 8000 Hz.");
    EXPECT_EQ (probeEntry (juce::File (moved.file), "stream=sample_rate"), "8000");
}

// Covers the status texts and state changes around an export, mostly with a SaveTarget filled in
// by hand or with planning calls that write nothing, so no outside tool is needed.
TEST (ClipControlsExport, ResultsAndRefusals)
{
    rig::TempFolder temp;
    auto clip = toneClip ("Beat", 4800, 48000.0);
    clip.nameEdited = true;
    SaveTarget target;
    target.ok = true;
    target.file = (temp / "old_48kHz.wav").getFullPathName();
    // The file has to exist on disk, since the rename expected next must leave a file at
    // clip.savedFile. The name "Beat" gives "beat_48kHz.wav", which differs from the target's
    // "old_48kHz.wav".
    juce::File (target.file).replaceWithText ("x");
    EXPECT_EQ (applyExportResult (clip, target), "Renamed to beat_48kHz.wav");
    EXPECT_EQ (clip.state, ClipState::saved);
    EXPECT_TRUE (juce::File (clip.savedFile).existsAsFile());

    // With the edited mark off, the same target is reported under its own path with no rename, and
    // its note comes before the word "Exported".
    clip.nameEdited = false;
    target.note = "Saved as 24-bit. This format does not store 32-bit float.";
    EXPECT_EQ (applyExportResult (clip, target), target.note + " Exported " + target.file);

    SaveTarget failed;
    // ok is left at its default, which counts as failure. The error text becomes the returned
    // status and also what clipStateText shows for the clip.
    failed.error = "Could not open /x";
    EXPECT_EQ (applyExportResult (clip, failed), "Could not open /x");
    EXPECT_EQ (clipStateText (clip), "Could not open /x");
    EXPECT_TRUE (isClipReadyToExport (clip)); // a failed clip may go again

    EXPECT_EQ (saveClipFile (ClipJob()).error, "Clip has no audio");
    auto unwritable = makeClipExportJob (clip, exportTo (temp.get(), 1, 24));
    // The job holds its own folder, so it can be changed after the job is made. A relative path is
    // refused with an error result.
    unwritable.saveFolder = "relative/folder";
    EXPECT_TRUE (saveClipFile (unwritable).error.startsWith ("Could not create"));

    // Ten frames are enough, as planning looks at the clips' ids and states and writes no sound.
    std::vector<ClipRecord> clips{toneClip ("A", 10, 48000.0), toneClip ("B", 10, 48000.0),
                                  toneClip ("C", 10, 48000.0)};
    clips[1].state = ClipState::saving;
    // B is being saved, so it is left out without a word as long as others can go: the count is 2
    // and the ids keep the order A, C.
    auto plan = planSelectedExport (clips, {"c-A", "c-B", "c-C"});
    EXPECT_EQ (plan.status, "Exporting 2 clips");
    EXPECT_EQ (plan.ids, juce::StringArray ({"c-A", "c-C"}));
    // When nothing can go, the text depends on the request. A single id names the clip that is
    // being saved, or says "That clip" for an unknown id; two ids give the plural even though one
    // of them is being saved. No ids ask for a selection, and an empty clip list is reported
    // before the missing selection.
    EXPECT_EQ (planSelectedExport (clips, {"c-B"}).status, "Already exporting B");
    EXPECT_EQ (planSelectedExport (clips, {"gone"}).status, "That clip is not ready to export yet");
    EXPECT_EQ (planSelectedExport (clips, {"gone", "c-B"}).status, "Those clips are not ready to export yet");
    EXPECT_EQ (planSelectedExport (clips, {}).status, "Select a clip to export");
    EXPECT_EQ (planSelectedExport ({}, {}).status, "No clips to export");
    // Exporting all uses the same readiness rule without a selection, so a list holding only a
    // clip that is being saved has nothing to export.
    EXPECT_EQ (planExportAll ({clips[0]}).status, "Exporting 1 clip");
    EXPECT_EQ (planExportAll ({clips[1]}).status, "No clips are ready to export");
}

// A clip the user once renamed keeps its edited name; its exports are still named in turn
// and each says what was written. Only a name changed while the export ran renames the file.
TEST (ClipControlsExport, ARenamedClipExportsAsAnyOther)
{
    rig::TempFolder temp;
    auto clip = toneClip ("Name", 4800, 48000.0);
    clip.nameEdited = true;
    // Saves the clip and applies the result to that same captured clip, so its state, savedFile
    // and edited mark carry over into the next call. That makes the repeated calls a true sequence
    // of exports.
    const auto exportOnce = [&] (int formatId, int bits)
    {
        const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), formatId, bits)));
        EXPECT_TRUE (result.ok) << result.error;
        return std::make_pair (result, applyExportResult (clip, result));
    };

    for (const char* expected : {"name_48kHz.wav", "name_48kHz_2.wav", "name_48kHz_3.wav"})
    {
        const auto [result, status] = exportOnce (1, 24);
        EXPECT_EQ (juce::File (result.file).getFileName(), expected);
        // A 24-bit WAV needs no adjustment, so the status has no note in front and is just the
        // path that was written.
        EXPECT_EQ (status, "Exported " + result.file);
        EXPECT_EQ (clip.savedFile, result.file);
    }
    EXPECT_TRUE ((temp / "name_48kHz_2.wav").existsAsFile());

    const auto [flac, flacStatus] = exportOnce (3, 32);
    EXPECT_EQ (flacStatus, "Saved as 24-bit. This format does not store 32-bit float. Exported " + flac.file);
    // Only this one check needs ffprobe; guarding it alone lets the rest of the test run without
    // the tool.
    if (hasFfprobe())
    {
        EXPECT_EQ (probeEntry (juce::File (flac.file), "stream=bits_per_raw_sample"), "24");
    }

    // Renamed while its export ran: the file follows the new name.
    const auto running = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), 1, 24)));
    ASSERT_TRUE (running.ok) << running.error;
    EXPECT_EQ (juce::File (running.file).getFileName(), "name_48kHz_4.wav");
    // The name changes after the job was made and saved but before the result is applied, the same
    // order as a rename during a running export.
    clip.name = "Other Name";
    // The number is dropped with the old name: nothing else in the folder is called
    // "other_name_48kHz.wav", so the fourth "name" file becomes the first of the new name.
    EXPECT_EQ (applyExportResult (clip, running), "Renamed to other_name_48kHz.wav");
    EXPECT_TRUE ((temp / "other_name_48kHz.wav").existsAsFile());
    EXPECT_FALSE ((temp / "name_48kHz_4.wav").existsAsFile());
}

// The program quitting tells the disk pool to stop: an export still encoding ends between
// two blocks, and neither its file nor its temporary stays behind.
TEST (ClipControlsExport, AnExportStopsWhenItsPoolIsToldTo)
{
    rig::TempFolder temp;
    // 60 s at 44100 Hz are 2,646,000 frames per channel, enough work for the encoder to be still
    // running when the stop arrives.
    const auto clip = toneClip ("Long", 44100 * 60, 44100.0);
    for (int formatId : {3, 5})
        for (bool reverb : {false, true})
        {
            SCOPED_TRACE ((formatId == 3 ? "FLAC" : "MP3") + juce::String (reverb ? " through a reverb" : ""));
            auto job = makeClipExportJob (clip, exportTo (temp.get(), formatId, 16));
            // With a device on, the devices render beside the encoder and stop with it.
            job.devices.fx.reverb.on = reverb;
            juce::ThreadPool pool (1);
            // Set by the pool's thread and polled by the test's thread, hence atomic.
            std::atomic<bool> started{false};
            SaveTarget result;
            pool.addJob (
                [&]
                {
                    // Raised before the save begins. Without this signal the pool could be told to
                    // stop while the job was still queued; it would then be removed without
                    // running, and result would carry no error text.
                    started = true;
                    result = saveClipFile (job);
                });
            while (!started)
                juce::Thread::sleep (1);
            // The first argument tells running jobs to exit, and the second allows them 60 s. A
            // true return means the job has ended, so result can be read here without a lock.
            ASSERT_TRUE (pool.removeAllJobs (true, 60000));
            EXPECT_FALSE (result.ok);
            EXPECT_EQ (result.error, "The export was stopped");
            // Counts files of any name, so a leftover temporary fails this as much as a partial
            // export does.
            EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
        }
}

// Imports a good file, then the same file again beside a damaged one, and checks the clip's
// fields, the status texts and that the list does not grow.
TEST (ClipControlsImport, SoundFilesBecomeClips)
{
    rig::TempFolder temp;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const auto loop = writeTone (temp / "my_loop_01.wav", 48000 * 5, 48000.0, 24);
    const auto damaged = temp / "damaged.wav";
    // The extension says WAV but the content is plain text, so the file must be refused for what
    // it holds and not for its name.
    damaged.replaceWithText ("not a sound");

    std::vector<ClipRecord> clips;
    auto outcome = importSoundFiles (clips, {loop.getFullPathName()}, formats);
    EXPECT_EQ (outcome.status, "Imported 1 sound");
    ASSERT_EQ (clips.size(), 1u);
    // This reference is used only until the next import: a call that added a clip could make the
    // vector move its elements and leave the reference dangling.
    const auto& clip = clips[0];
    EXPECT_EQ (clip.name, "my loop 01");
    // The id comes from the full path, so the same file gives the same id each time it is
    // imported.
    EXPECT_EQ (clip.id, "import-" + clipTextHashHex (loop.getFullPathName()));
    EXPECT_EQ (clip.kind, "medium"); // 5.0 s
    EXPECT_EQ (clip.state, ClipState::ready);
    EXPECT_EQ (clip.quality, "WAV 24-bit 48kHz");
    EXPECT_EQ (clip.audio->getNumSamples(), 48000 * 5);
    EXPECT_EQ (clip.bitDepth, 24);

    outcome = importSoundFiles (clips, {loop.getFullPathName(), damaged.getFullPathName()}, formats);
    EXPECT_EQ (outcome.status, "That sound is already in the list. 1 file could not be read. damaged.wav: it holds no "
                               "sound that can be read");
    // A sound already in the list gives the row of the existing clip, here 0, so there is still a
    // row to show although nothing was added.
    EXPECT_EQ (outcome.rowToShow, 0);
    EXPECT_EQ (clips.size(), 1u);
    // With a single unreadable file the text says "that file" and leaves out the count, unlike the
    // mixed import above.
    EXPECT_EQ (importSoundFiles (clips, {damaged.getFullPathName()}, formats).status,
               "Could not read that file. damaged.wav: it holds no sound that can be read");

    // The OGG bitrate is worked out from size and length: 2,000,000 bytes * 8 / 100 s = 160,000
    // bits a second, shown as 160k, and the 16-bit depth is not mentioned. For WAV the depth is
    // shown instead, with "f" for floating point, and "-lq" in the file name adds the preview
    // mark.
    EXPECT_EQ (formatQualityName ("Ogg-Vorbis file", 2000000, 100.0, 44100.0, 16, false, "a.ogg"), "OGG 160k 44.1kHz");
    EXPECT_EQ (formatQualityName ("WAV file", 10, 1.0, 48000.0, 32, true, "song-lq.wav"), "WAV 32f 48kHz LQ preview");
}

// Synthesises a loop whose tempo and key are known, encodes it with lame and imports the MP3, so
// that length, tags, tempo and key can be compared with what was put in.
TEST (ClipControlsImport, AnMp3ArrivesWithoutItsEncoderGapWithItsTagsTempoAndKey)
{
    if (!hasSox() || !rig::hasProgram ("lame"))
        GTEST_SKIP() << "sox or lame missing";
    rig::TempFolder temp;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    // Eight seconds of clicks at 120 BPM over an A minor chord with harmonics, 44,100 samples a second.
    const int rate = 44100, frames = 8 * rate;
    juce::AudioBuffer<float> sound (1, frames);
    // A fixed seed gives the same clicks on each run, so the tempo and key results do not vary by
    // chance.
    juce::Random noise (4);
    for (int i = 0; i < frames; ++i)
    {
        // A, C and E with four harmonics each, falling as 1/h, reach at most 3 * 0.05 * (1 + 1/2 +
        // 1/3 + 1/4) = 0.3125. With the 0.6 click the sum stays below 0.92, so the 16-bit file
        // does not clip.
        const double t = (double)i / rate;
        double v = 0.0;
        for (const double hz : {220.0, 261.63, 329.63})
            for (int h = 1; h <= 4; ++h)
                v += 0.05 / h * std::sin (juce::MathConstants<double>::twoPi * hz * h * t);
        // Half a second, 22050 samples, between clicks gives 120 beats a minute.
        const int sinceBeat = i % (rate / 2);
        // A click lasts 10 ms. By its last sample the decay has fallen to about exp(-7.3), under a
        // thousandth, so cutting it off there adds no second click.
        if (sinceBeat < 441)
            v += 0.6 * std::exp (-sinceBeat / 60.0) * (noise.nextFloat() * 2.0 - 1.0);
        sound.setSample (0, i, (float)v);
    }
    const auto wav = temp / "loop.wav";
    juce::String error;
    ASSERT_TRUE (writeWavFile (wav, sound, rate, 16, {}, error)) << error;
    const auto mp3 = temp / "loop.mp3";
    runTool ({"lame", "--quiet", "-b", "192", "--tt", "Night Loop", "--ta", "Someone", wav.getFullPathName(),
              mp3.getFullPathName()});
    // runTool does not report failure, so a missing file is the sign that lame did not do its
    // work.
    ASSERT_TRUE (mp3.existsAsFile());

    ClipRecord clip;
    ASSERT_TRUE (makeImportedClip (mp3, formats, clip));
    // MP3 stores whole frames of 1152 samples, and 352800 / 1152 = 306.25, so the encoded stream
    // is longer than the source. Equality holds only if both the encoder's delay and its padding
    // are removed.
    EXPECT_EQ (clip.audio->getNumSamples(), frames);
    // Gives the value of the first tag with this label, or an empty string, so a missing tag fails
    // the comparison.
    const auto tag = [&clip] (const juce::String& label)
    {
        for (const auto& t : clip.fileTags)
            if (t.label == label)
                return t.value;
        return juce::String();
    };
    EXPECT_EQ (tag ("Title"), "Night Loop");
    EXPECT_EQ (tag ("Artist"), "Someone");
    EXPECT_NEAR (clip.bpm, 120.0, 1.0);
    EXPECT_EQ (clip.key, "Am");
}

// Exports sines of known amplitude with mono, spread and normalize switched in different
// combinations, then checks channel count and peak in the written file.
TEST (ClipControlsExport, SaveOptionsShapeTheWrittenSound)
{
    if (!hasFfprobe() || !hasSox())
        GTEST_SKIP() << "ffprobe or sox missing";
    rig::TempFolder temp;

    struct Case
    {
        const char* name;
        std::vector<float> amplitudes;
        bool mono, spread, normalize;
        int formatId, bits;
        int channels;    // in the file, by ffprobe
        double peak;     // sox's maximum amplitude
        bool sidesEqual; // both channels identical
    };
    // Mono is the mean of the channels: (0.4 + 0.2) / 2 = 0.3. Spread fills both sides from the
    // one that has sound. With both on, spread has to come first: {0.4, 0} becomes {0.4, 0.4} and
    // the mean stays 0.4, while the other order would give 0.2. Normalize brings the final peak to
    // 0.999, after any mixing down.
    const Case cases[] = {
        {"mono", {0.4f, 0.2f}, true, false, false, 1, 32, 1, 0.3, false},
        {"spread", {0.4f, 0.0f}, false, true, false, 1, 32, 2, 0.4, true},
        {"spread one", {0.3f}, false, true, false, 1, 24, 2, 0.3, true},
        {"normalize", {0.25f, 0.25f}, false, false, true, 1, 16, 2, 0.999, true},
        {"normalize mono", {0.4f, 0.2f}, true, false, true, 3, 24, 1, 0.999, false},
        {"mono after spread", {0.4f, 0.0f}, true, true, false, 1, 32, 1, 0.4, false},
        {"one channel", {0.3f}, false, false, false, 1, 24, 1, 0.3, false},
    };
    for (const auto& c : cases)
    {
        auto clip = sineClip (c.name, c.amplitudes);
        clip.mono = c.mono;
        clip.spread = c.spread;
        clip.normalize = c.normalize;
        const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), c.formatId, c.bits)));
        ASSERT_TRUE (result.ok) << c.name << ": " << result.error;
        const juce::File file (result.file);
        EXPECT_EQ (probeEntry (file, "stream=channels"), juce::String (c.channels)) << c.name;
        // The sine really reaches its amplitude: at frame 900 it has run 440 * 900 / 48000 = 8.25
        // cycles, exactly on a crest. The tolerance therefore only has to cover rounding and
        // dither.
        EXPECT_NEAR (soxStat (file, "Maximum amplitude"), c.peak, 0.002) << c.name;
        if (c.sidesEqual)
        {
            // Adds the second channel turned upside down to the first, so identical channels
            // cancel to silence. One-channel files have sidesEqual false, as there is no second
            // channel to subtract.
            EXPECT_NEAR (soxStat (file, "Maximum amplitude", {"remix", "1,2v-1"}), 0.0, 1.0e-6) << c.name;
        }
    }

    // MP3 takes two channels: a one-channel clip is copied to both and the note says so.
    const auto mp3 = saveClipFile (makeClipExportJob (sineClip ("single", {0.3f}), exportTo (temp.get(), 5, 24)));
    ASSERT_TRUE (mp3.ok) << mp3.error;
    EXPECT_EQ (mp3.note, "MP3 was saved in stereo.");
    EXPECT_EQ (probeEntry (juce::File (mp3.file), "stream=channels"), "2");
}

TEST (ClipControlsExport, DitherAtIntegerDepths)
{
    if (!hasSox())
        GTEST_SKIP() << "sox missing";
    rig::TempFolder temp;

    // A 440 Hz sine of 0.3 steps: without dither every sample rounds to silence; with it the
    // sine survives under noise of the kind's size (in steps: rectangular 1/6, triangular
    // 1/4, noise-shaped 1/3 as variance), and only the noise-shaped error leans on its
    // neighbour (lag-one correlation -1/4).
    struct Case
    {
        int bits, dither;
        double noiseRms, lagOne;
    };
    // The noise figures are the roots of the variances above: sqrt(1/6) = 0.408, sqrt(1/4) = 0.5
    // and sqrt(1/3) = 0.577. Dither 0 rows expect pure silence and do not use the two figures.
    const Case cases[] = {
        {16, 0, 0.0, 0.0}, {16, 1, 0.408, 0.0}, {16, 2, 0.5, 0.0},     {16, 3, 0.577, -0.25},
        {24, 0, 0.0, 0.0}, {24, 2, 0.5, 0.0},   {24, 3, 0.577, -0.25},
    };
    for (const auto& c : cases)
    {
        const auto label = juce::String (c.bits) + "-bit dither " + juce::String (c.dither);
        // The size of one step at this depth, for 16 bits 2^-15 = 1/32768. The clip's samples are
        // floats, so they can hold a sine of 0.3 of it.
        const float step = (float)std::ldexp (1.0, 1 - c.bits);
        auto clip = sineClip ("d" + juce::String (c.bits) + "_" + juce::String (c.dither), {0.3f * step});
        clip.dither = c.dither;
        const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), 1, c.bits)));
        ASSERT_TRUE (result.ok) << label << ": " << result.error;
        const auto samples = soxSamplesInSteps (juce::File (result.file), c.bits);
        // The loop below pairs sample i of the file with frame i of the clip, which only makes
        // sense when both have the same length.
        ASSERT_EQ ((int)samples.size(), clip.audio->getNumSamples()) << label;

        double offGrid = 0.0, signal = 0.0, gain = 0.0, noise = 0.0, lag = 0.0, previous = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // Source and file are both measured in steps, so e is the whole error of the export:
            // rounding and dither together.
            const double s = clip.audio->getSample (0, (int)i) / step;
            const double e = samples[i] - s;
            // Keeps the largest distance from a whole step; the other sums feed the ratios below.
            // gain / signal is how much of the sine survived, noise gives the error's size, and
            // lag / noise its correlation with the sample before.
            offGrid = std::max (offGrid, std::abs (samples[i] - std::round (samples[i])));
            signal += s * s;
            gain += samples[i] * s;
            noise += e * e;
            // The first sample has no predecessor. previous is updated only after this use, so the
            // product pairs each error with the one before it.
            if (i > 0)
                lag += e * previous;
            previous = e;
        }
        EXPECT_LT (offGrid, 0.01) << label; // stored exactly on the depth's steps
        // A peak of 0.3 steps is below the rounding point of 0.5, so plain rounding gives exact
        // zeros. The ratios are skipped because no sine is left: gain / signal would be 0.
        if (c.dither == 0)
        {
            for (double v : samples)
                ASSERT_EQ (v, 0.0) << label;
            continue;
        }
        // For one second signal is about 0.09 / 2 * 48000 = 2160. Noise of 0.577 steps moves gain
        // by roughly 0.577 * sqrt(2160) = 27, a little over 1 percent, so the tolerance of 0.1
        // leaves room for chance.
        EXPECT_NEAR (gain / signal, 1.0, 0.1) << label;
        EXPECT_NEAR (std::sqrt (noise / (double)samples.size()), c.noiseRms, 0.05) << label;
        EXPECT_NEAR (lag / noise, c.lagOne, 0.06) << label;
    }

    // Floating point and the lossy formats are written without dither.
    auto clip = sineClip ("float", {0.3f / 32768.0f});
    // Dither is asked for on purpose, to show that the 32-bit float WAV ignores it.
    clip.dither = 2;
    const auto floating = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), 1, 32)));
    ASSERT_TRUE (floating.ok) << floating.error;
    // The file is read in 16-bit steps, although it stores floats, to match the factor of 32768
    // below. Dither would show as errors of around half a step, far over the limit of 0.001.
    const auto samples = soxSamplesInSteps (juce::File (floating.file), 16);
    ASSERT_EQ ((int)samples.size(), clip.audio->getNumSamples());
    double worst = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
        worst = std::max (worst, std::abs (samples[i] - clip.audio->getSample (0, (int)i) * 32768.0));
    EXPECT_LT (worst, 0.001);
}

// Compresses the same sound with the exporter and with the flac tool and compares the file sizes,
// since the level used cannot be read directly from the result.
TEST (ClipControlsExport, FlacIsCompressedAsTheFlacToolDoesAtLevelFive)
{
    if (!hasSox() || !juce::File ("/usr/bin/flac").existsAsFile())
        GTEST_SKIP() << "sox or flac missing";
    rig::TempFolder temp;

    // Ten seconds of tones: the size tells the compression level apart (level 0 is about
    // an eighth larger than 5 on such a sound).
    const auto wav = temp.get().getChildFile ("in.wav");
    // Made at 16 bits because the export below is 16-bit too, so both encoders are given the same
    // depth.
    runTool ({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "10", "sine",
              "220-880", "sine", "330", "gain", "-6"});
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    // Fatal, as the reader is dereferenced a few lines further on.
    ASSERT_NE (reader, nullptr);
    ClipRecord clip;
    clip.id = "flac-level";
    clip.name = "level";
    // The clip is filled from the very WAV that the flac tool reads, so a difference in size comes
    // from the encoding and not from another source.
    clip.audio = readAudioShared (*reader);
    ASSERT_NE (clip.audio, nullptr);
    clip.sampleRate = reader->sampleRate;
    clip.channels = 2;
    clip.state = ClipState::ready;

    const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), 3, 16)));
    ASSERT_TRUE (result.ok) << result.error;
    const auto theTools = temp.get().getChildFile ("tool.flac");
    // "-5" sets the level, "-s" keeps the tool quiet and "-f" lets it replace an existing output
    // file.
    runTool ({"flac", "-5", "-s", "-f", wav.getFullPathName(), "-o", theTools.getFullPathName()});
    ASSERT_TRUE (theTools.existsAsFile());

    const double ours = (double)juce::File (result.file).getSize(), tools = (double)theTools.getSize();
    // A 3 percent margin absorbs differences in metadata and encoder build, yet stays well below
    // the eighth, 12.5 percent, that separates level 0.
    EXPECT_NEAR (ours / tools, 1.0, 0.03) << ours << " bytes against flac -5's " << tools;
}

// A header can promise far more sound than the file has. The import has to judge the length by the
// bytes present, or a short file with a wild claim would be refused or padded.
TEST (ClipControlsImport, AHeadersClaimIsCutToTheBytesBeforeItIsJudged)
{
    rig::TempFolder temp;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    // A WAV header for 8000 Hz mono 16-bit samples whose data chunk claims the given seconds,
    // followed by one second of real samples only.
    const auto fakeWav = [&temp] (const juce::String& name, juce::int64 seconds)
    { return rig::writeClaimingWav (temp / name, 8000, seconds * 8000, 8000); };

    // Whatever the header claims, the clip holds the second the file holds, and no frame of
    // the header's own bytes.
    for (const auto seconds : {3600, 3601, 200000})
    {
        // The largest claim, 200000 s, is 1,600,000,000 frames or 3,200,000,000 bytes of 16-bit
        // mono, more than a signed 32-bit count can hold. In each case only 16,000 bytes of
        // samples follow.
        ClipRecord clip;
        juce::String why;
        ASSERT_TRUE (makeImportedClip (fakeWav ("claims.wav", seconds), formats, clip, {}, &why)) << why;
        EXPECT_EQ (clip.audio->getNumSamples(), 8000) << seconds;
    }
}

namespace
{
// Every tag of the file as ffprobe reads it (the container's and the sound stream's), by key in
// lower case, the values whole however many lines they have.
std::map<juce::String, juce::String> probedTags (const juce::File& file)
{
    juce::ChildProcess process;
    std::map<juce::String, juce::String> tags;
    if (!process.start (juce::StringArray{"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                                          "json", file.getFullPathName()}))
        return tags;
    // The output is parsed as JSON, where line breaks inside a value are escaped. Text that cannot
    // be parsed gives an empty value, and the lookups below then leave the map empty.
    const auto parsed = juce::JSON::parse (process.readAllProcessOutput());
    process.waitForProcessToFinish (30000);
    // Copies the tags of one holder. The container is taken first and the streams after it, so
    // when both have the same key the stream's value stays.
    const auto take = [&tags] (const juce::var& holder)
    {
        if (auto* object = holder.getProperty ("tags", {}).getDynamicObject())
            for (const auto& p : object->getProperties())
                tags[p.name.toString().toLowerCase()] = p.value.toString();
    };
    take (parsed.getProperty ("format", {}));
    if (auto* streams = parsed.getProperty ("streams", {}).getArray())
        for (const auto& stream : *streams)
            take (stream);
    return tags;
}
} // namespace

// A description of two lines goes out as the file's comment, comes back in with the imported
// file's tags (its name the file's, as an import gives it) and goes out again: one description,
// once, however many times it goes round, in each format the exporter writes, as ffprobe reads
// the files.
TEST (ClipControlsExport, ADescriptionGoesRoundOnce)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const juce::String description ("Rain on the roof\nrecorded at night");
    for (const auto& [formatId, extension] :
         {std::pair<int, const char*>{1, "wav"}, {3, "flac"}, {4, "ogg"}, {5, "mp3"}})
    {
        // A new folder for each format, so the files of one format do not affect the numbering of
        // the next.
        rig::TempFolder temp;
        auto clip = toneClip ("Rain", 48000, 48000.0);
        clip.description = description;
        for (int round = 1; round <= 4; ++round)
        {
            const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), formatId, 24)));
            ASSERT_TRUE (result.ok) << extension << ": " << result.error;
            const juce::File written (result.file);
            ASSERT_TRUE (written.hasFileExtension (extension)) << written.getFullPathName();
            const auto tags = probedTags (written);
            const auto comment = tags.count ("comment") > 0 ? tags.at ("comment") : juce::String();
            // Line ends are brought to a plain newline and the outer white space is cut, since a
            // tag format may store either differently; the words and the break between the lines
            // must survive.
            EXPECT_EQ (comment.replace ("\r\n", "\n").trim(), description) << extension << " round " << round;
            for (const auto& [key, value] : tags)
            {
                // Looks through each tag and not just the comment, so a copy that slipped into
                // another field twice is caught too. At most one is the rule, since most tags do
                // not hold the text at all.
                int times = 0;
                for (int at = value.indexOf ("Rain on the roof"); at >= 0;
                     at = value.indexOf (at + 1, "Rain on the roof"))
                    ++times;
                EXPECT_LE (times, 1) << extension << " round " << round << " " << key << ": " << value;
            }

            ClipRecord back;
            ASSERT_TRUE (makeImportedClip (written, formats, back)) << extension;
            // The next round exports what the import produced, so a text that is added once too
            // often would pile up over the four rounds.
            clip = back;
        }
    }
}

// A WAV's broadcast-wave description holds 256 bytes and its INFO comment the whole text: a
// description of any length goes round four exports and imports as one text, whole in the
// comment and the clip, cut to the field only where it must be, never written twice.
TEST (ClipControlsExport, AWavDescriptionOfAnyLengthGoesRoundWhole)
{
    if (!hasFfprobe())
        GTEST_SKIP() << "ffprobe missing";
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    const juce::String words ("Rain on the roof, recorded at night from the open window; ");
    // Appends the words character by character to the lead until the UTF-8 size reaches the wanted
    // number of bytes. The words are ASCII, one byte each, so the size is met exactly; only a lead
    // that is already longer would overshoot.
    const auto ofBytes = [&words] (const juce::String& lead, int bytes)
    {
        auto text = lead;
        while (text.getNumBytesAsUTF8() < (size_t)bytes)
            text += juce::String::charToString (words[(text.length() - lead.length()) % words.length()]);
        return text;
    };
    const auto e = juce::String::charToString ((juce::juce_wchar)0xe9);
    const auto wide = juce::String::charToString ((juce::juce_wchar)0x65e5); // three bytes
    // The lengths lie around the field's 256 bytes. After 255 bytes the two-byte character covers
    // bytes 256 and 257, so the field must stop at 255; the three-byte one after 254 bytes covers
    // 255 to 257, so it must stop at 254.
    const juce::String cases[] = {
        "a",
        ofBytes ({}, 255),
        ofBytes ({}, 256),
        ofBytes ({}, 257),
        ofBytes (ofBytes ({}, 255) + e, 300), // a two-byte character across the field's end
        ofBytes ({}, 323),
        ofBytes (ofBytes ({}, 254) + wide, 420),
        ofBytes ("Take one\nof the rain\n", 600),
        ofBytes ({}, 2000),
        ofBytes ({}, 4000), // longer than a tag holds: its first 2,000 characters and "..."
    };
    for (const auto& description : cases)
    {
        SCOPED_TRACE (std::to_string (description.getNumBytesAsUTF8()) + " bytes");
        // What is left after an import. The cut is stable: 4000 characters become 2000 plus "...",
        // and cutting those 2003 again gives the same text, so one expected value serves all later
        // rounds.
        const auto kept = description.length() > 2000 ? description.substring (0, 2000) + "..." : description;
        rig::TempFolder temp;
        auto clip = toneClip ("Rain", 4800, 48000.0);
        clip.description = description;
        for (int round = 1; round <= 4; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            const auto result = saveClipFile (makeClipExportJob (clip, exportTo (temp.get(), 1, 16)));
            ASSERT_TRUE (result.ok) << result.error;
            const auto tags = probedTags (juce::File (result.file));
            // The limit applies on import, so the first file still carries the full text and only
            // later rounds write the shortened one.
            const auto written = round == 1 ? description : kept;
            EXPECT_EQ (tags.count ("comment") > 0 ? tags.at ("comment") : juce::String(), written);
            // The broadcast-wave field: the text's first 256 bytes, cut before a character that
            // does not fit.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (juce::File (result.file).loadFileAsData (bytes));
            const auto* start = static_cast<const char*> (bytes.getData());
            const char* bext = "bext";
            // Finds the chunk by its four-letter id. When there is none the search gives the end
            // of the data, and the size check below fails as well. The description is the chunk's
            // first field, 8 bytes on, after the id and the 4-byte size.
            const auto at = std::search (start, start + bytes.getSize(), bext, bext + 4) - start;
            ASSERT_LT (at + 8 + 256, (juce::int64)bytes.getSize());
            // 256 bytes of text and a terminating zero. copyToUTF8 stops before a character that
            // does not fit whole, which gives the expected cut.
            juce::HeapBlock<char> field (257, true);
            written.copyToUTF8 (field.get(), 257);
            // A full field has no terminating zero, so the read is limited to 256 bytes; a shorter
            // text ends at its first zero.
            EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + at + 8, 256),
                       juce::String::fromUTF8 (field.get()));

            ClipRecord back;
            ASSERT_TRUE (makeImportedClip (juce::File (result.file), formats, back));
            // A separate description tag may or may not be there, but if it is it must hold the
            // same text. The comment has to appear exactly once, so the cut field must not come in
            // as a second one.
            int comments = 0;
            for (const auto& tag : back.fileTags)
                if (tag.label == "Comment" || tag.label == "Description")
                {
                    EXPECT_EQ (tag.value, kept) << tag.label;
                    comments += tag.label == "Comment" ? 1 : 0;
                }
            EXPECT_EQ (comments, 1);
            clip = back;
        }
    }
}

// A file's DESCRIPTION and COMMENT (shown as two comments) go back each as itself from every
// form that has a field for each, and come in again so, as mutagen reads them: the Vorbis forms
// as the two fields, an MP3 as a user text frame beside its comment frame.
TEST (ClipControlsExport, ADescriptionFieldAndACommentGoBackEachAsItself)
{
    // mutagen is tested by importing it in the same interpreter the script uses. runTool also
    // returns stderr, so a failed import gives an error text that is not "ok".
    if (!hasSox() || !rig::hasProgram ("metaflac") ||
        runTool ({"/usr/bin/python3", "-c", "import mutagen; print('ok')"}).trim() != "ok")
        GTEST_SKIP() << "sox, metaflac or python3-mutagen missing";
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    rig::TempFolder temp;
    const auto source = temp.get().getChildFile ("take.flac");
    runTool ({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", source.getFullPathName(), "synth", "0.2", "sine",
              "440", "vol", "0.5"});
    ASSERT_TRUE (source.existsAsFile());
    // The tags are cleared first so that the file holds just these two fields, whatever sox wrote
    // when it made the file.
    runTool ({"metaflac", "--remove-all-tags", "--set-tag=DESCRIPTION=What the take is",
              "--set-tag=COMMENT=A note on it", source.getFullPathName()});
    // The comment and description fields as mutagen reads them, an ID3 comment frame as COMMENT
    // and a user text frame by its description.
    const auto fields = [] (const juce::File& file)
    {
        // ID3 keeps comments in COMM frames and free fields in TXXX frames named by their
        // description, while the Vorbis forms are plain pairs of key and value. Both are brought
        // to the same KEY=value lines, so one expected result fits each format.
        const char* script = R"PY(
import sys, mutagen, mutagen.id3
f = mutagen.File(sys.argv[1])
if isinstance(f.tags, mutagen.id3.ID3):
    pairs = [("COMMENT", t) for fr in f.tags.getall("COMM") for t in fr.text]
    pairs += [(fr.desc.upper(), t) for fr in f.tags.getall("TXXX") for t in fr.text]
else:
    pairs = [(k.upper(), v) for k, v in f.tags]
for k, v in pairs:
    if k in ("COMMENT", "DESCRIPTION"):
        print(k + "=" + v)
)PY";
        // A multimap keeps repeated keys, so a field that was written twice makes the result
        // differ from the expected pair; a map would hide it.
        std::multimap<juce::String, juce::String> out;
        for (const auto& line :
             juce::StringArray::fromLines (runTool ({"/usr/bin/python3", "-c", script, file.getFullPathName()})))
            if (line.containsChar ('='))
                out.emplace (line.upToFirstOccurrenceOf ("=", false, false),
                             line.fromFirstOccurrenceOf ("=", false, false));
        return out;
    };
    const std::multimap<juce::String, juce::String> both{{"COMMENT", "A note on it"},
                                                         {"DESCRIPTION", "What the take is"}};
    // Checks the source and the script before the exporter is involved, so a later mismatch comes
    // from the import or the export.
    ASSERT_EQ (fields (source), both);
    ClipRecord imported;
    ASSERT_TRUE (makeImportedClip (source, formats, imported));
    for (const auto& [formatId, extension] :
         {std::pair<int, const char*>{3, "flac"}, {4, "ogg"}, {6, "opus"}, {5, "mp3"}})
    {
        SCOPED_TRACE (extension);
        const auto result = saveClipFile (makeClipExportJob (imported, exportTo (temp.get(), formatId, 16)));
        ASSERT_TRUE (result.ok) << result.error;
        const juce::File written (result.file);
        ASSERT_TRUE (written.hasFileExtension (extension)) << written.getFullPathName();
        EXPECT_EQ (fields (written), both);

        // In again and out to FLAC: the two fields, once each.
        ClipRecord back;
        ASSERT_TRUE (makeImportedClip (written, formats, back));
        // FLAC can hold both fields separately, so if the import merged, swapped or doubled them,
        // this second file shows it.
        const auto flac = saveClipFile (makeClipExportJob (back, exportTo (temp.get(), 3, 16)));
        ASSERT_TRUE (flac.ok) << flac.error;
        EXPECT_EQ (fields (juce::File (flac.file)), both);
    }
}
