#include "clips/autosave.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (WorkFileAutosave, ThreeChangesHalfASecondApartGiveOneSaveTwoSecondsAfterTheLast)
{
    AutosaveDebounce debounce;
    std::vector<double> saves;
    double nextChange = 0.0;
    int changes = 0;
    // A 10 ms tick, as a timer would poll.
    for (double now = 0.0; now <= 8000.0; now += 10.0)
    {
        if (changes < 3 && now >= nextChange)
        {
            debounce.markChanged (now);
            ++changes;
            nextChange = now + 500.0;
        }
        if (debounce.takeDue (now))
        {
            saves.push_back (now);
            debounce.clearChanged();
        }
    }
    ASSERT_EQ (saves.size(), 1u);
    EXPECT_DOUBLE_EQ (saves[0], 1000.0 + 2000.0);
    EXPECT_EQ (debounce.getGeneration(), 3);
}

// However steadily the user works, the work is saved at the latest 30 s after its first change
// that no save holds yet; a save that is held up waits its delay and then comes.
TEST (WorkFileAutosave, SteadyChangesAreSavedWithinThirtySecondsOfTheFirst)
{
    struct Case
    {
        double everyMs;
        double forMs;
    };
    for (const auto& c : {Case{900.0, 95000.0}, Case{100.0, 65000.0}, Case{1999.0, 120000.0}})
    {
        AutosaveDebounce debounce;
        std::vector<double> saves;
        double firstUnsaved = -1.0, nextChange = 0.0, longestWait = 0.0;
        for (double now = 0.0; now <= c.forMs; now += 10.0)
        {
            if (now >= nextChange)
            {
                debounce.markChanged (now);
                if (firstUnsaved < 0.0)
                    firstUnsaved = now;
                nextChange = now + c.everyMs;
            }
            if (debounce.takeDue (now))
            {
                saves.push_back (now);
                longestWait = juce::jmax (longestWait, now - firstUnsaved);
                debounce.clearChanged();
                firstUnsaved = -1.0;
            }
        }
        SCOPED_TRACE (c.everyMs);
        EXPECT_LE (longestWait, AutosaveDebounce::latestMs);
        EXPECT_GE ((double)saves.size(), std::floor (c.forMs / (AutosaveDebounce::latestMs + c.everyMs)));
        // Never more often than the latest time allows while the changes go on.
        for (size_t i = 1; i < saves.size(); ++i)
            EXPECT_GE (saves[i] - saves[i - 1], AutosaveDebounce::latestMs - c.everyMs);
    }

    // Past the latest time a save held up by a job waits its delay, and the next change does not
    // move it later.
    AutosaveDebounce held;
    held.markChanged (0.0);
    for (double now = 900.0; now < 30000.0; now += 900.0)
        held.markChanged (now);
    ASSERT_TRUE (held.takeDue (30000.0));
    held.postpone (30000.0);
    EXPECT_FALSE (held.takeDue (31000.0));
    EXPECT_TRUE (held.takeDue (32000.0));
    held.postpone (32000.0);
    held.markChanged (32500.0);
    EXPECT_TRUE (held.takeDue (32500.0));

    // A failed write counts the next change as the first again.
    held.setChanged();
    held.markChanged (100000.0);
    EXPECT_FALSE (held.takeDue (101000.0));
    EXPECT_TRUE (held.takeDue (102000.0));
}

TEST (WorkFileAutosave, BlockedSavesWaitAgainAndCleanWorkSavesNothing)
{
    AutosaveDebounce debounce;
    EXPECT_FALSE (debounce.takeDue (100000.0));

    debounce.markChanged (0.0);
    EXPECT_FALSE (debounce.takeDue (1999.0));
    ASSERT_TRUE (debounce.takeDue (2000.0));
    // A dialog was open: the save waits another 2000 ms, never dropped.
    debounce.markChanged (2000.0);
    EXPECT_FALSE (debounce.takeDue (3999.0));
    EXPECT_TRUE (debounce.takeDue (4000.0));
    EXPECT_FALSE (debounce.takeDue (4010.0));

    // A delay whose work was saved meanwhile does nothing.
    debounce.markChanged (5000.0);
    debounce.clearChanged();
    EXPECT_FALSE (debounce.takeDue (7000.0));
    EXPECT_FALSE (debounce.isArmed());
    debounce.setChanged();
    EXPECT_FALSE (debounce.takeDue (9000.0)); // a failed write waits for the next change
    EXPECT_TRUE (debounce.isChanged());
}

TEST (WorkFileAutosave, TargetAndWhetherAnEmptyListIsWritten)
{
    rig::TempFolder root;
    const auto data = root / "data";
    EXPECT_EQ (chooseAutosaveTarget (root / "song.jx", data), root / "song.jx");
    EXPECT_EQ (chooseAutosaveTarget (root.get(), data), data.getChildFile ("Autosave.jx"));
    EXPECT_EQ (chooseAutosaveTarget ({}, data), data.getChildFile ("Autosave.jx"));

    const auto autosave = data.getChildFile ("Autosave.jx");
    std::vector<ClipRecord> clips (1);
    EXPECT_FALSE (worthAutosaving (autosave, {}));
    EXPECT_FALSE (worthAutosaving (autosave, clips)); // a clip without audio
    clips[0].audio = makeSharedBuffer (1, 1);
    clips[0].sampleRate = 48000.0;
    EXPECT_TRUE (worthAutosaving (autosave, clips));
    data.createDirectory();
    autosave.replaceWithText ("x");
    EXPECT_TRUE (worthAutosaving (autosave, {}));
}
