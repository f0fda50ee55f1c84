#include "app/session-log.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/run-markers.h"
#include "platform/crash-handler.h"
#include "platform/process-info.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

bool lastRunCrashed = false;
juce::File runMarkerFile;

namespace
{
// The log file, and standard error for each line the file cannot take (its folder read-only or
// gone), so a failure to store is never said to nobody. Lines are appended by a thread of the
// log's own, in the order they came; what is queued is written before the logger goes, and by the
// crash handler before its block. The queue is bounded: past it, lines are counted and the count
// is written in their place.
class SessionLogger final : public juce::Logger
{
public:
    SessionLogger (const juce::File& logFile, const juce::String& banner)
        : path (logFile.getFullPathName().toStdString())
    {
        // As JUCE's file logger begins a session.
        logMessage ("\r\n**********************************************************\r\n" + banner +
                    "\r\nLog started: " + juce::Time::getCurrentTime().toString (true, true) + "\r\n");
        writer = std::thread ([this] { run(); });
    }

    ~SessionLogger() override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            closing = true;
        }
        wake.notify_one();
        writer.join();
    }

    void logMessage (const juce::String& message) override
    {
        auto line = (message + "\r\n").toStdString();
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (queued.size() >= maxQueuedLines)
            {
                ++leftOut;
                return;
            }
            queued.push_back (std::move (line));
        }
        wake.notify_one();
    }

    // At a crash, on the crashing thread: the lines still queued, when no other thread holds the
    // queue. Async-signal-safe as far as a lock tried once is.
    void flushAtCrash() noexcept
    {
        // A batch being written ends first (a tenth of a second at most).
        bool batchEnded = false;
        for (int i = 0; i < 100 && !(batchEnded = writing.try_lock()); ++i)
        {
            const timespec pause{0, 1000000};
            ::nanosleep (&pause, nullptr);
        }
        if (std::unique_lock<std::mutex> guard (lock, std::try_to_lock); guard.owns_lock())
        {
            const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            for (const auto& line : queued)
                writeAll (fd >= 0 ? fd : STDERR_FILENO, line);
            queued.clear();
            if (fd >= 0)
                ::close (fd);
        }
        if (batchEnded)
            writing.unlock();
    }

private:
    static constexpr size_t maxQueuedLines = 4096;

    static void writeAll (int fd, const std::string& text) noexcept
    {
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += (size_t)n;
        }
    }

    void run()
    {
        std::deque<std::string> batch;
        for (;;)
        {
            int counted = 0;
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return closing || !queued.empty() || leftOut > 0; });
                if (queued.empty() && leftOut == 0)
                    return; // closing, all written
                // Taken under the lock, so a crash finds each line in the queue or in this batch.
                writing.lock();
                batch.swap (queued);
                counted = std::exchange (leftOut, 0);
            }
            if (counted > 0)
                batch.push_back (
                    (formatLogLine (formatLogTimestamp(), "ERROR",
                                    juce::String (counted) + " log lines were left out: the disk did not keep up") +
                     "\r\n")
                        .toStdString());
            // Opened for each batch: a log taken away mid-run is said on standard error.
            const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            for (const auto& line : batch)
                writeAll (fd >= 0 ? fd : STDERR_FILENO, line);
            if (fd >= 0)
                ::close (fd);
            batch.clear();
            writing.unlock();
        }
    }

    const std::string path;
    std::mutex lock, writing;
    std::condition_variable wake;
    std::deque<std::string> queued; // lock
    int leftOut = 0;                // lock
    bool closing = false;           // lock
    std::thread writer;
};

std::unique_ptr<SessionLogger> fileLogger;

void flushLogAtCrash() noexcept
{
    if (auto* logger = fileLogger.get())
        logger->flushAtCrash();
}

// Keeps the last maxBytes of the log, from the start of a line, as JUCE's logger would.
void trimLogFile (const juce::File& logFile, juce::int64 maxBytes)
{
    if (logFile.getSize() <= maxBytes)
        return;
    juce::FileInputStream in (logFile);
    if (!in.openedOk() || !in.setPosition (in.getTotalLength() - maxBytes))
        return;
    juce::MemoryBlock tail;
    in.readIntoMemoryBlock (tail);
    const auto* bytes = static_cast<const char*> (tail.getData());
    size_t start = 0;
    while (start < tail.getSize() && bytes[start] != '\n')
        ++start;
    start = juce::jmin (start + 1, tail.getSize());
    replaceFileAtomically (logFile, bytes + start, tail.getSize() - start, ownerOnlyFileMode, false);
}

// The crash handler cannot ask for the local time zone; keep it told.
void refreshCrashClock()
{
    const auto now = std::time (nullptr);
    std::tm local{};
    if (::localtime_r (&now, &local) != nullptr)
        platform::setCrashClockOffset (local.tm_gmtoff);
}
} // namespace

juce::String formatLogTimestamp()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S");
}

juce::String formatLogLine (const juce::String& timestamp, const juce::String& level, const juce::String& message)
{
    return timestamp + "  " + level.paddedRight (' ', 5) + "  " + message;
}

juce::String systemNameOf (juce::SystemStats::OperatingSystemType type)
{
    using OS = juce::SystemStats;
    struct Name
    {
        OS::OperatingSystemType type;
        const char* name;
    };
    static const Name names[] = {
        {OS::Win2000, "Windows 2000"}, {OS::WinXP, "Windows XP"},       {OS::WinVista, "Windows Vista"},
        {OS::Windows7, "Windows 7"},   {OS::Windows8_0, "Windows 8.0"}, {OS::Windows8_1, "Windows 8.1"},
        {OS::Windows10, "Windows 10"}, {OS::Windows11, "Windows 11"},   {OS::Linux, "Linux"},
    };
    for (const auto& n : names)
        if (n.type == type)
            return n.name;
    return "Unknown OS";
}

juce::String buildBannerLine (const juce::String& versionText, const juce::String& systemName, int cpuCount,
                              juce::int64 memoryMegabytes)
{
    return getProductNameString() + " " + versionText + "  |  " + systemName + "  |  " + juce::String (cpuCount) +
           " CPUs" + "  |  " + juce::String (memoryMegabytes) + " MB RAM";
}

bool isProcessRunning (int processId)
{
    return platform::processExists (processId);
}

void startSessionLog (const juce::String& versionText)
{
    // The log names pages, files and clips: only its owner may read it.
    const auto logs = getLogsFolder();
    keepFolderPrivate (logs);

    lastRunCrashed = removeStaleRunMarkers (logs);

    const auto memoryMegabytes = static_cast<juce::int64> (platform::totalPhysicalMemoryBytes() >> 20) + 1;
    const auto banner = buildBannerLine (versionText, systemNameOf (juce::SystemStats::getOperatingSystemType()),
                                         juce::SystemStats::getNumCpus(), memoryMegabytes);

    const auto logFile = logs.getChildFile ("Tundrel.log");
    trimLogFile (logFile, 1048576);
    keepFilePrivate (logFile);
    // Trimmed above, through the owner-only writer: JUCE's own trim would write the file anew
    // with the usual mode.
    auto logger = std::make_unique<SessionLogger> (logFile, banner);
    juce::Logger::setCurrentLogger (logger.get());
    fileLogger = std::move (logger);

    if (lastRunCrashed)
        writeLogLine ("ERROR", "The last session did not close normally. Any crash it caught is written above.");

    runMarkerFile = logs.getChildFile (runMarkerName (platform::currentProcessId()));
    writeRunMarker (runMarkerFile, formatLogTimestamp());

    refreshCrashClock();
    platform::installCrashHandlers (logFile.getFullPathName().toRawUTF8(), getProductNameString().toRawUTF8());
    platform::setCrashLogFlush (&flushLogAtCrash);
}

namespace
{
juce::String workNotStored;
}

void noteWorkNotStored (const juce::String& what)
{
    workNotStored = what;
}

void endSessionLog()
{
    if (workNotStored.isEmpty())
        writeLogLine ("INFO", "Closed normally");
    else
        writeLogLine ("ERROR", "Closed with work that could not be stored: " + workNotStored);
    workNotStored.clear();
    juce::Logger::setCurrentLogger (nullptr);
    platform::setCrashLogFlush (nullptr);
    fileLogger.reset(); // writes what is queued
    if (runMarkerFile != juce::File())
        runMarkerFile.deleteFile();
    runMarkerFile = juce::File();
}

void writeLogLine (const juce::String& level, const juce::String& message)
{
    refreshCrashClock();
    juce::Logger::writeToLog (formatLogLine (formatLogTimestamp(), level, message));
}

void logInfo (const juce::String& message)
{
    writeLogLine ("INFO", message);
}
void logError (const juce::String& message)
{
    writeLogLine ("ERROR", message);
}

void writeCrashBlock (const juce::String& message)
{
    platform::writeCrashBlock (message.toRawUTF8());
}
