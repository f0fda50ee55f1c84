#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// One unit of an offline render: made for one sound and its settings, then fed the sound's
// blocks of `block` frames in order, from the first.
class OfflineStage
{
public:
    static constexpr int block = 4096;

    virtual ~OfflineStage() = default;

    // Renders frames [start, start + n) of b in place; n is `block` for all but the last block.
    // A stage with a lookahead writes latency() frames behind instead, so it must be the last
    // of its chain.
    virtual void run (juce::AudioBuffer<float>& b, int start, int n) = 0;

    // After the last block: a stage with a lookahead writes the frames it still holds.
    virtual void finish (juce::AudioBuffer<float>&) {}

    virtual int latency() const noexcept { return 0; }
};

using OfflineStages = std::vector<std::unique_ptr<OfflineStage>>;

// Runs stages over the whole of a buffer, block by block. Each stage meets the same blocks it
// would meet alone, so the result is the one of running them one after another. A long sound
// gets a thread for each stage, each a few blocks behind the stage before it, so the render
// takes about the time of its slowest stage, while its caller may already read the frames
// that are done (an encoder writing them out). The first stage runs at most readAhead blocks
// past the frames the caller last waited for, so a render read as it goes has only that much
// of the sound in flight however long it is. Null stages are skipped.
class OfflinePipeline
{
public:
    static constexpr int readAhead = 64;

    OfflinePipeline (juce::AudioBuffer<float>& buffer, OfflineStages stages);
    // A pipeline not finished (its reader gave up) stops its stages at their next block.
    ~OfflinePipeline();

    // Returns once frames [0, end) are final (every stage is done with them).
    void waitUntilDone (int end);

    // Waits for the whole render.
    void finish();

private:
    struct Progress
    {
        std::mutex mutex;
        std::condition_variable advanced;
        int blocks = 0;
    };

    void runStage (size_t s);
    // Lets the first stage run to the end, whatever the caller waited for.
    void freeReader();

    juce::AudioBuffer<float>& b;
    OfflineStages stages;
    std::vector<Progress> progress;
    std::vector<std::thread> threads;
    int blocks = 0, latency = 0;
    bool finished = false;
    std::atomic<bool> cancelled{false};
    unsigned int callerModes = 0;
    // The blocks the caller waited for last, and whether the first stage may run on freely.
    std::mutex readerMutex;
    std::condition_variable readerMoved;
    int readerBlocks = 0;
    bool readerFree = false;
};

void runOfflineStages (juce::AudioBuffer<float>& b, OfflineStages stages);
void runOfflineStage (juce::AudioBuffer<float>& b, std::unique_ptr<OfflineStage> stage);

// A stage of a unit that runs each block as it comes: run (unit, b, start, n).
template <typename Unit, typename Run>
std::unique_ptr<OfflineStage> makeOfflineStage (std::unique_ptr<Unit> unit, Run run)
{
    struct Stage : OfflineStage
    {
        Stage (std::unique_ptr<Unit> u, Run r) : unit (std::move (u)), runBlock (std::move (r)) {}
        void run (juce::AudioBuffer<float>& b, int start, int n) override { runBlock (*unit, b, start, n); }
        std::unique_ptr<Unit> unit;
        Run runBlock;
    };
    return std::make_unique<Stage> (std::move (unit), std::move (run));
}

// The first stage of a render into a buffer of its own: each block copied from the source,
// channel c from the source's channel c (its last one past its count).
std::unique_ptr<OfflineStage> makeCopyStage (const juce::AudioBuffer<float>& source);
