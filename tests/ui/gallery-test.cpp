/*
 * Draws the widgets of the interface kit in their states on one sheet and saves it as a PNG at
 * scale one and two. Real widgets are children that the constructor places; hover, pressed and
 * other states that would need a mouse or a window are painted in paint() by calling the drawing
 * code with the flags set. Both halves use fixed coordinates on the same sheet, so a widget and
 * its heading have to be moved together. The test checks the image sizes and that the files load
 * again, while the look itself is left to the eye.
 */
#include "rig/test-environment.h"
#include "ui-test-helpers.h"
#include "ui/about-window.h"
#include "ui/accent-colours.h"
#include "ui/arc-knob.h"
#include "ui/clip-chip.h"
#include "ui/colours-window.h"
#include "ui/icon-tick.h"
#include "ui/icons.h"
#include "ui/knob-hand.h"
#include "ui/name-editor.h"
#include "ui/record-dot.h"
#include "ui/theme.h"
#include "ui/tick-box.h"
#include "ui/tool-knob.h"

namespace
{
// Every widget of the kit in its states, on one black sheet, for review.
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        // Children without a look of their own take their parent's, so this one call themes the
        // widgets placed below.
        setLookAndFeel (&theme);
        setSize (1180, 1420);

        // addKnob takes x by reference and moves it on by 90, so the six knobs start at 20, 110,
        // 200, 290, 380 and 470.
        int x = 20;
        const float knobValues[] = {0.0f, 0.5f, 1.0f};
        for (float v : knobValues)
            addKnob ("Mix", 0.0f, 1.0f, v, true, x);
        addKnob ("Pan", -1.0f, 1.0f, 0.0f, true, x);
        addKnob ("Pan", -1.0f, 1.0f, -0.6f, true, x);
        addKnob ("Off", 0.0f, 1.0f, 0.7f, false, x);

        comboPlain.addItemList ({"44100 Hz", "48000 Hz"}, 1);
        // Item ids start at 1 because JUCE keeps 0 for "nothing selected".
        comboPlain.setSelectedId (1);
        comboEditable.addItemList ({"120.0"}, 1);
        comboEditable.setEditableText (true);
        comboEditable.setSelectedId (1);
        place (comboPlain, 20, 290, 150, 28);
        place (comboEditable, 190, 290, 150, 28);

        editor.setText ("Text editor");
        place (editor, 360, 290, 150, 28);
        nameEditor.setText ("Renamed clip", false);
        place (nameEditor, 530, 290, 150, 28);

        const double sliderValues[] = {0.0, 0.4, 1.0};
        for (int i = 0; i < 3; ++i)
        {
            auto* s = sliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox));
            s->setRange (0.0, 1.0);
            s->setValue (sliderValues[i], juce::dontSendNotification);
            // The three sliders start at 700, 860 and 1020; the last ends at 1160, inside the 1180
            // wide sheet.
            place (*s, 700 + i * 160, 290, 140, 28);
        }

        place (tickOff, 20, 360, 120, 24);
        tickOn.setToggleState (true, juce::dontSendNotification);
        place (tickOn, 150, 360, 120, 24);
        // Disabled and ticked at once, so the sheet shows how the mark itself looks when greyed.
        tickDisabled.setToggleState (true, juce::dontSendNotification);
        tickDisabled.setEnabled (false);
        place (tickDisabled, 280, 360, 120, 24);
        place (recOff, 420, 360, 60, 26);
        recOn.setToggleState (true, juce::dontSendNotification);
        place (recOn, 490, 360, 60, 26);

        chipEmpty.setTooltip ("target");
        place (chipEmpty, 580, 360, 130, 26);
        chipNamed.text = "Drums";
        place (chipNamed, 720, 360, 130, 26);
        chipLit.text = "Kick 04";
        chipLit.lit = true;
        place (chipLit, 860, 360, 130, 26);

        const char* ticks[][2] = {{"Devices", "sliders-horizontal.svg"}, {"Clips", "paperclip.svg"},
                                  {"Inputs and outputs", "cable.svg"},   {"Export", "share.svg"},
                                  {"Modular", "layout-dashboard.svg"},   {"Browser", "globe.svg"}};
        for (int i = 0; i < 6; ++i)
        {
            auto* t = iconTicks.add (new IconTick (ticks[i][0], ticks[i][1]));
            // Clips and Browser are on, so lit and unlit ticks stand side by side in the row.
            t->setToggleState (i == 1 || i == 5, juce::dontSendNotification);
            place (*t, 20 + i * 40, 430, 30, 30);
        }

        // The accents are static and outlast this object. One is changed before the panel is
        // built, and the loop after it sets them all to their defaults, so that the change does
        // not reach later tests. Colours set before the gallery was made are not brought back.
        Accents::set (1, juce::Colour (0xff2ec4b6));
        // Held by pointer because a plain member would be built before the constructor body, and
        // so before the accent is set.
        colours = std::make_unique<ColorsPanel>();
        place (*colours, 560, 790, 600, 340);
        for (int i = 0; i < Accents::count; ++i)
            Accents::set (i, Accents::defaultColour (i));

        place (about, 20, 790, 380, 118);
    }

    // The base component is destroyed after the members, theme included, so it must let go of the
    // theme first.
    ~Gallery() override { setLookAndFeel (nullptr); }

    // JUCE paints children after their parent, so what is drawn here lies beneath the widgets. The
    // strips painted by hand have to keep clear of the places the constructor uses.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        heading (g, "ToolKnob (0, 0.5, 1, bipolar 0, bipolar -0.6, disabled)", 20, 4);
        heading (g, "paintArcKnob (hot, dim, inactive, bipolar hot)", 620, 4);
        // The four flags follow the heading: the first is set for the hot knobs 0 and 3, the
        // second is cleared for the inactive knob 2, the third is set for the dim knob 1 and the
        // fourth for the bipolar knob 3.
        for (int i = 0; i < 4; ++i)
            paintArcKnob (g, {620.0f + (float)i * 60.0f, 24.0f, 40.0f, 40.0f}, 0.65f, i == 0 || i == 3, i != 2, i == 1,
                          i == 3);

        heading (g, "Hand cursors (open, closed)", 900, 4);
        g.drawImage (KnobHand::makeHandImage (false), {900.0f, 22.0f, 24.0f, 24.0f});
        g.drawImage (KnobHand::makeHandImage (true), {940.0f, 22.0f, 24.0f, 24.0f});

        paintButtons (g, 20, 100);
        paintScrollBars (g, 700, 100);
        heading (g, "Combo boxes, text editor, name editor, horizontal sliders (0, 0.4, 1)", 20, 272);
        heading (g, "TickBox (off, on, disabled), RecordDot (off, on), ClipChip (empty, named, lit)", 20, 342);
        heading (g, "IconTick: the six view ticks, then normal, lit and on", 20, 412);
        // Starts at 300, clear of the six real ticks, which end at 20 + 5 * 40 + 30 = 250.
        paintIconTickStates (g, 300, 430);
        heading (g, "Bubble", 480, 412);
        paintBubble (g, 480, 432);
        paintMenus (g, 20, 480);
        paintWindowParts (g, 420, 480);
        heading (g, "About panel", 20, 772);
        heading (g, "Colours panel (Playhead set to Teal)", 560, 772);
        paintIcons (g, 20, 1160);
    }

private:
    // The array owns the knob, and placing it adds it to the sheet without taking ownership. The
    // caller's x is moved on for the next knob.
    void addKnob (const juce::String& caption, float lo, float hi, float value, bool enabled, int& x)
    {
        auto* k = knobs.add (new ToolKnob());
        k->setCaption (caption);
        k->setRange (lo, hi, 0.0f, 0.0f);
        k->setValue (value, false);
        k->setEnabled (enabled);
        place (*k, x, 22, 64, 64);
        x += 90;
    }

    // Adding a child does not pass ownership in JUCE, so whatever comes in here must be held by a
    // member for as long as the gallery lives.
    void place (juce::Component& c, int x, int y, int w, int h)
    {
        c.setBounds (x, y, w, h);
        addAndMakeVisible (c);
    }

    // The box is 700 wide whatever the text needs, and longer text ends in an ellipsis. A heading
    // beside another one must leave room for its words, not for the whole box.
    static void heading (juce::Graphics& g, const juce::String& text, int x, int y)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (12.0f));
        g.drawText (text, x, y, 700, 16, juce::Justification::centredLeft, true);
    }

    // Runs paint with (0, 0) at the given corner and drawing cut off at w by h. The saved state
    // puts origin and clip back on return, so paint may move the origin further. The callback runs
    // before at returns, which lets callers capture locals by reference.
    template <typename Paint> static void at (juce::Graphics& g, int x, int y, int w, int h, Paint&& paint)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin ({x, y});
        // Comes after setOrigin because the clip is given in the moved coordinates.
        g.reduceClipRegion (0, 0, w, h);
        paint (g);
    }

    // The buttons here are locals with no parent. They carry the toggle, the enabled state and the
    // text, while hover and press go straight to the theme as arguments, since a real button takes
    // those from the mouse.
    void paintButtons (juce::Graphics& g, int x, int y)
    {
        heading (g, "Text buttons: normal, hover, on, on + darkEdge, darkEdge hover, down, disabled; field boxes", x,
                 y - 18);
        struct State
        {
            const char* text;
            bool toggled, darkEdge, over, down, enabled;
        };
        // The flags are toggled, darkEdge, over, down and enabled. "Down" sets over as well, as a
        // pressed button normally has the pointer on it.
        const State states[] = {
            {"Normal", false, false, false, false, true},    {"Hover", false, false, true, false, true},
            {"On", true, false, false, false, true},         {"Dark edge", true, true, false, false, true},
            {"Dark hover", true, true, true, false, true},   {"Down", false, false, true, true, true},
            {"Disabled", false, false, false, false, false},
        };
        int cx = x;
        for (const auto& s : states)
        {
            juce::TextButton b (s.text);
            b.setSize (86, 28);
            // With no parent to take a look from, each button needs the theme set on it directly.
            b.setLookAndFeel (&theme);
            b.setToggleState (s.toggled, juce::dontSendNotification);
            // Travels as a named component property, so an ordinary TextButton can carry it to the
            // theme.
            b.getProperties().set ("darkEdge", s.darkEdge);
            b.setEnabled (s.enabled);
            at (g, cx, y, 86, 28,
                [&] (juce::Graphics& gg)
                {
                    theme.drawButtonBackground (gg, b, {}, s.over, s.down);
                    theme.drawButtonText (gg, b, s.over, s.down);
                });
            b.setLookAndFeel (nullptr);
            // 86 wide plus a gap of 8. Seven buttons end at 20 + 7 * 94 - 8 = 670, short of the
            // scroll bars at 700.
            cx += 94;
        }

        at (g, x, y + 40, 640, 30,
            [] (juce::Graphics& gg)
            {
                paintFieldBox (gg, {0, 0, 90, 26}, false, false, juce::Colour (0xff6e7681));
                paintFieldBox (gg, {100, 0, 90, 26}, true, false, juce::Colour (0xff9197a1));
                paintFieldBox (gg, {200, 0, 90, 26}, true, true, juce::Colour (0xff545d63));
                // Just 2 pixels wide, to show what becomes of the box when there is hardly room
                // for its edges.
                paintFieldBox (gg, {300, 0, 2, 26}, false, false, juce::Colour (0xffe7e9ea));
            });

        heading (g, "Table header (normal, hover), corner resizer (normal, over), slider vertical (library)", x,
                 y + 76);
        juce::TableHeaderComponent header;
        header.addColumn ("Name", 1, 120);
        header.addColumn ("Tempo", 2, 80);
        header.setSize (200, 24);
        header.setLookAndFeel (&theme);
        at (g, x, y + 94, 220, 26,
            [&] (juce::Graphics& gg)
            {
                theme.drawTableHeaderBackground (gg, header);
                theme.drawTableHeaderColumn (gg, header, "Name", 1, 120, 24, false, false, 0);
                // A column is drawn from its own left edge, so the origin moves on by the first
                // column's 120 before the second is drawn.
                gg.setOrigin ({120, 0});
                theme.drawTableHeaderColumn (gg, header, "Tempo", 2, 80, 24, true, false, 0);
            });
        header.setLookAndFeel (nullptr);
        at (g, x + 240, y + 94, 20, 20,
            [this] (juce::Graphics& gg) { theme.drawCornerResizer (gg, 20, 20, false, false); });
        at (g, x + 270, y + 94, 20, 20,
            [this] (juce::Graphics& gg) { theme.drawCornerResizer (gg, 20, 20, true, false); });
    }

    // One bar serves all the drawings. It is passed as an argument, while thumb position, thumb
    // size, direction and mouse state come from the numbers in each call, so the bar needs no
    // range of its own.
    void paintScrollBars (juce::Graphics& g, int x, int y)
    {
        heading (g, "Scroll bars: theme (normal, hover), chunky (normal, over, down, empty)", x, y - 18);
        juce::ScrollBar bar (true);
        bar.setSize (14, 120);
        bar.setLookAndFeel (&theme);
        at (g, x, y, 14, 120,
            [&] (juce::Graphics& gg) { theme.drawScrollbar (gg, bar, 0, 0, 14, 120, true, 20, 50, false, false); });
        at (g, x + 24, y, 14, 120,
            [&] (juce::Graphics& gg) { theme.drawScrollbar (gg, bar, 0, 0, 14, 120, true, 20, 50, true, false); });
        bar.setLookAndFeel (nullptr);

        // States in order: normal, over, down, and empty with a thumb size of 0.
        for (int i = 0; i < 4; ++i)
        {
            const int bx = x + 60 + i * 34;
            at (g, bx, y, 18, 160,
                [&] (juce::Graphics& gg)
                {
                    chunky.drawScrollbarButton (gg, bar, 18, 18, 0, true, i == 1, i == 2);
                    // Origin moves add up within one strip: the track starts at 18 and the lower
                    // button at 18 + 124 = 142, which fills the 160 high strip.
                    gg.setOrigin ({0, 18});
                    chunky.drawScrollbar (gg, bar, 0, 0, 18, 124, true, 20, i == 3 ? 0 : 50, i == 1, i == 2);
                    gg.setOrigin ({0, 124});
                    chunky.drawScrollbarButton (gg, bar, 18, 18, 2, true, i == 1, i == 2);
                });
        }
        at (g, x + 200, y + 40, 160, 18,
            [&] (juce::Graphics& gg)
            {
                // JUCE numbers the button directions clockwise from up: 0 up, 1 right, 2 down, 3
                // left. This bar therefore starts with 3 and ends with 1, where the upright ones
                // use 0 and 2.
                chunky.drawScrollbarButton (gg, bar, 18, 18, 3, false, false, false);
                gg.setOrigin ({18, 0});
                chunky.drawScrollbar (gg, bar, 0, 0, 124, 18, false, 40, 40, false, false);
                gg.setOrigin ({124, 0});
                chunky.drawScrollbarButton (gg, bar, 18, 18, 1, false, false, false);
            });
    }

    void paintIconTickStates (juce::Graphics& g, int x, int y)
    {
        // One tick can stand for all three states because it is painted at once, before the next
        // pass changes it: normal, then hover by argument, then on.
        IconTick tick ("Browser", "globe.svg");
        tick.setSize (30, 30);
        for (int i = 0; i < 3; ++i)
        {
            tick.setToggleState (i == 2, juce::dontSendNotification);
            at (g, x + i * 40, y, 30, 30, [&] (juce::Graphics& gg) { tick.paintButton (gg, i == 1, false); });
        }
    }

    static void paintBubble (juce::Graphics& g, int x, int y)
    {
        Bubble bubble ("Inputs and outputs");
        // The width is the text's width at 13 points plus 17 for the margins, so the measured text
        // and the bubble's own text must be the same.
        bubble.setSize (juce::roundToInt (juce::Font (13.0f).getStringWidthFloat ("Inputs and outputs")) + 17, 22);
        at (g, x, y, bubble.getWidth(), 22, [&] (juce::Graphics& gg) { bubble.paint (gg); });
    }

    void paintMenus (juce::Graphics& g, int x, int y)
    {
        heading (g, "Popup menu and menu bar", x, y - 18);
        const int w = 300, h = 26;
        // The background is 9 * 26 + 2 = 236 high. Seven rows of 26 and a separator of 9 fill 191
        // of it, so one more full row fits without a change.
        at (g, x, y, w, 9 * h + 2,
            [&] (juce::Graphics& gg)
            {
                theme.drawPopupMenuBackground (gg, w, 9 * h + 2);
                struct Item
                {
                    const char* text;
                    bool sep, active, high, ticked, sub;
                    const char* shortcut;
                };
                // The flags are sep, active, high, ticked and sub. The same label appears unticked
                // and ticked, so the two rows can be compared for any shift of the text.
                const Item items[] = {
                    {"Open work file", false, true, false, false, false, "Ctrl+O"},
                    {"Highlighted item", false, true, true, false, false, ""},
                    {"Ticked item", false, true, false, true, false, ""},
                    {"Desktop audio", false, true, false, false, false, ""},
                    {"Desktop audio", false, true, false, true, false, ""},
                    {"", true, true, false, false, false, ""},
                    {"Submenu", false, true, false, false, true, ""},
                    {"Disabled item", false, false, false, false, false, ""},
                };
                // Starts one pixel down, and the rows are two narrower than the menu, which leaves
                // a pixel of background showing on each side.
                int iy = 1;
                for (const auto& it : items)
                {
                    const int ih = it.sep ? 9 : h;
                    theme.drawPopupMenuItem (gg, {1, iy, w - 2, ih}, it.sep, it.active, it.high, it.ticked, it.sub,
                                             it.text, it.shortcut, nullptr, nullptr);
                    iy += ih;
                }
            });

        // Has no menu model; it is there because the theme's functions take a bar, and the names
        // come from the array below.
        juce::MenuBarComponent bar;
        bar.setSize (300, 24);
        at (g, x, y + 9 * h + 12, 300, 24,
            [&] (juce::Graphics& gg)
            {
                theme.drawMenuBarBackground (gg, 300, 24, false, bar);
                const char* names[] = {"File", "Edit", "View"};
                int mx = 0;
                for (int i = 0; i < 3; ++i)
                {
                    const int iw = theme.getMenuBarItemWidth (bar, i, names[i]);
                    // Saved for each item, so the origin and clip of one name are undone before
                    // the next. That is why mx can hold the sum of the widths so far rather than a
                    // single step.
                    juce::Graphics::ScopedSaveState s (gg);
                    gg.setOrigin ({mx, 0});
                    gg.reduceClipRegion (0, 0, iw, 24);
                    theme.drawMenuBarItem (gg, iw, 24, i, names[i], i == 1, false, true, bar);
                    mx += iw;
                }
            });
    }

    void paintWindowParts (juce::Graphics& g, int x, int y)
    {
        heading (g, "Title bar with close button (normal, hover), call-out box", x, y - 18);
        // The last argument keeps the window off the desktop; it supplies the title and text
        // colour for the drawing.
        juce::DocumentWindow window ("Colors", juce::Colours::black, juce::DocumentWindow::closeButton, false);
        window.setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
        at (g, x, y, 400, 32,
            [&] (juce::Graphics& gg)
            { theme.drawDocumentWindowTitleBar (window, gg, 400, 32, 0, 340, nullptr, true); });

        // The theme hands over a new button that the caller has to delete.
        std::unique_ptr<juce::Button> button (theme.createDocumentWindowButton (juce::DocumentWindow::closeButton));
        auto* close = dynamic_cast<CaptionCloseButton*> (button.get());
        // Another button type ends the section here, so the call-out box below is left out too.
        if (close == nullptr)
            return;
        close->setSize (32, 32);
        at (g, x + 336, y, 32, 32, [&] (juce::Graphics& gg) { close->paintButton (gg, false, false); });
        at (g, x + 368, y, 32, 32, [&] (juce::Graphics& gg) { close->paintButton (gg, true, false); });

        juce::Path box;
        // The body spans x 10 to 210 and y 20 to 90, and the arrow's tip at (60, 4) points up out
        // of its top edge.
        box.addBubble ({10.0f, 20.0f, 200.0f, 70.0f}, {0.0f, 0.0f, 220.0f, 100.0f}, {60.0f, 4.0f}, 8.0f, 14.0f);
        juce::Image cache;
        // Declared before the call-out box, which refers to it, so that it is destroyed after it.
        juce::Component content;
        juce::CallOutBox callOut (content, {0, 0, 10, 10}, nullptr);
        at (g, x, y + 46, 230, 100,
            [&] (juce::Graphics& gg) { theme.drawCallOutBoxBackground (callOut, gg, box, cache); });
    }

    static void paintIcons (juce::Graphics& g, int x, int y)
    {
        heading (g, "Icons (outline in #E7E9EA; second row filled in the accent orange)", x, y - 18);
        const auto& names = iconFileNames();
        for (int i = 0; i < names.size(); ++i)
        {
            // Nineteen icons to a row: number 20 lands in the second column of the second row, at
            // 20 + 58 = 78 and 1160 + 130 = 1290. Two rows reach the sheet's lower edge at 1420,
            // so more than 38 icons need a taller sheet.
            const int ix = x + (i % 19) * 58, iy = y + (i / 19) * 130;
            // An icon that gives no drawable leaves a gap, but its name is still written below,
            // which shows which one is absent.
            if (auto d = recolourSvg (names[i], juce::Colour (0xffe7e9ea), false))
                d->drawWithin (g, {(float)ix + 13.0f, (float)iy, 28.0f, 28.0f}, juce::RectanglePlacement::centred,
                               1.0f);
            if (auto d = recolourSvg (names[i], juce::Colour (0xffff783e), true))
                d->drawWithin (g, {(float)ix + 13.0f, (float)iy + 34.0f, 28.0f, 28.0f},
                               juce::RectanglePlacement::centred, 1.0f);
            g.setColour (juce::Colour (0xff6e7681));
            g.setFont (juce::Font (9.5f));
            // The name without its extension, in up to three lines, squeezed to no less than 0.8
            // of its width before it is cut.
            g.drawFittedText (names[i].upToLastOccurrenceOf (".", false, false), ix, iy + 66, 54, 40,
                              juce::Justification::centredTop, 3, 0.8f);
        }
    }

    // Declared first and so destroyed last among the members, which keeps it alive while the
    // widgets that use it go.
    TundrelTheme theme;
    // Called directly by paintScrollBars and not set on a component, so the widgets on the sheet
    // keep the theme's look.
    ChunkyScrollLook chunky;
    juce::OwnedArray<ToolKnob> knobs;
    juce::ComboBox comboPlain, comboEditable;
    juce::TextEditor editor;
    NameEditor nameEditor;
    juce::OwnedArray<juce::Slider> sliders;
    TickBox tickOff{"Loop"}, tickOn{"Reverse"}, tickDisabled{"Disabled"};
    RecordDot recOff{"Record"}, recOn{"Record"};
    ClipChip chipEmpty, chipNamed, chipLit;
    juce::OwnedArray<IconTick> iconTicks;
    std::unique_ptr<ColorsPanel> colours;
    AboutPanel about;
};

// Returns void because gtest's ASSERT macros leave the function with a plain return. They end just
// this function, so the caller carries on and makes its own check of the file. The stream closes
// on return, before the file is read back.
void writePng (const juce::Image& image, const juce::File& file)
{
    // The output stream would otherwise write after the old contents, and the old picture would be
    // the one read back.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}
} // namespace

TEST (Gallery, RendersEveryWidgetAtScaleOneAndTwo)
{
    const auto folder = rig::shotFolder().getChildFile ("ui-gallery");
    ASSERT_TRUE (folder.createDirectory());

    Gallery gallery;
    for (float scale : {1.0f, 2.0f})
    {
        const auto image = uitest::render (gallery, scale);
        // The numbers repeat the size set in the gallery's constructor and have to change with it;
        // at scale two the image is 2360 by 2840.
        EXPECT_EQ (image.getWidth(), juce::roundToInt (1180 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (1420 * scale));

        // The scale is cut to a whole number for the name, so 1.5 would overwrite the file of
        // scale 1.
        const auto file = folder.getChildFile ("gallery-" + juce::String ((int)scale) + "x.png");
        writePng (image, file);
        ASSERT_TRUE (file.existsAsFile());

        // Read back independently of the writer's own image.
        const auto back = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (back.isValid());
        EXPECT_EQ (back.getWidth(), image.getWidth());
        EXPECT_EQ (back.getHeight(), image.getHeight());
        std::cout << "gallery written to " << file.getFullPathName() << std::endl;
    }
}
