#include "audio/looper-beat.h"
#include "audio/metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Click
{
    int start = 0, length = 0, crossings = 0;
};

// Renders `total` samples in random block sizes and finds each click (a run of sound).
std::vector<Click> renderClicks (Metronome& m, int total, ClickReference& ref, std::vector<float>* samples = nullptr)
{
    std::vector<float> out ((size_t)total, 0.0f);
    juce::AudioBuffer<float> block (2, 777);
    std::mt19937 random (3);
    std::uniform_int_distribution<int> size (1, 777);
    for (int pos = 0; pos < total;)
    {
        const int n = std::min (size (random), total - pos);
        block.clear();
        m.render (block, 0, n, 48000.0, ref);
        for (int i = 0; i < n; ++i)
            out[(size_t)(pos + i)] = block.getSample (0, i);
        BeatClock::step (n, 48000.0, m.getTempo());
        pos += n;
    }
    std::vector<Click> clicks;
    for (int i = 0; i < total; ++i)
    {
        if (out[(size_t)i] == 0.0f && (i + 1 >= total || out[(size_t)i + 1] == 0.0f))
            continue;
        if (!clicks.empty() && i < clicks.back().start + 2000)
            continue;
        Click c;
        c.start = i;
        int last = i;
        for (int k = i; k < std::min (total, i + 2000); ++k)
            if (out[(size_t)k] != 0.0f)
                last = k;
        c.length = last - i + 1;
        for (int k = i + 1; k <= last; ++k)
            if ((out[(size_t)k - 1] < 0.0f) != (out[(size_t)k] < 0.0f))
                ++c.crossings;
        clicks.push_back (c);
    }
    if (samples != nullptr)
        *samples = std::move (out);
    return clicks;
}

// Click pitch from zero crossings over its 18 ms: 1568 Hz gives about 56, 880 Hz about 32.
bool isAccent (const Click& c)
{
    return c.crossings > 44;
}
} // namespace

TEST (Metronome, ClicksEveryBeatWithAccentsAt120Bpm)
{
    BeatClock::runningMask().store (0);
    ClickReference ref;
    Metronome m;
    m.setOn (true, 120.0);
    const auto clicks = renderClicks (m, 48000 * 4 + 1000, ref);
    ASSERT_EQ (clicks.size(), 9u);
    for (size_t i = 0; i < clicks.size(); ++i)
    {
        // The first sample of a click is sin(0) = 0, so sound starts one sample in.
        EXPECT_NEAR (clicks[i].start, (int)i * 24000 + 1, 1) << i;
        EXPECT_NEAR (clicks[i].length, 864, 2);
        EXPECT_EQ (isAccent (clicks[i]), i % 4 == 0) << i << " crossings " << clicks[i].crossings;
    }
    m.setOn (false, 120.0);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    m.render (block, 0, 64, 48000.0, ref);
    EXPECT_EQ (BeatClock::runningMask().load() & BeatClock::metronomeBit, 0);
}

TEST (Metronome, CountInPlaysOneBarBeforeBeatZero)
{
    BeatClock::runningMask().store (0);
    ClickReference ref;
    Metronome m;
    m.setTempo (120.0);
    m.requestCountIn();
    juce::AudioBuffer<float> block (2, 1000);
    block.clear();
    m.render (block, 0, 1000, 48000.0, ref);
    EXPECT_NEAR (BeatClock::beats().load(), -4.0, 1e-9);
    EXPECT_TRUE (m.isCountInRunning());
    EXPECT_EQ (m.countInBeatsLeft(), 4);
    EXPECT_GT (block.getMagnitude (0, 0, 1000), 0.0f); // beat -4 sounds at once
    int crossings = 0;
    for (int i = 1; i < 864; ++i)
        crossings += (block.getSample (0, i - 1) < 0.0f) != (block.getSample (0, i) < 0.0f);
    EXPECT_GT (crossings, 44); // and it is the accent
    BeatClock::step (1000, 48000.0, 120.0);

    std::vector<float> samples;
    const auto clicks = renderClicks (m, 4 * 24000 - 1000 - 10, ref, &samples);
    EXPECT_TRUE (m.isCountInRunning());
    EXPECT_EQ (clicks.size(), 3u); // beats -3 .. -1 (beat -4 sounded in the first block)
    for (const auto& c : clicks)
        EXPECT_FALSE (isAccent (c));

    block.clear();
    m.render (block, 0, 16, 48000.0, ref); // reaches beat 0
    EXPECT_FALSE (m.isCountInRunning());
    EXPECT_TRUE (m.takeCountInFinished());
    EXPECT_FALSE (m.takeCountInFinished());
    EXPECT_NEAR (BeatClock::beats().load(), -4.0 + (4 * 24000 - 10) / 24000.0, 1e-6); // before this block's step
}

TEST (Metronome, TimeSignatureClamps)
{
    struct Case
    {
        int beats, unit, wantBeats, wantUnit;
    };
    for (const auto& c : {Case{0, 4, 1, 4}, Case{13, 8, 12, 8}, Case{3, 3, 3, 4}, Case{7, 16, 7, 16}, Case{4, 2, 4, 2}})
    {
        Metronome m;
        m.setTimeSignature (c.beats, c.unit);
        EXPECT_EQ (m.getBeatsPerBar(), c.wantBeats);
        EXPECT_EQ (m.getBeatUnit(), c.wantUnit);
    }
}

// With the when-recording switch on, the metronome clicks while any kind of take runs, whatever its
// own switch, and stops when the take ends; switched off, the on switch rules again.
TEST (Metronome, WhenRecordingClicksWhileAnyKindOfTakeRuns)
{
    for (const auto kind : {Recording::take, Recording::looper, Recording::drums, Recording::pianoRoll})
    {
        SCOPED_TRACE ((int)kind);
        BeatClock::runningMask().store (0);
        ClickReference ref;
        Metronome m;
        m.setOn (false, 120.0);
        m.setWhenRecording (true);
        EXPECT_TRUE (renderClicks (m, 48000, ref).empty());
        Recording::set (kind, true);
        EXPECT_EQ (renderClicks (m, 48000, ref).size(), 2u);
        Recording::set (kind, false);
        EXPECT_TRUE (renderClicks (m, 48000, ref).empty());
        m.setOn (true, 120.0);
        m.setWhenRecording (false);
        EXPECT_EQ (renderClicks (m, 24000, ref).size(), 1u);
        m.setOn (false, 120.0);
    }
}

TEST (Metronome, StartingWhileAnotherClockRunsKeepsTheGrid)
{
    BeatClock::runningMask().store (BeatClock::sequencerBit);
    BeatClock::beats().store (10.25);
    ClickReference ref;
    Metronome m;
    m.setOn (true, 120.0);
    const auto clicks = renderClicks (m, 24000, ref);
    ASSERT_FALSE (clicks.empty());
    EXPECT_NEAR (clicks[0].start, 18000 + 1, 2); // beat 11 is 0.75 beat away
    EXPECT_GT (BeatClock::beats().load(), 10.9);
    BeatClock::runningMask().store (0);
}

TEST (Metronome, ClickReferenceCopiesWhatItAdds)
{
    BeatClock::runningMask().store (0);
    ClickReference ref;
    ref.arm();
    Metronome m;
    m.setOn (true, 120.0);
    std::vector<float> samples;
    renderClicks (m, 30000, ref, &samples);
    EXPECT_EQ (ref.written.load(), 30000);
    EXPECT_EQ (ref.ackGeneration.load(), ref.generation.load());
    EXPECT_EQ (ref.clickSerial.load(), 2);
    EXPECT_EQ (ref.clickLength.load(), 864);
    for (int i = 0; i < 30000; i += 7)
        ASSERT_EQ (ref.ring[(size_t)i], samples[(size_t)i]) << i;
}

TEST (LooperBeat, SpeedFollowsTempoAndLoopOffStops)
{
    LooperBeat model;
    auto& player = model.getPlayer();
    auto beat = std::make_shared<juce::AudioBuffer<float>> (1, 1000);
    for (int i = 0; i < 1000; ++i)
        beat->setSample (0, i, (float)i / 1000.0f);
    model.setSourceTempo (120);
    model.setBeat (beat, true, false, 1.0f, true);
    EXPECT_TRUE (model.isPlaying()) << "as asked, before the audio thread has seen it";

    juce::AudioBuffer<float> out (2, 400);
    out.clear();
    player.render (out, 400, 240.0); // twice the source tempo: twice as fast
    EXPECT_NEAR (out.getSample (0, 100), 0.2f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 100), 0.2f, 1e-6); // a mono beat feeds both channels
    EXPECT_EQ (model.getPosition(), 800);
    out.clear();
    player.render (out, 400, 240.0);
    EXPECT_FALSE (model.isPlaying());
    EXPECT_EQ (out.getSample (0, 150), 0.0f);

    // Play after the end starts again from the beginning; Pause keeps the place.
    model.setPlaying (true);
    EXPECT_EQ (model.getPosition(), 0);
    out.clear();
    player.render (out, 100, 120.0);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    model.setPlaying (false);
    player.render (out, 100, 120.0);
    model.setPlaying (true);
    EXPECT_EQ (model.getPosition(), 100);

    // A beat twice as long keeps the musical position.
    const auto before = model.getPosition();
    auto longer = std::make_shared<juce::AudioBuffer<float>> (1, 2000);
    longer->clear();
    model.setBeat (longer, true, true, 1.0f, false);
    EXPECT_EQ (model.getPosition(), before * 2);
    const long held = beat.use_count();
    out.clear();
    player.render (out, 16, 120.0);
    EXPECT_EQ (beat.use_count(), held) << "the render lets the old beat go but frees nothing";
    EXPECT_GE (player.collectRetired(), 1);
    EXPECT_EQ (beat.use_count(), 1) << "the old beat is freed on this thread";
}

namespace
{
// A count-in at 100 BPM in 4/4 with the metronome off, rendered in device blocks of 512 samples
// from sample 0: beat 0 falls on sample 4 x 28800. `during` runs on the message thread's side
// between blocks with the position and the metronome, and the first sample of every click
// after that is kept.
std::vector<int64_t> countInClicks (const std::function<void (int64_t position, Metronome&)>& during, int64_t total)
{
    BeatClock::runningMask().store (0);
    BeatClock::beats().store (0.0);
    ClickReference ref;
    Metronome m;
    m.setTempo (100.0);
    m.requestCountIn();
    juce::AudioBuffer<float> block (2, 512);
    std::vector<int64_t> starts;
    bool sounding = false;
    for (int64_t pos = 0; pos < total; pos += 512)
    {
        during (pos, m);
        block.clear();
        m.render (block, 0, 512, 48000.0, ref);
        for (int i = 0; i < 512; ++i)
        {
            const bool now = block.getSample (0, i) != 0.0f;
            if (now && !sounding && (starts.empty() || pos + i > starts.back() + 2000))
                starts.push_back (pos + i);
            sounding = now || (sounding && i + 1 < 512 && block.getSample (0, i + 1) != 0.0f);
        }
        BeatClock::step (512, 48000.0, 100.0);
    }
    return starts;
}
} // namespace

// What starts on the grid in the count-in's last beat (the piano roll's and the drum rack's
// recordings, a display refresh after its click) starts on beat 0 itself; a metronome switched
// on for that recording goes on from the count-in's clicks, so the first beat after the
// count-in comes 600 ms after its last click.
TEST (Metronome, WhatStartsInTheCountInsLastBeatStartsOnBeatZero)
{
    constexpr int64_t beatZero = 4 * 28800, beat = 28800, step = 7200; // 100 BPM, a sixteenth
    const int64_t poll = 854;                                          // a display refresh: 17.8 ms
    int64_t lastBeatSeen = -1, startedAt = -1;
    double startWait = 0.0;
    int64_t startIndex = -99;
    const auto clicks = countInClicks (
        [&] (int64_t pos, Metronome& m)
        {
            if (lastBeatSeen < 0 && m.countInBeatsLeft() == 1)
                lastBeatSeen = pos;
            if (lastBeatSeen >= 0 && startedAt < 0 && pos >= lastBeatSeen + poll)
            {
                startedAt = pos;
                BeatClock::runningMask().fetch_or (BeatClock::sequencerBit);
                BeatClock::nextGridStart (0.25, 48000.0, 100.0, startIndex, startWait);
                m.setOn (true, 100.0); // as the roll's recording switches it on
            }
        },
        beatZero + 3 * beat);
    ASSERT_GE (startedAt, 0);
    EXPECT_EQ (startIndex, 0);
    EXPECT_NEAR ((double)startedAt + startWait, (double)beatZero, 1.0);
    // Four count-in clicks, then beats 0, 1 and 2 on the same grid (a click's first sample is
    // its sine's zero).
    ASSERT_GE (clicks.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ (clicks[i], (int64_t)i * beat + 1) << "click " << i;
    BeatClock::runningMask().store (0);

    // Started a refresh after the count-in ended: the start keeps the grid, its first step at once
    // and the next one a sixteenth after beat 0.
    int64_t lateIndex = -99;
    double lateWait = 0.0;
    countInClicks (
        [&] (int64_t pos, Metronome&)
        {
            if (lateIndex == -99 && pos >= beatZero + poll)
            {
                BeatClock::nextGridStart (0.25, 48000.0, 100.0, lateIndex, lateWait);
                EXPECT_NEAR ((double)pos + lateWait, (double)beatZero, 1.0);
                EXPECT_NEAR ((double)pos + lateWait + step, (double)(beatZero + step), 1.0);
            }
        },
        beatZero + beat);
    EXPECT_EQ (lateIndex, 0);
    EXPECT_LT (lateWait, 0.0);
    BeatClock::runningMask().store (0);
}
