#pragma once

#include "app/status-sink.h"
#include "arrange/arrange-engine.h"
#include "arrange/arrange-model.h"
#include "clips/clip-record.h"
#include "ui/display-tick.h"
#include "window/devices/comp-knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// What the arrangement view reads and asks of the window that holds it. Message thread.
class ArrangeHost
{
public:
    virtual ~ArrangeHost() = default;
    // The arrangement's model and its API; the editor state the window keeps for it.
    virtual ArrangementEngine& getArrangement() = 0;
    virtual ArrangeToolEditor& getToolEditor() = 0;
    virtual const ClipRecord* findArrangeClip (const juce::String& id) = 0;
    virtual double getArrangeTempo() = 0;
    virtual int getMeterBeats() = 0;
    virtual int getMeterUnit() = 0;
    virtual bool isArmedRecording() = 0;
    virtual void toggleArrangementPlayback() = 0;
    virtual void stopArrangement() = 0;
    virtual void toggleArmedRecording() = 0;
    virtual void clickTrackTool (int track, ChainDevice tool) = 0;
    virtual void setTrackToolValue (int param, float value) = 0;
    virtual void setArrangeStatus (const juce::String& text, StatusKind kind = StatusKind::news) = 0;
};

// The eight-track arrangement: transport row, ruler with the loop section, eight lanes of 32
// bars with their regions and playhead, the track header buttons, and above the lanes the
// editor of the open track tool.
class ArrangeView : public juce::Component, public juce::DragAndDropTarget, private DisplayTimer
{
public:
    explicit ArrangeView (ArrangeHost& host);
    ~ArrangeView() override;

    void toolsChanged();
    void refreshToolEditor();

    // Geometry.
    double totalBeats() const;
    double barBeats() const;
    double beatAtX (double x) const;
    double xOfBeat (double beat) const;
    double snapBeat (double beat) const;
    int trackAtY (double y) const;
    int findRegion (const juce::String& id) const;
    int regionAt (juce::Point<float> point) const;
    juce::Rectangle<float> regionBounds (int index) const;
    // The region's length in beats by its clip's selection (0.5 s without audio).
    double regionLengthBeats (const ArrangeRegion& region) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Drops a clip at a point of the view, as a drag from the clip list does.
    void dropClip (const juce::String& clipId, juce::Point<int> at);

    juce::TextButton playButton{"Play"}, stopButton{"Stop"}, loopButton{"Loop"}, recButton{"Rec"};
    std::array<juce::TextButton, 8> armButtons, muteButtons, soloButtons, monoButtons;
    std::array<std::array<juce::TextButton, 7>, 8> toolButtons;
    juce::TextButton typeButton;
    std::array<juce::TextButton, 8> modeButtons;
    std::array<CompKnob, 5> knobs;

    juce::String selectedRegionId;
    bool draggingRegion = false, draggingLoop = false;
    double grabOffset = 0.0, loopAnchor = 0.0;
    bool editorUpdating = false;

    bool editorOpen() const;

private:
    void timerCallback() override;
    void layoutEditor();
    void buildEditor();
    void refreshEditorValues();
    void showLoop();
    void editorButtonDone();
    const ArrangeModel& model() const { return host.getArrangement().getModel(); }
    const ArrangeToolEditor& editor() const { return host.getToolEditor(); }

    ArrangeHost& host;
    struct Geometry
    {
        float top = 32, lanesLeft = 0, laneWidth = 0, rulerTop = 0, rulerHeight = 0, lanesTop = 0, lanesHeight = 0;
    };
    Geometry geometry() const;

    struct Signature
    {
        std::optional<ChainDevice> tool;
        int band = -1, slot = -1, glitchKind = -1, pattern = -1, rate = -1;
        bool operator== (const Signature& o) const
        {
            return tool == o.tool && band == o.band && slot == o.slot && glitchKind == o.glitchKind &&
                   pattern == o.pattern && rate == o.rate;
        }
    };
    Signature editorSignature;
    bool editorBuilt = false;
    int shownKnobs = 0, shownModes = 0;
    bool typeShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangeView)
};
