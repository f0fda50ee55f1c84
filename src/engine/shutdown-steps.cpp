/*
 * Helpers for closing down: a bounded wait on a thread pool, the session marker's path and
 * removal, the choice of the autosave file, and a counter whose change tells running tools to end.
 * That counter is the only state kept here.
 */
#include "engine/shutdown-steps.h"

#include "app/folders.h"
#include "clips/session-marker.h"

#include <atomic>

bool waitForPoolToDrain (juce::ThreadPool& pool, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    while (pool.getNumJobs() > 0)
    {
        // Tested after the job count, so an empty pool gives true even with a timeout of 0; a
        // negative timeout counts as 0.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

juce::File getSessionMarkerFile()
{
    return SessionMarker (getDataFolder()).getFile();
}

void deleteSessionMarker (const juce::File& marker)
{
    if (marker.isDirectory())
        marker.deleteRecursively();
    else if (marker.existsAsFile())
        marker.deleteFile();
}

juce::File chooseAutosaveFile (const juce::String& workFilePath)
{
    if (workFilePath.isNotEmpty())
    {
        const juce::File work (workFilePath);
        if (!work.isDirectory())
            return work;
    }
    return getDataFolder().getChildFile ("Autosave.jx");
}

namespace
{
std::atomic<juce::uint32> toolCancelCount{0};
}

juce::uint32 getToolCancelCount()
{
    return toolCancelCount.load();
}

void cancelRunningTools()
{
    ++toolCancelCount;
}
