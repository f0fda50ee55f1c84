/*
 * Draws and runs the on-screen keyboard, its two wheels and the control bar above the sound
 * editors. resized sets keyboardTop, keyboardArea builds the keys' rectangle from it, and both
 * paint and noteAtPoint cut that rectangle into keys by the same sums, so the key seen is the key
 * played. The synth holds the settings, the wheel positions and the sounding notes; the panel
 * writes to it through callbacks and polls it in refreshKeyboard, repainting what differs from the
 * last picture. The mouse holds at most one note at a time.
 */
#include "window/keys/keys-panel.h"

#include "audio/midi-routing.h"

namespace
{
// Semitones of the white keys above C. White key i is whiteSteps[i % 7] + 12 * (i / 7) above the
// lowest: key 9 gives 4 + 12 = 16.
constexpr int whiteSteps[7] = {0, 2, 4, 5, 7, 9, 11};
} // namespace

// ---- Wheel ----

PerformanceWheel::PerformanceWheel (const juce::String& labelText) : label (labelText)
{
    setMouseClickGrabsKeyboardFocus (false);
    setRepaintsOnMouseActivity (true);
}

float PerformanceWheel::value() const
{
    // Without a getter the wheel reads 0; a value out of range is pinned, so paint can use it
    // unchecked.
    return getValue ? juce::jlimit (0.0f, 1.0f, getValue()) : 0.0f;
}

void PerformanceWheel::refreshFromValue()
{
    // lastValue is what paint last drew, so slow drift adds up until it passes the threshold. It
    // starts at -1, outside the range, so the first refresh repaints.
    if (std::abs (value() - lastValue) > 0.001f)
        repaint();
}

void PerformanceWheel::setMidiValue (float proportion)
{
    // jlimit would let a NaN through, so a value that is not finite becomes 0 first; that goes for
    // infinity too, which does not become 1.
    if (setValue)
        setValue (juce::jlimit (0.0f, 1.0f, std::isfinite (proportion) ? proportion : 0.0f));
    repaint();
}

void PerformanceWheel::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() >= 2)
    {
        // A double-click returns the wheel to its rest and starts no gesture.
        dragging = false;
        if (setValue)
            setValue (springsBack ? 0.5f : 0.0f);
        repaint();
        return;
    }
    dragging = true;
    // Each drag step is worked out from this value and the whole distance since the press, so
    // rounding does not build up.
    dragStartValue = value();
}

void PerformanceWheel::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || !setValue)
        return;
    // Pixels for the full range, at least 20 so a tiny wheel neither divides by zero nor jumps. At
    // a height of 148 the travel is 122, and dragging up 61 pixels adds 0.5; upward distance is
    // negative, hence the minus.
    const float travel = (float)juce::jmax (getHeight() - 26, 20);
    setValue (juce::jlimit (0.0f, 1.0f, dragStartValue - (float)e.getDistanceFromDragStartY() / travel));
    repaint();
}

void PerformanceWheel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    // Only a sprung wheel moves on release. This also runs after a double-click, where it sets the
    // same 0.5 again.
    if (springsBack && setValue)
        setValue (0.5f);
    repaint();
}

void PerformanceWheel::paint (juce::Graphics& g)
{
    const float v = value();
    lastValue = v;
    const int W = getWidth(), H = getHeight();
    const int strip = juce::jmin (H, 14);
    const float bodyW = (float)juce::jmax (W - 4, 0), bodyH = (float)juce::jmax (H - strip - 4, 0);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (2.0f, 2.0f, bodyW, bodyH, 4.0f);
    g.setColour (juce::Colour (isMouseOver() || dragging ? 0xff3a4046 : 0xff22282a));
    g.drawRoundedRectangle (2.0f, 2.0f, bodyW, bodyH, 4.0f, 1.0f);

    // The track, with ridges that roll one and a half pixels for each pixel the mark travels.
    const float trackW = juce::jmax (bodyW - 8.0f, 0.0f), t = juce::jmax (bodyH - 12.0f, 0.0f);
    g.setColour (juce::Colour (0xff1c2126));
    g.fillRoundedRectangle (6.0f, 8.0f, trackW, t, 3.0f);
    // The mark's height above the track's foot. The ridges repeat every 6 pixels, so the remainder
    // gives the first one: p = 50 gives 75 mod 6 = 3, with ridges at 3, 9, 15 and so on.
    const float p = v * t;
    g.setColour (juce::Colour (0xff2c3238));
    for (float y = std::fmod (1.5f * p, 6.0f); y < t; y += 6.0f)
        g.fillRect (8.0f, 8.0f + y, trackW - 4.0f, 1.0f);

    g.setColour (juce::Colour (0xffe7e9ea));
    // The two-pixel mark is held inside the track, which runs from 8 to t + 8: its top lies
    // between 8 and t + 6. The inner jmax keeps the upper limit from falling below the lower one
    // on a very short track.
    g.fillRect (6.0f, juce::jlimit (8.0f, juce::jmax (8.0f, t + 6.0f), t + 7.0f - p), trackW, 2.0f);
    if (springsBack)
    {
        g.setColour (juce::Colour (0xff6e7681));
        // At 0.5 the mark covers 0.5t + 7 to 0.5t + 9, so a one-pixel tick starting half a pixel
        // lower sits at its middle.
        const float mid = 0.5f * t + 7.5f;
        g.fillRect (2.0f, mid, 3.0f, 1.0f);
        g.fillRect (bodyW - 1.0f, mid, 3.0f, 1.0f);
    }
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (10.0f);
    g.drawFittedText (label, 0, H - strip, W, strip, juce::Justification::centred, 1, 0.7f);
}

// ---- Keys panel ----

KeyboardSynth::KeysPanel::KeysPanel (KeyboardSynth& owner) : synth (owner)
{
    // Holds because paint fills the whole bounds first.
    setOpaque (true);
    for (auto* b : {&octaveDown, &octaveUp, &saveButton, &deleteButton, &patchUp, &patchDown, &model101, &modelMega})
    {
        styleSynthButton (*b);
        addAndMakeVisible (*b);
    }
    octaveDown.setTooltip ("Move the keyboard down one octave.");
    octaveUp.setTooltip ("Move the keyboard up one octave.");
    model101.setTooltip ("The 101: an analog mono synth with a resonant filter, made polyphonic.");
    modelMega.setTooltip ("Mega: a four-operator FM synth on the chip of the 16-bit consoles of the early 90s.");
    patchBox.setTooltip ("Patches: Init, then a folder for each kind of sound with the built-in sounds and your own. "
                         "The bottom of the list exports, imports, and manages the patch folder.");
    saveButton.setTooltip ("Save this sound as a patch, in the folder you pick.");
    deleteButton.setTooltip ("Delete the selected patch file. Built-in sounds stay.");
    patchUp.setTooltip ("The patch above in the list.");
    patchDown.setTooltip ("The patch below in the list.");
    pitchWheel.setTooltip (
        "Pitch wheel. Drag up or down to bend; it springs back when let go. The Bender section sets how far.");
    modulationWheel.setTooltip ("Mod wheel. Adds LFO vibrato; the Bender section's Mod sets how much at full. "
                                "Double-click returns it to 0.");
    patchBox.setTextWhenNothingSelected ("Custom");
    addAndMakeVisible (patchBox);

    octaveLabel.setFont (juce::Font (15.0f));
    octaveLabel.setJustificationType (juce::Justification::centred);
    octaveLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    octaveLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    octaveLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (octaveLabel);
    addAndMakeVisible (sh101Editor);
    // Added hidden: both editors get the same bounds in resized, so just one of them may show.
    addChildComponent (megaEditor);
    addAndMakeVisible (pitchWheel);
    addAndMakeVisible (modulationWheel);

    octaveDown.onClick = [this]
    {
        synth.setKeysOctave (synth.getKeysOctave() - 1);
        rebuildPatchList();
    };
    octaveUp.onClick = [this]
    {
        synth.setKeysOctave (synth.getKeysOctave() + 1);
        rebuildPatchList();
    };
    model101.onClick = [this] { setModel (1); };
    modelMega.onClick = [this] { setModel (2); };
    saveButton.onClick = [this] { openSaveDialog(); };
    deleteButton.onClick = [this] { deleteSelectedPatch(); };
    patchUp.onClick = [this] { stepPatch (-1); };
    patchDown.onClick = [this] { stepPatch (1); };
    patchBox.onChange = [this] { applyPatchChoice(); };

    // The editors' begin and end calls pass straight to the synth, around the settings their
    // onChange writes.
    sh101Editor.onBeginChange = [this] { synth.beginChange(); };
    megaEditor.onBeginChange = [this] { synth.beginChange(); };
    sh101Editor.onChange = [this] (const Sh101::Settings& record)
    {
        // The whole record is copied, changed and written back, so the other model's settings
        // survive. Editing a model's panel also makes that model the current one.
        auto s = synth.getSettings();
        s.sh101 = record;
        s.model = 1;
        synth.setSettings (s);
        markPatchCustom();
    };
    megaEditor.onChange = [this] (const Mega::Settings& record)
    {
        auto s = synth.getSettings();
        s.mega = record;
        s.model = 2;
        synth.setSettings (s);
        markPatchCustom();
    };
    sh101Editor.onEndChange = [this] { synth.endChange(); };
    megaEditor.onEndChange = [this]
    {
        synth.endChange();
        checkMinimumHeight(); // a page or an algorithm of another size
    };

    pitchWheel.springsBack = true;
    // The synth's bend runs from -1 to 1 and the wheel from 0 to 1, so 0.5 is no bend. A bend of
    // -0.5 shows at 0.25, and 2 * 0.25 - 1 gives -0.5 back; the two formulas must stay inverses.
    pitchWheel.getValue = [this] { return synth.getPitchBend() * 0.5f + 0.5f; };
    pitchWheel.setValue = [this] (float v) { synth.setPitchBend (2.0f * v - 1.0f); };
    modulationWheel.getValue = [this] { return synth.getModWheel(); };
    modulationWheel.setValue = [this] (float v) { synth.setModWheel (v); };

    rebuildPatchList();
    runOnlyWhileShowing (*this);
    startTimer (50);
}

KeyboardSynth::KeysPanel::~KeysPanel() = default;

void KeyboardSynth::KeysPanel::refreshKeyboard()
{
    // shownSounding serves this comparison alone; paint asks the synth for the notes afresh.
    // Without the test every poll would redraw the keys.
    bool sounding[128];
    synth.copySoundingNotes (sounding);
    if (!std::equal (std::begin (sounding), std::end (sounding), std::begin (shownSounding)))
    {
        std::copy (std::begin (sounding), std::end (sounding), std::begin (shownSounding));
        repaint (keyboardArea());
    }
    pitchWheel.refreshFromValue();
    modulationWheel.refreshFromValue();
}

namespace
{
// At the minimum height this gives a 4-pixel gap and keys 90 high. resized uses the same figure
// written out as 94.
constexpr int keysMinimumHeight = 94; // the keys and the wheels under the editor, with their gaps
} // namespace

void KeyboardSynth::KeysPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int rowH = juce::jmax (0, juce::jmin (26, H - 8));
    int x = 8;
    // x moves on by the full width and gap even when a control was cut short, so in a narrow panel
    // the later ones get no width instead of overlapping. After the five controls x is 230 at any
    // panel width.
    const auto place = [&] (juce::Component& c, int w, int gap)
    {
        c.setBounds (x, 4, juce::jmax (0, juce::jmin (w, W - 8 - x)), rowH);
        x += w + gap;
    };
    place (octaveDown, 28, 8);
    place (octaveLabel, 44, 10);
    place (octaveUp, 28, 8);
    place (model101, 38, 2);
    place (modelMega, 48, 8);
    // Delete and Save are set from the right edge inwards, and the patch box and its arrows share
    // what is left.
    int right = W - 8;
    deleteButton.setBounds (juce::jmax (x, right - 40), 4, juce::jmax (0, juce::jmin (40, right - x)), rowH);
    right -= 44;
    saveButton.setBounds (juce::jmax (x, right - 52), 4, juce::jmax (0, juce::jmin (52, right - x)), rowH);
    right -= 58;
    const int space = juce::jmax (0, right - x);
    // Holds 52 pixels back for the arrows. With W = 500, x is 230 and right is 390, so the box
    // gets 108, not 148.
    const int boxW = juce::jmax (0, juce::jmin (148, space - 52));
    patchBox.setBounds (x, 4, boxW, rowH);
    patchUp.setBounds (x + boxW + 4, 4, juce::jmin (24, juce::jmax (0, right - x - boxW - 4)), rowH);
    patchDown.setBounds (x + boxW + 30, 4, juce::jmin (24, juce::jmax (0, right - x - boxW - 30)), rowH);

    // 34 pixels above the editor and 4 below the keys are spoken for.
    const int rest = juce::jmax (0, H - 38);
    // Given its minimum height (its place scrolls to give it), the editor keeps its own minimum.
    const int wanted = editorMinimumHeight (W);
    const int editorMinimum = rest >= wanted + keysMinimumHeight ? wanted : 0;
    // The largest of three wishes wins: the editor's minimum, all that the tallest keys (148 and a
    // 4-pixel gap) leave over, or up to 230 while the keys keep 94. With H = 600 and wanted = 300,
    // rest is 562 and the editor gets 410. With H = 400 the same minimum does not fit, so it
    // counts as 0 and the editor gets 230.
    const int editorH = juce::jlimit (0, rest, juce::jmax (editorMinimum, rest - 152, juce::jmin (rest - 94, 230)));
    sh101Editor.setBounds (4, 34, juce::jmax (0, W - 12), editorH);
    megaEditor.setBounds (4, 34, juce::jmax (0, W - 12), editorH);
    keyboardTop = 34 + editorH + juce::jmin (4, rest - editorH);
    const int keysH = juce::jlimit (0, 148, H - keyboardTop - 4);
    pitchWheel.setBounds (8, keyboardTop, 26, keysH);
    modulationWheel.setBounds (38, keyboardTop, 26, keysH);
}

int KeyboardSynth::KeysPanel::editorMinimumHeight (int width) const
{
    // Must take off the same 12 pixels as the editors' bounds in resized, or the height is
    // measured for another width.
    const int editorWidth = juce::jmax (0, width - 12);
    return synth.getSettings().model == 2 ? megaEditor.getMinimumHeight (editorWidth)
                                          : sh101Editor.getMinimumHeight (editorWidth);
}

int KeyboardSynth::KeysPanel::getMinimumHeight (int width) const
{
    return 38 + editorMinimumHeight (width) + keysMinimumHeight;
}

void KeyboardSynth::KeysPanel::checkMinimumHeight()
{
    const int minimum = getMinimumHeight (getWidth());
    if (minimum == shownMinimum)
        return;
    // Stored before the callback, so a call back into here with the same minimum stops at the test
    // above.
    shownMinimum = minimum;
    if (onMinimumHeightChanged)
        onMinimumHeightChanged();
}

juce::Rectangle<int> KeyboardSynth::KeysPanel::keyboardArea() const
{
    // The wheels fill the space left of 72. paint and noteAtPoint write that 72 out themselves, so
    // it has to change in all three.
    return {72, keyboardTop, juce::jmax (0, getWidth() - 80), juce::jlimit (0, 148, getHeight() - keyboardTop - 4)};
}

int KeyboardSynth::KeysPanel::whiteKeyCount() const
{
    // One octave for each 168 pixels, or 24 a key, from one to eight octaves. A width of 500 gives
    // 2 octaves, 14 white keys of about 36 pixels.
    const int n = keyboardArea().getWidth() / 168;
    return n >= 1 ? 7 * juce::jmin (n, 8) : 7;
}

int KeyboardSynth::KeysPanel::lowestKey() const
{
    const int n = keyboardArea().getWidth() / 168;
    const int m = juce::jlimit (1, 8, n);
    // The highest C from which the m octaves drawn still end by note 127: 96 for two octaves, 24
    // for eight. The smaller of this and the chosen octave's note wins, so at octave 4 (note 60) a
    // keyboard eight octaves wide starts at 24.
    const int top = ((128 - 12 * m) / 12) * 12;
    const int base =
        juce::jlimit (0, 128 - 12 * juce::jlimit (1, 4, synth.getOctaves()), 12 * synth.getKeysOctave() + 12);
    return juce::jmin (top, base);
}

int KeyboardSynth::KeysPanel::noteAtPoint (int x, int y) const
{
    const auto area = keyboardArea();
    if (area.isEmpty() || !area.contains (x, y))
        return -1;
    const int whites = whiteKeyCount();
    const float w = (float)area.getWidth() / (float)whites;
    const int low = lowestKey();
    const auto whiteNote = [low] (int i) { return low + whiteSteps[i % 7] + 12 * (i / 7); };
    // Black keys lie over the upper 62 percent of the white ones, so they are tried first there; a
    // miss falls through to the white key.
    if ((float)y < (float)area.getY() + 0.62f * (float)area.getHeight())
        for (int i = 0; i + 1 < whites; ++i)
        {
            // A black key exists only between white keys two semitones apart, which leaves out E-F
            // and B-C.
            if (whiteNote (i + 1) - whiteNote (i) != 2)
                continue;
            // Centred on the line between white keys i and i + 1. With w = 50 the first runs from
            // 106.5 to 137.5. paint uses the same 0.31 and 0.62.
            const float left = 72.0f + (float)(i + 1) * w - 0.31f * w;
            if ((float)x >= left && (float)x < left + 0.62f * w)
            {
                const int note = whiteNote (i) + 1;
                return note > 127 ? -1 : note;
            }
        }
    // The limit keeps float rounding at the right edge from reaching one key too far.
    const int i = juce::jlimit (0, whites - 1, (int)((float)(x - 72) / w));
    const int note = whiteNote (i);
    return note > 127 ? -1 : note;
}

void KeyboardSynth::KeysPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto area = keyboardArea();
    if (!area.isEmpty())
    {
        const int whites = whiteKeyCount();
        const float w = (float)area.getWidth() / (float)whites;
        const float h = (float)area.getHeight();
        const int low = lowestKey();
        const auto whiteNote = [low] (int i) { return low + whiteSteps[i % 7] + 12 * (i / 7); };
        bool sounding[128];
        synth.copySoundingNotes (sounding);
        for (int i = 0; i < whites; ++i)
        {
            const int note = whiteNote (i);
            // The range test comes first, since sounding has 128 entries.
            const bool lit = note <= 127 && sounding[note];
            g.setColour (juce::Colour (lit ? 0xffe7e9ea : 0xffc5cacf));
            g.fillRect (72.0f + (float)i * w + 1.0f, (float)area.getY(), juce::jmax (w - 2.0f, 1.0f), h);
            if (i % 7 == 0 && w > 18.0f)
            {
                g.setColour (juce::Colour (0xff14181c));
                g.setFont (11.0f);
                const float strip = juce::jmin (h, 14.0f);
                g.drawText (midiNoteName (juce::jlimit (0, 127, note)),
                            juce::Rectangle<float> (72.0f + (float)i * w, (float)area.getY() + h - strip, w, strip),
                            juce::Justification::centred);
            }
        }
        // A second pass, after all the white keys, because a white key drawn later would cover
        // half of the black one.
        for (int i = 0; i + 1 < whites; ++i)
        {
            if (whiteNote (i + 1) - whiteNote (i) != 2)
                continue;
            const int note = whiteNote (i) + 1;
            const bool lit = note <= 127 && sounding[note];
            g.setColour (juce::Colour (lit ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (72.0f + (float)(i + 1) * w - 0.31f * w, (float)area.getY(), 0.62f * w, 0.62f * h);
        }
    }
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

void KeyboardSynth::KeysPanel::mouseDown (const juce::MouseEvent& e)
{
    const int note = noteAtPoint (e.x, e.y);
    // mouseDrag calls this too, so staying on a key must not strike it again. Sliding from 60 to
    // 62 releases 60, then plays 62; sliding off the keys gives -1, which only releases.
    if (note == mouseNote)
        return;
    if (mouseNote >= 0)
        synth.noteOff (mouseNote);
    mouseNote = note;
    if (note >= 0)
        synth.noteOn (note, 0.9f);
    repaint (keyboardArea());
}

void KeyboardSynth::KeysPanel::mouseUp (const juce::MouseEvent&)
{
    if (mouseNote >= 0)
        synth.noteOff (mouseNote);
    // Cleared so that pressing the same key again counts as a new note.
    mouseNote = -1;
    repaint (keyboardArea());
}

void styleSynthButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    button.setMouseClickGrabsKeyboardFocus (false);
}
