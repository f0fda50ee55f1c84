/*
 * Lets the user edit a saturator with its filter and four colour parts, one tab at a time. Loads
 * enter through setDriveValues and setColorValues, while user actions go out as begin, changed and
 * end callbacks, after which getSettings gives the new state. The drive values live partly in the
 * controls themselves, the colour values in color, which refreshSections copies to the screen. One
 * set of six knobs serves the four colour tabs, so showSection gives them new ranges and texts at
 * a switch. The loading flag keeps handlers quiet while code moves the controls; methods that
 * raise it put back the earlier value, so they can nest.
 */
#include "window/devices/drive-panel.h"

#include "ui/accent-colours.h"
#include "ui/widget-style.h"
#include "window/devices/target-chooser.h"

#include <cmath>

namespace
{
const juce::Colour bright (0xffe7e9ea), dim (0xff9197a1);

// Rounds to the nearest whole number for the value texts; a tie goes to the even neighbour, so
// 12.5 gives 12 and 37.5 gives 38.
int roundHalfEven (double v)
{
    return (int)std::nearbyint (v); // the default rounding mode rounds halves to even
}

// What one colour knob shows and how far it turns, in the units of the setting it edits.
struct ColorKnobSpec
{
    const char* caption;
    const char* tooltip;
    float minimum, maximum, defaultValue;
    // Turns the raw value into the text on the knob. A plain function pointer, so it can be copied
    // out of the table and outlive it.
    juce::String (*text) (float);
};

const juce::String driveOrder = " They run in this order: Drive, Amp, Tape, Exciter, Crush.";

// Lists the knobs of a colour tab from left to right. The position in the list is the knob index
// that colorField looks up, so both tables must keep the same order: swap Bass and Mid here alone
// and the Bass knob would edit the mid. Section 0 gives an empty list, which leaves the colour
// knobs hidden.
std::vector<ColorKnobSpec> knobsOf (int section)
{
    // A default-constructed settings object supplies the double-click values, so they follow the
    // defaults of ColorSettings without a second copy here.
    const ColorSettings d;
    switch (section)
    {
    case 1:
        return {{"Gain", "How hard the preamp is pushed.", 0, 1, d.gain, DrivePanel::percentText},
                {"Bass", "The lows, around 120 Hz.", 0, 1, d.bass, DrivePanel::toneDbText},
                {"Mid", "The middle, around 700 Hz.", 0, 1, d.mid, DrivePanel::toneDbText},
                {"Treble", "The top, over 3 kHz.", 0, 1, d.treble, DrivePanel::toneDbText},
                {"Level", "How loud it comes out.", -18, 6, d.level, DrivePanel::levelDbText},
                {"Dry/Wet", "How much of the amp you hear against the sound going in.", 0, 1, d.ampMix,
                 DrivePanel::percentText}};
    case 2:
        return {
            {"Drive", "How hard the tape is hit.", 0, 1, d.tapeDrive, DrivePanel::percentText},
            {"Warmth", "The low bump tape heads give, around 80 Hz.", 0, 1, d.warmth, DrivePanel::percentText},
            {"Age", "Older tape: a darker top, and a slow waver in the pitch.", 0, 1, d.age, DrivePanel::percentText}};
    case 3:
        return {{"Amount", "How much air is added.", 0, 1, d.exciterAmount, DrivePanel::percentText},
                {"From", "The frequency the highs start at.", 1000, 10000, d.exciterFrom, DrivePanel::kiloHertzText}};
    case 4:
        return {{"Bits", "Fewer bits: grainier and buzzier. 16 is clean.", 0, 1, d.bits, DrivePanel::bitsText},
                {"Rate", "Each step held longer: a lower sample rate, with its metallic edge.", 0, 1, d.rate,
                 DrivePanel::rateText},
                {"Tone", "Where the filter sits, when a filter is chosen.", 0, 1, d.crushTone,
                 DrivePanel::toneFrequencyText},
                {"Dry/Wet", "How much of the crush you hear against the sound going in.", 0, 1, d.crushMix,
                 DrivePanel::percentText}};
    default:
        return {};
    }
}
} // namespace

// Does not clamp: 0.35 reads 35%, and a value over 1 would read over 100%. The drive knobs clamp
// before they call it.
juce::String DrivePanel::percentText (float v)
{
    return juce::String (roundHalfEven (v * 100.0)) + "%";
}

// Maps 0 to 1 onto -12 to +12 dB with the middle flat: 0.75 gives (0.75 - 0.5) * 24 = +6.0 dB. The
// plus is added by hand, as the number text brings only its own minus.
juce::String DrivePanel::toneDbText (float v)
{
    const float d = (v - 0.5f) * 24.0f;
    return (d > 0.0f ? "+" : "") + juce::String (d, 1) + " dB";
}

// The value is in dB already, so it gets a sign and a unit but no scaling.
juce::String DrivePanel::levelDbText (float v)
{
    return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}
juce::String DrivePanel::kiloHertzText (float v)
{
    return juce::String (v / 1000.0f, 1) + " kHz";
}

// Fifteen steps above 1 bit: 0 reads 1 bit, 1 reads 16 bit, and 0.5 gives 7.5, which rounds to 8
// and reads 9 bit.
juce::String DrivePanel::bitsText (float v)
{
    return juce::String (juce::jlimit (1, 16, roundHalfEven (juce::jlimit (0.0f, 1.0f, v) * 15.0) + 1)) + " bit";
}

// The range is cut into six halvings of the rate: 0 reads Full, 0.5 gives step 3 and reads 1/8,
// and 1 gives step 6 and reads 1/64.
juce::String DrivePanel::rateText (float v)
{
    const int a = roundHalfEven (juce::jlimit (0.0f, 1.0f, v) * 6.0);
    return a == 0 ? juce::String ("Full") : "1/" + juce::String (1 << a);
}

// An exponential sweep from 200 Hz to 20 kHz, so equal turns multiply the frequency equally: 0
// reads 200 Hz, 0.5 reads 200 * 10 = 2.0 kHz, and 1 reads 20.0 kHz.
juce::String DrivePanel::toneFrequencyText (float v)
{
    const double f = 200.0 * std::pow (100.0, (double)juce::jlimit (0.0f, 1.0f, v));
    return f >= 1000.0 ? juce::String (f / 1000.0, 1) + " kHz" : juce::String (roundHalfEven (f)) + " Hz";
}

DrivePanel::DrivePanel()
{
    // Stays up until the last line of the constructor, so setting defaults and ranges below cannot
    // count as an edit.
    loading = true;
    // An opaque component must cover its whole area itself; paint does so with its black fill.
    setOpaque (true);

    applyToolButtonColours (driveOn, true);
    driveOn.setTooltip ("Turn the saturator on or off. The settings stay.");
    // The toggle state is the sole record of whether the drive is on: isDriveOn and getSettings
    // read it from the button, and no field mirrors it.
    driveOn.onClick = [this]
    {
        if (loading)
            return;
        oneEdit (
            [this]
            {
                driveOn.setButtonText (driveOn.getToggleState() ? "On" : "Off");
                refreshSections();
            });
    };
    addAndMakeVisible (driveOn);

    for (auto [label, text] : {std::pair<juce::Label*, const char*>{&filterLabel, "Filter"}, {&waveLabel, "Wave"}})
    {
        label->setText (text, juce::dontSendNotification);
        applyToolLabelStyle (*label, 13.0f, false);
        label->setBorderSize ({});
        addAndMakeVisible (*label);
    }

    // Item ids start at 1 because a combo box uses 0 for nothing selected. The mode is the id less
    // one, so the order of the names fixes what each mode number means.
    int id = 1;
    for (auto* name : {"Low", "High", "Band", "Notch", "Reso Low", "Reso High", "Phone", "Formant"})
        filterBox.addItem (name, id++);
    applyToolComboBoxStyle (filterBox);
    filterBox.setTooltip ("Filter after the saturation. Low, high, band, or notch; Reso Low and Reso High ring at the "
                          "cutoff; Phone is a narrow middle the Cutoff knob moves; Formant talks, and Cutoff morphs it "
                          "through u, o, a, e, i.");
    filterBox.onChange = [this]
    {
        if (loading)
            return;
        // With nothing selected the id is 0, which would make -1; the clamp turns that into mode
        // 0.
        const int c = juce::jlimit (0, 7, filterBox.getSelectedId() - 1);
        // Choosing the filter that is already set ends here, so it makes no empty edit.
        if (c == mode)
            return;
        oneEdit (
            [this, c]
            {
                mode = c;
                // Sent without notification, or the box would call this handler again from inside
                // the edit.
                filterBox.setSelectedId (c + 1, juce::dontSendNotification);
            });
    };
    addAndMakeVisible (filterBox);

    waveMenu.onChange = [this]
    {
        if (loading)
            return;
        const int w = juce::jlimit (0, 10, waveMenu.getShape());
        if (w == wave)
            return;
        // The menu already shows the new shape, so the edit has just the number to store.
        oneEdit ([this, w] { wave = w; });
    };
    addAndMakeVisible (waveMenu);

    const struct
    {
        const char* caption;
        const char* tooltip;
        float defaultValue;
    } driveSpecs[3] = {
        {"Drive", "How hard the sound saturates. Drag up or down. Double-click returns to 35%.", 0.35f},
        {"Cutoff", "How open the filter is. Low is dark, high leaves the new harmonics. Double-click returns to 75%.",
         0.75f},
        {"Dry/Wet", "How much of the saturated sound you hear. Drag up or down. Double-click returns to 80%.", 0.8f},
    };
    // The three knobs share a range of 0 to 1 and a percent text, and hold their values
    // themselves: getAmount, getFilter and getMix read them directly.
    for (int i = 0; i < 3; ++i)
    {
        auto& knob = driveKnobs[i];
        setUpPanelKnob (knob, driveSpecs[i].caption, driveSpecs[i].tooltip, 0.0f, 1.0f, driveSpecs[i].defaultValue,
                        0.0f, [] (float v) { return percentText (juce::jlimit (0.0f, 1.0f, v)); });
        knob.setValue (driveSpecs[i].defaultValue, false);
        editOnPressAndRelease (knob);
        // Reports the steps of a drag and nothing more; the press and the release, wired just
        // above, open and close the edit around them.
        knob.onChange = [this] (float)
        {
            if (!loading && onEditChanged)
                onEditChanged();
        };
        addAndMakeVisible (knob);
    }

    chip.setTooltip (ClipChip::targetTooltip);
    forwardChipChoices (chip, onClipDropped, onTargetChosen);
    addAndMakeVisible (chip);

    const char* const tabNames[5] = {"Drive", "Amp", "Tape", "Exciter", "Crush"};
    const char* const tabTips[5] = {
        "Drive: hard saturation in a chosen wave, then a filter. For sound design.",
        "Amp: a guitar amp's preamp, its bass, mid, and treble, and the speaker cabinet.",
        "Tape: gentle saturation, the low bump of tape heads, and the top rolling off with age.",
        "Exciter: new harmonics made from the highs only, added back for air and presence.",
        "Crush: fewer bits and a lower sample rate, in a chosen style, with a filter before or after.",
    };
    for (int i = 0; i < 5; ++i)
    {
        auto& tab = tabs[i];
        tab.setButtonText (tabNames[i]);
        tab.setTooltip (tabTips[i] + driveOrder);
        applyToolButtonColours (tab, false);
        // Switching tabs is a change of view, not of settings, so it calls no edit callback.
        tab.onClick = [this, i] { showSection (i); };
        addAndMakeVisible (tab);
    }

    applyToolButtonColours (colorOn, true);
    colorOn.setTooltip ("Turn this part on or off. The settings stay.");
    // One button serves the four colour parts; the open tab decides which flag it writes, and
    // refreshSections sets it to the flag of the newly opened tab.
    colorOn.onClick = [this]
    {
        if (loading)
            return;
        const bool on = colorOn.getToggleState();
        if (section == 1)
            color.ampOn = on;
        else if (section == 2)
            color.tapeOn = on;
        else if (section == 3)
            color.exciterOn = on;
        else if (section == 4)
            color.crushOn = on;
        colorEdited();
    };
    // Added hidden, like the colour boxes and knobs below; showSection makes visible what the open
    // tab needs.
    addChildComponent (colorOn);

    id = 1;
    for (auto* name : {"No cabinet", "Small 1x8", "Combo 1x12", "2x12", "4x12 stack"})
        cabinetBox.addItem (name, id++);
    cabinetBox.setTooltip ("The speaker cabinet after the amp. Bigger boxes thump more and sound darker; none is the "
                           "amp's raw, fizzier sound.");
    cabinetBox.onChange = [this]
    {
        if (loading)
            return;
        color.cabinet = juce::jlimit (0, 4, cabinetBox.getSelectedId() - 1);
        colorEdited();
    };
    id = 1;
    for (auto* name : {"Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip"})
        crushStyleBox.addItem (name, id++);
    crushStyleBox.setTooltip ("How the bits are cut: Classic, Vintage (an old sampler), Dirty, Mu-law (a phone line), "
                              "Dither (hiss), or Bit Flip.");
    id = 1;
    for (auto* name : {"No filter", "Low before", "Low after", "High after", "Band after"})
        crushFilterBox.addItem (name, id++);
    crushFilterBox.setTooltip (
        "A filter before the crush (smoother, darker) or after it (shaping the steps). Tone sets "
        "where.");
    // Shared by both crush boxes. It reads the two together, which is harmless for the one that
    // did not change, as its selection still matches color.
    const auto crushChanged = [this]
    {
        if (loading)
            return;
        color.crushStyle = juce::jlimit (0, 5, crushStyleBox.getSelectedId() - 1);
        color.crushFilter = juce::jlimit (0, 4, crushFilterBox.getSelectedId() - 1);
        colorEdited();
    };
    crushStyleBox.onChange = crushChanged;
    crushFilterBox.onChange = crushChanged;
    for (auto* box : {&cabinetBox, &crushStyleBox, &crushFilterBox})
    {
        applyToolComboBoxStyle (*box);
        addChildComponent (*box);
    }

    for (int i = 0; i < 6; ++i)
    {
        auto& knob = colorKnobs[i];
        editOnPressAndRelease (knob);
        // The knob's index is fixed here but section is read when the knob moves, so knob 1 writes
        // bass on the Amp tab and exciterFrom on the Exciter tab. The field is written before the
        // report, so a handler that calls getSettings gets the new value.
        knob.onChange = [this, i] (float v)
        {
            if (loading)
                return;
            if (auto* field = colorField (section, i))
                *field = v;
            // One edit per gesture: the press began it and the release ends it.
            refreshSections();
            if (onEditChanged)
                onEditChanged();
        };
        addChildComponent (knob);
    }

    // The same values as the double-click defaults in driveSpecs, with the drive enabled but
    // switched off; a change to one belongs in both.
    setDriveValues (0.35f, 0.75f, 0.8f, 0, 0, true, false);
    setColorValues (ColorSettings());
    showSection (0);
    loading = false;
}

// Finds the setting behind a colour knob in the working copy, or null where the tab has no such
// knob. The pointers lead into the member color, so they stay good when setColorValues assigns a
// new value to it.
float* DrivePanel::colorField (int s, int knob)
{
    // Rows are sections and columns follow the knob order of knobsOf. Places left out are null, so
    // Tape's fourth knob finds no field.
    float* fields[5][6] = {
        {},
        {&color.gain, &color.bass, &color.mid, &color.treble, &color.level, &color.ampMix},
        {&color.tapeDrive, &color.warmth, &color.age},
        {&color.exciterAmount, &color.exciterFrom},
        {&color.bits, &color.rate, &color.crushTone, &color.crushMix},
    };
    // Section 0 is refused because its knobs are the separate driveKnobs.
    if (s < 1 || s > 4 || knob < 0 || knob > 5)
        return nullptr;
    return fields[s][knob];
}

DriveColorSettings DrivePanel::getSettings() const
{
    DriveColorSettings s;
    s.driveOn = isDriveOn();
    s.driveAmount = getAmount();
    s.driveFilter = getFilter();
    s.driveMix = getMix();
    s.driveMode = mode;
    s.driveWave = wave;
    s.color = color;
    return s;
}

// Loads the drive part and decides for the whole panel whether it can be edited. Mode and wave are
// clamped to the choices on offer. A disabled panel shows the drive as off whatever on says, and
// isDriveOn then answers false too.
void DrivePanel::setDriveValues (float amount, float filter, float mix, int newMode, int newWave, bool isEnabled,
                                 bool on)
{
    const bool wasLoading = loading;
    loading = true;
    driveKnobs[0].setValue (amount, false);
    driveKnobs[1].setValue (filter, false);
    driveKnobs[2].setValue (mix, false);
    mode = juce::jlimit (0, 7, newMode);
    filterBox.setSelectedId (mode + 1, juce::dontSendNotification);
    wave = juce::jlimit (0, 10, newWave);
    waveMenu.setShape (wave, false);
    driveOn.setToggleState (isEnabled && on, juce::dontSendNotification);
    driveOn.setButtonText (driveOn.getToggleState() ? "On" : "Off");
    for (auto* c : std::initializer_list<juce::Component*>{&driveOn, &filterBox, &waveMenu, &driveKnobs[0],
                                                           &driveKnobs[1], &driveKnobs[2]})
        c->setEnabled (isEnabled);
    // Must be set before refreshSections, which greys the tabs and the colour controls by it.
    enabled = isEnabled;
    loading = wasLoading;
    refreshSections();
}

// Takes the settings as they are. Clamping happens on display, so a cabinet of 9 would show as the
// last box while color keeps 9 until the user picks another.
void DrivePanel::setColorValues (const ColorSettings& newColor)
{
    color = newColor;
    refreshSections();
}

void DrivePanel::editOnPressAndRelease (PanelKnob& knob)
{
    knob.onPress = [this]
    {
        if (!loading && onEditBegin)
            onEditBegin();
    };
    knob.onRelease = [this]
    {
        if (!loading && onEditEnd)
            onEditEnd();
    };
}

// Does not look at loading itself; the handlers that call it check first. The callbacks are
// optional, and calling an empty std::function would throw, hence the tests.
void DrivePanel::oneEdit (const std::function<void()>& change)
{
    if (onEditBegin)
        onEditBegin();
    change();
    if (onEditChanged)
        onEditChanged();
    if (onEditEnd)
        onEditEnd();
}

// For callers that have already written their change to color, so the edit's own step is to bring
// the controls in line with it.
void DrivePanel::colorEdited()
{
    oneEdit ([this] { refreshSections(); });
}

// Opens a tab in a fixed order: visibility, then knob ranges, then values, then layout. The ranges
// must come before the values because refreshSections clamps to them: knob 1 runs from 0 to 1 as
// Bass but from 1000 to 10000 as From, so a frequency loaded into the old range would end up as 1.
void DrivePanel::showSection (int s)
{
    const bool wasLoading = loading;
    loading = true;
    section = juce::jlimit (0, 4, s);
    const bool drive = section == 0;
    for (auto* c : std::initializer_list<juce::Component*>{&driveOn, &filterLabel, &waveLabel, &filterBox, &waveMenu,
                                                           &driveKnobs[0], &driveKnobs[1], &driveKnobs[2]})
        c->setVisible (drive);
    colorOn.setVisible (!drive);
    cabinetBox.setVisible (section == 1);
    crushStyleBox.setVisible (section == 4);
    crushFilterBox.setVisible (section == 4);

    const auto specs = knobsOf (section);
    knobCount = (int)specs.size();
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = colorKnobs[i];
        knob.setVisible (i < knobCount);
        if (i >= knobCount)
            continue;
        const auto& spec = specs[(size_t)i];
        // Copied so that the lambda holds the pointer itself; a reference to spec would dangle
        // once specs goes out of scope.
        const auto text = spec.text;
        setUpPanelKnob (knob, spec.caption, juce::String (spec.tooltip) + " Double-click puts it back.", spec.minimum,
                        spec.maximum, juce::jlimit (spec.minimum, spec.maximum, spec.defaultValue), 0.0f,
                        [text] (float v) { return text (v); });
    }
    loading = wasLoading;
    refreshSections();
    // The size has not changed, but the layout depends on the section and the knob count, so it
    // has to be run by hand.
    resized();
}

// Brings the tabs and the open colour tab in line with color, the drive button and enabled. It
// sends no edits, so it can run after a load as well as in the middle of a drag.
void DrivePanel::refreshSections()
{
    const bool wasLoading = loading;
    loading = true;
    const bool partOn[5] = {driveOn.getToggleState(), color.ampOn, color.tapeOn, color.exciterOn, color.crushOn};
    const auto accent = Accents::get (2);
    for (int i = 0; i < 5; ++i)
    {
        auto& tab = tabs[i];
        tab.setToggleState (i == section, juce::dontSendNotification);
        tab.setEnabled (enabled);
        // A part that is on shows in the accent colour whether or not its tab is open, so the user
        // sees from one tab what else is working.
        const auto text = partOn[i] ? accent : (i == section ? bright : dim);
        tab.setColour (juce::TextButton::textColourOffId, text);
        tab.setColour (juce::TextButton::textColourOnId, text);
    }
    if (section >= 1)
    {
        // A disabled panel shows the part as off, but the flag in color is left alone and shows
        // again once the panel is enabled.
        const bool on = enabled && partOn[section];
        colorOn.setToggleState (on, juce::dontSendNotification);
        const juce::String text = on ? "On" : "Off";
        if (colorOn.getButtonText() != text)
            colorOn.setButtonText (text);
        colorOn.setEnabled (enabled);
        cabinetBox.setSelectedId (juce::jlimit (0, 4, color.cabinet) + 1, juce::dontSendNotification);
        crushStyleBox.setSelectedId (juce::jlimit (0, 5, color.crushStyle) + 1, juce::dontSendNotification);
        crushFilterBox.setSelectedId (juce::jlimit (0, 4, color.crushFilter) + 1, juce::dontSendNotification);
        for (auto* box : {&cabinetBox, &crushStyleBox, &crushFilterBox})
            box->setEnabled (enabled);
        for (int i = 0; i < knobCount; ++i)
        {
            auto& knob = colorKnobs[i];
            if (auto* field = colorField (section, i))
                knob.setValue (juce::jlimit (knob.getMinimum(), knob.getMaximum(), *field), false);
            knob.setEnabled (enabled);
        }
    }
    loading = wasLoading;
    repaint();
}

// Switches the drive and the colour parts off by two routes. The drive goes through a click on its
// button posted for later, so it still reads as on when this returns and becomes an edit of its
// own. The colour parts go off at once in a single edit, however many were on. With nothing on, or
// the panel disabled, nothing is reported.
void DrivePanel::switchAllOff()
{
    if (driveOn.getToggleState() && driveOn.isEnabled())
    {
        // The panel may be gone by the time the message runs; the safe pointer is then null and
        // the click is dropped.
        juce::Component::SafePointer<juce::TextButton> safe (&driveOn);
        juce::MessageManager::callAsync (
            [safe]
            {
                // A reload in between may have switched it off already: a click now would turn it on.
                if (safe != nullptr && safe->getToggleState() && safe->isEnabled())
                    safe->triggerClick();
            });
    }
    if ((color.ampOn || color.tapeOn || color.exciterOn || color.crushOn) && enabled)
    {
        color.ampOn = color.tapeOn = color.exciterOn = color.crushOn = false;
        colorEdited();
    }
}

void DrivePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void DrivePanel::resized()
{
    const int W = juce::jmax (0, getWidth() - 16), H = juce::jmax (0, getHeight() - 12);
    auto area = juce::Rectangle<int> (8, 6, W, H);

    auto top = area.removeFromTop (juce::jmin (H, 26));
    // The chip is the first to give way: it has its full 188 from an inner width of 488, 100 at
    // 400, and nothing at 300 or less, which leaves that space to the tabs.
    const int chipWidth = juce::jlimit (0, 188, W - 300);
    chip.setBounds (top.removeFromRight (chipWidth));
    for (auto& tab : tabs)
    {
        tab.setBounds (top.removeFromLeft (juce::jmin (68, top.getWidth())));
        top.removeFromLeft (juce::jmin (4, top.getWidth()));
    }
    area.removeFromTop (juce::jmin (6, area.getHeight()));

    auto row = area.removeFromTop (juce::jmin (26, area.getHeight()));
    // Both On buttons get the same place, since showSection shows one and hides the other.
    const auto onArea = row.removeFromLeft (juce::jmin (W, 52));
    driveOn.setBounds (onArea);
    colorOn.setBounds (onArea);
    if (section == 0)
    {
        if (row.getWidth() > 8)
        {
            row.removeFromLeft (8);
            filterLabel.setBounds (row.removeFromLeft (juce::jmin (48, row.getWidth())));
            row.removeFromLeft (juce::jmin (4, row.getWidth()));
            filterBox.setBounds (row.removeFromLeft (juce::jmin (100, row.getWidth())));
            row.removeFromLeft (juce::jmin (10, row.getWidth()));
            waveLabel.setBounds (row.removeFromLeft (juce::jmin (40, row.getWidth())));
            row.removeFromLeft (juce::jmin (4, row.getWidth()));
            waveMenu.setBounds (row.removeFromLeft (juce::jmin (112, row.getWidth())));
        }
    }
    else
    {
        row.removeFromLeft (juce::jmin (8, row.getWidth()));
        // A copy, so the cabinet box takes no width from the row. It may overlap the crush boxes
        // because they belong to different tabs.
        auto boxes = row;
        cabinetBox.setBounds (boxes.withWidth (juce::jmin (140, boxes.getWidth())));
        crushStyleBox.setBounds (row.removeFromLeft (juce::jmin (120, row.getWidth())));
        row.removeFromLeft (juce::jmin (8, row.getWidth()));
        crushFilterBox.setBounds (row.removeFromLeft (juce::jmin (120, row.getWidth())));
    }
    area.removeFromTop (juce::jmin (6, area.getHeight()));

    if (section == 0)
    {
        // Three equal knobs with two gaps of 12 fill the width: an inner width of 384 gives 120
        // each, at x 8, 140 and 272.
        const int k = juce::jmax (0, (W - 24) / 3);
        for (int i = 0; i < 3; ++i)
            driveKnobs[i].setBounds (8 + i * (k + 12), area.getY(), k, area.getHeight());
    }
    else
    {
        // At least 1, so a count of zero cannot divide by zero.
        const int n = juce::jmax (1, knobCount);
        // Shares the width less the n - 1 gaps, up to 120 a knob: at an inner width of 480, six
        // knobs get (480 - 72 + 12) / 6 = 70, while two would get 234 and stop at 120, leaving the
        // right side empty.
        const int k = juce::jlimit (0, 120, (W - 12 * n + 12) / n);
        for (int i = 0; i < knobCount; ++i)
            colorKnobs[i].setBounds (8 + i * (k + 12), area.getY(), k, area.getHeight());
    }
}
