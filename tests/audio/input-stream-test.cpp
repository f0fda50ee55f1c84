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
// frame and says how much later that was. A press while a block is half captured cuts that block;
// a press whose request reaches the stream only after later frames came (the message thread was
// held) still starts at the frame of the press, which the stream kept.
TEST_F (InputStreamTest, ATakeStartsAtThePressFrameOrSaysHowMuchLaterItStarts)
{
    Feed feed{*stream, *capture};
    const double zero = 5000.0;
    stream->beginTake (zero - 40.0);
    feed.run (zero, zero + 300.0);
    auto frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), 0.0f);
    EXPECT_NEAR (stream->getTakeStartLateMs(), 40.0, 0.1);

    stream->stopTake();
    stream->beginTake (zero + 305.0); // frame 14640, inside a block of 480 frames
    feed.run (zero, zero + 400.0);
    frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), (float)(0.305 * rate));
    EXPECT_NEAR (stream->getTakeStartLateMs(), 0.0, 0.1);

    stream->stopTake();
    stream->beginTake (zero + 250.0); // 150 ms ago
    feed.run (zero, zero + 500.0);
    frames = takeFrames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.front(), (float)(0.250 * rate));
    EXPECT_NEAR (stream->getTakeStartLateMs(), 0.0, 0.1);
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

// The input meter moves with the capture itself, with no device block pulling (the output at
// rest renders none): the peak of what came since the meter last looked.
TEST_F (InputStreamTest, TheInputMeterFollowsTheCaptureWithoutADeviceBlock)
{
    recorder.inputMeter.take();
    Feed feed{*stream, *capture};
    feed.next = 100;
    feed.block (480, 0.0);
    const auto reading = recorder.inputMeter.take();
    EXPECT_FLOAT_EQ (reading.left, 579.0f);
    EXPECT_FLOAT_EQ (reading.right, 579.0f) << "a mono input meters both sides";
    EXPECT_EQ (recorder.inputMeter.take().left, 0.0f) << "taken";
}

// The listeners get the oldest frames that came since the last pull, no more than about two
// blocks behind, and silence for what did not come.
// The listeners (the tuner, the looper, Auto-Tune) pull the live input a device block at a time
// while the server delivers at its own pace, in fragments or in the bursts of a new stream: the
// stream holds the first frames back until a steady fill is there, and from then on every pull
// is whole and follows the one before, with nothing padded and nothing dropped.
TEST_F (InputStreamTest, ListenersPullASteadilyPrimedInputWithNothingPaddedOrDropped)
{
    struct Case
    {
        const char* what;
        int fragment;   // frames a delivery
        int firstBurst; // frames the first delivery holds at once (a new stream's)
    };
    for (const auto& c : {Case{"5 ms fragments as due", 240, 240},
                          Case{"a new stream's first 300 ms at once", 240, 14400}, Case{"20 ms deliveries", 960, 960}})
    {
        SCOPED_TRACE (c.what);
        SetUp();
        Feed feed{*stream, *capture};
        constexpr int block = 256;
        std::vector<float> left (block), right (block), pulled;
        int64_t pulls = 0, firstWhole = -1;
        for (int64_t t = 16; t < (int64_t)rate * 2; t += 16)
        {
            // The deliveries due by now: each once its last frame was captured.
            const int next = feed.next == 0 ? c.firstBurst : c.fragment;
            if (t >= feed.next + next)
                feed.block (next, (double)feed.next * 1000.0 / rate);
            if (t < (pulls + 1) * block)
                continue;
            ++pulls;
            const int got = stream->pull (left.data(), right.data(), block);
            if (got == 0 && firstWhole < 0)
            {
                EXPECT_EQ (left[0], 0.0f) << "silence while it primes";
                continue;
            }
            ASSERT_EQ (got, block) << "pull " << pulls;
            if (firstWhole < 0)
                firstWhole = pulls;
            pulled.insert (pulled.end(), left.begin(), left.end());
            EXPECT_EQ (right[0], left[0]) << "a mono input feeds both channels";
        }
        ASSERT_GT (firstWhole, 0);
        EXPECT_LE ((firstWhole - 1) * block, c.firstBurst + 3 * c.fragment + 2 * 960 + 768) << "primed soon";
        for (size_t i = 1; i < pulled.size(); ++i)
            ASSERT_EQ (pulled[i], pulled[i - 1] + 1.0f) << "frame " << i << " of what the listeners got";
        EXPECT_EQ (stream->getLiveUnderflows(), 0);
        EXPECT_EQ (stream->getLiveDrops(), 0);
    }

    // The input stops: the ring gives what it holds, the rest of the block is silence, counted
    // once; then the stream primes again, a block deeper, before it hands out more.
    SetUp();
    Feed feed{*stream, *capture};
    std::vector<float> left (256), right (256);
    for (int i = 0; i < 6; ++i)
        feed.block (240, i * 5.0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ (stream->pull (left.data(), right.data(), 256), 256) << "the fill of 1024 frames";
    EXPECT_EQ (stream->getLiveUnderflows(), 0);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 256), 0);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (stream->getLiveUnderflows(), 1);
    for (int i = 0; i < 5; ++i)
        feed.block (240, 30.0 + i * 5.0);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 256), 0) << "1200 frames are short of the deeper fill";
    feed.block (240, 55.0);
    EXPECT_EQ (stream->pull (left.data(), right.data(), 256), 256);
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
