#pragma once

#include "main/main-component.h"
#include "ui/icon-button.h"
#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"

#include <functional>
#include <memory>

// The small widgets of the main window. Each reports through function-object
// members that may be empty; none calls into the main component by itself
// except where it is given the main component. Message thread.

// A drawable button that always fits its image; it can also draw two images of
// its own (the maker's mark) or a field box when boxed.
class MainComponent::IconButton : public ::IconButton
{
public:
    // imageOption is the page volume's second construction option (1); this
    // library has no such option, so every button is built the same way.
    explicit IconButton (const juce::String& name, int imageOption = 0);

    // Takes both drawables (either may be empty), dropping the previous ones.
    void setOwnImages (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> highlighted);
    bool hasOwnImages() const noexcept { return ownNormal != nullptr; }

    void setBoxed (bool shouldBeBoxed);
    bool isBoxed() const noexcept { return boxed; }

    // The area the library draws its own image slots into.
    juce::Rectangle<float> getImageBounds() const override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The inset of the own images for a button of this width.
    static int ownImageInset (int width) noexcept;

private:
    bool boxed = false;
    std::unique_ptr<juce::Drawable> ownNormal, ownHighlighted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

// Minimise (0), maximise or restore (1) and close (2) drawn in the top bar.
class MainComponent::CaptionButton : public juce::Button
{
public:
    CaptionButton (int kind, MainComponent& owner);

    int getKind() const noexcept { return kind; }
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The glyph colour for the kind and state.
    static juce::Colour glyphColour (int kind, bool highlighted, bool down);

private:
    bool isWindowMaximised() const;

    const int kind;
    MainComponent& owner;
};

// The product name; it brightens under the pointer and reports a click.
class MainComponent::Wordmark : public juce::Label
{
public:
    explicit Wordmark (const juce::String& text);

    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

// The address field: reports after it lost the keyboard focus.
class MainComponent::AddressField : public juce::TextEditor
{
public:
    AddressField() = default;

    std::function<void()> afterFocusLost;

    void focusLost (FocusChangeType) override;
};

// The find-on-page field: Return, Shift+Return and Escape go to callbacks;
// a key the filter claims selects the whole text.
class MainComponent::FindField : public juce::TextEditor
{
public:
    FindField() = default;

    std::function<bool (const juce::KeyPress&)> keyFilter;
    std::function<void()> onReturn, onShiftReturn, onEscape;

    bool keyPressed (const juce::KeyPress&) override;
};

// A combo box whose list can be a menu built by its owner at open time.
class MainComponent::PlaybackCombo : public juce::ComboBox
{
public:
    PlaybackCombo() = default;

    std::function<void()> onBeforePopup;
    std::function<void (juce::PopupMenu&)> menuBuilder;
    // Answers true when it handled the picked item id.
    std::function<bool (int itemId)> onPick;

    void showPopup() override;

    // What the closing menu does with its result (0 when nothing was picked).
    void handleMenuResult (int itemId);
};

// Reports every change of its size.
class MainComponent::Dock : public juce::Component
{
public:
    Dock() = default;

    std::function<void()> onResized;

    void resized() override;
};

// The black band behind the menu bar with a dark line along its bottom.
class MainComponent::MenuBackdrop : public juce::Component
{
public:
    MenuBackdrop() = default;
    void paint (juce::Graphics&) override;
};

// Scrolls while something is dragged near an edge; the owner starts and stops it.
class MainComponent::DragScroll : public juce::Timer
{
public:
    DragScroll() = default;

    std::function<void()> onTick;

    void timerCallback() override;
};

// Sees every press in the main window: takes the focus from a text editor
// pressed outside, and opens the background menu on a right click on the
// empty background of the device area.
class MainComponent::DeviceBackgroundClicks : public juce::MouseListener
{
public:
    // Time after a popup opened during which a right click opens nothing.
    static constexpr juce::uint32 popupQuietMs = 400;

    explicit DeviceBackgroundClicks (MainComponent& owner);

    // Opens the background menu; empty until the menus are wired.
    std::function<void()> showMenu;

    void mouseDown (const juce::MouseEvent&) override;

    // True when a right press on this component belongs to the device background.
    bool isDeviceBackground (const juce::Component* component) const;
    // True when the quiet time after the last popup has passed at time now.
    static bool popupQuietOver (juce::uint32 now, juce::uint32 lastPopup) noexcept;

private:
    MainComponent& owner;
};

// Reports clip-table column changes: true for added, removed, moved or
// hidden columns, false for a resize.
class MainComponent::ColumnWatch : public juce::TableHeaderComponent::Listener
{
public:
    ColumnWatch() = default;

    std::function<void (bool structural)> onColumnsChanged;

    void tableColumnsChanged (juce::TableHeaderComponent*) override;
    void tableColumnsResized (juce::TableHeaderComponent*) override;
    void tableSortOrderChanged (juce::TableHeaderComponent*) override {}
};

// The clip table's header with "Reset columns" at the end of its menu.
class MainComponent::ClipHeader : public juce::TableHeaderComponent
{
public:
    static constexpr int resetColumnsId = 1000;

    ClipHeader() = default;

    std::function<void()> onResetColumns;

    void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;
};

// A level control 0..1 in three looks: a knob with its name (the default), a
// bar with an optional speaker button, or a strip with a speaker icon.
class MainComponent::VolumeDial : public juce::Component,
                                  public juce::SettableTooltipClient,
                                  public MidiMappable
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
    IconButton& getMuteButton() noexcept { return muteButton; }
    // The percentage or the name, as drawn beside the knob.
    juce::String getShownText() const;

    // The rectangle the bar runs in (bar and icon strip styles).
    juce::Rectangle<int> getBarArea() const;

    float getMidiValue() override { return (float) value; }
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
    IconButton muteButton { "Volume" };
    int pressCount = 0;
    bool iconStripStyle = false;
    bool pressedOnIcon = false;
    juce::Colour stripColour { 0x00000000 };
    juce::String stripIconKey;
    std::unique_ptr<juce::Drawable> stripIcon;
    bool pressing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeDial)
};

// A small knob for pan (-1..1) or, in width mode, stereo width (1..2); drags
// are vertical, a double click returns to the centre.
class MainComponent::PanBar : public juce::Component,
                              public juce::SettableTooltipClient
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

    KnobHand knobHand { *this };
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanBar)
};

// The tempo field's text-change filter: the text through filterTempoText, with
// the caret kept where it was (or at the end when the text got shorter).
void filterDecimalFieldText (juce::TextEditor& field);

// The window icon: the maker's mark in 0xffe7e9ea fitted, centred, into the
// square 8 px inside a transparent 256 x 256 image; invalid when the mark
// cannot be made.
juce::Image renderWindowIcon();

// Gives the window that shows the component the icon: its own peer when it is
// on the desktop, else its top-level component's. False when there is no peer
// or no image.
bool applyWindowIcon (juce::Component& main);

// Posts applyWindowIcon; it does nothing once the component is gone.
void postWindowIcon (juce::Component& main);
