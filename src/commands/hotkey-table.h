#pragma once

#include <juce_core/juce_core.h>

// The fifteen actions whose keys the user can change, in their fixed order, and
// the three mouse controls of the waveform strip.
enum HotkeyAction
{
    hotkeyPlay,
    hotkeyUndo,
    hotkeyRedo,
    hotkeyRename,
    hotkeyCopy,
    hotkeyCut,
    hotkeyPaste,
    hotkeyDuplicate,
    hotkeyPen,
    hotkeyFind,
    hotkeyBack,
    hotkeyForward,
    hotkeyTap,
    hotkeyScreenshot,
    hotkeyEffectsOff,
    hotkeyActionCount
};

enum MouseControl
{
    mouseZoomIn,
    mouseZoomOut,
    mousePan,
    mouseControlCount
};

// Each empty outside 0 to 14.
juce::String hotkeyId (int action);
juce::String hotkeyLabel (int action);
juce::String hotkeyGroup (int action);
juce::String defaultHotkey (int action); // stored form, empty: no key

// The index of an action id, -1 when none has it.
int hotkeyIndexOf (const juce::String& id);

// Clamped into 0 to 2.
int clampMouseControl (int control);
juce::String mouseControlName (int control);  // "Zoom in", "Zoom out", "Move the view"
juce::String mouseControlKey (int control);   // "waveZoomIn", "waveZoomOut", "wavePan"
juce::String defaultMouseChord (int control); // "command+wheelup", "command+wheeldown", "middle"
