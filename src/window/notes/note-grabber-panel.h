#pragma once

#include "notes/note-grabber.h"
#include "ui/tool-knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The Note Grabber tab: the grabber's sound and what it found (key, scale, tempo and tuning) on
// a small piano-roll view, its reading's switches, and the roads on: to the piano roll, to a MIDI
// file, into the MIDI scale. A sound file or a clip dropped on it is read. Message thread.
class NoteGrabberPanel : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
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

    // Shows the grabber and takes its onChanged.
    explicit NoteGrabberPanel (NoteGrabber& grabber);
    ~NoteGrabberPanel() override;

    NoteGrabber& getGrabber() noexcept { return grabber; }
    void showResult();
    void updateButtons();
    void openLoadChooser();
    void exportMidi();

    juce::String getKeyText() const { return keyLabel.getText(); }
    juce::String getInfoText() const { return infoLabel.getText(); }
    juce::TextButton& getModeButton() { return modeButton; }
    juce::TextButton& getGrabButton() { return grabButton; }
    juce::TextButton& getToRollButton() { return toRollButton; }
    juce::TextButton& getUseInScaleButton() { return useInScaleButton; }
    ToolKnob& getSensitivityKnob() { return sensitivity; }
    NoteView& getNoteView() { return view; }

    std::function<void (const juce::String&)> onClipDropped;
    std::function<void (const std::vector<NoteGrab::Note>&, double)> onToRoll;
    std::function<void (int, int, int)> onUseInScale;
    std::function<void (int, bool)> onHearNote;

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
    void showClearMenu();

    NoteGrabber& grabber;
    juce::TextButton loadButton{"Load"}, grabButton{"Grab"}, modeButton{"Poly"}, toRollButton{"To Roll"},
        exportButton{"Export MIDI"}, useInScaleButton{"Use in Scale"};
    ToolKnob sensitivity;
    juce::Label keyLabel, infoLabel;
    NoteView view{*this};

    bool dropHighlight = false;
    juce::Rectangle<int> dropZone;
    std::shared_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (NoteGrabberPanel)
};
