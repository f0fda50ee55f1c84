/*
 * Sends single MIDI messages through a routing table and compares, as text, what was played and
 * what was posted. Notes reach the recorders within the routing call itself, while taps, saves,
 * status texts and heard keys wait in a queue until the posted work is run, so many checks look
 * once before and once after a flush. Later tests put real threads on two promises: letting go of
 * a map waits for a message in progress, and the queue keeps its order between one writer and one
 * reader.
 */
#include "audio/midi-routing.h"
#include "rig/midi-note-log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// A routing table wired to stand-in instruments and recorders; what the MIDI thread posts runs
// when `flush` is called.
struct Rig
{
    // Declared before the recorder, which is constructed from it.
    MidiRouting routing;
    rig::MidiNoteLog played{routing};
    juce::StringArray log;
    int wakes = 0;

    Rig()
    {
        auto& r = routing;
        r.wake = [this] { ++wakes; };
        r.tapTempo = [this] { log.add ("tap"); };
        r.saveMidiSettings = [this] { log.add ("save"); };
        r.padNoteLearned = [this] (int pad, int note)
        { log.add ("learn pad " + juce::String (pad) + " " + juce::String (note)); };
        r.showStatus = [this] (const juce::String& s) { log.add (s); };
        r.keyboardNoteHeard = [this] (int note) { log.add ("heard " + juce::String (note)); };
        // The base puts pad 0 at note 36, so pad 7 would answer to 43; learning 50 moves it away
        // from there.
        r.drumBaseNote = 36;
        r.tapNote = 30;
        r.setPadNote (7, 50);
    }
    void flush() { runPostedMidi (routing); }
    // What the instruments were played, then what ran on the message thread.
    juce::String take()
    {
        // Instruments come first whatever the real order was, so the result shows order within
        // each group but not between the two. With nothing played, addTokens adds no entry, and an
        // idle rig gives an empty string.
        juce::StringArray out;
        out.addTokens (played.take(), ",", "");
        out.addArray (log);
        log.clear();
        return out.joinIntoString (",");
    }
};
} // namespace

TEST (MidiRouting, NotesGoToPadsKeysAndTap)
{
    Rig rig;
    struct Case
    {
        juce::MidiMessage message;
        int target;
        const char* expected;
    };
    // Unlearned pads count up from the base: 38 - 36 is pad 2. Releases go to both synth and
    // sampler whichever is the target, so changing the target while a key is held leaves no note
    // hanging. The pedal reads 127 as down and 63 as up.
    const Case cases[] = {
        {juce::MidiMessage::noteOn (1, 38, (juce::uint8)127), 0, "pad 2 1.00"},
        {juce::MidiMessage::noteOn (1, 50, (juce::uint8)64), 0, "pad 7 0.50"},    // learned
        {juce::MidiMessage::noteOn (1, 43, (juce::uint8)64), 0, "synth 43 0.50"}, // pad 7 learned 50
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 0, "synth 60 0.79"},
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), 1, "sampler 60 0.79"},
        {juce::MidiMessage::noteOff (1, 60), 1, "synth off 60,sampler off 60"},
        {juce::MidiMessage::noteOn (1, 60, (juce::uint8)0), 0, "synth off 60,sampler off 60"}, // velocity 0
        {juce::MidiMessage::noteOff (1, 40), 0, "pad off 4"},
        {juce::MidiMessage::controllerEvent (1, 64, 127), 0, "sampler pedal down"},
        {juce::MidiMessage::controllerEvent (1, 64, 63), 0, "sampler pedal up"},
        {juce::MidiMessage::controllerEvent (1, 7, 100), 0, ""},
        {juce::MidiMessage::programChange (1, 5), 0, ""},
    };
    for (const auto& c : cases)
    {
        rig.routing.keysTarget = c.target;
        routeMidiInput (rig.routing, c.message);
        rig.flush();
        EXPECT_EQ (rig.take(), juce::String (c.expected)) << c.message.getDescription();
    }
    // None of the cases above posted anything, so the message thread was not woken.
    EXPECT_EQ (rig.wakes, 0);

    // The tap note never plays anything: each note-on is one tap, run on the message thread.
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 30, (juce::uint8)90));
    EXPECT_TRUE (rig.log.isEmpty());
    EXPECT_EQ (rig.wakes, 1);
    rig.flush();
    EXPECT_EQ (rig.take(), "tap");

    // Note 70 is no pad's note, so with the keys off it has nowhere to go.
    rig.routing.notesToKeys = false;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 70, (juce::uint8)90));
    EXPECT_EQ (rig.take(), "");
    rig.routing.notesToDrums = false;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 38, (juce::uint8)90));
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 50, (juce::uint8)90));
    EXPECT_EQ (rig.take(), "pad 7 0.71"); // a learned note plays without the map
}

TEST (MidiRouting, MapTakesMessagesFirst)
{
    struct Map final : MidiMessageTaker
    {
        // Returning true claims the message. Controllers are tested first, so the note number is
        // compared only for the others.
        bool takeMidi (const juce::MidiMessage& m) noexcept override
        {
            return m.isController() || m.getNoteNumber() == 38;
        }
    } map;
    Rig rig;
    rig.routing.setMap (&map);
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 38, (juce::uint8)127));
    routeMidiInput (rig.routing, juce::MidiMessage::controllerEvent (1, 64, 127));
    EXPECT_EQ (rig.take(), "");
    // The pedal state must stay untouched as well: a claimed controller has no side effect in the
    // routing.
    EXPECT_FALSE (rig.routing.sustainDown.load());
    rig.routing.setMap (nullptr);
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 38, (juce::uint8)127));
    EXPECT_EQ (rig.take(), "pad 2 1.00");
}

// The map's owner deletes it once setMap returns: a message still being offered to it on the
// MIDI thread holds the owner back until it is done.
TEST (MidiRouting, LettingGoOfTheMapWaitsForAMessageBeingOffered)
{
    struct HeldMap final : MidiMessageTaker
    {
        std::atomic<bool> inside{false}, letGo{false};
        // Spins inside the call to keep the message in progress for as long as the test wants.
        bool takeMidi (const juce::MidiMessage&) noexcept override
        {
            inside = true;
            while (!letGo)
                std::this_thread::yield();
            return true;
        }
    } map;
    MidiRouting routing;
    routing.setMap (&map);
    std::thread midiThread ([&] { routeMidiInput (routing, juce::MidiMessage::noteOn (1, 60, (juce::uint8)90)); });
    // The owner may start only once the message is inside the map; otherwise it could remove the
    // map first and there would be nothing to wait for.
    while (!map.inside)
        std::this_thread::yield();
    std::atomic<bool> released{false};
    std::thread owner (
        [&]
        {
            routing.setMap (nullptr);
            released = true;
        });
    // Gives the owner time to reach setMap and, if it did not wait, to return. The checks up to
    // the joins are EXPECTs, since leaving the test with a joinable thread ends the program.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (released.load());
    // Must come before the joins: both threads depend on it to finish.
    map.letGo = true;
    owner.join();
    midiThread.join();
    EXPECT_TRUE (released.load());
}

// The keys played reach the message thread for the scale Learn only while it listens; pads and
// the tap note are not heard.
TEST (MidiRouting, KeysPlayedArePostedWhileTheyAreListenedTo)
{
    Rig rig;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    rig.flush();
    EXPECT_EQ (rig.take(), "synth 60 0.79");
    EXPECT_EQ (rig.wakes, 0);

    rig.routing.hearKeys = true;
    // One note of each sort: 60 and 61 are keys, 38 is pad 2 and 30 is the tap note. Only the keys
    // are heard, and the tap keeps its place between them in the queue.
    for (int note : {60, 38, 30, 61})
        routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
    routeMidiInput (rig.routing, juce::MidiMessage::noteOff (1, 60));
    EXPECT_TRUE (rig.log.isEmpty()) << "heard on the message thread only";
    rig.flush();
    EXPECT_EQ (rig.take(), "synth 60 0.79,pad 2 0.79,synth 61 0.79,synth off 60,sampler off 60,heard 60,tap,heard 61");

    // Hearing does not depend on playing: with no synth to take the note it is still posted.
    rig.routing.synthKeys = nullptr;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 62, (juce::uint8)100));
    rig.flush();
    EXPECT_EQ (rig.take(), "heard 62");
}

TEST (MidiRouting, LearnModesTakeTheNextNote)
{
    Rig rig;
    rig.routing.learnMode = 1;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 61, (juce::uint8)90));
    EXPECT_EQ (rig.routing.tapNote.load(), 61);
    // The mode is cleared by the routing call itself, before any flush, so the very next note
    // plays normally.
    EXPECT_EQ (rig.routing.learnMode.load(), 0);
    EXPECT_EQ (rig.played.take(), ""); // not played
    rig.flush();
    EXPECT_EQ (rig.take(), "save,Tap tempo is C#4.");

    rig.routing.learnMode = 2;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 48, (juce::uint8)90));
    rig.flush();
    EXPECT_EQ (rig.routing.drumBaseNote.load(), 48);
    EXPECT_EQ (rig.take(), "save,Drum rack starts at C3.");

    // Pad 5 learns 50, which pad 8 (index 7) held until now.
    rig.routing.learnMode = 3;
    // Pads are indexed from 0 here but named from 1 in the status text, so index 4 is reported as
    // "Pad 5".
    rig.routing.pendingPad = 4;
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 50, (juce::uint8)90));
    routeMidiInput (rig.routing, juce::MidiMessage::noteOn (1, 72, (juce::uint8)90)); // learning is over
    rig.flush();
    EXPECT_EQ (rig.routing.pendingPad.load(), -1);
    EXPECT_EQ (rig.take(), "synth 72 0.71,learn pad 4 50,save,Pad 5 plays from D3.");
    EXPECT_EQ (rig.routing.padForNote (50), 4);
    EXPECT_EQ (rig.routing.getPadNotesText(), "-1,-1,-1,-1,50,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1");
}

TEST (MidiRouting, PerformanceValuesScaleToBothInstruments)
{
    Rig rig;
    struct Case
    {
        int wheel;
        float bend;
    };
    // The wheel's centre, 8192, is subtracted and the rest divided by 8192: 0 gives exactly -1,
    // but 16383 gives 8191 / 8192, just short of 1.
    for (const auto& c : {Case{0x2000, 0.0f}, Case{16383, 8191.0f / 8192.0f}, Case{0, -1.0f}})
    {
        routeMidiInput (rig.routing, juce::MidiMessage::pitchWheel (1, c.wheel));
        EXPECT_FLOAT_EQ (rig.routing.synthPitchBend.load(), c.bend);
        EXPECT_FLOAT_EQ (rig.routing.samplerPitchBend.load(), c.bend);
    }
    routeMidiInput (rig.routing, juce::MidiMessage::controllerEvent (1, 1, 127));
    EXPECT_FLOAT_EQ (rig.routing.synthModWheel.load(), 1.0f);
    EXPECT_FLOAT_EQ (rig.routing.samplerModWheel.load(), 1.0f);
    EXPECT_EQ (midiNoteName (60), "C4");
    EXPECT_EQ (midiNoteName (128), "None");
}

TEST (MidiRouting, PadNotesTextReadsAndWritesSixteenNotes)
{
    MidiRouting routing;
    struct Case
    {
        const char* text;
        const char* stored;
    };
    // An entry that is not a whole number from 0 to 127 becomes -1 but keeps its place, so 40
    // stays with pad 6. Short lists are filled with -1 and a seventeenth entry is dropped.
    const Case cases[] = {
        {"", "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"36,37, 38,x,128,-5,40", "36,37,38,-1,-1,-1,40,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
        {"4.5,60", "-1,60,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1"},
    };
    for (const auto& c : cases)
    {
        routing.setPadNotesFromText (c.text);
        EXPECT_EQ (routing.getPadNotesText(), juce::String (c.stored)) << c.text;
    }
    routing.setPadNote (3, 60); // taken from pad 2
    // Pads outside 0 to 15 are ignored: 61 appears nowhere in the text.
    routing.setPadNote (-1, 61);
    routing.setPadNote (16, 61);
    EXPECT_EQ (routing.getPadNotesText(), "-1,-1,-1,60,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1");
    routing.setPadNote (3, -1);
    EXPECT_EQ (routing.padForNote (60), -1);
}

TEST (MidiPostQueue, KeepsOrderAcrossThreadsAndDropsWhenFull)
{
    MidiPostQueue queue;
    int pushed = 0;
    // The count rises only after a successful push, so each entry's note is its own index and the
    // refused one leaves no gap.
    while (queue.push ({MidiPostQueue::Kind::tap, pushed, 0}))
        ++pushed;
    EXPECT_EQ (pushed, 256);
    MidiPostQueue::Entry e;
    for (int i = 0; i < pushed; ++i)
    {
        ASSERT_TRUE (queue.pop (e));
        EXPECT_EQ (e.note, i);
    }
    EXPECT_FALSE (queue.pop (e));

    // One writer thread, one reader: every entry arrives once and in order.
    constexpr int total = 200000;
    std::thread writer (
        [&queue]
        {
            // The index advances only when the push succeeds, so a full queue means a retry, not a
            // lost entry. The pad repeats the note's low four bits (17 gives 1), which lets the
            // reader notice an entry mixed from two writes.
            for (int i = 0; i < total;)
                if (queue.push ({MidiPostQueue::Kind::padLearned, i, i & 15}))
                    ++i;
        });
    int expected = 0;
    while (expected < total)
        if (queue.pop (e))
        {
            ASSERT_EQ (e.note, expected);
            ASSERT_EQ (e.pad, expected & 15);
            ++expected;
        }
    writer.join();
    EXPECT_FALSE (queue.pop (e));
}
