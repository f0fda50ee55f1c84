#include "app/session-log.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/run-markers.h"
#include "platform/crash-handler.h"
#include "platform/process-info.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

bool lastRunCrashed = false;
juce::File runMarkerFile;

namespace
{
// The log file, and standard error for each line the file cannot take (its folder read-only or
// gone), so a failure to store is never said to nobody.
class SessionLogger final : public juce::Logger
{
public:
    SessionLogger (const juce::File& logFile, const juce::String& banner)
        : file (logFile), writer (std::make_unique<juce::FileLogger> (logFile, banner, -1))
    {
    }

    void logMessage (const juce::String& message) override
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
        {
            std::fputs ((message + "\n").toRawUTF8(), stderr);
            return;
        }
        ::close (fd);
        writer->logMessage (message);
    }

private:
    const juce::File file;
    std::unique_ptr<juce::FileLogger> writer;
};

std::unique_ptr<juce::Logger> fileLogger;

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
    fileLogger.reset();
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
