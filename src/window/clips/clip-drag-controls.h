#pragma once

#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Clips dragged out of the clip table (to pads, the arrangement, the Sampler, device targets
// and back onto the table) and the list's scrolling while a drag is held near its edges.
// Message thread.
class ClipDragControls : public juce::MouseListener, private DisplayTimer
{
public:
    // What the drag asks of the drum pads and of the table's drag container; wired by the window.
    struct Links
    {
        int padCount = 0;
        // Frames [start, start + count) of the clip's sound, handed over as they are (nothing copied here).
        std::function<void (int pad, SharedAudioBuffer sound, int start, int count, double rate,
                            const juce::String& name, const juce::String& clipId)>
            loadPad;
        // The table's drop line follows a list that scrolled under the drag.
        std::function<void()> refreshDropRow;
    };

    // `container` is the table's own drag container (the clip table panel).
    ClipDragControls (juce::TableListBox& table, juce::DragAndDropContainer& container, ClipList& clips,
                      StatusSink& status, Links links);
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

    // A clip dropped on a pad: its kept region becomes the pad's sound.
    void loadClipOntoPad (int pad, const juce::String& id);

    const juce::String& getDragClipId() const noexcept { return dragClipId; }
    bool isDragPending() const noexcept { return dragPending; }
    bool wasDragRowSelected() const noexcept { return dragRowSelected; }

    // 120 by 24: the text on the dark drag colour, cut with an ellipsis when it is too long.
    static juce::Image makeDragImage (const juce::String& text);

private:
    void timerCallback() override { scrollTick(); }
    bool dragRunning() const { return container.isDragAndDropActive(); }
    void clearDragClip();

    juce::TableListBox& table;
    juce::DragAndDropContainer& container;
    ClipList& clips;
    StatusSink& status;
    Links links;
    bool dragPending = false;
    bool dragRowSelected = false;
    juce::String dragClipId;
    juce::Point<int> lastDragPosition; // screen

    JUCE_DECLARE_NON_COPYABLE (ClipDragControls)
};
