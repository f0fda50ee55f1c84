#include "app/midi-file-write.h"
#include "keys/keyboard-synth.h"

#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "keys/patch-files.h"
#include "keys/roll-file.h"

#include <algorithm>

namespace
{
const char* toneName (int tone)
{
    switch (tone)
    {
    case 1:
        return "Synth";
    case 2:
        return "Bass";
    case 3:
        return "Bell";
    case 4:
        return "Organ";
    case 5:
        return "Sample";
    default:
        return "Piano";
    }
}

} // namespace

void KeyboardSynth::saveRollJson()
{
    const auto folder = getDataFolder();
    if (folder == juce::File())
        return;
    std::vector<RollNote> notes;
    std::vector<TransposeDot> dots;
    bool loopCopy;
    int barCopy, barsCopy, lengthCopy, lowCopy, octavesCopy;
    bool foldCopy;
    Settings sound;
    makeRoomFor (lock, rollNotes, notes);
    makeRoomFor (lock, transposeDots, dots);
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        notes = rollNotes;
        dots = transposeDots;
        loopCopy = loop;
        barCopy = bar;
        barsCopy = bars;
        lengthCopy = length;
        lowCopy = low;
        foldCopy = fold;
        octavesCopy = octaves;
        sound = settings;
    }
    auto* root = new juce::DynamicObject();
    juce::Array<juce::var> list;
    for (const auto& n : notes)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("s", n.start);
        o->setProperty ("l", n.length);
        o->setProperty ("p", n.pitch);
        o->setProperty ("v", n.velocity);
        list.add (juce::var (o));
    }
    root->setProperty ("notes", list);
    root->setProperty ("loop", loopCopy);
    root->setProperty ("bar", barCopy);
    root->setProperty ("bars", barsCopy);
    root->setProperty ("length", juce::jlimit (1, 32, lengthCopy));
    root->setProperty ("low", lowCopy);
    root->setProperty ("rows", rows);
    root->setProperty ("fold", foldCopy);
    root->setProperty ("velocityLane", velocityLane);
    root->setProperty ("transposeLane", transposeLane);
    juce::Array<juce::var> dotList;
    for (const auto& d : dots)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("b", d.bar);
        o->setProperty ("t", d.semitones);
        dotList.add (juce::var (o));
    }
    root->setProperty ("transpose", dotList);
    root->setProperty ("hear", hear);
    root->setProperty ("octaves", octavesCopy);
    root->setProperty ("engine", "sampler");
    root->setProperty ("tone", toneName (tone.load()));
    root->setProperty ("patch", sound.toVar());

    folder.createDirectory();
    juce::String error;
    if (!replaceFileAtomically (folder.getChildFile ("roll.json"), jsonText (juce::var (root)), 0600, false, &error))
    {
        // Reported once per failing run of saves; the next save tries again.
        if (!rollSaveFailed)
            status ("Could not save the piano roll: " + error);
        rollSaveFailed = true;
        return;
    }
    rollSaveFailed = false;
}

void KeyboardSynth::loadRollJson()
{
    const auto folder = getDataFolder();
    const auto file = folder.getChildFile ("roll.json");
    if (folder != juce::File() && file.existsAsFile())
    {
        const auto v = parseRollText (file.loadFileAsString());
        if (v.isObject() && v.getDynamicObject() != nullptr)
            applyRollJson (v);
    }

    const auto wav = folder.getChildFile ("sample.wav");
    if (folder != juce::File() && formatManager != nullptr && wav.existsAsFile())
    {
        auto reader = createFileReader (*formatManager, wav);
        if (reader != nullptr && reader->lengthInSamples > 0 && reader->numChannels > 0 && reader->sampleRate > 0)
        {
            const auto frames = (int)juce::jmin ((juce::int64) (reader->sampleRate * 30.0), reader->lengthInSamples);
            auto buffer = std::make_shared<juce::AudioBuffer<float>> ((int)reader->numChannels, frames);
            if (reader->read (buffer.get(), 0, frames, 0, true, true))
            {
                const juce::SpinLock::ScopedLockType hold (lock);
                sampleBuffer = buffer;
                sampleRate = reader->sampleRate;
                if (sampleName.isEmpty())
                    sampleName = "Sample";
            }
        }
    }
    refreshPanels();
}

void KeyboardSynth::applyRollJson (const juce::var& v)
{
    auto r = readRollFile (v);
    const juce::SpinLock::ScopedLockType hold (lock);
    loop = r.loop;
    bar = r.bar;
    bars = r.bars;
    length = r.length;
    rows = r.rows;
    low = r.low;
    fold = r.fold;
    velocityLane = r.velocityLane;
    transposeLane = r.transposeLane;
    hear = r.hear;
    octaves = r.octaves;
    tone.store (r.tone);
    settings = r.sound;
    rollNotes.swap (r.notes);
    transposeDots.swap (r.dots);
}

// ---- Exports ----

std::vector<RollNote> KeyboardSynth::collectNotes()
{
    std::vector<RollNote> out;
    const int n = rollStepCount();
    for (const auto& note : rollNotes)
    {
        if (note.pitch < 0 || note.pitch > 127 || note.length < 1 || note.start >= n)
            continue;
        RollNote c = note;
        const int from = juce::jmax (c.start, 0);
        c.length = juce::jmin (c.start + c.length, n) - from;
        c.pitch = note.pitch + transposeAtStep (note.start);
        if (c.pitch < 0 || c.pitch > 127 || c.length <= 0)
            continue;
        out.push_back (c);
    }
    return out;
}

bool KeyboardSynth::exportRollMidi (const juce::File& file, double bpm, juce::String& error)
{
    std::vector<RollNote> notes;
    int grid, beats, unit, steps;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        notes = collectNotes();
        steps = rollStepCount();
        grid = rollGrid;
        beats = meterBeats;
        unit = meterUnit;
    }
    for (auto& n : notes)
        n.start = juce::jmax (n.start, 0);
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const RollNote& a, const RollNote& b)
                      { return a.pitch != b.pitch ? a.pitch < b.pitch : a.start < b.start; });
    std::vector<RollNote> merged;
    for (const auto& n : notes)
    {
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

    const int ticks = juce::jmax (3840 / juce::jmax (grid, 1), 1);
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
    endTrackAt (seq, (double)steps * ticks);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (seq);

    return writeMidiFileAtomically (file, midi, error);
}

bool KeyboardSynth::takeRollBounce (double rate, double bpm, RollBounce& bounce)
{
    RollBounce taken;
    int steps = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        if (rate < 1000.0)
            return false;
        taken.notes = collectNotes();
        taken.grid = juce::jmax (rollGrid, 1);
        taken.level = juce::jlimit (0.0f, 2.0f, rollLevel.load());
        steps = rollStepCount();
    }
    if (taken.notes.empty())
        return false;
    taken.notes.push_back ({steps, 0, -1, 108});
    taken.rate = rate;
    taken.bpm = bpm;
    if (auto* piano = samplePiano.load())
        taken.sound = piano->takeOfflineRender();
    if (!taken.sound)
    {
        status ("Load a sample on the Sampler. The roll plays it from C4.");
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
    juce::AudioBuffer<float> rendered;
    if (!bounce.render (rendered))
        return false;
    out = std::move (rendered);
    return true;
}
