#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform
{
// How an encoder takes its sound: in blocks of blockFrames, queuedBlocks of them in flight
// to an encoding thread of its own (threaded), the caller's thread preparing the next block
// meanwhile. shouldStop, when set, is asked before each block; a stop ends the encode as a
// failure ("The export was stopped"). prepareBlock, when set, is called on the caller's
// thread with each block's frames, in order, just before they are read from the sound: it may
// still write those frames of the sound (the last stage of a render, run while the encoder
// works on the block before).
struct EncodeOptions
{
    int blockFrames = 65536;
    int queuedBlocks = 3;
    bool threaded = true;
    // How many encoders a writer that can split its stream runs at once (FLAC, at the levels
    // whose frames stand alone, to the same bytes); 0 leaves it to the machine's cores.
    int encoders = 0;
    std::function<bool()> shouldStop;
    std::function<void (int start, int frames)> prepareBlock;
};

// Large blocks handed, in order, from the thread that fills them to a worker that consumes
// them (an encoder), so the next block is made while the last one is encoded. The blocks are
// made once up front and go round: the filler waits while every block is in the worker's
// hands, the worker sleeps while there is nothing to do; nobody spins. When the worker's
// consume fails, next() gives null from then on and finish() reports the failure. Not
// threaded (or when no thread can be started), each block is consumed as it is submitted, on
// the caller's thread.
template <typename Block> class BlockPipeline
{
public:
    using Consume = std::function<bool (Block&)>;

    BlockPipeline (std::vector<Block> blocksToUse, Consume consumeBlock, bool threaded = true)
        : blocks (std::move (blocksToUse)), consume (std::move (consumeBlock))
    {
        for (size_t i = 0; i < blocks.size(); ++i)
            freeSlots.push_back (i);
        if (threaded && blocks.size() > 1)
        {
            try
            {
                worker = std::thread ([this] { work(); });
            }
            catch (const std::system_error&)
            {
                // no thread to be had: encode inline
            }
        }
    }

    ~BlockPipeline() { stop(); }

    // A block to fill, or null once the consumer failed (or the pipeline was finished).
    Block* next()
    {
        if (!worker.joinable())
            return failed || closed || blocks.empty() ? nullptr : &blocks.front();
        std::unique_lock<std::mutex> lock (mutex);
        freed.wait (lock, [this] { return !freeSlots.empty() || failed; });
        if (failed || closed)
            return nullptr;
        const size_t slot = freeSlots.front();
        freeSlots.pop_front();
        return &blocks[slot];
    }

    // Hands the block that next() gave to the consumer. Returns false once the consumer failed.
    bool submit (Block* block)
    {
        if (block == nullptr)
            return false;
        if (!worker.joinable())
        {
            if (!failed && !consume (*block))
                failed = true;
            return !failed;
        }

        {
            std::lock_guard<std::mutex> lock (mutex);
            if (failed)
            {
                freeSlots.push_back ((size_t)(block - blocks.data()));
                return false;
            }
            filledSlots.push_back ((size_t)(block - blocks.data()));
        }
        filled.notify_one();
        return true;
    }

    // Waits until every submitted block is consumed; true when all of them were. What the
    // consumer threw on the worker is thrown again here.
    bool finish()
    {
        stop();
        if (thrown != nullptr)
            std::rethrow_exception (std::exchange (thrown, nullptr));
        return !failed;
    }

private:
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            closed = true;
        }
        filled.notify_one();
        if (worker.joinable())
            worker.join();
    }

    void work()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            filled.wait (lock, [this] { return !filledSlots.empty() || closed; });
            if (filledSlots.empty())
                return; // closed and drained
            const size_t slot = filledSlots.front();
            filledSlots.pop_front();
            lock.unlock();
            bool ok = false;
            try
            {
                ok = consume (blocks[slot]);
            }
            catch (...)
            {
                // Out of memory in the stream, say: finish() hands it on to the filler's thread.
                thrown = std::current_exception();
            }
            lock.lock();
            freeSlots.push_back (slot);
            if (!ok)
            {
                failed = true;
                filledSlots.clear();
                freed.notify_all();
                return;
            }
            freed.notify_one();
        }
    }

    std::vector<Block> blocks;
    Consume consume;
    std::mutex mutex;
    std::condition_variable filled, freed;
    std::deque<size_t> freeSlots, filledSlots;
    bool failed = false, closed = false;
    std::exception_ptr thrown;
    std::thread worker;
};

// Feeds frames of sound through the pipeline in blocks of blockFrames, in order: asks
// shouldStop before each block, lets prepareBlock render its frames, and has fill (block,
// start) put them into the block. Returns false when a stop was asked; a consumer that failed
// ends the feed early and shows in finish().
template <typename Block, typename Fill>
bool feedBlocks (BlockPipeline<Block>& pipeline, int frames, int blockFrames, const EncodeOptions& options, Fill&& fill)
{
    for (int start = 0; start < frames; start += blockFrames)
    {
        if (options.shouldStop && options.shouldStop())
            return false;
        auto* block = pipeline.next();
        if (block == nullptr)
            break;
        block->frames = std::min (blockFrames, frames - start);
        if (options.prepareBlock)
            options.prepareBlock (start, block->frames);
        fill (*block, start);
        if (!pipeline.submit (block))
            break;
    }
    return true;
}
} // namespace platform
