/*
 * Builds one row of controls for each editable accent and keeps the rows in step with the accent
 * table. A dot, the picker, Default and Reset all lead to applyAccent, which writes the table,
 * refreshes every row from it and then reports the index. Rows are stored by accent index, so the
 * pen's slot stays empty and loops must walk rowOrder instead of counting up. The window hosts the
 * panel and passes its close button on to a callback.
 */
#include "ui/colours-window.h"

#include "ui/accent-colours.h"
#include "ui/dark-window.h"
#include "ui/widget-style.h"

namespace
{
struct Preset
{
    const char* name;
    juce::uint32 argb;
};
const Preset presets[] = {
    {"Orange", 0xffff783e},
    {"Purple", 0xff9566d6},
    {"Teal", 0xff2ec4b6},
    {"Fuchsia", 0xffe400f5},
};

// Both the order on screen and the list of filled slots. refresh and resized use these rows
// without a null check, so each index must be one the constructor has built, and below the size of
// rows.
const int rowOrder[] = {0, 1, 2, 3, 5};

// The table keeps alpha as given and refresh compares whole colours, so a translucent pick would
// not match its preset dot.
juce::Colour opaque (juce::Colour c)
{
    return c.withAlpha ((juce::uint8)0xff);
}
} // namespace

void ColorsPanel::Shown::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)getWidth() - 1.0f, (float)getHeight() - 1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (0xff3a4046));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

ColorsPanel::Swatch::Swatch (const juce::String& name, juce::Colour c) : juce::Button (name), colour (c)
{
    // The dot paints no text, so the tooltip is where its name shows.
    setTooltip (name);
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void ColorsPanel::Swatch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.setColour (down ? colour.withMultipliedBrightness (0.8f) : colour);
    g.fillEllipse (2.0f, 2.0f, w - 4.0f, h - 4.0f);

    // Clicking does not toggle a dot by itself; refresh sets this state, so the bright ring marks
    // the preset equal to the current colour.
    const bool on = getToggleState();
    if (on || highlighted)
    {
        g.setColour (juce::Colour (on ? 0xffe7e9ea : 0xff9197a1));
        g.drawEllipse (0.75f, 0.75f, w - 1.5f, h - 1.5f, 1.5f);
    }
}

ColorsPanel::Picker::Picker()
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour |
                                juce::ColourSelector::showColourspace,
                            4, 0)
{
    setColour (juce::ColourSelector::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ColourSelector::labelTextColourId, juce::Colour (0xffe7e9ea));
    setSize (280, 300);
    // The selector broadcasts its own changes, so the picker listens to itself to turn them into
    // onPick calls.
    addChangeListener (this);
}

ColorsPanel::Picker::~Picker()
{
    removeChangeListener (this);
}

void ColorsPanel::Picker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onPick)
        onPick (getCurrentColour());
}

ColorsPanel::ColorsPanel()
{
    for (int index : rowOrder)
    {
        auto row = std::make_unique<Row>();
        row->name.setText (Accents::rowName (index), juce::dontSendNotification);
        applyToolLabelStyle (row->name, 13.5f, true);
        addAndMakeVisible (row->name);
        addAndMakeVisible (row->shown);

        for (const auto& p : presets)
        {
            auto* dot = row->dots.add (new Swatch (p.name, juce::Colour (p.argb)));
            // The raw dot pointer is sound here because the lambda is stored in that same dot and
            // goes with it.
            dot->onClick = [this, index, dot] { applyAccent (index, opaque (dot->colour)); };
            addAndMakeVisible (dot);
        }

        row->custom.setTooltip ("Pick any colour.");
        row->custom.onClick = [this, index]
        {
            // The call-out box takes ownership of the picker. With no parent component given, its
            // target area is in screen coordinates.
            if (auto* r = getRow (index))
                juce::CallOutBox::launchAsynchronously (makePicker (index), r->custom.getScreenBounds(), nullptr);
        };
        addAndMakeVisible (row->custom);

        row->reset.setTooltip ("Back to this colour's default.");
        row->reset.onClick = [this, index] { applyAccent (index, Accents::defaultColour (index)); };
        addAndMakeVisible (row->reset);

        // Only ownership moves; the Row stays at its address, so the child components already
        // added remain valid.
        rows[index] = std::move (row);
    }

    help.setText ("Seq Hits is the sequencer's steps; piano notes stay grey. Playhead is the line over the wave. "
                  "EQ / Spectrum is the live analyzer. Tuner also colours Auto-Tune and the first Harmonizer voice.",
                  juce::dontSendNotification);
    applyToolLabelStyle (help, 12.5f, false);
    help.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (help);

    applyToolButtonColours (resetAll, false);
    resetAll.onClick = [this]
    {
        // Reports each of the five rows in turn, even those already at their default. The pen is
        // not touched.
        for (int index : rowOrder)
            applyAccent (index, Accents::defaultColour (index));
    };
    addAndMakeVisible (resetAll);

    // Comes after the rows are built, because setting the size calls resized, which uses every one
    // of them.
    setSize (600, 340);
    refresh();
}

ColorsPanel::Row* ColorsPanel::getRow (int index) const
{
    return index >= 0 && index < Accents::count ? rows[index].get() : nullptr;
}

std::unique_ptr<ColorsPanel::Picker> ColorsPanel::makePicker (int index)
{
    auto picker = std::make_unique<Picker>();
    // Silent, so that opening the picker does not count as a pick.
    picker->setCurrentColour (opaque (Accents::get (index)), juce::dontSendNotification);

    // The picker lives in a call-out box and can outlast the panel.
    juce::Component::SafePointer<ColorsPanel> panel (this);
    picker->onPick = [panel, index] (juce::Colour c)
    {
        if (panel != nullptr)
            panel->applyAccent (index, opaque (c));
    };
    return picker;
}

void ColorsPanel::applyAccent (int index, juce::Colour colour)
{
    // The table is written first because refresh reads it, and the callback comes last so that its
    // receiver finds the table and the rows up to date.
    Accents::set (index, colour);
    refresh();
    if (onAccentChanged)
        onAccentChanged (index);
}

void ColorsPanel::refresh()
{
    for (int index : rowOrder)
    {
        auto& row = *rows[index];
        const auto current = Accents::get (index);
        row.shown.colour = current;
        row.shown.repaint();
        row.reset.setEnabled (current != Accents::defaultColour (index));
        // A notification here would act as a click on the dot and lead back into applyAccent.
        for (auto* dot : row.dots)
            dot->setToggleState (dot->colour == current, juce::dontSendNotification);
    }
}

void ColorsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void ColorsPanel::resized()
{
    // Here a is the width between the 16-pixel margins and d the height still free. Each step
    // takes no more than is left, so a small panel shrinks its last items to nothing instead of
    // giving them negative sizes. At 600 by 340, a is 568 and d starts at 312.
    const int a = juce::jmax (0, getWidth() - 32);
    int d = juce::jmax (0, getHeight() - 28);
    int y = 14;

    for (int index : rowOrder)
    {
        auto& row = *rows[index];
        const int r = juce::jmin (d, 30);
        const int n = juce::jmin (a, 130);
        const int s = juce::jmin (a - n, 44);
        row.name.setBounds (16, y, n, r);
        row.shown.setBounds (n + 18, y + 2, juce::jmax (0, s - 4), juce::jmax (0, r - 4));

        int rest = a - n - s;
        int x = n + 16 + s;
        // Hands out width from left to right. At a panel width of 600, rest starts at 394 and x at
        // 190; the dots begin at 204, Custom at 356 and Default at 448.
        auto take = [&rest] (int wanted)
        {
            const int w = juce::jmin (rest, wanted);
            rest -= w;
            return w;
        };

        x += take (14);
        for (auto* dot : row.dots)
        {
            const int cell = take (30);
            dot->setBounds (x + 2, y + 2, juce::jmax (0, cell - 4), juce::jmax (0, r - 4));
            x += cell;
            x += take (6);
        }

        x += take (8);
        const int customWidth = take (86);
        row.custom.setBounds (x, y, customWidth, r);
        x += customWidth;
        x += take (6);
        row.reset.setBounds (x, y, take (76), r);

        // The gap below a row is also limited to the height left; a full row moves y on by 30 + 10
        // = 40.
        const int advance = r + juce::jmin (d - r, 10);
        y += advance;
        d -= advance;
    }

    const int helpGap = juce::jmin (d, 4);
    d -= helpGap;
    const int helpHeight = juce::jmin (d, 44);
    d -= helpHeight;
    help.setBounds (16, y + helpGap, a, helpHeight);

    const int buttonGap = juce::jmin (d, 8);
    d -= buttonGap;
    const int buttonWidth = juce::jmin (a, 96);
    // Lines the button's right edge up with the right margin: at a width of 600 it spans 488 to
    // 584.
    resetAll.setBounds (a - buttonWidth + 16, help.getBottom() + buttonGap, buttonWidth, juce::jmin (d, 28));
}

ColorsWindow::ColorsWindow (std::unique_ptr<ColorsPanel> panel, juce::LookAndFeel& look, juce::Component* owner,
                            std::function<void()> closeRequest)
    : ToolWindow ("Colors", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      onCloseRequest (std::move (closeRequest))
{
    styleDarkWindow (*this, look);
    // The window now owns the panel and takes its size from it, so the centring below must come
    // afterwards to use the final size.
    if (panel != nullptr)
        setContentOwned (panel.release(), true);
    centreAroundComponent (owner, getWidth(), getHeight());
}

void ColorsWindow::closeButtonPressed()
{
    // The window neither hides nor deletes itself; without a callback the close button does
    // nothing.
    if (onCloseRequest)
        onCloseRequest();
}
