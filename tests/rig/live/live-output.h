#pragma once

#include "audio/device-callback.h"
#include "audio/output-tap.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

// Live-audio tests judge what the program rendered, read from the device callback's tap on the
// program's own clock, against an offline render. A busy machine may make the device pull late
// or preempt the audio thread; neither changes those frames, so neither fails a test. A wait on
// the audio thread inside the callback (a lock, a sleep, a read) is the program's fault on any
// machine, and fails the test.
namespace rig
{
class LiveOutput
{
public:
    // Room for this much of the output (two channels at up to 48 kHz) and its blocks.
    explicit LiveOutput (double seconds = 40.0);
    ~LiveOutput();

    // Before the device runs, and after the callback is off the device (the manager has removed
    // it or the device stopped): the tap must not go while a callback may still use it.
    void attach (DeviceOutput& output);
    void detach();

    // Moves what the tap holds into what is kept here.
    void collect();

    // Collects until the device has pulled this many frames since attach(), calling `between` (if
    // set) in the gaps; false when it has not after wallLimitMs: the device was late, the machine
    // busy. The program's own progress, not the wall clock, decides how long a test plays.
    bool waitForFrames (int64_t frames, int wallLimitMs = 60000, const std::function<void()>& between = {});

    // What the callback handed the device so far (two channels, framesCollected() frames).
    const juce::AudioBuffer<float>& rendered() const noexcept { return kept; }
    int framesCollected() const noexcept { return collected; }
    const std::vector<OutputTap::Block>& blocks() const noexcept { return blockList; }
    OutputTap& tap() noexcept { return outputTap; }

    // Passes when no callback waited; otherwise the figures of the waits.
    ::testing::AssertionResult neverWaited();

    // The figures of the run, for a skip's reason or a note: blocks, preemptions, how late the
    // device pulled, the longest callback.
    juce::String describe();

private:
    OutputTap outputTap;
    DeviceOutput* attachedTo = nullptr;
    juce::AudioBuffer<float> kept, scratch;
    int collected = 0;
    std::vector<OutputTap::Block> blockList, blockScratch;
};

// How a part of an offline render sits in the rendered output.
struct RenderedMatch
{
    int lag = -1;             // where reference frame 0 sits in the rendered output; -1: not found
    double correlation = 0.0; // over the whole compared part
    double gain = 0.0;        // rendered level over the reference's
    double worstWindow = 1.0; // the lowest correlation of a window of 1024 frames with sound in it
    int worstWindowAt = -1;   // that window's first reference frame
    double worstWindowGain = 1.0;

    juce::String describe() const;
};

// Aligns reference frames [from, from + n) of one channel with the rendered output by the best
// cross-correlation over every lag, then compares them as a whole and window by window, so a
// block lost anywhere in the part shows as one bad window.
RenderedMatch matchRendered (const juce::AudioBuffer<float>& reference, int from, int n,
                             const juce::AudioBuffer<float>& rendered, int renderedFrames, int channel = 0);

// The same, at a lag already known (another channel of the same output).
RenderedMatch compareAt (const juce::AudioBuffer<float>& reference, int from, int n,
                         const juce::AudioBuffer<float>& rendered, int renderedFrames, int lag, int channel);

double correlation (const float* a, const float* b, int n, double* gain = nullptr);
} // namespace rig
