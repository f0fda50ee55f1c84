/*
 * Offers each MIDI message to its possible takers in a fixed order and carries work for the
 * message thread there through a queue. routeMidiInput runs on the MIDI input thread and tries the
 * installed map, learn mode, the tap note, the pads and then the keys; instruments are called
 * directly, while taps, learned notes and heard keys are posted. runPostedMidi empties the queue
 * on the message thread and calls the callbacks that save, refresh and report. Switches, notes and
 * targets pass between the two threads as atomics.
 */
#include "audio/midi-routing.h"

#include <thread>

// Holds for one pushing and one popping thread, each writing only its own count. A full queue
// refuses the entry. The release store makes the entry visible before the count that announces it,
// and the mask needs a capacity that is a power of two.
bool MidiPostQueue::push (const Entry& entry) noexcept
{
    const auto written = writeCount.load (std::memory_order_relaxed);
    if (written - readCount.load (std::memory_order_acquire) >= capacity)
        return false;
    entries[written & (capacity - 1)] = entry;
    writeCount.store (written + 1, std::memory_order_release);
    return true;
}

bool MidiPostQueue::pop (Entry& entry) noexcept
{
    const auto read = readCount.load (std::memory_order_relaxed);
    if (read == writeCount.load (std::memory_order_acquire))
        return false;
    entry = entries[read & (capacity - 1)];
    // Only after the copy, since this frees the slot for push to overwrite.
    readCount.store (read + 1, std::memory_order_release);
    return true;
}

MidiRouting::MidiRouting()
{
    // -1 means no learned note; 0 would be a real MIDI note.
    for (auto& note : padNotes)
        note.store (-1);
}

// Learned notes win, even with notesToDrums off. Otherwise pads follow the base note: with base
// 36, note 38 is pad 2, unless pad 2 has learned a note, which is then the only one it answers to.
int MidiRouting::padForNote (int note) const noexcept
{
    for (int pad = 0; pad < padCount; ++pad)
        if (padNotes[(size_t)pad].load() == note)
            return pad;
    if (!notesToDrums.load())
        return -1;
    const int pad = note - drumBaseNote.load();
    if (pad < 0 || pad >= padCount || padNotes[(size_t)pad].load() >= 0)
        return -1;
    return pad;
}

void MidiRouting::setPadNote (int pad, int note) noexcept
{
    if (pad < 0 || pad >= padCount)
        return;
    const int learned = note >= 0 && note <= 127 ? note : -1;
    // One note belongs to one pad, because padForNote stops at the first match.
    if (learned >= 0)
        for (auto& other : padNotes)
            if (other.load() == learned)
                other.store (-1);
    padNotes[(size_t)pad].store (learned);
}

void MidiRouting::setPadNotesFromText (const juce::String& text) noexcept
{
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    for (int pad = 0; pad < padCount; ++pad)
    {
        // An index past the last part gives an empty string, so missing pads become -1: "36,,40"
        // sets pads 0 and 2 and clears the rest.
        const auto part = parts[pad].trim();
        const bool number = part.isNotEmpty() && part.retainCharacters ("-0123456789") == part;
        const int note = number ? part.getIntValue() : -1;
        padNotes[(size_t)pad].store (note >= 0 && note <= 127 ? note : -1);
    }
}

juce::String MidiRouting::getPadNotesText() const
{
    juce::StringArray parts;
    for (const auto& note : padNotes)
        parts.add (juce::String (note.load()));
    return parts.joinIntoString (",");
}

// The 14-bit wheel rests at 8192, which gives 0; a value of 0 gives -1 and 16383 just under 1.
float pitchBendFromWheel (int value) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, (float)(value - 8192) / 8192.0f);
}

juce::String midiNoteName (int note)
{
    if (note < 0 || note > 127)
        return "None";
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Note 60 is C4 and note 0 is C-1.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

namespace
{
// MIDI input thread.
void post (MidiRouting& r, MidiPostQueue::Kind kind, int note, int pad) noexcept
{
    if (r.posted.push ({kind, note, pad}) && r.wake)
        r.wake();
}
} // namespace

// Once it returns, the old map gets no more messages from here and may be deleted. Calling it from
// within takeMidi would wait for ever on that call's own count.
void MidiRouting::setMap (MidiMessageTaker* map) noexcept
{
    mapTaker.store (map);
    // The MIDI thread counts itself in before it reads the map, so once the count is seen at 0
    // after the store no message is still with the old map.
    while (offering.load() != 0)
        std::this_thread::yield();
}

bool MidiRouting::offerToMap (const juce::MidiMessage& m) noexcept
{
    offering.fetch_add (1);
    auto* map = mapTaker.load();
    const bool taken = map != nullptr && map->takeMidi (m);
    offering.fetch_sub (1);
    return taken;
}

void routeMidiInput (MidiRouting& r, const juce::MidiMessage& m) noexcept
{
    if (r.offerToMap (m))
        return;

    if (m.isNoteOn()) // velocity above 0
    {
        const int k = m.getNoteNumber();
        const float v = m.getVelocity() / 127.0f;
        const int mode = r.learnMode.load();
        if (mode == 3)
        {
            // Taking the pad and ending the mode makes one note teach one pad; the note itself
            // isn't played.
            const int pad = r.pendingPad.exchange (-1);
            r.learnMode.store (0);
            if (pad >= 0 && pad < MidiRouting::padCount)
                post (r, MidiPostQueue::Kind::padLearned, k, pad);
            return;
        }
        if (mode == 1 || mode == 2)
        {
            if (mode == 1)
                r.tapNote.store (k);
            else
                r.drumBaseNote.store (k);
            r.learnMode.store (0);
            post (r, mode == 1 ? MidiPostQueue::Kind::tapLearned : MidiPostQueue::Kind::drumLearned, k, -1);
            return;
        }
        if (k == r.tapNote.load())
        {
            post (r, MidiPostQueue::Kind::tap, k, -1);
            return;
        }
        const int p = r.padForNote (k);
        // A pad's note stops here even with no drum target set, so it doesn't sound on the keys
        // instead.
        if (p >= 0)
        {
            if (auto* drums = r.drumPads.load())
                drums->midiNoteOn (p, v);
        }
        else if (r.notesToKeys.load())
        {
            if (auto* keys = r.keysTarget.load() == 1 ? r.samplerKeys.load() : r.synthKeys.load())
                keys->midiNoteOn (k, v);
            if (r.hearKeys.load())
                post (r, MidiPostQueue::Kind::keyHeard, k, -1);
        }
        return;
    }
    // The argument true makes a note-on with velocity 0 count as a note-off.
    if (m.isNoteOff (true))
    {
        const int k = m.getNoteNumber();
        const int p = r.padForNote (k);
        if (p >= 0)
        {
            if (auto* drums = r.drumPads.load())
                drums->midiNoteOff (p);
            return;
        }
        // Whatever the keys switch and the instrument choice say now: a key held before they
        // changed still ends.
        for (auto* keys : {r.synthKeys.load(), r.samplerKeys.load()})
            if (keys != nullptr)
                keys->midiNoteOff (k);
        return;
    }
    if (m.isPitchWheel())
    {
        const float b = pitchBendFromWheel (m.getPitchWheelValue());
        r.synthPitchBend.store (b);
        r.samplerPitchBend.store (b);
        return;
    }
    if (m.isControllerOfType (1))
    {
        const float wheel = juce::jlimit (0.0f, 1.0f, m.getControllerValue() / 127.0f);
        r.synthModWheel.store (wheel);
        r.samplerModWheel.store (wheel);
        return;
    }
    if (m.isControllerOfType (64))
    {
        const bool down = m.getControllerValue() >= 64;
        r.sustainDown.store (down);
        if (auto* sampler = r.samplerKeys.load()) // the synth has no pedal
            sampler->midiSustain (down);
    }
}

void runPostedMidi (MidiRouting& r)
{
    auto status = [&r] (const juce::String& text)
    {
        if (r.showStatus)
            r.showStatus (text);
    };
    auto settingsChanged = [&r]
    {
        if (r.saveMidiSettings)
            r.saveMidiSettings();
        if (r.refreshMidiPanel)
            r.refreshMidiPanel();
    };

    MidiPostQueue::Entry e;
    // Empties the whole queue, as several entries may be waiting by the time this runs.
    while (r.posted.pop (e))
    {
        switch (e.kind)
        {
        case MidiPostQueue::Kind::tap:
            if (r.tapTempo)
                r.tapTempo();
            break;
        case MidiPostQueue::Kind::tapLearned:
            settingsChanged();
            status ("Tap tempo is " + midiNoteName (e.note) + ".");
            break;
        case MidiPostQueue::Kind::drumLearned:
            settingsChanged();
            status ("Drum rack starts at " + midiNoteName (e.note) + ".");
            break;
        case MidiPostQueue::Kind::keyHeard:
            if (r.keyboardNoteHeard)
                r.keyboardNoteHeard (e.note);
            break;
        case MidiPostQueue::Kind::padLearned:
            // Set before the callbacks, since saving reads the pad notes back from the routing.
            r.setPadNote (e.pad, e.note);
            if (r.padNoteLearned)
                r.padNoteLearned (e.pad, e.note);
            settingsChanged();
            status ("Pad " + juce::String (e.pad + 1) + " plays from " + midiNoteName (e.note) + ".");
            break;
        }
    }
}
