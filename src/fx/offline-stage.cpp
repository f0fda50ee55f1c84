#include "fx/offline-stage.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
// How far one stage has come, in whole blocks, told to the stage after it in steps of
// `publishEvery` blocks so the threads wake rarely.
struct Progress
{
    std::mutex mutex;
    std::condition_variable advanced;
    int blocks = 0;
};

constexpr int publishEvery = 8;

// The thread's floating-point modes (denormals flushed or not, rounding), to give a worker
// the same arithmetic as the thread that asked for the render.
struct FpModes
{
#if defined(__SSE__)
    unsigned int csr = _mm_getcsr();
    void apply() const noexcept
    {
        _mm_setcsr (csr);
    }
#else
    void apply() const noexcept {}
#endif
};

void runInOrder (juce::AudioBuffer<float>& b, const std::vector<OfflineStage*>& stages)
{
    const int n = b.getNumSamples();
    for (int start = 0; start < n; start += OfflineStage::block)
    {
        const int m = std::min (OfflineStage::block, n - start);
        for (auto* stage : stages)
            stage->run (b, start, m);
    }
}

// Each stage on a thread of its own, a block behind the stage before it: the stages still
// meet the same blocks in the same order, so the sound is the same to the last bit, in about
// the time of the slowest stage alone. The threads take the caller's floating-point modes.
void runAsPipeline (juce::AudioBuffer<float>& b, const std::vector<OfflineStage*>& stages)
{
    const int n = b.getNumSamples();
    const int blocks = (n + OfflineStage::block - 1) / OfflineStage::block;
    std::vector<Progress> progress (stages.size());
    const FpModes callerModes;

    const auto runStage = [&] (size_t s)
    {
        callerModes.apply();
        int available = s == 0 ? blocks : 0;
        for (int k = 0; k < blocks; ++k)
        {
            if (k >= available)
            {
                auto& before = progress[s - 1];
                std::unique_lock<std::mutex> lock (before.mutex);
                before.advanced.wait (lock, [&] { return before.blocks > k; });
                available = before.blocks;
            }
            const int start = k * OfflineStage::block;
            stages[s]->run (b, start, std::min (OfflineStage::block, n - start));
            if ((k + 1) % publishEvery == 0 || k + 1 == blocks)
            {
                {
                    std::lock_guard<std::mutex> lock (progress[s].mutex);
                    progress[s].blocks = k + 1;
                }
                progress[s].advanced.notify_all();
            }
        }
    };

    std::vector<std::thread> threads;
    std::vector<size_t> onCaller{0};
    for (size_t s = 1; s < stages.size(); ++s)
    {
        try
        {
            threads.emplace_back (runStage, s);
        }
        catch (const std::system_error&)
        {
            onCaller.push_back (s); // no thread to be had: the caller runs it in its turn
        }
    }
    for (const size_t s : onCaller)
        runStage (s);
    for (auto& t : threads)
        t.join();
}
} // namespace

void runOfflineStages (juce::AudioBuffer<float>& b, const OfflineStages& stages)
{
    std::vector<OfflineStage*> live;
    for (const auto& stage : stages)
        if (stage != nullptr)
            live.push_back (stage.get());
    const int blocks = (b.getNumSamples() + OfflineStage::block - 1) / OfflineStage::block;
    if (live.size() > 1 && blocks >= 4 * publishEvery && std::thread::hardware_concurrency() > 1)
        runAsPipeline (b, live);
    else
        runInOrder (b, live);
    for (auto* stage : live)
        stage->finish (b);
}

void runOfflineStage (juce::AudioBuffer<float>& b, std::unique_ptr<OfflineStage> stage)
{
    if (stage == nullptr)
        return;
    OfflineStages stages;
    stages.push_back (std::move (stage));
    runOfflineStages (b, stages);
}
