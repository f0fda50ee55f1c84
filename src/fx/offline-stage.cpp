/*
 * Renders a buffer through a chain of stages, with a thread per stage when the sound is long
 * enough and cores allow, otherwise wholly inside the constructor. Each stage publishes its
 * finished blocks in its Progress, where the next stage waits for them and the caller waits on the
 * last. In the other direction, readerBlocks holds the first stage to the reader's pace. The
 * finished flag belongs to the calling thread; stage threads look at cancelled instead.
 */
#include "fx/offline-stage.h"

#include "platform/process-info.h"

#include <system_error>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
// How far a stage has come is told to the stage after it in steps of this many blocks, so
// the threads wake rarely.
constexpr int publishEvery = 8;

// The thread's floating-point modes (denormals flushed or not, rounding), so every stage's
// thread does the arithmetic of the thread that asked for the render.
unsigned int currentFpModes() noexcept
{
#if defined(__SSE__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void applyFpModes ([[maybe_unused]] unsigned int modes) noexcept
{
#if defined(__SSE__)
    _mm_setcsr (modes);
#endif
}

// Keeps only a reference, so the source must outlive the render, and it needs at least as many
// frames as the target.
class CopyStage : public OfflineStage
{
public:
    explicit CopyStage (const juce::AudioBuffer<float>& sourceToUse) : source (sourceToUse) {}

    void run (juce::AudioBuffer<float>& b, int start, int n) override
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.copyFrom (c, start, source, std::min (c, source.getNumChannels() - 1), start, n);
    }

private:
    const juce::AudioBuffer<float>& source;
};
} // namespace

OfflinePipeline::OfflinePipeline (juce::AudioBuffer<float>& buffer, OfflineStages stagesToRun)
    : b (buffer), callerModes (currentFpModes())
{
    for (auto& stage : stagesToRun)
        if (stage != nullptr)
        {
            latency += stage->latency();
            stages.push_back (std::move (stage));
        }
    // Rounds up: 10000 frames make 3 blocks, the last of 1808 frames.
    blocks = (b.getNumSamples() + OfflineStage::block - 1) / OfflineStage::block;
    // Made at full size in one go, because a Progress holds a mutex and cannot be moved by a
    // growing vector.
    progress = std::vector<Progress> (stages.size());

    const bool threaded = stages.size() > 1 && blocks >= 4 * publishEvery && platform::usableCores() > 1;
    for (size_t s = 0; threaded && s < stages.size(); ++s)
    {
        try
        {
            threads.emplace_back ([this, s] { runStage (s); });
        }
        catch (const std::system_error&)
        {
            break; // no more threads to be had: finish() runs the rest here
        }
    }
    if (threads.empty())
        finish();
}

OfflinePipeline::~OfflinePipeline()
{
    if (finished)
        return;
    cancelled = true;
    freeReader();
    // Taking each mutex before notifying means a stage between testing cancelled and falling
    // asleep cannot miss the wake-up.
    for (auto& p : progress)
    {
        const std::lock_guard<std::mutex> lock (p.mutex);
        p.advanced.notify_all();
    }
    for (auto& t : threads)
        t.join();
}

void OfflinePipeline::runStage (size_t s)
{
    applyFpModes (callerModes);
    const int n = b.getNumSamples();
    int available = s == 0 ? blocks : 0;
    for (int k = 0; k < blocks && !cancelled; ++k)
    {
        // available remembers the last published count, so the lock is taken again only once those
        // blocks are used up.
        if (k >= available)
        {
            auto& before = progress[s - 1];
            std::unique_lock<std::mutex> lock (before.mutex);
            before.advanced.wait (lock, [&] { return before.blocks > k || cancelled; });
            if (cancelled)
                return;
            available = before.blocks;
        }
        if (s == 0)
        {
            // With readerBlocks at 0, blocks 0 to 63 run before the first wait. readAhead must
            // stay above publishEvery, or the count a reader waits for might never be published.
            std::unique_lock<std::mutex> lock (readerMutex);
            readerMoved.wait (lock, [&] { return readerFree || cancelled || k < readerBlocks + readAhead; });
            if (cancelled)
                return;
        }
        const int start = k * OfflineStage::block;
        stages[s]->run (b, start, std::min (OfflineStage::block, n - start));
        // The final block is published even off the step, or the next stage would wait forever: 35
        // blocks are told as 8, 16, 24, 32, 35.
        if ((k + 1) % publishEvery == 0 || k + 1 == blocks)
        {
            {
                std::lock_guard<std::mutex> lock (progress[s].mutex);
                progress[s].blocks = k + 1;
            }
            progress[s].advanced.notify_all();
        }
    }
}

void OfflinePipeline::waitUntilDone (int end)
{
    if (finished || stages.empty())
        return;
    if (threads.size() < stages.size())
        return finish(); // a stage without a thread of its own runs only there
    // The last stage's lookahead holds its last frames until finish() writes them.
    const int n = b.getNumSamples();
    // The last stage writes latency frames behind, so more input is needed: end = 8192 with a
    // latency of 512 takes 3 blocks, not 2.
    const int blocksNeeded = (std::min (n, end + latency) + OfflineStage::block - 1) / OfflineStage::block;
    if (end > n - latency || blocksNeeded >= blocks)
        return finish();
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        readerBlocks = std::max (readerBlocks, blocksNeeded);
    }
    readerMoved.notify_all();
    auto& last = progress.back();
    std::unique_lock<std::mutex> lock (last.mutex);
    last.advanced.wait (lock, [&] { return last.blocks >= blocksNeeded; });
}

void OfflinePipeline::finish()
{
    if (finished)
        return;
    finished = true;
    // Must precede the joins, as the first stage could otherwise sleep at its read-ahead limit for
    // good.
    freeReader();
    // Stages that got no thread run here, in order, after those that did.
    applyFpModes (callerModes);
    for (size_t s = threads.size(); s < stages.size(); ++s)
        runStage (s);
    for (auto& t : threads)
        t.join();
    // Held frames are written only after all threads have ended, so nothing else touches the
    // buffer.
    for (auto& stage : stages)
        stage->finish (b);
}

void OfflinePipeline::freeReader()
{
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        readerFree = true;
    }
    readerMoved.notify_all();
}

void runOfflineStages (juce::AudioBuffer<float>& b, OfflineStages stages)
{
    // If the constructor already ran everything, this finish() returns at once.
    OfflinePipeline (b, std::move (stages)).finish();
}

// A single stage never gets a thread, so it runs on the calling one.
void runOfflineStage (juce::AudioBuffer<float>& b, std::unique_ptr<OfflineStage> stage)
{
    OfflineStages stages;
    stages.push_back (std::move (stage));
    runOfflineStages (b, std::move (stages));
}

std::unique_ptr<OfflineStage> makeCopyStage (const juce::AudioBuffer<float>& source)
{
    return std::make_unique<CopyStage> (source);
}
