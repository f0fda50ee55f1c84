/*
 * Holds one sample and the notes read from it, and puts both behind a single component. Audio
 * comes in as a buffer, a file or a drop, the reading is handed to a nested Worker, and the
 * outcome is kept as one NoteGrab::Result that the getters and the note view can reach. What
 * happens beyond the panel goes through std::function members filled in by its owner, so the piano
 * roll and note playback don't appear here as types.
 */
#pragma once

#include "fx/note-grab.h"
#include "ui/tool-knob.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The Note Grabber tab: a sample read on a worker thread into notes or chords, shown with its
// key, scale, tempo and tuning on a small piano-roll view, sent to the piano roll, saved as MIDI
// or used as the MIDI scale. Message thread, except the worker.
class NoteGrabberPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    enum Mode
    {
        poly = 0,
        mono = 1,
        chords = 2
    };

    class NoteView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit NoteView (NoteGrabberPanel& owner);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        int low = 48, high = 72;
        int heldPitch = -1;

    private:
        NoteGrabberPanel& panel;
    };

    // Only declared here, so the panel's destructor, which destroys unique_ptrs to it, must be
    // defined where the full type is known.
    class Worker;

    NoteGrabberPanel();
    ~NoteGrabberPanel() override;

    // Stores the pointer without taking ownership, so the manager must outlive the panel's use of
    // it.
    void setFormatManager (juce::AudioFormatManager* manager) noexcept { formats = manager; }
    void loadAudio (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::String& name, double tempo);
    void loadFile (const juce::File& file);
    void startReading();
    void stopWorker();
    void clearNotes();
    void showResult();
    void updateButtons();
    void openLoadChooser();
    void exportMidi();
    void writeMidiFile (const juce::File& file, const std::vector<NoteGrab::Note>& notes, double tempo);
    void applyResult (NoteGrab::Result result);

    // Bit (pc - root + 12) mod 12 for every found pitch class; 4095 without a key guess.
    static int relativeScaleMask (const NoteGrab::Result& result);

    const NoteGrab::Result& getResult() const noexcept { return result; }
    bool isBusy() const noexcept { return busy; }
    int getMode() const noexcept { return mode; }
    juce::String getKeyText() const { return keyLabel.getText(); }
    juce::String getInfoText() const { return infoLabel.getText(); }
    juce::TextButton& getModeButton() { return modeButton; }
    juce::TextButton& getGrabButton() { return grabButton; }
    juce::TextButton& getToRollButton() { return toRollButton; }
    juce::TextButton& getUseInScaleButton() { return useInScaleButton; }
    ToolKnob& getSensitivityKnob() { return sensitivity; }
    NoteView& getNoteView() { return view; }

    // These callbacks are empty until the owner sets them, and calling an empty std::function
    // throws, so test one before the call.
    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (const std::vector<NoteGrab::Note>&, double)> onToRoll;
    std::function<double (const juce::AudioBuffer<float>&, double)> detectTempo;
    std::function<void (int, int, int)> onUseInScale;
    std::function<void (int, bool)> onHearNote;
    std::function<double()> getAppTempo;
    std::function<void (const juce::String&)> onStatus;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    double tempoForExport() const;
    void showClearMenu();

    juce::TextButton loadButton{"Load"}, grabButton{"Grab"}, modeButton{"Poly"}, toRollButton{"To Roll"},
        exportButton{"Export MIDI"}, useInScaleButton{"Use in Scale"};
    ToolKnob sensitivity;
    juce::Label keyLabel, infoLabel;
    // Built from a panel whose later members, such as the sample and the result, don't exist yet,
    // so the NoteView constructor must not read them.
    NoteView view{*this};

    // Shared and const, so another holder can go on reading the same audio after this pointer
    // moves to a new sample, without a copy.
    std::shared_ptr<const juce::AudioBuffer<float>> sample;
    double sampleRate = 44100.0;
    juce::String sampleName;
    double sampleTempo = 0.0;
    NoteGrab::Result result;
    int mode = poly;
    bool busy = false, dropHighlight = false;
    juce::Rectangle<int> dropZone;
    // Declared after the sample and the result, so it is destroyed before them.
    std::unique_ptr<Worker> worker;
    // Workers that did not stop within the wait; deleted once they have.
    std::vector<std::unique_ptr<Worker>> stopping;
    std::shared_ptr<juce::FileChooser> chooser;
    juce::AudioFormatManager* formats = nullptr;

    // Lets a callback that arrives late find out whether the panel still exists; test the
    // reference on the message thread.
    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteGrabberPanel)
    JUCE_DECLARE_NON_COPYABLE (NoteGrabberPanel)
};
