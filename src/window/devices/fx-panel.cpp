/*
 * Edits reverb, delay, chorus and harmonizer settings, which are held side by side, and shows one
 * of the first three on the shared mix, knobA and knobB knobs. A click calls onBeginEdit, changes
 * the settings, refreshes the widgets and ends with onChanged and onEndEdit, while knob drags
 * report their start and end separately. syncKnobsFromSlot and storeKnobsToSlot carry values
 * between settings and knobs and must mirror each other. The updating flag is set while widgets
 * are filled from data, so that this is not taken for an edit. With harmonizerView set, an editor
 * supplied from outside replaces the knobs.
 */
#include "window/devices/fx-panel.h"

#include "devices/device-texts.h"
#include "fx/fx-device.h"
#include "ui/widget-style.h"
#include "window/devices/target-chooser.h"

#include <cmath>

namespace
{
juce::String percent (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

struct VariantText
{
    const char* text;
    const char* tip;
};

const VariantText reverbVariants[] = {
    {"Room", "A short room."}, {"Hall", "A long hall."}, {"Plate", "A bright plate."}, {"Spring", "A narrow spring."}};
const VariantText delayVariants[] = {{"Stereo", "Each side repeats on its own."},
                                     {"Ping-Pong", "The repeats bounce between left and right."},
                                     {"Tape", "A warm tape echo. The repeats get darker and wobble a little."},
                                     {"Grain", "Grain: the repeats come back as a cloud of short grains, scattered and "
                                               "some backwards. Feedback grows the cloud."}};
// The position in each table is the stored type: updateKnobLabels gives type 1 the flanger's rate
// range and type 2 the vibrato's. refreshButtons reads three entries here and four from the other
// tables, so a table and its count must change together.
const VariantText chorusVariants[] = {{"Chorus", "A wide chorus."},
                                      {"Flanger", "A flanger: a short sweep with feedback for the jet sound."},
                                      {"Vibrato", "Vibrato: only the moving copy is heard, so the pitch wavers."}};

// A tempo-synced knob steps through the twelve note values, 1/4 at its default.
void showNoteDivisions (CompKnob& knob)
{
    // Twelve values need eleven steps between 0 and 1. The default of 0.55 lies closest to step 6,
    // which is 6 / 11 = 0.545.
    knob.setRange (0.0f, 1.0f, 1.0f / 11.0f, 0.55f);
    knob.textFromValue = [] (float v) { return noteDivisionName (v); };
}

} // namespace

FxPanel::FxPanel()
{
    for (auto* b : {&reverbButton, &delayButton, &chorusButton, &power, &harmonizerButton, &note})
    {
        applyToolButtonColours (*b, false);
        addAndMakeVisible (*b);
    }
    reverbButton.setTooltip ("Turn reverb on or off. The other effects stay as they are.");
    delayButton.setTooltip ("Turn delay on or off. The other effects stay as they are.");
    chorusButton.setTooltip ("Turn chorus on or off. The other effects stay as they are.");
    power.setTooltip ("Turn the effect you are editing on or off. The others stay as they are.");
    // Only this button toggles itself, and clickPower reads the state it lands in. The effect
    // buttons are lit by refreshButtons from the settings.
    power.setClickingTogglesState (true);
    harmonizerButton.setTooltip ("Harmonizer. Adds up to four pitched copies of the sound. Place each one on the grid: "
                                 "across is left to right, up and down is the interval. Click again while it shows to "
                                 "turn it off.");
    note.setTooltip (
        "Delay time, or the chorus rate, as a note at the tempo; or in milliseconds and Hz. Click to switch.");
    reverbButton.onClick = [this] { selectEffect (1); };
    delayButton.onClick = [this] { selectEffect (2); };
    chorusButton.onClick = [this] { selectEffect (3); };
    power.onClick = [this] { clickPower(); };
    harmonizerButton.onClick = [this] { clickHarmonizer(); };
    note.onClick = [this] { clickNote(); };
    for (int i = 0; i < 4; ++i)
    {
        applyToolButtonColours (variants[(size_t)i], false);
        variants[(size_t)i].onClick = [this, i] { selectVariant (i); };
        addAndMakeVisible (variants[(size_t)i]);
    }

    chooser.setTooltip (ClipChip::targetTooltip);
    forwardChipChoices (chooser, onClipDropped, onTargetChosen);
    addAndMakeVisible (chooser);

    struct R
    {
        CompKnob* k;
        const char* caption;
        float dc;
        const char* tip;
        std::function<juce::String (float)> text;
    };
    // The texts show the curve behind each knob. Pre-delay is quadratic, so 0.12 reads 250 *
    // 0.0144 = 4 ms and 1 reads 250 ms. The low cut is logarithmic from 20 to 800 Hz, so 0.2 reads
    // 42 Hz.
    const R reverbKnobs[] = {
        {&pre, "Pre", 0.12f,
         "Pre-delay: a gap before the reverb starts, so the dry sound stays clear. Double-click returns to the usual "
         "gap.",
         [] (float v) { return juce::String (juce::roundToInt (250.0f * v * v)) + " ms"; }},
        {&decay, "Decay", 0.45f,
         "How long the tail takes to fall away (60 dB), with this type, size and tone. Double-click returns to the "
         "usual length.",
         [this] (float v)
         {
             // Works on a copy of the reverb with only the decay replaced, so that asking for a
             // text never changes the settings. The other values come from the stored reverb, so
             // they must be up to date before the knob is repainted.
             auto tail = reverb;
             tail.decay = v;
             const double s = reverbDecaySeconds (tail);
             return (s < 10.0 ? juce::String (s, 1) : juce::String (juce::roundToInt (s))) + " s";
         }},
        {&lowCut, "Low Cut", 0.2f,
         "Cuts the low end of the reverb, so the tail does not muddy the bass. Double-click returns to the usual cut.",
         [] (float v) { return juce::String (juce::roundToInt (20.0 * std::pow (40.0, (double)v))) + " Hz"; }},
        {&width, "Width", 1.0f, "Stereo width of the tail. 0 is mono. Double-click returns to full width.", percent},
        {&mod, "Mod", 0.35f,
         "Movement in the tail. A little keeps long reverbs smooth; more gives a chorused shimmer. Double-click "
         "returns to the usual amount.",
         percent},
    };
    for (const auto& r : reverbKnobs)
    {
        r.k->setLabel (r.caption);
        r.k->setTooltip (r.tip);
        r.k->setRange (0.0f, 1.0f, 0.01f, r.dc);
        r.k->textFromValue = r.text;
    }
    for (auto* k : {&mix, &knobA, &knobB, &pre, &decay, &lowCut, &width, &mod})
    {
        k->onDragStart = [this]
        {
            if (!updating)
                call (onBeginEdit);
        };
        k->onDragEnd = [this]
        {
            if (!updating)
                call (onEndEdit);
        };
        k->onValueChange = [this, k] (float) { knobChanged (*k); };
        addAndMakeVisible (*k);
    }
    mix.setValue (0.28f, false);
    knobA.setValue (0.55f, false);
    knobB.setValue (0.35f, false);
    syncKnobsFromSlot();
    refreshButtons();
    updateKnobLabels();
}

FxSettings FxPanel::getSettings() const
{
    FxSettings fx;
    fx.reverb = reverb;
    fx.delay = delay;
    fx.chorus = chorus;
    fx.harmonizer = harmonizer;
    fx.kind = shown;
    fx.type = reverb.type;
    // The harmonizer does not count towards this flag; it carries its own in fx.harmonizer. The
    // mix, a and b values below belong to the effect on show, not to whichever ones are on.
    fx.on = reverb.on || delay.on || chorus.on;
    const auto& s = slot (shown);
    fx.mix = s.mix;
    fx.a = s.a;
    fx.b = s.b;
    return fx;
}

// Replaces all settings and shows one effect without reporting an edit. harmonizerView is left as
// it was, so a load does not close the harmonizer editor.
void FxPanel::setSettings (const FxSettings& settings, int effectToShow, bool enabled)
{
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        reverb = settings.reverb;
        delay = settings.delay;
        chorus = settings.chorus;
        harmonizer = settings.harmonizer;
        // The types pick entries in the variant tables and buttons, so stored values out of range
        // are brought to the nearest one here.
        reverb.type = juce::jlimit (0, 3, reverb.type);
        delay.type = juce::jlimit (0, 3, delay.type);
        chorus.type = juce::jlimit (0, 2, chorus.type);
        // Effects count from 1 as reverb, delay and chorus. Zero or less shows the reverb, and
        // anything above 3 shows the chorus.
        shown = effectToShow <= 0 ? 1 : juce::jlimit (1, 3, effectToShow);
        syncKnobsFromSlot();
        if (showHarmonyEditor)
            showHarmonyEditor (harmonizer, enabled);
        // refreshButtons and updateKnobLabels pass buttonsEnabled() on to the variants, the note
        // button and the knobs, so they run after this loop.
        for (auto* b : {&reverbButton, &delayButton, &chorusButton, &power, &harmonizerButton})
            b->setEnabled (enabled);
        refreshButtons();
        updateKnobLabels();
    }
    repaint();
}

void FxPanel::setTempo (double bpm)
{
    // Written as a negated test so that NaN, which fails every comparison, also falls back to 120.
    if (!(bpm > 0.0))
        bpm = 120.0;
    bpm = juce::jlimit (20.0, 300.0, bpm);
    // Small jitter is ignored. The comparison is with the last accepted tempo, so a slow drift
    // still gets through once it adds up to 0.05.
    if (std::abs (bpm - tempo) < 0.05)
        return;
    tempo = bpm;
    // Of the knob texts, only the delay's time tooltip is worked out from the tempo, as
    // milliseconds.
    if (shown == 2)
        updateKnobLabels();
}

bool FxPanel::noteSyncOn() const
{
    return shown == 2 ? delay.timeSync : shown == 3 ? chorus.rateSync : false;
}

void FxPanel::syncKnobsFromSlot()
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    const auto& s = slot (shown);
    mix.setValue (s.mix, false);
    // The delay keeps two times, freeTime for milliseconds and the slot's a for notes, so changing
    // the mode brings back the value last used there. A note time is also snapped to one of the
    // twelve steps.
    if (shown == 2 && !delay.timeSync)
        knobA.setValue (delay.freeTime, false);
    else if (shown == 2)
        knobA.setValue (fromTwelveStep (toTwelveStep (s.a)), false);
    else
        knobA.setValue (s.a, false);
    knobB.setValue (s.b, false);
    pre.setValue (reverb.preDelay, false);
    decay.setValue (reverb.decay, false);
    lowCut.setValue (reverb.lowCut, false);
    width.setValue (reverb.width, false);
    mod.setValue (reverb.movement, false);
}

// Writes the knobs into the effect on show, so the knobs must already belong to it. After shown
// changes, syncKnobsFromSlot has to run before any store, or one effect's values would land in
// another.
void FxPanel::storeKnobsToSlot()
{
    auto& s = shownSlot();
    s.mix = mix.getValue();
    if (shown == 2 && !delay.timeSync)
        delay.freeTime = knobA.getValue();
    else
        s.a = knobA.getValue();
    s.b = knobB.getValue();
    // These five knobs exist only for the reverb and are hidden for the other effects, so they are
    // stored only while it is on show.
    if (shown == 1)
    {
        reverb.preDelay = pre.getValue();
        reverb.decay = decay.getValue();
        reverb.lowCut = lowCut.getValue();
        reverb.width = width.getValue();
        reverb.movement = mod.getValue();
    }
}

// Takes a knob move from gesture to settings. It does not open or close an edit, because
// onDragStart and onDragEnd do that around it.
void FxPanel::knobChanged (CompKnob& knob)
{
    if (updating)
        return;
    if (&knob == &knobA && noteSyncOn())
    {
        const float snapped = fromTwelveStep (toTwelveStep (knobA.getValue()));
        // The tolerance skips a pointless write when the value already sits on its step but
        // differs by float rounding. The guard keeps the corrected value from coming back in here
        // as a new change.
        if (std::abs (snapped - knobA.getValue()) > 0.0001f)
        {
            const juce::ScopedValueSetter<bool> guard (updating, true);
            knobA.setValue (snapped, false);
        }
    }
    // Storing comes before the labels because they read the settings: the decay text, for
    // instance, depends on the stored size and tone.
    storeKnobsToSlot();
    updateKnobLabels();
    call (onChanged);
}

// Shows an effect and flips its switch, even if another effect was on show: with the reverb
// showing and the delay on, a click on Delay brings up the delay and turns it off. Coming back
// from the harmonizer view, the click only changes the view, so onChanged is not sent.
void FxPanel::selectEffect (int which)
{
    if (updating || !buttonsEnabled())
        return;
    call (onBeginEdit);
    const bool wasHarmony = harmonizerView;
    harmonizerView = false;
    shown = juce::jlimit (1, 3, which);
    if (!wasHarmony)
        shownSlot().on = !shownSlot().on;
    refreshButtons();
    syncKnobsFromSlot();
    updateKnobLabels();
    call (onLayoutChanged);
    if (!wasHarmony)
        call (onChanged);
    call (onEndEdit);
}

void FxPanel::selectVariant (int index)
{
    if (updating || !buttonsEnabled() || harmonizerView)
        return;
    call (onBeginEdit);
    shownSlot().type = juce::jmin (index, shown == 3 ? 2 : 3);
    refreshButtons();
    call (onChanged);
    call (onEndEdit);
}

void FxPanel::clickPower()
{
    if (updating)
        return;
    call (onBeginEdit);
    // The button has already flipped itself by the time of the click, so this is the state the
    // user wants.
    const bool state = power.getToggleState();
    if (harmonizerView)
    {
        harmonizer.on = state;
        showHarmony();
    }
    else
        shownSlot().on = state;
    refreshButtons();
    updateKnobLabels();
    call (onChanged);
    call (onEndEdit);
}

// Switches all four effects off as one edit and returns whether anything changed. With nothing on
// it returns before onBeginEdit, so no empty edit is reported. Only the on flags change; mix,
// times and types stay.
bool FxPanel::switchEffectsOff()
{
    if (updating || !(reverb.on || delay.on || chorus.on || harmonizer.on))
        return false;
    call (onBeginEdit);
    reverb.on = delay.on = chorus.on = harmonizer.on = false;
    if (harmonizerView)
        showHarmony();
    refreshButtons();
    updateKnobLabels();
    call (onChanged);
    call (onEndEdit);
    return true;
}

// The first click opens the harmonizer view and makes sure the effect is on, leaving it on if it
// already was. Further clicks, with the view open, flip it. The layout callback comes last, after
// the edit is closed.
void FxPanel::clickHarmonizer()
{
    if (updating || !buttonsEnabled())
        return;
    call (onBeginEdit);
    if (harmonizerView)
        harmonizer.on = !harmonizer.on;
    else
    {
        harmonizerView = true;
        if (!harmonizer.on)
            harmonizer.on = true;
    }
    showHarmony();
    refreshButtons();
    call (onChanged);
    call (onEndEdit);
    call (onLayoutChanged);
}

void FxPanel::clickNote()
{
    if (updating || (shown != 2 && shown != 3) || harmonizerView)
        return;
    call (onBeginEdit);
    if (shown == 2)
        delay.timeSync = !delay.timeSync;
    else
        chorus.rateSync = !chorus.rateSync;
    // For the delay, knobA now loads the other time field. The old value needs no saving here,
    // since knobChanged stored it with each move. The labels follow, as the mode also changes the
    // knob's range and text.
    syncKnobsFromSlot();
    refreshButtons();
    updateKnobLabels();
    call (onChanged);
    call (onEndEdit);
}

// Attaches the editor as a hidden child; refreshButtons then shows it if the harmonizer view is
// open. Adding a child does not transfer ownership, so the caller must keep the editor alive while
// it is in use. A null editor is accepted.
void FxPanel::setHarmonyEditor (juce::Component* editor, std::function<void (const HarmonizerSettings&, bool)> show)
{
    harmonyEditor = editor;
    showHarmonyEditor = std::move (show);
    if (harmonyEditor != nullptr)
        addChildComponent (*harmonyEditor);
    refreshButtons();
}

// Pushes the settings into the editor after the panel itself has changed the on flag, so that both
// show the same state.
void FxPanel::showHarmony()
{
    if (showHarmonyEditor)
        showHarmonyEditor (harmonizer, true);
}

void FxPanel::harmonyBegin()
{
    if (!updating)
        call (onBeginEdit);
}

// Takes changes made in the harmony editor. They are not pushed back to it, which avoids a loop,
// and a callback sent while setSettings fills the editor is dropped by the updating test.
void FxPanel::harmonyChanged (const HarmonizerSettings& settings)
{
    if (updating)
        return;
    harmonizer = settings;
    refreshButtons();
    call (onChanged);
}

void FxPanel::harmonyEnd()
{
    if (!updating)
        call (onEndEdit);
}

void FxPanel::refreshButtons()
{
    reverbButton.setToggleState (reverb.on, juce::dontSendNotification);
    delayButton.setToggleState (delay.on, juce::dontSendNotification);
    chorusButton.setToggleState (chorus.on, juce::dontSendNotification);
    harmonizerButton.setToggleState (harmonizer.on, juce::dontSendNotification);

    const auto* texts = shown == 2 ? delayVariants : shown == 3 ? chorusVariants : reverbVariants;
    const int inUse = shown == 3 ? 3 : 4;
    for (int i = 0; i < 4; ++i)
    {
        auto& b = variants[(size_t)i];
        // The chorus table has three entries, so the fourth button must not read from it. It keeps
        // its old text and is hidden below.
        if (i < inUse)
        {
            if (b.getButtonText() != texts[i].text)
                b.setButtonText (texts[i].text);
            b.setTooltip (texts[i].tip);
        }
        b.setToggleState (i == shownSlot().type, juce::dontSendNotification);
        b.setVisible (i < inUse && !harmonizerView);
        b.setEnabled (buttonsEnabled() && !harmonizerView);
    }

    const bool state = harmonizerView ? harmonizer.on : shownSlot().on;
    power.setToggleState (state, juce::dontSendNotification);
    power.setButtonText (state ? "On" : "Off");

    if (harmonyEditor != nullptr)
        harmonyEditor->setVisible (harmonizerView);
    for (auto* k : {&mix, &knobA, &knobB})
        k->setVisible (!harmonizerView);
    for (auto* k : knobList())
        k->setVisible (!harmonizerView && shown == 1);

    note.setVisible (!harmonizerView && (shown == 2 || shown == 3));
    note.setButtonText (noteSyncOn() ? "Note" : shown == 2 ? "ms" : "Hz");
    note.setEnabled (buttonsEnabled());
    // Which widgets have bounds depends on the effect and view on show, so the layout is redone
    // here. Before the panel has a size there is nothing to lay out.
    if (getWidth() > 0)
        resized();
}

void FxPanel::updateKnobLabels()
{
    decay.repaint(); // its time follows the type, size, tone and low cut
    mix.setLabel ("Dry/Wet");
    mix.setTooltip ("Dry/Wet: how much of the effect you hear against the dry sound. Drag up or down. Double-click "
                    "returns to 28%.");
    mix.setRange (0.0f, 1.0f, 0.01f, 0.28f);
    mix.textFromValue = percent;

    knobB.setRange (0.0f, 1.0f, 0.01f, 0.35f);
    knobB.textFromValue = percent;
    if (shown == 1)
    {
        knobA.setLabel ("Size");
        knobA.setTooltip ("Reverb size. Drag up or down. Double-click returns to 55%.");
        knobA.setRange (0.0f, 1.0f, 0.01f, 0.55f);
        knobA.textFromValue = percent;
        knobB.setLabel ("Tone");
        knobB.setTooltip ("Reverb tone. Drag up or down. Double-click returns to 35%.");
    }
    else if (shown == 2)
    {
        knobA.setLabel ("Time");
        if (delay.timeSync)
        {
            // Worked out from the tempo as a fixed text, so it has to be rebuilt when the tempo or
            // the knob changes; setTempo and knobChanged both call this method.
            const int ms = juce::roundToInt (syncedDelaySeconds (knobA.getValue(), tempo) * 1000.0);
            knobA.setTooltip ("Delay time, as a note at the current tempo. " + juce::String (ms) +
                              " ms. A dot is longer. T is a triplet. Drag up or down. Double-click returns to 1/4.");
            showNoteDivisions (knobA);
        }
        else
        {
            knobA.setTooltip ("Delay time in milliseconds, from 1 ms to 2 s. Click Note to follow the tempo instead. "
                              "Double-click returns to 100 ms.");
            knobA.setRange (0.0f, 1.0f, 0.005f, 0.62f);
            knobA.textFromValue = [] (float v)
            {
                // Logarithmic from 1 ms to 2 s: 0.5 gives sqrt (2000), shown as 45 ms. From 1000
                // ms the text changes to seconds with two decimals.
                const double ms = std::pow (2000.0, (double)v);
                return ms < 1000.0 ? juce::String (juce::roundToInt (ms)) + " ms"
                                   : juce::String (ms / 1000.0, 2) + " s";
            };
        }
        knobB.setLabel ("Repeat");
        knobB.setTooltip ("How much of the delay repeats. Drag up or down. Double-click returns to 35%.");
    }
    else
    {
        knobA.setLabel ("Rate");
        if (chorus.rateSync)
        {
            knobA.setTooltip ("How long one sweep takes, as a note at the current tempo. Click Hz for a free rate.");
            showNoteDivisions (knobA);
        }
        else
        {
            knobA.setTooltip ("Speed of the sweep. Click Note to follow the tempo instead. Double-click returns to the "
                              "usual rate.");
            knobA.setRange (0.0f, 1.0f, 0.01f, 0.55f);
            const int variant = chorus.type;
            knobA.textFromValue = [variant] (float v)
            {
                // Each type has its own linear range. At 0.55 the flanger reads 0.05 + 2.2 = 2.25
                // Hz, the vibrato 0.15 + 3.85 = 4.00 Hz and the chorus 2.35 Hz.
                const double hz = variant == 1 ? 0.05 + 4.0 * v : variant == 2 ? 0.15 + 7.0 * v : 0.15 + 4.0 * v;
                return juce::String (hz, 2) + " Hz";
            };
        }
        knobB.setLabel ("Depth");
        knobB.setTooltip ("How wide the chorus moves. Drag up or down. Double-click returns to 35%.");
    }
    for (auto* k : {&mix, &knobA, &knobB, &pre, &decay, &lowCut, &width, &mod})
    {
        k->setEnabled (buttonsEnabled());
        k->repaint();
    }
}

void FxPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void FxPanel::resized()
{
    const int W = getWidth(), H = getHeight(), w = juce::jmax (0, W - 16);
    auto row = juce::Rectangle<int> (8, 6, w, juce::jmin (26, juce::jmax (0, H - 12)));
    // The power button is cut from the right before the others take their share, so it keeps its
    // place in a narrow panel, where the target chooser shrinks first.
    auto powerArea = row.removeFromRight (juce::jmin (52, row.getWidth()));
    power.setBounds (powerArea);
    row.removeFromRight (juce::jmin (6, row.getWidth()));
    auto take = [&row] (int size) { return row.removeFromLeft (juce::jmin (size, row.getWidth())); };
    reverbButton.setBounds (take (72));
    take (6);
    delayButton.setBounds (take (64));
    take (6);
    chorusButton.setBounds (take (72));
    take (6);
    harmonizerButton.setBounds (take (92));
    take (12);
    chooser.setBounds (take (188));

    auto rest = juce::Rectangle<int> (8, 6 + 26 + 6, w, juce::jmax (0, H - (6 + 26 + 6) - 6));
    if (harmonizerView)
    {
        // The editor gets the whole area under the top row. The method returns early because
        // refreshButtons has hidden the knobs in this view.
        if (harmonyEditor != nullptr)
            harmonyEditor->setBounds (rest);
        for (auto& b : variants)
            b.setBounds ({});
        return;
    }
    auto second = rest.removeFromTop (juce::jmin (26, rest.getHeight()));
    if (shown == 2 || shown == 3)
    {
        note.setBounds (second.removeFromRight (juce::jmin (56, second.getWidth())));
        second.removeFromRight (juce::jmin (6, second.getWidth()));
    }
    else
        note.setBounds ({});
    const int count = shown == 3 ? 3 : 4;
    // The 40 pixel minimum can make the buttons wider than the row in total, which is why their
    // bounds are cut to the row below.
    const int each = juce::jmax (40, (second.getWidth() - 6 * (count - 1)) / count);
    for (int i = 0; i < 4; ++i)
    {
        if (i >= count)
        {
            variants[(size_t)i].setBounds ({});
            continue;
        }
        const int x = second.getX() + i * (each + 6);
        // The last chorus button takes up the rounding remainder. In a row of 338 pixels each is
        // 326 / 3 = 108 wide, the third starts 228 in, and it gets 110 to reach the edge.
        const int bw = (shown == 3 && i == 2) ? juce::jmax (0, second.getRight() - x) : each;
        variants[(size_t)i].setBounds (
            juce::Rectangle<int> (x, second.getY(), bw, second.getHeight()).getIntersection (second));
    }
    rest.removeFromTop (juce::jmin (8, rest.getHeight()));
    // Delay and chorus use three knobs with two gaps of 12, and the reverb's own knobs get empty
    // bounds.
    if (shown != 1)
    {
        const int kw = juce::jmax (0, (w - 24) / 3);
        knobA.setBounds (8, rest.getY(), kw, rest.getHeight());
        knobB.setBounds (8 + kw + 12, rest.getY(), kw, rest.getHeight());
        mix.setBounds (8 + 2 * (kw + 12), rest.getY(), kw, rest.getHeight());
        for (auto* k : knobList())
            k->setBounds ({});
        return;
    }
    CompKnob* order[] = {&knobA, &knobB, &pre, &decay, &lowCut, &width, &mod, &mix};
    // From 512 pixels the eight reverb knobs fit in one row, at least (496 - 56) / 8 = 55 wide.
    // Below that they form two rows of four in the same order: width, at index 5, goes to the
    // second row, second column.
    if (W >= 512)
    {
        const int cw = juce::jmax (0, (w - 56) / 8);
        for (int i = 0; i < 8; ++i)
            order[i]->setBounds (8 + i * (cw + 8), rest.getY(), cw, rest.getHeight());
    }
    else
    {
        const int cw = juce::jmax (0, (w - 24) / 4);
        const int rh = juce::jmax (0, (rest.getHeight() - 8) / 2);
        for (int i = 0; i < 8; ++i)
            order[i]->setBounds (8 + (i % 4) * (cw + 8), rest.getY() + (i / 4) * (rh + 8), cw, rh);
    }
}
