#include "audio/input-stream.h"

#include <algorithm>

#include "audio/realtime-priority.h"
#include "platform/pulse-input.h"
#include "platform/sound-server-threads.h"

#include <utility>

#include <cmath>

InputStream::InputStream (InputTap& r, std::unique_ptr<Capture> c) : recorder (r), capture (std::move (c)) {}

InputStream::~InputStream()
{
    close();
}

bool InputStream::handles (const juce::String& input) const
{
    return capture != nullptr && input.isNotEmpty() && capture->handles (input);
}

bool InputStream::open (const juce::String& input, double sampleRate, juce::String& error)
{
    const std::lock_guard<std::mutex> held (openLock);
    if (capture == nullptr)
    {
        error = "Could not open " + input;
        return false;
    }
    if (streaming.load() && openInput == input && rate.load() == sampleRate)
        return true;
    streaming = false;
    capture->stop();
    openInput = {};
    delivered = 0;
    estimates = 0;
    stopTake();
    liveDeliveries = 0;
    largestDelivery = 0;
    lastArrivalMs = 0.0;
    longestArrivalGapMs = 0.0;
    liveReset = true;

    rate = sampleRate >= 1000.0 ? sampleRate : 48000.0;
    const auto ok = capture->start (
        input, rate.load(),
        [this] (const float* const* ch, int numCh, int n, double firstMs) { deliver (ch, numCh, n, firstMs); }, error);
    if (!ok)
    {
        if (error.isEmpty())
            error = "Could not open " + input;
        return false;
    }
    channels = juce::jlimit (1, 2, capture->getNumChannels());
    fragmentFrames = capture->getFragmentFrames();
    openInput = input;
    streaming = true;
    // Its loop (the shared connection's) feeds the device's blocks: it runs beside the audio
    // thread, as far as allowed, while the stream is open.
    raisedLoop = RealtimePriority::setThreadsNamed (platform::soundServerSharedThreadName,
                                                    RealtimePriority::wantedPriority - 1) > 0;
    return true;
}

void InputStream::close()
{
    const std::lock_guard<std::mutex> held (openLock);
    streaming = false;
    if (capture != nullptr)
        capture->stop();
    if (std::exchange (raisedLoop, false))
        RealtimePriority::setThreadsNamed (platform::soundServerSharedThreadName, 0);
    openInput = {};
    liveReset = true;
}

bool InputStream::isOpenFor (const juce::String& input) const
{
    const std::lock_guard<std::mutex> held (openLock);
    return streaming.load() && input.isNotEmpty() && openInput == input;
}

void InputStream::beginTake (double startMs) noexcept
{
    takeOn = false;
    startFrame = -1;
    stopFrame = -1;
    takeFrames = 0;
    takeWrittenTo = -1;
    takeStartMs = -1.0;
    takeStartLateMs = -1.0;
    requestedStopMs = -1.0;
    requestedStartMs = startMs;
    takeOn = true;
}

void InputStream::endTakeAt (double stopMs) noexcept
{
    requestedStopMs = stopMs;
}

bool InputStream::takeEnded() const noexcept
{
    if (!streaming.load())
        return true;
    const auto stop = stopFrame.load();
    return stop >= 0 && delivered.load() >= stop;
}

void InputStream::stopTake() noexcept
{
    takeOn = false;
    requestedStartMs = -1.0;
    requestedStopMs = -1.0;
}

void InputStream::copyLive (float* left, float* right, int count) noexcept
{
    TakeRing::Run runs[2];
    liveRing.readRuns (count, runs[0], runs[1]);
    float* dest[2] = {left, right};
    for (int ch = 0; ch < 2; ++ch)
    {
        auto offset = 0;
        for (auto& run : runs)
            if (run.count > 0)
            {
                juce::FloatVectorOperations::copy (dest[ch] + offset, liveRing.getReadChannel (ch) + run.start,
                                                   run.count);
                offset += run.count;
            }
    }
    liveRing.commitRead (count);
}

int InputStream::pull (float* left, float* right, int n) noexcept
{
    if (n < 1)
        return 0;
    if (liveReset.exchange (false) || n != liveBlock)
    {
        liveRunning = false;
        liveBlock = n;
        liveExtra = 0;
    }
    auto fill = liveRing.getFill();
    if (!liveRunning)
    {
        // A block for the device and room for two of the server's deliveries beside it, as large
        // as they come once the stream runs (a new stream's first one may hold a burst, and is not
        // counted), at least 16 ms, and a block more for each time the ring still ran dry.
        const auto delivery = juce::jmax (fragmentFrames.load(), largestDelivery.load());
        const auto floor = (int)std::lround (rate.load() * 0.016); // the jitter of a loaded machine
        liveTarget = juce::jmin (n + juce::jmax (n, 2 * delivery, floor) + liveExtra, liveRing.getCapacity() / 2);
        if (liveDeliveries.load() < 3 || fill < liveTarget)
        {
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
            return 0;
        }
        // The first bursts leave more: the newest stay, at the fill to keep.
        liveRing.commitRead (fill - liveTarget);
        fill = liveTarget;
        liveRunning = true;
    }
    if (fill < n)
    {
        copyLive (left, right, fill);
        juce::FloatVectorOperations::clear (left + fill, n - fill);
        juce::FloatVectorOperations::clear (right + fill, n - fill);
        liveUnderflows.fetch_add (1);
        liveRunning = false;
        liveExtra += n;
        return fill;
    }
    // A faster input clock piles up frames over minutes: past a tenth of a second more than the
    // fill, the surplus goes.
    const auto limit = liveTarget + juce::jmax (4 * n, (int)(rate.load() * 0.1));
    if (fill > limit)
    {
        liveRing.commitRead (fill - liveTarget);
        liveDrops.fetch_add (1);
    }
    copyLive (left, right, n);
    return n;
}

void InputStream::deliver (const float* const* ch, int numCh, int n, double firstFrameMs) noexcept
{
    if (ch == nullptr || numCh < 1 || n < 1)
        return;
    const auto r = rate.load();
    const auto before = delivered.load (std::memory_order_relaxed);

    // Frame 0's time from the server's dating of each block: the median of the latest, so that
    // a stray reading counts for nothing, a drift of the input's clock is followed, and so is a
    // step in the server's figure (a source that settles on its latency a moment after the
    // stream opened) within a few blocks.
    const auto estimate = firstFrameMs - (double)before * 1000.0 / r;
    recentEstimates[(size_t)(estimates % (int64_t)recentEstimates.size())] = estimate;
    ++estimates;
    std::array<double, std::tuple_size_v<decltype (recentEstimates)>> sorted = recentEstimates;
    const auto count = (size_t)juce::jmin<int64_t> (estimates, (int64_t)sorted.size());
    std::nth_element (sorted.begin(), sorted.begin() + (long)(count / 2), sorted.begin() + (long)count);
    const auto zero = sorted[count / 2];
    zeroMs.store (zero, std::memory_order_relaxed);

    const auto arrived = juce::Time::getMillisecondCounterHiRes();
    if (lastArrivalMs > 0.0 && arrived - lastArrivalMs > longestArrivalGapMs.load())
        longestArrivalGapMs.store (arrived - lastArrivalMs);
    lastArrivalMs = arrived;
    if (liveDeliveries.fetch_add (1, std::memory_order_relaxed) > 0 && n > largestDelivery.load())
        largestDelivery.store (n);
    liveRing.write (ch, numCh, n);
    // The input's meter from the capture itself: it moves while the output rests too.
    recorder.inputMeter.addBlock (ch[0], numCh > 1 ? ch[1] : nullptr, n);
    const auto size = history.getNumSamples();
    for (int c = 0; c < 2; ++c)
    {
        const auto* source = ch[juce::jmin (c, numCh - 1)];
        for (int done = 0; done < n;)
        {
            const auto at = (int)((before + done) % size);
            const auto count = juce::jmin (n - done, size - at);
            history.copyFrom (c, at, source + done, count);
            done += count;
        }
    }
    delivered.store (before + n, std::memory_order_release);

    if (!takeOn.load())
        return;
    const auto frameAt = [&] (double ms) { return (int64_t)std::ceil ((ms - zero) * r / 1000.0 - 1.0e-6); };
    if (startFrame.load() < 0)
        if (const auto startMs = requestedStartMs.load(); startMs >= 0.0)
        {
            // The frames of the press, when the last ones kept still hold them; else the oldest kept.
            const auto asked = frameAt (startMs);
            const auto start = juce::jmax (asked, before + n - size, (int64_t)0);
            startFrame = start;
            takeWrittenTo = start;
            takeStartLateMs = juce::jmax (0.0, (double)(start - asked) * 1000.0 / r);
        }
    if (stopFrame.load() < 0 && startFrame.load() >= 0)
        if (const auto stopMs = requestedStopMs.load(); stopMs >= 0.0)
            stopFrame = juce::jmax (startFrame.load(), frameAt (stopMs));

    const auto start = startFrame.load();
    if (start < 0 || !recorder.inputStreamed.load() || !recorder.recording.load())
        return;
    auto end = before + n;
    if (const auto stop = stopFrame.load(); stop >= 0)
        end = juce::jmin (end, stop);
    // What the recorder was not ready for yet is still kept, unless it is older than what is.
    const auto first = juce::jmax (takeWrittenTo.load(), before + n - size);
    if (end <= first)
        return;
    if (takeStartMs.load() < 0.0)
        takeStartMs = zero + (double)first * 1000.0 / r;
    writeTakeFrames (first, (int)(end - first));
    takeWrittenTo = end;
    takeFrames.fetch_add (end - first);
}

void InputStream::writeTakeFrames (int64_t first, int count) noexcept
{
    const auto size = history.getNumSamples();
    for (int done = 0; done < count;)
    {
        const auto at = (int)((first + done) % size);
        const auto n = juce::jmin (count - done, size - at);
        const float* pointers[2] = {history.getReadPointer (0, at), history.getReadPointer (1, at)};
        recorder.writeInput (pointers, channels.load() > 1 ? 2 : 1, n);
        done += n;
    }
}

//==============================================================================
namespace
{
class SoundServerCapture : public InputStream::Capture
{
public:
    SoundServerCapture (std::function<bool (const juce::String&)> reaches,
                        std::function<juce::String (const juce::String&)> source)
        : reachesServer (std::move (reaches)), sourceFor (std::move (source))
    {
    }

    bool handles (const juce::String& input) const override { return reachesServer && reachesServer (input); }

    bool start (const juce::String& name, double rate, Deliver deliver, juce::String& error) override
    {
        return input.start (sourceFor ? sourceFor (name) : juce::String(), rate, std::move (deliver), error);
    }

    void stop() override { input.stop(); }
    int getNumChannels() const override { return input.getNumChannels(); }
    int getFragmentFrames() const override { return input.getFragmentFrames(); }

private:
    std::function<bool (const juce::String&)> reachesServer;
    std::function<juce::String (const juce::String&)> sourceFor;
    platform::PulseInput input;
};
} // namespace

std::unique_ptr<InputStream::Capture>
makeSoundServerCapture (std::function<bool (const juce::String&)> reachesServer,
                        std::function<juce::String (const juce::String&)> sourceFor)
{
    return std::make_unique<SoundServerCapture> (std::move (reachesServer), std::move (sourceFor));
}
