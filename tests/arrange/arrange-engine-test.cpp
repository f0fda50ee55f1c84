/*
 * Checks that the arrangement sounds the same played live and rendered offline, and that edits
 * reach the player safely. A model and a clip lookup are turned into a snapshot of region slots,
 * which publishArrangement hands to the ArrangePlayer; its next render takes the snapshot and
 * gives the old one back to be freed by collectRetired. The offline render works from the same
 * model and lookup without a player, so the two results can be compared. The last test covers the
 * shared beat clock.
 */
#include "arrange/arrange-render.h"
#include "audio/metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace
{
// Clips by id, for the lookups of the hand-over and the offline render.
struct Clips
{
    std::map<juce::String, ClipRecord> byId;

    // Adding an id again replaces its audio but keeps the record, crop included. The returned
    // reference stays valid as more clips are added, because map nodes do not move.
    ClipRecord& add (const juce::String& id, juce::AudioBuffer<float> audio, double rate = 48000.0)
    {
        auto& c = byId[id];
        c.id = id;
        c.name = id;
        c.sampleRate = rate;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        return c;
    }

    ClipLookup lookup() const
    {
        // Holds the address of this object, so Clips must outlive the lookup and whatever keeps
        // it. An unknown id gives null.
        return [this] (const juce::String& id) -> const ClipRecord*
        {
            auto it = byId.find (id);
            return it == byId.end() ? nullptr : &it->second;
        };
    }
};

// A stereo sound whose samples tell where they come from: left a slow sine, right another.
juce::AudioBuffer<float> tone (int frames, float level = 0.5f)
{
    juce::AudioBuffer<float> b (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Each channel has its own frequency, so swapped channels or a wrong read position would
        // lower the correlation.
        b.setSample (0, i, level * (float)std::sin (i * 0.013));
        b.setSample (1, i, level * (float)std::sin (i * 0.021 + 0.4));
    }
    return b;
}

ArrangeRegion region (const juce::String& clip, int track, double beat)
{
    return {newArrangeRegionId(), clip, clip, track, beat};
}

double correlation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int frames)
{
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < frames; ++i)
    {
        const double x = a.getSample (channel, i), y = b.getSample (channel, i);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // The result ignores overall level, so a gain error does not show here. If either side is
    // silent it is 0, which fails the tests instead of dividing by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt (aa * bb) : 0.0;
}

// The player played block by block from beat 0 for as many frames as the buffer holds.
juce::AudioBuffer<float> playRealTime (ArrangePlayer& engine, int frames, double tempo, int block = 512)
{
    juce::AudioBuffer<float> out (2, frames);
    out.clear();
    engine.setPosition (0.0);
    engine.start();
    // The last block is cut to the frames that remain, so any length can be asked for.
    for (int done = 0; done < frames; done += block)
        engine.render (out, done, std::min (block, frames - done), 48000.0, tempo);
    return out;
}
} // namespace

TEST (ArrangeHandOver, TakesAtMost128SlotsAnd16ATrack)
{
    Clips clips;
    clips.add ("c", tone (4800));
    clips.add ("slow", tone (4800), 800.0);
    ArrangeModel m;
    for (int i = 0; i < 17; ++i)
        m.arrangeRegions.push_back (region ("c", 2, i));
    m.arrangeRegions.push_back (region ("slow", 0, 0));
    m.arrangeRegions.push_back (region ("gone", 0, 0));

    std::array<ArrangeRegionSlot, ArrangeSnapshot::maxRegions> slots;
    // Of 19 regions 16 get a slot: the 17th on track 2, the clip at a rate of 800 and the id with
    // no clip are left out.
    EXPECT_EQ (buildRegionSlots (m, clips.lookup(), slots), 16);
    EXPECT_EQ (slots[0].cropEnd, 4800);
    // 4800 frames at 48000 Hz.
    EXPECT_NEAR (slots[0].lengthSeconds, 0.1, 1e-12);

    m.arrangeRegions.clear();
    // Spread over eight tracks, 128 regions fill each to its 16, so the last two are over both
    // limits. The slots keep the model's order, as the last start beat shows.
    for (int i = 0; i < 130; ++i)
        m.arrangeRegions.push_back (region ("c", i % 8, i));
    std::array<ArrangeRegionSlot, ArrangeSnapshot::maxRegions> more;
    EXPECT_EQ (buildRegionSlots (m, clips.lookup(), more), 128);
    EXPECT_EQ (more[127].startBeat, 127.0);

    // Crop rule: start clamped into the clip, end after it.
    auto& cropped = clips.add ("crop", tone (1000));
    int s = 0, e = 0;
    cropped.cropStart = 5000;
    cropped.cropEnd = 10;
    arrangeCropRange (cropped, s, e);
    // A start of 5000 in 1000 frames becomes the last frame, 999. The end of 10 would then lie
    // before it and is raised to 1000, so at least one frame is left.
    EXPECT_EQ (s, 999);
    EXPECT_EQ (e, 1000);

    // Track 1 is both muted and soloed and must stay silent: mute wins over solo, and with a solo
    // set only track 3 plays.
    m.trackMute[1] = true;
    m.trackSolo[1] = m.trackSolo[3] = true;
    // A loop end that is negative or not a number becomes 0 in the snapshot, so the audio side
    // never sees it.
    m.loopFrom = -4.0;
    m.loopTo = NAN;
    const auto copy = makeArrangeSnapshot (m, clips.lookup());
    EXPECT_EQ (copy->slotCount, 128);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (copy->plays[(size_t)t], t == 3) << t;
    EXPECT_EQ (copy->loopFrom, 0.0);
    EXPECT_EQ (copy->loopTo, 0.0);

    ArrangePlayer player;
    m.trackVolumes[4] = 1.9953f;
    publishArrangement (m, clips.lookup(), player);
    EXPECT_FLOAT_EQ (player.getTrackGain (4), 1.9953f);
    // Gains above 2 are held at 2, and one that is not a number becomes 1.
    const float loud[8] = {2.5f, 1, 1, 1, 1, 1, 1, NAN};
    player.setTrackGains (loud);
    EXPECT_EQ (player.getTrackGain (0), 2.0f);
    EXPECT_EQ (player.getTrackGain (7), 1.0f);

    // The player's snapshot keeps a deleted clip's audio alive until the audio thread lets it go
    // and the message thread collects it: never freed by the render itself.
    const auto audio = clips.byId["c"].audio;
    juce::AudioBuffer<float> out (2, 64);
    // This render takes the first snapshot; only from here does the player's audio side hold it.
    player.render (out, 0, 64, 48000.0, 120.0);
    const long held = audio.use_count();
    m.arrangeRegions.clear();
    publishArrangement (m, clips.lookup(), player);
    EXPECT_EQ (audio.use_count(), held) << "not taken yet: the reader still holds the old snapshot";
    player.render (out, 0, 64, 48000.0, 120.0);
    EXPECT_EQ (audio.use_count(), held) << "let go by the render, freed by nobody yet";
    EXPECT_EQ (player.snapshotsWaitingToBeFreed(), 1);
    // Frees the one retired snapshot, and with it the slots' shares in the clip's audio.
    EXPECT_EQ (player.collectRetired(), 1);
    EXPECT_LT (audio.use_count(), held);
}

TEST (ArrangeRealTime, SilentWhileStoppedAndAdvancesWhilePlaying)
{
    Clips clips;
    clips.add ("c", tone (48000));
    ArrangeModel m;
    m.arrangeRegions.push_back (region ("c", 0, 0));
    ArrangePlayer engine;
    publishArrangement (m, clips.lookup(), engine);

    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    // Not started yet: a stopped player adds no sound, shows no peak and stays at beat 0.
    engine.render (out, 0, 512, 48000.0, 120.0);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (engine.getTrackPeak (0), 0.0f);
    EXPECT_EQ (engine.getPosition(), 0.0);

    engine.start();
    engine.render (out, 0, 512, 48000.0, 120.0);
    // At 120 BPM one beat is 24000 frames, so 512 frames move the position by about 0.0213 beats.
    EXPECT_NEAR (engine.getPosition(), 512 * 120.0 / 60.0 / 48000.0, 1e-12);
    EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
    // The track peak is the louder of the two channels. Only this track plays, at unity gain, so
    // it equals the output's.
    EXPECT_NEAR (engine.getTrackPeak (0), std::max (out.getMagnitude (0, 0, 512), out.getMagnitude (1, 0, 512)), 1e-6);
    EXPECT_EQ (engine.getTrackPeak (1), 0.0f);

    // A published copy is what the next block plays; until then the block plays the one it holds.
    m.trackMute[0] = true;
    publishArrangement (m, clips.lookup(), engine);
    out.clear();
    engine.render (out, 0, 512, 48000.0, 120.0);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    m.trackMute[0] = false;
    publishArrangement (m, clips.lookup(), engine);
    // More than one block, to show that the player keeps playing a snapshot it has taken when no
    // newer one arrives.
    for (int b = 0; b < 3; ++b)
    {
        out.clear();
        engine.render (out, 0, 512, 48000.0, 120.0);
        EXPECT_GT (out.getMagnitude (0, 512), 0.0f) << b;
    }

    EXPECT_TRUE (engine.stop());
    EXPECT_EQ (engine.getPosition(), 0.0);
}

TEST (ArrangeRealTime, LoopWrapsInsideTheBlock)
{
    // A ramp: each sample holds its own frame index, so the output shows where it reads.
    juce::AudioBuffer<float> ramp (1, 96000);
    // Scaled to stay below 1; the checks multiply by 96000 to get the frame index back.
    for (int i = 0; i < 96000; ++i)
        ramp.setSample (0, i, (float)i / 96000.0f);
    Clips clips;
    clips.add ("ramp", std::move (ramp));
    ArrangeModel m;
    m.arrangeRegions.push_back (region ("ramp", 0, 0));
    // Setting the two ends is enough, since a new model has its loop switched on.
    m.loopFrom = 1.0;
    m.loopTo = 2.0; // at 120 BPM: frames 24000 to 48000
    ArrangePlayer engine;
    publishArrangement (m, clips.lookup(), engine);

    const double beatsPerFrame = 120.0 / 60.0 / 48000.0;
    // Starts 100 frames before the loop end, so the wrap falls inside the 512-frame block and 412
    // frames are left after it.
    engine.setPosition (2.0 - 100 * beatsPerFrame);
    engine.start();
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    engine.render (out, 0, 512, 48000.0, 120.0);
    EXPECT_NEAR (engine.getPosition(), 1.0 + 412 * beatsPerFrame, 1e-9);
    // Output frame 99 is the last before the wrap, frame 100 the first of the loop, and frame 511
    // is 411 frames further, at 24411.
    EXPECT_NEAR (out.getSample (0, 99) * 96000.0f, 47999.0f, 1.5f);
    EXPECT_NEAR (out.getSample (0, 100) * 96000.0f, 24000.0f, 1.5f);
    EXPECT_NEAR (out.getSample (0, 511) * 96000.0f, 24411.0f, 1.5f);
}

TEST (ArrangeRealTime, MatchesTheOfflineRenderWithToolsOn)
{
    Clips clips;
    clips.add ("a", tone (96000, 0.4f));
    clips.add ("b", tone (60000, 0.3f));
    ArrangeModel m;
    m.arrangeRegions.push_back (region ("a", 0, 0));
    m.arrangeRegions.push_back (region ("b", 1, 2));
    m.arrangeRegions.push_back (region ("a", 2, 1.5));
    m.trackMono[1] = true;
    m.trackVolumes[2] = 0.5f;
    ArrangeToolEditor editor;
    auto& t0 = m.trackTools[0];
    setTrackToolOn (m, editor, 0, ChainDevice::eq, true);
    t0.eq.bands[3].db = 6.0f;
    setTrackToolOn (m, editor, 0, ChainDevice::drive, true);
    setTrackToolOn (m, editor, 1, ChainDevice::dynamics, true);
    m.trackTools[1].comp.compThreshold = -30.0f;

    ArrangeRenderRequest request;
    request.tempo = 120.0;
    juce::AudioBuffer<float> offline;
    juce::String error;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, offline, error));
    // The last region ends at beat 5.5, so the four-bar minimum sets the length: 16 beats of 24000
    // frames.
    ASSERT_EQ (offline.getNumSamples(), 16 * 24000); // four bars of 4/4

    ArrangePlayer engine;
    publishArrangement (m, clips.lookup(), engine);
    // The same tempo as the request and the same length, so frame i of one is frame i of the
    // other.
    const auto live = playRealTime (engine, offline.getNumSamples(), 120.0);
    EXPECT_GT (correlation (offline, live, 0, offline.getNumSamples()), 0.999);
    EXPECT_GT (correlation (offline, live, 1, offline.getNumSamples()), 0.999);
}

TEST (ArrangeOffline, LengthChannelsAndTracks)
{
    Clips clips;
    clips.add ("ten", tone (480000));
    clips.add ("short", tone (12000)); // a quarter second: half a beat at 120 BPM
    ArrangeModel m;
    m.arrangeRegions.push_back (region ("ten", 0, 0));
    ArrangeRenderRequest request;
    juce::AudioBuffer<float> out;
    juce::String error;

    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_EQ (out.getNumSamples(), 480000); // 20 beats, past the four-bar floor
    EXPECT_EQ (out.getNumChannels(), 2);

    m.arrangeRegions = {region ("short", 3, 4.5)};
    double g = 0, e = 0;
    arrangeRenderRange (m, clips.lookup(), request, g, e);
    // The region ends at beat 5, and the four-bar minimum raises that to 16. The next one ends at
    // 39.5 + 0.5 = 40, past the minimum, and nothing is added.
    EXPECT_EQ (e, 16.0);
    m.arrangeRegions = {region ("short", 3, 39.5)};
    arrangeRenderRange (m, clips.lookup(), request, g, e);
    EXPECT_EQ (e, 40.0);

    // The loop: only the range, and a region before it plays only its part after the start.
    m.arrangeRegions = {region ("ten", 0, 6)};
    m.loopFrom = 8;
    m.loopTo = 12;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_EQ (out.getNumSamples(), 4 * 24000);
    // The region began two beats before the loop, so the first frame heard is 2 * 24000 = 48000
    // frames into the clip.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), clips.byId["ten"].audio->getSample (0, 48000));
    m.arrangeLoop = false;
    arrangeRenderRange (m, clips.lookup(), request, g, e);
    // With the loop off its ends are ignored and the render begins at beat 0 again.
    EXPECT_EQ (g, 0.0);

    // A mono track alone is one channel; a muted track still exports alone but not in the mix.
    m.trackMono[0] = true;
    request.target = 0;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_EQ (out.getNumChannels(), 1);
    m.trackMono[0] = false;
    m.trackMute[0] = true;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.1f);
    // A target of -1 asks for the mix of all tracks, where the mute does count.
    request.target = -1;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    m.trackMute[0] = false;
    // Unlike mute, the track's volume applies to a track exported alone.
    m.trackVolumes[0] = 0.0f;
    request.target = 0;
    ASSERT_TRUE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    // Still true with the volume at 0: the question is whether the track has a region with audio,
    // not whether it can be heard.
    EXPECT_TRUE (arrangementHasAudio (m, clips.lookup(), 0));
    EXPECT_FALSE (arrangementHasAudio (m, clips.lookup(), 1));
}

TEST (ArrangeOffline, RefusesARenderLongerThanTheCap)
{
    Clips clips;
    clips.add ("c", tone (4800));
    ArrangeModel m;
    m.arrangeRegions.push_back (region ("c", 0, 90000.0)); // 750 minutes at 120 BPM
    ArrangeRenderRequest request;
    juce::AudioBuffer<float> out;
    juce::String error;
    EXPECT_FALSE (renderArrangementOffline (m, clips.lookup(), request, out, error));
    EXPECT_TRUE (error.startsWith ("The arrangement is longer than 30 minutes."));
    // A refused render leaves the buffer empty, so the caller has to look at the result and the
    // error text.
    EXPECT_EQ (out.getNumSamples(), 0);
}

TEST (ArrangePlayer, PreparesEveryTrackAndKeepsTheLargerWorkBuffer)
{
    ArrangePlayer engine;
    EXPECT_EQ (engine.getWorkBufferSize(), 8192);
    EXPECT_EQ (engine.getTrackGain (3), 1.0f);
    engine.prepare (44100.0, 16001);
    // 16001 is rounded up to a multiple of four. The smaller request that follows changes the rate
    // but does not shrink the buffer.
    EXPECT_EQ (engine.getWorkBufferSize(), 16004);
    engine.prepare (96000.0, 512);
    EXPECT_EQ (engine.getWorkBufferSize(), 16004);
    EXPECT_EQ (engine.getSampleRate(), 96000.0);
    // A rate of 500 is not accepted and 48000 is used instead. That is the rate the units below
    // are made at.
    engine.prepare (500.0, 0);
    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    // A track's large units are made at the prepared rate when its tools first switch them on.
    EXPECT_EQ (engine.getTrackChain (0).getFx(), nullptr);
    auto tools = std::make_unique<ArrangeSnapshot>();
    tools->tracks[7].arp.on = true;
    tools->tracks[0].fx.reverb.on = true;
    // Publishing makes the units, before any render, so the audio thread does not have to allocate
    // them. Each track gets only what its own tools need: track 0 has effects but no arp ring, and
    // track 3 has neither.
    engine.publish (std::move (tools));
    EXPECT_EQ (engine.getTrackChain (7).getArpGate().ringLength, 96008);
    ASSERT_NE (engine.getTrackChain (0).getFx(), nullptr);
    EXPECT_TRUE (engine.getTrackChain (0).getFx()->isPrepared());
    EXPECT_EQ (engine.getTrackChain (0).getArpGate().ringLength, 0);
    EXPECT_EQ (engine.getTrackChain (3).getFx(), nullptr);
}

// A point passed less than 35 ms ago is the start, and its wait is the time since (negative), so
// what starts there keeps the grid.
TEST (GridStart, FindsTheNextPointFromTheSharedClock)
{
    struct Case
    {
        double clock, grid, tempo;
        int64_t index;
        double wait;
    };
    // At 4.1 beats the next quarter-beat point is number 17, at 4.25: 0.15 beats is 0.075 s or
    // 3600 frames. At 4.01 the point at 4.0 passed 5 ms ago, so it is still the start, 240 frames
    // back. A grid of 0 gives the same result as 0.25 here, and a tempo of 0 gives no wait.
    for (const auto& c : {Case{4.1, 0.25, 120.0, 17, 3600.0}, Case{4.01, 0.25, 120.0, 16, -240.0},
                          Case{4.1, 0.0, 120.0, 17, 3600.0}, Case{4.1, 0.25, 0.0, 17, 0.0}})
    {
        BeatClock::beats().store (c.clock);
        int64_t index = -1;
        double wait = -1;
        BeatClock::nextGridStart (c.grid, 48000.0, c.tempo, index, wait);
        EXPECT_EQ (index, c.index) << c.clock;
        EXPECT_NEAR (wait, c.wait, 1e-6) << c.clock;
    }
    // The clock is shared by the whole process, so it is set back for the tests that run after
    // this one.
    BeatClock::beats().store (0.0);
}
