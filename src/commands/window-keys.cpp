/*
 * Decides what a key press does in the main window, by testing it against the chords in a fixed
 * order and running the callback of the first that applies. True means the press is used up. The
 * state of the program is asked through callbacks, where an unset question counts as no and an
 * unset command does nothing. playKeyHeld and penKeyHeld are set on a press and cleared in
 * keyStateChanged, so that both calls are needed for those keys to work repeatedly.
 */
#include "commands/window-keys.h"

#include "commands/chord-text.h"

#include "commands/key-press-chords.h"

namespace
{
bool ask (const std::function<bool()>& fn)
{
    return fn ? fn() : false;
}

void run (const std::function<void()>& fn)
{
    if (fn)
        fn();
}

struct Chord
{
    int keyCode = 0;
    int modifiers = 0;
    bool valid = false;
};

// Every part but the last has to be a modifier and the last is the key: "command+shift+z" gives
// both flags and the code of 'Z'. An unknown part before the key returns the chord with valid
// still false.
Chord parseChord (const juce::String& text)
{
    Chord chord;
    juce::StringArray parts;
    parts.addTokens (text.trim().toLowerCase(), "+", {});
    parts.trim();
    // Empty parts vanish, so the plus sign cannot itself be a key: "command++" leaves only
    // "command", which is no key name and stays invalid.
    parts.removeEmptyStrings();
    if (parts.isEmpty())
        return chord;
    for (int i = 0; i < parts.size() - 1; ++i)
    {
        const auto& m = parts[i];
        if (m == "command" || m == "ctrl" || m == "control" || m == "cmd")
            chord.modifiers |= juce::ModifierKeys::commandModifier;
        else if (m == "shift")
            chord.modifiers |= juce::ModifierKeys::shiftModifier;
        else if (m == "alt" || m == "option")
            chord.modifiers |= juce::ModifierKeys::altModifier;
        else
            return chord;
    }
    const auto& name = parts[parts.size() - 1];
    static const std::pair<const char*, int> named[] = {
        {"space", juce::KeyPress::spaceKey},   {"escape", juce::KeyPress::escapeKey},
        {"return", juce::KeyPress::returnKey}, {"tab", juce::KeyPress::tabKey},
        {"left", juce::KeyPress::leftKey},     {"right", juce::KeyPress::rightKey},
        {"up", juce::KeyPress::upKey},         {"down", juce::KeyPress::downKey},
        {"delete", juce::KeyPress::deleteKey}, {"backspace", juce::KeyPress::backspaceKey},
        {"home", juce::KeyPress::homeKey},     {"end", juce::KeyPress::endKey},
        {"pageup", juce::KeyPress::pageUpKey}, {"pagedown", juce::KeyPress::pageDownKey},
    };
    for (const auto& [label, code] : named)
        if (name == label)
            chord.keyCode = code;
    // Two characters are required so that a plain "f" goes on to the letter case below. "f12"
    // gives F1Key + 11.
    if (chord.keyCode == 0 && name.length() >= 2 && name[0] == 'f' && name.substring (1).containsOnly ("0123456789"))
    {
        const int n = name.substring (1).getIntValue();
        if (n >= 1 && n <= 12)
            chord.keyCode = juce::KeyPress::F1Key + (n - 1);
    }
    if (chord.keyCode == 0 && name.length() == 1)
        chord.keyCode = (int)juce::CharacterFunctions::toUpperCase (name[0]);
    chord.valid = chord.keyCode != 0;
    return chord;
}

int normalisedKeyCode (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}
} // namespace

bool chordMatches (const juce::String& chord, const juce::KeyPress& key)
{
    return hotkeyMatches (chord, key);
}

// parseChord only decides here whether there is a chord to show; matching goes through
// hotkeyMatches instead.
juce::String chordDisplayText (const juce::String& chord)
{
    if (!parseChord (chord).valid)
        return "None";
    return hotkeyDisplayText (chord);
}

// The texts and their order are those of the default chords in hotkey-table.cpp. matches uses the
// action number as an index without a check, so the list needs an entry for each action.
MainWindowKeys::MainWindowKeys()
{
    chords = {"space", "command+z", "command+shift+z", "command+r", "command+c", "command+x", "command+v", "command+d",
              "b",     "command+f", "alt+left",        "alt+right", "",          "f12",       ""};
}

bool MainWindowKeys::matches (int action, const juce::KeyPress& key) const
{
    return chordMatches (chords[(size_t)action], key);
}

bool MainWindowKeys::keyPressed (const juce::KeyPress& key)
{
    const bool inText = ask (textFieldFocused);
    // The mask drops the mouse button flags, so Escape still counts as plain while a button is
    // held.
    const auto plainModifiers =
        key.getModifiers().getRawFlags() &
        (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier);

    // Stands before the chords and ignores the text field, so Escape leaves the mode wherever the
    // focus is.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plainModifiers == 0 && ask (midiMapModeOn))
    {
        run (leaveMidiMapMode);
        return true;
    }

    // In a text field only chords with Ctrl, Alt or an F-key act.
    auto firesHere = [&] (int action) { return !inText || chordFiresInTextFields (chords[(size_t)action]); };
    // These four are tried before the rest because they may also act while the user types, if
    // firesHere allows it.
    const std::pair<int, const std::function<void()>*> early[] = {
        {screenshot, &takeScreenshot}, {back, &pageGoBack}, {forward, &pageGoForward}, {find, &showFindOnPage}};
    for (const auto& [action, fn] : early)
        if (matches (action, key) && firesHere (action))
        {
            // The press is used up even when the callback is unset, unlike the work commands
            // below.
            run (*fn);
            return true;
        }

    const std::pair<const juce::String*, const std::function<void()>*> workCommands[] = {
        {&saveChord, &saveWork}, {&saveAsChord, &saveWorkAs}, {&openChord, &openWork}};
    // These act in text fields too, without firesHere. With an unset callback the press is not
    // used up and goes on to the later tests.
    for (const auto& [chord, fn] : workCommands)
        if (*fn && chordMatches (*chord, key))
        {
            (*fn)();
            return true;
        }

    if (!inText && matches (effectsOff, key))
    {
        run (allEffectsOff);
        return true;
    }
    if (!inText && matches (rename, key))
    {
        run (renameSelectedClip);
        return true;
    }

    // Looked up before the branch below because a clipboard chord shuts out undo, redo, tap and
    // pen. In a text field the result is not used, so this function leaves copy and paste there
    // alone.
    int clipboardAction = -1;
    for (int action : {copy, cut, paste, duplicate})
        if (clipboardAction < 0 && matches (action, key))
            clipboardAction = action;

    if (!inText)
    {
        if (clipboardAction < 0)
        {
            if (matches (undo, key))
            {
                run (undoLastChange);
                return true;
            }
            if (matches (redo, key))
            {
                run (redoLastChange);
                return true;
            }
            // While Tap is not lit the press is not used up and may still match a later chord.
            if (matches (tap, key) && ask (tapLit))
            {
                run (tapTempo);
                return true;
            }
            if (matches (pen, key))
            {
                // A held key sends its press again and again. Only the first one switches the
                // pencil, and the repeats are used up without effect.
                if (!penKeyHeld)
                {
                    penKeyHeld = true;
                    if (setPencil)
                        setPencil (!ask (pencilOn));
                }
                return true;
            }
        }
        else if (copyCutPasteDuplicate (clipboardAction))
            return true;
    }

    // Stands before the text field return, so Escape clears the marks even while the user types.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ask (findHasMarks))
    {
        run (clearPageSelection);
        return true;
    }
    if (inText)
        return false;

    if (matches (play, key))
    {
        // Repeats of a held play key are used up here, or playback would flip on and off.
        if (playKeyHeld)
            return true;
        // An open sequencer gets the play key before the strip and the current row, unless a
        // recording runs.
        if (ask (seqOpen) && !ask (recordingRuns))
        {
            playKeyHeld = true;
            if (setSequencerPlaying)
                setSequencerPlaying (!ask (sequencerPlaying));
            return true;
        }
        // During a recording the press is left unused and playKeyHeld stays off.
        if (ask (recordingRuns))
            return false;
        // A yes here settles the press, so the current row is left alone.
        if (ask (stripPlayKey))
        {
            playKeyHeld = true;
            return true;
        }
        // An unset callback counts as no row, and the press is then left unused.
        const int row = currentRow ? currentRow() : -1;
        if (row < 0)
            return false;
        playKeyHeld = true;
        if (ask (rowIsPlayingUnpaused))
            run (togglePause);
        else
            run (playRow);
        return true;
    }
    return false;
}

// Returns true on each path, so a clipboard chord is used up even when there was nothing to act
// on.
bool MainWindowKeys::copyCutPasteDuplicate (int action)
{
    // The piano roll goes first: with a selection in both, seq is false and only notes are
    // touched.
    const bool roll = ask (rollOpen) && ask (rollHasSelection);
    const bool seq = !roll && ask (seqOpen) && ask (seqHasSelection);

    if (action == paste)
    {
        const bool notesPossible = ask (rollOpen) && ask (notesCopied);
        const bool stepsPossible = ask (seqOpen) && ask (stepsCopied);
        // Paste prefers the kind copied or cut last, 1 for notes and 2 for steps, and falls back
        // to the other. With 2 stored but the sequencer closed, copied notes are pasted if the
        // roll is open.
        if (lastCopySource == 1 && notesPossible)
            ask (pasteNotes);
        else if (lastCopySource == 2 && stepsPossible)
            ask (pasteSteps);
        else if (notesPossible)
            ask (pasteNotes);
        else if (stepsPossible)
            ask (pasteSteps);
        else if (setStatus)
            setStatus ("Copy notes or steps before pasting.", true);
        return true;
    }
    if (roll || seq)
    {
        const auto& doCopy = roll ? copyNotes : copySteps;
        const auto& doCut = roll ? cutNotes : cutSteps;
        const auto& doDuplicate = roll ? duplicateNotes : duplicateSteps;
        const bool done = action == copy ? ask (doCopy) : action == cut ? ask (doCut) : ask (doDuplicate);
        // Only a copy or cut that succeeded changes what paste prefers; duplicating leaves it as
        // it was.
        if (done && (action == copy || action == cut))
            lastCopySource = roll ? 1 : 2;
        return true;
    }
    // With no notes or steps selected, duplicate acts on the selected clips.
    if (action == duplicate)
    {
        run (duplicateSelectedClips);
        return true;
    }
    // Only copy and cut without a selection get this far, and they end in a hint.
    if (setStatus)
    {
        if (ask (rollOpen) || ask (seqOpen))
            setStatus ("Select notes or steps to copy.", true);
        else
            setStatus (chordDisplayText (chords[(size_t)duplicate]) + " duplicates the selected clip.", false);
    }
    return true;
}

// Ends the hold once the key is up. Without it the play key and the pen key would each work a
// single time. An unset isHeld counts as released.
void MainWindowKeys::keyStateChanged()
{
    if (playKeyHeld && !(isHeld && isHeld (play)))
        playKeyHeld = false;
    if (penKeyHeld && !(isHeld && isHeld (pen)))
        penKeyHeld = false;
}
