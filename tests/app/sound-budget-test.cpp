#include "app/sound-budget.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::int64 gib = (juce::int64)1 << 30;
constexpr juce::int64 hourOfStereo = 172800000LL * 2 * 4; // one hour at 48 kHz, the longest clip
} // namespace

// What one more sound may take on a few computers: the longest stereo clip fits a common one,
// an hour of eight channels fits none, and what the clips hold or the disk lacks comes off.
TEST (SoundBudget, RoomForOneSoundFollowsMemoryHeldSoundAndDisk)
{
    struct Case
    {
        juce::int64 memory, disk, held;
        juce::int64 room;
    };
    const Case cases[] = {
        {16 * gib, 100 * gib, 0, SoundBudget::oneSoundCeiling},
        {0, 100 * gib, 0, SoundBudget::oneSoundCeiling},            // memory unknown: the ceilings hold
        {64 * gib, 1000 * gib, 7 * gib, 1 * gib},                   // all clips together: 8 GiB at most
        {2 * gib, 100 * gib, gib / 2, gib / 2},                     // half of 2 GiB, less what is held
        {16 * gib, SoundBudget::diskReserve + 3 * gib, 0, 1 * gib}, // stored thrice, the reserve kept free
        {16 * gib, SoundBudget::diskReserve / 2, 0, 0},             // a full disk takes nothing
        {1 * gib, 100 * gib, 2 * gib, 0},                           // more held than the budget: nothing
    };
    for (const auto& c : cases)
    {
        SoundBudget budget;
        budget.physicalMemory = c.memory;
        budget.freeDisk = c.disk;
        EXPECT_EQ (budget.roomForOneSound (c.held), c.room) << c.memory << " " << c.disk << " " << c.held;
    }

    SoundBudget common;
    common.physicalMemory = 16 * gib;
    common.freeDisk = 100 * gib;
    EXPECT_LE (hourOfStereo, common.roomForOneSound (0));
    EXPECT_GT (hourOfStereo * 4, common.roomForOneSound (0)); // eight channels
    EXPECT_EQ (soundBytes (8, 172800000), hourOfStereo * 4);
    EXPECT_EQ (soundBytes (8, std::numeric_limits<juce::int64>::max() / 2), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (common.refusal ("Kick", hourOfStereo * 4, 0),
               "Could not add Kick: its sound would take 5.1 GB, and one sound may take at most 2.0 GB.");
}

TEST (SoundBudget, ThisMachineHasMemoryAndTheNearestFolderGivesTheDisk)
{
    const auto budget = SoundBudget::forThisMachine (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                         .getChildFile ("no-such-folder-" + juce::Uuid().toString())
                                                         .getChildFile ("below"));
    EXPECT_GT (budget.physicalMemory, 0);
    EXPECT_GT (budget.freeDisk, 0);
}
