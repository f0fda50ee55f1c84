#include "window/master/chain-panel.h"

#include "master/chain-knobs.h"
#include "ui/accent-colours.h"
#include "ui/knob-hand.h"
#include "ui/row-placer.h"
#include "ui/widget-style.h"

namespace
{
constexpr int blockStep = 124, blockWidth = 104;
constexpr int spectrumAccent = 2;

void styleButton (juce::TextButton& b, bool toggles)
{
    applyToolButtonTextColours (b);
    b.setClickingTogglesState (toggles);
}

void fillBox (juce::ComboBox& box, std::initializer_list<const char*> items, const char* tip)
{
    int id = 1;
    for (auto* item : items)
        box.addItem (item, id++);
    box.setTooltip (tip);
}

int roundedClamp (float v, int lo, int hi)
{
    return juce::jlimit (lo, hi, (int)std::lround (v));
}

// Shows the menu; the chosen item goes on to the panel while it still exists.
void showMenuFor (ChainPanel& panel, juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                  std::function<void (ChainPanel&, int)> chosen)
{
    juce::WeakReference<ChainPanel> safe (&panel);
    menu.showMenuAsync (options,
                        [safe, chosen = std::move (chosen)] (int id)
                        {
                            if (auto* p = safe.get())
                                chosen (*p, id);
                        });
}

// Asks for a name over the panel; one confirmed goes on to the panel while it still exists.
void askForName (ChainPanel& panel, const juce::String& title, const juce::String& message,
                 const juce::String& startName, const juce::String& confirm,
                 std::function<void (ChainPanel&, const juce::String&)> named)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &panel);
    window->addTextEditor ("name", startName);
    window->addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::WeakReference<ChainPanel> safe (&panel);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, window, named = std::move (named)] (int result)
                                 {
                                     if (auto* p = safe.get(); p != nullptr && result == 1)
                                         named (*p, window->getTextEditorContents ("name"));
                                 }),
                             true);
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
        if (saveClickEaten)
        {
            saveClickEaten = false;
            return;
        }
        showSaveDialog();
    };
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

    for (auto* c :
         std::initializer_list<juce::Component*>{&dynamicsBox, &colorBox, &cabinetBox, &crushTypeBox, &crushFilterBox,
                                                 &fxModeBox, &fxTypeBox, &monoBass, &noteToggle})
        addChildComponent (c);
    for (int i = 0; i < 7; ++i)
    {
        knobs[(size_t)i].onChange = [this, i] (float v) { knobChanged (i, v); };
        addChildComponent (knobs[(size_t)i]);
    }
}

ChainSlot* ChainPanel::selectedSlot() noexcept
{
    return selected >= 0 && selected < settings.slotCount ? &settings.slots[selected] : nullptr;
}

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
    editSelected ([&] (ChainSlot& s) { s.values[juce::jlimit (0, 11, knobValueIndex[(size_t)knob])] = value; }, false);
    for (auto& k : knobs)
        k.repaint();
}

void ChainPanel::setSettings (const MasterSettings& newSettings)
{
    settings = newSettings;
    settings.slotCount = juce::jlimit (0, 8, settings.slotCount);
    selected = settings.slotCount > 0 ? juce::jlimit (0, settings.slotCount - 1, selected) : -1;
    updateEditor();
}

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
        index = settings.slotCount++;
        settings.slots[index] = makeChainSlot (4);
    }
    auto& limiter = settings.slots[index];
    limiter.values[0] = juce::jlimit (0.0f, 18.0f, limiter.values[0] + db);
    limiter.on = true;
    settings.on = true;
    selected = index;
    updateEditor();
    settingsChanged();
    return true;
}

void ChainPanel::turnOff()
{
    if (!settings.on)
        return;
    settings.on = false;
    updateEditor();
    settingsChanged();
}

void ChainPanel::updateEditor()
{
    const bool wasUpdating = updating;
    updating = true;
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");

    const auto* slot = selectedSlot();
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
        const float hi = juce::jmax (spec.minimum, spec.maximum);
        knob.setRange (spec.minimum, hi, juce::jlimit (spec.minimum, hi, spec.resetValue),
                       spec.interval > 0.0f ? spec.interval : 0.1f);
        knob.textFromValue = spec.formatValue;
        // A reverb's Decay reads the block as it is now: its size and tone move the time.
        if (slot->kind == 5 && spec.label == "Decay")
            knob.textFromValue = [this] (float v)
            {
                const auto* now = selectedSlot();
                return now != nullptr ? chainReverbDecayText (*now, v) : juce::String();
            };
        knob.setValue (slot->values[spec.valueIndex], false);
    }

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
        fxTypeBox.clear (juce::dontSendNotification);
        int id = 1;
        for (auto* t : types[fx])
            fxTypeBox.addItem (t, id++);
        fxTypeBox.setSelectedId (roundedClamp (slot->values[1], 0, fx == 2 ? 2 : 3) + 1, juce::dontSendNotification);
        noteToggle.setToggleState (slot->values[10] > 0.5f, juce::dontSendNotification);
    }

    resized();
    repaint();
    updating = wasUpdating;
}

juce::Rectangle<int> ChainPanel::blockBounds (int index) const
{
    return {stripBounds.getX() + blockStep * index, stripBounds.getY(), blockWidth, stripBounds.getHeight()};
}

int ChainPanel::blockAt (juce::Point<int> p) const
{
    for (int i = 0; i < settings.slotCount; ++i)
        if (blockBounds (i).contains (p))
            return i;
    return -1;
}

int ChainPanel::dropIndexAt (int x) const
{
    if (settings.slotCount <= 1)
        return 0;
    for (int i = 0; i < settings.slotCount; ++i)
        if (stripBounds.getX() + blockWidth / 2 + blockStep * i > x)
            return i;
    return settings.slotCount - 1;
}

void ChainPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int R = juce::jmax (0, H - 12), C = juce::jmax (0, W - 16), right = 8 + C;
    const int T = juce::jmin (R, 26);
    RowPlacer row{8, right, 6, T};
    row.placeWithin (onButton, 48, 8);
    row.placeWithin (addButton, 70, 8);
    row.placeWithin (presetBox, 150, 4);
    row.placeWithin (saveButton, 30, 0);

    int y = 6 + T;
    const int bottom = 6 + R;
    auto takeHeight = [&] (int wanted)
    {
        const int h = juce::jmax (0, juce::jmin (wanted, bottom - y));
        y += h;
        return h;
    };
    takeHeight (8);
    const int stripY = y;
    stripBounds = {8, stripY, C, takeHeight (36)};
    takeHeight (10);
    const int E = y, A = juce::jmax (0, bottom - y);
    hintBounds = {8, E, C, A};
    meterBounds = {};

    const auto* slot = selectedSlot();
    int knobX = 8, knobRight = right;
    if (slot != nullptr)
    {
        const int column = juce::jmin (110, C);
        knobX = juce::jmin (right, 8 + column + juce::jmin (8, C - column));
        int rowY = E;
        int rows[3];
        for (int r = 0; r < 3; ++r)
        {
            const int h = juce::jmax (0, juce::jmin (24, E + A - rowY));
            rows[r] = rowY;
            rowY += h + juce::jmax (0, juce::jmin (6, E + A - rowY - h));
        }
        const int rowH = juce::jmin (A, 24);
        const int w106 = juce::jmin (106, column);
        switch (slot->kind)
        {
        case 1:
            dynamicsBox.setBounds (8, rows[0], w106, rowH);
            break;
        case 2:
            colorBox.setBounds (8, rows[0], w106, rowH);
            cabinetBox.setBounds (8, rows[1], w106, rowH);
            crushTypeBox.setBounds (8, rows[1], w106, rowH);
            crushFilterBox.setBounds (8, rows[2], w106, rowH);
            break;
        case 3:
            monoBass.setBounds (8, rows[0], juce::jmin (100, column), rowH);
            break;
        case 4:
        {
            const int m = juce::jmin (12, knobRight - knobX);
            meterBounds = {knobRight - m, E, m, A};
            knobRight -= m;
            break;
        }
        case 5:
            fxModeBox.setBounds (8, rows[0], w106, rowH);
            fxTypeBox.setBounds (8, rows[1], w106, rowH);
            noteToggle.setBounds (8, rows[2], juce::jmin (60, column), rowH);
            break;
        default:
            break;
        }
    }

    int visible = 0;
    for (auto& k : knobs)
        visible += k.isVisible() ? 1 : 0;
    if (visible > 0)
    {
        const int w = juce::jmin ((knobRight - knobX) / visible, 78);
        int kx = knobX;
        for (auto& k : knobs)
            if (k.isVisible())
            {
                k.setBounds (kx, E, juce::jmax (0, w), juce::jmin (A, 96));
                kx += w;
            }
    }
}

void ChainPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (13.0f);
    if (settings.slotCount == 0)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText ("Add a block: EQ, Dynamics, Color, Width, or Limiter. They run left to right on the whole mix.",
                    stripBounds, juce::Justification::centredLeft, true);
        return;
    }
    const auto accent = Accents::get (spectrumAccent);
    for (int i = 0; i < settings.slotCount; ++i)
    {
        const auto& slot = settings.slots[i];
        const auto b = blockBounds (i).toFloat();
        const bool isSelected = i == selected;
        g.setColour (juce::Colour (isSelected ? 0xff2a2f36 : 0xff16191c));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (juce::Colour (isSelected ? 0xffe7e9ea : 0xff22282a));
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, 103.0f, juce::jmax (b.getHeight() - 1.0f, 0.0f), 4.0f,
                                isSelected ? 1.4f : 1.0f);
        const float midY = b.getY() + b.getHeight() / 2.0f;
        g.setColour (settings.on && slot.on ? accent : juce::Colour (0xff9197a1).withAlpha ((juce::uint8)0x66));
        g.fillEllipse (b.getX() + 7.0f, midY - 4.0f, 8.0f, 8.0f);
        g.setColour (slot.on ? juce::Colour (0xffe7e9ea) : juce::Colour (0xff9197a1).withAlpha ((juce::uint8)0x99));
        g.drawText (juce::String (i + 1) + "  " + chainBlockName (slot),
                    juce::Rectangle<float> (b.getX() + 22.0f, b.getY(), 82.0f, b.getHeight()),
                    juce::Justification::centredLeft, true);
        if (i + 1 < settings.slotCount)
        {
            juce::Path arrow;
            arrow.addTriangle (b.getX() + 112.0f, midY - 4.0f, b.getX() + 112.0f, midY + 4.0f, b.getX() + 118.0f, midY);
            g.setColour (juce::Colour (0xff9197a1));
            g.fillPath (arrow);
        }
    }
    if (dragging && dropTarget >= 0)
    {
        const int x = dragSource < dropTarget ? stripBounds.getX() + blockStep * dropTarget + 106
                                              : stripBounds.getX() + blockStep * dropTarget - 3;
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillRect (x, stripBounds.getY() - 2, 3, stripBounds.getHeight() + 4);
    }
    if (selected < 0)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText ("Click a block to set it. Drag it to move it; right-click to turn it off or remove it.",
                    juce::Rectangle<int> (8, hintBounds.getY(), hintBounds.getWidth(), 24),
                    juce::Justification::centredLeft, true);
    }
    if (!meterBounds.isEmpty())
    {
        g.setColour (juce::Colour (0xff0d0f10));
        g.fillRect (meterBounds);
        const float f = juce::jlimit (0.0f, 1.0f, shownReduction / 12.0f);
        g.setColour (juce::Colour (0xffe8913a));
        g.fillRect (meterBounds.toFloat().withHeight ((float)meterBounds.getHeight() * f));
        g.setColour (juce::Colour (0xff22282a));
        g.drawRect (meterBounds, 1);
    }
}

void ChainPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &saveButton)
    {
        // The menu that a right press opens may take that press's release, and with it the
        // button's click: a left press starts clean.
        saveClickEaten = e.mods.isPopupMenu();
        if (saveClickEaten)
            showSavedPresetsMenu();
        return;
    }
    if (e.eventComponent != this)
        return;
    const int index = blockAt (e.getPosition());
    dragSource = dropTarget = -1;
    dragging = false;
    if (index < 0)
        return;
    if (e.mods.isPopupMenu())
    {
        selected = index;
        updateEditor();
        showBlockMenu (index);
    }
    else if (e.x - blockBounds (index).getX() < 20)
    {
        settings.slots[index].on = !settings.slots[index].on;
        settingsChanged();
    }
    else
    {
        dragSource = index;
        selected = index;
        updateEditor();
    }
}

void ChainPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || dragSource < 0)
        return;
    if (!dragging && juce::roundToInt (e.getDistanceFromDragStart()) < 6)
        return;
    dragging = true;
    dropTarget = dropIndexAt (e.x);
    setMouseCursor (KnobHand::closedHand());
    repaint (stripBounds.expanded (4));
}

void ChainPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (dragging && dragSource >= 0 && dropTarget != dragSource)
    {
        settings.moveSlot (dragSource, dropTarget);
        selected = dropTarget >= 0 && dropTarget < settings.slotCount ? dropTarget : -1;
        updateEditor();
        settingsChanged();
    }
    dragSource = dropTarget = -1;
    dragging = false;
    repaint();
}

void ChainPanel::visibilityChanged()
{
    if (isShowing())
        startTimer (50);
    else
        stopTimer();
}

void ChainPanel::timerCallback()
{
    const float r = chain != nullptr ? chain->gainReduction.load() : 0.0f;
    if (std::abs (r - shownReduction) > 0.05f)
    {
        shownReduction = r;
        repaint (meterBounds);
    }
}

void ChainPanel::showBlockMenu (int index)
{
    juce::PopupMenu menu;
    menu.addItem (1, settings.slots[index].on ? "Turn off" : "Turn on");
    menu.addItem (2, "Move earlier", index > 0);
    menu.addItem (3, "Move later", index + 1 < settings.slotCount);
    menu.addSeparator();
    menu.addItem (4, "Remove");
    showMenuFor (*this, menu, juce::PopupMenu::Options().withMousePosition(),
                 [index] (ChainPanel& panel, int id) { panel.applyBlockMenu (index, id); });
}

void ChainPanel::applyBlockMenu (int i, int id)
{
    if (id < 1 || id > 4 || i < 0 || i >= settings.slotCount)
        return;
    if (id == 1)
        settings.slots[i].on = !settings.slots[i].on;
    else if (id == 2 && i > 0)
    {
        settings.moveSlot (i, i - 1);
        selected = i - 1;
    }
    else if (id == 3 && i + 1 < settings.slotCount)
    {
        settings.moveSlot (i, i + 1);
        selected = i + 1;
    }
    else if (id == 4)
    {
        std::copy (settings.slots + i + 1, settings.slots + settings.slotCount, settings.slots + i);
        settings.slots[--settings.slotCount] = ChainSlot();
        selected = settings.slotCount > 0 ? juce::jmin (i, settings.slotCount - 1) : -1;
    }
    updateEditor();
    settingsChanged();
}

void ChainPanel::showAddMenu()
{
    const bool room = settings.slotCount < 8;
    juce::PopupMenu menu;
    menu.addItem (1, "EQ", room);
    menu.addItem (2, "Width", room);
    menu.addSectionHeader ("Dynamics");
    menu.addItem (10, "Compressor", room);
    menu.addItem (11, "Multiband", room);
    menu.addItem (12, "De-esser", room);
    menu.addItem (13, "Gate", room);
    menu.addItem (14, "Limiter", room);
    menu.addSectionHeader ("FX");
    menu.addItem (20, "Reverb", room);
    menu.addItem (21, "Delay", room);
    menu.addItem (22, "Chorus", room);
    menu.addSectionHeader ("Color");
    menu.addItem (30, "Amp", room);
    menu.addItem (31, "Tape", room);
    menu.addItem (32, "Exciter", room);
    menu.addItem (33, "Crush", room);
    showMenuFor (*this, menu, juce::PopupMenu::Options().withTargetComponent (&addButton),
                 [] (ChainPanel& panel, int id) { panel.addBlock (id); });
}

void ChainPanel::addBlock (int id)
{
    ChainSlot slot;
    if (id == 1)
        slot = makeChainSlot (0);
    else if (id == 2)
        slot = makeChainSlot (3);
    else if (id >= 10 && id <= 13)
    {
        slot.kind = 1;
        slot.setDynamicsMode (id - 10);
    }
    else if (id == 14)
        slot = makeChainSlot (4);
    else if (id >= 20 && id <= 22)
    {
        slot.kind = 5;
        slot.setFxMode (id - 20);
    }
    else if (id >= 30 && id <= 33)
    {
        slot.kind = 2;
        slot.setColorMode (id - 30);
    }
    else
        return;
    if (settings.slotCount >= 8)
        return;
    slot.on = true;
    settings.slots[settings.slotCount] = slot;
    selected = settings.slotCount++;
    settings.on = true;
    updateEditor();
    settingsChanged();
}

void ChainPanel::refreshPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    int id = 1;
    for (const auto& p : masterChainPresets())
        presetBox.addItem (p.name, id++);
    const auto saved = loadPresets();
    if (saved.empty())
        return;
    presetBox.addSeparator();
    presetBox.addSectionHeading ("Saved");
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i].name.isNotEmpty())
            presetBox.addItem (saved[i].name, 1000 + (int)i);
}

void ChainPanel::applyPreset()
{
    if (updating)
        return;
    const int id = presetBox.getSelectedId();
    const auto imager = settings.imager;
    bool applied = false;
    if (id >= 1 && id <= 6)
    {
        settings = masterChainPresets()[(size_t)(id - 1)].settings;
        applied = true;
    }
    else if (id >= 1000)
    {
        const auto saved = loadPresets();
        if ((size_t)(id - 1000) < saved.size())
        {
            settings = parseMasterSettings (saved[(size_t)(id - 1000)].text);
            applied = true;
        }
    }
    if (applied)
    {
        settings.imager = imager;
        selected = settings.slotCount > 0 ? 0 : -1;
        updateEditor();
        settingsChanged();
    }
    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void ChainPanel::showSaveDialog()
{
    if (settings.slotCount < 1)
        return;
    askForName (*this, "Save preset", "A name for this chain. The same name saves over the old one.", "My chain",
                "Save", [] (ChainPanel& panel, const juce::String& name) { panel.savePreset (name); });
}

void ChainPanel::savePreset (const juce::String& typed)
{
    const auto name = cleanPresetName (typed);
    if (name.isEmpty())
        return;
    auto saved = loadPresets();
    const auto text = writeMasterChain (settings);
    bool matched = false;
    for (auto& p : saved)
        if (p.name == name)
        {
            p.text = text;
            matched = true;
        }
    if (!matched)
        saved.push_back ({name, text});
    savePresets (saved);
    refreshPresetBox();
}

void ChainPanel::showSavedPresetsMenu()
{
    const auto saved = loadPresets();
    juce::PopupMenu menu;
    if (saved.empty())
        menu.addItem (1, "No saved presets yet", false);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        const int base = 10 * (int)i;
        juce::PopupMenu sub;
        sub.addItem (101 + base, "Rename...");
        sub.addItem (102 + base, "Move up", i > 0);
        sub.addItem (103 + base, "Move down", i + 1 < saved.size());
        sub.addSeparator();
        sub.addItem (104 + base, "Delete");
        menu.addSubMenu (saved[i].name, sub);
    }
    showMenuFor (*this, menu, juce::PopupMenu::Options().withTargetComponent (&saveButton),
                 [] (ChainPanel& panel, int id) { panel.applySavedPresetsMenu (id); });
}

void ChainPanel::applySavedPresetsMenu (int id)
{
    if (id <= 100)
        return;
    const int i = (id - 101) / 10, action = (id - 101) % 10;
    auto saved = loadPresets();
    if (i >= (int)saved.size())
        return;
    if (action == 0)
    {
        askForName (*this, "Rename preset", {}, saved[(size_t)i].name, "Rename",
                    [i] (ChainPanel& panel, const juce::String& name) { panel.renamePreset (i, name); });
        return;
    }
    if (action == 1 && i > 0)
        std::swap (saved[(size_t)i], saved[(size_t)i - 1]);
    else if (action == 2 && i + 1 < (int)saved.size())
        std::swap (saved[(size_t)i], saved[(size_t)i + 1]);
    else if (action == 3)
        saved.erase (saved.begin() + i);
    else
        return;
    savePresets (saved);
    refreshPresetBox();
}

void ChainPanel::renamePreset (int index, const juce::String& typed)
{
    const auto name = cleanPresetName (typed);
    if (name.isEmpty())
        return;
    auto saved = loadPresets();
    if (index < 0 || index >= (int)saved.size())
        return;
    saved[(size_t)index].name = name;
    savePresets (saved);
    refreshPresetBox();
}
