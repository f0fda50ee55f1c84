#include "app/run-markers.h"
#include "app/session-log.h"
#include "platform/process-info.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <regex>

TEST (SessionLog, EventLinePadsTheLevelToFiveCharacters)
{
    EXPECT_EQ (formatLogLine ("2025-03-01 14:05:09", "INFO", "Ready"),
               juce::String ("2025-03-01 14:05:09  INFO   Ready"));
    EXPECT_EQ (formatLogLine ("2025-03-01 14:05:09", "ERROR", "Could not open"),
               juce::String ("2025-03-01 14:05:09  ERROR  Could not open"));

    const std::regex stamp (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)");
    EXPECT_TRUE (std::regex_match (formatLogTimestamp().toStdString(), stamp)) << formatLogTimestamp();
}

TEST (SessionLog, BannerNamesVersionSystemCpusAndMemory)
{
    EXPECT_EQ (buildBannerLine ("1.1.21", "Windows 11", 16, 32768),
               juce::String ("Tundrel 1.1.21  |  Windows 11  |  16 CPUs  |  32768 MB RAM"));

    using OS = juce::SystemStats;
    EXPECT_EQ (systemNameOf (OS::Windows10), juce::String ("Windows 10"));
    EXPECT_EQ (systemNameOf (OS::Win2000), juce::String ("Windows 2000"));
    EXPECT_EQ (systemNameOf (OS::Windows8_1), juce::String ("Windows 8.1"));
    EXPECT_EQ (systemNameOf (OS::Linux), juce::String ("Linux"));
    EXPECT_EQ (systemNameOf (OS::MacOSX_10_15), juce::String ("Unknown OS"));
}

TEST (RunMarkers, IdComesFromTheLeadingDigitsOfTheName)
{
    rig::TempFolder temp;
    struct Case
    {
        const char* name;
        int pid;
    };
    const Case cases[] = {
        {"running-1234.txt", 1234}, {"running-77x.txt", 77}, {"running-abc.txt", 0},
        {"running-.txt", 0},        {"running-0.txt", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (runMarkerProcessId (temp / c.name), c.pid) << c.name;
}

TEST (RunMarkers, StaleWhenTheProcessIsGoneOrItsPidWasReused)
{
    rig::TempFolder temp;
    const int self = platform::currentProcessId();
    const auto started = platform::processStartTime (self);
    ASSERT_NE (started, 0u);

    // This process's own marker, written the normal way: a live run.
    const auto own = temp / runMarkerName (self);
    ASSERT_TRUE (writeRunMarker (own, "2025-03-01 14:05:09"));
    EXPECT_TRUE (own.loadFileAsString().startsWith ("2025-03-01 14:05:09"));
    EXPECT_FALSE (temp.get().getChildFile (own.getFileName() + ".tmp").exists());
    EXPECT_FALSE (isStaleRunMarker (own));

    // The same pid with another start time: the pid was given to a new process.
    const auto reused = temp / ("running-" + juce::String (self) + "-old.txt");
    reused.replaceWithText ("2025-03-01 14:05:09\nprocess-start " + juce::String ((juce::int64)started + 1));
    EXPECT_TRUE (isStaleRunMarker (reused));

    // A marker without a recorded start time counts as live while the pid runs.
    const auto plain = temp / ("running-" + juce::String (self) + "-plain.txt");
    plain.replaceWithText ("2025-03-01 14:05:09");
    EXPECT_FALSE (isStaleRunMarker (plain));

    temp.get().getChildFile ("running-0.txt").replaceWithText ("x");
    temp.get().getChildFile ("running-abc.txt").replaceWithText ("x");
    temp.get().getChildFile ("notes.txt").replaceWithText ("x");

    EXPECT_TRUE (removeStaleRunMarkers (temp.get()));
    EXPECT_TRUE (own.existsAsFile());
    EXPECT_TRUE (plain.existsAsFile());
    EXPECT_FALSE (reused.exists());
    EXPECT_FALSE ((temp / "running-0.txt").exists());
    EXPECT_FALSE ((temp / "running-abc.txt").exists());
    EXPECT_TRUE ((temp / "notes.txt").exists());

    EXPECT_FALSE (removeStaleRunMarkers (temp.get()));
}

TEST (RunMarkers, ProcessQueries)
{
    EXPECT_FALSE (isProcessRunning (0));
    EXPECT_FALSE (isProcessRunning (-4));
    EXPECT_TRUE (isProcessRunning (platform::currentProcessId()));
    EXPECT_GT (platform::totalPhysicalMemoryBytes(), 0u);
}
