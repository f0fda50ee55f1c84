#pragma once

#include "keys/keyboard-synth.h"
#include "ui/display-tick.h"
#include "ui/folder-chooser.h"
#include "ui/midi-mappable.h"
#include "window/synths/mega-editor.h"
#include "window/synths/sh101-editor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The dark look of the synth's text buttons, which neither take the keyboard focus.
void styleSynthButton (juce::TextButton& button);

// A vertical performance wheel; its value lives with its owner, read and written through two
// functions, so MIDI or undo may move it underneath. Message thread.
class PerformanceWheel : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    explicit PerformanceWheel (const juce::String& label);

    // A MIDI controller moves the wheel as a hand would, without a gesture of its own: the pitch
    // wheel stays where the controller puts it.
    float getMidiValue() override { return value(); }
    void beginMidiChange() override {}
    void setMidiValue (float proportion) override;
    void endMidiChange() override {}

    std::function<float()> getValue;
    std::function<void (float)> setValue;
    bool springsBack = false;

    void refreshFromValue();
    float value() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::String label;
    bool dragging = false;
    float dragStartValue = 0.0f;
    float lastValue = -1.0f;
};

// The face of the keyboard synth: octave buttons, the model chooser, the patch list, the
// editor of the current model and the on-screen keyboard with the two wheels. Its poller, which
// lights the keys that sound and moves the wheels MIDI moves, runs while it is shown.
class KeyboardSynth::KeysPanel : public juce::Component, private DisplayTimer
{
public:
    explicit KeysPanel (KeyboardSynth& synth);
    ~KeysPanel() override;

    void rebuildPatchList();
    void markPatchCustom();
    void setModel (int model);
    void stepPatch (int direction);
    void applyPatchChoice();
    void openSaveDialog();
    // The patch folder, then every folder under it, with the one a save goes to first.
    void folderChoices (juce::StringArray& labels, juce::Array<juce::File>& paths, int& preselected);
    void deleteSelectedPatch();
    void runPatchCommand (int id);
    // The poller's step: the keys that sound now, the wheels where they are now.
    void refreshKeyboard();

    // The height at which the shown editor and the keys have their own sizes at this width; a
    // change (another model, page or algorithm) is reported through onMinimumHeightChanged.
    int getMinimumHeight (int width) const;
    std::function<void()> onMinimumHeightChanged;

    int lowestKey() const;
    int noteAtPoint (int x, int y) const;
    int getKeyboardTop() const noexcept { return keyboardTop; }
    PerformanceWheel& getPitchWheel() noexcept { return pitchWheel; }
    PerformanceWheel& getModWheel() noexcept { return modulationWheel; }
    juce::ComboBox& getPatchBox() noexcept { return patchBox; }
    juce::TextButton& getModelButton (int model) noexcept { return model == 2 ? modelMega : model101; }
    const std::vector<juce::String>& getPatchFilePaths() const noexcept { return patchFilePaths; }
    juce::String getSelectedPatchFile() const { return selectedPatchFile; }
    int getSelectedFactory() const noexcept { return selectedFactory; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override { mouseDown (e); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { refreshKeyboard(); }
    bool factoryMatches (int index, const Settings& sound) const;
    bool fileMatches (const juce::String& path, const Settings& sound) const;
    void restoreChoice (const Settings& sound);
    void saveChoice();
    void addFolderItems (juce::PopupMenu& menu, const juce::File& folder);
    void addPatchFiles (juce::PopupMenu& menu, const juce::File& folder);
    int whiteKeyCount() const;
    int editorMinimumHeight (int width) const;
    void checkMinimumHeight();
    juce::Rectangle<int> keyboardArea() const;

    KeyboardSynth& synth;
    juce::TextButton octaveDown{juce::CharPointer_UTF8 ("\xe2\x96\xbc")};
    juce::TextButton octaveUp{juce::CharPointer_UTF8 ("\xe2\x96\xb2")};
    juce::TextButton saveButton{"Save"}, deleteButton{"Del"};
    juce::TextButton patchUp{juce::CharPointer_UTF8 ("\xe2\x96\xb2")};
    juce::TextButton patchDown{juce::CharPointer_UTF8 ("\xe2\x96\xbc")};
    juce::ComboBox patchBox;
    juce::Label octaveLabel;
    Sh101Panel sh101Editor;
    MegaPanel megaEditor;
    juce::TextButton model101{"101"}, modelMega{"Mega"};
    PerformanceWheel pitchWheel{"Pitch"}, modulationWheel{"Mod"};
    int keyboardTop = 200;

    int selectedFactory = -1;
    juce::String selectedPatchFile;
    std::vector<juce::String> patchFilePaths;
    int shownItemId = 0;
    std::shared_ptr<juce::FileChooser> activeChooser;
    std::unique_ptr<FolderChooser> folderChooser;
    bool refreshing = false;
    int mouseNote = -1;
    bool shownSounding[128]{};
    int shownAlgorithm = -1;
    bool shownSimple = false;
    int shownMinimum = 0;
};
