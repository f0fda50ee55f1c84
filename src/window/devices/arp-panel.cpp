/*
 * Shows an arpeggiator's settings and the editor for its drawn pattern, and reports changes
 * through callbacks. The pattern being edited is the shared custom pattern, which the grid and the
 * step buttons work on directly. The four lettered variations are kept as texts, and after an edit
 * patternEdited copies the shared pattern into the current one. Knob and button changes leave
 * through the settings callbacks, pattern edits through onPatternsChanged. While the loading flag
 * is set, the controls' own handlers report nothing.
 */
#include "window/devices/arp-panel.h"

#include "devices/arp-slots.h"
#include "window/devices/target-chooser.h"

#include "fx/tool-texts.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
// Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundHalfEven (double v)
{
    return (int)std::nearbyint (v);
}

const juce::String chipTip = "Choose Drums, Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Drop a clip to "
                             "give it its own settings. Switching back keeps what you set.";
} // namespace

juce::String ArpPanel::patternText (float v)
{
    static const char* const names[8] = {"Up", "Down", "Up Down", "Down Up", "Octave", "Fifths", "Random", "Custom"};
    // The limit keeps the index inside the table. Position 7, Custom, is the value patternEdited
    // tests for, so the order of the names matters.
    return names[juce::jlimit (0, 7, roundHalfEven (v))];
}

juce::String ArpPanel::rateText (float v)
{
    static const char* const names[6] = {"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
    return names[juce::jlimit (0, 5, roundHalfEven (v))];
}

juce::String ArpPanel::gateText (float v)
{
    // Rounding matters here: 0.7f times 100 is slightly under 70, and cutting it off would show
    // 69%.
    return juce::String (roundHalfEven (juce::jlimit (0.0f, 1.0f, v) * 100.0)) + "%";
}

ArpPanel::ArpPanel() : grid (sharedCustomArpPattern())
{
    // Held until the end of the constructor, so setting up the controls is not reported as a
    // user's change.
    loading = true;
    setOpaque (true);
    content.setOpaque (true);
    addAndMakeVisible (view);

    applyToolButtonColours (onButton, true);
    onButton.setTooltip ("Turn this arpeggio on or off. Synth, Sampler, and a clip each keep their own pattern.");
    onButton.onClick = [this]
    {
        onButton.setButtonText (onButton.getToggleState() ? "On" : "Off");
        if (!loading)
            settingsCommitted();
    };
    content.addAndMakeVisible (onButton);

    chip.setTooltip (chipTip);
    forwardChipChoices (chip, onClipDropped, onTargetChosen);
    content.addAndMakeVisible (chip);

    // The knob ranges match the limits in setSettings and getSettings and the lengths of the name
    // tables; a new pattern or rate has to be added in all of them.
    setUpPanelKnob (
        knobs[0], "Pattern",
        "Up, down, up and down, octave, fifths, random, or Custom. Custom plays the pattern you draw below. "
        "Click for the next setting, or drag one step at a time.",
        0.0f, 7.0f, 0.0f, 1.0f, patternText);
    setUpPanelKnob (knobs[1], "Rate", "How fast the pattern moves, in notes at the current tempo.", 0.0f, 5.0f, 2.0f,
                    1.0f, rateText);
    setUpPanelKnob (knobs[2], "Octaves",
                    "How many octaves the pattern climbs. Click for the next one. Double-click "
                    "returns to 2.",
                    1.0f, 4.0f, 2.0f, 1.0f, [] (float v) { return juce::String (roundHalfEven (v)); });
    setUpPanelKnob (knobs[3], "Gate", "How long each note sounds. Click or drag in steps. Double-click returns to 70%.",
                    0.15f, 1.0f, 0.7f, 0.01f, gateText);
    for (auto& knob : knobs)
    {
        // A drag reports each change as it happens. The release then goes through
        // settingsCommitted, which sends the change once more and after it the commit.
        knob.onChange = [this] (float)
        {
            if (!loading && onSettingsChanged)
                onSettingsChanged();
        };
        knob.onRelease = [this]
        {
            if (!loading)
                settingsCommitted();
        };
        content.addAndMakeVisible (knob);
    }

    grid.onEdited = [this] { patternEdited(); };
    grid.onClearRequested = [this]
    {
        // The clear is posted as a click on the Clear button, so the grid's own handler returns
        // first and both ways end in patternClear. The safe pointer turns it into nothing if the
        // panel is gone by then.
        juce::Component::SafePointer<juce::TextButton> safe (&patternButtons[2]);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->triggerClick();
            });
    };
    content.addAndMakeVisible (grid);

    stepLabel.setFont (juce::Font (12.0f));
    stepLabel.setJustificationType (juce::Justification::centred);
    stepLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    content.addAndMakeVisible (stepLabel);

    // The positions in these tables are fixed: the click handlers, updateStepLabel, layoutControls
    // and the grid's clear request all address the buttons by index.
    const char* const texts[6] = {
        "\xe2\x97\x80", "\xe2\x96\xb6", "Clear", "\xe2\x97\x80\xe2\x97\x80", "\xe2\x96\xb6\xe2\x96\xb6", "Random"};
    const char* const tips[6] = {
        "One step shorter.",
        "One step longer. The new step starts as a rest.",
        "Make every step a rest.",
        "Move every step one place earlier. The first step wraps to the end.",
        "Move every step one place later. The last step wraps to the start.",
        "Draw a new pattern from the notes of a minor pentatonic, with a few rests and octave jumps. Click again for "
        "another.",
    };
    for (int i = 0; i < 6; ++i)
    {
        auto& b = patternButtons[i];
        // The symbols are UTF-8 bytes outside ASCII, so they need the explicit conversion.
        b.setButtonText (juce::String::fromUTF8 (texts[i]));
        b.setTooltip (tips[i]);
        applyToolButtonColours (b, false);
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
        content.addAndMakeVisible (b);
    }
    patternButtons[0].onClick = [this] { patternShorter(); };
    patternButtons[1].onClick = [this] { patternLonger(); };
    patternButtons[2].onClick = [this] { patternClear(); };
    patternButtons[3].onClick = [this] { patternShift (-1); };
    patternButtons[4].onClick = [this] { patternShift (1); };
    patternButtons[5].onClick = [this] { patternRandom(); };

    for (int i = 0; i < 4; ++i)
    {
        auto& b = variationButtons[i];
        const juce::String letter = juce::String::charToString ((juce::juce_wchar) ('A' + i));
        b.setButtonText (letter);
        b.setTooltip ("Variation " + letter + ". Each keeps its own drawn pattern; click one to play and edit it.");
        applyToolButtonColours (b, false);
        b.onClick = [this, i] { chooseVariation (i); };
        content.addAndMakeVisible (b);
    }

    ClipArpSettings defaults;
    defaults.on = false;
    // Has to follow the knob setup, since it places values within the ranges given there.
    setSettings (defaults);
    showVariationButtons();
    // Cleared by hand because setSettings puts back the value it found, which was still true.
    loading = false;
}

ArpPanel::~ArpPanel() = default;

void ArpPanel::setSettings (const ClipArpSettings& s)
{
    // Restores the previous value on leaving, so a call made while already loading does not end
    // that state early.
    const juce::ScopedValueSetter<bool> load (loading, true);
    onButton.setToggleState (s.on, juce::dontSendNotification);
    onButton.setButtonText (s.on ? "On" : "Off");
    knobs[0].setValue ((float)juce::jlimit (0, 7, s.pattern), false);
    knobs[1].setValue ((float)juce::jlimit (0, 5, s.rate), false);
    // Zero or fewer octaves become 1, and more than 4 become 4.
    knobs[2].setValue ((float)(s.octaves <= 0 ? 1 : juce::jmin (s.octaves, 4)), false);
    knobs[3].setValue (juce::jlimit (0.15f, 1.0f, s.gate), false);
    updateStepLabel();
    repaint();
}

// Reads the settings back from the controls, rounding the stepped knobs to whole numbers and
// limiting them again. The drawn pattern is not part of the result; getPatternsText gives that.
ClipArpSettings ArpPanel::getSettings() const
{
    ClipArpSettings s;
    s.on = onButton.getToggleState();
    s.pattern = juce::jlimit (0, 7, roundHalfEven (knobs[0].getValue()));
    s.rate = juce::jlimit (0, 5, roundHalfEven (knobs[1].getValue()));
    s.octaves = juce::jlimit (1, 4, roundHalfEven (knobs[2].getValue()));
    s.gate = juce::jlimit (0.15f, 1.0f, knobs[3].getValue());
    // Both flags carry the state of the one button.
    s.onClip = s.on;
    return s;
}

// Follows the shared pattern, so it must run after anything here that changes it. The pattern
// stays between 1 and 16 steps: at 1 the shorter button is disabled, at 16 the longer one.
void ArpPanel::updateStepLabel()
{
    const int n = arpPattern::stepCount (sharedCustomArpPattern());
    stepLabel.setText (juce::String (n) + (n == 1 ? " step" : " steps"), juce::dontSendNotification);
    patternButtons[0].setEnabled (n > 1);
    patternButtons[1].setEnabled (n < 16);
    grid.repaint();
}

void ArpPanel::settingsCommitted()
{
    if (onSettingsChanged)
        onSettingsChanged();
    if (onSettingsCommitted)
        onSettingsCommitted();
}

// The common end of every pattern edit. The slot is updated before any callback runs, so a
// listener that asks for the patterns gets the new text.
void ArpPanel::patternEdited()
{
    updateStepLabel();
    slots[currentSlot] = writeCustomArpPattern();
    // An edit made while another pattern is selected switches the knob to Custom and commits that
    // as a settings change. Further edits find 7 already set and report only the pattern.
    if (roundHalfEven (knobs[0].getValue()) != 7)
    {
        knobs[0].setValue (7.0f, false);
        settingsCommitted();
    }
    if (onPatternsChanged)
        onPatternsChanged();
}

void ArpPanel::patternShorter()
{
    arpPattern::shorter (sharedCustomArpPattern());
    patternEdited();
}

void ArpPanel::patternLonger()
{
    // When no step was added nothing is reported, and the knob is not moved to Custom.
    if (arpPattern::longer (sharedCustomArpPattern()))
        patternEdited();
}

void ArpPanel::patternClear()
{
    arpPattern::clear (sharedCustomArpPattern());
    patternEdited();
}

void ArpPanel::patternShift (int d)
{
    arpPattern::shift (sharedCustomArpPattern(), d);
    patternEdited();
}

void ArpPanel::patternRandom()
{
    arpPattern::randomise (sharedCustomArpPattern(), random);
    patternEdited();
}

// Saves the pattern being left before loading the chosen one, because both pass through the same
// shared pattern.
void ArpPanel::chooseVariation (int k)
{
    k = juce::jlimit (0, 3, k);
    slots[currentSlot] = writeCustomArpPattern();
    // An unused variation starts as a copy: going from A to an empty C gives C the pattern of A,
    // and the two part at the next edit.
    if (slots[k].isEmpty())
        slots[k] = slots[currentSlot];
    // Must change before patternEdited below, which writes the shared pattern into the current
    // slot; otherwise the new pattern would overwrite the old variation.
    currentSlot = k;
    parseCustomArpPattern (slots[k]);
    showVariationButtons();
    patternEdited();
}

void ArpPanel::showVariationButtons()
{
    for (int i = 0; i < 4; ++i)
    {
        auto& b = variationButtons[i];
        b.setToggleState (i == currentSlot, juce::dontSendNotification);
        const juce::Colour text (i == currentSlot ? 0xffe7e9ea : 0xff6e7681);
        // The same colour goes to both toggle states, so the letter's brightness depends only on
        // which slot is current.
        b.setColour (juce::TextButton::textColourOffId, text);
        b.setColour (juce::TextButton::textColourOnId, text);
    }
}

juce::String ArpPanel::getPatternsText() const
{
    juce::String parts[4];
    // The current slot is taken from the shared pattern, since its stored text may still be empty
    // before the first edit.
    for (int i = 0; i < 4; ++i)
        parts[i] = i == currentSlot ? writeCustomArpPattern() : slots[i];
    return writeArpSlots (currentSlot, parts);
}

void ArpPanel::setPatternsText (const juce::String& text)
{
    const auto read = parseArpSlots (text);
    // Text that can't be read selects the first variation and keeps the shared pattern as its
    // content.
    if (!read.valid)
    {
        currentSlot = 0;
        slots[0] = writeCustomArpPattern();
    }
    else
    {
        currentSlot = read.current;
        for (int i = 0; i < 4; ++i)
            slots[i] = read.slots[i];
        // An empty current slot leaves the shared pattern as it is.
        if (slots[currentSlot].isNotEmpty())
            parseCustomArpPattern (slots[currentSlot]);
    }
    // Only the display is refreshed. Going through patternEdited would turn the knob to Custom and
    // report the loaded text as an edit.
    showVariationButtons();
    updateStepLabel();
}

void ArpPanel::Content::paint (juce::Graphics& g)
{
    // The content is declared opaque, so it has to fill its whole area itself.
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

void ArpPanel::resized()
{
    view.setBounds (getLocalBounds());
}

// Places the controls from the content's size, not the panel's. Every piece taken is limited to
// what remains, so a small area shrinks controls down to nothing instead of giving negative sizes.
void ArpPanel::layoutControls()
{
    const int W = juce::jmax (0, content.getWidth() - 16), H = juce::jmax (0, content.getHeight() - 12);
    const int r = juce::jmin (H, 26);
    // Leaves 60 pixels for the on button and its gap. With a content width of 400, W is 384 and
    // the chip gets its full 188, from x 204 to 392.
    const int chipWidth = juce::jlimit (0, 188, W - 60);
    chip.setBounds (W + 8 - chipWidth, 6, chipWidth, r);
    onButton.setBounds (8, 6, juce::jmax (0, juce::jmin (52, W - chipWidth - 8)), r);

    auto rest = juce::Rectangle<int> (8, 6 + r, W, H - r);
    rest.removeFromTop (juce::jmin (8, rest.getHeight()));
    // The editor takes its 174 pixels from the bottom first; the knobs get the height left over.
    auto editor = rest.removeFromBottom (juce::jmin (rest.getHeight(), 174));
    rest.removeFromBottom (juce::jmin (8, rest.getHeight()));
    // Three gaps of 12 make the 36. With W at 384 each knob is 87 wide, and the last ends at 392,
    // level with the chip.
    const int k = juce::jmax (0, (W - 36) / 4);
    for (int i = 0; i < 4; ++i)
        knobs[i].setBounds (8 + i * (k + 12), rest.getY(), k, rest.getHeight());

    const int L = juce::jmin (W, 76);
    auto column = editor.removeFromLeft (L);
    stepLabel.setBounds (column.removeFromTop (juce::jmin (20, column.getHeight())));
    column.removeFromTop (juce::jmin (4, column.getHeight()));
    // Lays two buttons side by side and moves the column down. At the full width of 76 each gets
    // 36, with 4 between them.
    const auto pair = [&] (juce::TextButton& left, juce::TextButton& right)
    {
        auto row = column.removeFromTop (juce::jmin (24, column.getHeight()));
        left.setBounds (row.removeFromLeft (juce::jmax (0, L / 2 - 2)));
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
        right.setBounds (row);
        column.removeFromTop (juce::jmin (6, column.getHeight()));
    };
    pair (patternButtons[0], patternButtons[1]);
    pair (patternButtons[3], patternButtons[4]);
    patternButtons[5].setBounds (column.removeFromTop (juce::jmin (24, column.getHeight())));
    column.removeFromTop (juce::jmin (6, column.getHeight()));
    patternButtons[2].setBounds (column.removeFromTop (juce::jmin (24, column.getHeight())));

    editor.removeFromLeft (juce::jmin (8, editor.getWidth()));
    auto letters = editor.removeFromTop (juce::jmin (24, editor.getHeight()));
    letters.removeFromLeft (juce::jmin (26, letters.getWidth()));
    for (auto& b : variationButtons)
    {
        b.setBounds (letters.removeFromLeft (juce::jmin (32, letters.getWidth())));
        letters.removeFromLeft (juce::jmin (4, letters.getWidth()));
    }
    editor.removeFromTop (juce::jmin (6, editor.getHeight()));
    // The grid takes what is left: at the full editor height, 174 less 24 for the letters and 6
    // for the gap gives 144.
    grid.setBounds (editor);
}
