/*
 * Shows one of three sound-mangling kinds at a time and reports what the user does to it. State
 * comes in through the show methods, which fill the controls without reporting, while clicks,
 * drags and menu picks go out as begin, change and end. The first two knobs are shared by all
 * three kinds, so refreshKnobs relabels them, sets which controls are visible and enabled, and
 * then lays the panel out again. The updating flag separates loading from editing: handlers that
 * see it set return without reporting.
 */
#include "window/devices/glitch-panel.h"

#include "devices/device-texts.h"
#include "ui/widget-style.h"
#include "window/devices/target-chooser.h"

#include <cmath>

namespace
{
juce::String percent (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

// The 0 to 1 position maps to 200 Hz up to 20 kHz on a logarithmic scale, so equal turns give
// equal frequency ratios. At 0.5 the power is 10, giving 2000 Hz, shown as "2.0 kHz"; at 0 it
// reads "200 Hz".
juce::String toneText (float v)
{
    const double hz = 200.0 * std::pow (100.0, (double)juce::jlimit (0.0f, 1.0f, v));
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

// Snaps to the closest of steps + 1 even stops between 0 and 1. With 5 steps, 0.47 becomes 2.35,
// rounds to 2 and returns 0.4. Clamping before the rounding keeps out-of-range input on the end
// stops.
float nearestFraction (float v, float steps)
{
    return juce::jlimit (0.0f, 1.0f, std::round (juce::jlimit (0.0f, 1.0f, v) * steps) / steps);
}
} // namespace

GlitchPanel::GlitchPanel()
{
    struct B
    {
        juce::TextButton* b;
        const char* tip;
    };
    for (const auto& b :
         {B{&power, "Turn Glitch on or off. The kind and its settings stay while it is off."},
          B{&stutter, "Repeat the previous slice. Size is a note at the current tempo."},
          B{&reverse,
            "Play the sample backwards, from the end to the start. Mix is how much of that backwards sample you hear."},
          B{&crush, "Reduce the bit depth and the sample rate. Pick a style and a filter for its character."}})
    {
        applyToolButtonColours (*b.b, false);
        b.b->setTooltip (b.tip);
        addAndMakeVisible (*b.b);
    }
    power.onClick = [this] { clickPower(); };
    stutter.onClick = [this] { clickKind (1); };
    reverse.onClick = [this] { clickKind (2); };
    crush.onClick = [this] { clickKind (3); };

    // Added hidden, as are the menus, the grid and the last two knobs; refreshKnobs shows them
    // when their kind is chosen.
    for (auto* b : {&clear, &random})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        b->setWantsKeyboardFocus (false);
        addChildComponent (*b);
    }
    clear.setTooltip ("Clear the pattern: Stutter goes back to repeating the slice before, over and over.");
    random.setTooltip ("A new random pattern, with room left for the sound to pass.");
    clear.onClick = [this] { setPattern (0); };
    random.onClick = [this] { randomPattern(); };

    knobA.setRange (0.0f, 1.0f, 0.2f, 0.2f);
    knobA.setValue (0.2f, false);
    knobB.setRange (0.0f, 1.0f, 0.01f, 0.7f);
    knobB.setValue (0.7f, false);
    tone.setLabel ("Tone");
    tone.setTooltip (
        "The filter's cutoff. Pick the filter and where it goes from the menu. Double-click returns to 2 kHz.");
    tone.setRange (0.0f, 1.0f, 0.01f, 0.7f);
    tone.setValue (0.7f, false);
    tone.textFromValue = toneText;
    crushMix.setLabel ("Dry/Wet");
    crushMix.setTooltip ("How much of the crushed sound you hear. Double-click returns to 100%.");
    crushMix.setRange (0.0f, 1.0f, 0.01f, 1.0f);
    crushMix.setValue (1.0f, false);
    crushMix.textFromValue = percent;
    int index = 0;
    for (auto* k : {&knobA, &knobB, &tone, &crushMix})
    {
        // Captured by value, so each knob's handler keeps its own index: 0 and 1 are the shared
        // knobs, 2 is tone and 3 is crushMix. knobChanged relies on this order to decide what to
        // snap.
        const int which = index++;
        k->onDragStart = [this]
        {
            if (!updating)
                begin();
        };
        k->onDragEnd = [this]
        {
            if (!updating)
                end();
        };
        // Sits between the drag's begin and end, so a drag that moves through many values is one
        // edit with many changes.
        k->onValueChange = [this, which] (float) { knobChanged (which); };
        if (which < 2)
            addAndMakeVisible (*k);
        else
            addChildComponent (*k);
    }

    // Item ids start at 1 because a combo box uses 0 for no selection. showCrush therefore adds 1
    // to the zero-based style and filter it is given, and a new entry needs its upper limit there
    // raised too.
    styleList.addItemList ({"Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip"}, 1);
    styleList.setSelectedId (1, juce::dontSendNotification);
    styleList.setTooltip ("How the bits are cut. Classic rounds. Vintage is a warm old 12-bit sampler, smoothed before "
                          "and after. Dirty truncates, harsher. Mu-law keeps quiet detail, like a phone line. Dither "
                          "turns the buzz to hiss. Bit Flip toggles low bits for a broken-chip rasp.");
    filterList.addItemList ({"No filter", "Low before", "Low after", "High after", "Band after"}, 1);
    filterList.setSelectedId (1, juce::dontSendNotification);
    filterList.setTooltip ("A filter on the crush. Low before smooths what goes in, for a darker crunch. Low, High, or "
                           "Band after shapes the steps it leaves. Tone sets the cutoff.");
    for (auto* list : {&styleList, &filterList})
    {
        list->onChange = [this]
        {
            if (updating)
                return;
            begin();
            // Picking a filter can enable or disable Tone, so the knobs are refreshed before the
            // change is reported.
            refreshKnobs();
            change();
            end();
        };
        addChildComponent (*list);
    }

    grid.onPress = [this]
    {
        if (!updating)
            begin();
    };
    grid.onChange = [this]
    {
        if (!updating)
            change();
    };
    grid.onRelease = [this]
    {
        if (!updating)
            end();
    };
    grid.onClear = [this] { setPattern (0); };
    addChildComponent (grid);

    chooser.setTooltip (ClipChip::targetTooltip);
    forwardChipChoices (chooser, onClipDropped, onTargetChosen);
    addAndMakeVisible (chooser);

    // Runs last, once every child is set up, since these two calls decide the first visibility,
    // labels and bounds.
    refreshButtons();
    refreshKnobs();
}

void GlitchPanel::showState (int newKind, float a, float b, bool enabled, bool newOn)
{
    // Held for the whole load and put back to its earlier value on return, so filling the controls
    // isn't reported as an edit.
    const juce::ScopedValueSetter<bool> guard (updating, true);
    // Kinds 4 and 0 both load as off, yet the panel still needs a kind to draw, so Stutter is
    // shown for them. A kind of 2 with newOn false keeps Reverse selected with the power off.
    if (newKind == 4)
        newKind = 0;
    on = enabled && newOn && newKind != 0;
    kind = juce::jlimit (1, 3, newKind == 0 ? 1 : newKind);
    // Size has six stops, 0 to 1 in fifths, so a stored 0.25 loads as 0.2. For the crush kind the
    // same knob is Bits, and its value is clamped but not snapped to fifths.
    knobA.setValue (kind != 3 ? nearestFraction (a, 5.0f) : juce::jlimit (0.0f, 1.0f, a), false);
    knobB.setValue (juce::jlimit (0.0f, 1.0f, b), false);
    for (auto* k : {&stutter, &reverse, &crush})
        k->setEnabled (enabled);
    refreshButtons();
    refreshKnobs();
    repaint();
}

void GlitchPanel::showCrush (int style, int filter, float toneValue, float mix)
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    styleList.setSelectedId (juce::jlimit (1, 6, style + 1), juce::dontSendNotification);
    filterList.setSelectedId (juce::jlimit (1, 5, filter + 1), juce::dontSendNotification);
    tone.setValue (juce::jlimit (0.0f, 1.0f, toneValue), false);
    crushMix.setValue (juce::jlimit (0.0f, 1.0f, mix), false);
    // Comes after the filter is selected, because Tone's enabled state is read from that menu.
    refreshKnobs();
}

// Loads a pattern without reporting it, unlike setPattern, and repaints the grid only when the
// pattern differs.
void GlitchPanel::showPattern (uint64_t pattern)
{
    if (grid.pattern != pattern)
    {
        grid.pattern = pattern;
        grid.repaint();
    }
}

// Matters to Reverse: a live target makes Size usable, while a clip fixes it on "Whole". Returning
// early on an equal value spares a relabel and a layout.
void GlitchPanel::setLiveTarget (bool live)
{
    if (liveTarget == live)
        return;
    liveTarget = live;
    refreshKnobs();
}

void GlitchPanel::refreshButtons()
{
    const bool enabled = panelEnabled();
    // The kind stays lit while the power is off, so the user can see what turning it on will bring
    // back.
    stutter.setToggleState (enabled && kind == 1, juce::dontSendNotification);
    reverse.setToggleState (enabled && kind == 2, juce::dontSendNotification);
    crush.setToggleState (enabled && kind == 3, juce::dontSendNotification);
    power.setEnabled (enabled);
    power.setToggleState (enabled && on, juce::dontSendNotification);
    power.setButtonText (on ? "On" : "Off");
}

// Gives the shared knobs the meaning of the current kind, so it must run after kind, liveTarget or
// the chosen filter changes. The same position reads differently per kind: 0.2 is the second Size
// stop, but as Bits it is 0.2 * 15 + 1, or 4.
void GlitchPanel::refreshKnobs()
{
    const bool enabled = panelEnabled();
    const bool reverseOnClip = kind == 2 && !liveTarget;
    if (kind == 3)
    {
        knobA.setLabel ("Bits");
        knobA.setTooltip ("Bit depth, from 1 up to 16 (clean). Fewer bits is grainier; with Rate it turns to crunch. "
                          "Double-click returns to 8.");
        knobA.setRange (0.0f, 1.0f, 1.0f / 15.0f, 7.0f / 15.0f);
        // Fifteen steps cover 1 to 16 bits: the default of 7/15 gives 7 + 1, the 8 promised by the
        // tooltip.
        knobA.textFromValue = [] (float v) { return juce::String (juce::roundToInt (v * 15.0f) + 1); };
        knobB.setLabel ("Rate");
        knobB.setTooltip ("Sample-rate reduction: how many samples each crushed step holds. 1/1 keeps the rate; 1/16 "
                          "and up is lo-fi crunch.");
        knobB.setRange (0.0f, 1.0f, 1.0f / 6.0f, 0.7f);
        // The seven stops are powers of two, 1/1 to 1/64. At 0.5 the exponent is 3, which reads
        // "1/8"; the limit keeps the shift within 0 to 6.
        knobB.textFromValue = [] (float v)
        { return "1/" + juce::String (1 << juce::jlimit (0, 6, juce::roundToInt (v * 6.0f))); };
    }
    else
    {
        knobA.setLabel ("Size");
        knobA.setTooltip (
            reverseOnClip ? "Reverse plays the whole clip backwards, so Size stays on Whole. On an instrument or the "
                            "Looper, Size is how long each reversed slice is."
            : kind == 2 ? "How long each reversed slice is, as a note at the current tempo. A live part is reversed a "
                          "slice at a time."
                        : "Slice size, as a note at the current tempo. Drag up or down. Double-click returns to 1/16.");
        knobA.setRange (0.0f, 1.0f, 0.2f, 0.2f);
        if (reverseOnClip)
            knobA.textFromValue = [] (float) { return juce::String ("Whole"); };
        else
            knobA.textFromValue = [] (float v) { return stutterSizeName (v); };
        knobB.setLabel ("Dry/Wet");
        knobB.setTooltip ("How much of the glitch you hear. Drag up or down. Double-click returns to 70%.");
        knobB.setRange (0.0f, 1.0f, 0.01f, 0.7f);
        knobB.textFromValue = percent;
    }
    // Size is locked when reversing a clip, where its text is "Whole" whatever the value. The
    // value itself is left alone.
    knobA.setEnabled (enabled && kind > 0 && !reverseOnClip);
    knobB.setEnabled (enabled && kind > 0);

    const bool isStutter = kind == 1, isCrush = kind == 3;
    grid.setVisible (isStutter);
    grid.setEnabled (enabled && isStutter);
    clear.setVisible (isStutter);
    random.setVisible (isStutter);
    // The casts give the braced list a single element type, as it mixes combo boxes and knobs.
    for (juce::Component* c : {(juce::Component*)&styleList, (juce::Component*)&filterList, (juce::Component*)&tone,
                               (juce::Component*)&crushMix})
        c->setVisible (isCrush);
    // Id 1 is "No filter", which leaves Tone nothing to act on.
    tone.setEnabled (enabled && isCrush && filterList.getSelectedId() > 1);
    crushMix.setEnabled (enabled && isCrush);
    styleList.setEnabled (enabled && isCrush);
    filterList.setEnabled (enabled && isCrush);
    knobA.repaint();
    knobB.repaint();
    tone.repaint();
    // The bounds depend on kind, so a switch of kind needs a new layout even though the panel's
    // size is the same.
    resized();
}

void GlitchPanel::knobChanged (int which)
{
    if (updating)
        return;
    // Size snaps to fifths and Rate to sixths before change() runs, so whoever is told reads the
    // snapped value. Bits isn't snapped here. The guard stops the correction from coming back in
    // as another edit, and the small tolerance skips differences that are just float rounding.
    if (which == 0 && (kind == 1 || (kind == 2 && liveTarget)))
    {
        const float snapped = nearestFraction (knobA.getValue(), 5.0f);
        if (std::abs (snapped - knobA.getValue()) > 0.0001f)
        {
            const juce::ScopedValueSetter<bool> guard (updating, true);
            knobA.setValue (snapped, false);
        }
    }
    if (which == 1 && kind == 3)
    {
        const float snapped = nearestFraction (knobB.getValue(), 6.0f);
        if (std::abs (snapped - knobB.getValue()) > 0.0001f)
        {
            const juce::ScopedValueSetter<bool> guard (updating, true);
            knobB.setValue (snapped, false);
        }
    }
    refreshKnobs();
    change();
}

void GlitchPanel::clickKind (int newKind)
{
    if (updating || !panelEnabled())
        return;
    // begin() comes before kind and on are altered and change() after, so the two calls bracket
    // the edit. Choosing a kind also turns the power on, and clicking the current kind again
    // doesn't turn it off.
    begin();
    kind = newKind;
    on = true;
    refreshButtons();
    refreshKnobs();
    change();
    end();
}

void GlitchPanel::clickPower()
{
    if (updating || !panelEnabled())
        return;
    begin();
    on = !on;
    if (kind == 0)
        kind = 1;
    refreshButtons();
    refreshKnobs();
    change();
    end();
}

// Clear, the grid's own clear and Random all end here. The edit is reported even if the pattern is
// the same; only the repaint is skipped.
void GlitchPanel::setPattern (uint64_t pattern)
{
    begin();
    if (pattern != grid.pattern)
    {
        grid.pattern = pattern;
        grid.repaint();
    }
    change();
    end();
}

void GlitchPanel::randomPattern()
{
    uint64_t pattern = 0;
    // Each of the 16 steps has a 45% chance of being filled, about 7 on average, with a value from
    // 1 to 6. Steps passed over stay 0. The pattern is built whole first, so it is reported as one
    // edit.
    for (int s = 0; s < 16; ++s)
        if (rng.nextFloat() < 0.45f)
            pattern = StutterGrid::withStep (pattern, s, 1 + rng.nextInt (6));
    setPattern (pattern);
}

void GlitchPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void GlitchPanel::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6).withTrimmedBottom (6);
    auto row = inner.removeFromTop (juce::jmin (26, inner.getHeight()));
    // The target chip gets the width beyond the 220 kept for the buttons, up to 188. An inner
    // width of 300 gives it 80, 408 or more gives the full 188, and 220 or less gives none.
    const int chooserWidth = inner.getWidth() <= 220 ? 0 : juce::jmin (188, inner.getWidth() - 220);
    chooser.setBounds (row.removeFromRight (chooserWidth));
    row.removeFromRight (juce::jmin (6, row.getWidth()));
    // Takes from the left no more than is left, so in a narrow panel the last buttons shrink, down
    // to zero width, instead of overlapping.
    auto take = [&row] (int w) { return row.removeFromLeft (juce::jmin (w, row.getWidth())); };
    power.setBounds (take (48));
    take (12);
    stutter.setBounds (take (72));
    take (6);
    reverse.setBounds (take (74));
    take (6);
    crush.setBounds (take (58));
    inner.removeFromTop (juce::jmin (8, inner.getHeight()));

    if (kind == 1)
    {
        // The knobs share up to a third of the width: 300 gives them 100, so 50 each, and from 510
        // on they stay at 170. The grid fills what remains below Clear and Random.
        auto knobs = inner.removeFromRight (juce::jmin (170, inner.getWidth() / 3));
        knobA.setBounds (knobs.removeFromLeft (knobs.getWidth() / 2));
        knobB.setBounds (knobs);
        auto left = inner.withTrimmedRight (juce::jmin (10, inner.getWidth()));
        auto buttons = left.removeFromTop (juce::jmin (22, left.getHeight()));
        clear.setBounds (buttons.removeFromLeft (juce::jmin (60, buttons.getWidth())));
        buttons.removeFromLeft (juce::jmin (6, buttons.getWidth()));
        random.setBounds (buttons.removeFromLeft (juce::jmin (72, buttons.getWidth())));
        left.removeFromTop (juce::jmin (4, left.getHeight()));
        grid.setBounds (left);
    }
    else if (kind == 3)
    {
        auto lists = inner.removeFromTop (juce::jmin (24, inner.getHeight()));
        const int listWidth = juce::jmin (150, (inner.getWidth() - 8) / 2);
        styleList.setBounds (lists.removeFromLeft (juce::jmax (0, listWidth)));
        lists.removeFromLeft (juce::jmin (8, lists.getWidth()));
        filterList.setBounds (lists.removeFromLeft (juce::jmax (0, listWidth)));
        inner.removeFromTop (juce::jmin (8, inner.getHeight()));
        // Four equal columns with three gaps of 16, hence the 48. A width of 448 gives columns of
        // 100 starting every 116; below 48 the width is held at zero.
        const int w = juce::jmax (0, (inner.getWidth() - 48) / 4);
        int i = 0;
        for (auto* k : {&knobA, &knobB, &tone, &crushMix})
            k->setBounds (inner.getX() + i++ * (w + 16), inner.getY(), w, inner.getHeight());
    }
    else
    {
        // Reverse has just the two shared knobs, which split the width around one gap of 16: 416
        // gives 200 each.
        const int w = juce::jmax (0, (inner.getWidth() - 16) / 2);
        knobA.setBounds (inner.getX(), inner.getY(), w, inner.getHeight());
        knobB.setBounds (inner.getX() + w + 16, inner.getY(), w, inner.getHeight());
    }
}
