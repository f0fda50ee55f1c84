#include "audio/input-stream.h"

#include "audio/realtime-priority.h"
#include "platform/pulse-input.h"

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
    stopTake();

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
    openInput = input;
    streaming = true;
    // Its loop feeds the device's blocks: it runs beside the audio thread, as far as allowed.
    RealtimePriority::raiseSoundServerThreads (RealtimePriority::wantedPriority - 1);
    return true;
}

void InputStream::close()
{
    const std::lock_guard<std::mutex> held (openLock);
    streaming = false;
    if (capture != nullptr)
        capture->stop();
    openInput = {};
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
    takeStartMs = -1.0;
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

int InputStream::pull (float* left, float* right, int n) noexcept
{
    if (n < 1)
        return 0;
    auto fill = liveRing.getFill();
    // What came long ago is of no use to a listener: only the newest stays.
    const auto keep = n + juce::jmax (n, 512);
    if (fill > keep)
    {
        liveRing.commitRead (fill - keep);
        fill = keep;
    }
    const auto got = juce::jmin (fill, n);
    TakeRing::Run runs[2];
    liveRing.readRuns (got, runs[0], runs[1]);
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
        if (got < n)
            juce::FloatVectorOperations::clear (dest[ch] + got, n - got);
    }
    liveRing.commitRead (got);
    return got;
}

void InputStream::deliver (const float* const* ch, int numCh, int n, double firstFrameMs) noexcept
{
    if (ch == nullptr || numCh < 1 || n < 1)
        return;
    const auto r = rate.load();
    const auto before = delivered.load (std::memory_order_relaxed);

    // Frame 0's time: the earliest any block places it, creeping up so that a slow drift of the
    // input's clock against the wall clock is followed.
    const auto estimate = firstFrameMs - (double)before * 1000.0 / r;
    auto zero = zeroMs.load (std::memory_order_relaxed);
    zero = before == 0 ? estimate : juce::jmin (zero + (double)n / r, estimate);
    zeroMs.store (zero, std::memory_order_relaxed);

    liveRing.write (ch, numCh, n);

    if (takeOn.load())
    {
        const auto frameAt = [&] (double ms) { return (int64_t)std::ceil ((ms - zero) * r / 1000.0 - 1.0e-6); };
        if (startFrame.load() < 0)
            if (const auto startMs = requestedStartMs.load(); startMs >= 0.0)
                startFrame = juce::jmax (before, frameAt (startMs));
        if (stopFrame.load() < 0 && startFrame.load() >= 0)
            if (const auto stopMs = requestedStopMs.load(); stopMs >= 0.0)
                stopFrame = juce::jmax (startFrame.load(), frameAt (stopMs));

        const auto start = startFrame.load();
        auto end = before + n;
        if (const auto stop = stopFrame.load(); stop >= 0)
            end = juce::jmin (end, stop);
        const auto first = juce::jmax (start, before);
        if (start >= 0 && end > first && recorder.inputStreamed.load() && recorder.recording.load())
        {
            if (takeStartMs.load() < 0.0)
                takeStartMs = zero + (double)start * 1000.0 / r;
            writeTakeFrames (ch, numCh, first - before, (int)(end - first));
            takeFrames.fetch_add (end - first);
        }
    }
    delivered.store (before + n, std::memory_order_release);
}

void InputStream::writeTakeFrames (const float* const* ch, int numCh, int64_t offset, int count) noexcept
{
    const float* pointers[2] = {ch[0] + offset, ch[juce::jmin (1, numCh - 1)] + offset};
    recorder.writeInput (pointers, juce::jmin (2, numCh), count);
}

//==============================================================================
namespace
{
class SoundServerCapture : public InputStream::Capture
{
public:
    explicit SoundServerCapture (std::function<bool (const juce::String&)> reaches)
        : reachesServer (std::move (reaches))
    {
    }

    bool handles (const juce::String& input) const override { return reachesServer && reachesServer (input); }

    bool start (const juce::String&, double rate, Deliver deliver, juce::String& error) override
    {
        // ALSA's default and pulse inputs record the server's default source.
        return input.start ({}, rate, std::move (deliver), error);
    }

    void stop() override { input.stop(); }
    int getNumChannels() const override { return input.getNumChannels(); }

private:
    std::function<bool (const juce::String&)> reachesServer;
    platform::PulseInput input;
};
} // namespace

std::unique_ptr<InputStream::Capture> makeSoundServerCapture (std::function<bool (const juce::String&)> reachesServer)
{
    return std::make_unique<SoundServerCapture> (std::move (reachesServer));
}
