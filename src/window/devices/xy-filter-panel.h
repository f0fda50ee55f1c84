#pragma once

#include "fx/xy-filter-settings.h"
#include "ui/record-dot.h"
#include "window/devices/panel-knob.h"

#include <functional>

// The pad of the XY filter: left and right is the cutoff, up and down the resonance, with the
// filter's response drawn under the dot. Message thread.
class XyFilterPad : public juce::Component, public juce::SettableTooltipClient
{
public:
    XyFilterPad();

    XyFilterSettings settings; // for drawing
    std::function<void()> onPress, onRelease;
    std::function<void (float cutoff, float resonance)> onMove;

    void moveDot (juce::Point<float> point);
    // The response magnitude the pad draws at a position 0..1 across it.
    static float responseDb (const XyFilterSettings& s, float position);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

// The performance filter: type, poles, colour, LFO, target, the pad and six knobs; a loaded clip
// can loop through it and the output can be recorded while playing it. Message thread.
class XyFilterPanel : public juce::Component, public juce::DragAndDropTarget
{
public:
    XyFilterPanel();

    std::function<void()> onChange, onCommit, onRecord;
    std::function<void (const juce::String&)> onClipChosen;
    std::function<void (juce::StringArray& ids, juce::StringArray& names)> listClips;

    void setSettings (const XyFilterSettings& s);
    const XyFilterSettings& getSettings() const noexcept { return settings; }
    void updateControls();
    // The clip menu of Load clip, as it opens.
    juce::PopupMenu buildClipMenu (juce::StringArray& ids);

    RecordDot& getRecordButton() noexcept { return record; }
    PanelKnob& getKnob (int i) { return knobs[juce::jlimit (0, 5, i)]; }
    XyFilterPad& getPad() noexcept { return pad; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    juce::ComboBox& getTargetBox() noexcept { return targetBox; }

    static juce::String cutoffText (float v);
    static juce::String percentText (float v);
    static juce::String rateText (float v, bool sync);

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void edited (bool commit);
    void refreshButtons();

    XyFilterSettings settings;
    bool updating = false, dropHighlight = false;
    juce::TextButton onButton{"Off"};
    juce::TextButton typeButtons[4], poleButtons[4], colourButtons[5];
    juce::TextButton lfoButton{"LFO"}, syncButton{"Sync"}, loadButton{"Load clip"};
    juce::ComboBox shapeBox, targetBox;
    RecordDot record{"Record"};
    XyFilterPad pad;
    PanelKnob knobs[6]; // Cutoff, Res, Drive, Dry/Wet, Rate, Depth

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XyFilterPanel)
};
