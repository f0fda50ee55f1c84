/*
 * Declares two independent JUCE looks, one for the general interface and one for scroll bars with
 * arrow buttons, plus the box painter that button and combo box drawing share. JUCE calls the
 * overrides itself once a look is set on a component or as the default. It doesn't take ownership
 * of a look, so an instance has to outlive the components that use it. Drawing overrides work
 * inside the bounds they are given, while the size and font overrides decide how much room JUCE
 * reserves, so related ones must agree.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The shared field box behind buttons and combo boxes: a dark vertical
// gradient inside a 1-px outline. Areas under 3 by 3 px get the outline only.
void paintFieldBox (juce::Graphics& g, juce::Rectangle<int> area, bool over, bool on, juce::Colour outline);

// The one dark look of the whole program. A button whose property "darkEdge"
// is true keeps a dark outline while toggled on.
class TundrelTheme : public juce::LookAndFeel_V4
{
public:
    // Sets the colours once; a later setColour on the instance replaces single entries.
    TundrelTheme();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    // The background colour passed in is not used: fill and outline follow from the button's state
    // and its "darkEdge" property.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // Returns a new object that the caller has to own and delete.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    // Draws from left to right: icon or tick, text, shortcut, submenu arrow. Separators skip all
    // of this.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    // Returns its result through the two references and sets both for separators as well as for
    // items.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    // Measures with getMenuBarFont, which drawMenuBarItem also uses, so text and reserved width
    // stay matched.
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;

    // The button rectangle passed in is ignored. The arrow area is a fixed 28 px at the right,
    // which positionComboBoxText relies on too.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    // Places the label and also sets its border, cursor, alignment and font, so values set on the
    // label elsewhere are overwritten at the next layout.
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // The fill and thumb follow sliderPos; the slider's own value only decides whether it counts
    // as full.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // The caller takes ownership of the returned button.
    juce::Button* createDocumentWindowButton (int buttonType) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

private:
    // Forbids copying, and in debug builds reports instances that are still alive at exit.
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TundrelTheme)
};

// The close button of document windows drawn with the theme: a thin cross.
class CaptionCloseButton : public juce::Button
{
public:
    CaptionCloseButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// Large-thumbed scroll bars with square arrow buttons, for the main window's
// stand-alone scroll bars.
class ChunkyScrollLook : public juce::LookAndFeel_V4
{
public:
    ChunkyScrollLook();

    // Returning true makes JUCE give the bar its two arrow buttons, sized by
    // getScrollbarButtonSize and painted by drawScrollbarButton.
    bool areScrollbarButtonsVisible() override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool shouldDrawButtonAsHighlighted,
                              bool shouldDrawButtonAsDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

private:
    // Shared by the track and the arrow buttons, so the bar reads as one strip. It is a fixed
    // member, not a colour id, so setColour doesn't change it.
    const juce::Colour trackColour{0xff1c1e21};
};
