// The input stream on a capture of the test's own: blocks placed on the wall clock by their
// capture times, a take cut at the press and at Stop by those times, and the listeners' frames.
#include "audio/input-stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Delivers what the test hands it, as the sound server's thread would.
struct TestCapture : InputStream::Capture
{
    bool handles (const juce::String& input) const override { return input == "Mic"; }
    bool start (const juce::String&, double, Deliver d, juce::String&) override
    {
        deliver = std::move (d);
        ++starts;
        return true;
    }
    void stop() override { deliver = nullptr; }
    int getNumChannels() const override { return 1; }

    Deliver deliver;
    int starts = 0;
};

constexpr double rate = 48000.0;

// A ramp whose value is its frame number, so a take shows exactly which frames it holds.
struct Feed
{
    InputStream& stream;
    TestCapture& capture;
    int64_t next = 0;

    // One block of n frames whose first frame was captured at capturedMs, handed over late.
    void block (int n, double capturedMs)
    {
        std::vector<float> samples ((size_t)n);
        for (int i = 0; i < n; ++i)
            samples[(size_t)i] = (float)(next + i);
        const float* channels[1] = {samples.data()};
        capture.deliver (channels, 1, n, capturedMs);
        next += n;
    }
    // Blocks of 480 frames (10 ms) from frame `next` on, frame 0 captured at zeroMs, each handed
    // over with a little lateness that the stream must see through.
    void run (double zeroMs, double untilMs)
    {
        for (;;)
        {
            const double at = zeroMs + (double)next * 1000.0 / rate;
            if (at >= untilMs)
                return;
            block (480, at + (next % 3 == 0 ? 0.0 : 2.5));
        }
    }
};

struct InputStreamTest : ::testing::Test
{
    void SetUp() override
    {
        auto owned = std::make_unique<TestCapture>();
        capture = owned.get();
        stream = std::make_unique<InputStream> (recorder, std::move (owned));
        juce::String error;
        ASSERT_TRUE (stream->open ("Mic", rate, error)) << error;
        recorder.takeChannelLimit = 1;
        recorder.inputStreamed = true;
        recorder.recording = true;
    }

    std::vector<float> takeFrames()
    {
        juce::AudioBuffer<float> out (2, 192000);
        const int n = recorder.takeRing.read (out, out.getNumSamples());
        std::vector<float> frames ((size_t)n);
        for (int i = 0; i < n; ++i)
            frames[(size_t)i] = out.getSample (0, i);
        return frames;
    }

    InputTap recorder;
    TestCapture* capture = nullptr;
    std::unique_ptr<InputStream> stream;
};
} // namespace

TEST_F (InputStreamTest, ATakeHoldsTheFramesCapturedFromThePressToStop)
{
    Feed feed{*stream, *capture};
    const double zero = 10000.0;
    feed.run (zero, zero + 500.0);
    EXPECT_NEAR (stream->getFrameZeroMs(), zero, 0.01) << "the late handovers do not move the clock";

    // Pressed at 700 ms, Stop at 2200 ms: the server is 30 ms behind, so the last frames come
    // after Stop, and the take waits for them.
    stream->beginTake (zero + 700.0);
    feed.run (zero, zero + 2170.0);
    stream->endTakeAt (zero + 2200.0);
    EXPECT_FALSE (stream->takeEnded());
    feed.block (480, zero + (double)feed.next * 1000.0 / rate);
    EXPECT_FALSE (stream->takeEnded()) << "10 ms before Stop are still to come";
    feed.run (zero, zero + 2230.0);
    EXPECT_TRUE (stream->takeEnded());

    const auto frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), (float)(0.700 * rate)) << "the take starts at the frame captured at the press";
    EXPECT_EQ ((int)frames.size(), (int)(1.5 * rate)) << "press to Stop, to the frame";
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ (frames[i], frames[i - 1] + 1.0f) << "no frame lost or doubled at " << i;
    EXPECT_NEAR (stream->getTakeStartMs(), zero + 700.0, 0.03);
    EXPECT_EQ (stream->getTakeFrames(), (int64_t)frames.size());
}

// A press before the input ran (it was opened for the take): the take starts at the input's first
// frame. A press while a block is half captured cuts that block.
TEST_F (InputStreamTest, ATakeStartsAtTheFirstFrameWhenTheInputOpenedAfterThePress)
{
    Feed feed{*stream, *capture};
    const double zero = 5000.0;
    stream->beginTake (zero - 40.0);
    feed.run (zero, zero + 300.0);
    auto frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), 0.0f);

    stream->stopTake();
    stream->beginTake (zero + 305.0); // frame 14640, inside a block of 480 frames
    feed.run (zero, zero + 400.0);
    frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), (float)(0.305 * rate));
}

// Paused, or with the recorder's switches off (a voice take that the device callback writes, a
// take that ended), the stream writes nothing into the recorder.
TEST_F (InputStreamTest, TheStreamWritesOnlyWhileTheRecorderLetsIt)
{
    Feed feed{*stream, *capture};
    const double zero = 0.0;
    stream->beginTake (zero);
    struct Case
    {
        const char* name;
        bool recording, streamed, paused;
        bool written;
    };
    for (const auto& c : {Case{"running", true, true, false, true}, Case{"paused", true, true, true, false},
                          Case{"voice take", true, false, false, false}, Case{"stopped", false, true, false, false}})
    {
        recorder.recording = c.recording;
        recorder.inputStreamed = c.streamed;
        recorder.paused = c.paused;
        feed.block (480, zero + (double)feed.next * 1000.0 / rate);
        EXPECT_EQ (!takeFrames().empty(), c.written) << c.name;
    }
}

// The listeners get the oldest frames that came since the last pull, no more than about two
// blocks behind, and silence for what did not come.
TEST_F (InputStreamTest, ListenersPullTheNewestFramesWithSilenceForTheRest)
{
    Feed feed{*stream, *capture};
    std::vector<float> left (512), right (512);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 512), 0);
    EXPECT_EQ (left[0], 0.0f);

    feed.block (300, 0.0);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 512), 300);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (left[299], 299.0f);
    EXPECT_EQ (right[299], 299.0f) << "a mono input feeds both channels";
    EXPECT_EQ (left[300], 0.0f);

    // Two tenths of a second piled up (the device was late): only the newest stay.
    for (int i = 0; i < 20; ++i)
        feed.block (480, 10.0 * i);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 512), 512);
    EXPECT_EQ (left[0], (float)(feed.next - 1024));
    EXPECT_EQ (stream->pull (left.data(), right.data(), 512), 512);
    EXPECT_EQ (left[511], (float)(feed.next - 1));
}

TEST_F (InputStreamTest, OpeningTheOpenInputAgainKeepsItAndAnotherInputIsRefused)
{
    juce::String error;
    EXPECT_TRUE (stream->isOpenFor ("Mic"));
    EXPECT_TRUE (stream->open ("Mic", rate, error));
    EXPECT_EQ (capture->starts, 1) << "nothing restarts";
    EXPECT_TRUE (stream->handles ("Mic"));
    EXPECT_FALSE (stream->handles ("hw:1"));
    stream->close();
    EXPECT_FALSE (stream->isOpen());
    EXPECT_TRUE (stream->takeEnded()) << "a take whose stream went waits for nothing";

    InputStream none (recorder, nullptr);
    EXPECT_FALSE (none.handles ("Mic"));
    EXPECT_FALSE (none.open ("Mic", rate, error));
}
