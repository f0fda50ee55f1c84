// Real-time scheduling for the device's thread: asked for within the soft limit, read back from
// the kernel, and never asked for where the engine did not ask (a test's offline device).
#include "audio/device-callback.h"
#include "audio/realtime-priority.h"
#include "rig/offline-device.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
struct Silence : juce::AudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { info.clearActiveBufferRegion(); }
};

// The calling thread's policy and priority as the kernel holds them.
std::pair<int, int> kernelPolicy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam (pthread_self(), &policy, &param);
    return {policy, param.sched_priority};
}

// Starts the output on an offline device, pulls two blocks on a thread of its own and returns
// the outcome the output reports beside the policy that thread ended with.
std::pair<RealtimePriority::Outcome, std::pair<int, int>> pullOnAThread (bool ask)
{
    Silence silence;
    InputTap tap;
    DeviceOutput output (silence, tap);
    if (ask)
        output.askForRealtimeScheduling();
    rig::OfflineDevice device;
    device.open ({}, 3, 48000.0, 512);
    device.start (&output);
    std::pair<int, int> policy;
    std::thread audio (
        [&]
        {
            device.pull (512);
            device.pull (512);
            policy = kernelPolicy();
        });
    audio.join();
    const auto outcome = output.getRealtimeOutcome();
    device.stop();
    return {outcome, policy};
}
} // namespace

TEST (RealtimePriority, ThePriorityStaysWithinTheLimit)
{
    const struct
    {
        int limit;
        bool privileged;
        int expected;
    } cases[] = {{-1, false, RealtimePriority::wantedPriority},
                 {0, false, 0},
                 {5, false, 5},
                 {99, false, RealtimePriority::wantedPriority},
                 {0, true, RealtimePriority::wantedPriority}};
    for (const auto& c : cases)
        EXPECT_EQ (RealtimePriority::priorityWithin (c.limit, c.privileged), c.expected)
            << "limit " << c.limit << (c.privileged ? " as root" : "");
}

TEST (RealtimePriority, TheDeviceThreadReportsWhatTheKernelGranted)
{
    const auto [outcome, policy] = pullOnAThread (true);
    if (outcome.granted)
    {
        EXPECT_EQ (policy.first, SCHED_FIFO);
        EXPECT_EQ (policy.second, outcome.priority);
        EXPECT_TRUE (RealtimePriority::describe (outcome).endsWith ("priority " + juce::String (outcome.priority)));
    }
    else
    {
        EXPECT_NE (policy.first, SCHED_FIFO);
        EXPECT_NE (outcome.error, 0);
        EXPECT_TRUE (RealtimePriority::describe (outcome).contains ("refused"));
    }

    const auto [unasked, unaskedPolicy] = pullOnAThread (false);
    EXPECT_FALSE (unasked.granted);
    EXPECT_NE (unaskedPolicy.first, SCHED_FIFO) << "a device the engine did not ask for stays at normal priority";
}
