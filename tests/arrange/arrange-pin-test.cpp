// The arrangement's live render, its exported files and the looper beat, pinned bit for bit:
// moving the players onto published snapshots keeps what is heard and what is written.
#include "analysis/sound-file-writers.h"
#include "arrange/arrange-render.h"
#include "audio/looper-beat.h"
#include "rig/sample-hash.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// A decaying sine with a little noise on top. The sine moves hz / 48000 radians a frame, so 900
// sounds at about 143 Hz at 48 kHz. The second channel runs 2 % faster, which makes swapped or
// merged channels audible to a hash. The noise is drawn channel by channel from a fixed seed;
// changing the formula or the loop order changes the pinned hashes.
juce::AudioBuffer<float> ringing (int frames, int channels, double hz, uint32_t seed)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random noise ((juce::int64)seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i,
                         (float)(0.4 * std::exp (-i / 30000.0) * std::sin (i * hz * (1.0 + 0.02 * c) / 48000.0)) +
                             0.01f * (noise.nextFloat() * 2.0f - 1.0f));
    return b;
}

// Three clips (one at 44.1 kHz, one mono) on five tracks with every tool of two tracks on, a
// mono track, a quiet track and a loop range.
struct Fixture
{
    std::map<juce::String, ClipRecord> clips;
    ArrangeModel model;

    Fixture()
    {
        const double rates[3] = {48000.0, 44100.0, 48000.0};
        for (int i = 0; i < 3; ++i)
        {
            auto& c = clips["c" + juce::String (i)];
            c.id = "c" + juce::String (i);
            c.sampleRate = rates[i];
            c.audio = std::make_shared<juce::AudioBuffer<float>> (
                ringing (40000 + 9000 * i, i == 2 ? 1 : 2, 900.0 + 700.0 * i, (uint32_t)i + 5));
            c.cropStart = 300 * i;
        }
        // Fifteen regions with fixed ids. The clip index (t + r) % 3 gives each of the five tracks
        // all three clips in a rotated order, and starts are shifted by a quarter beat per track
        // so tracks do not line up.
        for (int t = 0; t < 5; ++t)
            for (int r = 0; r < 3; ++r)
                model.arrangeRegions.push_back (
                    {"arr-" + juce::String (t * 3 + r), "c" + juce::String ((t + r) % 3), "x", t, r * 1.5 + t * 0.25});
        ArrangeToolEditor editor;
        for (int t : {1, 3})
            for (const auto tool : trackToolOrder)
                setTrackToolOn (model, editor, t, tool, true);
        model.trackMono[2] = true;
        model.trackVolumes[4] = 0.6f;
        model.loopFrom = 1.0;
        model.loopTo = 6.5;
    }

    // The returned function holds this fixture's address and hands out pointers into its map, so
    // the fixture must outlive it. An unknown id gives null.
    ClipLookup lookup() const
    {
        return [this] (const juce::String& id) -> const ClipRecord*
        {
            auto it = clips.find (id);
            return it == clips.end() ? nullptr : &it->second;
        };
    }
};

// Hashes the whole file, so a change in the WAV header fails the pin just as a changed sample
// does.
uint64_t fileHash (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    rig::SampleHash hash;
    hash.addBytes (bytes.getData(), bytes.getSize());
    return hash.value;
}
} // namespace

TEST (ArrangePin, TheLiveRenderSoundsAsBefore)
{
    Fixture f;
    ArrangePlayer engine;
    engine.prepare (48000.0, 512);
    publishArrangement (f.model, f.lookup(), engine);
    engine.start();

    rig::SampleHash hash;
    juce::AudioBuffer<float> out (2, 512);
    float loudest = 0.0f;
    for (int b = 0; b < 600; ++b)
    {
        // Block lengths run from 64 to 512 in a scattered order: b = 12 gives 508, b = 13 gives
        // 96. The top value is exactly what the buffer holds and prepare announced.
        const int n = 64 + (b * 37) % 449;
        out.clear();
        engine.render (out, 0, n, 48000.0, 131.0);
        for (int c = 0; c < 2; ++c)
            hash.add (out.getReadPointer (c), n);
        loudest = std::max (loudest, out.getMagnitude (0, n));
    }
    // The final playhead is part of the pin, so a change in how time advances shows up too.
    hash.add (engine.getPosition());
    // Keeps a silent render from passing as a pinned one.
    EXPECT_GT (loudest, 0.1f);
    EXPECT_EQ (hash.value, 5879098369543411406ull);
}

TEST (ArrangePin, ExportedFilesHoldTheSameBytes)
{
    Fixture f;
    rig::TempFolder temp;
    // The first two cases differ only in the loop switch and expect different bytes, so ignoring
    // the switch would fail one of them.
    const struct
    {
        int target;
        bool looped;
        uint64_t bytes;
    } cases[] = {{-1, true, 18065702607692366606ull},
                 {-1, false, 359453282745165960ull},
                 {2, false, 10074132576515550181ull},
                 {3, false, 7809434007203401086ull}};
    for (const auto& [target, looped, bytes] : cases)
    {
        f.model.arrangeLoop = looped;
        ArrangeRenderRequest request;
        request.target = target;
        request.tempo = 117.0;
        juce::AudioBuffer<float> sound;
        juce::String error;
        ASSERT_TRUE (renderArrangementOffline (f.model, f.lookup(), request, sound, error)) << error;
        const auto file = temp / ("t" + juce::String (target) + (looped ? "l" : "") + ".wav");
        ASSERT_TRUE (writeWavFile (file, sound, 48000.0, 24, {}, error)) << error;
        EXPECT_GT (sound.getMagnitude (0, sound.getNumSamples()), 0.1f);
        EXPECT_EQ (fileHash (file), bytes) << target << " " << looped;
    }
}

TEST (ArrangePin, TheBeatSoundsAsBefore)
{
    LooperBeat model;
    auto& player = model.getPlayer();
    auto beat = std::make_shared<juce::AudioBuffer<float>> (ringing (30011, 2, 1300.0, 9));
    model.setSourceTempo (100);
    model.setBeat (beat, true, true, 0.8f, true);

    rig::SampleHash hash;
    juce::AudioBuffer<float> out (2, 512);
    int silent = 0;
    for (int b = 0; b < 300; ++b)
    {
        // Lengths from 32 to 512, while the tempo below changes with every block between 128 and
        // 134 against a source tempo of 100. Both the block edges and the playback speed keep
        // shifting.
        const int n = 32 + (b * 53) % 481;
        if (b == 200)
            model.setLoop (false);
        out.clear();
        player.render (out, n, 128.0 + (b % 7));
        hash.add (out);
        silent += out.getMagnitude (0, n) == 0.0f ? 1 : 0;
    }
    hash.add ((double)model.getPosition());
    EXPECT_GT (silent, 0) << "with Loop off the beat ends";
    // Loop goes off with 100 blocks left. Had the beat stopped right there, all of them would be
    // silent, so fewer than 100 shows that it still sounds for a while.
    EXPECT_LT (silent, 100);
    EXPECT_EQ (hash.value, 458093252250656122ull);
}
