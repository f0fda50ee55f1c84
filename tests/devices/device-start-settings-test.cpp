#include "devices/device-start-settings.h"

#include "app/settings-store.h"
#include "app/test-folders.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
class DeviceStartSettings : public ::testing::Test
{
protected:
    void SetUp() override { useTestFolders (root.get()); }
    void TearDown() override { setFolderBases (platform::systemFolderBases()); }

    // The send flags of the seven buses as "EQ FX Dyn" digits, bus by bus.
    static juce::String sendFlags()
    {
        juce::StringArray buses;
        for (const auto& bus : readBusSends().sendFlags)
            buses.add (juce::String ((int)bus[0]) + juce::String ((int)bus[1]) + juce::String ((int)bus[2]));
        return buses.joinIntoString (" ");
    }

    rig::TempFolder root;
};
} // namespace

// The numbers older settings stored for the insert slots and the device routes read as they did:
// the expected flags are what the program of the earlier numbering read from the same keys.
TEST_F (DeviceStartSettings, StoredInsertSlotsAndRoutesReadAsBefore)
{
    const struct
    {
        const char* key;
        int value;
        const char* flags;
    } cases[] = {
        {"insPiano1", -1, "000 000 000 000 000 000 000"},    {"insPiano1", 0, "000 000 000 000 000 000 000"},
        {"insPiano1", 1, "000 000 000 100 000 000 000"},     {"insPiano1", 2, "000 000 000 010 000 000 000"},
        {"insPiano1", 3, "000 000 000 001 000 000 000"},     {"insPiano1", 4, "000 000 000 000 000 000 000"},
        {"insPiano1", 5, "000 000 000 000 000 000 000"},     {"insPiano1", 6, "000 000 000 000 000 000 000"},
        {"driveRoute", 3, "000 000 000 000 000 000 000"},    {"glitchRoute", 4, "000 000 000 000 000 000 000"},
        {"dynamicsRoute", 1, "000 000 001 000 000 000 000"}, {"dynamicsRoute", 2, "000 000 000 000 001 000 000"},
        {"dynamicsRoute", 3, "000 001 000 000 000 000 000"}, {"dynamicsRoute", 4, "000 000 000 001 000 000 000"},
    };
    for (const auto& c : cases)
    {
        sessionSetInt (c.key, c.value);
        EXPECT_EQ (sendFlags(), c.flags) << c.key << " = " << c.value;
        sessionSetInt (c.key, c.key[0] == 'i' ? -1 : 0);
    }

    // Routes fill a bus's slots in turn: drive, then dynamics, then glitch.
    for (const char* key : {"driveRoute", "dynamicsRoute", "glitchRoute"})
        sessionSetInt (key, 3);
    EXPECT_EQ (sendFlags(), "000 001 000 000 000 000 000");
    for (const auto& bus : readBusSends().insertTable)
        for (const DeviceMask slot : bus)
            EXPECT_EQ (slot, 0u) << "the table is cleared once read";

    // A stored Dynamics slot runs the limiter with the compressor: a limiter edit is heard.
    EXPECT_EQ (insertSlotDevices (3), deviceBit (ChainDevice::dynamics) | deviceBit (ChainDevice::limiter));
}
