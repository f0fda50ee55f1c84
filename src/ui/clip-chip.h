#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The target chooser at the head of a device panel. A click lists its
// choices (a key "|" is a separator); a dragged clip ("clip:" + id) can be
// dropped on it.
class ClipChip : public juce::Component, public juce::DragAndDropTarget, public juce::SettableTooltipClient
{
public:
    ClipChip();

    // The tooltip of every device panel's target chooser.
    static constexpr const char* targetTooltip =
        "Choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. "
        "Drop a clip to give it its own settings. Switching back keeps what "
        "you set.";

    std::function<void (const juce::String& clipId)> onClipDropped;
    std::function<void (const juce::String& key)> onPick;
    std::function<void (const juce::MouseEvent&)> onClick;

    juce::String text;
    juce::StringArray keys;
    juce::StringArray labels;
    juce::String currentKey;
    bool lit = false;

    // The popup list the chip shows: one item per key, ids from 1.
    juce::PopupMenu buildMenu() const;
    // Handles a result of that menu; 0 (dismissed) does nothing.
    void handleMenuResult (int result);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipChip)
};
