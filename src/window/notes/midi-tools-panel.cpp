/*
 * Edits one MidiFxSettings through five tabs of MIDI tools and hosts two outside panels among
 * them. A user's edit goes into settings, then changed() refills the controls and hands the whole
 * struct to onChange; setSettings() refills them without that call, so an update from outside is
 * not sent back. selectTab() decides what shows and resized() places it. In scale learning,
 * learnNote() marks notes in shared atomic words and takeLearnedNotes() turns them into the custom
 * scale.
 */
#include "window/notes/midi-tools-panel.h"

#include "ui/widget-style.h"
#include "window/notes/tool-look.h"

namespace
{
// The position here is the tab number that selectTab() switches on, and resized() gives number 3 a
// wider button, so a new order must change there too.
const char* tabNames[5] = {"Arp", "Chord", "Scale", "Note Grabber", "Map"};
const char* tabTips[5] = {"Arpeggio. Up, down, octaves, fifths, random, or a pattern you draw.",
                          "Chord. Each key you press plays a whole chord.",
                          "Scale. Every key you play lands inside the key and scale you pick.",
                          "Note Grabber. Drop a melodic sample to read its notes, key, and scale, then send them to "
                          "the piano roll or save them as MIDI.",
                          "Map. Link MIDI knobs, faders, and keys to any knob or slider on screen."};

// Cuts a width off at the right edge and keeps sizes from going negative: x 420 and width 58
// against an edge of 452 gives 32, and x past the edge gives 0.
juce::Rectangle<int> cut (int x, int y, int w, int h, int right)
{
    return {x, y, std::max (0, std::min (w, right - x)), std::max (0, h)};
}
} // namespace

MidiToolsPanel::MidiToolsPanel()
{
    setOpaque (true);
    for (int i = 0; i < 5; ++i)
    {
        auto& b = tabButtons[(size_t)i];
        b.setButtonText (tabNames[i]);
        b.setTooltip (tabTips[i]);
        applyToolButtonColours (b, false);
        b.onClick = [this, i] { selectTab (i); };
        addAndMakeVisible (b);
    }

    keysTargetBox.addItem ("Keys play Synth", 1);
    keysTargetBox.addItem ("Keys play Sampler", 2);
    keysTargetBox.setTooltip ("Which instrument a MIDI keyboard plays. Chord and Scale work on either.");
    keysTargetBox.onChange = [this]
    {
        if (!updating && onKeysTarget)
            onKeysTarget (keysTargetBox.getSelectedId() - 1);
    };
    applyToolComboBoxStyle (keysTargetBox);
    addChildComponent (keysTargetBox);

    // Wires a combo box: apply stores the choice in settings, then changed() reports it. The
    // handler outlives this constructor, so apply is copied into it, while box can be a reference
    // because the boxes passed are members.
    auto addBox = [this] (juce::ComboBox& box, const char* tip, std::function<void (int)> apply)
    {
        box.setTooltip (tip);
        applyToolComboBoxStyle (box);
        box.onChange = [this, &box, apply]
        {
            if (updating)
                return;
            apply (box.getSelectedId());
            changed();
        };
        addChildComponent (box);
    };

    chordOnButton.setTooltip ("Turn Chord on or off.");
    applyToolButtonColours (chordOnButton, true);
    chordOnButton.onClick = [this]
    {
        settings.chordOn = chordOnButton.getToggleState();
        changed();
    };
    addChildComponent (chordOnButton);
    // ComboBox keeps id 0 for no selection, so the ids are the index plus 1.
    for (int i = 0; i < chordCount; ++i)
        chordBox.addItem (chordTableName (i), i + 1);
    addBox (chordBox,
            "The chord each key plays. In Scale and In Scale 7th stack thirds inside the Scale, so every chord stays "
            "in key.",
            [this] (int id)
            {
                // The clamp turns id 0, no selection, into entry 0. Picking a chord also switches
                // Chord on, while the inversion, octave and voicing boxes leave the switch alone.
                settings.chord = juce::jlimit (0, 17, id - 1);
                settings.chordOn = true;
            });
    inversionBox.addItemList ({"Root position", "1st inversion", "2nd inversion", "3rd inversion"}, 1);
    addBox (inversionBox, "Lifts the lowest notes up an octave, one at a time.",
            [this] (int id) { settings.inversion = juce::jlimit (0, 3, id - 1); });
    // Ids run from 1 for -2 octaves to 5 for +2, so the handler and syncControls() shift by 3.
    for (int o = -2; o <= 2; ++o)
        octaveBox.addItem ("Octave " + (o > 0 ? "+" + juce::String (o) : juce::String (o)), o + 3);
    addBox (octaveBox, "Moves every key you play up or down by octaves, while Chord or Scale is on.",
            [this] (int id) { settings.octave = juce::jlimit (-2, 2, id - 3); });
    voicingBox.addItemList ({"Close", "Open", "Wide"}, 1);
    addBox (voicingBox,
            "Close keeps the chord tight. Open lifts the second note an octave. Wide drops the bottom note an octave.",
            [this] (int id) { settings.voicing = juce::jlimit (0, 2, id - 1); });

    scaleOnButton.setTooltip ("Turn Scale on or off.");
    applyToolButtonColours (scaleOnButton, true);
    scaleOnButton.onClick = [this]
    {
        settings.scaleOn = scaleOnButton.getToggleState();
        changed();
    };
    addChildComponent (scaleOnButton);
    for (int i = 0; i < 12; ++i)
        keyBox.addItem (pitchClassName (i), i + 1);
    addBox (keyBox, "The key. The scale starts on this note.",
            [this] (int id) { settings.key = juce::jlimit (0, 11, id - 1); });
    for (int i = 0; i < scaleCount; ++i)
        scaleBox.addItem (getScaleInfo (i).name, i + 1);
    addBox (scaleBox,
            "The scale or mode. Custom uses the notes you light below, or the notes you play while Learn is on.",
            [this] (int id) { settings.scale = juce::jlimit (0, 13, id - 1); });
    outOfScaleBox.addItemList ({"Nearest note", "Next note up", "Next note down", "Leave it out"}, 1);
    addBox (outOfScaleBox,
            "What happens to a key outside the scale: it moves to the nearest note, up, down, or makes no sound.",
            [this] (int id) { settings.outOfScale = juce::jlimit (0, 3, id - 1); });

    for (int i = 0; i < 12; ++i)
    {
        auto& b = noteButtons[(size_t)i];
        b.setTooltip ("Light or clear this note of the scale. Changing a note switches the scale to Custom.");
        applyToolButtonColours (b, false);
        b.onClick = [this, i]
        {
            // Starts from the mask on show, so editing a preset keeps its other notes; it is read
            // before the scale becomes Custom. Bit i is i semitones above the key: with 0xab5
            // shown, button 1 gives 0xab7.
            settings.customMask = (shownMask() ^ (1 << i)) & 0xfff;
            settings.scale = customScaleIndex;
            settings.scaleOn = true;
            changed();
        };
        addChildComponent (b);
    }
    learnButton.setTooltip ("Play the notes of your own scale on any keyboard. Each note you play is added to Custom. "
                            "Click again to stop.");
    applyToolButtonColours (learnButton, true);
    learnButton.onClick = [this] { setLearn (learnButton.getToggleState()); };
    addChildComponent (learnButton);

    mapButton.setTooltip ("Light every knob and slider. Click one, then move a knob, fader, or key on your MIDI device "
                          "to link them. Right-click a lit control to unlink it. Click Map again, or press Escape, to "
                          "finish.");
    applyToolButtonColours (mapButton, true);
    mapButton.onClick = [this]
    {
        if (onMapMode)
            onMapMode (mapButton.getToggleState());
    };
    addChildComponent (mapButton);
    unmapButton.setTooltip ("Remove every MIDI link.");
    applyToolButtonColours (unmapButton, false);
    unmapButton.onClick = [this]
    {
        if (onUnmapAll)
            onUnmapAll();
    };
    addChildComponent (unmapButton);
    recordArpButton.setTooltip ("On: when the piano roll records, it writes every note the arpeggio plays. Off: it "
                                "writes only the keys you hold down, and the arp plays over them.");
    applyToolButtonColours (recordArpButton, true);
    recordArpButton.onClick = [this]
    {
        if (onRecordArpNotes)
            onRecordArpNotes (recordArpButton.getToggleState());
    };
    addChildComponent (recordArpButton);
    styleToolLabel (mapLabel, 12.5f, false);
    mapLabel.setJustificationType (juce::Justification::topLeft);
    addChildComponent (mapLabel);

    syncControls();
    selectTab (0);
}

MidiToolsPanel::~MidiToolsPanel()
{
    stopTimer();
}

void MidiToolsPanel::setSettings (const MidiFxSettings& s)
{
    settings = s;
    syncControls();
}

void MidiToolsPanel::setKeysTarget (int target)
{
    const juce::ScopedValueSetter<bool> quiet (updating, true);
    keysTargetBox.setSelectedId (target == 1 ? 2 : 1, juce::dontSendNotification);
}

void MidiToolsPanel::setRecordArpNotes (bool on)
{
    recordArpButton.setToggleState (on, juce::dontSendNotification);
}

void MidiToolsPanel::setArpPanel (juce::Component* panel)
{
    arpPanel = panel;
    // Added hidden; selectTab() then places it, shows it if its tab is up, and calls onTabChanged
    // though the tab is the same. A JUCE parent does not own its children, so the panel stays the
    // caller's.
    if (panel != nullptr)
        addChildComponent (panel);
    selectTab (tab);
}

void MidiToolsPanel::setNoteGrabberPanel (juce::Component* panel)
{
    noteGrabberPanel = panel;
    if (panel != nullptr)
        addChildComponent (panel);
    selectTab (tab);
}

void MidiToolsPanel::setMapLabelText (const juce::String& text)
{
    mapLabel.setText (text, juce::dontSendNotification);
}

void MidiToolsPanel::setMapButtonState (bool on)
{
    mapButton.setToggleState (on, juce::dontSendNotification);
}

int MidiToolsPanel::shownMask() const noexcept
{
    return settings.scaleMask();
}

void MidiToolsPanel::syncControls()
{
    const juce::ScopedValueSetter<bool> quiet (updating, true);
    chordOnButton.setToggleState (settings.chordOn, juce::dontSendNotification);
    chordOnButton.setButtonText (settings.chordOn ? "On" : "Off");
    chordBox.setSelectedId (settings.chord + 1, juce::dontSendNotification);
    inversionBox.setSelectedId (settings.inversion + 1, juce::dontSendNotification);
    octaveBox.setSelectedId (settings.octave + 3, juce::dontSendNotification);
    voicingBox.setSelectedId (settings.voicing + 1, juce::dontSendNotification);
    scaleOnButton.setToggleState (settings.scaleOn, juce::dontSendNotification);
    scaleOnButton.setButtonText (settings.scaleOn ? "On" : "Off");
    keyBox.setSelectedId (settings.key + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (settings.scale + 1, juce::dontSendNotification);
    outOfScaleBox.setSelectedId (settings.outOfScale + 1, juce::dontSendNotification);
    const int mask = shownMask();
    for (int i = 0; i < 12; ++i)
    {
        auto& b = noteButtons[(size_t)i];
        // Buttons stand for steps above the key, so a new key renames them and leaves the mask as
        // it is. With key 2, button 0 shows pitch class 2 and button 11 asks for 13, past the
        // octave.
        const auto name = pitchClassName (i + settings.key);
        if (b.getButtonText() != name)
            b.setButtonText (name);
        b.setToggleState (((mask >> i) & 1) != 0, juce::dontSendNotification);
    }
}

void MidiToolsPanel::changed()
{
    syncControls();
    if (onChange)
        onChange (settings);
}

// Either way the note words are emptied, so notes marked before a start don't count and notes not
// yet collected at a stop are lost. Starting switches to Custom at once, but the old custom notes
// stay until the first learned note replaces them.
void MidiToolsPanel::setLearn (bool on)
{
    learnOn = on;
    learnFlag.store (on);
    for (auto& word : learnNotes)
        word.exchange (0);
    if (on)
    {
        startTimer (50);
        learnMask = 0;
        settings.scale = customScaleIndex;
        settings.scaleOn = true;
    }
    else
        stopTimer();
    changed();
}

// Uses atomic operations alone, with no allocation, so it can run on a thread other than the
// collector's. A note is one bit in four 32-bit words: note 60 is word 1, bit 28. Repeats set the
// same bit again.
void MidiToolsPanel::learnNote (int note) noexcept
{
    if (note < 0 || note > 127 || !learnFlag.load())
        return;
    learnNotes[(size_t)(note >> 5)].fetch_or (1u << (note & 31));
}

void MidiToolsPanel::takeLearnedNotes()
{
    bool any = false;
    for (int w = 0; w < 4; ++w)
    {
        // Reads and clears in one operation, so a note marked meanwhile is kept for this pass or
        // the next.
        const auto bits = learnNotes[(size_t)w].exchange (0);
        for (int b = 0; b < 32; ++b)
        {
            const int note = w * 32 + b;
            if (((bits >> b) & 1) == 0 || note > 127 || !learnOn)
                continue;
            settings.scale = customScaleIndex;
            // Folds the note into a step above the key. The second modulo handles notes below it:
            // note 0 with key 2 gives -2, then 10. Steps are kept, not pitches, so changing the
            // key while learning moves the notes already learned.
            learnMask |= 1 << (((note - settings.key) % 12 + 12) % 12);
            settings.customMask = learnMask;
            any = true;
        }
    }
    if (any)
        changed();
}

// Out-of-range numbers are clamped to 0 to 4. Hosted panels may be unset, hence the tests. A
// repeat of the current tab still lays out and reports.
void MidiToolsPanel::selectTab (int index)
{
    tab = juce::jlimit (0, 4, index);
    for (int j = 0; j < 5; ++j)
        tabButtons[(size_t)j].setToggleState (j == tab, juce::dontSendNotification);
    if (arpPanel != nullptr)
        arpPanel->setVisible (tab == 0);
    recordArpButton.setVisible (tab == 0);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&chordOnButton, &chordBox, &inversionBox, &octaveBox, &voicingBox})
        c->setVisible (tab == 1);
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&scaleOnButton, &keyBox, &scaleBox, &outOfScaleBox, &learnButton})
        c->setVisible (tab == 2);
    for (auto& b : noteButtons)
        b.setVisible (tab == 2);
    if (noteGrabberPanel != nullptr)
        noteGrabberPanel->setVisible (tab == 3);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&mapButton, &unmapButton, &mapLabel})
        c->setVisible (tab == 4);
    resized();
    if (onTabChanged)
        onTabChanged();
}

void MidiToolsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (getWidth() > 16)
    {
        g.setColour (juce::Colour (0xff16181a));
        g.fillRect (8, 30, getWidth() - 16, 1);
    }
}

// Places the controls of all tabs, hidden ones too; their rows overlap because selectTab() shows
// one set at a time.
void MidiToolsPanel::resized()
{
    const int W = std::max (0, getWidth() - 16);
    const int H = std::max (0, getHeight());
    const int right = 8 + W;
    const int S = std::min (H, 32);
    int x = 8;
    for (int i = 0; i < 5; ++i)
    {
        const auto r = cut (x, 3, i == 3 ? 100 : 58, std::max (0, S - 6), right);
        tabButtons[(size_t)i].setBounds (r);
        // The gap closes up when the strip runs out, so x stays within the right edge. With room,
        // the tabs start at 8, 70, 132, 194 and 298.
        x = r.getRight() + std::min (4, std::max (0, right - r.getRight()));
    }
    // Held to the right edge at up to 132 pixels, and narrower when the tabs leave less, so it
    // doesn't cover the Map tab.
    const int arpWidth = std::max (0, std::min (132, right - x));
    recordArpButton.setBounds (right - arpWidth, 3, arpWidth, std::max (0, S - 6));
    keysTargetBox.setBounds ({});

    const juce::Rectangle<int> hosted (0, 32, getWidth(), std::max (0, H - 32));
    if (arpPanel != nullptr)
        arpPanel->setBounds (hosted);
    if (noteGrabberPanel != nullptr)
        noteGrabberPanel->setBounds (hosted);

    // With enough height this row runs from y 36 to 62; in a short panel the gap and the height
    // shrink towards zero.
    const int rowY = S + std::min (std::max (0, H - S), 4);
    const int rowH = std::max (0, std::min (26, H - rowY));
    // Lays items left to right; a null component is a gap of that width, and items past the right
    // edge get no width.
    auto lay = [&] (std::initializer_list<std::pair<juce::Component*, int>> items)
    {
        int at = 8;
        for (const auto& [c, w] : items)
        {
            if (c == nullptr)
            {
                at += w;
                continue;
            }
            const auto r = cut (at, rowY, w, rowH, right);
            c->setBounds (r);
            at = r.getRight();
        }
    };
    lay ({{&chordOnButton, 44},
          {nullptr, 8},
          {&chordBox, 130},
          {nullptr, 8},
          {&voicingBox, 90},
          {nullptr, 8},
          {&inversionBox, 130},
          {nullptr, 8},
          {&octaveBox, 110}});
    lay ({{&scaleOnButton, 44},
          {nullptr, 8},
          {&keyBox, 64},
          {nullptr, 6},
          {&scaleBox, 170},
          {nullptr, 6},
          {&outOfScaleBox, 140}});
    lay ({{&mapButton, 64}, {nullptr, 8}, {&unmapButton, 84}});

    const int row2Y = rowY + rowH + 8;
    const int row2H = std::max (0, std::min (28, H - row2Y));
    learnButton.setBounds (std::max (8, right - 60), row2Y, std::min (60, W), row2H);
    // Shares the width left of Learn among twelve buttons: a panel 600 wide has W 584 and a pitch
    // of 43, so buttons are 40 wide with a gap of 3.
    const int pitch = (W - 60 - 8) / 12;
    for (int i = 0; i < 12; ++i)
        noteButtons[(size_t)i].setBounds (8 + i * pitch, row2Y, std::max (0, pitch - 3), row2H);
    const int labelY = rowY + rowH + 6;
    mapLabel.setBounds (8, labelY, W, std::max (0, H - labelY));
}
