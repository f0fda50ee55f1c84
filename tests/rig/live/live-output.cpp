/*
 * Gathers what a device callback rendered, through a tap on its output, and measures how closely
 * that sound follows a reference. While attached, the tap is drained by collect() into one stereo
 * buffer and a list of block records; waitForFrames(), neverWaited() and describe() collect first,
 * so they judge up-to-date figures. matchRendered() finds where a part of the reference sits by
 * FFT cross-correlation and leaves the measuring to compareAt(), which calls correlation() once
 * for the whole part and once per window. A lag is the rendered position of reference frame 0, so
 * reference frame r is compared with rendered frame r + lag.
 */
#include "rig/live/live-output.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace rig
{
namespace
{
constexpr int maxRate = 48000;
constexpr int window = 1024;
} // namespace

// The block list gets one entry per 32 frames of room: 40 seconds give 1,920,000 frames and 60,000
// blocks. The scratch buffer takes up to 48000 frames per read.
LiveOutput::LiveOutput (double seconds)
    : outputTap ((int)(seconds * maxRate), (int)(seconds * maxRate / 32)), kept (2, (int)(seconds * maxRate)),
      scratch (2, maxRate)
{
    kept.clear();
    blockScratch.resize (4096);
}

LiveOutput::~LiveOutput()
{
    detach();
}

void LiveOutput::attach (DeviceOutput& output)
{
    detach();
    attachedTo = &output;
    output.setTap (&outputTap);
}

// The output is held by a plain pointer and is called here, so it must still exist when this
// object is detached or destroyed. A second call finds no output and only collects.
void LiveOutput::detach()
{
    if (attachedTo != nullptr)
        attachedTo->setTap (nullptr);
    attachedTo = nullptr;
    // Collected after the tap is taken off the output, so the last frames and blocks it holds are
    // kept too.
    collect();
}

void LiveOutput::collect()
{
    for (;;)
    {
        const int n = outputTap.readFrames (scratch, scratch.getNumSamples());
        if (n < 1)
            break;
        // Once the kept buffer is full, room is 0: later frames are still read out of the tap but
        // discarded, and the collected count stays at the buffer's length.
        const int room = std::min (n, kept.getNumSamples() - collected);
        for (int ch = 0; ch < 2 && room > 0; ++ch)
            kept.copyFrom (ch, collected, scratch, ch, 0, room);
        collected += std::max (room, 0);
    }
    for (;;)
    {
        const int n = outputTap.readBlocks (blockScratch.data(), (int)blockScratch.size());
        if (n < 1)
            break;
        blockList.insert (blockList.end(), blockScratch.begin(), blockScratch.begin() + n);
    }
}

bool LiveOutput::waitForFrames (int64_t frames, int wallLimitMs, const std::function<void()>& between)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (wallLimitMs);
    for (;;)
    {
        collect();
        // Compares the tap's own count, not the collected one, which stops at the buffer's length.
        // The count is checked before the deadline, so frames that arrive just in time still pass.
        if (outputTap.getFramesTapped() >= frames)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The callback takes the place of the sleep, and the deadline is looked at only between
        // its calls, so a slow one can stretch the wait.
        if (between)
            between();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

::testing::AssertionResult LiveOutput::neverWaited()
{
    collect();
    const int waited = outputTap.getWaitedBlocks();
    if (waited == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << waited << " of " << outputTap.getBlocksTapped()
            << " device callbacks waited on the audio thread (gave up the processor of their own accord)";
    int shown = 0;
    // Only callbacks without page faults are detailed, three at the most, so the list can be
    // shorter than the count above. The counter comes last in the condition, so that it advances
    // only for blocks that qualify.
    for (const auto& b : blockList)
        if (b.waits > 0 && b.pageFaults == 0 && shown++ < 3)
            failure << "; at frame " << b.firstFrame << ": " << b.waits << " wait(s), " << b.wallNs / 1000
                    << " us wall, " << b.cpuNs / 1000 << " us CPU, " << b.minorFaults << " pages first touched";
    return failure;
}

juce::String LiveOutput::describe()
{
    collect();
    juce::String text;
    text << outputTap.getBlocksTapped() << " callbacks, " << outputTap.getFramesTapped() << " frames";
    if (blockList.empty())
        return text;
    long preemptions = 0;
    int64_t longestWall = 0, longestCpu = 0;
    double mostBehind = 0.0, leastLag = 1.0e9;
    const auto& first = blockList.front();
    for (const auto& b : blockList)
    {
        preemptions += b.preemptions;
        longestWall = std::max (longestWall, b.wallNs);
        longestCpu = std::max (longestCpu, b.cpuNs);
        // Wall time passed less sound delivered: grows only while the device pulls late.
        const double lag =
            (double)(b.startNs - first.startNs) / 1.0e9 - (double)(b.firstFrame - first.firstFrame) / maxRate;
        // Lateness is measured from the smallest lag so far. With 480-frame blocks at 48 kHz, a
        // third block starting at 35 ms instead of 20 ms has a lag of 15 ms, and against a least
        // lag of 0 counts as 15 ms late.
        leastLag = std::min (leastLag, lag);
        mostBehind = std::max (mostBehind, lag - leastLag);
    }
    text << " of " << first.frames << "; " << preemptions << " preemptions, " << outputTap.getPagedBlocks()
         << " callbacks paged; longest callback " << longestWall / 1000 << " us wall, " << longestCpu / 1000
         << " us CPU; the device pulled up to " << (int)(mostBehind * 1000) << " ms late";
    if (outputTap.getFramesDropped() > 0 || outputTap.getBlocksDropped() > 0)
        text << "; the tap dropped " << outputTap.getFramesDropped() << " frames";
    return text;
}

juce::String RenderedMatch::describe() const
{
    juce::String text;
    text << "lag " << lag << ", correlation " << juce::String (correlation, 5) << ", gain " << juce::String (gain, 3)
         << ", worst window at " << worstWindowAt << ": correlation " << juce::String (worstWindow, 4) << ", gain "
         << juce::String (worstWindowGain, 3);
    return text;
}

// The mean is not removed, and the level does not affect the result: {1, 0} against {0.5, 0} gives
// correlation 1 and gain 0.5. The gain has no sign, so inverted polarity shows only as a negative
// correlation. The tiny constants avoid a division by zero, so silence on either side yields
// correlation 0.
double correlation (const float* a, const float* b, int n, double* gain)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        xy += (double)a[i] * b[i];
        xx += (double)a[i] * a[i];
        yy += (double)b[i] * b[i];
    }
    if (gain != nullptr)
        *gain = std::sqrt (yy / (xx + 1e-20));
    return xy / std::sqrt (xx * yy + 1e-20);
}

RenderedMatch compareAt (const juce::AudioBuffer<float>& reference, int from, int n,
                         const juce::AudioBuffer<float>& rendered, int renderedFrames, int lag, int channel)
{
    RenderedMatch match;
    match.lag = lag;
    if (lag < 0 || from < 0 || n < 1 || from + n > reference.getNumSamples() || lag + from + n > renderedFrames ||
        channel >= reference.getNumChannels() || channel >= rendered.getNumChannels())
    {
        match.lag = -1;
        // The field starts at 1.0, which would read as a perfect match, so a failed comparison
        // sets it to 0.
        match.worstWindow = 0.0;
        return match;
    }
    const float* ref = reference.getReadPointer (channel);
    const float* out = rendered.getReadPointer (channel) + lag;
    match.correlation = correlation (ref + from, out + from, n, &match.gain);
    // Windows do not overlap, and a short remainder gets none: 2500 frames make two windows, and
    // the last 452 count only in the whole-part correlation.
    for (int start = from; start + window <= from + n; start += window)
    {
        // Near-silent reference windows are passed over, as their correlation says little. If
        // every window is that quiet, worstWindowAt stays -1 and worstWindow stays 1.0.
        if (reference.getRMSLevel (channel, start, window) < 1.0e-3f)
            continue;
        double gain = 0.0;
        const double c = correlation (ref + start, out + start, window, &gain);
        if (c < match.worstWindow || match.worstWindowAt < 0)
        {
            match.worstWindow = c;
            match.worstWindowAt = start;
            match.worstWindowGain = gain;
        }
    }
    return match;
}

RenderedMatch matchRendered (const juce::AudioBuffer<float>& reference, int from, int n,
                             const juce::AudioBuffer<float>& rendered, int renderedFrames, int channel)
{
    if (from < 0 || n < 1 || from + n > reference.getNumSamples() || renderedFrames < n ||
        channel >= reference.getNumChannels() || channel >= rendered.getNumChannels())
        return compareAt (reference, from, n, rendered, renderedFrames, -1, channel);

    // Cross-correlation through the FFT: the rendered output against the reference part.
    int order = 1;
    // The FFT correlates in a circle, so the size must cover both lengths or the ends would wrap
    // onto each other: 96000 + 48000 frames need 262144.
    while ((1 << order) < renderedFrames + n)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> a ((size_t)size * 2, 0.0f), b ((size_t)size * 2, 0.0f);
    std::copy_n (rendered.getReadPointer (channel), renderedFrames, a.data());
    std::copy_n (reference.getReadPointer (channel, from), n, b.data());
    fft.performRealOnlyForwardTransform (a.data());
    fft.performRealOnlyForwardTransform (b.data());
    for (int k = 0; k < size; ++k)
    {
        const float ar = a[(size_t)(2 * k)], ai = a[(size_t)(2 * k + 1)];
        // Negating the imaginary part conjugates the reference spectrum, which makes the product a
        // correlation rather than a convolution.
        const float br = b[(size_t)(2 * k)], bi = -b[(size_t)(2 * k + 1)];
        a[(size_t)(2 * k)] = ar * br - ai * bi;
        a[(size_t)(2 * k + 1)] = ar * bi + ai * br;
    }
    fft.performRealOnlyInverseTransform (a.data());

    int best = -1;
    float bestValue = 0.0f;
    // Here k is where the part's first frame would sit, and the lag is k - from: a part from frame
    // 1000 found at 1500 has lag 500. Positions before `from` are left out because compareAt()
    // refuses a negative lag.
    for (int k = 0; k + n <= renderedFrames; ++k)
        if (k - from >= 0 && (best < 0 || a[(size_t)k] > bestValue))
        {
            best = k;
            bestValue = a[(size_t)k];
        }
    return compareAt (reference, from, n, rendered, renderedFrames, best < 0 ? -1 : best - from, channel);
}
} // namespace rig
