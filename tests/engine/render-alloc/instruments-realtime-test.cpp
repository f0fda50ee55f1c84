// The real instruments on an audio thread of their own while the message thread edits them as a
// user does (pad volume drags, step toggles, roll notes drawn and erased, the synth's sound,
// Sampler knobs, looper reads) and a MIDI thread plays keys: no block waits on a lock, allocates,
// or falls silent where the instrument sounds.
#include "arrange/looper-engine.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"
#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "ringing-rack.h"
#include "sampler/sample-piano.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> tone (double hz, int frames, int channels = 1, float level = 0.4f)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, level * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return b;
}

// What one instrument gave in a run: the blocks it rendered and those it left silent.
struct Tally
{
    int blocks = 0, silent = 0;
    void add (const juce::AudioBuffer<float>& b, int n)
    {
        ++blocks;
        float m = 0.0f;
        for (int c = 0; c < b.getNumChannels(); ++c)
            m = std::max (m, b.getMagnitude (c, 0, n));
        silent += m == 0.0f ? 1 : 0;
    }
};

struct Instruments
{
    Instruments()
    {
        loadRingingRack (rack, rate);
        rack.setPlaying (true);

        // The keys hold a note on the "101"; the roll holds one note over its whole length and
        // plays it through the Sampler, whose own keys hold another.
        piano.setSample (tone (261.63, 96000), rate, "tone");
        piano.setLoop (true);
        synth.setSamplePiano (&piano);
        synth.setRollLength (1);
        synth.addNote (0, synth.rollStepCount(), 60);
        synth.setLoop (true);
        synth.setRollPlaying (true);
        synth.pressKey (48, 0.8f);
        piano.pressKey (72, 0.8f);

        // One looper layer, recorded from a played tone, then playing.
        looper.setWaitForSound (false);
        EXPECT_TRUE (looper.armLayer (4800));
        juce::AudioBuffer<float> played (2, blockSize), out (2, blockSize);
        for (int at = 0; at < 3 * 4800; at += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    played.setSample (c, i, 0.3f * std::sin ((float)(at + i) * 0.03f));
            out.clear();
            looper.getPlayer().process (played, nullptr, 0, out, blockSize);
        }
        EXPECT_EQ (looper.getLayerCount(), 1);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    DrumRack rack;
    SamplePiano piano;
    KeyboardSynth synth;
    LooperEngine looper;
};

struct Run
{
    Tally seq, keys, roll, sampler, loop;
    long allocations = -1, locks = -1;
};

// Blocks on an audio thread of its own, while edit() runs on this (the message) thread.
template <typename Edit> Run play (Instruments& in, int blocks, Edit&& edit)
{
    Run run;
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> seq (2, blockSize), pads (2, blockSize), keys (2, blockSize), roll (2, blockSize),
                sampler (2, blockSize), played (2, blockSize), looped (2, blockSize);
            played.clear();
            const long allocationsBefore = rig::alloc::thisThreadAllocations();
            const long locksBefore = lockCount::blockingLocks();
            {
                const rig::alloc::CountingScope audioAllocations;
                const lockCount::CountingScope audioLocks;
                for (int b = 0; b < blocks; ++b)
                {
                    for (auto* buffer : {&seq, &pads, &keys, &roll, &sampler, &looped})
                        buffer->clear();
                    in.rack.renderDrumRack (seq, pads, blockSize, rate, 120.0);
                    in.synth.getPlayer().renderKeyboardSynth (keys, roll, blockSize, rate, 120.0);
                    in.piano.getPlayer().renderSamplePiano (sampler, blockSize, rate, 120.0);
                    in.looper.getPlayer().process (played, nullptr, 0, looped, blockSize);
                    run.seq.add (seq, blockSize);
                    run.keys.add (keys, blockSize);
                    run.roll.add (roll, blockSize);
                    run.sampler.add (sampler, blockSize);
                    run.loop.add (looped, blockSize);
                }
            }
            run.allocations = rig::alloc::thisThreadAllocations() - allocationsBefore;
            run.locks = lockCount::blockingLocks() - locksBefore;
            done = true;
        });
    for (int i = 0; !done.load(); ++i)
    {
        edit (i);
        if (i % 64 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();
    return run;
}
} // namespace

TEST (InstrumentsRealtime, EditsWhilePlayingNeitherBlockNorAllocateNorSilence)
{
    Instruments in;
    // The Sampler's notes reach the window on the message thread only.
    const auto messageThread = std::this_thread::get_id();
    int heard = 0, offThread = 0;
    in.piano.onNoteEvent = [&] (int, float, bool)
    {
        ++heard;
        offThread += std::this_thread::get_id() != messageThread ? 1 : 0;
    };
    // Settle: the first blocks make the pads' copies at the output rate and start every sound.
    play (in, 40, [] (int) {});

    // A MIDI input plays both instruments' keys meanwhile, from a thread of its own.
    std::atomic<bool> midiDone{false};
    std::thread midi (
        [&]
        {
            for (int i = 0; !midiDone.load(); ++i)
            {
                const int note = 84 + i % 8;
                in.synth.getPlayer().midiNoteOn (note, 0.6f);
                in.piano.getPlayer().midiNoteOn (note, 0.6f);
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
                in.synth.getPlayer().midiNoteOff (note);
                in.piano.getPlayer().midiNoteOff (note);
            }
        });

    constexpr int blocks = 12000;
    const auto run = play (in, blocks,
                           [&] (int i)
                           {
                               // A pad volume drag and step toggles on the other pads.
                               in.rack.setPadVolume (0, 0.5f + 0.4f * (float)((i % 50) / 50.0));
                               in.rack.setStep (1 + i % 7, 0, (i * 5) % 16, (i / 7) % 2 == 0);
                               // Roll notes drawn and erased beside the long one.
                               if (i % 8 == 0)
                                   in.synth.addNote ((i / 8) % 16, 1, 64 + (i / 128) % 8);
                               else if (i % 8 == 4)
                                   in.synth.removeNoteAt (((i - 4) / 8) % 16, 64 + ((i - 4) / 128) % 8);
                               // The synth's sound and the roll's velocities, as their panels edit them.
                               if (i % 16 == 8)
                               {
                                   auto sound = in.synth.getSettings();
                                   sound.cutoff = 2000.0f + 50.0f * (float)(i / 16 % 20);
                                   in.synth.setSettings (sound);
                               }
                               if (i % 64 == 32)
                                   in.synth.setNotesVelocity (in.synth.getRollNotes(), 90 + i / 64 % 30);
                               // Sampler knobs and another key.
                               if (i % 16 == 0)
                                   in.piano.setStartKnob ((float)((i / 16 % 10) * 0.001));
                               if (i % 16 == 4)
                                   in.piano.setControlValue (SamplePiano::kTone, (i / 16 % 10) * 0.05);
                               if (i % 3 == 0)
                                   in.piano.pressKey (76, 0.5f);
                               else if (i % 3 == 1)
                                   in.piano.releaseKey (76);
                               // What the panels read between edits: the meters, the lit keys, the strip.
                               for (int k = 0; k < 32; ++k)
                                   juce::ignoreUnused (in.looper.getPosition(), in.synth.isVoiceSounding (48),
                                                       in.piano.isNoteLit (72), in.rack.getPadSound (k % 16).volume);
                           });
    midiDone = true;
    midi.join();
    in.piano.deliverNoteEvents();
    EXPECT_GT (heard, 0);
    EXPECT_EQ (offThread, 0) << "the window's note callback ran on another thread";
    EXPECT_EQ (run.locks, 0) << "blocking locks on the audio thread";
    EXPECT_EQ (run.allocations, 0) << "allocations on the audio thread";
    for (const auto& [name, tally] :
         {std::pair{"sequencer", run.seq}, std::pair{"keys", run.keys}, std::pair{"roll", run.roll},
          std::pair{"sampler", run.sampler}, std::pair{"looper", run.loop}})
    {
        EXPECT_EQ (tally.blocks, blocks) << name;
        EXPECT_EQ (tally.silent, 0) << name << ": silent blocks";
    }
}

// Keys tapped faster than the blocks come (pressed and let go before a block takes them) are
// taken in the block where a roll note strikes: the taps are released ones, and the new roll note
// takes one of them, never the roll's held note, which sounds on to the end of the loop.
TEST (InstrumentsRealtime, TapsTakenWithARollNoteLeaveTheHeldRollNoteSounding)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SamplePiano piano;
    KeyboardSynth synth;
    piano.setSample (tone (261.63, 96000), rate, "tone");
    piano.setLoop (true);
    synth.setSamplePiano (&piano);
    synth.setRollLength (1);
    synth.addNote (0, synth.rollStepCount(), 60);
    synth.addNote (4, 1, 64); // strikes inside a block, where the roll takes the queued taps
    synth.setLoop (true);
    synth.setRollPlaying (true);

    juce::AudioBuffer<float> keys (2, blockSize), roll (2, blockSize), sampler (2, blockSize);
    Tally rolled;
    const int loopBlocks = (int)(2.0 * rate) / blockSize; // one bar at 120 bpm
    for (int b = 0; b < loopBlocks - 1; ++b)
    {
        // More taps than the Sampler has voices, between two blocks.
        for (int t = 0; t < 40; ++t)
        {
            piano.pressKey (76, 0.5f);
            piano.releaseKey (76);
        }
        for (auto* buffer : {&keys, &roll, &sampler})
            buffer->clear();
        synth.getPlayer().renderKeyboardSynth (keys, roll, blockSize, rate, 120.0);
        piano.getPlayer().renderSamplePiano (sampler, blockSize, rate, 120.0);
        rolled.add (roll, blockSize);
    }
    EXPECT_EQ (rolled.silent, 0) << "the held roll note fell silent";
}
