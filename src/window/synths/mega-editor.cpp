/*
 * Assembles the synth's editor panel and keeps its controls in step with one shared `settings`
 * object. The constructor builds both pages up front and sorts the controls tied to one page into
 * simpleOnly and advancedOnly; resized shows one list, hides the other and lays out the current
 * page. An edit changes `settings` and hands the object to onChange, with begin and end around it,
 * either for a whole drag or inside a click handler. The simple page's own controls also call
 * applyMacro, so that the operator values follow from a few plain ones. Painting uses the areas
 * stored by the last layout.
 */
#include "window/synths/mega-editor.h"

#include <cmath>

#include "window/synths/synth-editor-values.h"

namespace
{
// Starts with a space because makeKnob joins it to the end of each knob's own tooltip.
const char* const dragHint = " Drag up or down; Shift drags finely. Double-click resets it.";
} // namespace

// The order matters: the controls are created first, then collected into the page lists, and the
// buttons are matched to `settings` last. Nothing is placed here, and the choice of visible page
// is left to resized.
MegaPanel::MegaPanel()
{
    // An opaque component promises to cover its whole area, which paint does by filling it before
    // drawing anything else.
    setOpaque (true);

    buildPatchColumn();
    for (int i = 0; i < 4; ++i)
        buildOperatorModule (i);

    // The controls from here to the Retrigger button belong to the voices column, which both pages
    // share, so they go into neither page list.
    voicesKnob = addIntKnob (
        "Voices", 1, 12, 6, [] (const Mega::Settings& s) { return s.voices; },
        [] (Mega::Settings& s, int v) { s.voices = v; }, {},
        "Notes at once. One chip plays six; above six a second chip joins. 1 plays one note at a time.");
    glideKnob = addFloatKnob (
        "Glide", 0.0f, [] (const Mega::Settings& s) { return s.glide; },
        [] (Mega::Settings& s, float v) { s.glide = v; }, SynthEditor::formatGlideTime,
        "Glide: each note slides from the last one played.");
    octaveKnob = addIntKnob (
        "Octave", -2, 2, 0, [] (const Mega::Settings& s) { return s.octave; },
        [] (Mega::Settings& s, int v) { s.octave = v; }, SynthEditor::formatSignedInteger,
        "Moves every note by whole octaves.");
    velocityKnob = addFloatKnob (
        "Velocity", 0.5f, [] (const Mega::Settings& s) { return s.velocity; },
        [] (Mega::Settings& s, float v) { s.velocity = v; }, {},
        "How strongly every operator's Velocity works. 50% plays them as set.");
    bendKnob = addFloatKnob (
        "Bend range", 0.17f, [] (const Mega::Settings& s) { return s.bend; },
        [] (Mega::Settings& s, float v) { s.bend = v; }, SynthEditor::formatBendRange,
        "How far the pitch wheel bends, up to an octave each way.");
    modWheelKnob = addFloatKnob (
        "Mod wheel", 0.3f, [] (const Mega::Settings& s) { return s.vibrato; },
        [] (Mega::Settings& s, float v) { s.vibrato = v; }, {}, "How much vibrato the mod wheel adds at full.");
    levelKnob = addFloatKnob (
        "Level", 0.8f, [] (const Mega::Settings& s) { return s.level; },
        [] (Mega::Settings& s, float v) { s.level = v; }, {}, "The synth's level before the volume dial.");

    toneSwitch = std::make_unique<Switch>();
    toneSwitch->label = "Tone";
    toneSwitch->options = {"Clean", "Warm", "Gritty"};
    toneSwitch->setTooltip (
        "Clean reads the chip at full resolution. Warm adds the gentle low-pass of the first consoles' "
        "output. Gritty is the chip's own 9-bit output, with its hiss and crunch on quiet notes, as on "
        "the first consoles.");
    toneSwitch->getIndex = [this] { return settings.tone; };
    // The switch is given no begin and end hooks, so its setter brackets the change itself. The
    // stored tone is the index into the options above: 0 Clean, 1 Warm, 2 Gritty.
    toneSwitch->setIndex = [this] (int v)
    {
        begin();
        settings.tone = v;
        if (onChange)
            onChange (settings);
        end();
    };
    addAndMakeVisible (*toneSwitch);

    // The button flips its own state before onClick runs, so getToggleState in the handler already
    // returns the new value.
    retrigButton.setClickingTogglesState (true);
    retrigButton.setTooltip (
        "With one voice: on, every note starts its envelope again; off, overlapping notes slide on legato.");
    styleButton (retrigButton);
    retrigButton.onClick = [this]
    {
        begin();
        settings.retrig = retrigButton.getToggleState();
        if (onChange)
            onChange (settings);
        end();
    };
    addAndMakeVisible (retrigButton);

    static const char* const waveNames[] = {"Saw", "Square", "Pulse", "Hollow", "Bell", "Metal"};
    static const char* const waveTips[] = {
        "Saw: bright and full, like a classic synth lead or brass.",
        "Square: hollow and woody, like a clarinet or a chiptune lead.",
        "Pulse: thinner and nasal.",
        "Hollow: soft and airy, with the low end scooped out.",
        "Bell: ringing, not quite in tune with itself, like bells and electric pianos.",
        "Metal: clangy and harsh, for effects and percussion.",
    };
    // The position in waveNames is the value stored in settings.wave, so reordering the names
    // would change what existing settings mean. The tips must keep the same order.
    for (int i = 0; i < 6; ++i)
    {
        auto& b = waveButtons[(size_t)i];
        b.setButtonText (waveNames[i]);
        styleButton (b);
        // Added without being made visible, because these buttons belong to the simple page and
        // resized decides when they appear.
        addChildComponent (b);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        b.onClick = [this, i] { chooseWave (i); };
        simpleOnly.push_back (&b);
        b.setTooltip (waveTips[i]);
    }

    static const char* const layerNames[] = {"Single", "Detuned", "Octave up", "Octave down", "Fifth"};
    static const char* const layerTips[] = {
        "One sound.",
        "A second copy, tuned slightly apart, for a thick chorused sound.",
        "A second copy an octave up.",
        "A second copy an octave down, for weight.",
        "A second copy an octave and a fifth up, like an organ's stops.",
    };
    // As with the waves, the position in the list is the stored value, here settings.layer.
    for (int i = 0; i < 5; ++i)
    {
        auto& b = layerButtons[(size_t)i];
        b.setButtonText (layerNames[i]);
        styleButton (b);
        addChildComponent (b);
        b.onClick = [this, i] { chooseLayer (i); };
        simpleOnly.push_back (&b);
        b.setTooltip (layerTips[i]);
    }

    // These knobs edit the simple page's own values, which applyMacro turns into operator
    // settings. Several share a label with an operator knob but write to a different field.
    brightnessKnob = addMacroKnob ("Brightness", 0.55f, &Mega::Settings::bright,
                                   "How bright the sound is: from a pure, soft tone to a bright, buzzy one.");
    biteKnob = addMacroKnob ("Bite", 0.3f, &Mega::Settings::bite, "Grit and edge. High settings turn into noise.");
    pluckKnob =
        addMacroKnob ("Pluck", 0.0f, &Mega::Settings::pluck,
                      "How much the brightness falls away after each note starts, for plucked and struck sounds.");
    wobbleKnob = addMacroKnob ("Vibrato", 0.0f, &Mega::Settings::wobble, "A steady vibrato on every note.");
    attackKnob = addMacroKnob ("Attack", 0.0f, &Mega::Settings::attack, "How slowly each note fades in.");
    decayKnob =
        addMacroKnob ("Decay", 0.45f, &Mega::Settings::decay, "How long the note takes to fall to the sustain level.");
    sustainKnob = addMacroKnob ("Sustain", 0.8f, &Mega::Settings::sustain, "The level a held note stays at.");
    releaseKnob =
        addMacroKnob ("Release", 0.3f, &Mega::Settings::release, "How long a note rings after the key is let go.");

    // Uses the same view as the operator modules, with the index that buildOperatorModule passes
    // for Operator 2.
    simpleEnvelope = std::make_unique<EnvView> (*this, 1);
    simpleEnvelope->compact = true;
    // The view lets mouse clicks through, so here it shows the envelope without being a control.
    simpleEnvelope->setInterceptsMouseClicks (false, false);
    addChildComponent (*simpleEnvelope);
    simpleOnly.push_back (simpleEnvelope.get());

    // The lists hold borrowed pointers, while the controls stay owned by the panel's members. A
    // new control that belongs to one page must be added to its list, or it will stay visible on
    // the other.
    advancedOnly.push_back (&prevAlgorithmButton);
    advancedOnly.push_back (&nextAlgorithmButton);
    advancedOnly.push_back (lfoSpeedKnob);
    advancedOnly.push_back (lfoVibratoKnob);
    advancedOnly.push_back (lfoTremoloKnob);
    // Each module's knob list is complete by now, so Feedback is picked up along with the first
    // operator's other knobs.
    for (auto& module : operators)
    {
        advancedOnly.push_back (module.level.get());
        advancedOnly.push_back (module.envelope.get());
        advancedOnly.push_back (&module.more);
        for (auto* knob : module.knobs)
            advancedOnly.push_back (knob);
    }

    pageButton.setTooltip ("Simple: a few plain controls. Advanced: the four operators, one by one.");
    pageButton.onClick = [this] { togglePage(); };
    styleButton (pageButton);
    addAndMakeVisible (pageButton);

    syncFromSettings();
}

MegaPanel::~MegaPanel() = default;

// Marks the start of an edit. Knobs and sliders call it when a drag starts, and click handlers
// call it before they touch `settings`; each call is paired with one to end.
void MegaPanel::begin()
{
    SynthEditor::callHook (onBeginChange);
}

void MegaPanel::end()
{
    SynthEditor::callHook (onEndChange);
}

void MegaPanel::styleButton (juce::TextButton& b)
{
    SynthEditor::styleButton (b, juce::Colour (0xff9197a1));
}

// Creates a knob, adds it to the panel and hands back a borrowed pointer. The default is on the
// knob's 0 to 1 scale, and the caller still has to supply getValue, setValue and formatValue.
MegaPanel::Knob* MegaPanel::makeKnob (const juce::String& label, float defaultValue, const juce::String& tooltip)
{
    auto knob = std::make_unique<Knob>();
    knob->label = label;
    knob->defaultValue = defaultValue;
    knob->setTooltip (tooltip + dragHint);
    knob->onBeginChange = [this] { begin(); };
    knob->onEndChange = [this] { end(); };
    addAndMakeVisible (*knob);
    // The list holds pointers to separately allocated knobs, so the address returned stays valid
    // when the list grows.
    knobs.push_back (std::move (knob));
    return knobs.back().get();
}

// Wraps an integer setting in a knob that works from 0 to 1. The maximum must be above the
// minimum, because the scaling divides by their difference. For Voices, 1 to 12, the default 6
// sits at 5/11 and the knob has 12 steps.
MegaPanel::Knob* MegaPanel::addIntKnob (const juce::String& label, int minimum, int maximum, int defaultValue,
                                        std::function<int (const Mega::Settings&)> getter,
                                        std::function<void (Mega::Settings&, int)> setter,
                                        std::function<juce::String (int)> formatter, const juce::String& tooltip)
{
    const float span = (float)(maximum - minimum);
    auto* knob = makeKnob (label, (float)(defaultValue - minimum) / span, tooltip);
    knob->steps = maximum - minimum + 1;
    // Rounding takes up the small float error of the division, so a value survives the trip to the
    // knob and back: 5/11 times 11 rounds to 5, and adding the minimum gives 6.
    auto toInt = [minimum, span] (float x) { return minimum + SynthEditor::roundHalfEven ((double)x * span); };
    knob->getValue = [this, getter, minimum, span] { return (float)(getter (settings) - minimum) / span; };
    knob->setValue = [this, setter, toInt] (float x)
    {
        setter (settings, toInt (x));
        settingsChanged();
    };
    // Without a formatter the plain number is shown. The test is needed because calling an empty
    // std::function throws.
    knob->formatValue = [formatter, toInt] (float x)
    {
        const int v = toInt (x);
        return formatter ? formatter (v) : juce::String (v);
    };
    return knob;
}

// Wraps a setting that is already on the knob's own scale, so the value is passed through without
// conversion or rounding. An empty formatter means a percentage.
MegaPanel::Knob* MegaPanel::addFloatKnob (const juce::String& label, float defaultValue,
                                          std::function<float (const Mega::Settings&)> getter,
                                          std::function<void (Mega::Settings&, float)> setter,
                                          std::function<juce::String (float)> formatter, const juce::String& tooltip)
{
    auto* knob = makeKnob (label, defaultValue, tooltip);
    knob->steps = 0;
    knob->getValue = [this, getter] { return getter (settings); };
    knob->setValue = [this, setter] (float x)
    {
        setter (settings, x);
        settingsChanged();
    };
    knob->formatValue = formatter ? formatter : std::function<juce::String (float)> (SynthEditor::formatPercent);
    return knob;
}

// Makes a simple-page knob for the float member that `field` selects. The getter and setter take
// the settings object as an argument, so they need to capture nothing but the member pointer.
MegaPanel::Knob* MegaPanel::addMacroKnob (const juce::String& label, float defaultValue, float Mega::Settings::*field,
                                          const juce::String& tooltip)
{
    // The setter stores the value first and then calls applyMacro, which needs the new value to
    // work out the operators. The setter made by addFloatKnob reports the finished result
    // afterwards.
    auto* knob = addFloatKnob (
        label, defaultValue, [field] (const Mega::Settings& s) { return s.*field; },
        [field] (Mega::Settings& s, float v)
        {
            s.*field = v;
            s.applyMacro();
        },
        {}, tooltip);
    // makeKnob has already made the knob visible, so it is hidden again until resized picks the
    // page.
    knob->setVisible (false);
    simpleOnly.push_back (knob);
    return knob;
}

// Brings the controls in line with `settings` after a change made elsewhere than in the controls
// themselves. It does not lay anything out, so a change of page or algorithm also needs resized,
// as in togglePage.
void MegaPanel::syncFromSettings()
{
    // The buttons keep a toggle state of their own, so it has to be copied in. No notification is
    // sent, because an update from `settings` must not look like a click and be reported as an
    // edit.
    retrigButton.setToggleState (settings.retrig, juce::dontSendNotification);
    for (int i = 0; i < (int)waveButtons.size(); ++i)
        waveButtons[(size_t)i].setToggleState (i == settings.wave, juce::dontSendNotification);
    for (int i = 0; i < (int)layerButtons.size(); ++i)
        layerButtons[(size_t)i].setToggleState (i == settings.layer, juce::dontSendNotification);

    if (simpleEnvelope != nullptr)
        simpleEnvelope->repaint();
    // Knobs read their value through getValue, so a repaint is enough to show the new one.
    for (auto& knob : knobs)
        knob->repaint();
    for (auto& module : operators)
    {
        if (module.level != nullptr)
            module.level->repaint();
        if (module.envelope != nullptr)
            module.envelope->repaint();
    }
    repaint();
}

// Runs after each value a knob or slider sets, so it may be called many times in one drag. It
// leaves begin and end to the drag's own hooks.
void MegaPanel::settingsChanged()
{
    if (onChange)
        onChange (settings);
    // The envelope views depend on values that other controls change, so they are repainted here.
    for (auto& module : operators)
        if (module.envelope != nullptr)
            module.envelope->repaint();
    if (simpleEnvelope != nullptr)
        simpleEnvelope->repaint();
}

// Stores the wave, lets applyMacro rebuild the operators from it, and only then calls onChange, so
// that the listener gets a complete sound and not a half-changed one. The final sync lights the
// chosen button and clears the rest.
void MegaPanel::chooseWave (int index)
{
    begin();
    settings.wave = index;
    settings.applyMacro();
    if (onChange)
        onChange (settings);
    end();
    syncFromSettings();
}

// Follows the same steps as chooseWave, for the second copy that is layered on the sound.
void MegaPanel::chooseLayer (int index)
{
    begin();
    settings.layer = index;
    settings.applyMacro();
    if (onChange)
        onChange (settings);
    end();
    syncFromSettings();
}

// The two directions are not alike. Going to the advanced page keeps the sound and just opens it
// for editing; going back rebuilds the operators from the simple values, so edits made to single
// operators are overwritten.
void MegaPanel::togglePage()
{
    const bool wasSimple = settings.simple;
    begin();
    if (wasSimple)
        settings.simple = false; // the operators keep what the macros made
    else
        settings.applyMacro(); // sets simple and re-derives every operator
    if (onChange)
        onChange (settings);
    end();
    syncFromSettings();
    // Visibility, the page button's text and all positions depend on the page, so a repaint alone
    // would not be enough.
    resized();
    repaint();
}

//==============================================================================
namespace
{
// The voices column and the simple page's Layer column: a title, the five layer buttons or three
// knob rows, and the margins.
constexpr int voicesColumnMinimum = 2 + 4 + 20 + 3 * 70 + 8 + 2;
// Both columns add up to 246 px. The outer 2s are the margins that resized trims, and the other
// numbers repeat the gaps of the layout methods, so they must change together.
constexpr int layerColumnMinimum = 2 + 6 + 20 + 5 * 26 + 4 + 70 + 12 + 2;

// The width a text button needs to show its whole text at a height, with the look's insets.
int wholeTextWidth (juce::TextButton& button, int height)
{
    // The font is requested for the given height because the look may size text by it. Callers
    // should pass the height the button will really have, which is 22 in both uses.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, height);
    const int text = (int)std::ceil (font.getStringWidthFloat (button.getButtonText()));
    return text + 2 * 6 + 2;
}
} // namespace

// Works out the height the current page needs by repeating the sums of resized, layoutOperatorGrid
// and layoutOperatorModule; a change to spacing there has to be made here too. The result depends
// on the page and the algorithm as well as the width.
int MegaPanel::getMinimumHeight (int width) const
{
    const int page = juce::jmax (voicesColumnMinimum, layerColumnMinimum);
    if (settings.simple)
        return page;

    // The operator grid: every knob row of a cell at 62 px under its title and envelope strip.
    const int inner = juce::jmax (width - 8, 0);
    const int colW = juce::jlimit (176, 204, inner / 7);
    // Takes off the voices and patch columns, each with its 6 px gap. A width of 1208 gives an
    // inner 1200, columns of 176 and 836 px for the grid.
    const int gridW = juce::jmax (inner - 2 * (colW + 6), 0);
    const auto grid = SynthEditor::algorithmGrid (settings.algorithm);
    const int C = juce::jmax (grid.columns, 1), R = juce::jmax (grid.rows, 1);
    const int cellW = juce::jmin (520, (gridW - 18 * (C - 1)) / C);
    // The first operator has the most knobs, because Feedback is added to it, so its count sets
    // the height for all four.
    const int n = juce::jmax ((int)operators[0].knobs.size(), 1);
    // The 10 is the module's side margins and the 34 is the level slider with its gap. In a grid
    // two cells wide, 836 px makes cells of 409, which leaves 365 / 46 = 7 columns and so 2 rows
    // for 8 knobs.
    const int c = juce::jmax (1, juce::jmin (n, (juce::jmax (cellW - 10, 0) - 34) / 46));
    const int rows = (n + c - 1) / c;
    // The 30 px reserve less the 4 px gap leaves a 26 px envelope strip, just above the 22 px at
    // which layoutOperatorModule hides it.
    const int cellH = 8 + 20 + 30 + rows * 62;
    // Adds the gaps between rows, the 16 px for the output line and the panel's margins. Two rows
    // of 182 px need 2 + 364 + 18 + 16 + 2 = 402.
    return juce::jmax (page, 2 + R * cellH + 18 * (R - 1) + 16 + 2);
}

// Splits off the voices column on the right, then gives the rest to the current page. It is also
// called directly when the page or the algorithm changes, with the size unchanged.
void MegaPanel::resized()
{
    auto area = getLocalBounds().reduced (4, 2);
    const int colW = juce::jlimit (176, 204, area.getWidth() / 7);
    voicesArea = area.removeFromRight (juce::jmin (colW, area.getWidth()));
    area.removeFromRight (6);

    // The button names the page it leads to, not the one being shown.
    pageButton.setButtonText (settings.simple ? "Advanced" : "Simple");
    const int pageW = juce::jmin (72, voicesArea.getWidth() - 8);
    pageButton.setBounds (voicesArea.getRight() - 4 - pageW, voicesArea.getY() + 2, juce::jmax (pageW, 0), 16);

    // Visibility is set before the layout because layoutOperatorModule may hide an envelope that
    // has no room. In the other order this loop would show it again.
    for (auto* c : advancedOnly)
        c->setVisible (!settings.simple);
    for (auto* c : simpleOnly)
        c->setVisible (settings.simple);

    if (settings.simple)
        layoutSimplePage (area);
    else
        layoutAdvancedPage (area, colW);
    layoutVoicesColumn();
}

// Places the shared column as three equal rows of 70 to 96 px. Each row is cut to the height that
// remains, so in a short panel the last one shrinks first.
void MegaPanel::layoutVoicesColumn()
{
    auto inner = voicesArea.withTrimmedLeft (6).withTrimmedRight (6).withTrimmedBottom (8);
    const int title = juce::jmin (20, inner.getHeight());
    auto content = inner.withTrimmedTop (4 + title);
    const int rowH = juce::jlimit (70, 96, content.getHeight() / 3);

    auto place = [] (juce::Rectangle<int> row, std::initializer_list<juce::Component*> components)
    {
        const auto cells = SynthEditor::layoutRow (row, (int)components.size());
        int i = 0;
        for (auto* c : components)
            c->setBounds (cells[(size_t)i++]);
    };
    place (content.removeFromTop (juce::jmin (rowH, content.getHeight())), {voicesKnob, glideKnob, octaveKnob});
    place (content.removeFromTop (juce::jmin (rowH, content.getHeight())), {velocityKnob, bendKnob, modWheelKnob});

    // Retrigger keeps the width its whole text needs; the level knob and the tone switch share the rest.
    auto row = content.removeFromTop (juce::jmin (rowH, content.getHeight()));
    // The extra 4 px make up for the 2 px trimmed from each side just below. The button gets at
    // least a third of the column, but never more than the row has.
    const int retrigW =
        juce::jlimit (0, row.getWidth(), juce::jmax (inner.getWidth() / 3, wholeTextWidth (retrigButton, 22) + 4));
    const auto retrigArea = row.removeFromRight (retrigW).reduced (2, 0);
    retrigButton.setBounds (retrigArea.withSizeKeepingCentre (retrigArea.getWidth(), 22));
    const int half = row.getWidth() / 2;
    levelKnob->setBounds (row.removeFromLeft (half));
    toneSwitch->setBounds (row.withSizeKeepingCentre (row.getWidth(), juce::jmin (row.getHeight(), 70)));
}

// Divides the width among Sound, Layer and Envelope. The 12 taken from the width is the two 6 px
// gaps between them.
void MegaPanel::layoutSimplePage (juce::Rectangle<int> area)
{
    const int w = area.getWidth();
    // The Layer column is wide enough for its longest button text, taken from the Sound column.
    int layerW = (w - 12) * 22 / 100;
    // On top of the text, 4 px cover the trim around each button and 16 px the section's side
    // margins.
    for (auto& b : layerButtons)
        layerW = juce::jmax (layerW, wholeTextWidth (b, 22) + 4 + 16);
    // The 40% limit leaves Sound at least about 24%, since the two together share 64%.
    layerW = juce::jmin (layerW, (w - 12) * 40 / 100);
    // With w at 1012 and Layer at its basic 22%, Layer gets 220, Sound 640 - 220 = 420 and
    // Envelope the last 360. A wider Layer takes its space from Sound and leaves Envelope as it
    // was.
    soundArea = area.removeFromLeft (juce::jmin (w, (w - 12) * 64 / 100 - layerW));
    area.removeFromLeft (6);
    layerArea = area.removeFromLeft (juce::jmin (area.getWidth(), layerW));
    area.removeFromLeft (6);
    envelopeArea = area;

    auto contentOf = [] (juce::Rectangle<int> section)
    {
        auto c = section.withTrimmedLeft (8).withTrimmedRight (8).withTrimmedBottom (12);
        const int title = juce::jmin (20, c.getHeight());
        return c.withTrimmedTop (6 + title);
    };
    // Takes the content by reference and cuts the row off its top, so whatever is placed next
    // starts below the knobs.
    auto knobRow = [] (juce::Rectangle<int>& content, std::initializer_list<juce::Component*> components)
    {
        const int rem = content.getHeight();
        auto row = content.removeFromTop (juce::jmin (rem, juce::jlimit (70, 110, rem)));
        const auto cells = SynthEditor::layoutRow (row, (int)components.size());
        int i = 0;
        for (auto* c : components)
            c->setBounds (cells[(size_t)i++]);
    };

    auto sound = contentOf (soundArea);
    auto block = sound.removeFromTop (juce::jmin (56, sound.getHeight()));
    const int col = sound.getWidth() / 3;
    // Six buttons fill two rows of three. Index 4 has 4 % 3 = 1, so it goes in the middle column
    // of the second row, 30 px down; with 24 px of height the last row ends at 54 of the block's
    // 56.
    for (int i = 0; i < 6; ++i)
        waveButtons[(size_t)i].setBounds (sound.getX() + 2 + (i % 3) * col, block.getY() + (i < 3 ? 2 : 30),
                                          juce::jmax (col - 4, 0), 24);
    sound.removeFromTop (juce::jmin (6, sound.getHeight()));
    knobRow (sound, {brightnessKnob, biteKnob, pluckKnob});

    auto layer = contentOf (layerArea);
    // Each 26 px slice is trimmed by 2 px on every side, which leaves the 22 px height used when
    // the text was measured.
    for (auto& b : layerButtons)
        b.setBounds (layer.removeFromTop (juce::jmin (26, layer.getHeight())).reduced (2));
    layer.removeFromTop (juce::jmin (4, layer.getHeight()));
    knobRow (layer, {wobbleKnob});

    auto envelope = contentOf (envelopeArea);
    const int k = juce::jlimit (70, 104, envelope.getHeight() / 2);
    // The knobs are cut from the bottom first, so the drawn envelope gets whatever height remains.
    // Of 240 px, the knobs take 104 and the view 136 less a 6 px gap.
    const auto cells = SynthEditor::layoutRow (envelope.removeFromBottom (juce::jmin (envelope.getHeight(), k)), 4);
    Knob* envelopeKnobs[] = {attackKnob, decayKnob, sustainKnob, releaseKnob};
    for (int i = 0; i < 4; ++i)
        envelopeKnobs[i]->setBounds (cells[(size_t)i]);
    simpleEnvelope->setBounds (envelope.withTrimmedBottom (juce::jmin (6, envelope.getHeight())));
}

void MegaPanel::drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    SynthEditor::drawSection (g, area, title);
}

// Draws the section frames behind the child components, using the areas that resized stored. The
// simple page returns early because its controls draw the rest themselves.
void MegaPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    drawSection (g, voicesArea, "Voices");
    if (settings.simple)
    {
        drawSection (g, soundArea, "Sound");
        drawSection (g, layerArea, "Layer");
        drawSection (g, envelopeArea, "Envelope");
        return;
    }
    paintAdvancedPage (g);
}
