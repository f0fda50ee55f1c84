#include "app/session-log.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/run-markers.h"
#include "platform/crash-handler.h"
#include "platform/process-info.h"

#include <ctime>
#include <memory>

bool lastRunCrashed = false;
juce::File runMarkerFile;

namespace
{
std::unique_ptr<juce::FileLogger> fileLogger;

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
    const auto logs = getLogsFolder();
    logs.createDirectory();

    lastRunCrashed = removeStaleRunMarkers (logs);

    const auto memoryMegabytes = static_cast<juce::int64> (platform::totalPhysicalMemoryBytes() >> 20) + 1;
    const auto banner = buildBannerLine (versionText, systemNameOf (juce::SystemStats::getOperatingSystemType()),
                                         juce::SystemStats::getNumCpus(), memoryMegabytes);

    const auto logFile = logs.getChildFile ("Tundrel.log");
    auto logger = std::make_unique<juce::FileLogger> (logFile, banner, 1048576);
    juce::Logger::setCurrentLogger (logger.get());
    fileLogger = std::move (logger);

    if (lastRunCrashed)
        writeLogLine ("ERROR", "The last session did not close normally. Any crash it caught is written above.");

    runMarkerFile = logs.getChildFile (runMarkerName (platform::currentProcessId()));
    writeRunMarker (runMarkerFile, formatLogTimestamp());

    refreshCrashClock();
    platform::installCrashHandlers (logFile.getFullPathName().toRawUTF8(), getProductNameString().toRawUTF8());
}

void endSessionLog()
{
    writeLogLine ("INFO", "Closed normally");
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
