// Root notes, slicing, the arpeggiator, the piano roll's voices and the offline render.
#include "sampler-test-support.h"

#include <thread>

using namespace samplertest;

TEST (SamplerLoading, RootNoteOfATuneAndNoneOfAChord)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 96000), 48000.0, "tone");
    EXPECT_EQ (rig.piano.getSettings().root, 69);
    EXPECT_EQ (rig.piano.knobText (SamplePiano::kRoot, rig.piano.getControlValue (SamplePiano::kRoot)), "A4");
    ASSERT_FALSE (rig.statuses.isEmpty());
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1],
               "Sampler loaded tone. It plays A4, so each key now sounds its own note.");

    // Three notes of a second each: none carries 60% of the weight.
    juce::AudioBuffer<float> chord (1, 3 * 48000);
    int at = 0;
    for (double hz : {261.63, 329.63, 392.0})
    {
        const auto note = sine (hz, 48000.0, 48000, 0.4f);
        chord.copyFrom (0, at, note, 0, 0, 48000);
        at += 48000;
    }
    rig.piano.setSample (chord, 48000.0, "chord");
    EXPECT_EQ (rig.piano.getSettings().root, 69);
    EXPECT_EQ (rig.statuses[rig.statuses.size() - 1], "Sampler loaded chord. No single note found, so Root stays A4.");
}

TEST (SamplerSlices, ModesOnAFixtureWithKnownHits)
{
    Rig rig;
    constexpr double rate = 48000.0;
    const int hop = 240; // 5 ms at 48 kHz
    const int hits[] = {50 * hop, 125 * hop, 200 * hop, 290 * hop};
    juce::AudioBuffer<float> b (1, 96000);
    b.clear();
    juce::Random random (7);
    for (int h : hits)
        for (int i = 0; i < 2400; ++i)
            b.setSample (0, h + i, (random.nextFloat() * 2.0f - 1.0f) * 0.8f * std::exp (-i / 400.0f));
    rig.piano.setSample (b, rate, "hits");
    rig.piano.setSlicing (true);

    rig.piano.setSliceMode (1);
    const auto& found = rig.piano.getSlices();
    ASSERT_EQ (found.size(), 5u);
    EXPECT_EQ (found[0], 0);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_LE (std::abs (found[k + 1] - hits[k]), hop) << "hit " << k;

    struct Case
    {
        int mode;
        std::vector<int> cuts;
    };
    const Case cases[] = {
        {2, {0, 24000, 48000, 72000}},
        {3, {0, 12000, 24000, 36000, 48000, 60000, 72000, 84000}},
        {5, {0, 12000, 24000, 36000, 48000, 60000, 72000, 84000}},
        {6,
         {0, 6000, 12000, 18000, 24000, 30000, 36000, 42000, 48000, 54000, 60000, 66000, 72000, 78000, 84000, 90000}},
    };
    for (const auto& c : cases)
    {
        rig.piano.setSliceMode (c.mode);
        EXPECT_EQ (rig.piano.getSlices(), c.cuts) << "mode " << c.mode;
    }
    // A beat grid's last slice is at least a quarter step long.
    EXPECT_EQ (beatGridSlices (0, 77000, rate, 120.0, 1.0), (std::vector<int>{0, 24000, 48000}));
    EXPECT_EQ (beatGridSlices (0, 96000, rate, 100000.0, 0.0001), std::vector<int>{0});
    // Silence has only the start; no two cuts closer than 30 ms.
    juce::AudioBuffer<float> quiet (1, 48000);
    quiet.clear();
    EXPECT_EQ (findOnsets (quiet, rate, 0, 48000, 1.0), std::vector<int>{0});

    rig.piano.setSlicing (false);
    EXPECT_TRUE (rig.piano.getSlices().empty());
}

TEST (SamplerArp, StepsAtTheTempoAndReportsOnlyItsOwnNotes)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 96000), 48000.0, "tone");
    rig.piano.setRollRecordsArp (true);
    std::vector<SampleNoteEvent> events;
    rig.piano.onNoteEvent = [&events] (int n, float v, bool on) { events.push_back ({n, v, on}); };
    rig.piano.setArpeggiator (true, 0, 2, 1, 0.5f, true, false);
    rig.piano.noteOn (60, 0.9f);
    rig.render (4 * 6000);
    EXPECT_TRUE (events.empty()) << "the window hears of the notes on the display tick";
    rig.piano.deliverNoteEvents();
    int ons = 0, offs = 0;
    for (auto& e : events)
        (e.on ? ons : offs) += 1;
    EXPECT_EQ (ons, 4);
    EXPECT_EQ (offs, 4);
    for (auto& e : events)
        EXPECT_EQ (e.note, 60);
    // Off again: the held key plays on as a plain voice.
    rig.piano.setArpeggiator (false, 0, 2, 1, 0.5f, true, false);
    rig.step();
    EXPECT_TRUE (rig.piano.isNoteLit (60));
}

TEST (SamplerRoll, RollVoicesPlayOnWhileTheSamplerIsEdited)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 96000), 48000.0, "tone");
    std::vector<float> out (512, 0.0f);
    rig.step(); // the audio thread takes its copy of the sample
    // Inside the synth's render a roll note starts at once, and knob turns on the message thread
    // while it renders do not stop it.
    rig.piano.getPlayer().playRollNoteFromRender (64, 0.9f, true);
    {
        std::thread audio ([&] { rig.piano.getPlayer().renderRollVoices (out.data(), 512, 48000.0); });
        for (int i = 0; i < 20; ++i)
            rig.piano.setControlValue (SamplePiano::kTone, i / 40.0);
        audio.join();
    }
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.01f);
    // Roll voices are not the keys' bus.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    rig.piano.getPlayer().renderSamplePiano (block, 512, 48000.0, 120.0);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_EQ (rig.piano.countActiveVoices (true), 1);
    EXPECT_TRUE (rig.piano.isNoteLit (64));
    rig.piano.getPlayer().releaseRollVoicesFromRender();
    rig.step();
    EXPECT_FALSE (rig.piano.isNoteLit (64));

    // From the message thread a note and a release are taken in order at the next block.
    rig.piano.getPlayer().playRollNote (65, 0.9f, true);
    std::fill (out.begin(), out.end(), 0.0f);
    rig.piano.getPlayer().renderRollVoices (out.data(), 512, 48000.0);
    rig.step();
    EXPECT_TRUE (rig.piano.isNoteLit (65));
    rig.piano.getPlayer().playRollNote (66, 0.9f, true);
    rig.piano.getPlayer().releaseRollVoices();
    rig.step();
    EXPECT_FALSE (rig.piano.isNoteLit (65));
    EXPECT_FALSE (rig.piano.isNoteLit (66));
}

TEST (SamplerRoll, OfflineRenderLengthAsSoxiReadsIt)
{
    Rig rig;
    juce::AudioBuffer<float> out;
    const RollNote one[] = {{0, 4, 60, 100}};
    EXPECT_FALSE (rig.piano.renderNotes (one, 1, 48000.0, 120.0, 16, 1.0f, out));
    EXPECT_EQ (out.getNumSamples(), 0);
    rig.piano.setSample (sine (440.0, 48000.0, 96000), 48000.0, "tone");

    struct Case
    {
        std::vector<RollNote> notes;
        double bpm;
        int division;
        int frames;
    };
    const Case cases[] = {
        {{{0, 4, 60, 100}}, 120.0, 16, 4 * 6000 + 48000},
        {{{0, 2, 60, 100}, {6, 3, 200, 100}}, 120.0, 16, 9 * 6000 + 48000}, // an unplayable pitch counts for the length
        {{{0, 1, 60, 100}}, 0.0, 4, 144000 + 48000},                        // the tempo is held at 20 BPM
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (
            rig.piano.renderNotes (c.notes.data(), (int)c.notes.size(), 48000.0, c.bpm, c.division, 1.0f, out));
        EXPECT_EQ (out.getNumChannels(), 2);
        EXPECT_EQ (out.getNumSamples(), c.frames);
        if (haveTool ("/usr/bin/soxi"))
        {
            const auto file = rig.temp.folder.getChildFile ("render.wav");
            ASSERT_TRUE (writeWav (file, out, 48000.0));
            EXPECT_EQ (run ({"/usr/bin/soxi", "-s", file.getFullPathName()}), juce::String (c.frames));
        }
    }
    // Sound while the note plays, a tail after it, silence at the end.
    const RollNote note[] = {{0, 4, 69, 127}};
    ASSERT_TRUE (rig.piano.renderNotes (note, 1, 48000.0, 120.0, 16, 1.0f, out));
    EXPECT_GT (out.getMagnitude (0, 1000, 20000), 0.2f);
    EXPECT_LT (out.getMagnitude (0, 70000, 2000), out.getMagnitude (0, 20000, 2000) * 0.1f);
}
