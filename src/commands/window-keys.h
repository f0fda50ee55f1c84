#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// Chord texts as the hotkey table keeps them: modifiers and one key joined by "+", such as
// "command+shift+z", "alt+left", "space", "f12" or "b". An empty chord matches nothing.
bool chordMatches (const juce::String& chord, const juce::KeyPress& key);
// The display form of a chord ("Ctrl+D"); "None" for an empty chord.
juce::String chordDisplayText (const juce::String& chord);

// The keys of the main window that no child used: hotkey actions, and copy, cut, paste and
// duplicate going to notes, steps or clips. Every reach into another part is a callback; an
// empty one does nothing (a flag reads false). Message thread.
class MainWindowKeys
{
public:
    enum Action
    {
        play,
        undo,
        redo,
        rename,
        copy,
        cut,
        paste,
        duplicate,
        pen,
        find,
        back,
        forward,
        tap,
        screenshot,
        effectsOff,
        actionCount
    };

    MainWindowKeys();

    bool keyPressed (const juce::KeyPress& key);
    // On a key release: clears the held play and pen keys once their chords are up.
    void keyStateChanged();

    std::array<juce::String, actionCount> chords;
    // The work-file commands, until the menu bar carries them; they act in text fields too.
    juce::String saveChord{"command+s"}, saveAsChord{"command+shift+s"}, openChord{"command+o"};
    std::function<void()> saveWork, saveWorkAs, openWork;

    std::function<void (const juce::String& text, bool refusal)> setStatus;
    std::function<bool()> textFieldFocused, midiMapModeOn, findHasMarks, tapLit, recordingRuns;
    std::function<bool()> rollOpen, seqOpen, rollHasSelection, seqHasSelection, notesCopied, stepsCopied, pencilOn;
    std::function<bool (int action)> isHeld; // the action's keys are down now
    std::function<void()> leaveMidiMapMode, takeScreenshot, pageGoBack, pageGoForward, showFindOnPage, allEffectsOff,
        renameSelectedClip, undoLastChange, redoLastChange, tapTempo, duplicateSelectedClips, clearPageSelection;
    std::function<void (bool on)> setPencil;
    std::function<bool()> copyNotes, cutNotes, duplicateNotes, pasteNotes, copySteps, cutSteps, duplicateSteps,
        pasteSteps;
    // The play key: the step sequencer when its view is open, else the current clip row.
    std::function<bool()> sequencerPlaying;
    std::function<void (bool on)> setSequencerPlaying;
    std::function<int()> currentRow; // -1 for none
    // A drum pad or the looper beat shown in the waveform strip takes the play key before any
    // row (played or stopped); false when the strip shows a clip.
    std::function<bool()> stripPlayKey;
    std::function<bool()> rowIsPlayingUnpaused;
    std::function<void()> togglePause, playRow;

    bool playKeyHeld = false, penKeyHeld = false;
    int lastCopySource = 0; // 0 none, 1 notes, 2 steps

private:
    bool matches (int action, const juce::KeyPress& key) const;
    bool copyCutPasteDuplicate (int action);
};
