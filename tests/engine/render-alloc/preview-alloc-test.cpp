#include "audio/output-stage.h"
#include "engine/clip-preview-player.h"
#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "rig/message-loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace
{
ClipRecord toneClip (const juce::String& id, double rate, int frames, float hz)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Tone " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = rate;
    clip.channels = 2;
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float v = 0.3f * std::sin (juce::MathConstants<float>::twoPi * hz * (float)i / (float)rate);
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    return clip;
}
} // namespace

// The lock counter sees what a blocking lock is made of, on flagged threads only, and not a try.
TEST (PreviewPlaybackRealtime, LockCounterSeesBlockingLocksOnFlaggedThreadsOnly)
{
    juce::CriticalSection section;
    std::mutex mutex;
    juce::SpinLock spin;
    const long before = lockCount::blockingLocks();
    {
        const juce::ScopedLock unflagged (section);
    }
    EXPECT_EQ (lockCount::blockingLocks(), before);
    {
        const lockCount::CountingScope flagged;
        {
            const juce::ScopedTryLock tried (section);
            const juce::SpinLock::ScopedTryLockType spinTried (spin);
        }
        EXPECT_EQ (lockCount::blockingLocks(), before);
        {
            const juce::ScopedLock locked (section);
        }
        {
            const std::lock_guard<std::mutex> locked (mutex);
        }
    }
    EXPECT_EQ (lockCount::blockingLocks(), before + 2);
}

// The preview as the program plays it: the preview player loads clips into the stage the way the
// window does, while a stand-in device thread pulls blocks. The message thread starts, seeks,
// loops, retunes, pauses and replaces the preview the whole time (each load a new sound handed
// over); the pulling thread must neither allocate, free nor wait on a lock.
TEST (PreviewPlaybackRealtime, NeitherAllocatesNorWaitsOnALockWhilePreviewing)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OutputStage stage;
    juce::ThreadPool renderPool (1);
    ClipPreviewPlayer player (stage, renderPool); // made before the device prepares the stage, as the engine does
    stage.prepareToPlay (512, 48000.0);

    ClipRecord clips[] = {toneClip ("long", 48000.0, 48000, 220.0f), toneClip ("short", 48000.0, 4800, 440.0f),
                          toneClip ("other rate", 44100.0, 22050, 330.0f)};
    clips[2].loop = true;

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0}, soundingBlocks{0};
    long allocations = -1, frees = -1, locks = -1;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            std::mt19937 random (5);
            std::uniform_int_distribution<int> size (32, 512);
            const long allocationsBefore = rig::alloc::thisThreadAllocations();
            const long freesBefore = rig::alloc::thisThreadFrees();
            const long locksBefore = lockCount::blockingLocks();
            {
                const rig::alloc::CountingScope countAllocations;
                const lockCount::CountingScope countLocks;
                while (running.load())
                {
                    juce::AudioSourceChannelInfo info (&block, 0, size (random));
                    stage.getNextAudioBlock (info);
                    if (block.getMagnitude (0, info.numSamples) > 0.01f)
                        soundingBlocks.fetch_add (1);
                    blocks.fetch_add (1);
                    std::this_thread::yield();
                }
            }
            allocations = rig::alloc::thisThreadAllocations() - allocationsBefore;
            frees = rig::alloc::thisThreadFrees() - freesBefore;
            locks = lockCount::blockingLocks() - locksBefore;
        });

    // Lets the pulling thread run some blocks (bounded, so a stuck thread fails the checks below).
    const auto letItPlay = [&] (int count)
    {
        const long until = blocks.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (blocks.load() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    };

    for (int round = 0; round < 24; ++round)
    {
        auto& clip = clips[round % 3];
        clip.pitch = round % 4 == 3 ? 7 : 0;
        ASSERT_TRUE (player.load (clip, round % 2 == 0 ? 0.0 : 0.05, true, 48000.0).isEmpty());
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return !player.isRendering(); }));
        letItPlay (20);
        player.jumpTo (0.02 * (double)(round % 5)); // a crossfaded seek while it plays
        letItPlay (10);
        player.setLooping (round % 2 == 0);
        letItPlay (30); // the short clip runs out or wraps
        clip.pitch = round % 4 == 3 ? 0 : -5;
        player.applyPitch (clip);
        letItPlay (10);
        player.pause();
        letItPlay (5);
        player.resume();
        letItPlay (10);
        player.checkEnd();
        if (round % 6 == 5)
            player.stop();
        stage.drainRetired();
    }
    player.stop();
    letItPlay (10);
    running = false;
    audio.join();
    stage.drainRetired();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0) << "the audio thread waited on a lock the message thread takes";
    EXPECT_GT (soundingBlocks.load(), 200); // the preview was heard, not skipped
}
