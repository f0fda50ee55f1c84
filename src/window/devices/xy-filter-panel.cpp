/*
 * Shows and edits a filter's settings, with a pad that plots the response curve under a draggable
 * dot and a panel of buttons, boxes and knobs around it. The panel's settings are the main copy,
 * and the pad gets a fresh copy after each change. Edits meet in edited(), which redraws and calls
 * onChange; buttons and boxes commit at once, while the dot and the knobs commit on release.
 * setSettings runs the other way, filling the controls under the updating flag without calling
 * either callback. Clips picked from the menu or dropped on the panel both leave through
 * onClipChosen.
 */
#include "window/devices/xy-filter-panel.h"

#include "ui/clip-drag.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
// In the default rounding mode a tie goes to the even number: 2.5 gives 2 and 3.5 gives 4.
// std::round would give 3 for the first.
int roundHalfEven (double v)
{
    return (int)std::nearbyint (v);
}
// The position in this table is the value kept in settings.target, so the order must not change.
const char* const targetNames[9] = {"Everything", "Loaded clip", "Drums",  "Seq",    "Synth",
                                    "Piano roll", "Sampler",     "Looper", "Vocoder"};

// Gain of a two-pole section at r, the frequency divided by the cutoff. Types 0 to 3 are low,
// high, band and notch. At r = 1 the root b becomes 1 / q, so low and high pass give q, band pass
// gives 1 and notch gives 0; with q = 2 the low pass peaks at about +6 dB.
double lowOrHighPass (double r, double q, int type)
{
    const double a = r * r;
    const double b = std::sqrt ((r / q) * (r / q) + (1.0 - a) * (1.0 - a));
    switch (type)
    {
    case 0:
        return 1.0 / b;
    case 1:
        return a / b;
    case 2:
        return (r / q) / b;
    default:
        return std::abs (1.0 - a) / b;
    }
}
} // namespace

// --- pad

XyFilterPad::XyFilterPad()
{
    setTooltip ("Drag the dot. Left and right is the cutoff, up and down is the resonance.");
}

float XyFilterPad::responseDb (const XyFilterSettings& s, float p)
{
    // p and the cutoff are positions on the same logarithmic axis, which spans a factor of 1000,
    // so their difference alone gives the frequency ratio. Equal positions give r = 1, and a third
    // of the width further right gives r = 10.
    const double r = std::pow (1000.0, (double)p - (double)s.cutoff);
    double m;
    // A single pole has no resonance, so that setting does not shape this curve. Band and notch
    // need two poles and take the other branch even when poles is 1.
    if (s.poles == 1 && (s.type == 0 || s.type == 1))
        m = s.type == 0 ? 1.0 / std::sqrt (r * r + 1.0) : r / std::sqrt (r * r + 1.0);
    else
    {
        // Squaring gives finer control at the low end: resonance 0 gives q = 0.5, 0.5 gives 4.25
        // and 1 gives 15.5.
        const double q = 15.0 * s.resonance * s.resonance + 0.5;
        m = lowOrHighPass (r, q, s.type);
        if (s.poles >= 3)
            m *= lowOrHighPass (r, 0.7071, s.type);
        if (s.poles == 3 && (s.type == 0 || s.type == 1))
            m *= s.type == 0 ? 1.0 / std::sqrt (r * r + 1.0) : r / std::sqrt (r * r + 1.0);
    }
    // The floor keeps log10 away from zero, which a notch reaches at its centre. It stands for
    // -100 dB, so the clamp then draws it at -48.
    return juce::jlimit (-48.0f, 24.0f, (float)(20.0 * std::log10 (std::max (m, 0.00001))));
}

void XyFilterPad::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int W = juce::jmax (0, w - 2), H = juce::jmax (0, h - 2);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (1.0f, 1.0f, (float)W, (float)H, 6.0f);
    // Places a frequency on the axis from 20 Hz at 0 to 20 kHz at W. For 200 Hz this is log 10 /
    // log 1000, a third of the width.
    const auto xOf = [&] (double f) { return (float)(std::log (f / 20.0) / std::log (1000.0) * W); };

    g.setColour (juce::Colour (0xff22282a));
    if (H > 4)
        for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0})
            g.fillRect ((int)(xOf (f) + 1.0f), 3, 1, H - 4);
    if (W > 4)
        for (int i = 1; i <= 3; ++i)
            g.fillRect (3, (int)(i * H / 4 + 1), W - 4, 1);
    g.setColour (juce::Colour (0xff6e7681));
    g.setFont (juce::Font (10.5f));
    for (auto [f, label] : {std::pair<double, const char*>{100.0, "100"}, {1000.0, "1k"}, {10000.0, "10k"}})
        g.drawText (label, juce::Rectangle<float> (xOf (f) + 4.0f, (float)H - 14.0f, 30.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    g.drawText ("Res", juce::Rectangle<float> (5.0f, 4.0f, 30.0f, 12.0f), juce::Justification::centredLeft, false);

    // One segment for about every 3 pixels, so W = 300 gives 100. A narrow pad still gets 8, which
    // also keeps n from being zero in the division below.
    int n = W / 3;
    if (n < 9)
        n = 8;
    juce::Path curve;
    for (int i = 0; i <= n; ++i)
    {
        const float p = (float)i / (float)n;
        const float db = responseDb (settings, p);
        // The height covers 72 dB, from +24 at the top to -48 at the bottom, which puts 0 dB a
        // third of the way down. At +24 the factor is about 0, and at -48 it is about 1.
        const juce::Point<float> point ((float)W * p + 1.0f, (0.33f - db / 72.0f) * (float)H + 1.0f);
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    g.setColour (juce::Colour (settings.on ? 0xcce7e9ea : 0xff6e7681));
    g.strokePath (curve, juce::PathStrokeType (1.6f));

    // The dot's centre stays 8 pixels inside each edge, and resonance grows upwards, so y is
    // flipped. moveDot inverts this mapping; change the margin in both or the dot will not land
    // under the pointer.
    const float pw = (float)juce::jmax (0, w - 16), ph = (float)juce::jmax (0, h - 16);
    const float cx = pw * settings.cutoff + 8.0f, cy = ph - ph * settings.resonance + 8.0f;
    g.setColour (juce::Colour (settings.on ? 0x40e7e9ea : 0x409197a1));
    g.fillEllipse (cx - 13.0f, cy - 13.0f, 26.0f, 26.0f);
    g.setColour (juce::Colour (settings.on ? 0xffe7e9ea : 0xff9197a1));
    g.fillEllipse (cx - 6.0f, cy - 6.0f, 12.0f, 12.0f);

    g.setColour (juce::Colour (0xff6e7681));
    g.drawRoundedRectangle (1.0f, 1.0f, (float)W, (float)H, 6.0f, 1.0f);
}

// Turns a pointer position back into cutoff and resonance. In a pad 216 wide and 116 high, x = 108
// gives cutoff 0.5, y = 8 gives resonance 1 and y = 108 gives 0. Positions beyond the margin
// clamp, and the minimum divisor of 1 covers a pad too small to have any travel.
void XyFilterPad::moveDot (juce::Point<float> point)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    settings.cutoff = juce::jlimit (0.0f, 1.0f, (point.x - 8.0f) / juce::jmax (w - 16.0f, 1.0f));
    settings.resonance = juce::jlimit (0.0f, 1.0f, (h - 16.0f + 8.0f - point.y) / juce::jmax (h - 16.0f, 1.0f));
    repaint();
    if (onMove)
        onMove (settings.cutoff, settings.resonance);
}

void XyFilterPad::mouseDown (const juce::MouseEvent& e)
{
    // Runs before the dot moves, so a listener still finds the values from before the gesture.
    if (onPress)
        onPress();
    moveDot (e.position);
}

void XyFilterPad::mouseDrag (const juce::MouseEvent& e)
{
    moveDot (e.position);
}

void XyFilterPad::mouseUp (const juce::MouseEvent&)
{
    if (onRelease)
        onRelease();
}

// --- panel

juce::String XyFilterPanel::cutoffText (float v)
{
    // Uses the same scale as the pad's axis: 0 reads 20 Hz, 0.5 reads 632 Hz and 1 reads 20.0 kHz.
    const double f = 20.0 * std::pow (1000.0, (double)juce::jlimit (0.0f, 1.0f, v));
    if (f >= 1000.0)
        return juce::String (f / 1000.0, 1) + " kHz";
    return juce::String ((int)std::round (f)) + " Hz";
}

// Ties follow roundHalfEven, so 0.125 is 12.5 and reads 12%.
juce::String XyFilterPanel::percentText (float v)
{
    return juce::String (roundHalfEven (100.0 * juce::jlimit (0.0f, 1.0f, v))) + "%";
}

// The same knob position reads two ways. Synced, it picks one of nine steps, so 0.5 gives index 4,
// 1/4. Free, it runs on a curve from 0.05 Hz through 1 Hz at the middle to 20 Hz, with two
// decimals below 1 Hz.
juce::String XyFilterPanel::rateText (float v, bool sync)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    if (sync)
    {
        static const char* const notes[9] = {"4 bars", "2 bars", "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"};
        return notes[juce::jlimit (0, 8, roundHalfEven (8.0 * v))];
    }
    const double r = 0.05 * std::pow (400.0, (double)v);
    return juce::String (r, r < 1.0 ? 2 : 1) + " Hz";
}

XyFilterPanel::XyFilterPanel()
{
    // An opaque component must cover its whole area, which paint does by filling it with black
    // first.
    setOpaque (true);
    applyToolButtonColours (onButton, true);
    onButton.setTooltip ("Turn the filter on or off. The dot and the knobs stay where they are.");
    onButton.onClick = [this]
    {
        // The button's own toggle state is the source here. The LFO and Sync buttons instead flip
        // the setting, and refreshButtons then lights them to match.
        settings.on = onButton.getToggleState();
        edited (true);
    };
    addAndMakeVisible (onButton);

    const char* const types[4] = {"Low", "High", "Band", "Notch"};
    const char* const typeTips[4] = {
        "Low pass. The cutoff takes away the highs above it.", "High pass. The cutoff takes away the lows below it.",
        "Band pass. Only the band around the cutoff is heard.", "Notch. The band around the cutoff is taken away."};
    const char* const colours[5] = {"Clean", "Analog", "Tape", "Tube", "Digital"};
    const char* const colourTips[5] = {
        "Clean. The filter as it is, no colour.",
        "Analog. Warm, and the resonance saturates, so it sings and swells.",
        "Tape. Soft, rounded peaks, a little wow and flutter, and the very top rolled off.",
        "Tube. Lopsided warmth with even harmonics. Drive brings it forward.",
        "Digital. Hard clipping and crushed bits. Drive lowers the bits and the sample rate.",
    };
    for (int i = 0; i < 4; ++i)
    {
        typeButtons[i].setButtonText (types[i]);
        typeButtons[i].setTooltip (typeTips[i]);
        // The index is captured by value, so each button keeps its own number. It is also the type
        // that lowOrHighPass switches on, so the names above must stay in that order.
        typeButtons[i].onClick = [this, i]
        {
            settings.type = i;
            edited (true);
        };
        // Each pole adds 6 dB to the label, and poles is stored counting from 1: index 1 reads 12
        // dB and stores 2.
        poleButtons[i].setButtonText (juce::String (6 * (i + 1)) + " dB");
        poleButtons[i].setTooltip (i == 0 ? juce::String ("1 pole. The gentlest slope.")
                                          : juce::String (i + 1) + " poles. Steeper as the number goes up.");
        poleButtons[i].onClick = [this, i]
        {
            settings.poles = i + 1;
            edited (true);
        };
    }
    for (int i = 0; i < 5; ++i)
    {
        colourButtons[i].setButtonText (colours[i]);
        colourButtons[i].setTooltip (colourTips[i]);
        colourButtons[i].onClick = [this, i]
        {
            settings.colour = i;
            edited (true);
        };
    }
    for (auto* group : {&typeButtons[0], &poleButtons[0]})
        for (int i = 0; i < 4; ++i)
        {
            applyToolButtonColours (group[i], false);
            addAndMakeVisible (group[i]);
        }
    for (auto& b : colourButtons)
    {
        applyToolButtonColours (b, false);
        addAndMakeVisible (b);
    }

    applyToolButtonColours (lfoButton, false);
    lfoButton.setTooltip ("Turn the LFO on or off. On, it swings the cutoff by Depth at Rate.");
    lfoButton.onClick = [this]
    {
        settings.lfoOn = !settings.lfoOn;
        edited (true);
    };
    applyToolButtonColours (syncButton, false);
    syncButton.setTooltip ("Rate as a note value at the tempo (1/4, 1/8, 1 bar) instead of Hz.");
    syncButton.onClick = [this]
    {
        settings.lfoSync = !settings.lfoSync;
        // The knob's value stays the same and only its text depends on lfoSync, so it needs its
        // own repaint. At 0.5 it changes from 1.0 Hz to 1/4.
        knobs[4].repaint();
        edited (true);
    };
    applyToolButtonColours (loadButton, false);
    loadButton.setTooltip ("Pick a clip to loop through the filter. You can also drop a clip from the list onto this "
                           "panel.");
    loadButton.onClick = [this]
    {
        // The menu answers after this handler has returned, so the callback shares ownership of
        // the id list. The safe pointer covers a panel deleted while the menu is open.
        auto ids = std::make_shared<juce::StringArray>();
        auto menu = buildClipMenu (*ids);
        juce::Component::SafePointer<XyFilterPanel> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                            [safe, ids] (int k)
                            {
                                // A dismissed menu gives 0. Item numbers start at 1, so 3 picks
                                // ids[2], and the size check also rejects the placeholder item of
                                // an empty list.
                                if (safe != nullptr && k >= 1 && k <= ids->size() && safe->onClipChosen)
                                    safe->onClipChosen ((*ids)[k - 1]);
                            });
    };
    for (auto* b : {&lfoButton, &syncButton, &loadButton})
        addAndMakeVisible (*b);

    // A combo box uses id 0 for no selection, so the ids are the shape numbers plus one.
    int id = 1;
    for (auto* name : {"Sine", "Triangle", "Square", "Random"})
        shapeBox.addItem (name, id++);
    shapeBox.setTooltip ("The LFO's shape: sine, triangle, square, or random steps.");
    shapeBox.onChange = [this]
    {
        if (updating)
            return;
        settings.lfoShape = juce::jlimit (0, 3, shapeBox.getSelectedId() - 1);
        edited (true);
    };
    // Each id is the target value plus one, so leaving out 4 does not shift the targets after it.
    for (int value = 0; value < 9; ++value)
        if (value != 4)
            targetBox.addItem (targetNames[value], value + 1);
    targetBox.setTooltip ("What the filter changes: everything you hear, the clip loaded with Load clip, or one "
                          "instrument.");
    targetBox.onChange = [this]
    {
        if (updating)
            return;
        settings.target = juce::jlimit (0, 8, targetBox.getSelectedId() - 1);
        edited (true);
    };
    for (auto* box : {&shapeBox, &targetBox})
    {
        applyToolComboBoxStyle (*box);
        addAndMakeVisible (*box);
    }

    record.setButtonText ("Record");
    record.setTooltip ("Record the output while you move the filter or anything else. Click again to stop. The take is "
                       "a new clip.");
    record.onClick = [this]
    {
        if (onRecord)
            onRecord();
    };
    addAndMakeVisible (record);

    pad.onMove = [this] (float cutoff, float resonance)
    {
        settings.cutoff = cutoff;
        settings.resonance = resonance;
        {
            // Keeps the two knobs from acting as if the user had turned them. The block must end
            // before edited below, which returns at once while updating is set.
            const juce::ScopedValueSetter<bool> u (updating, true);
            knobs[0].setValue (cutoff, false);
            knobs[1].setValue (resonance, false);
        }
        // Moving the dot switches the filter on, so the result is heard straight away. The knobs
        // do not do this.
        if (!settings.on)
        {
            settings.on = true;
            refreshButtons();
        }
        edited (false);
    };
    pad.onRelease = [this]
    {
        if (onCommit)
            onCommit();
    };
    addAndMakeVisible (pad);

    // A default-constructed settings object supplies the knobs' default values, so they are not
    // written a second time here.
    const XyFilterSettings d;
    // The order of these entries fixes the knob numbers used elsewhere: 0 to 3 are the filter, and
    // 4 and 5 belong to the LFO. The reads in onChange, the values in updateControls and the
    // layout rely on it.
    const struct
    {
        const char* caption;
        const char* tooltip;
        float defaultValue;
    } specs[6] = {
        {"Cutoff", "Cutoff, the same as moving the dot across. A MIDI knob can play it.", d.cutoff},
        {"Res", "Resonance, the same as moving the dot up and down.", d.resonance},
        {"Drive", "Pushes the sound into the filter for grit.", d.drive},
        {"Dry/Wet", "How much of the filtered sound you hear.", d.mix},
        {"Rate",
         "LFO rate: how fast the cutoff wobbles, from a slow sweep to a fast flutter. Sync makes it a note value.",
         d.lfoRate},
        {"Depth", "LFO depth: how far the cutoff wobbles, up to three octaves each way. 0 holds it still.", d.lfoDepth},
    };
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = knobs[i];
        std::function<juce::String (float)> text = percentText;
        if (i == 0)
            text = cutoffText;
        else if (i == 4)
            text = [this] (float v) { return rateText (v, settings.lfoSync); };
        setUpPanelKnob (knob, specs[i].caption, specs[i].tooltip, 0.0f, 1.0f, specs[i].defaultValue, 0.0f, text);
        knob.onChange = [this] (float)
        {
            if (updating)
                return;
            // Turning one knob reads back all six. That works because updateControls and the pad's
            // onMove keep the other knobs level with the settings.
            settings.cutoff = knobs[0].getValue();
            settings.resonance = knobs[1].getValue();
            settings.drive = knobs[2].getValue();
            settings.mix = knobs[3].getValue();
            settings.lfoRate = knobs[4].getValue();
            settings.lfoDepth = knobs[5].getValue();
            edited (false);
        };
        knob.onRelease = [this]
        {
            if (onCommit)
                onCommit();
        };
        addAndMakeVisible (knob);
    }
    // Runs last, when all controls exist and have their items and ranges, so the panel opens
    // showing its starting settings.
    updateControls();
}

void XyFilterPanel::setSettings (const XyFilterSettings& s)
{
    settings = s;
    updateControls();
}

// Lights the buttons from the settings without notifying, so no click handler runs again. Type and
// colour count from 0 and poles from 1. With the LFO off its controls are only dimmed and can
// still be set.
void XyFilterPanel::refreshButtons()
{
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    for (int i = 0; i < 4; ++i)
    {
        typeButtons[i].setToggleState (i == settings.type, juce::dontSendNotification);
        poleButtons[i].setToggleState (i + 1 == settings.poles, juce::dontSendNotification);
    }
    for (int i = 0; i < 5; ++i)
        colourButtons[i].setToggleState (i == settings.colour, juce::dontSendNotification);
    lfoButton.setToggleState (settings.lfoOn, juce::dontSendNotification);
    syncButton.setToggleState (settings.lfoSync, juce::dontSendNotification);
    const float alpha = settings.lfoOn ? 1.0f : 0.45f;
    for (auto* c : std::initializer_list<juce::Component*>{&shapeBox, &syncButton, &knobs[4], &knobs[5]})
        c->setAlpha (alpha);
}

// Copies the settings into each control while updating is set, so the handlers ignore the changes.
// The shape is clamped for display only; the stored setting is not altered.
void XyFilterPanel::updateControls()
{
    const juce::ScopedValueSetter<bool> u (updating, true);
    refreshButtons();
    shapeBox.setSelectedId (juce::jlimit (0, 3, settings.lfoShape) + 1, juce::dontSendNotification);
    targetBox.setSelectedId (settings.target + 1, juce::dontSendNotification);
    const float values[6] = {settings.cutoff, settings.resonance, settings.drive,
                             settings.mix,    settings.lfoRate,   settings.lfoDepth};
    for (int i = 0; i < 6; ++i)
        knobs[i].setValue (values[i], false);
    pad.settings = settings;
    pad.repaint();
}

// The buttons and the pad are refreshed before onChange, so a listener finds the panel already up
// to date. onCommit comes after onChange, so a commit follows the report of the value it closes.
// While updating is set nothing is reported.
void XyFilterPanel::edited (bool commit)
{
    if (updating)
        return;
    refreshButtons();
    pad.settings = settings;
    pad.repaint();
    if (onChange)
        onChange();
    if (commit && onCommit)
        onCommit();
}

// Fills ids afresh and numbers the items from 1, so item k stands for ids[k - 1]. An empty list
// shows one disabled line, and a list of 500 clips shows the first 400.
juce::PopupMenu XyFilterPanel::buildClipMenu (juce::StringArray& ids)
{
    juce::StringArray names;
    ids.clear();
    if (listClips)
        listClips (ids, names);
    juce::PopupMenu menu;
    if (ids.isEmpty())
        menu.addItem (1, "No clips in the list", false);
    for (int k = 1; k <= juce::jmin (ids.size(), 400); ++k)
        menu.addItem (k, names[k - 1]);
    return menu;
}

bool XyFilterPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

void XyFilterPanel::itemDragEnter (const SourceDetails&)
{
    dropHighlight = true;
    repaint();
}

void XyFilterPanel::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void XyFilterPanel::itemDropped (const SourceDetails& details)
{
    // JUCE may not call itemDragExit after a drop, so the highlight is cleared here too.
    dropHighlight = false;
    repaint();
    if (onClipChosen)
        onClipChosen (draggedClipId (details.description.toString()));
}

void XyFilterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (dropHighlight)
    {
        g.setColour (juce::Colour (0xffe7e9ea));
        g.drawRoundedRectangle (1.0f, 1.0f, (float)getWidth() - 2.0f, (float)getHeight() - 2.0f, 6.0f, 1.5f);
    }
}

// Cuts the rows from the outside in and gives the pad whatever is left. At a height of 300, the
// margins leave 292; two rows of 26 and 24, the 72 pixel knob row and three 6 pixel gaps leave 152
// for the pad.
void XyFilterPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 4);
    auto row = area.removeFromTop (juce::jmin (26, area.getHeight()));
    onButton.setBounds (row.removeFromLeft (juce::jmin (44, row.getWidth())));
    row.removeFromLeft (juce::jmin (8, row.getWidth()));
    // Record is cut from the right before the type buttons are placed, so in a narrow panel they
    // run out of room first.
    record.setBounds (row.removeFromRight (juce::jmin (60, row.getWidth()))); // room for its whole word
    for (auto& b : typeButtons)
    {
        b.setBounds (row.removeFromLeft (juce::jmin (52, row.getWidth())));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
    }
    row.removeFromRight (juce::jmin (6, row.getWidth()));
    // Load clip takes at most half of what is left, so the target box keeps a share. With 150
    // free, the button gets 75 and the box 69 after the gap.
    const int free = row.getWidth();
    loadButton.setBounds (row.removeFromRight (juce::jmin (90, free / 2)));
    row.removeFromRight (juce::jmin (6, row.getWidth()));
    targetBox.setBounds (row.removeFromRight (juce::jmin (130, row.getWidth())));

    area.removeFromTop (juce::jmin (6, area.getHeight()));
    row = area.removeFromTop (juce::jmin (24, area.getHeight()));
    for (auto& b : poleButtons)
    {
        b.setBounds (row.removeFromLeft (juce::jmin (56, row.getWidth())));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
    }
    row.removeFromLeft (juce::jmin (8, row.getWidth()));
    // Each colour button is followed by a 4 pixel gap: 300 pixels give 56 each, filling the row
    // exactly. The lower limit stops the width going negative in a narrow row.
    const int cw = juce::jlimit (0, 62, row.getWidth() / 5 - 4);
    for (auto& b : colourButtons)
    {
        b.setBounds (row.removeFromLeft (cw));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
    }

    auto bottom = area.removeFromBottom (juce::jmin (72, area.getHeight()));
    area.removeFromBottom (juce::jmin (6, area.getHeight()));
    area.removeFromTop (juce::jmin (6, area.getHeight()));
    pad.setBounds (area);

    // Of the width, 16 is the side margins and 136 the LFO block of 122 with its 14 pixel gap; six
    // knobs share the rest. A panel 452 wide gives 50 each, and from 608 they stay at 76.
    const int k = juce::jlimit (0, 76, (getWidth() - 16 - 136) / 6);
    for (int i = 0; i < 4; ++i)
        knobs[i].setBounds (bottom.removeFromLeft (k));
    bottom.removeFromLeft (juce::jmin (14, bottom.getWidth()));
    auto lfo = bottom.removeFromLeft (juce::jmin (122, bottom.getWidth()));
    auto lfoRow = lfo.removeFromTop (juce::jmin (22, lfo.getHeight()));
    lfoButton.setBounds (lfoRow.removeFromLeft (juce::jmin (56, lfoRow.getWidth())));
    lfoRow.removeFromLeft (juce::jmin (8, lfoRow.getWidth()));
    syncButton.setBounds (lfoRow.removeFromLeft (juce::jmin (56, lfoRow.getWidth())));
    lfo.removeFromTop (juce::jmin (6, lfo.getHeight()));
    shapeBox.setBounds (lfo.removeFromTop (juce::jmin (24, lfo.getHeight())));
    // Rate and Depth are cut after the LFO block, so they stand to the right of its buttons and
    // shape box.
    knobs[4].setBounds (bottom.removeFromLeft (k));
    knobs[5].setBounds (bottom.removeFromLeft (k));
}
