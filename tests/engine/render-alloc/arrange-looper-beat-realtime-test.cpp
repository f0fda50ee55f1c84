// The arrangement, the looper and its beat playing through the device callback on an audio thread
// of its own, while the message thread edits all three at a panel's pace (60 per second): no
// block waits on a lock or allocates, and none of the three falls silent while it sounds.
#include "app/test-folders.h"
#include "device-pace.h"
#include "engine/engine.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

SharedAudioBuffer tone (float step, int frames, float level)
{
    auto b = makeSharedBuffer (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            b->setSample (c, i, level * std::sin ((float)i * step));
    return b;
}
} // namespace

TEST (ArrangeLooperBeatRealtime, EditsAtAPanelsPaceNeitherBlockNorAllocateNorSilence)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    useTestFolders (temp.get());
    getLibraryFolder().createDirectory();
    Engine engine (temp / "audio-device.xml");
    rig::OfflineDevice device (rate, blockSize);
    device.start (&engine.connectOutput());
    auto& stage = engine.getOutputStage();
    auto& arrangement = engine.getArrangement();
    auto& looper = engine.getLooper();
    auto& beat = stage.getLooperBeat();

    // A two-second tone clip on every track; track 0 is never muted and runs five tools.
    std::map<juce::String, ClipRecord> clips;
    auto& clip = clips["tone"];
    clip.id = "tone";
    clip.sampleRate = rate;
    clip.audio = tone (0.05f, 96000, 0.3f);
    arrangement.setClipLookup (
        [&clips] (const juce::String& id) -> const ClipRecord*
        {
            auto it = clips.find (id);
            return it == clips.end() ? nullptr : &it->second;
        });
    for (int t = 0; t < ArrangementEngine::numTracks; ++t)
        ASSERT_TRUE (arrangement.addRegion ({"arr-" + juce::String (t), "tone", "tone", t, 0.0}));
    ArrangeToolEditor editor;
    for (const auto tool :
         {ChainDevice::eq, ChainDevice::fx, ChainDevice::dynamics, ChainDevice::limiter, ChainDevice::drive})
        arrangement.setTrackToolOn (editor, 0, tool, true);
    arrangement.setLoopRange (0.0, 4.0, true);
    arrangement.play();

    // The beat loops; the looper's first layer records what plays, then plays.
    beat.setBeat (tone (0.02f, 24000, 0.4f), true, true, 0.8f, true);
    looper.setWaitForSound (false);
    ASSERT_TRUE (looper.armLayer (4800));
    for (int i = 0; i < 200 && looper.getLayerCount() < 1; ++i)
        device.pull (blockSize);
    ASSERT_EQ (looper.getLayerCount(), 1);
    ASSERT_EQ (looper.getState(), LooperEngine::playingState);

    SilenceTally arranged, looped, beaten;
    RealtimeCounts counts;
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            // Blocks at the device's pace for four seconds.
            counts = pullAtDevicePace (device, rate, blockSize, 4.0,
                                       [&]
                                       {
                                           float trackPeak = 0.0f;
                                           for (int t = 0; t < ArrangementEngine::numTracks; ++t)
                                               trackPeak = std::max (trackPeak, arrangement.getTrackPeak (t));
                                           arranged.add (trackPeak);
                                           looped.add (looper.getPeak());
                                           beaten.add (beat.getPeak());
                                       });
            done = true;
        });

    int layersRecorded = 0;
    for (int i = 0; !done.load(); ++i)
    {
        // The arrangement: mutes on the other tracks, a mono switch and a solo on track 0, a
        // knob of the open tool dragged and let go, a region dragged and dropped, the loop moved.
        arrangement.toggleTrackMute (1 + i % 7);
        if (i % 5 == 0)
            arrangement.toggleTrackMono (0);
        if (i % 11 == 0)
            arrangement.toggleTrackSolo (0);
        arrangement.setTrackToolValue (editor, 2, 0.2f + 0.6f * (float)(i % 20) / 20.0f);
        if (i % 20 == 19)
            arrangement.saveArrangement();
        arrangement.moveRegion ("arr-3", 3, (double)(i % 4), i % 4 == 3);
        if (i % 9 == 0)
            arrangement.setLoopRange (0.0, i % 18 == 0 ? 2.0 : 4.0, true);
        arrangement.setTrackVolume (5, 0.5f + 0.01f * (float)(i % 50), i % 50 == 0);

        // The looper: the first layer's mute left alone, an overdub recorded and taken out again.
        if (looper.getLayerCount() > 1 && i % 3 == 0)
            looper.toggleLayerMuted (1);
        if (i % 40 == 0 && looper.armLayer (4800))
            ++layersRecorded;
        if (i % 40 == 30)
            juce::ignoreUnused (looper.removeNewestLayer());
        juce::ignoreUnused (looper.getState(), looper.getPositionFraction());

        // The beat: its level dragged, a new beat now and then, kept where it stands.
        beat.setLevel (0.3f + 0.7f * (float)(i % 30) / 30.0f);
        if (i % 25 == 24)
            beat.setBeat (tone (0.02f + 0.001f * (float)(i % 7), 24000, 0.4f), true, true, 0.8f, false);
        juce::ignoreUnused (beat.isPlaying(), beat.getPosition());

        juce::MessageManager::getInstance()->runDispatchLoopUntil (16); // and the retired snapshots freed
    }
    audio.join();

    EXPECT_EQ (counts.locks, 0) << "blocking locks on the audio thread";
    EXPECT_EQ (counts.allocations, 0) << "allocations on the audio thread";
    EXPECT_GT (layersRecorded, 2);
    for (const auto& [name, tally] :
         {std::pair{"arrangement", arranged}, std::pair{"looper", looped}, std::pair{"beat", beaten}})
    {
        EXPECT_GT (tally.blocks, 700) << name;
        EXPECT_EQ (tally.silent, 0) << name << ": silent blocks, " << tally.where();
    }

    device.stop();
    engine.removeAudioOutput();
    setFolderBases (platform::systemFolderBases());
}
