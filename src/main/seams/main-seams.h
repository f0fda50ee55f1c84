#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The calls the main window makes at start and at close into subsystems
// that are wired in elsewhere (devices, clip list, work files, page, MCP,
// MIDI). Each may be empty; an empty one is skipped. Message thread only.
struct MainSeams
{
    // --- start
    // Opens the output device from the saved state (no file: none); returns
    // the device manager's error text, empty on success.
    std::function<juce::String (const juce::File& deviceXml)> openAudioDevice;
    std::function<bool()> hasCurrentAudioDevice;
    std::function<void()> loadClipList;
    std::function<void()> refreshDeviceTargets;
    std::function<void()> loadArrangement;
    std::function<void()> syncArrangementToEngine;
    // Writes this instance's session marker in the data folder and offers the autosave when a
    // run that is gone left its marker behind.
    std::function<void()> checkSessionMarker;
    std::function<void (bool userAsked)> startUpdateCheck;
    std::function<void()> updateAiControl;

    // --- close
    std::function<void()> stopMcpServer; // waits up to 3000 ms
    std::function<void()> closeAiControlWindow;
    std::function<void()> clearEngineLinks; // the output stage's instrument pointers, by atomic exchange
    std::function<void()> closeMidiInput;
    std::function<void()> deleteMixerLink;     // waits up to 3000 ms for its thread
    std::function<void()> closeChildWindows;   // hotkeys, MIDI and audio settings windows
    std::function<void()> closeMetadataWindow; // commits its edits without status text
    std::function<bool()> isAutosavePending;
    std::function<bool()> isWorkFileWriteRunning;
    std::function<void()> clearWorkFileWriteRunning;
    std::function<void()> saveClipList;
    std::function<void()> stopDesktopLoopback; // waits up to 2000 ms for its thread
    std::function<void()> removeInputTap;      // only when the tap is installed
    std::function<void()> dismissOpenEditors;  // saved-pages call-out and inline rename, uncommitted
    std::function<void()> deletePageBrowser;
    std::function<juce::File()> getAutosaveFile;
    // Queues the work-file write on the disk pool, in autosave mode.
    std::function<void (const juce::File& target, juce::ThreadPool& diskPool)> saveWorkFile;
    // Once the last saves are done: what the close could not store in any file (the clips and
    // why), or empty.
    std::function<juce::String()> describeUnstoredWork;
    std::function<void()> stopTransport;      // waits for the audio thread's confirmation
    std::function<void()> removeDeviceOutput; // last call that reaches the audio thread
};

// Every seam empty; the concerns fill those they serve when the window is built.
MainSeams defaultMainSeams();
