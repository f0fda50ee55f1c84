// The Sampler's panel: its controls, their places, the on-screen keyboard and the drops.
#include "window/sampler/sample-piano-panel.h"

#include "ui/clip-drag.h"

#include <cmath>

namespace
{
// Semitones from C up to each white key, C to B. Where two neighbours are 2 apart, a black key
// sits between them; E to F and B to the next C are 1 apart and have none.
const int whiteSteps[7] = {0, 2, 4, 5, 7, 9, 11};

// Stops a control from taking keyboard focus, by click or by tabbing, so key presses keep going
// where they went before.
void noFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

// The text's width in the font the look and feel gives a 24-pixel button, rounded up, plus 20
// pixels of padding. resized works out its button row and the LFO column from it, so both follow
// the font.
int textButtonWidth (juce::TextButton& b)
{
    const auto font = b.getLookAndFeel().getTextButtonFont (b, 24);
    return (int)std::ceil (font.getStringWidthFloat (b.getButtonText())) + 20;
}
} // namespace

// buildControls has to come first, because showControls reads a knob for each id. setView
// registers the panel with the piano, and the two show calls then copy the piano's present state
// over the starting values set while building.
SamplePiano::Panel::Panel (SamplePiano& pianoToShow) : piano (pianoToShow)
{
    runOnlyWhileShowing (*this);
    buildControls();
    startTimer (33);
    piano.setView (this);
    showControls();
    showSlices();
}

// Undoes the constructor's ties: the timer stops, the piano loses its pointer to this panel, and
// weak references to it read null from here on. The file chooser's callback depends on that last
// step when the panel closes before the dialog does.
SamplePiano::Panel::~Panel()
{
    stopTimer();
    piano.setView (nullptr);
    masterReference.clear();
}

// Builds the knob for one control and stores it in knobs at its id, which also ties it to the
// piano's value. Range and default come from controlRange. The result is a reference, so the
// caller can adjust the knob further; a second call with the same id would destroy the first knob
// and leave such references dangling.
SamplePiano::Knob& SamplePiano::Panel::makeKnob (int id, const juce::String& caption, const juce::String& tip)
{
    const auto range = controlRange (id);
    auto knob = std::make_unique<Knob> (caption, range.minimum, range.maximum, range.defaultValue);
    knob->setTooltip (tip);
    knob->formatValue = [this, id] (double v) { return piano.knobText (id, v); };
    // Looks the knob up by id when the value changes, so it works with whichever knob is stored
    // there at that time.
    knob->onValueChange = [this, id] { piano.setControlValue (id, getKnob (id).getValue()); };
    addAndMakeVisible (*knob);
    knobs[(size_t)id] = std::move (knob);
    return *knobs[(size_t)id];
}

// Creates the controls once, hidden or shown, and wires them to the piano. Everything is built,
// including what the panel does not show, because showControls and updateToggles write to all of
// it. The handlers pass a change to the piano and do not keep settings here.
void SamplePiano::Panel::buildControls()
{
    for (auto* b :
         {&onButton,   &loadButton, &clearButton,        &resetButton, &sliceButton, &toDrums,     &syncButton,
          &polyButton, &monoButton, &lowButton,          &highButton,  &bandButton,  &notchButton, &slope12,
          &slope24,    &vibButton,  &filterTargetButton, &tremButton,  &octaveDown,  &octaveUp})
    {
        styleSynthButton (*b);
        b->setLookAndFeel (&switchLook);
        noFocus (*b);
        addChildComponent (*b);
    }
    for (juce::Button* b : {(juce::Button*)&forwardToggle, (juce::Button*)&reverseToggle, (juce::Button*)&bounceToggle,
                            (juce::Button*)&loopToggle})
    {
        noFocus (*b);
        addChildComponent (*b);
    }
    // These four flip their own state before onClick runs, so their handlers below can read the
    // new state with getToggleState.
    onButton.setClickingTogglesState (true);
    sliceButton.setClickingTogglesState (true);
    syncButton.setClickingTogglesState (true);
    loopToggle.setClickingTogglesState (true);
    onButton.setToggleState (true, juce::dontSendNotification);

    onButton.setTooltip ("Sampler on or off. Off silences the keys and the main wave shows the clip again.");
    loadButton.setTooltip ("Load a sample. The piano plays it at the pitch of each key.");
    clearButton.setTooltip ("Take the sample out of the Sampler. Its settings start fresh.");
    resetButton.setTooltip ("Put every knob and switch back to where it starts. The sample and its Root stay.");
    sliceButton.setTooltip (
        "Slice: cut the sample at its hits, like Slice to Drum Rack. The cuts show on the wave: drag "
        "one to move it, double-click the wave to add one, right-click one to remove it. To Drums "
        "puts each slice on a pad.");
    sliceMode.setTooltip ("How to cut: at each hit, on the beat grid at the tempo, or into equal parts.");
    sensitivity.setTooltip ("Sensitivity: right for more slices (quieter hits too), left for only the strong hits.");
    toDrums.setTooltip ("Put each slice on its own Drum rack pad, from pad 1, as one undo step.");
    syncButton.setTooltip ("Sync: Speed as a note value at the tempo (1/4, 1/8, 1 bar). Off, Speed is in Hz.");
    loopToggle.setTooltip ("Loop the sample from the start point.");
    forwardToggle.setTooltip ("Forward. The sample plays from the start to the end.");
    reverseToggle.setTooltip ("Reverse. The sample plays backwards, from the end to the start.");
    bounceToggle.setTooltip ("Back and forth. The sample plays forward to the end, then backwards. With Loop ticked on "
                             "the wave it keeps going.");
    polyButton.setTooltip ("Poly: notes overlap, up to 32 at once.");
    monoButton.setTooltip (
        "Mono: one note at a time. Playing legato slides to the next note without starting it again.");
    const juce::String again (" Click again to turn the filter off.");
    lowButton.setTooltip ("Low-pass: takes off the top, for darker sounds." + again);
    highButton.setTooltip ("High-pass: takes off the bottom, for thinner sounds." + again);
    bandButton.setTooltip ("Band-pass: keeps a band around the cutoff, for telephone and nasal sounds." + again);
    notchButton.setTooltip ("Notch: takes out a band around the cutoff, for a hollow, phased sound." + again);
    slope12.setTooltip ("A gentle slope: 12 dB an octave.");
    slope24.setTooltip ("A steep slope: 24 dB an octave.");
    vibButton.setTooltip (
        "Vibrato: the LFO wobbles the pitch up and down, like a singer's or a violin's vibrato. Speed "
        "is how fast, Depth how far. Click again to turn it off.");
    filterTargetButton.setTooltip ("The LFO moves the filter's cutoff: a wah.");
    tremButton.setTooltip ("Tremolo: the LFO pulses the volume louder and quieter, like an amp's tremolo. Speed is how "
                           "fast, Depth how deep. Click again to turn it off.");
    octaveDown.setTooltip ("Move the keyboard down one octave.");
    octaveUp.setTooltip ("Move the keyboard up one octave.");
    keyBaseLabel.setTooltip ("The keyboard's lowest note.");
    pitchWheel.setTooltip ("Pitch wheel. Drag up or down to bend two semitones; it springs back when let go.");
    modWheelControl.setTooltip ("Mod wheel. Adds vibrato. Double-click returns it to 0.");

    // Ids count from 1, so Transients is 1 and 16 equal is 6. The piano is given these ids, and
    // showSlices shows the sensitivity slider for id 1 alone; putting a new entry in the middle
    // would shift the meaning of those after it.
    sliceMode.addItemList ({"Transients", "Every 1/4", "Every 1/8", "Every 1/16", "8 equal", "16 equal"}, 1);
    sliceMode.setSelectedId (1, juce::dontSendNotification);
    noFocus (sliceMode);
    addChildComponent (sliceMode);
    sensitivity.setSliderStyle (juce::Slider::LinearHorizontal);
    sensitivity.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    sensitivity.setRange (0.0, 1.0);
    sensitivity.setValue (0.5, juce::dontSendNotification);
    sensitivity.setDoubleClickReturnValue (true, 0.5);
    sensitivity.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff22282a));
    sensitivity.setColour (juce::Slider::trackColourId, juce::Colour (0xff9197a1));
    sensitivity.setColour (juce::Slider::thumbColourId, juce::Colour (0xffe7e9ea));
    noFocus (sensitivity);
    addChildComponent (sensitivity);
    sliceCount.setFont (juce::Font (13.0f));
    sliceCount.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    addChildComponent (sliceCount);
    keyBaseLabel.setFont (juce::Font (15.0f));
    keyBaseLabel.setJustificationType (juce::Justification::centred);
    keyBaseLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    keyBaseLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (keyBaseLabel);
    nameLabel.setFont (juce::Font (13.0f));
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps long sample names at their normal letter width instead of squeezing them
    // to fit.
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // The label lies over the drop box; with clicks switched off, the mouse reaches the panel
    // behind it.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    forwardToggle.setToggleState (true, juce::dontSendNotification);

    // Callbacks.
    onButton.onClick = [this] { piano.setOn (onButton.getToggleState()); };
    loadButton.onClick = [this] { chooseSampleFile(); };
    clearButton.onClick = [this] { piano.clearSample(); };
    resetButton.onClick = [this]
    {
        piano.resetSettings();
        if (piano.onStatus)
            piano.onStatus ("Sampler reset. The sample and its Root stay.", StatusKind::news);
    };
    sliceButton.onClick = [this] { piano.setSlicing (sliceButton.getToggleState()); };
    sliceMode.onChange = [this] { piano.setSliceMode (sliceMode.getSelectedId()); };
    sensitivity.onValueChange = [this] { piano.setSliceSensitivity (sensitivity.getValue()); };
    toDrums.onClick = [this] { piano.sendSlicesToPads(); };
    syncButton.onClick = [this]
    {
        syncButton.setButtonText ("Sync");
        piano.setLfoSync (syncButton.getToggleState());
        // The knob's value stays the same when Sync flips, so it is repainted by hand to draw its
        // new text.
        getKnob (kSpeed).repaint();
    };
    loopToggle.onClick = [this] { piano.setLoop (loopToggle.getToggleState()); };
    // Play modes are 0 forward, 1 reverse and 2 back and forth. The piano's settings hold them as
    // two flags, reverse and bounce, which showControls turns back into one lit switch.
    forwardToggle.onClick = [this] { piano.setPlayMode (0); };
    reverseToggle.onClick = [this] { piano.setPlayMode (1); };
    bounceToggle.onClick = [this] { piano.setPlayMode (2); };
    polyButton.onClick = [this] { piano.setVoiceMode (0); };
    monoButton.onClick = [this] { piano.setVoiceMode (1); };
    slope12.onClick = [this] { piano.setSlope (0); };
    slope24.onClick = [this] { piano.setSlope (1); };
    // The numbers are positions in the types array in updateToggles: low-pass 0, high-pass 1,
    // band-pass 2, notch 3. The two lists must stay in the same order or the wrong button lights.
    lowButton.onClick = [this] { piano.selectFilterType (0); };
    highButton.onClick = [this] { piano.selectFilterType (1); };
    bandButton.onClick = [this] { piano.selectFilterType (2); };
    notchButton.onClick = [this] { piano.selectFilterType (3); };
    // LFO targets follow the targets array in updateToggles in the same way: 0 is pitch, 1 the
    // filter, 2 the volume.
    vibButton.onClick = [this] { piano.toggleLfoTarget (0); };
    filterTargetButton.onClick = [this] { piano.toggleLfoTarget (1); };
    tremButton.onClick = [this] { piano.toggleLfoTarget (2); };
    octaveDown.onClick = [this]
    {
        const int base = piano.getKeyBase();
        // The stored base can be higher than the panel has room to show, so it is brought down to
        // the visible limit before stepping. With 72 stored and a limit of 48, one click gives 36.
        // Stepping from 72 would give 60, which setKeyBase limits to 48, the base already shown,
        // and nothing would move.
        setKeyBase (base < 0 ? -12 : std::min (base, maxKeyBase()) - 12);
    };
    octaveUp.onClick = [this]
    {
        const int base = piano.getKeyBase();
        // Steps from the visible base for the same reason. setKeyBase limits the result, so a step
        // past the top changes nothing.
        setKeyBase (base < 0 ? 12 : std::min (base, maxKeyBase()) + 12);
    };

    pitchWheel.getValue = [this] { return piano.getPitchWheel(); };
    pitchWheel.setValue = [this] (float w) { piano.setPitchWheel (w); };
    // Pitch returns to rest when let go; the mod wheel is not given this and keeps its place.
    pitchWheel.springsBack = true;
    modWheelControl.getValue = [this] { return piano.getModWheel(); };
    modWheelControl.setValue = [this] (float w) { piano.setModWheel (w); };
    addAndMakeVisible (pitchWheel);
    addAndMakeVisible (modWheelControl);

    // The knobs, in the order the stored MIDI links count them.
    makeKnob (kLevel, "Level", "How loud the sample is. Drag up or down.").resetOnDoubleClick = false;
    makeKnob (kStart, "Start", "Where the sample starts. Double-click returns to the beginning.");
    makeKnob (kEnd, "End",
              "Where the sample stops, and where Loop goes back to the start. Double-click returns to the end.");
    makeKnob (kTune, "Tune", "Shift every key, in semitones. Double-click returns to the played note.");
    makeKnob (kAttack, "Attack", "Fade in, in seconds.");
    makeKnob (kDecay, "Decay", "Fall from the attack down to sustain, in seconds.");
    makeKnob (kSustain, "Sustain", "Level held while the key is down.");
    makeKnob (kRelease, "Release", "Fade out after the key is let go, in seconds.");
    makeKnob (kFine, "Fine", "Fine tune, in cents. Double-click returns to 0.");
    makeKnob (kVelocity, "Velocity", "How much softer a soft note plays. 0 plays every note at full level.");
    // The default from controlRange is just a starting point for this knob. showControls replaces
    // it with the piano's own default for Root, which is what a double-click goes back to.
    makeKnob (kRoot, "Root",
              "The note the sample plays, so each key sounds its own pitch. It is found when a sample loads; turn it "
              "if the sample is a different note. Double-click returns to the note found.");
    makeKnob (kTone, "Tone",
              "How much darker a soft note sounds, as on a piano: hit harder, it gets brighter. 0 leaves every note "
              "as the sample.");
    makeKnob (kGlide, "Glide", "How long each note slides from the last one played. 0 is off.");
    makeKnob (kCutoff, "Cutoff", "Filter cutoff. A low-pass all the way up is open. Double-click opens it.");
    makeKnob (kResonance, "Resonance", "A peak at the cutoff. High settings ring and whistle.");
    makeKnob (kEnv, "Env", "How far the note's envelope moves the cutoff, up or down, by up to five octaves.");
    makeKnob (kKeyTrack, "Key track",
              "Higher notes open the filter further. At 100% the cutoff follows the keys exactly.");
    makeKnob (kDrive, "Drive", "Warmth and grit before the filter.");
    makeKnob (kSpeed, "Speed", "How fast the LFO moves, from 0.1 to 20 times a second. It restarts on each note.");
    makeKnob (kDepth, "Depth",
              "How far the LFO moves what it is set to: pitch for vibrato, filter for a wah, level for tremolo.");

    envGraph = std::make_unique<EnvGraph> (*this);
    envGraph->setTooltip ("The envelope. Drag the dots: attack, decay and sustain, the sustain level, and release. "
                          "Double-click a dot to put it back.");
    addAndMakeVisible (*envGraph);
    // Added hidden, and resized gives it no area. It still exists, so updateToggles can repaint it
    // along with the envelope graph.
    filterGraph = std::make_unique<FilterGraph> (*this);
    addChildComponent (*filterGraph);

    // What the panel shows; the rest holds its values out of sight.
    for (juce::Component* c :
         {(juce::Component*)&onButton, (juce::Component*)&loadButton, (juce::Component*)&clearButton,
          (juce::Component*)&resetButton, (juce::Component*)&sliceButton, (juce::Component*)&octaveDown,
          (juce::Component*)&octaveUp, (juce::Component*)&forwardToggle, (juce::Component*)&reverseToggle,
          (juce::Component*)&bounceToggle, (juce::Component*)&syncButton, (juce::Component*)&vibButton,
          (juce::Component*)&tremButton, (juce::Component*)&polyButton, (juce::Component*)&monoButton})
        c->setVisible (true);
    // makeKnob shows each knob it makes, so these are hidden again afterwards. They must stay in
    // knobs, because showControls sets a value on every id.
    for (int id : {kAttack, kDecay, kSustain, kRelease, kCutoff, kResonance, kEnv, kKeyTrack, kDrive})
        getKnob (id).setVisible (false);
    updateToggles();
}

// Finds a button by its name or by the text it shows now. The On button's text changes with its
// state, so Off is accepted for it even while it reads On. Unknown text stops a debug build and
// otherwise gives the On button.
juce::TextButton& SamplePiano::Panel::getButton (const juce::String& text)
{
    for (auto* b :
         {&onButton,   &loadButton, &clearButton,        &resetButton, &sliceButton, &toDrums,     &syncButton,
          &polyButton, &monoButton, &lowButton,          &highButton,  &bandButton,  &notchButton, &slope12,
          &slope24,    &vibButton,  &filterTargetButton, &tremButton,  &octaveDown,  &octaveUp})
        if (b->getName() == text || b->getButtonText() == text)
            return *b;
    if (text == "Off")
        return onButton;
    jassertfalse;
    return onButton;
}

// Works out the keyboard from the panel's size, keyTop and the stored base; drawing, hit testing
// and the octave limits share it, so they agree. The keys start at 72, after the wheels, and end 8
// pixels before the right edge. A panel 900 wide has 820 pixels for keys: 820 / 168 gives 4
// octaves, or 28 white keys of about 29.3 pixels.
SamplePiano::Panel::KeyGeometry SamplePiano::Panel::keyGeometry() const
{
    KeyGeometry g;
    g.kw = std::max (getWidth() - 80, 0);
    g.kh = juce::jlimit (0, 148, getHeight() - keyTop - 6);
    g.octaves = juce::jlimit (1, 8, g.kw / 168);
    g.whiteKeys = 7 * g.octaves;
    g.ww = (double)g.kw / g.whiteKeys;
    g.blackW = 0.62 * g.ww;
    g.blackH = 0.62 * g.kh;
    // The highest C at which all the shown octaves still fit below note 128. Four octaves give
    // (128 - 48) / 12 = 6.67, so 72, and the top key is 119; eight octaves give 24.
    g.highestBase = std::max ((int)std::floor ((128 - 12 * g.octaves) / 12.0) * 12, 0);
    // The limit applies to what is shown. The stored base is left alone, so a keyboard that
    // shifted down when the panel grew goes back when it shrinks.
    g.base = juce::jlimit (0, g.highestBase, piano.getKeyBase());
    return g;
}

// Returns the note under a point, or -1 off the keys. Black keys are tested first in the upper 62%
// of the height, because they lie over the white ones.
int SamplePiano::Panel::keyAt (juce::Point<int> p) const
{
    const auto g = keyGeometry();
    if (g.kh < 8 || p.x < 72 || p.y < keyTop || p.x >= 72 + g.kw || p.y >= keyTop + g.kh)
        return -1;
    auto whiteNote = [&g] (int j) { return g.base + 12 * (j / 7) + whiteSteps[j % 7]; };
    if (p.y < keyTop + g.blackH)
        for (int j = 0; j + 1 < g.whiteKeys; ++j)
            if (whiteNote (j + 1) - whiteNote (j) == 2)
            {
                // A black key is centred on the line between its two white neighbours. At 900
                // pixels wide the first one covers about 92.2 to 110.4, so x = 100 near the top is
                // base + 1, while lower down it is the first white key, since 28 / 29.3 is below
                // 1.
                const double left = 72 + (j + 1) * g.ww - g.blackW / 2;
                if (left <= p.x && p.x < left + g.blackW)
                    return whiteNote (j) + 1;
            }
    const int j = std::min ((int)((p.x - 72) / std::max (g.ww, 1.0)), g.whiteKeys - 1);
    return whiteNote (j);
}

// Moves the mouse's one held note to the key under p. The same key again does nothing, so dragging
// inside a key does not restart it. A new key ends the old note and starts its own, and a point
// off the keys just ends the old note.
void SamplePiano::Panel::pressScreenKey (juce::Point<int> p)
{
    const int k = keyAt (p);
    if (k == pressedKey)
        return;
    if (pressedKey >= 0)
        piano.noteOff (pressedKey);
    pressedKey = k;
    if (k >= 0)
        piano.noteOn (k, 0.9f);
    // A key with no sample to play sounds nothing: the line says so, once per press.
    if (k >= 0 && !piano.hasSample() && piano.onStatus && !silentKeySaid)
    {
        silentKeySaid = true;
        piano.onStatus ("Drop a sample on the Sampler to play its keys.", StatusKind::failure);
    }
    repaint();
}

void SamplePiano::Panel::mouseDown (const juce::MouseEvent& e)
{
    // Cleared here and not in mouseDrag, so sliding over many keys in one press gives the message
    // once.
    silentKeySaid = false;
    pressScreenKey (e.getPosition());
}
void SamplePiano::Panel::mouseDrag (const juce::MouseEvent& e)
{
    pressScreenKey (e.getPosition());
}

void SamplePiano::Panel::mouseUp (const juce::MouseEvent&)
{
    if (pressedKey >= 0)
        piano.noteOff (pressedKey);
    pressedKey = -1;
    repaint();
}

// Lays the panel out from top to bottom. left is the height still free inside 6-pixel margins and
// y is the top of the next row; rows and gaps take no more than left, so on a short panel the
// lower ones shrink to nothing instead of overlapping. At full size the rows end at y = 272 and
// the keys start at 276. They reach their full 148 pixels once the panel is 430 high.
void SamplePiano::Panel::resized()
{
    const int W = std::max (getWidth() - 16, 0);
    int left = std::max (getHeight() - 12, 0);
    int y = 6;
    // Takes a row's height out of left but does not move y. Each block adds h to y itself when its
    // controls are placed, whereas gap moves both.
    auto takeRow = [&left] (int want)
    {
        const int h = std::min (left, want);
        left -= h;
        return h;
    };
    auto gap = [&left, &y] (int want)
    {
        const int g = std::min (want, left);
        left -= g;
        y += g;
    };

    // Top row.
    {
        const int h = takeRow (26);
        int x = 8, room = W;
        auto place = [&] (juce::Component& c, int w, int after)
        {
            const int cw = std::min (w, room);
            c.setBounds (x, y, cw, h);
            x += cw;
            room -= cw;
            const int g = std::min (after, room);
            x += g;
            room -= g;
        };
        // The right end first, so the row's left part knows what stays.
        int rx = 8 + W, rroom = W;
        auto placeRight = [&] (juce::Component& c, int w, int before)
        {
            const int cw = std::min (w, rroom);
            rx -= cw;
            rroom -= cw;
            c.setBounds (rx, y, cw, h);
            const int g = std::min (before, rroom);
            rx -= g;
            rroom -= g;
        };
        place (onButton, 44, 6);
        place (loadButton, 52, 6);
        place (clearButton, 56, 6);
        place (resetButton, 56, 6);
        place (sliceButton, 56, 8);
        place (octaveDown, 28, 0);
        place (keyBaseLabel, 44, 0);
        place (octaveUp, 28, 6);
        // The right-hand group gets just what the left-hand one has not used, so the two cannot
        // overlap. The left part takes 402 pixels. With W = 430 that leaves 28, so bounceToggle,
        // placed first, keeps its full width and the other two get none.
        rroom = room;
        placeRight (bounceToggle, 28, 2);
        placeRight (reverseToggle, 28, 2);
        placeRight (forwardToggle, 28, 0);
        // Loop takes no place on this panel, though showControls still keeps its state up to date.
        loopToggle.setBounds (0, 0, 0, 0);
        y += h;
    }
    gap (6);
    // Drop box and slice strip.
    {
        const int h = takeRow (36);
        dropBox = {8, y, std::min (W, 360), h};
        nameLabel.setBounds (dropBox.reduced (12, 4));
        auto strip = juce::Rectangle<int> (dropBox.getRight() + 10, y + 4, std::max (0, W - dropBox.getWidth() - 10),
                                           std::max (0, h - 8));
        // Both ends are cut from the strip first and the slider takes what remains. With W = 884
        // the strip is 884 - 360 - 10 = 514, and 514 - 124 - 8 - 84 - 6 - 78 leaves 214 for the
        // slider. Whether these controls are visible is up to showSlices.
        sliceMode.setBounds (strip.removeFromLeft (std::min (124, strip.getWidth())));
        strip.removeFromLeft (std::min (8, strip.getWidth()));
        toDrums.setBounds (strip.removeFromRight (std::min (84, strip.getWidth())));
        strip.removeFromRight (std::min (6, strip.getWidth()));
        sliceCount.setBounds (strip.removeFromRight (std::min (78, strip.getWidth())));
        sensitivity.setBounds (strip);
        y += h;
    }
    gap (6);
    // paint pairs these boxes with sectionTitles by index, so the order in which they are added
    // below matters. Without the clear, a resize would leave the old boxes in front.
    sectionBoxes.clear();
    // Sample row.
    {
        const int h = takeRow (58);
        const int titleW = std::min (W, 62);
        sectionBoxes.push_back ({8, y, titleW, h});
        int x = 8 + titleW, room = W - titleW;
        // Nine knobs share the width after the title, at most 76 pixels each. With W = 600 that is
        // 538 / 9 = 59; with W = 884 the limit of 76 applies and the rest stays empty.
        const int slot = std::min ((W - titleW) / 9, 76);
        for (int id : {kLevel, kStart, kEnd, kRoot, kTune, kFine, kVelocity, kTone, kGlide})
        {
            const int w = std::min (slot, room);
            getKnob (id).setBounds (x + 1, y, std::max (0, w - 2), h);
            x += w;
            room -= w;
        }
        y += h;
    }
    gap (6);
    // Envelope and LFO row.
    {
        const int h = takeRow (128);
        const int syncW = textButtonWidth (syncButton);
        // The width the right-hand column wants: the larger of its two lines. The upper line is
        // Sync, an 8-pixel gap and two knobs of 64, which is where 136 comes from. The lower is
        // four buttons with gaps of 6, 14 and 6, which add up to 26.
        const int R = std::max (syncW + 136, textButtonWidth (vibButton) + textButtonWidth (tremButton) +
                                                 textButtonWidth (polyButton) + textButtonWidth (monoButton) + 26);
        int E = std::min (W, 262);
        // The envelope starts at 262 and grows to 622 at most, using what the right-hand column
        // and a 20-pixel gap leave. If R is 250, W = 884 gives 614. With W = 500 just 230 would be
        // left, so the envelope stays at 262 and the column is squeezed to 218.
        if (W - R - 20 >= E)
            E = std::min (W - R - 20, 622);
        E = std::min (E, W);
        const int titleW = std::min (E, 62);
        sectionBoxes.push_back ({8, y, titleW, h});
        envGraph->setBounds (8 + titleW, y, E - titleW, h);
        filterGraph->setBounds (0, 0, 0, 0);
        const int g = std::min (W - E, 20);
        const int cx = 8 + E + g;
        const int C = std::max (std::min (R, W - E - g), 0);
        const int lfoTitleW = std::min (C, syncW);
        const int topH = std::min (h, 58);
        sectionBoxes.push_back ({cx, y, lfoTitleW, topH});
        // Sync sits under the section's title, which paint draws in the same box, so it starts 22
        // pixels down.
        syncButton.setBounds (cx, y + 22, lfoTitleW, std::min (26, std::max (0, h - 22)));
        int room = C - lfoTitleW;
        int x = cx + lfoTitleW;
        const int g2 = std::min (room, 8);
        x += g2;
        room -= g2;
        const int slot = std::min (room / 2, 76);
        for (int id : {kSpeed, kDepth})
        {
            const int w = std::min (slot, room);
            getKnob (id).setBounds (x + 1, y, std::max (0, w - 2), topH);
            x += w;
            room -= w;
        }
        int rowLeft = h - topH;
        const int g3 = std::min (rowLeft, 6);
        rowLeft -= g3;
        const int by = y + topH + g3, bh = std::min (rowLeft, 26);
        int bx = cx, broom = C;
        for (auto* b : {&vibButton, &tremButton, &polyButton, &monoButton})
        {
            const int w = std::min (textButtonWidth (*b), broom);
            b->setBounds (bx, by, w, bh);
            bx += w;
            broom -= w;
            // The wider gap after the tremolo button sets the two LFO buttons apart from the two
            // voice buttons.
            const int after = std::min (b == &tremButton ? 14 : 6, broom);
            bx += after;
            broom -= after;
        }
        y += h;
    }
    // Has to be set before keyGeometry is called, because the key height is measured from it.
    keyTop = y + std::min (left, 4);
    const auto kg = keyGeometry();
    pitchWheel.setBounds (8, keyTop, 26, kg.kh);
    modWheelControl.setBounds (38, keyTop, 26, kg.kh);
    // A new width can change the number of octaves, and with it the base shown and the highest one
    // allowed, so the label and the octave buttons are brought up to date.
    updateKeyBaseLabel();
}

// Draws the section titles, the drop box and the keyboard; the child components draw themselves on
// top. White keys go first and black keys over them, in the same places where keyAt looks for
// them.
void SamplePiano::Panel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xff9197a1));
    for (size_t i = 0; i < sectionBoxes.size() && i < (size_t)sectionTitles.size(); ++i)
    {
        const auto box = sectionBoxes[i];
        g.drawText (sectionTitles[(int)i].toUpperCase(), box.getX(), box.getY() + 4, box.getWidth(),
                    std::max (0, box.getHeight() - 4), juce::Justification::topLeft, false);
    }
    if (dropBox.getWidth() > 0 && dropBox.getHeight() > 0)
    {
        const auto r = dropBox.toFloat();
        g.setColour (juce::Colour (dragOver ? 0xff16181a : 0xff0c0c0c));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (juce::Colour (dragOver ? 0xffe7e9ea : 0xff6e7681));
        g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, dragOver ? 1.5f : 1.0f);
    }
    const auto kg = keyGeometry();
    // The same limit as in keyAt, so a keyboard too low to be drawn does not take clicks either.
    if (kg.kh < 8)
        return;
    bool lit[128]{};
    {
        // Note states are read once before drawing, so both loops below work from the same set.
        for (int n = 0; n < 128; ++n)
            lit[n] = piano.isNoteLit (n);
    }
    auto whiteNote = [&kg] (int j) { return kg.base + 12 * (j / 7) + whiteSteps[j % 7]; };
    for (int j = 0; j < kg.whiteKeys; ++j)
    {
        const int note = whiteNote (j);
        g.setColour (juce::Colour (note < 128 && lit[note] ? 0xffe7e9ea : 0xffc5cacf));
        // One pixel is left free on each side of a white key, which makes a 2-pixel line between
        // neighbours. The width stays at least 1 when the keys are very narrow.
        g.fillRect (juce::Rectangle<double> (72 + j * kg.ww + 1, keyTop, std::max (kg.ww - 2, 1.0), kg.kh).toFloat());
    }
    for (int j = 0; j + 1 < kg.whiteKeys; ++j)
        if (whiteNote (j + 1) - whiteNote (j) == 2)
        {
            const int note = whiteNote (j) + 1;
            g.setColour (juce::Colour (note < 128 && lit[note] ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (
                juce::Rectangle<double> (72 + (j + 1) * kg.ww - kg.blackW / 2, keyTop, kg.blackW, kg.blackH).toFloat());
        }
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

// One sound file among those dragged is enough; filesDropped then skips the others.
bool SamplePiano::Panel::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isSoundFilePath (f))
            return true;
    return false;
}

void SamplePiano::Panel::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void SamplePiano::Panel::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void SamplePiano::Panel::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    repaint();
    // Loads the first sound file and stops, so dropping several gives one sample.
    for (const auto& f : files)
        if (isSoundFilePath (f))
        {
            piano.loadSampleFile (juce::File (f));
            return;
        }
}

bool SamplePiano::Panel::isInterestedInDragSource (const SourceDetails& d)
{
    return isClipDrag (d.description.toString());
}

void SamplePiano::Panel::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void SamplePiano::Panel::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

// A clip is not loaded here. Its id is read from the drag's text and handed to onClipDropped; with
// no handler set, the drop just clears the highlight.
void SamplePiano::Panel::itemDropped (const SourceDetails& d)
{
    dragOver = false;
    repaint();
    const auto text = d.description.toString();
    if (piano.onClipDropped && isClipDrag (text))
        piano.onClipDropped (draggedClipId (text));
}

// Reads the wheels back from the piano, as their values can change without the mouse. The new
// positions are compared with the last ones before they are stored; the other order would find no
// change.
void SamplePiano::Panel::timerCallback()
{
    pitchWheel.refreshFromValue();
    modWheelControl.refreshFromValue();
    // Wheels that stay put are looked at only now and then; MIDI moving one brings the full rate.
    const float pitch = pitchWheel.value(), mod = modWheelControl.value();
    settle (pitch != polledPitch || mod != polledMod);
    polledPitch = pitch;
    polledMod = mod;
}

void SamplePiano::Panel::setToolIcons (const juce::Image& forward, const juce::Image& reverse,
                                       const juce::Image& bounce)
{
    forwardToggle.setIcon (forward);
    reverseToggle.setIcon (reverse);
    bounceToggle.setIcon (bounce);
}

int SamplePiano::Panel::maxKeyBase() const
{
    return keyGeometry().highestBase;
}

// The lowest note shown, which can be below the base stored in the piano when the panel is wide.
int SamplePiano::Panel::getKeyBase() const
{
    return keyGeometry().base;
}

// Rounds down to a whole octave and limits the result, so 41 becomes 36 and -12 becomes 0. A base
// equal to the one shown is ignored. A note held by the mouse is ended first, because its key
// moves away from under the pointer.
void SamplePiano::Panel::setKeyBase (int n)
{
    int b = (n / 12) * 12;
    b = b < 0 ? 0 : std::min (b, maxKeyBase());
    if (b == getKeyBase())
        return;
    if (pressedKey >= 0)
    {
        piano.noteOff (pressedKey);
        pressedKey = -1;
    }
    piano.setKeyBase (b);
}

void SamplePiano::Panel::updateKeyBaseLabel()
{
    const int b = getKeyBase();
    keyBaseLabel.setText (noteName (b), juce::dontSendNotification);
    // Each octave button is off when there is nowhere left to go in its direction.
    octaveDown.setEnabled (b > 0);
    octaveUp.setEnabled (b < maxKeyBase());
}

void SamplePiano::Panel::updateNameLabel()
{
    const auto name = piano.getSampleName();
    if (piano.holdsSample() && name.isNotEmpty())
    {
        nameLabel.setText (name, juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    }
    else
    {
        nameLabel.setText ("Drop a sample", juce::dontSendNotification);
        nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    }
}

// Sets the lit buttons from the piano's settings, without notifications so that no handler runs in
// reply. The button whose position equals the stored number lights. With the filter off, no filter
// type does, and an LFO target outside 0 to 2 lights none of the three. The null checks allow a
// call before the graphs are built.
void SamplePiano::Panel::updateToggles()
{
    const auto s = piano.getSettings();
    polyButton.setToggleState (s.voiceMode == 0, juce::dontSendNotification);
    monoButton.setToggleState (s.voiceMode == 1, juce::dontSendNotification);
    juce::TextButton* types[] = {&lowButton, &highButton, &bandButton, &notchButton};
    for (int t = 0; t < 4; ++t)
        types[t]->setToggleState (s.filterOn && s.filterType == t, juce::dontSendNotification);
    slope12.setToggleState (s.slope == 0, juce::dontSendNotification);
    slope24.setToggleState (s.slope == 1, juce::dontSendNotification);
    juce::TextButton* targets[] = {&vibButton, &filterTargetButton, &tremButton};
    for (int i = 0; i < 3; ++i)
        targets[i]->setToggleState (s.lfoTarget == i, juce::dontSendNotification);
    if (envGraph != nullptr)
        envGraph->repaint();
    if (filterGraph != nullptr)
        filterGraph->repaint();
}

// Copies the piano's whole state into the controls, as the constructor does at the start. The
// buttons are set without notifications, so showing a state does not send it back to the piano.
void SamplePiano::Panel::showControls()
{
    const auto s = piano.getSettings();
    // Root's default depends on the sample, so it is fetched again each time the controls are
    // shown.
    getKnob (kRoot).setDefault (piano.getControlDefault (kRoot));
    for (int id = 0; id < numKnobs; ++id)
        getKnob (id).setValue (piano.getControlValue (id), false);
    getKnob (kSpeed).repaint(); // its text follows Sync
    const bool on = piano.isOn();
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
    syncButton.setToggleState (s.lfoSync, juce::dontSendNotification);
    syncButton.setButtonText ("Sync");
    updateToggles();
    loopToggle.setToggleState (s.loop, juce::dontSendNotification);
    // Exactly one of the three lights: reverse wins over bounce when both flags are set, and
    // forward lights when neither is.
    forwardToggle.setToggleState (!s.reverse && !s.bounce, juce::dontSendNotification);
    reverseToggle.setToggleState (s.reverse, juce::dontSendNotification);
    bounceToggle.setToggleState (s.bounce && !s.reverse, juce::dontSendNotification);
    updateNameLabel();
    updateKeyBaseLabel();
    repaint();
}

void SamplePiano::Panel::showSlices()
{
    const bool slicing = piano.isSlicing();
    sliceButton.setToggleState (slicing, juce::dontSendNotification);
    sliceMode.setSelectedId (piano.getSliceMode(), juce::dontSendNotification);
    sensitivity.setValue (piano.getSliceSensitivity(), juce::dontSendNotification);
    sliceMode.setVisible (slicing);
    sliceCount.setVisible (slicing);
    toDrums.setVisible (slicing);
    // Reads the mode back from the box, so it has to come after setSelectedId above. Sensitivity
    // applies to cutting at hits, and the beat grid and equal parts do not show it.
    sensitivity.setVisible (slicing && sliceMode.getSelectedId() == 1);
    const auto n = (int)piano.getSlices().size();
    sliceCount.setText (juce::String (n) + (n == 1 ? " slice" : " slices"), juce::dontSendNotification);
    // With no slices there is nothing to put on the pads, so the button is off.
    toDrums.setEnabled (n > 0);
}

// Opens the file dialog without blocking. chooserOpen stops a second one while the first is up,
// and the chooser is kept in a member because it must live until the dialog closes.
void SamplePiano::Panel::chooseSampleFile()
{
    if (chooserOpen)
        return;
    chooserOpen = true;
    chooser = std::make_shared<juce::FileChooser> ("Load a sample", juce::File(),
                                                   "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.opus");
    // The panel can be deleted while the dialog is open. The callback holds this weak reference
    // instead of this, and returns early when it reads null.
    juce::WeakReference<Panel> safe (this);
    std::weak_ptr<juce::FileChooser> share = chooser;
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, share] (const juce::FileChooser& fc)
                          {
                              auto* self = safe.get();
                              if (self == nullptr)
                                  return;
                              // Cleared before the result is looked at, so the button works again
                              // after a cancel too. A cancelled dialog gives an empty file, which
                              // does not exist, and nothing is loaded.
                              self->chooserOpen = false;
                              const auto file = fc.getResult();
                              if (file.existsAsFile())
                                  self->piano.loadSampleFile (file);
                          });
}
