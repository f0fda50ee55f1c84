/*
 * Keeps one MasterSettings value in step with the controls that edit its selected block. A block
 * control's callback goes through editSelected, which writes into the selected slot, refills the
 * editor when the change affects other controls, and reports the whole value to onChange through
 * settingsChanged. In the other direction updateEditor copies the slot into the controls with the
 * updating flag raised, and edits that arrive meanwhile are dropped. setSettings and selectBlock
 * refresh the editor without calling onChange, so an owner that pushes settings in gets no echo.
 */
#include "window/master/chain-panel.h"

#include "master/chain-knobs.h"
#include "ui/widget-style.h"

namespace
{
void styleButton (juce::TextButton& b, bool toggles)
{
    applyToolButtonTextColours (b);
    b.setClickingTogglesState (toggles);
}

// Item IDs count from 1 because JUCE uses 0 for "nothing selected". Callers therefore store the ID
// minus 1 and select the stored value plus 1: the third item has ID 3 and is stored as 2.
void fillBox (juce::ComboBox& box, std::initializer_list<const char*> items, const char* tip)
{
    int id = 1;
    for (auto* item : items)
        box.addItem (item, id++);
    box.setTooltip (tip);
}

// Slot values are floats even where they hold a choice. Rounding before clamping turns 1.9999 into
// 2 instead of 1, and 5.2 with limits 0 to 4 becomes 4, so the result can index a list.
int roundedClamp (float v, int lo, int hi)
{
    return juce::jlimit (lo, hi, (int)std::lround (v));
}
} // namespace

ChainPanel::ChainPanel()
{
    runOnlyWhileShowing (*this);
    styleButton (onButton, true);
    onButton.setTooltip ("Turn the Chain on or off. Off, the mix goes out as it is; LUFS and Scope still measure it.");
    onButton.onClick = [this]
    {
        if (updating)
            return;
        // The button toggles on click, and JUCE flips it before onClick runs, so its state is
        // already the new value.
        settings.on = onButton.getToggleState();
        settingsChanged();
    };
    styleButton (addButton, false);
    addButton.setTooltip ("Add a block at the end of the chain: EQ, any of the Dynamics, FX, or Color, or Width. Drag "
                          "blocks to change the order.");
    addButton.onClick = [this] { showAddMenu(); };

    presetBox.setTextWhenNothingSelected ("Presets");
    presetBox.setTooltip (
        "Presets: ready-made chains, then the ones you saved with the floppy disk. Picking one replaces "
        "the blocks you have with its blocks; change any of them after.");
    presetBox.onChange = [this] { applyPreset(); };
    saveButton.setName ("Save preset");
    saveButton.setIcons ({"save.svg", juce::Colour (0xff9197a1), juce::Colour (0xffe7e9ea)},
                         {"save.svg", juce::Colour (0xffe7e9ea), juce::Colour (0xffe7e9ea)}, false);
    saveButton.setTooltip ("Save this chain as a preset, under a name. Right-click to rename, reorder, or delete saved "
                           "presets.");
    saveButton.onClick = [this]
    {
        // A raised saveClickEaten swallows exactly one click and is cleared here, so the next
        // click opens the dialog again.
        if (saveClickEaten)
        {
            saveClickEaten = false;
            return;
        }
        showSaveDialog();
    };
    // The panel's own mouse handlers also receive the button's events, with the button as the
    // event's component. The destructor takes the listener off while the button still exists.
    saveButton.addMouseListener (this, false);

    for (auto* c : std::initializer_list<juce::Component*>{&onButton, &addButton, &presetBox, &saveButton})
        addAndMakeVisible (c);
    buildEditorControls();
    refreshPresetBox();
    updateEditor();
}

ChainPanel::~ChainPanel()
{
    saveButton.removeMouseListener (this);
}

void ChainPanel::buildEditorControls()
{
    fillBox (dynamicsBox, {"Compressor", "Multiband", "De-esser", "Gate"},
             "Compressor, Multiband (three bands squeezed on their own), De-esser, or Gate.");
    fillBox (colorBox, {"Amp", "Tape", "Exciter", "Crush"},
             "Amp: a guitar amp and its cabinet. Tape: gentle saturation, warmth, and age. Exciter: air from new high "
             "harmonics. Crush: fewer bits and a lower rate.");
    fillBox (cabinetBox, {"No cabinet", "Small 1x8", "Combo 1x12", "2x12", "4x12 stack"},
             "The speaker cabinet after the amp. Bigger boxes thump more and sound darker.");
    fillBox (crushTypeBox, {"Classic", "Vintage", "Dirty", "Mu-law", "Dither", "Bit Flip"},
             "How the bits are cut: Classic, Vintage (an old sampler), Dirty, Mu-law (a phone line), Dither (hiss), or "
             "Bit Flip.");
    fillBox (crushFilterBox, {"No filter", "Low before", "Low after", "High after", "Band after"},
             "A filter before the crush (smoother, darker) or after it (shaping the steps). Tone sets where.");
    fillBox (fxModeBox, {"Reverb", "Delay", "Chorus"},
             "Reverb, Delay, or Chorus, as the FX device has them, on the whole mix.");
    fxTypeBox.setTooltip ("Reverb: Room, Hall, Plate, or Spring. Delay: Stereo, Ping-Pong, Tape, or Grain. Chorus: "
                          "Chorus, Flanger, or Vibrato.");
    styleButton (monoBass, true);
    monoBass.setTooltip ("Keep the lows under 120 Hz in the middle, so the bass stays solid however wide the rest is.");
    styleButton (noteToggle, true);
    noteToggle.setTooltip ("Time (or Rate) as a note at the tempo. Off, it is set in milliseconds (or Hz).");

    // Choices that change which knobs or boxes apply pass true, so the editor is refilled from the
    // slot. The cabinet, crush type, crush filter and mono bass callbacks pass false, as they only
    // store a number.
    dynamicsBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.setDynamicsMode (dynamicsBox.getSelectedId() - 1); }, true); };
    colorBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.setColorMode (colorBox.getSelectedId() - 1); }, true); };
    cabinetBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[6] = (float)(cabinetBox.getSelectedId() - 1); }, false); };
    crushTypeBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[5] = (float)(crushTypeBox.getSelectedId() - 1); }, false); };
    crushFilterBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[6] = (float)(crushFilterBox.getSelectedId() - 1); }, false); };
    fxModeBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.setFxMode (fxModeBox.getSelectedId() - 1); }, true); };
    fxTypeBox.onChange = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[1] = (float)(fxTypeBox.getSelectedId() - 1); }, true); };
    noteToggle.onClick = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[10] = noteToggle.getToggleState() ? 1.0f : 0.0f; }, true); };
    monoBass.onClick = [this]
    { editSelected ([this] (ChainSlot& s) { s.values[1] = monoBass.getToggleState() ? 1.0f : 0.0f; }, false); };

    // Added hidden: updateEditor decides which of them show for the selected block.
    for (auto* c :
         std::initializer_list<juce::Component*>{&dynamicsBox, &colorBox, &cabinetBox, &crushTypeBox, &crushFilterBox,
                                                 &fxModeBox, &fxTypeBox, &monoBass, &noteToggle})
        addChildComponent (c);
    for (int i = 0; i < 7; ++i)
    {
        // The index is captured by value, since the loop variable is gone by the time a knob
        // moves.
        knobs[(size_t)i].onChange = [this, i] (float v) { knobChanged (i, v); };
        addChildComponent (knobs[(size_t)i]);
    }
}

// The pointer leads into settings and is looked up afresh for each use, because replacing the
// settings or moving blocks changes what it refers to. Null means that no block is selected.
ChainSlot* ChainPanel::selectedSlot() noexcept
{
    return selected >= 0 && selected < settings.slotCount ? &settings.slots[selected] : nullptr;
}

// Does nothing while updateEditor is filling the controls or when no block is selected. The change
// is written first, so that both the refilled editor and the onChange listener see the new slot.
template <typename Change> void ChainPanel::editSelected (Change change, bool refreshEditor)
{
    auto* slot = selectedSlot();
    if (updating || slot == nullptr)
        return;
    change (*slot);
    if (refreshEditor)
        updateEditor();
    settingsChanged();
}

void ChainPanel::knobChanged (int knob, float value)
{
    // A knob's position is not its place in the slot: updateEditor fills knobValueIndex from the
    // block's specs. If knob 2 maps to 7, turning it writes values[7]. The clamp keeps the index
    // within 0 to 11.
    editSelected ([&] (ChainSlot& s) { s.values[juce::jlimit (0, 11, knobValueIndex[(size_t)knob])] = value; }, false);
    // One knob's text can depend on another's value, as a reverb's Decay does on size and tone, so
    // they are all redrawn.
    for (auto& k : knobs)
        k.repaint();
}

void ChainPanel::setSettings (const MasterSettings& newSettings)
{
    settings = newSettings;
    settings.slotCount = juce::jlimit (0, 8, settings.slotCount);
    // Keeps the selection where it can. With 3 blocks, a selection of 5 becomes 2 and -1 becomes
    // 0; with no blocks it is -1.
    selected = settings.slotCount > 0 ? juce::jlimit (0, settings.slotCount - 1, selected) : -1;
    updateEditor();
}

// The last step of an edit: settings must already hold the new value, because the listener is
// handed a reference to it.
void ChainPanel::settingsChanged()
{
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    repaint();
    if (onChange)
        onChange (settings);
}

void ChainPanel::selectBlock (int index)
{
    selected = index >= 0 && index < settings.slotCount ? index : -1;
    updateEditor();
}

void ChainPanel::setLufsTarget (float target)
{
    settings.lufsTarget = target;
    settingsChanged();
}

void ChainPanel::setImagerSettings (const ImagerSettings& imager)
{
    settings.imager = imager;
    settingsChanged();
}

// Looks for a Limiter from the end of the chain, so with two of them the later one is pushed.
// Without one it appends a new block, and with 8 blocks already there it returns false and changes
// nothing.
bool ChainPanel::pushLimiter (float db)
{
    int index = -1;
    for (int i = settings.slotCount - 1; i >= 0 && index < 0; --i)
        if (settings.slots[i].kind == 4)
            index = i;
    if (index < 0)
    {
        if (settings.slotCount >= 8)
            return false;
        // The old count is the new block's index: with 3 blocks, index is 3 and slotCount becomes
        // 4.
        index = settings.slotCount++;
        settings.slots[index] = makeChainSlot (4);
    }
    auto& limiter = settings.slots[index];
    // The push stays within 0 to 18: 15 plus 6 gives 18. The result is still true when the limit
    // cuts the step short.
    limiter.values[0] = juce::jlimit (0.0f, 18.0f, limiter.values[0] + db);
    // Both the block and the whole chain are switched on, since either being off would leave the
    // push without effect.
    limiter.on = true;
    settings.on = true;
    selected = index;
    updateEditor();
    settingsChanged();
    return true;
}

void ChainPanel::turnOff()
{
    // An already disabled chain returns early, so onChange is not called for nothing.
    if (!settings.on)
        return;
    settings.on = false;
    updateEditor();
    settingsChanged();
}

void ChainPanel::updateEditor()
{
    // The earlier flag is put back at the end rather than set to false, so a call made during
    // another update does not lift the guard too soon.
    const bool wasUpdating = updating;
    updating = true;
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");

    const auto* slot = selectedSlot();
    // With no block selected the spec list is empty, which hides all seven knobs.
    const auto specs = slot != nullptr ? chainKnobSpecs (*slot) : std::vector<ChainKnobSpec>();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        knob.setVisible (i < specs.size());
        if (i >= specs.size())
            continue;
        const auto& spec = specs[i];
        knobValueIndex[i] = spec.valueIndex;
        knob.setCaption (spec.label);
        knob.setTooltip (spec.help + " Double-click puts it back.");
        // juce::jlimit needs its lower limit not to exceed the upper. A spec with minimum 20 and
        // maximum 10 gets hi = 20, and its reset value is pulled into that range. An interval of 0
        // or less becomes 0.1.
        const float hi = juce::jmax (spec.minimum, spec.maximum);
        knob.setRange (spec.minimum, hi, juce::jlimit (spec.minimum, hi, spec.resetValue),
                       spec.interval > 0.0f ? spec.interval : 0.1f);
        knob.textFromValue = spec.formatValue;
        // A reverb's Decay reads the block as it is now: its size and tone move the time.
        if (slot->kind == 5 && spec.label == "Decay")
            knob.textFromValue = [this] (float v)
            {
                // Looks the slot up when the text is drawn instead of capturing the pointer from
                // this call, which could refer to another block by then.
                const auto* now = selectedSlot();
                return now != nullptr ? chainReverbDecayText (*now, v) : juce::String();
            };
        knob.setValue (slot->values[spec.valueIndex], false);
    }

    // A kind of -1 matches none of the tests below, so an empty selection hides the mode controls
    // by the same path.
    const int kind = slot != nullptr ? slot->kind : -1;
    dynamicsBox.setVisible (kind == 1);
    if (kind == 1)
        dynamicsBox.setSelectedId (slot->dynamicsMode() + 1, juce::dontSendNotification);
    monoBass.setVisible (kind == 3);
    monoBass.setToggleState (kind == 3 && slot->values[1] > 0.5f, juce::dontSendNotification);

    const int colorMode = kind == 2 ? roundedClamp (slot->values[0], 0, 3) : -1;
    colorBox.setVisible (kind == 2);
    cabinetBox.setVisible (colorMode == 0);
    crushTypeBox.setVisible (colorMode == 3);
    crushFilterBox.setVisible (colorMode == 3);
    // The cabinet and the crush filter share values[6], and at most one of their boxes is visible.
    // A stored 3 selects ID 4 in both: "2x12" for the amp, "High after" for the crush.
    if (kind == 2)
    {
        colorBox.setSelectedId (colorMode + 1, juce::dontSendNotification);
        cabinetBox.setSelectedId (roundedClamp (slot->values[6], 0, 4) + 1, juce::dontSendNotification);
        crushTypeBox.setSelectedId (roundedClamp (slot->values[5], 0, 5) + 1, juce::dontSendNotification);
        crushFilterBox.setSelectedId (roundedClamp (slot->values[6], 0, 4) + 1, juce::dontSendNotification);
    }

    const int fx = kind == 5 ? roundedClamp (slot->values[0], 0, 2) : -1;
    fxModeBox.setVisible (kind == 5);
    fxTypeBox.setVisible (kind == 5);
    noteToggle.setVisible (fx == 1 || fx == 2);
    if (kind == 5)
    {
        static const std::initializer_list<const char*> types[] = {{"Room", "Hall", "Plate", "Spring"},
                                                                   {"Stereo", "Ping-Pong", "Tape", "Grain"},
                                                                   {"Chorus", "Flanger", "Vibrato"}};
        fxModeBox.setSelectedId (fx + 1, juce::dontSendNotification);
        // The type list depends on the mode, so it is rebuilt before the selection is set. Chorus
        // has three types, hence its upper limit of 2 where the others have 3.
        fxTypeBox.clear (juce::dontSendNotification);
        int id = 1;
        for (auto* t : types[fx])
            fxTypeBox.addItem (t, id++);
        fxTypeBox.setSelectedId (roundedClamp (slot->values[1], 0, fx == 2 ? 2 : 3) + 1, juce::dontSendNotification);
        noteToggle.setToggleState (slot->values[10] > 0.5f, juce::dontSendNotification);
    }

    // JUCE calls resized only when the size changes, but here the set of visible controls may have
    // changed, so the layout is run by hand.
    resized();
    repaint();
    updating = wasUpdating;
}
