/*
 * Shows the MIDI input settings, writes edits back and puts the panel in a dark tool window.
 * refresh() fills the controls from the host and the routing; the click handlers write to the
 * routing or call the host. Nothing here watches the routing, so a change made elsewhere shows
 * once refresh() runs. The host's callbacks are optional and tested before use. The routing is
 * held by reference and must outlive the panel.
 */
#include "window/notes/midi-panel.h"

MidiPanel::MidiPanel (MidiRouting& routingToShow, Host hostToUse)
    : routing (routingToShow), host (std::move (hostToUse))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    for (auto* l : {&deviceName, &tapName, &drumName, &keysName})
    {
        l->setFont (juce::Font (14.5f));
        l->setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
        l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        l->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*l);
    }
    for (auto* l : {&tapValue, &drumValue})
    {
        l->setFont (juce::Font (14.5f));
        l->setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
        addAndMakeVisible (*l);
    }
    help.setFont (juce::Font (13.5f));
    help.setColour (juce::Label::textColourId, juce::Colour (0xff6e7681));
    help.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    help.setJustificationType (juce::Justification::topLeft);
    help.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (help);

    deviceBox.onChange = [this]
    {
        // refresh() refills the box with updating set, and a change during that must not reopen a
        // device.
        if (updating)
            return;
        const int id = deviceBox.getSelectedId();
        // Id 1 is "None" and device i has id i + 2, so id 3 means devices[1]. Anything out of
        // range gives the empty identifier, the same as "None".
        const juce::String identifier =
            id >= 2 && id - 2 < devices.size() ? devices[id - 2].identifier : juce::String();
        if (host.openMidiInput)
            host.openMidiInput (identifier);
    };
    addAndMakeVisible (deviceBox);

    for (auto* b : {&tapLearn, &drumLearn})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        b->setClickingTogglesState (true);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    // The button has already toggled when this runs. Learn mode is one number, 1 for tap, 2 for
    // the drum rack and 0 for neither, so starting one replaces the other. refresh() then sets
    // both buttons from the mode the routing really holds, whatever the host did with the request.
    tapLearn.onClick = [this]
    {
        if (host.setLearnMode)
            host.setLearnMode (tapLearn.getToggleState() ? 1 : 0);
        refresh();
    };
    drumLearn.onClick = [this]
    {
        if (host.setLearnMode)
            host.setLearnMode (drumLearn.getToggleState() ? 2 : 0);
        refresh();
    };
    for (auto* t : {&drumsOn, &keysOn})
    {
        t->setMouseClickGrabsKeyboardFocus (false);
        t->setColour (juce::ToggleButton::textColourId, juce::Colour (0xffe7e9ea));
        addAndMakeVisible (*t);
    }
    drumsOn.onClick = [this]
    {
        routing.notesToDrums.exchange (drumsOn.getToggleState());
        if (host.saveMidiSettings)
            host.saveMidiSettings();
    };
    keysOn.onClick = [this]
    {
        routing.notesToKeys.exchange (keysOn.getToggleState());
        if (host.saveMidiSettings)
            host.saveMidiSettings();
    };

    // Sized last, as setSize() calls resized(), and the window later takes its size from the
    // panel.
    setSize (460, 248);
    refresh();
}

MidiPanel::~MidiPanel()
{
    if (onGone)
        onGone();
}

void MidiPanel::refresh()
{
    const juce::ScopedValueSetter<bool> quiet (updating, true);
    devices = host.getDevices ? host.getDevices() : juce::Array<juce::MidiDeviceInfo>();
    deviceBox.clear (juce::dontSendNotification);
    deviceBox.addItem ("None", 1);
    const auto chosen = host.getDeviceIdentifier ? host.getDeviceIdentifier() : juce::String();
    // "None" stays selected when no device is stored or the stored one is not in the list now; the
    // stored identifier itself is left alone.
    int selected = 1;
    for (int i = 0; i < devices.size(); ++i)
    {
        deviceBox.addItem (devices[i].name, i + 2);
        if (chosen.isNotEmpty() && devices[i].identifier == chosen)
            selected = i + 2;
    }
    deviceBox.setSelectedId (selected, juce::dontSendNotification);

    tapValue.setText (midiNoteName (routing.tapNote.load()), juce::dontSendNotification);
    const int first = routing.drumBaseNote.load();
    // The rack covers the base note and the next 15, held to the top MIDI note: a base of 36 shows
    // 36 to 51, and 120 shows 120 to 127, in note names.
    drumValue.setText (midiNoteName (first) + "  to  " + midiNoteName (std::min (first + 15, 127)),
                       juce::dontSendNotification);
    const int mode = routing.learnMode.load();
    const juce::String tapText = mode == 1 ? "Listening" : "Learn", drumText = mode == 2 ? "Listening" : "Learn";
    if (tapLearn.getButtonText() != tapText)
        tapLearn.setButtonText (tapText);
    if (drumLearn.getButtonText() != drumText)
        drumLearn.setButtonText (drumText);
    tapLearn.setToggleState (mode == 1, juce::dontSendNotification);
    drumLearn.setToggleState (mode == 2, juce::dontSendNotification);
    // Listening with no input open hears nothing: the help says where the keys must come from.
    const bool open = host.isInputOpen ? host.isInputOpen() : chosen.isNotEmpty();
    const juce::String helpText =
        (mode == 1 || mode == 2) && !open
            ? "No MIDI input is open, so Learn hears nothing yet: choose your keyboard under Device, then press the "
              "key."
            : "Tap uses one key. The drum rack uses that key and the next 15. Other notes play the keyboard.";
    if (help.getText() != helpText)
        help.setText (helpText, juce::dontSendNotification);
    drumsOn.setToggleState (routing.notesToDrums.load(), juce::dontSendNotification);
    keysOn.setToggleState (routing.notesToKeys.load(), juce::dontSendNotification);
}

void MidiPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// Stacks four rows of 28 pixels with the help text below. At 460 by 248 the rows start at y 14,
// 54, 90 and 126, the values get 340 pixels, and the help gets the 78 left under y 170.
void MidiPanel::resized()
{
    const int W = getWidth() < 33 ? 0 : getWidth() - 32;
    const int H = getHeight() < 29 ? 0 : getHeight() - 28;
    juce::ignoreUnused (H);
    const int valueX = 104, valueW = std::max (0, W - 88);
    int y = 14;
    // Places the row's name and returns the space for its value; the height shrinks to zero as the
    // panel runs out of room.
    auto row = [&] (juce::Label& name)
    {
        const int h = std::max (0, std::min (28, getHeight() - y));
        name.setBounds (16, y, std::min (88, W), h);
        return juce::Rectangle<int> (valueX, y, valueW, h);
    };
    deviceBox.setBounds (row (deviceName));
    y += 28 + 12;
    {
        auto r = row (tapName);
        tapLearn.setBounds (r.removeFromRight (96));
        r.removeFromRight (8);
        tapValue.setBounds (r);
    }
    y += 28 + 8;
    {
        auto r = row (drumName);
        // Taken from the right, so the note range gets what remains: 340 - 96 - 52 - 8 leaves 184.
        drumLearn.setBounds (r.removeFromRight (96));
        drumsOn.setBounds (r.removeFromRight (52));
        r.removeFromRight (8);
        drumValue.setBounds (r);
    }
    y += 28 + 8;
    keysOn.setBounds (row (keysName).withWidth (std::min (52, valueW)));
    y += 28 + 16;
    help.setBounds (16, y, W, std::max (0, getHeight() - y));
}

bool MidiPanel::keyPressed (const juce::KeyPress& key)
{
    // Escape counts as handled even with no close callback; with a modifier held it is passed on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        if (host.close)
            host.close();
        return true;
    }
    return false;
}

MidiWindow::MidiWindow (std::unique_ptr<MidiPanel> panel, juce::LookAndFeel* look, juce::Component* centreAround)
    : ToolWindow ("MIDI", juce::Colour (0xff000000), juce::DocumentWindow::closeButton)
{
    if (look != nullptr)
        setLookAndFeel (look);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setColour (juce::DocumentWindow::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xffe7e9ea));
    // The window now owns the panel and resizes to fit it. Centring comes after, since it uses
    // that size.
    setContentOwned (panel.release(), true);
    centreAroundComponent (centreAround, getWidth(), getHeight());
}

void MidiWindow::closeButtonPressed()
{
    // The window may be deleted by what onClose does: do it after this call returns.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<MidiWindow> (this)]
        {
            // The window can be deleted before this message runs; the pointer is then null and
            // onClose is not called.
            if (safe != nullptr && safe->onClose)
                safe->onClose();
        });
}

std::unique_ptr<MidiWindow> openMidiWindow (juce::Component& mainComponent, std::unique_ptr<MidiPanel> panel,
                                            juce::LookAndFeel* look)
{
    return std::make_unique<MidiWindow> (std::move (panel), look, &mainComponent);
}
