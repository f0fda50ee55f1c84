#pragma once

#include "clips/clip-list.h"

#include <juce_core/juce_core.h>

// What the AI control tools read and do in the running program: the clip list and its picked
// clip, the preview, the export, and the window's areas and browser. The window implements it
// over its parts. Message thread.
class McpEngine
{
public:
    // The areas a tool may show or hide besides the browser.
    enum class Area
    {
        clips,
        devices,
        exportRow
    };

    virtual ~McpEngine() = default;

    // From the start of the close on, the tools touch nothing.
    virtual bool isClosing() const = 0;

    virtual const ClipList& getClipList() const = 0;
    // The picked clip's row, -1 when none.
    virtual int getPickedClip() const = 0;
    // As a click on the clip's row would.
    virtual void pickClip (const juce::String& id) = 0;

    virtual bool isPreviewPlaying() const = 0;
    // True when the command was taken: the picked clip starts (its sound may still be on its
    // way) or resumes. Stop is always taken.
    virtual bool play() = 0;
    virtual void stop() = 0;

    virtual int runningExports() const = 0;
    virtual void exportClips (const juce::StringArray& ids) = 0;

    // The status sentence the last command left.
    virtual juce::String getStatusText() const = 0;

    virtual bool isBrowserHidden() const = 0;
    virtual void setBrowserHidden (bool hidden) = 0;
    virtual bool isModularMode() const = 0;
    virtual void setModularMode (bool on) = 0;
    virtual void setAreaHidden (Area area, bool hidden) = 0;
    // Goes to the address in the browser (the browser shown first).
    virtual void openPage (const juce::String& address) = 0;
};
