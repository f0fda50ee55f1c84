/*
 * Turns the rack's pads and step pattern into files: one WAV per pad, a mixed WAV of the whole
 * sequence, or a MIDI file. Each export starts from an ExportCopy taken by copyForExport, and the
 * writers and the renderer read that copy, not the rack. bounceSequence renders steps to audio for
 * both the folder export and the pool bounce, while writeSequenceMidi serves the direct and the
 * pooled MIDI export. A separate helper picks the first importable sound out of a list of paths.
 */
#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/import-kinds.h"
#include "app/midi-file-write.h"
#include "drums/drum-rack.h"
#include "drums/sound-files.h"

#include <cmath>
#include <cstring>

// Characters that Windows forbids in file names become spaces, so "Hat/Open" gives "Hat Open". A
// name with nothing left after trimming becomes "Pad", and the result is cut to 40 characters.
juce::String DrumRack::padFileStem (const juce::String& name)
{
    auto text = name;
    for (auto c : juce::String ("\\/:*?\"<>|"))
        text = text.replaceCharacter (c, ' ');
    text = text.trim();
    if (text.isEmpty())
        text = "Pad";
    return text.substring (0, 40);
}

// Gathers all that the static writers need, so they can run on a pool without touching the rack's
// members. The clamps matter later: bounceSequence divides by stepsPerBar, so it must be at least
// 1, and length is used as the bound of the bar index, so it stays within 1 to barCount.
DrumRack::ExportCopy DrumRack::copyForExport() const
{
    ExportCopy copy;
    copy.pattern = live;
    for (int i = 0; i < padCount; ++i)
        copy.pads[(size_t)i] = pads[(size_t)i].sound();
    copy.hasSteps = patternHasSteps();
    copy.division = gridDivision;
    copy.stepsPerBar = juce::jmax (stepsPerBar, 1);
    copy.defaultSteps = defaultNoteSteps;
    copy.beats = meterBeats;
    copy.unit = meterUnit;
    copy.length = juce::jlimit (1, barCount, patternLength);
    copy.drumLevel = drumLevel;
    copy.sequenceLevel = sequenceLevel;
    return copy;
}

// Mode 0 writes the pads one by one; any other mode writes the mixed sequence. The folder is
// created first if it doesn't exist.
DrumRack::ExportResult DrumRack::exportToFolder (const ExportCopy& copy, const juce::File& folder, double bpm, int mode)
{
    ExportResult result;
    if (!folder.isDirectory() && !folder.createDirectory())
    {
        result.error = "Could not create " + folder.getFullPathName();
        return result;
    }
    if (mode == 0)
    {
        for (int i = 0; i < padCount; ++i)
        {
            // A pad that renders to nothing is skipped but keeps its number: with pads 1 and 3
            // filled, the files start with "01" and "03". The number also keeps pads of the same
            // name from overwriting each other.
            auto audio = renderDrumPadOffline (copy.pads[(size_t)i]);
            if (audio.getNumSamples() < 1)
                continue;
            const auto file = folder.getChildFile (juce::String (i + 1).paddedLeft ('0', 2) + " " +
                                                   padFileStem (copy.pads[(size_t)i].name) + ".wav");
            juce::String error;
            if (!writeWavFile (file, audio, copy.pads[(size_t)i].sampleRate, 24, {}, error))
            {
                // The first failed write ends the export. Pads already written stay on disk, and
                // result.files tells how many there were.
                result.error = error.isNotEmpty() ? error : "Could not write " + file.getFileName();
                return result;
            }
            ++result.files;
        }
        return result;
    }
    if (!copy.hasSteps)
        return result;
    juce::AudioBuffer<float> audio;
    // Pad -1 asks for the mix of all pads.
    if (!bounceSequence (copy, audio, bpm, -1))
        return result;
    if (audio.getNumChannels() < 1 || audio.getNumSamples() < 1)
    {
        result.error = "Clip has no audio";
        return result;
    }
    juce::WavAudioFormat wav;
    juce::String error;
    const auto file = folder.getChildFile ("Sequence.wav");
    // The rate must match the 48000 Hz that bounceSequence renders at, or the file would play at
    // the wrong speed and pitch.
    if (writeAudioFile (wav, file, audio, 48000.0, 24, SampleFormat::integral, 0, {}, error))
    {
        result.success = true;
        result.file = file;
    }
    else
        result.error = error.isNotEmpty() ? error : "Could not write the sequence.";
    return result;
}

// Writes on the calling thread; exportSequenceMidiOnPool does the same work on the disk pool.
bool DrumRack::exportSequenceMidi (const juce::File& file, double tempo, int baseNote, juce::String& error) const
{
    return writeSequenceMidi (copyForExport(), file, tempo, baseNote, error);
}

void DrumRack::exportSequenceMidiOnPool (const juce::File& file, double tempo, int baseNote,
                                         std::function<void (bool written, const juce::String& error)> done)
{
    // Both lambdas hold this pair: the job stores its result there and the completion reads it, so
    // it must outlive this call.
    auto outcome = std::make_shared<std::pair<bool, juce::String>>();
    // The file is synced to the disk as it is written: the disk pool writes it.
    runOnPool (
        diskPool,
        [copy = copyForExport(), file, tempo, baseNote, outcome]
        { outcome->first = writeSequenceMidi (copy, file, tempo, baseNote, outcome->second); },
        [outcome, done = std::move (done)] { done (outcome->first, outcome->second); });
}

// Calls finish on the work pool, once for each requested pad that has steps. Pads without steps
// are passed over with no call, so the caller can't count on one result per pad.
void DrumRack::bounceOnPool (double tempo, std::vector<int> padsToBounce, Bounced finish, std::function<void()> done)
{
    // A long pattern takes seconds to render: the work pool renders a copy of the rack as it is now.
    runOnPool (
        workPool,
        [copy = copyForExport(), tempo, padsToBounce = std::move (padsToBounce), finish = std::move (finish)]
        {
            for (const int pad : padsToBounce)
            {
                juce::AudioBuffer<float> sound;
                if (bounceSequence (copy, sound, tempo, pad))
                    finish (pad, std::move (sound));
            }
        },
        std::move (done));
}

bool DrumRack::writeSequenceMidi (const ExportCopy& copy, const juce::File& file, double tempo, int baseNote,
                                  juce::String& error)
{
    if (!copy.hasSteps)
    {
        error = "The sequence is empty.";
        return false;
    }
    tempo = juce::jlimit (20.0, 300.0, tempo);
    juce::MidiMessageSequence seq;
    // A tempo event holds microseconds per quarter note in 24 bits, hence the upper limit. 120 BPM
    // gives 500000.
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (juce::jlimit (1, 16777215, (int)std::round (60000000.0 / tempo))),
                  0);
    const int unit = copy.unit;
    // Units other than 2, 8 and 16 fall back to a quarter: 1 << 2 is 4.
    const int power = unit == 2 ? 1 : unit == 8 ? 3 : unit == 16 ? 4 : 2;
    seq.addEvent (timeSignatureEvent (juce::jmax (copy.beats, 1), 1 << power), 0);
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, "Sequence"), 0);

    const int s = copy.stepsPerBar;
    const int total = s * copy.length;
    // 3840 ticks are a whole note at the 960 ticks per quarter set below, so a division of 16
    // gives 240 ticks per step. The two numbers must change together.
    const int ticks = juce::jmax (3840 / juce::jmax (copy.division, 1), 1);
    auto& pat = *copy.pattern;
    for (int p = 0; p < padCount; ++p)
    {
        const int note = baseNote + p;
        // Pads that fall outside the MIDI note range are left out: with a baseNote of 120 only the
        // first eight pads are written.
        if (note < 0 || note > 127)
            continue;
        for (int b = 0; b < copy.length; ++b)
            for (int st = 0; st < juce::jmin (s, stepCount); ++st)
            {
                if (pat.stepOn[p][b][st] == 0)
                    continue;
                const int a = b * s + st;
                // A stored length of 0 stands for the default number of steps.
                const int length = pat.stepLength[p][b][st] != 0 ? pat.stepLength[p][b][st] : copy.defaultSteps;
                const int start = ticks * a;
                int end = ticks * (a + length);
                const int next = a + length;
                // When the same pad plays again on the step where this note ends, the note stops
                // one tick early, so its note-off can't land on the new note-on. At 240 ticks per
                // step, a one-step note at step 0 then ends at 239.
                if (next < total && next / s < barCount && pat.stepOn[p][next / s][next % s] != 0)
                    end = juce::jmax (start + 1, end - 1);
                // At least 1, because a note-on with velocity 0 means note-off.
                const int velocity = juce::jlimit (1, 127, (int)pat.stepVelocity[p][b][st]);
                seq.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8)velocity), start);
                seq.addEvent (juce::MidiMessage::noteOff (10, note, (juce::uint8)0), end);
            }
    }
    seq.updateMatchedPairs();
    // The end comes from the pattern length, not the last note, so silent steps at the end still
    // count.
    endTrackAt (seq, (double)ticks * total);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (seq);

    return writeMidiFileAtomically (file, midi, error);
}

// Renders one pad, or all pads when pad is negative, to stereo at 48000 Hz. Returns false and
// leaves output untouched when there is nothing to play. The buffer is exactly as long as the
// pattern, so sounds still ringing at the end are cut there.
bool DrumRack::bounceSequence (const ExportCopy& copy, juce::AudioBuffer<float>& output, double tempo, int pad)
{
    if (pad > 15)
        return false;
    const int s = copy.stepsPerBar, len = copy.length;
    auto& pat = *copy.pattern;
    if (pad < 0 && !copy.hasSteps)
        return false;
    if (pad >= 0)
    {
        bool any = false;
        for (int b = 0; b < len && !any; ++b)
            for (int st = 0; st < juce::jmin (s, stepCount); ++st)
                any = any || pat.stepOn[pad][b][st] != 0;
        if (!any)
            return false;
    }
    tempo = juce::jlimit (20.0, 300.0, tempo);
    // Samples per step, kept fractional: division 16 at 120 BPM gives 6000, so 16 steps fill 96000
    // samples, or two seconds.
    const double h = 4.0 / juce::jmax (copy.division, 1) * 48000.0 * 60.0 / tempo;
    const int n = (int)juce::jmax<long long> (std::llround (s * len * h), 1);
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    std::array<DrumVoice, padCount> voices;
    float* channels[2] = {out.getWritePointer (0), out.getWritePointer (1)};
    double clock = 0.0;
    int stepIndex = 0;
    const int totalSteps = s * len;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The clock keeps its fraction from step to step, so rounding doesn't add up. At 130 BPM
        // and division 16 a step is about 5538.46 samples: the second step starts at sample 5539
        // and the third at 11077.
        if (clock <= 0.0 && stepIndex < totalSteps)
        {
            const int b = stepIndex / s, st = stepIndex % s;
            for (int p = 0; p < padCount; ++p)
            {
                // Bars may have more steps than the pattern stores; those extra steps stay silent
                // but still take up time.
                if ((pad >= 0 && p != pad) || st >= stepCount || pat.stepOn[p][b][st] == 0)
                    continue;
                // Each pad has a single voice, so a new hit cuts off the pad's previous one.
                auto& v = voices[(size_t)p];
                auto& sound = copy.pads[(size_t)p];
                v.resetKeepingBuffer();
                v.buffer = sound.sample;
                if (sound.sample == nullptr || sound.sampleRate < 1000.0 ||
                    !v.prepare (sound, *sound.sample, sound.sampleRate, 48000.0, pat.stepVelocity[p][b][st] / 127.0f))
                {
                    v.active = false;
                    continue;
                }
                v.fromSequencer = true;
                v.gateCountdown = juce::jmax (h, 1.0) * pat.stepLength[p][b][st];
            }
            ++stepIndex;
            clock += juce::jmax (h, 1.0);
        }
        // Voices advance one sample at a time so that a step can start on any sample.
        for (auto& v : voices)
            v.renderRun (channels, 2, i, i + 1, copy.drumLevel, copy.sequenceLevel, peak);
        clock -= 1.0;
    }
    output = std::move (out);
    return true;
}

// ---- Sound files ----

juce::String firstSoundFile (const juce::StringArray& paths)
{
    // The first match in list order wins. A folder is searched without its subfolders, in natural
    // order, so "Kick 2" comes before "Kick 10"; if it holds no importable sound, the search goes
    // on with the next path. An empty string means nothing was found.
    for (auto& path : paths)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        if (file.isDirectory())
        {
            auto files = file.findChildFiles (juce::File::findFiles, false);
            std::sort (files.begin(), files.end(),
                       [] (const juce::File& a, const juce::File& b)
                       { return a.getFullPathName().compareNatural (b.getFullPathName()) < 0; });
            for (auto& f : files)
                if (isImportedSoundFile (f.getFullPathName()))
                    return f.getFullPathName();
        }
        else if (isImportedSoundFile (path))
            return path;
    }
    return {};
}
