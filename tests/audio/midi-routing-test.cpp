#include "audio/midi-routing.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A routing table wired to recorders; posted actions run when `flush` is called.
struct Rig
{
    MidiRouting routing;
    std::vector<std::function<void()>> posted;
    juce::StringArray log;

    Rig()
    {
        auto& r = routing;
        r.post = [this] (std::function<void()> f) { posted.push_back (std::move (f)); };
        r.padForMidiNote = [] (int note, int start, bool map)
        {
            if (note == 50)
                return 7; // a learned note
            return map && note - start >= 0 && note - start < 16 ? note - start : -1;
        };
        r.triggerPad = [this] (int pad, float v) { log.add ("pad " + juce::String (pad) + " " + juce::String (v, 2)); };
        r.releasePad = [this] (int pad) { log.add ("release " + juce::String (pad)); };
        r.synthNoteOn = [this] (int n, float) { log.add ("synth on " + juce::String (n)); };
        r.samplerNoteOn = [this] (int n, float) { log.add ("sampler on " + juce::String (n)); };
        r.synthNoteOff = [this] (int n) { log.add ("synth off " + juce::String (n)); };
        r.samplerNoteOff = [this] (int n) { log.add ("sampler off " + juce::String (n)); };
        r.keyboardInstrument = [this] { return instrument; };
        r.tapTempo = [this] { log.add ("tap"); };
        r.saveMidiSettings = [this] { log.add ("save"); };
        r.setPadMidiNote = [this] (int pad, int note)
        { log.add ("learn pad " + juce::String (pad) + " " + juce::String (note)); };
        r.showStatus = [this] (const juce::String& s) { log.add (s); };
        r.drumStartNote = 36;
        r.tapNote = 30;
    }
    void flush()
    {
        for (auto& f : posted)
            f();
        posted.clear();
    }
    juce::StringArray take()
    {
        auto out = log;
        log.clear();
        return out;
    }
    int instrument = 0;
};
} // namespace

TEST (MidiRouting, NotesGoToPadsKeysAndTap)
{
    Rig rig;
    struct Case
    {
        juce::MidiMessage message;
        int instrument;
        const char* expected;
    };
    const Case cases[] = {
        {juce::MidiMessage::noteOn (1, 38, (juce::uint8)127), 0, "pad 2 1.00"},
        {juce::MidiMessage::noteOn (1, 50, (juce::uint8)64), 0, "pad 7 0.50"},
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0, "synth on 60"},
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 1, "sampler on 60"},
        {juce::MidiMessage::noteOff (1, 60), 1, "synth off 60,sampler off 60"},
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)0), 0,
         "synth off 60,sampler off 60"}, // velocity 0 is a note-off
        {juce::MidiMessage::noteOff (1, 40), 0, "release 4"},
        {juce::MidiMessage::controllerEvent (1, 1, 100), 0, ""},
    };
    for (const auto& c : cases)
    {
        rig.instrument = c.instrument;
        routeMidiInput (rig.routing, c.message);
        rig.flush();
        EXPECT_EQ (rig.take().joinIntoString (","), juce::String (c.expected)) << c.message.getDescription();
    }

    // The tap note never plays anything: each note-on is one tap, posted.
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 30, (juce::uint8)90));
    EXPECT_TRUE (rig.log.isEmpty());
    rig.flush();
    EXPECT_EQ (rig.take().joinIntoString (","), "tap");

    rig.routing.keysOn = false;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 70, (juce::uint8)90));
    EXPECT_TRUE (rig.take().isEmpty());
}

TEST (MidiRouting, MapTakesMessagesFirst)
{
    Rig rig;
    rig.routing.offerToMap = [] (const juce::MidiMessage& m) { return m.isController() || m.getNoteNumber() == 38; };
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 38, (juce::uint8)127));
    routeMidiInput (rig.routing, juce::MidiMessage::controllerEvent (1, 64, 127));
    EXPECT_TRUE (rig.take().isEmpty());
}

TEST (MidiRouting, LearnModesTakeTheNextNote)
{
    Rig rig;
    rig.routing.learnMode = 1;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 61, (juce::uint8)90));
    EXPECT_EQ (rig.routing.tapNote.load(), 61);
    EXPECT_EQ (rig.routing.learnMode.load(), 0);
    rig.flush();
    EXPECT_EQ (rig.take().joinIntoString (","), "save,Tap tempo is C#4.");

    rig.routing.learnMode = 2;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 48, (juce::uint8)90));
    rig.flush();
    EXPECT_EQ (rig.routing.drumStartNote.load(), 48);
    EXPECT_EQ (rig.take().joinIntoString (","), "save,Drum rack starts at C3.");

    rig.routing.learnMode = 3;
    rig.routing.pendingPad = 4;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 72, (juce::uint8)90));
    rig.flush();
    EXPECT_EQ (rig.routing.pendingPad.load(), -1);
    EXPECT_EQ (rig.take().joinIntoString (","), "learn pad 4 72,Pad 5 plays from C5.");
}

TEST (MidiRouting, PitchBendScalesToBothInstruments)
{
    Rig rig;
    struct Case
    {
        int wheel;
        float bend;
    };
    for (const auto& c : {Case{0x2000, 0.0f}, Case{16383, 8191.0f / 8192.0f}, Case{0, -1.0f}})
    {
        routeMidiInput (rig.routing, juce::MidiMessage::pitchWheel (1, c.wheel));
        EXPECT_FLOAT_EQ (rig.routing.synthPitchBend.load(), c.bend);
        EXPECT_FLOAT_EQ (rig.routing.samplerPitchBend.load(), c.bend);
    }
    EXPECT_EQ (midiNoteName (60), "C4");
    EXPECT_EQ (midiNoteName (128), "None");
}
