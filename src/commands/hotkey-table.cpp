/*
 * Keeps two constant tables, one row per key action and one per mouse control, and answers lookups
 * by index. Key lookups go through actionAt, which turns an index outside the table into empty
 * text, while mouse lookups clamp theirs to the nearest row. The enum values are the row numbers,
 * so both tables must stay in the order of the enums.
 */
#include "commands/hotkey-table.h"

namespace
{
struct Row
{
    const char* id;
    const char* label;
    const char* group;
    const char* chord;
};

// Rows of one group must stay next to each other, because the hotkeys panel starts a new header
// wherever the group changes from one row to the next.
constexpr Row actions[hotkeyActionCount] = {
    {"play", "Play or pause", "Playback", "space"},
    {"undo", "Undo", "Editing", "command+z"},
    {"redo", "Redo", "Editing", "command+shift+z"},
    {"rename", "Rename the clip", "Editing", "command+r"},
    {"copy", "Copy notes or steps", "Editing", "command+c"},
    {"cut", "Cut notes or steps", "Editing", "command+x"},
    {"paste", "Paste notes or steps", "Editing", "command+v"},
    {"duplicate", "Duplicate", "Editing", "command+d"},
    {"pen", "Pen on or off", "Piano roll and Seq", "b"},
    {"find", "Find on the page", "Browser", "command+f"},
    {"back", "Page back", "Browser", "alt+left"},
    {"forward", "Page forward", "Browser", "alt+right"},
    {"tap", "Tap tempo (with Tap lit)", "Tempo", ""},
    {"screenshot", "Screenshot", "App", "f12"},
    {"effectsOff", "All effects off", "App", ""},
};

constexpr Row mice[mouseControlCount] = {
    {"waveZoomIn", "Zoom in", "", "command+wheelup"},
    {"waveZoomOut", "Zoom out", "", "command+wheeldown"},
    {"wavePan", "Move the view", "", "middle"},
};

// Negative numbers fail the test too, so the -1 of hotkeyIndexOf gives null here.
const Row* actionAt (int action)
{
    return juce::isPositiveAndBelow (action, (int)hotkeyActionCount) ? &actions[action] : nullptr;
}
} // namespace

juce::String hotkeyId (int action)
{
    auto* r = actionAt (action);
    return r != nullptr ? r->id : "";
}
juce::String hotkeyLabel (int action)
{
    auto* r = actionAt (action);
    return r != nullptr ? r->label : "";
}
juce::String hotkeyGroup (int action)
{
    auto* r = actionAt (action);
    return r != nullptr ? r->group : "";
}
juce::String defaultHotkey (int action)
{
    auto* r = actionAt (action);
    return r != nullptr ? r->chord : "";
}

// The comparison is exact: "undo" gives 1, "Undo" gives -1.
int hotkeyIndexOf (const juce::String& id)
{
    for (int i = 0; i < hotkeyActionCount; ++i)
        if (id == actions[i].id)
            return i;
    return -1;
}

// -1 becomes 0 and 7 becomes 2, so the result can index mice without a further check.
int clampMouseControl (int control)
{
    return juce::jlimit (0, (int)mouseControlCount - 1, control);
}
juce::String mouseControlName (int control)
{
    return mice[clampMouseControl (control)].label;
}
juce::String mouseControlKey (int control)
{
    return mice[clampMouseControl (control)].id;
}
juce::String defaultMouseChord (int control)
{
    return mice[clampMouseControl (control)].chord;
}
