#pragma once

#include "commands/chord-text.h"
#include "commands/hotkey-table.h"

#include <array>

// The fifteen key chords and three mouse chords the user has chosen, in stored form,
// with their reading from and writing into the session object, the assignment rules
// and the page key map. Message thread.
class HotkeyBindings
{
public:
    HotkeyBindings();

    std::array<juce::String, hotkeyActionCount> keys;
    std::array<juce::String, mouseControlCount> mouse;

    // Every binding back to its default.
    void reset();

    // Defaults for the keys, then the older top-level keys and their older values
    // turned into current ones, then the "hotkeys" object over all of it. The mouse
    // bindings are read from their keys and keep what they had when absent.
    void readFrom (const juce::var& session);

    // Puts "hotkeys" (all fifteen ids in table order) and the six top-level copies into
    // the object. False, and the object untouched, when everything already matches.
    bool writeInto (juce::DynamicObject& session) const;

    struct Outcome
    {
        bool changed = false;
        juce::String status;
    };

    // A chord text for an action (empty: no key). A chord that names the same keys as
    // another action's is refused, however either is written.
    Outcome assignHotkey (int action, const juce::String& chordText);
    // The chord of a captured press, as keyPressChordText gives it (empty: unusable key).
    Outcome captureHotkey (int action, const juce::String& pressChordText);
    Outcome assignMouseControl (int control, const juce::String& chordText);

    // "Ctrl + Z", or "None" for an action without key (also outside 0 to 14).
    juce::String shortcutText (int action) const;

    // "window.__varnKeys={...};" with the chords of undo, redo, rename, find and screenshot.
    juce::String pageKeyMapScript() const;
};

// The status line of an unusable key.
inline const char* const unusableKeyText = "That key cannot be used. Pick another.";
