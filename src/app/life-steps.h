#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The steps of the main window's start that parts built apart from it run, in the order they run;
// the window's own work between them is in its start-up (main-component-startup.cpp).
enum class StartStep
{
    loadClipList,
    refreshDeviceTargets,
    loadArrangement,
    syncArrangementToEngine,
    checkSessionMarker, // writes this run's session marker; offers the autosave a gone run left
    startUpdateCheck,   // the silent one
    resumeAiControl,    // only when "mcpOn" is set
    count
};

// The steps of its close, in the order they run; the window's own work between them is in its
// shutdown (main-component-shutdown.cpp).
enum class CloseStep
{
    stopMcpServer, // waits up to 3000 ms
    closeAiControlWindow,
    clearEngineLinks, // the output stage's instrument pointers, by atomic exchange
    closeMidiInput,
    deleteMixerLink,     // waits up to 3000 ms for its thread
    closeChildWindows,   // hotkeys, MIDI and audio settings windows
    closeMetadataWindow, // commits its edits without status text
    saveClipList,
    stopDesktopLoopback, // waits up to 2000 ms for its thread
    removeInputTap,      // only when the tap is installed
    dismissOpenEditors,  // saved-pages call-out and inline rename, uncommitted
    deletePageBrowser,
    stopTransport,      // waits for the audio thread's confirmation
    removeDeviceOutput, // the last call that reaches the audio thread
    count
};

const char* stepName (StartStep step);
const char* stepName (CloseStep step);

// A part of the program with steps of its own in the window's start or close. Message thread.
class LifePart
{
public:
    virtual ~LifePart() = default;
    virtual void runStartStep (StartStep) {}
    virtual void runCloseStep (CloseStep) {}
};

// What the start asks of the audio output.
class AudioOutputPart
{
public:
    virtual ~AudioOutputPart() = default;
    // Opens the output device from the saved state; the device manager's error text, empty on
    // success.
    virtual juce::String openAudioOutput (const juce::File& deviceXml) = 0;
    virtual bool hasCurrentAudioDevice() const = 0;
    // What the start must say about the saved setup (one it could not read), empty when nothing.
    virtual juce::String audioOutputNotice() const { return {}; }
};

// What the close asks of the work files, between its steps.
class WorkSavePart
{
public:
    virtual ~WorkSavePart() = default;
    virtual bool isAutosavePending() const = 0;
    virtual bool isWorkFileWriteRunning() = 0;
    virtual void clearWorkFileWriteRunning() = 0;
    virtual juce::File getAutosaveTarget() const = 0;
    // Queues the work-file write on the disk pool, in autosave mode.
    virtual void saveWorkFile (const juce::File& target, juce::ThreadPool& diskPool) = 0;
    // Once the last saves are done: what the close could not store in any file, or empty.
    virtual juce::String describeUnstoredWork() const = 0;
};

// Who runs each step of the start and the close, and who answers for the audio output and the
// work files. The first part to take a step keeps it, so a part a test takes a step with before
// the window is built stands in for the window's own; a part releases its steps before it goes.
// A step nobody holds is skipped. Message thread.
class LifeSteps
{
public:
    bool take (StartStep step, LifePart& part);
    bool take (CloseStep step, LifePart& part);
    bool take (AudioOutputPart& part);
    bool take (WorkSavePart& part);
    // Every step, and the answers, the part holds.
    void release (LifePart& part);
    void release (AudioOutputPart& part);
    void release (WorkSavePart& part);

    void run (StartStep step) const;
    void run (CloseStep step) const;
    bool has (StartStep step) const { return start[(size_t)step] != nullptr; }
    bool has (CloseStep step) const { return close[(size_t)step] != nullptr; }

    AudioOutputPart* getAudioOutput() const noexcept { return audioOutput; }
    WorkSavePart* getWorkSave() const noexcept { return workSave; }

private:
    std::array<LifePart*, (size_t)StartStep::count> start{};
    std::array<LifePart*, (size_t)CloseStep::count> close{};
    AudioOutputPart* audioOutput = nullptr;
    WorkSavePart* workSave = nullptr;
};
