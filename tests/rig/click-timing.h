#pragma once

#include "audio/click-reference.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

// Click timing against the program's own clock. The metronome copies every frame it renders into
// the shared click reference, and notes where it was when the reference was armed, so the
// clicks' positions in frames rendered by the output stage are exact whatever the machine's load; a recording of the
// null sink adds the sound server's path and any underrun. Tests check the beat on the first and use the second only to
// see that the clicks arrived, reporting how far the recording path stretched and why.
namespace rig
{
// First sample of every click: a sample above the threshold after at least `gap` quiet samples.
inline std::vector<int> clickStarts (const float* samples, int count, float threshold, int gap)
{
    std::vector<int> starts;
    int lastLoud = -gap - 1;
    for (int i = 0; i < count; ++i)
    {
        if (std::abs (samples[i]) <= threshold)
            continue;
        if (i - lastLoud > gap)
            starts.push_back (i);
        lastLoud = i;
    }
    return starts;
}

inline std::vector<double> clickGaps (const std::vector<int>& starts, double rate)
{
    std::vector<double> gaps;
    for (size_t i = 1; i < starts.size(); ++i)
        gaps.push_back ((starts[i] - starts[i - 1]) / rate);
    return gaps;
}

inline double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// The clicks as the output stage rendered them, frame by frame.
class RenderedClicks
{
public:
    RenderedClicks() : reference (ClickReference::shared()) {}

    // Before the metronome starts: the next rendered block is frame 0.
    void arm()
    {
        reference.arm();
        started = std::chrono::steady_clock::now();
    }

    // After the metronome stopped (the device may still be running).
    void stop()
    {
        elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        const bool taken = reference.ackGeneration.load() == reference.generation.load();
        const int64_t end = reference.written.load(), start = taken ? reference.generationStart.load() : end;
        frames = end - start;
        const auto kept = (int)std::min<int64_t> (frames, ClickReference::ringSize);
        rendered.resize ((size_t)kept);
        for (int i = 0; i < kept; ++i)
            rendered[(size_t)i] = reference.ring[(size_t)((end - kept + i) % ClickReference::ringSize)];
        firstFrame = frames - kept;
    }

    // Frames the stage rendered between arm() and stop(), and the wall-clock time that took.
    int64_t getFramesRendered() const noexcept { return frames; }
    double getElapsedSeconds() const noexcept { return elapsed; }

    // The rendered frames kept (the last ring's worth), as one channel.
    juce::AudioBuffer<float> getRendered() const
    {
        juce::AudioBuffer<float> buffer (1, (int)rendered.size());
        if (!rendered.empty())
            buffer.copyFrom (0, 0, rendered.data(), (int)rendered.size());
        return buffer;
    }

    std::vector<int> clickStarts (float threshold, int gap) const
    {
        auto starts = rig::clickStarts (rendered.data(), (int)rendered.size(), threshold, gap);
        for (auto& s : starts)
            s += (int)firstFrame;
        return starts;
    }

    // Frames the stage fell behind the wall clock by, less what a device buffer or two holds:
    // above 0 means the device asked for audio late or the stage rendered too slowly.
    int64_t framesBehind (double rate, int slack) const noexcept { return (int64_t)(elapsed * rate) - frames - slack; }

private:
    ClickReference& reference;
    std::chrono::steady_clock::time_point started;
    double elapsed = 0.0;
    int64_t frames = 0, firstFrame = 0;
    std::vector<float> rendered;
};

// One sentence on what the recording of the sink shows beside the program's clock.
inline juce::String describeRecordingPath (double recordedBeat, double beat, int deviceXruns, int64_t framesBehind,
                                           double rate)
{
    juce::String text;
    text << "recorded beat " << juce::String (recordedBeat, 4) << " s against " << juce::String (beat, 4)
         << " s rendered; the device reported " << deviceXruns << " underrun" << (deviceXruns == 1 ? "" : "s");
    if (framesBehind > 0)
        text << "; the output fell " << juce::String (framesBehind / rate, 3) << " s behind the wall clock";
    return text;
}
} // namespace rig
