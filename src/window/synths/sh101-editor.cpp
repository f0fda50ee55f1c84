/*
 * Builds a synth's settings panel out of titled sections of faders, switches and one envelope
 * graph, and lays them out in rows. Controls are tied to fields of the panel's settings by member
 * pointers, so they hold no settings of their own. An edit runs through begin, a write to the
 * field, changed, which hands the whole settings to the owner, and end. In the other direction,
 * syncFromSettings must run after the settings are replaced, to refresh the controls and buttons.
 * Minimum height and layout share the same width estimates and row balancing, so they agree on the
 * number of rows.
 */
#include "window/synths/sh101-editor.h"

#include "window/synths/synth-editor-values.h"

namespace
{
// Starts with a space because addFader appends it to the fader's own tooltip.
const char* const dragHint = " Drag up or down; Shift drags finely. Double-click resets it.";
} // namespace

// Sections are stored in the order they are added here, and the layout refers to them by that
// index. Controls within a section run from left to right in the order of their calls.
Sh101Panel::Sh101Panel()
{
    using S = Sh101::Settings;
    namespace E = SynthEditor;
    // Holds because paint fills the whole area with solid black; a translucent background would
    // need this removed.
    setOpaque (true);

    auto* porta = addSection ("Portamento");
    // The text squares the fader position, which gives short times more travel: the default 0.25
    // reads as 2 * 0.0625 = 0.125 s and the top as 2 s.
    addLevelFader (
        *porta, "Time", &S::portaTime, 0.25f, [] (float v) { return Sh101::formatSecondsOrMs (2.0 * v * v); },
        "Portamento time. How long a note takes to glide to the next.");
    addSwitch (*porta, "Mode", &S::portaMode, {"Off", "On", "Auto"},
               "Portamento. On glides every note; Auto glides only when you play legato.");

    auto* bender = addSection ("Bender");
    addLevelFader (*bender, "VCO", &S::bendVco, 0.17f, E::formatBendDepth,
                   "How far the pitch wheel bends the pitch, up to an octave each way.");
    addLevelFader (*bender, "VCF", &S::bendVcf, 0.0f, E::formatPercent,
                   "How far the pitch wheel moves the filter cutoff.");
    addLevelFader (*bender, "Mod", &S::lfoMod, 0.35f, E::formatVibratoDepth,
                   "How much LFO vibrato the mod wheel adds at full.");

    auto* modulator = addSection ("Modulator");
    addLevelFader (*modulator, "Rate", &S::lfoRate, 0.45f, E::formatLfoRate,
                   "LFO rate. One LFO moves every voice, as on the original.");
    addSwitch (*modulator, "Wave", &S::lfoWave, {"Tri", "Sqr", "Rand", "Noise"},
               "LFO wave: triangle, square, random steps, or noise.");

    auto* vco = addSection ("VCO");
    addLevelFader (*vco, "Mod", &S::vcoMod, 0.0f, E::formatVibratoDepth, "LFO to pitch, for vibrato or trills.");
    addSwitch (*vco, "Range", &S::range, {"16'", "8'", "4'", "2'"},
               "Oscillator range. 16' is an octave down, 8' is the key as played.");
    addLevelFader (*vco, "PW", &S::pulseWidth, 0.0f, E::formatPercent,
                   "Pulse width. 0 is a square; higher narrows the pulse.");
    addSwitch (*vco, "PWM", &S::pwmSource, {"LFO", "Man", "Env"},
               "What sets the pulse width: the LFO sweeps it, Man holds it at PW, Env follows the envelope.");

    auto* mixer = addSection ("Source Mixer");
    addLevelFader (*mixer, "Pulse", &S::pulseLevel, 0.0f, E::formatPercent, "Pulse wave level.");
    addLevelFader (*mixer, "Saw", &S::sawLevel, 0.85f, E::formatPercent, "Sawtooth level.");
    addLevelFader (*mixer, "Sub", &S::subLevel, 0.0f, E::formatPercent, "Sub-oscillator level.");
    addLevelFader (*mixer, "Noise", &S::noiseLevel, 0.0f, E::formatPercent, "Noise level.");
    addSwitch (*mixer, "Sub", &S::subMode, {"-1 oct", "-2 oct", "-2 nar"},
               "Sub-oscillator: a square one or two octaves down, or a narrow pulse two down.");

    auto* vcf = addSection ("VCF");
    addLevelFader (
        *vcf, "Freq", &S::cutoff, 0.62f, [] (float v) { return E::formatCutoffFrequency (Sh101::baseCutoffHz (v)); },
        "Cutoff frequency of the 24 dB low-pass filter.");
    addLevelFader (*vcf, "Res", &S::resonance, 0.15f, E::formatPercent,
                   "Resonance. At the top the filter rings on its own.");
    addLevelFader (*vcf, "Env", &S::envAmount, 0.35f, E::formatPercent, "How far the envelope opens the filter.");
    addLevelFader (*vcf, "Mod", &S::lfoAmount, 0.0f, E::formatPercent, "LFO to cutoff, for wah and wobble.");
    addLevelFader (*vcf, "Kybd", &S::keyTrack, 0.5f, E::formatPercent,
                   "Keyboard tracking. Higher notes open the filter further.");

    auto* vca = addSection ("VCA");
    addSwitch (*vca, "Mode", &S::vcaMode, {"Env", "Gate"},
               "Env shapes the level with the envelope; Gate is full level while a key is held.");

    // Kept as a member because resized puts the three envelope buttons into this section's title
    // strip.
    envelopeSection = addSection ("Envelope");
    addSwitch (*envelopeSection, "Trig", &S::trigger, {"G+T", "Gate", "LFO"},
               "Gate+Trig restarts the envelope on every key; Gate only when all keys were up; LFO restarts it on each "
               "LFO cycle.");
    addEnvGraph (*envelopeSection);

    auto* voices = addSection ("Voices");
    addSwitch (*voices, "Mode", &S::voiceMode, {"Mono", "Poly"},
               "Mono plays one note at a time, like the original. Poly plays chords.");
    addCountFader (*voices, "Poly", &S::voices, 16, 8, "How many notes play at once in Poly, from 1 to 16.");
    addCountFader (*voices, "Unison", &S::unison, 8, 1, "Voices stacked on each note, from 1 to 8.");
    addLevelFader (*voices, "Detune", &S::detune, 0.2f, E::formatPercent, "How far the unison voices spread in pitch.");
    addLevelFader (*voices, "Spread", &S::spread, 0.5f, E::formatPercent,
                   "How far the unison voices spread left and right.");
    addLevelFader (*voices, "Drift", &S::drift, 0.25f, E::formatPercent, "Slow analog wander in pitch and cutoff.");
    addLevelFader (*voices, "Level", &S::level, 0.8f, E::formatPercent, "The synth's level before the volume dial.");

    ampButton.setTooltip ("The graph sets the level envelope.");
    filterButton.setTooltip ("The graph sets the filter's own envelope.");
    filterOnButton.setTooltip (
        "Give the filter its own envelope. Off, it follows the level envelope, as on the original.");
    // These buttons are plain members outside the controls list, so syncFromSettings and resized
    // handle them by name.
    for (auto* b : {&ampButton, &filterButton, &filterOnButton})
    {
        SynthEditor::styleButton (*b, juce::Colour (0xff6e7681));
        addAndMakeVisible (*b);
    }
    // The button flips its own state before onClick runs, so the handler below reads the new
    // state.
    filterOnButton.setClickingTogglesState (true);
    ampButton.onClick = [this]
    {
        // Switches which envelope the graph shows and edits. The settings don't change, so no hook
        // is called.
        editFilterEnvelope = false;
        syncFromSettings();
    };
    filterButton.onClick = [this]
    {
        editFilterEnvelope = true;
        syncFromSettings();
    };
    filterOnButton.onClick = [this]
    {
        // A click is a whole change in itself, so it opens and closes its own gesture.
        begin();
        settings.filterEnv = filterOnButton.getToggleState();
        changed();
        end();
        syncFromSettings();
    };

    // Comes last, when the controls exist, and sets the buttons' first states and visibility.
    syncFromSettings();
}

Sh101Panel::~Sh101Panel() = default;

void Sh101Panel::begin()
{
    SynthEditor::callHook (onBeginChange);
}

// Sends the complete settings, so a caller has to write its field first.
void Sh101Panel::changed()
{
    if (onChange)
        onChange (settings);
}

void Sh101Panel::end()
{
    SynthEditor::callHook (onEndChange);
}

// Sections are held by pointer, so the returned address stays valid while the vector grows. The
// constructor and envelopeSection rely on that.
Sh101Panel::Section* Sh101Panel::addSection (const juce::String& title)
{
    sections.push_back (std::make_unique<Section>());
    sections.back()->title = title;
    return sections.back().get();
}

// The panel's controls list owns the control, while the section keeps a plain pointer for layout.
void Sh101Panel::addControl (Section& section, std::unique_ptr<Control> control, const juce::String& label,
                             const juce::String& tooltip)
{
    control->label = label;
    control->setTooltip (tooltip);
    addAndMakeVisible (*control);
    // Must come before the move below, which leaves the local pointer null.
    section.controls.push_back (control.get());
    controls.push_back (std::move (control));
}

// Sets up what all faders share and leaves getValue and setValue to the caller. The raw pointer is
// taken early because ownership moves to addControl.
Sh101Panel::Fader* Sh101Panel::addFader (Section& section, const juce::String& label, float reset,
                                         std::function<juce::String (float)> text, const juce::String& tooltip)
{
    auto fader = std::make_unique<Fader>();
    auto* raw = fader.get();
    raw->defaultValue = reset;
    raw->formatValue = std::move (text);
    // Goes through begin, which looks up the panel's hook at the time of the call, so the owner
    // may set that hook after construction.
    raw->onBeginChange = [this] { begin(); };
    raw->onEndChange = [this] { end(); };
    addControl (section, std::move (fader), label, tooltip + dragHint);
    return raw;
}

// For fields that hold the fader's 0 to 1 position as it is. The lambdas keep the member pointer
// and not an address or a copy of the value, so they still read correctly after the settings are
// replaced as a whole.
Sh101Panel::Fader* Sh101Panel::addLevelFader (Section& section, const juce::String& label,
                                              float Sh101::Settings::*field, float reset,
                                              std::function<juce::String (float)> text, const juce::String& tooltip)
{
    auto* fader = addFader (section, label, reset, std::move (text), tooltip);
    fader->getValue = [this, field] { return settings.*field; };
    fader->setValue = [this, field] (float v)
    {
        settings.*field = v;
        changed();
    };
    return fader;
}

// Maps a count from 1 to maximum onto the fader's 0 to 1. With a maximum of 16 there are 15 spans:
// a count of 8 sits at 7 / 15, about 0.467, and comes back as 1 + round (15 * 0.467) = 8. The
// maximum must be above 1, or the spans would be zero.
Sh101Panel::Fader* Sh101Panel::addCountFader (Section& section, const juce::String& label, int Sh101::Settings::*field,
                                              int maximum, int reset, const juce::String& tooltip)
{
    const float spans = (float)(maximum - 1);
    auto* fader = addFader (
        section, label, (float)(reset - 1) / spans,
        [maximum] (float v) { return SynthEditor::formatCount (v, maximum); }, tooltip);
    fader->steps = maximum;
    fader->getValue = [this, field, spans] { return (float)(settings.*field - 1) / spans; };
    fader->setValue = [this, field, spans] (float v)
    {
        settings.*field = 1 + SynthEditor::roundHalfEven ((double)spans * v);
        changed();
    };
    return fader;
}

// The field holds the position of the chosen option, so reordering a list of options changes what
// stored settings mean.
Sh101Panel::Switch* Sh101Panel::addSwitch (Section& section, const juce::String& label, int Sh101::Settings::*field,
                                           const juce::StringArray& options, const juce::String& tooltip)
{
    auto control = std::make_unique<Switch>();
    auto* raw = control.get();
    raw->options = options;
    raw->preferredWidth = SynthEditor::switchPreferredWidth (options);
    raw->getIndex = [this, field] { return settings.*field; };
    raw->setIndex = [this, field] (int index)
    {
        // A switch has no drag, so each pick is reported as a complete change.
        begin();
        settings.*field = index;
        changed();
        end();
    };
    addControl (section, std::move (control), label, tooltip);
    return raw;
}

// One graph serves two sets of fields. Both hooks test editFilterEnvelope on every call, so the
// buttons can change the target without rebuilding the control.
Sh101Panel::EnvGraph* Sh101Panel::addEnvGraph (Section& section)
{
    auto control = std::make_unique<EnvGraph>();
    auto* raw = control.get();
    using S = Sh101::Settings;
    // Static, so the lambdas can go on using the tables after this method returns. The order
    // attack, decay, sustain, release matches the graph's dot numbers.
    static float S::*const ampFields[] = {&S::attack, &S::decay, &S::sustain, &S::release};
    static float S::*const filterFields[] = {&S::fAttack, &S::fDecay, &S::fSustain, &S::fRelease};
    raw->getStage = [this] (int i)
    { return settings.*(editFilterEnvelope ? filterFields : ampFields)[juce::jlimit (0, 3, i)]; };
    raw->setStage = [this] (int i, float v)
    {
        i = juce::jlimit (0, 3, i);
        if (editFilterEnvelope && !settings.filterEnv)
        {
            // Shaping the filter's envelope switches it on within the same gesture.
            settings.filterEnv = true;
            // Without a notification, because the button's onClick would open and close a second
            // change in the middle of the drag.
            filterOnButton.setToggleState (true, juce::dontSendNotification);
        }
        settings.*(editFilterEnvelope ? filterFields : ampFields)[i] = v;
        changed();
    };
    raw->formatStage = SynthEditor::formatEnvelopeStage;
    raw->onBeginChange = [this] { begin(); };
    raw->onEndChange = [this] { end(); };
    addControl (section, std::move (control), "Env",
                "The envelope. Drag the attack, decay, sustain, or release dot. Double-click a dot to reset it.");
    return raw;
}

// Runs from the settings to the screen. The buttons are set without notifications, so a refresh
// isn't reported as an edit.
void Sh101Panel::syncFromSettings()
{
    ampButton.setToggleState (!editFilterEnvelope, juce::dontSendNotification);
    filterButton.setToggleState (editFilterEnvelope, juce::dontSendNotification);
    filterOnButton.setToggleState (settings.filterEnv, juce::dontSendNotification);
    // The switch for the filter's own envelope is shown while the graph edits that envelope.
    filterOnButton.setVisible (editFilterEnvelope);
    for (auto& control : controls)
        control->refresh();
}

int Sh101Panel::naturalWidth (const Section& section) const
{
    std::vector<int> widths;
    for (auto* control : section.controls)
        widths.push_back (control->preferredWidth);
    return SynthEditor::sectionNaturalWidth (widths, section.title);
}

namespace
{
// A row of sections: the title and margins over controls that keep their text band and a fader
// track a thumb can travel.
constexpr int controlMinimumHeight = 26 + 14 + 24;
// Comes to 64 + 18 + 8 = 90. The 18 is the title strip and the 8 the top and bottom margins that
// resized takes off, so these numbers must change together.
constexpr int rowMinimumHeight = controlMinimumHeight + 18 + 8;
} // namespace

// Counts the rows the sections need at this width and adds the gaps and margins: three rows give 4
// + 270 + 8 + 2 = 284. The 8 pixels taken off the width must match resized, or the two could
// arrive at different row counts.
int Sh101Panel::getMinimumHeight (int width) const
{
    std::vector<int> natural;
    for (auto& section : sections)
        natural.push_back (naturalWidth (*section));
    const int n = juce::jmax ((int)SynthEditor::balanceSectionRows (natural, juce::jmax (width - 8, 0)).size(), 1);
    return 4 + rowMinimumHeight * n + 4 * (n - 1) + 2;
}

void Sh101Panel::resized()
{
    const int W = juce::jmax (getWidth() - 8, 0);
    const int H = juce::jmax (getHeight() - 4, 0);

    std::vector<int> natural;
    for (auto& section : sections)
        natural.push_back (naturalWidth (*section));
    const auto rows = SynthEditor::balanceSectionRows (natural, W);

    const int n = juce::jmax ((int)rows.size(), 1);
    // Shares the height left after the gaps: 396 for three rows gives 388 / 3 = 129 each. Rows
    // don't go below the minimum here, even when the panel is too short for them.
    const int rowHeight = juce::jmax ((H - 4 * n + 4) / n, rowMinimumHeight);
    int y = 2;
    int heightLeft = H;
    for (const auto& row : rows)
    {
        // In a panel that is too short, the last rows pay: with 200 pixels, three rows get 90, 90
        // and 12.
        const int rowH = juce::jmin (heightLeft, rowHeight);
        heightLeft -= rowH;

        int sum = 0;
        for (auto index : row)
            sum += natural[(size_t)index];
        const int k = (int)row.size();
        // Stretches or shrinks the sections to fill the row. Three sections of 400 pixels in all,
        // in a width of 600, give 592 / 400 = 1.48. The limits keep a sparse row from growing too
        // wide and a crowded one from shrinking away.
        const double scale = juce::jlimit (0.3, 1.6, (double)(W - 4 * k + 4) / (double)juce::jmax (sum, 1));
        int x = 4;
        int widthLeft = W;
        for (int j = 0; j < k; ++j)
        {
            auto& section = *sections[(size_t)row[(size_t)j]];
            int w = juce::roundToInt (natural[(size_t)row[(size_t)j]] * scale);
            // The last section takes what is left, which absorbs rounding. At the upper limit of
            // 1.6 it keeps its scaled width, and the row ends short of the right edge.
            if (j == k - 1 && scale < 1.6)
                w = widthLeft;
            // At the lower limit the widths can add up to more than the row, so each is cut to the
            // space that remains.
            w = juce::jmin (w, widthLeft);
            section.bounds = {x, y, w, rowH};
            widthLeft -= w;
            x += w;
            const int gap = juce::jmin (widthLeft, 4);
            widthLeft -= gap;
            x += gap;

            // By now x has moved past the section and its gap, so both are subtracted to get back
            // to the left edge, plus a 6 pixel inset.
            const int innerX = x - gap - w + 6;
            const int innerW = juce::jmax (w - 12, 0);
            const int title = juce::jmin (juce::jmax (rowH - 8, 0), 18);
            const int controlsY = y + 4 + title;
            const int controlsH = juce::jmax (rowH - 8, 0) - title;

            int prefSum = 0;
            for (auto* control : section.controls)
                prefSum += control->preferredWidth;
            const int c = (int)section.controls.size();
            // Has no limits, unlike the section's scale, so the controls fill the section: two
            // faders of 34 in 108 pixels get 104 / 68 of their width, 52 each.
            const double factor = (double)juce::jmax (innerW - 4 * c + 4, 1) / (double)juce::jmax (prefSum, 1);
            int cx = innerX;
            int innerLeft = innerW;
            for (int i = 0; i < c; ++i)
            {
                auto* control = section.controls[(size_t)i];
                int cw = i == c - 1 ? innerLeft : juce::roundToInt (control->preferredWidth * factor);
                cw = juce::jmin (cw, innerLeft);
                control->setBounds (cx, controlsY, cw, controlsH);
                innerLeft -= cw;
                cx += cw;
                const int cgap = juce::jmin (innerLeft, 4);
                innerLeft -= cgap;
                cx += cgap;
            }

            if (&section == envelopeSection)
            {
                // Keeps 70 pixels at the left for the section title. An inner width of 200 leaves
                // 130, of which the buttons and gaps use 113.
                int space = juce::jmax (innerW - juce::jmin (innerW, 70), 0);
                int right = innerX + innerW;
                // Places buttons from right to left and takes each from the remaining space, so in
                // a narrow section the last one placed shrinks first.
                auto place = [&] (juce::TextButton& b, int width, int gapBefore)
                {
                    const int g = juce::jmin (space, gapBefore);
                    space -= g;
                    right -= g;
                    const int bw = juce::jmin (space, width);
                    space -= bw;
                    right -= bw;
                    b.setBounds (right, y + 2, bw, 16);
                };
                // Takes its place even while hidden, so the other two don't move when it appears.
                place (filterOnButton, 30, 0);
                place (filterButton, 40, 3);
                place (ampButton, 38, 2);
            }
        }
        const int rowGap = juce::jmin (heightLeft, 4);
        heightLeft -= rowGap;
        y += rowH + rowGap;
    }
}

// Draws the background and the section frames; the controls and buttons are child components that
// paint themselves on top.
void Sh101Panel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    for (auto& section : sections)
        SynthEditor::drawSection (g, section->bounds, section->title);
}
