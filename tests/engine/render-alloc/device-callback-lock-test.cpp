#include "engine/engine.h"
#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "rig/offline-device.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

// The device's one callback, as the engine wires it, on an offline device: every block renders the
// output stage (a tone clip's preview here) without waiting on a lock the message thread may hold,
// and without allocating.
TEST (DeviceCallbackRealtime, ABlockTakesNoBlockingLockAndAllocatesNothing)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    rig::OfflineDevice device (48000.0, 256);
    device.withInput = true;
    device.start (&engine.connectOutput());

    auto tone = makeSharedBuffer (2, 48000);
    for (int i = 0; i < tone->getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone->setSample (c, i, 0.25f * std::sin ((float)i * 0.05f));
    engine.getOutputStage().setPreviewSource (tone, 48000.0);
    engine.getOutputStage().startPreview();

    const long locksBefore = lockCount::blockingLocks();
    const long allocationsBefore = rig::alloc::allocations();
    float loudest = 0.0f;
    {
        const lockCount::CountingScope audioThreadLocks;
        const rig::alloc::CountingScope audioThreadAllocations;
        for (int i = 0; i < 100; ++i)
        {
            device.pull (256);
            loudest = std::max (loudest, device.getOutput().getMagnitude (0, 0, 256));
        }
    }
    EXPECT_EQ (lockCount::blockingLocks() - locksBefore, 0);
    EXPECT_EQ (rig::alloc::allocations() - allocationsBefore, 0);
    EXPECT_GT (loudest, 0.2f) << "the stage's preview reached the device";

    device.stop();
    engine.removeAudioOutput();
}
