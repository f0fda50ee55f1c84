#include "app/folders.h"
#include "app/run-markers.h"
#include "app/session-log.h"
#include "platform/process-info.h"
#include "rig/test-environment.h"
#include "test-folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The log's file is opened and written by the log's own thread: with the file a pipe nobody reads,
// lines logged from several threads return at once, and a reader of the pipe gets each thread's
// lines in order, every one of them by the clean close.
TEST (SessionLog, LinesAreWrittenOffTheLoggingThreadInOrderAndAllByTheClose)
{
    rig::TempFolder root;
    useTestFolders (root.get());
    startSessionLog ("test");
    const auto log = getLogsFolder().getChildFile ("Tundrel.log");
    ASSERT_TRUE (log.deleteFile());
    ASSERT_EQ (::mkfifo (log.getFullPathName().toRawUTF8(), 0600), 0);

    constexpr int threads = 3, lines = 500;
    auto logged = std::async (std::launch::async,
                              []
                              {
                                  std::vector<std::thread> loggers;
                                  for (int t = 0; t < threads; ++t)
                                      loggers.emplace_back (
                                          [t]
                                          {
                                              for (int i = 0; i < lines; ++i)
                                                  logInfo ("T" + juce::String (t) + " " + juce::String (i));
                                          });
                                  for (auto& l : loggers)
                                      l.join();
                              });
    // A thread that opened the pipe itself would wait here for a reader that never comes.
    const bool returned = logged.wait_for (std::chrono::seconds (30)) == std::future_status::ready;
    const int fd = ::open (log.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    EXPECT_TRUE (returned);
    logged.wait();
    auto closed = std::async (std::launch::async, [] { endSessionLog(); });
    std::string text;
    char buffer[4096];
    // The writer opens the pipe for each batch: read until the close has let the logger go.
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n > 0)
            text.append (buffer, (size_t)n);
        else if (closed.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready)
            break;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ::close (fd);
    const auto read = juce::String::fromUTF8 (text.data(), (int)text.size());
    for (int t = 0; t < threads; ++t)
    {
        int at = 0;
        for (int i = 0; i < lines; ++i)
        {
            at = read.indexOf (at, "  T" + juce::String (t) + " " + juce::String (i) + "\r\n");
            ASSERT_GE (at, 0) << "thread " << t << " line " << i;
        }
    }
    EXPECT_TRUE (read.endsWith ("  INFO   Closed normally\r\n")) << read.getLastCharacters (200);
}
