#include "audio/click-reference.h"
#include "audio/metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>
#include <random>
#include <vector>

namespace
{
// The program plays its metronome on a device whose sound comes back in a desktop capture:
// the clicks the metronome renders (and copies into the reference) reach the capture `latency`
// samples later at `gain`, mixed with other sound (a tone and noise), in packets of 10 ms. A
// metronome at another rate than the capture's is resampled on its way (JUCE's windowed sinc
// standing for the sound server's resampler).
struct LoopbackRun
{
    double playRate = 48000.0, captureRate = 48000.0;
    int latency = 4800; // 100 ms
    float gain = 0.8f;
    bool metronomeOn = true;
    bool clicksReachCapture = true; // false: the capture is of another device
    bool mono = false;
    float otherLevel = 0.2f; // the tone's peak; the noise is a tenth of it
    double toneHz = 300.0;   // the left channel's tone; the right's is 1.5 times it
    // At each (samples into the take, by) the device's delay moves by `by`: less where it
    // dropped what it held, more where it played silence in between (an underrun).
    std::vector<std::pair<int64_t, int>> moves;

    std::vector<float> capturedLeft, capturedRight, othersLeft, othersRight;
    std::vector<float> releasedLeft, releasedRight;
    std::vector<std::pair<int64_t, int64_t>> heldBack; // (captured, released) after each packet
    int64_t releasedBeforeEnd = 0;                     // released before the capture ended
    bool locked = false, disabled = false;
    double lag = 0.0;
    float estimatedGain = 0.0f;

    // preRoll: how long the metronome has played before the take begins (and the remover with it).
    void run (double seconds, double preRoll = 0.0)
    {
        BeatClock::runningMask().store (0);
        ClickReference reference;
        Metronome metronome;
        metronome.setOn (metronomeOn, 120.0);
        std::optional<ClickRemover> remover;
        std::deque<float> inFlight ((size_t)latency, 0.0f);
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 0.1f * otherLevel);
        juce::AudioBuffer<float> block (2, 480);
        const int packet = 480;
        juce::WindowedSincInterpolator resampler;
        std::vector<float> played, clicks ((size_t)packet);
        const double speed = playRate / captureRate;
        auto renderClicks = [&]
        {
            do
            {
                block.clear();
                metronome.render (block, 0, packet, playRate, reference);
                BeatClock::step (packet, playRate, 120.0);
                played.insert (played.end(), block.getReadPointer (0), block.getReadPointer (0) + packet);
            } while (speed != 1.0 && (double)played.size() < packet * speed + 64.0);
            if (speed == 1.0)
                std::copy (played.begin(), played.end(), clicks.begin());
            const int used = speed == 1.0 ? packet : resampler.process (speed, played.data(), clicks.data(), packet);
            played.erase (played.begin(), played.begin() + used);
        };
        int64_t position = 0;
        const auto preRollEnd = (int64_t)(preRoll * captureRate) / packet * packet;
        for (int64_t done = -preRollEnd; done < (int64_t)(seconds * captureRate); done += packet)
        {
            if (done == 0)
                remover.emplace (reference,
                                 [this] (const float* l, const float* r, int n)
                                 {
                                     releasedLeft.insert (releasedLeft.end(), l, l + n);
                                     releasedRight.insert (releasedRight.end(), r, r + n);
                                 });
            renderClicks();
            float l[packet], r[packet];
            for (int i = 0; i < packet; ++i)
            {
                for (const auto& [at, by] : moves)
                    if (done + i == at)
                    {
                        for (int k = 0; k < by; ++k)
                            inFlight.push_front (0.0f);
                        for (int k = 0; k < -by && inFlight.size() > 1; ++k)
                            inFlight.pop_front();
                    }
                inFlight.push_back (clicks[(size_t)i]);
                const float click = clicksReachCapture ? gain * inFlight.front() : 0.0f;
                inFlight.pop_front();
                const double t = (double)(position + i) / captureRate;
                const float otherL = otherLevel * (float)std::sin (2.0 * M_PI * toneHz * t) + noise (random);
                const float otherR =
                    mono ? otherL
                         : 0.75f * otherLevel * (float)std::sin (2.0 * M_PI * 1.5 * toneHz * t) + noise (random);
                l[i] = otherL + click;
                r[i] = otherR + click;
                if (done < 0)
                    continue;
                othersLeft.push_back (otherL);
                othersRight.push_back (otherR);
                capturedLeft.push_back (l[i]);
                capturedRight.push_back (r[i]);
            }
            position += packet;
            if (done < 0)
                continue;
            remover->process (l, mono ? nullptr : r, packet, captureRate);
            heldBack.emplace_back (position - preRollEnd, (int64_t)releasedLeft.size());
        }
        releasedBeforeEnd = (int64_t)releasedLeft.size();
        remover->finish();
        locked = remover->isLocked();
        disabled = remover->isDisabled();
        lag = remover->getLag();
        estimatedGain = remover->getGain();
    }

    // The loudest the clicks left in what was released, over the loudest they were in the
    // capture, in dB (each against the other sound alone).
    double clicksLeftDb (int64_t from) const
    {
        double before = 0.0, after = 0.0;
        for (size_t i = (size_t)from; i < releasedLeft.size(); ++i)
        {
            before = std::max (before, (double)std::abs (capturedLeft[i] - othersLeft[i]));
            after = std::max (after, (double)std::abs (releasedLeft[i] - othersLeft[i]));
            after = std::max (after, (double)std::abs (releasedRight[i] - othersRight[i]));
        }
        return 20.0 * std::log10 (std::max (after, 1e-9) / std::max (before, 1e-9));
    }
};
} // namespace

// The remover finds the clicks in the capture, locks on their delay and gain and takes them out
// of everything it releases, the part it held back while it looked included; the other sound
// comes through as it was captured, in order and whole.
TEST (ClickRemover, TakesTheMetronomesClicksOutOfACaptureOfItsDevice)
{
    struct Case
    {
        const char* what;
        int latency;
        float gain;
        bool mono;
        float otherLevel; // the other sound's peak; a click peaks at 0.16 times the gain
        double bound;     // dB: the loudest a click may stay, against what it was
    };
    for (const auto& c :
         {Case{"100 ms late at 0.8, alone", 4800, 0.8f, false, 0.0f, -100.0},
          Case{"100 ms late at 0.8, under a tone", 4800, 0.8f, false, 0.1f, -30.0},
          Case{"170 ms late at 0.3, over a quiet tone", 8160, 0.3f, false, 0.03f, -30.0},
          Case{"a mono capture 20 ms late at full level, under a louder tone", 960, 1.0f, true, 0.2f, -30.0}})
    {
        SCOPED_TRACE (c.what);
        LoopbackRun run;
        run.latency = c.latency;
        run.gain = c.gain;
        run.mono = c.mono;
        run.otherLevel = c.otherLevel;
        run.run (5.0);
        EXPECT_TRUE (run.locked);
        EXPECT_FALSE (run.disabled);
        EXPECT_EQ (run.lag, -c.latency);
        EXPECT_NEAR (run.estimatedGain, c.gain, 0.03f * c.gain);
        // Everything but the last stretch held back behind the reference came out as it came in,
        // and that stretch once the capture ended.
        EXPECT_GT (run.releasedBeforeEnd, (int64_t)run.capturedLeft.size() - c.latency - 960);
        EXPECT_EQ (run.releasedLeft.size(), run.capturedLeft.size());
        // Ten clicks in 5 s, the first and the last among them, none left above the bound.
        EXPECT_LT (run.clicksLeftDb (0), c.bound);
    }
}

// A tone an octave under the beat's click, in step with the beat (440 Hz repeats whole 220 times
// between two clicks at 120 bpm), meets every click at the same phase: what of it the remover's
// band lets through would move every click's gains the same way, and leave every click a few
// percent of its level. The gains are the clicks' own, to a percent.
TEST (ClickRemover, TakesTheGainsFromTheClicksBesideAToneAnOctaveUnder)
{
    for (const double phase : {0.0, 0.25, 0.5, 0.75})
    {
        SCOPED_TRACE (juce::String (phase) + " of a period of the tone at the first click");
        LoopbackRun run;
        run.toneHz = 440.0;
        run.mono = true; // the right channel's tone would be a fifth over it, in the clicks' band
        run.otherLevel = 0.1f;
        run.latency = 4800 + (int)std::lround (phase * 48000.0 / 440.0);
        run.run (5.0);
        EXPECT_TRUE (run.locked);
        EXPECT_NEAR (run.estimatedGain, run.gain, 0.01f * run.gain);
        EXPECT_LT (run.clicksLeftDb (0), -30.0);
    }
}

// A take that ends shortly after a click came: the click goes as the others, though the capture
// ended before it reached as far as a click may come late.
TEST (ClickRemover, TakesOutAClickThatCameJustBeforeTheTakeEnded)
{
    for (const double seconds : {4.65, 4.75})
    {
        SCOPED_TRACE (juce::String (seconds) + " s, the last click 100 ms late after 4.5 s");
        LoopbackRun run;
        run.otherLevel = 0.1f;
        run.run (seconds);
        EXPECT_TRUE (run.locked);
        EXPECT_EQ (run.releasedLeft.size(), run.capturedLeft.size());
        EXPECT_LT (run.clicksLeftDb (0), -30.0);
    }
}

// A take that begins while a click plays, or just after one ended while it is still on its way
// through the device: the first thing the capture holds is a click that the metronome made
// before the remover was there, and it goes too.
TEST (ClickRemover, TakesOutAClickMadeBeforeTheTakeBegan)
{
    struct Case
    {
        const char* what;
        double preRoll; // clicks start every 500 ms and last 18 ms
    };
    for (const auto& c : {Case{"the take begins 10 ms into a click", 1.01}, Case{"it begins 12 ms after one", 1.03}})
    {
        SCOPED_TRACE (c.what);
        LoopbackRun run;
        run.otherLevel = 0.1f;
        run.run (3.0, c.preRoll);
        EXPECT_TRUE (run.locked);
        EXPECT_EQ (run.lag, -run.latency);
        EXPECT_LT (run.clicksLeftDb (0), -30.0);
    }
}

TEST (ClickRemover, PassesAtOnceWhenNothingClicksAndHoldsBackWhileSeekingALock)
{
    LoopbackRun quiet;
    quiet.metronomeOn = false;
    quiet.run (2.0);
    for (const auto& [captured, released] : quiet.heldBack)
        ASSERT_EQ (released, captured);
    EXPECT_EQ (quiet.releasedLeft, quiet.capturedLeft);

    // Clicking, not locked yet: 950 ms stay behind. The first click ends 18 ms in and is sought
    // 200 ms after that; from then on the lock lets through all that the reference covers.
    LoopbackRun clicking;
    clicking.run (2.0);
    const auto& [firstCaptured, firstReleased] = clicking.heldBack[5];
    EXPECT_EQ (firstReleased, std::max<int64_t> (0, firstCaptured - 45600));
    EXPECT_TRUE (clicking.locked);
    EXPECT_GT (clicking.releasedBeforeEnd, (int64_t)clicking.capturedLeft.size() - 5760);

    // A take that ends while the remover still looks for the clicks keeps all it captured.
    LoopbackRun stoppedEarly;
    stoppedEarly.clicksReachCapture = false;
    stoppedEarly.run (1.5);
    EXPECT_FALSE (stoppedEarly.disabled);
    EXPECT_LT (stoppedEarly.releasedBeforeEnd, (int64_t)stoppedEarly.capturedLeft.size() - 45000);
    EXPECT_EQ (stoppedEarly.releasedLeft, stoppedEarly.capturedLeft);
}

// The sound server plays the program's output at its own rate: the capture is at another rate
// than the metronome's, and the clicks go all the same.
TEST (ClickRemover, TakesTheClicksOutOfACaptureAtAnotherRate)
{
    for (const auto& [play, capture] : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}})
    {
        SCOPED_TRACE (juce::String (play) + " Hz heard at " + juce::String (capture) + " Hz");
        LoopbackRun run;
        run.playRate = play;
        run.captureRate = capture;
        run.otherLevel = 0.1f;
        run.run (5.0);
        EXPECT_TRUE (run.locked);
        EXPECT_FALSE (run.disabled);
        EXPECT_NEAR (run.estimatedGain, run.gain, 0.05f * run.gain);
        EXPECT_EQ (run.releasedLeft.size(), run.capturedLeft.size());
        EXPECT_LT (run.clicksLeftDb (0), -30.0);
    }
}

// Clicks that never come back (another device is captured): the remover gives up and releases what it held and
// everything after it unchanged.
TEST (ClickRemover, GivesUpAndChangesNothingWhereTheClicksAreNotThere)
{
    LoopbackRun other;
    other.clicksReachCapture = false;
    other.run (3.0);
    EXPECT_FALSE (other.locked);
    EXPECT_TRUE (other.disabled);
    EXPECT_EQ (other.releasedLeft.size(), other.capturedLeft.size());
    EXPECT_EQ (other.releasedLeft, other.capturedLeft);
    EXPECT_EQ (other.releasedRight, other.capturedRight);
}

// The device's delay moves during the take: an underrun that drops what the device held brings
// the clicks after it sooner, one that plays silence in between brings them later. The click
// where it moved goes as all the others do, and the lock follows: one that moved by a few samples
// too, which the click still matches at nearly its level a sample or two short of where it came.
TEST (ClickRemover, FollowsTheDeviceWhenItsDelayMoves)
{
    struct Case
    {
        const char* what;
        int64_t at; // samples into the take; clicks every 24,000, 100 ms (4,800) late
        int by;
    };
    for (const auto& c :
         {Case{"50 ms dropped between two clicks", 80000, -2400},
          Case{"5 ms dropped just before a click", 100000, -240},
          Case{"50 ms of silence played in between", 80000, 2400},
          Case{"5 samples of silence played in between", 80000, 5}, Case{"4 samples dropped in between", 80000, -4}})
    {
        SCOPED_TRACE (c.what);
        LoopbackRun run;
        run.otherLevel = 0.1f;
        run.moves = {{c.at, c.by}};
        run.run (4.0);
        EXPECT_TRUE (run.locked);
        EXPECT_EQ (run.lag, -(run.latency + c.by));
        EXPECT_LT (run.clicksLeftDb (0), -30.0);
    }
}

// The program at 44.1 kHz into a 48 kHz sound server on a loaded machine: the stream runs dry
// now and then, and each time the server plays a few to a few tens of ms of silence, so the
// clicks after it come that much later; the delay grows six times in 5 s, beside a tone that
// the clicks' band hears too. Every click goes, each where it came, and none comes twice.
TEST (ClickRemover, FollowsADelayThatGrowsAtEachUnderrunOfAResampledStream)
{
    const auto resampled = []
    {
        LoopbackRun run;
        run.playRate = 44100.0;
        run.latency = 960;
        run.otherLevel = 0.1f;
        return run;
    };
    auto steady = resampled();
    steady.run (5.0);
    auto run = resampled();
    // Clicks every 24,000 samples: runs dry just before a click, just after one, and between.
    run.moves = {{23000, 250}, {46500, 1900}, {60000, 700}, {95800, 430}, {150000, 150}, {190000, 1200}};
    run.run (5.0);
    int grown = 0;
    for (const auto& move : run.moves)
        grown += move.second;
    EXPECT_TRUE (run.locked);
    EXPECT_NEAR (run.lag, steady.lag - grown, 1.0);
    EXPECT_EQ (run.releasedLeft.size(), run.capturedLeft.size());
    EXPECT_LT (run.clicksLeftDb (0), -30.0);
}
