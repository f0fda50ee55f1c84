#pragma once

#include "ui/boxed-icon-button.h"
#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// A level control 0..1 in three looks: a knob with its name (the default), a
// bar with an optional speaker button, or a strip with a speaker icon.
class VolumeDial : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    // Time after a plain knob click before it counts as a mute click.
    static constexpr int clickCheckMs = 220;
    // Vertical travel of the whole range in the knob style.
    static constexpr double knobTravelPx = 90.0;

    explicit VolumeDial (const juce::String& name);
    ~VolumeDial() override;

    std::function<void()> onLevelChange, onDragEnd, onMuteClick;

    void setValue (double newValue, bool notify);
    double getValue() const noexcept { return value; }
    void setMuted (bool muted);
    bool isMutedLook() const noexcept { return mutedLook; }
    void setBarStyle (bool showMuteButton);
    void setIconStripStyle (juce::Colour colour);
    bool isBarStyle() const noexcept { return barStyle; }
    bool isIconStripStyle() const noexcept { return iconStripStyle; }
    const juce::String& getName() const noexcept { return name; }
    BoxedIconButton& getMuteButton() noexcept { return muteButton; }
    // The percentage or the name, as drawn beside the knob.
    juce::String getShownText() const;

    // The rectangle the bar runs in (bar and icon strip styles).
    juce::Rectangle<int> getBarArea() const;

    float getMidiValue() override { return (float)value; }
    void beginMidiChange() override {}
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;

private:
    void updateIcon();
    int iconSize() const noexcept;
    int iconX() const noexcept;
    bool isOnIcon (int x) const noexcept;
    bool isDimmed() const;
    void paintKnob (juce::Graphics&);
    void paintBar (juce::Graphics&);
    void paintIconStrip (juce::Graphics&);

    const juce::String name;
    double value = 1.0;
    double dragStartValue = 1.0;
    bool mutedLook = false;
    bool dragged = false;
    bool barStyle = false;
    bool showMuteButton = false;
    bool iconMuted = false;
    juce::String iconName;
    BoxedIconButton muteButton{"Volume"};
    int pressCount = 0;
    bool iconStripStyle = false;
    bool pressedOnIcon = false;
    juce::Colour stripColour{0x00000000};
    juce::String stripIconKey;
    std::unique_ptr<juce::Drawable> stripIcon;
    bool pressing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeDial)
};

// A small knob for pan (-1..1) or, in width mode, stereo width (1..2); drags
// are vertical, a double click returns to the centre.
class PanBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Vertical travel of the whole range.
    static constexpr float travelPx = 150.0f;

    PanBar();

    std::function<void()> onDragStart;
    std::function<void (float value)> onChange;
    std::function<void()> onDragEnd;

    bool widthMode = false;

    void setValue (float newValue);
    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }
    float getRangeStart() const noexcept { return widthMode ? 1.0f : -1.0f; }
    float getRangeEnd() const noexcept { return widthMode ? 2.0f : 1.0f; }
    float getCentre() const noexcept { return widthMode ? 1.0f : 0.0f; }
    // The readout drawn while dragging: "150%", "C", "L40", "R25".
    juce::String getReadout() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    bool isActive() const;

    KnobHand knobHand{*this};
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanBar)
};
