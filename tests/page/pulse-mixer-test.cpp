/*
 * Checks how the program's own volume entry and the page's are kept equal in the sound server's
 * mixer. The choice between two differing sides and the pause after failed passes are tested as
 * plain functions with tables of values. The mirroring itself runs against a PulseAudio daemon
 * started for the test, with two paplay processes standing for the two sides and told apart by
 * process id. Changes are made from outside with pactl, then a pass runs and the other stream is
 * read back.
 */
#include "platform/process-runner.h"
#include "platform/pulse-mixer.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

using platform::MixerSide;

// On a first pass the page's side wins if ours is at full and unmuted, otherwise ours does. Later
// the side that moved furthest from its last value wins: from 0.8 each, ours at 0.6 moved 0.2 and
// the page's at 0.5 moved 0.3, so 0.5 is chosen. Equal moves go to the page, and a mute counts as
// a move.
TEST (MixerTarget, LastMovedSideWinsAndTheFirstPassFavoursAnUntouchedOwnSide)
{
    struct Case
    {
        MixerSide own, page;
        // False stands for a first pass, where the two last sides are left at their defaults.
        bool haveLast;
        MixerSide lastOwn, lastPage;
        MixerSide expected;
        const char* what;
    } cases[] = {
        {{1.0f, false}, {0.5f, false}, false, {}, {}, {0.5f, false}, "first pass, own at full: page's volume"},
        {{0.7f, false}, {0.5f, false}, false, {}, {}, {0.7f, false}, "first pass, own moved: own's volume"},
        {{1.0f, false}, {1.0f, true}, false, {}, {}, {1.0f, true}, "first pass, page muted"},
        {{0.8f, false}, {0.4f, false}, true, {0.8f, false}, {0.8f, false}, {0.4f, false}, "page moved"},
        {{0.3f, false}, {0.8f, false}, true, {0.8f, false}, {0.8f, false}, {0.3f, false}, "own moved"},
        {{0.6f, false},
         {0.5f, false},
         true,
         {0.8f, false},
         {0.8f, false},
         {0.5f, false},
         "both moved: the larger move"},
        {{0.6f, false}, {1.0f, false}, true, {0.8f, false}, {0.8f, false}, {1.0f, false}, "a tie goes to the page"},
        {{0.8f, true}, {0.8f, false}, true, {0.8f, false}, {0.8f, false}, {0.8f, true}, "own muted"},
        {{0.8f, false}, {0.805f, false}, true, {0.8f, false}, {0.8f, false}, {0.8f, false}, "below the step"},
    };
    for (auto& c : cases)
    {
        // A change too small to count leaves the value alone: with both last at 0.8, a page at
        // 0.805 still gives 0.8.
        const auto t = platform::chooseMixerTarget (c.own, c.page, c.haveLast, c.lastOwn, c.lastPage);
        EXPECT_FLOAT_EQ (t.volume, c.expected.volume) << c.what;
        EXPECT_EQ (t.muted, c.expected.muted) << c.what;
    }
}

namespace
{
struct Player
{
    platform::ProcessRunner runner;
    // Stays 0 until the player has started; streams are matched to players by this number.
    int pid = 0;
};

bool startPlayer (Player& p, const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& env = {})
{
    platform::ProcessRunner::Options o;
    o.arguments = {"paplay", file.getFullPathName()};
    o.environment = env;
    if (!p.runner.start (o))
        return false;
    p.pid = p.runner.getProcessId();
    return true;
}

// The result points into the list passed in, so it is valid only until that list is changed or
// destroyed; null means the process has no stream there yet.
const platform::MixerStream* streamOf (const std::vector<platform::MixerStream>& streams, int pid)
{
    for (auto& s : streams)
        if (s.processId == pid)
            return &s;
    return nullptr;
}
} // namespace

TEST (PulseMixerLink, PassesSpaceOutWhileTheSoundServerCannotBeReached)
{
    // The pause starts at 300 ms and doubles with each failure up to 5000: four failures give 300
    // x 16 = 4800, and a fifth would give 9600 but is held at 5000. The entry for 16 checks that
    // the cap still holds far beyond that.
    for (const auto& [failed, pause] :
         std::vector<std::pair<int, int>>{{0, 300}, {1, 600}, {2, 1200}, {3, 2400}, {4, 4800}, {5, 5000}, {16, 5000}})
        EXPECT_EQ (platform::PulseMixerLink::pauseAfter (failed), pause) << failed;
}

TEST (PulseMixerLink, MirrorsVolumeAndMuteBetweenOwnAndPageStreams)
{
    if (auto missing = rig::PulseDaemon::missingTools();
        missing.isNotEmpty() || !rig::hasProgram ("paplay") || !rig::hasProgram ("sox"))
        GTEST_SKIP() << "needs pulseaudio, pactl, paplay and sox";
    rig::PulseDaemon pulse;
    ASSERT_TRUE (pulse.start()) << pulse.getErrorText();

    rig::TempFolder folder;
    const auto tone = folder / "tone.wav";
    platform::ProcessRunner::Options make;
    // A quiet stereo tone of 30 seconds. It has to outlast the whole test, since a stream leaves
    // the mixer when its player ends.
    make.arguments = {"sox",   "-n", "-r",   "48000", "-c",   "2",  tone.getFullPathName(),
                      "synth", "30", "sine", "440",   "gain", "-30"};
    ASSERT_EQ (platform::ProcessRunner::run (make, -1).exitCode, 0); // a fixture: no clock stops it

    Player own, pagePlayer;
    ASSERT_TRUE (startPlayer (own, tone));
    ASSERT_TRUE (startPlayer (pagePlayer, tone));

    platform::PulseMixerLink link;
    // Both predicates refer to the players by reference, so the players are declared before the
    // link and outlive it.
    link.isOwnProcess = [&] (int pid) { return pid == own.pid; };
    link.isPageProcess = [&] (int pid) { return pid == pagePlayer.pid; };

    // Wait until both streams exist; the first pass sees both at full volume.
    std::vector<platform::MixerStream> streams;
    // Allows up to 100 passes with 50 ms between them, about 5 seconds, for the players to
    // connect.
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE (link.runPass());
        streams = link.getLastStreams();
        if (streamOf (streams, own.pid) && streamOf (streams, pagePlayer.pid))
            break;
        juce::Thread::sleep (50);
    }
    ASSERT_NE (streamOf (streams, own.pid), nullptr);
    ASSERT_NE (streamOf (streams, pagePlayer.pid), nullptr);
    EXPECT_EQ (streamOf (streams, own.pid)->applicationName, "paplay");

    auto setVolume = [&] (int pid, const juce::String& percent)
    {
        // The list is held in a local because the stream pointer points into it. pactl addresses a
        // stream by its index, not by process id, so the index comes from the latest pass.
        const auto current = link.getLastStreams();
        const auto* s = streamOf (current, pid);
        ASSERT_NE (s, nullptr);
        const auto r = pulse.pactl ({"set-sink-input-volume", juce::String (s->index), percent});
        EXPECT_TRUE (r.started) << r.errorText; // this pactl may answer 1 after a successful change
    };

    // The user turns the page's entry down: ours follows.
    setVolume (pagePlayer.pid, "40%");
    ASSERT_TRUE (link.runPass());
    // With a second pass the check holds whether a pass lists the streams before or after it sets
    // them.
    ASSERT_TRUE (link.runPass());
    streams = link.getLastStreams();
    EXPECT_NEAR (streamOf (streams, own.pid)->volume, 0.4f, 0.01f);
    EXPECT_NEAR (streamOf (streams, pagePlayer.pid)->volume, 0.4f, 0.01f);

    // Then ours, and mute it: the page follows.
    setVolume (own.pid, "70%");
    // The index from the earlier list still fits, as a stream keeps its index while it lives.
    // Volume and mute are both changed before the next pass, so they must cross together.
    EXPECT_EQ (pulse.pactl ({"set-sink-input-mute", juce::String (streamOf (streams, own.pid)->index), "1"}).exitCode,
               0);
    ASSERT_TRUE (link.runPass());
    ASSERT_TRUE (link.runPass());
    streams = link.getLastStreams();
    EXPECT_NEAR (streamOf (streams, pagePlayer.pid)->volume, 0.7f, 0.01f);
    EXPECT_TRUE (streamOf (streams, pagePlayer.pid)->muted);

    // The thread runs passes on its own and when woken.
    setVolume (pagePlayer.pid, "55%");
    // Started only after the passes made by hand, so the test and the thread do not run passes at
    // the same time.
    link.start();
    link.wake();
    link.wake();
    // The check below relies on stop not returning before a pass has carried the 55% over to our
    // stream.
    link.stop();
    streams = link.getLastStreams();
    EXPECT_NEAR (streamOf (streams, own.pid)->volume, 0.55f, 0.01f);
}
