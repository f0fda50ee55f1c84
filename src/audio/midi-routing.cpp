#include "audio/midi-routing.h"

float pitchBendFromWheel (int value) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, (float)(value - 8192) / 8192.0f);
}

juce::String midiNoteName (int note)
{
    if (note < 0 || note > 127)
        return "None";
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

namespace
{
void postToMessageThread (MidiRouting& r, std::function<void()> action)
{
    if (r.post)
        r.post (std::move (action));
}
} // namespace

void routeMidiInput (MidiRouting& r, const juce::MidiMessage& m)
{
    if (r.offerToMap && r.offerToMap (m))
        return;

    const int drumStart = r.drumStartNote.load();
    const bool drumMap = r.drumMapOn.load();
    auto padFor = [&] (int note) { return r.padForMidiNote ? r.padForMidiNote (note, drumStart, drumMap) : -1; };

    if (m.isNoteOn()) // velocity above 0
    {
        const int k = m.getNoteNumber();
        const float v = m.getVelocity() / 127.0f;
        const int mode = r.learnMode.load();
        if (mode == 3)
        {
            const int pad = r.pendingPad.load();
            r.learnMode.store (0);
            r.pendingPad.store (-1);
            postToMessageThread (r,
                                 [&r, pad, k]
                                 {
                                     if (r.setPadMidiNote)
                                         r.setPadMidiNote (pad, k);
                                     if (r.showStatus)
                                         r.showStatus ("Pad " + juce::String (pad + 1) + " plays from " +
                                                       midiNoteName (k) + ".");
                                 });
            return;
        }
        if (mode == 1 || mode == 2)
        {
            if (mode == 1)
                r.tapNote.store (k);
            else
                r.drumStartNote.store (k);
            r.learnMode.store (0);
            postToMessageThread (r,
                                 [&r, mode, k]
                                 {
                                     if (r.saveMidiSettings)
                                         r.saveMidiSettings();
                                     if (r.refreshMidiPanel)
                                         r.refreshMidiPanel();
                                     if (r.showStatus)
                                         r.showStatus (mode == 1 ? "Tap tempo is " + midiNoteName (k) + "."
                                                                 : "Drum rack starts at " + midiNoteName (k) + ".");
                                 });
            return;
        }
        if (k == r.tapNote.load())
        {
            postToMessageThread (r,
                                 [&r]
                                 {
                                     if (r.tapTempo)
                                         r.tapTempo();
                                 });
            return;
        }
        const int p = padFor (k);
        if (p >= 0)
        {
            if (r.triggerPad)
                r.triggerPad (p, v);
        }
        else if (r.keysOn.load())
        {
            const bool toSampler = r.keyboardInstrument && r.keyboardInstrument() == 1;
            if (toSampler && r.samplerNoteOn)
                r.samplerNoteOn (k, v);
            else if (!toSampler && r.synthNoteOn)
                r.synthNoteOn (k, v);
        }
        return;
    }
    if (m.isNoteOff (true))
    {
        const int k = m.getNoteNumber();
        const int p = padFor (k);
        if (p < 0)
        {
            if (r.synthNoteOff)
                r.synthNoteOff (k);
            if (r.samplerNoteOff)
                r.samplerNoteOff (k);
        }
        else if (p <= 15 && r.releasePad)
            r.releasePad (p);
        return;
    }
    if (m.isPitchWheel())
    {
        const float b = pitchBendFromWheel (m.getPitchWheelValue());
        r.synthPitchBend.store (b);
        r.samplerPitchBend.store (b);
    }
}
