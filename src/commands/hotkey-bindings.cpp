/*
 * Holds the chord of each hotkey action and mouse control as text, and moves them between the
 * session object, the user's edits and the page. readFrom loads and repairs them, the assign
 * methods change one after checking for clashes, and writeInto stores them back. The keys and
 * mouse arrays are the shared state, indexed by action and control number. An empty key text means
 * the action has no key. Chords that are read or assigned pass through the chord parsers first, so
 * they can be compared as plain strings.
 */
#include "commands/hotkey-bindings.h"

namespace
{
const juce::String undoDefault = "command+z", redoDefault = "command+shift+z";

// Tells an absent property from one present but empty, which readFrom treats differently.
bool has (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

juce::String textOf (const juce::var& value)
{
    return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
}

juce::String storedMouse (const juce::String& text, const juce::String& fallback)
{
    return parseMouseChord (text, parseMouseChord (fallback, {})).toText();
}

// With an empty fallback, unreadable text becomes "no key"; with a default as fallback, it becomes
// that default.
juce::String storedKey (const juce::String& text, const KeyChord& fallback)
{
    const auto chord = parseKeyChord (text, fallback);
    return chord.keyName.isEmpty() ? juce::String() : chord.toText();
}

juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
} // namespace

HotkeyBindings::HotkeyBindings()
{
    reset();
}

void HotkeyBindings::reset()
{
    for (int i = 0; i < hotkeyActionCount; ++i)
        keys[(size_t)i] = defaultHotkey (i);
    for (int i = 0; i < mouseControlCount; ++i)
        mouse[(size_t)i] = defaultMouseChord (i);
}

// The order matters: defaults first, then the single properties and their repairs, then the
// "hotkeys" object, which overrides them. Only keys are put back to their defaults here; a mouse
// chord the session does not mention keeps its present value.
void HotkeyBindings::readFrom (const juce::var& session)
{
    for (int i = 0; i < hotkeyActionCount; ++i)
        keys[(size_t)i] = defaultHotkey (i);

    auto& zoomIn = mouse[mouseZoomIn];
    auto& zoomOut = mouse[mouseZoomOut];
    if (has (session, "waveZoomIn"))
        zoomIn = storedMouse (textOf (session["waveZoomIn"]), defaultMouseChord (mouseZoomIn));
    if (has (session, "waveZoomOut"))
        zoomOut = storedMouse (textOf (session["waveZoomOut"]), defaultMouseChord (mouseZoomOut));
    // Compared after storedMouse has normalised the text, so a session holding "ctrl+left" is
    // caught as well.
    if (zoomIn == "command+left")
        zoomIn = "command+wheelup";
    if (zoomOut == "command+right")
        zoomOut = "command+wheeldown";
    if (has (session, "wavePan"))
        mouse[mousePan] = storedMouse (textOf (session["wavePan"]), defaultMouseChord (mousePan));

    auto& undo = keys[hotkeyUndo];
    auto& redo = keys[hotkeyRedo];
    auto& tap = keys[hotkeyTap];
    // Empty or unreadable text gives the default here, so undo and redo cannot lose their keys
    // through these two properties.
    if (has (session, "editUndo"))
        undo = storedKey (textOf (session["editUndo"]), parseKeyChord (undoDefault, {}));
    if (has (session, "editRedo"))
        redo = storedKey (textOf (session["editRedo"]), parseKeyChord (redoDefault, {}));
    // Only this exact pair is put back to the defaults; either chord with another partner passes
    // on to the checks below.
    if (undo == "command+shift+z" && redo == "command+y")
        undo = undoDefault, redo = redoDefault;
    if (redo == "command+r")
        redo = redoDefault;
    // Both are reset together, since resetting one could leave them equal. For example, "editUndo"
    // of "command+shift+z" with no "editRedo" meets redo's default of the same text, and undo goes
    // back to "command+z".
    if (undo == "command+r" || undo == redo)
        undo = undoDefault, redo = redoDefault;
    if (has (session, "tapTempo"))
    {
        const auto text = textOf (session["tapTempo"]).trim();
        tap = text.isEmpty() ? juce::String() : storedKey (text, {});
    }
    // Runs after undo and redo are final, and also covers a tap key that came from the defaults.
    // On a clash tap gives way and is left without a key.
    if (tap.isNotEmpty() && (tap == undo || tap == redo || tap == "command+r"))
        tap = {};

    const auto stored = session["hotkeys"];
    if (auto* object = stored.getDynamicObject())
        for (int i = 0; i < hotkeyActionCount; ++i)
        {
            const auto id = hotkeyId (i);
            // An id the object lacks keeps the value worked out above, whereas an id present with
            // empty text clears the key.
            if (!object->hasProperty (id))
                continue;
            const auto text = textOf (object->getProperty (id)).trim();
            keys[(size_t)i] = text.isEmpty() ? juce::String() : storedKey (text, {});
        }
}

// Returns whether the session was changed, so a caller can tell when there is nothing new to
// store.
bool HotkeyBindings::writeInto (juce::DynamicObject& session) const
{
    auto* fresh = new juce::DynamicObject();
    // The var takes a counted reference to the new object at once, so the early return below frees
    // it.
    juce::var freshVar (fresh);
    for (int i = 0; i < hotkeyActionCount; ++i)
        fresh->setProperty (hotkeyId (i), keys[(size_t)i]);

    // The same six properties readFrom reads singly, kept equal to the arrays.
    const std::pair<const char*, juce::String> copies[] = {
        {"waveZoomIn", mouse[mouseZoomIn]}, {"waveZoomOut", mouse[mouseZoomOut]}, {"wavePan", mouse[mousePan]},
        {"editUndo", keys[hotkeyUndo]},     {"editRedo", keys[hotkeyRedo]},       {"tapTempo", keys[hotkeyTap]},
    };
    // The objects are compared as one-line JSON text, so a different order of ids or an extra id
    // also counts as a change and leads to a rewrite.
    bool same = session.hasProperty ("hotkeys") && oneLine (session.getProperty ("hotkeys")) == oneLine (freshVar);
    for (const auto& [key, value] : copies)
        same = same && session.hasProperty (key) && textOf (session.getProperty (key)) == value;
    if (same)
        return false;

    session.setProperty ("hotkeys", freshVar);
    for (const auto& [key, value] : copies)
        session.setProperty (key, value);
    return true;
}

// Blank text clears the key, and unreadable or taken chords leave the old one in place. The bool
// in the Outcome tells whether the change was made, and the text is for the user.
HotkeyBindings::Outcome HotkeyBindings::assignHotkey (int action, const juce::String& chordText)
{
    if (!juce::isPositiveAndBelow (action, (int)hotkeyActionCount))
        return {};
    juce::String text;
    if (chordText.trim().isNotEmpty())
    {
        const auto chord = parseKeyChord (chordText, {});
        if (chord.keyName.isEmpty())
            return {false, unusableKeyText};
        text = chord.toText();
        for (int i = 0; i < hotkeyActionCount; ++i)
            if (i != action && parseKeyChord (keys[(size_t)i], {}) == chord)
                return {false, chord.toDisplayText() + " is already " + hotkeyLabel (i) +
                                   ". Pick another, or change that one first."};
    }
    keys[(size_t)action] = text;
    return {true, text.isEmpty() ? hotkeyLabel (action) + " has no key now."
                                 : hotkeyLabel (action) + " is " + hotkeyDisplayText (text) + "."};
}

HotkeyBindings::Outcome HotkeyBindings::captureHotkey (int action, const juce::String& pressChordText)
{
    if (!juce::isPositiveAndBelow (action, (int)hotkeyActionCount))
        return {};
    // For a key press, empty text means a key that cannot be used; passed on to assignHotkey it
    // would clear the binding instead.
    if (pressChordText.isEmpty())
        return {false, unusableKeyText};
    return assignHotkey (action, pressChordText);
}

HotkeyBindings::Outcome HotkeyBindings::assignMouseControl (int control, const juce::String& chordText)
{
    // An out-of-range control is clamped to a valid one, where an out-of-range hotkey action is
    // refused.
    control = clampMouseControl (control);
    const auto chord = parseMouseChord (chordText, {});
    if (chord.button == 0 && chord.wheel == 0)
        return {false, "That control cannot be used. Pick another."};
    // Both sides are compared as written by toText, the form that gets stored. "left+wheelup"
    // therefore clashes with "wheelup", although their structs differ.
    for (int i = 0; i < mouseControlCount; ++i)
        if (i != control && parseMouseChord (mouse[(size_t)i], {}).toText() == chord.toText())
            return {false, "That control is already used. Pick another."};
    mouse[(size_t)control] = chord.toText();
    return {true, mouseControlName (control) + " is " + chord.toDisplayText() + "."};
}

juce::String HotkeyBindings::shortcutText (int action) const
{
    if (!juce::isPositiveAndBelow (action, (int)hotkeyActionCount) || keys[(size_t)action].isEmpty())
        return "None";
    return hotkeyDisplayText (keys[(size_t)action]);
}

// Gives a script statement that sets a global to an object of action id to stored chord, for these
// five actions only. The JSON text serves as the script's object literal, and an action without a
// key appears with an empty string.
juce::String HotkeyBindings::pageKeyMapScript() const
{
    auto* map = new juce::DynamicObject();
    juce::var mapVar (map);
    for (int action : {hotkeyUndo, hotkeyRedo, hotkeyRename, hotkeyFind, hotkeyScreenshot})
        map->setProperty (hotkeyId (action), keys[(size_t)action]);
    return "window.__varnKeys=" + oneLine (mapVar) + ";";
}
