// roll.json (written on the disk pool), the keyboard's sample, and the roll's MIDI file and bounce.
#include "app/midi-file-write.h"
#include "keys/keyboard-synth.h"

#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "keys/patch-files.h"
#include "keys/roll-file.h"
#include "keys/roll-notes.h"
#include "platform/untrusted-input.h"

#include <algorithm>

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// Only marks the roll as due and wakes the timer. Further changes before the write keep the first
// one's time, so rollDueSince tells how long the oldest unsaved change has waited.
void KeyboardSynth::saveRollJson()
{
    if (dataFolder == juce::File())
        return;
    if (!rollDue)
    {
        rollDue = true;
        rollDueSince = nowMs();
    }
    wakeTimer();
}

RollFileContents KeyboardSynth::fileContents() const
{
    RollFileContents r;
    r.notes = notes;
    r.dots = dots;
    r.loop = loop;
    r.length = length;
    r.octaves = octaves;
    r.tone = tone;
    r.view = storedView;
    r.sound = settings;
    return r;
}

void KeyboardSynth::writeRollFile()
{
    // Cleared before the write is queued: a change made while it runs sets the flag again, and the
    // callback then wakes the timer for another save.
    rollDue = false;
    writtenView = storedView;
    // A copy of the model is all the message thread makes; the text and the write are the pool's.
    auto contents = std::make_shared<const RollFileContents> (fileContents());
    files.writeText (
        dataFolder.getChildFile ("roll.json"), [contents] { return writeRollText (*contents); }, ownerOnlyFileMode,
        true,
        [this] (bool ok, const juce::String& error)
        {
            // Said once per failing run of saves; the next save tries again.
            if (!ok && !rollSaveFailed)
                say ("Could not save the piano roll: " + error, StatusKind::failure);
            rollSaveFailed = !ok;
            if (rollDue)
                wakeTimer();
        });
}

// Writes on the calling thread, after the pool's writes are finished or dropped, so that no older
// text can land on top of this one.
void KeyboardSynth::flushRollJson()
{
    // Writes still queued are dropped (and one that runs is waited for): this one has it all. A
    // view shown since the last save goes with it.
    const bool unseen = files.finish();
    // Skips the write only if finish() reported nothing, no change is due and the view is the one
    // last written.
    if (dataFolder == juce::File() || (!unseen && !rollDue && storedView == writtenView))
        return;
    rollDue = false;
    writtenView = storedView;
    juce::String error;
    replaceFileAtomically (dataFolder.getChildFile ("roll.json"), writeRollText (fileContents()), ownerOnlyFileMode,
                           true, &error);
}

void KeyboardSynth::loadRollJson()
{
    const auto folder = getDataFolder();
    const auto file = folder.getChildFile ("roll.json");
    if (folder != juce::File() && file.existsAsFile())
    {
        const auto v = parseRollText (textOfFile (file));
        // Text that does not parse to an object leaves the roll as it is.
        if (v.isObject() && v.getDynamicObject() != nullptr)
            applyRollJson (v);
    }

    const auto wav = folder.getChildFile ("sample.wav");
    if (folder != juce::File() && formatManager != nullptr && wav.existsAsFile())
    {
        auto reader = createFileReader (*formatManager, wav);
        if (reader != nullptr && reader->lengthInSamples > 0 && reader->numChannels > 0 && reader->sampleRate > 0)
        {
            // Reads at most 30 seconds: at 48000 Hz that is 1440000 frames.
            const auto frames = (int)juce::jmin ((juce::int64) (reader->sampleRate * 30.0), reader->lengthInSamples);
            auto buffer = std::make_shared<juce::AudioBuffer<float>> ((int)reader->numChannels, frames);
            if (reader->read (buffer.get(), 0, frames, 0, true, true))
            {
                // Taken over only after a successful read, so a failed one keeps the earlier
                // sample and its rate.
                sampleBuffer = buffer;
                sampleRate = reader->sampleRate;
                if (sampleName.isEmpty())
                    sampleName = "Sample";
            }
        }
    }
    // Runs whether or not either file was found, and after both, so the sound published has the
    // loaded settings and sample.
    publishSound();
    if (view != nullptr)
        view->storedViewChanged (storedView);
    refreshPanels();
}

void KeyboardSynth::applyRollJson (const juce::var& v)
{
    auto r = readRollFile (v);
    loop = r.loop;
    length = r.length;
    // Setting both marks the loaded view as already written; otherwise flushRollJson would rewrite
    // the file for it.
    storedView = writtenView = r.view;
    octaves = r.octaves;
    tone = r.tone;
    settings = r.sound;
    notes.swap (r.notes);
    dots.swap (r.dots);
}

// ---- Exports ----

std::vector<RollNote> KeyboardSynth::collectNotes() const
{
    // Returns copies cut to the roll and transposed; the roll's own notes stay as they are.
    std::vector<RollNote> out;
    const int n = rollStepCount();
    for (const auto& note : notes)
    {
        if (note.pitch < 0 || note.pitch > 127 || note.length < 1 || note.start >= n)
            continue;
        RollNote c = note;
        const int from = juce::jmax (c.start, 0);
        // Only the part inside the roll counts: start -2 with length 6 leaves 4 steps.
        c.length = juce::jmin (c.start + c.length, n) - from;
        // The transposition is that of the step where the note starts. A note it moves out of 0 to
        // 127 is left out, not clamped.
        c.pitch = note.pitch + transposeAtStep (note.start);
        if (c.pitch < 0 || c.pitch > 127 || c.length <= 0)
            continue;
        out.push_back (c);
    }
    return out;
}

bool KeyboardSynth::exportRollMidi (const juce::File& file, double bpm, juce::String& error)
{
    auto found = collectNotes();
    const int steps = rollStepCount(), grid = rollGrid, beats = meterBeats, unit = meterUnit;
    // collectNotes has already taken the part before step 0 off the length, so only the start is
    // left to raise.
    for (auto& n : found)
        n.start = juce::jmax (n.start, 0);
    sortByPitchThenStart (found);
    std::vector<RollNote> merged;
    for (const auto& n : found)
    {
        // Unlike the grabbed notes' merge, touching notes join too: 0 to 4 and 4 to 8 become one
        // note, so no note-off shares a tick with the same pitch's next note-on. The first note's
        // velocity stays.
        if (!merged.empty() && merged.back().pitch == n.pitch && n.start <= merged.back().start + merged.back().length)
        {
            auto& k = merged.back();
            k.length = juce::jmax (k.start + k.length, n.start + n.length) - k.start;
            continue;
        }
        merged.push_back (n);
    }
    if (merged.empty())
    {
        error = "The piano roll is empty.";
        return false;
    }

    // Ticks per step. A whole note has 4 x 960 = 3840 ticks, so a grid of 16 gives 240. This must
    // match the 960 ticks per quarter note set below.
    const int ticks = juce::jmax (3840 / juce::jmax (grid, 1), 1);
    // Microseconds per quarter note, 500000 at 120 BPM. The upper limit is the largest value the
    // tempo event's three bytes hold.
    const int tempo = juce::jlimit (1, 16777215, (int)std::round (60000000.0 / juce::jlimit (20.0, 300.0, bpm)));
    const int denominator = (unit == 2 || unit == 8 || unit == 16) ? unit : 4;
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (tempo), 0);
    seq.addEvent (timeSignatureEvent (juce::jmax (beats, 1), denominator), 0);
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, "Piano Roll"), 0);
    for (const auto& n : merged)
    {
        const int on = n.start * ticks;
        const int off = juce::jmax ((n.start + n.length) * ticks, on + 1);
        seq.addEvent (juce::MidiMessage::noteOn (1, n.pitch, (juce::uint8)juce::jlimit (1, 127, n.velocity)), on);
        seq.addEvent (juce::MidiMessage::noteOff (1, n.pitch, (juce::uint8)0), off);
    }
    seq.updateMatchedPairs();
    // Uses the roll's full length, not the last note's end, so silence at the end is kept: 64
    // steps of 240 ticks make 15360.
    endTrackAt (seq, (double)steps * ticks);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (seq);

    return writeMidiFileAtomically (file, midi, error);
}

bool KeyboardSynth::takeRollBounce (double rate, double bpm, RollBounce& bounce)
{
    if (rate < 1000.0)
        return false;
    // Filled apart and moved at the end, so bounce is untouched when this returns false.
    RollBounce taken;
    taken.notes = collectNotes();
    taken.grid = juce::jmax (rollGrid, 1);
    taken.level = juce::jlimit (0.0f, 2.0f, player.rollLevel.load());
    const int steps = rollStepCount();
    if (taken.notes.empty())
        return false;
    // Marks the roll's end with no length and pitch -1, which collectNotes never returns. It is
    // added after the empty test, which it would otherwise defeat.
    taken.notes.push_back ({steps, 0, -1, 108});
    taken.rate = rate;
    taken.bpm = bpm;
    if (samplePiano != nullptr)
        taken.sound = samplePiano->takeOfflineRender();
    // Also the case without a sample piano, as sound then stays empty.
    if (!taken.sound)
    {
        say ("Load a sample on the Sampler. The roll plays it from C4.", StatusKind::failure);
        return false;
    }
    bounce = std::move (taken);
    return true;
}

bool KeyboardSynth::bounceRoll (juce::AudioBuffer<float>& out, double rate, double bpm)
{
    RollBounce bounce;
    if (!takeRollBounce (rate, bpm, bounce))
        return false;
    // Rendered into a separate buffer, so out keeps its content if rendering fails.
    juce::AudioBuffer<float> rendered;
    if (!bounce.render (rendered))
        return false;
    out = std::move (rendered);
    return true;
}
