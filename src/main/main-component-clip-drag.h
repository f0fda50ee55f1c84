#pragma once

#include "main/main-component.h"

// Clips dragged out of the clip table (to pads, the arrangement, the Sampler, device targets
// and back onto the table), the list's scrolling while a drag is held near its edges, and the
// wheel that no child of the window used. Message thread.
class MainComponent::ClipDragControls : public juce::MouseListener, private juce::Timer
{
public:
    explicit ClipDragControls (MainComponent& owner);
    ~ClipDragControls() override;

    // Listened on the clip table and everything inside it.
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // From the table's drag container: the edge scroll runs only while a drag does.
    void dragStarted();
    void dragEnded();

    // One 16 ms step of the edge scroll; true when the list moved.
    bool scrollTick();
    bool isEdgeScrolling() const { return isTimerRunning(); }

    // The wheel over the window that no child used; true when it moved something.
    bool routeWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);

    const juce::String& getDragClipId() const noexcept { return dragClipId; }
    bool isDragPending() const noexcept { return dragPending; }
    bool wasDragRowSelected() const noexcept { return dragRowSelected; }

    // 120 by 24: the text on the dark drag colour, cut with an ellipsis when it is too long.
    static juce::Image makeDragImage (const juce::String& text);

private:
    void timerCallback() override { scrollTick(); }
    juce::TableListBox& table() const;
    bool dragRunning() const;
    void clearDragClip();
    void loadClipOntoPad (int pad, const juce::String& id);

    MainComponent& owner;
    bool dragPending = false;
    bool dragRowSelected = false;
    juce::String dragClipId;
    juce::Point<int> lastDragPosition; // screen

    JUCE_DECLARE_NON_COPYABLE (ClipDragControls)
};
