/*
 * Draws the mixer's faders and turns drags, typed numbers and MIDI moves into gain callbacks. A
 * fader works in decibels from -60 to +6 in steps of 0.1 and hands out linear gain, with a flag
 * that tells a running move from a final one. Drags and MIDI moves are framed by start and end
 * callbacks, with the final change sent just before the end. In the other direction, tick and
 * syncFromEngine read meters, levels and switches through the panel's callbacks and show them
 * without reporting a change.
 */
#include "window/master/mixer-panel.h"

#include "ui/knob-hand.h"

#include <algorithm>
#include <cmath>

namespace
{
double round01 (double v)
{
    return std::round (v * 10.0) / 10.0;
}
double clampDb (double v)
{
    return juce::jlimit (-60.0, 6.0, v);
}
// The bottom of the scale is full silence, not a small gain: -60 gives 0, while -59.9 gives about
// 0.00101. 0 dB gives 1 and +6 about 1.995.
double dbToGain (double db)
{
    return db <= -60.0 ? 0.0 : std::pow (10.0, db / 20.0);
}
juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}
} // namespace

// Goes back from gain to decibels within the fader's range. The first test keeps zero and negative
// gains away from log10; 0.5 gives about -6.02, and 0.001 or less gives -60.
double gainToFaderDb (double gain)
{
    return gain <= 1e-7 ? -60.0 : juce::jlimit (-60.0, 6.0, 20.0 * std::log10 (gain));
}

// The number under a strip: drag it by 0.1 dB per 2 pixels, or click it to type.
class MixerPanel::Fader::Readout : public juce::Component
{
public:
    class ValueEditor : public juce::TextEditor
    {
    public:
        explicit ValueEditor (Readout& r) : readout (r) {}
        void mouseDrag (const juce::MouseEvent& e) override
        {
            const int dy = e.getDistanceFromDragStartY(), dx = e.getDistanceFromDragStartX();
            // The drag changes the value once it has moved 2 pixels up or down and at least as far
            // as sideways; before that it selects text. 3 down and 2 across changes the value, 2
            // down and 3 across selects. Once taken, the drag stays a value drag until release.
            if (valueDrag || (std::abs (dy) > 1 && std::abs (dy) >= std::abs (dx)))
            {
                if (!valueDrag)
                {
                    valueDrag = true;
                    readout.dragging = true;
                    // Counting starts from the last value set, so text typed but not entered is
                    // lost: setDb writes the new number over it.
                    readout.startValue = readout.value;
                    if (readout.onDragStart)
                        readout.onDragStart();
                }
                readout.dragTo (dy);
                return;
            }
            juce::TextEditor::mouseDrag (e);
        }
        void mouseUp (const juce::MouseEvent& e) override
        {
            if (!valueDrag)
            {
                juce::TextEditor::mouseUp (e);
                return;
            }
            valueDrag = false;
            // Cleared before the callbacks, so that isDragging no longer makes showGain ignore a
            // level they bring back.
            readout.dragging = false;
            if (readout.onValueChange)
                readout.onValueChange (readout.value, true);
            if (readout.onDragEnd)
                readout.onDragEnd();
            if (isVisible())
            {
                setText (oneDecimal (readout.value), false);
                selectAll();
            }
        }

    private:
        Readout& readout;
        bool valueDrag = false;
    };

    Readout() : editor (*this)
    {
        editor.setFont (10.0f);
        editor.setJustification (juce::Justification::centred);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
        editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe7e9ea));
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff6e7681));
        editor.onReturnKey = [this] { commitText(); };
        editor.onFocusLost = [this] { commitText(); };
        editor.onEscapeKey = [] {};
        addChildComponent (editor);
    }

    void commitText()
    {
        // Hiding the editor after Return can take its focus and call this again; the test lets
        // only the first call commit.
        if (!editor.isVisible())
            return;
        auto text = editor.getText().trim();
        if (text.endsWithIgnoreCase ("db"))
            text = text.dropLastCharacters (2).trim();
        double v = text.initialSectionContainingOnly ("+-.0123456789").getDoubleValue();
        // A plain number means decibels below full: "12" and "12 dB" both become -12, while "+3"
        // stays +3. Text that does not begin with a number reads as 0.
        if (v > 0.0 && v <= 60.0 && !text.startsWith ("+"))
            v = -v;
        // Hidden before the value is sent, so setDb repaints the readout and does not write into
        // the editor.
        editor.setVisible (false);
        if (onValueChange)
            onValueChange (clampDb (round01 (v)), true);
        repaint();
    }

    void dragTo (int dy)
    {
        // Integer division drops the odd pixel: 5 pixels up gives 2 steps, so a start at -3.0
        // becomes -2.8. Counting from startValue, not from the last value, keeps rounding from
        // adding up during the drag.
        const int steps = -dy / 2;
        const double v = clampDb (round01 (startValue + steps * 0.1));
        if (onValueChange)
            onValueChange (v, false);
    }

    void paint (juce::Graphics& g) override
    {
        if (editor.isVisible())
            return;
        g.setFont (10.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.drawText (oneDecimal (value), getLocalBounds(), juce::Justification::centred);
    }
    void resized() override { editor.setBounds (getLocalBounds()); }
    void mouseDown (const juce::MouseEvent&) override
    {
        startValue = value;
        dragging = false;
        // The gesture opens on the press, before it is known whether this is a drag or a click, so
        // mouseUp closes it in both cases.
        if (onDragStart)
            onDragStart();
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        const int d = juce::roundToInt ((float)e.getDistanceFromDragStartY());
        // A press that never moves 2 pixels stays a click, which mouseUp turns into typing.
        if (std::abs (d) < 2)
            return;
        dragging = true;
        dragTo (d);
    }
    void mouseUp (const juce::MouseEvent&) override
    {
        if (dragging)
        {
            dragging = false;
            // Repeats the last dragged value as the final one, since the drag itself sent it
            // uncommitted.
            if (onValueChange)
                onValueChange (value, true);
        }
        else
        {
            editor.setText (oneDecimal (value), false);
            editor.setVisible (true);
            editor.grabKeyboardFocus();
            editor.selectAll();
        }
        if (onDragEnd)
            onDragEnd();
    }

    double value = 0.0, startValue = 0.0;
    bool dragging = false;
    ValueEditor editor;
    std::function<void (double, bool)> onValueChange;
    std::function<void()> onDragStart, onDragEnd;
};

MixerPanel::Fader::Fader() : readout (std::make_unique<Readout>())
{
    nameLabel.setFont (11.0f);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Clicks pass through the label to Fader::mouseDown, which handles the name row itself.
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    // The readout does not change its own value: its changes go through setDb, which rounds and
    // caps them and writes the result back.
    readout->onValueChange = [this] (double db, bool commit) { setDb (db, commit); };
    // The lambda looks onDragStart up when called, because the panel sets it after this
    // constructor has run.
    readout->onDragStart = [this]
    {
        if (onDragStart)
            onDragStart();
    };
    readout->onDragEnd = [this]
    {
        if (onDragEnd)
            onDragEnd();
    };
    addAndMakeVisible (*readout);
}

// Defined here because the unique_ptr needs the complete Readout type to delete it.
MixerPanel::Fader::~Fader() = default;

juce::Component& MixerPanel::Fader::getReadout() noexcept
{
    return *readout;
}

void MixerPanel::Fader::setName (const juce::String& name)
{
    nameLabel.setText (name, juce::dontSendNotification);
}

bool MixerPanel::Fader::isDragging() const
{
    // Covers a drag on the track, on the number and inside the open editor. A MIDI move sets
    // neither flag.
    return dragging || readout->dragging;
}

void MixerPanel::Fader::setDb (double db, bool commit)
{
    // The strip's own maximum is applied last: on a strip capped at 0, an incoming 2.34 is rounded
    // to 2.3 and then lowered to 0.
    value = juce::jmin (clampDb (round01 (db)), maximum);
    readout->value = value;
    if (readout->editor.isVisible())
        readout->editor.setText (oneDecimal (value), false);
    else
        readout->repaint();
    repaint();
    // Reported even when the value is the same, because a gesture's end repeats the last value
    // only to have it committed.
    if (onChange)
        onChange (dbToGain (value), commit);
}

void MixerPanel::Fader::showGain (double gain)
{
    // A level read from outside must not pull the fader from under the hand. There is also no
    // onChange here, so showing a level does not send it back, and an open editor keeps its text.
    if (isDragging())
        return;
    value = clampDb (round01 (gainToFaderDb (gain)));
    readout->value = value;
    repaint();
    if (!readout->editor.isVisible())
        readout->repaint();
}

void MixerPanel::Fader::setMuted (bool m)
{
    if (m == muted)
        return;
    // Muting changes only the colours; the fader keeps its value and can still be moved.
    muted = m;
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (muted ? 0xff6e7681 : 0xffe7e9ea));
    repaint();
}

void MixerPanel::Fader::setMeter (float leftPeak, float rightPeak, bool stereo)
{
    const auto hold = [] (float& held, float peak)
    {
        // A higher peak shows at once and a lower one falls by 18 percent a call: 1.0 followed by
        // silence shows 0.82, then 0.67, and snaps to 0 after 35 calls. The limit of 0.001 is -60
        // dB, the bottom of the scale.
        held = peak > held ? peak : held * 0.82f;
        if (held < 0.001f)
            held = 0.0f;
    };
    hold (heldLeft, leftPeak);
    hold (heldRight, rightPeak);
    const bool wasSplit = splitHold > 0;
    // One stereo reading keeps two bars for the next 45 mono calls, about a second and a half at
    // one call per 33 ms, so the bar does not flicker between one and two.
    if (stereo)
        splitHold = 45;
    else if (splitHold > 0)
        --splitHold;
    const double l = round01 (gainToFaderDb (heldLeft)), r = round01 (gainToFaderDb (heldRight));
    // Compared after rounding to 0.1 dB, so a tick that would look the same causes no repaint.
    if (l == shownLeft && r == shownRight && wasSplit == (splitHold > 0))
        return;
    shownLeft = l;
    shownRight = r;
    repaint();
}

float MixerPanel::Fader::getMidiValue()
{
    // Maps the 66 dB range onto 0 to 1: -60 gives 0, 0 dB about 0.909 and +6 gives 1.
    return (float)juce::jlimit (0.0, 1.0, (value + 60.0) / 66.0);
}
void MixerPanel::Fader::beginMidiChange()
{
    if (onDragStart)
        onDragStart();
}
void MixerPanel::Fader::setMidiValue (float x)
{
    // The reverse of getMidiValue: 0.5 gives -27 dB. A strip capped at 0 dB stays there for the
    // top part of the controller's travel. These moves are sent uncommitted.
    setDb (std::round (((double)juce::jlimit (0.0f, 1.0f, x) * 66.0 - 60.0) * 10.0) / 10.0, false);
}
void MixerPanel::Fader::endMidiChange()
{
    // Sends the reached value once more as the committed one before the gesture closes.
    setDb (value, true);
    if (onDragEnd)
        onDragEnd();
}

juce::Rectangle<int> MixerPanel::Fader::trackBounds() const
{
    const int W = getWidth(), H = getHeight();
    const int top = juce::jmin (H, 16);
    const int T = juce::jmin (juce::jmax (W - 8, 0), 20);
    // A fader 50 wide and 200 high gets a track at x 15, y 20, 20 wide and 152 high, between the
    // name and the number. The lower limits of 0 give a tiny fader an empty track, not a negative
    // size.
    const int L = juce::jmax (H - top - juce::jmin (H - top, 24) - 8, 0);
    return {(juce::jmax (W - 8, 0) - T) / 2 + 4, top + 4, T, L};
}

double MixerPanel::Fader::valueAt (int y) const
{
    const auto t = trackBounds();
    // The top of the track is +6 and its bottom -60: with a track from y 20 to 172, y 96 is
    // halfway and gives -27. The clamp holds the end value when a drag leaves the track, and the
    // height test avoids dividing by zero.
    const double f = t.getHeight() <= 1 ? 0.0 : juce::jlimit (0.0, 1.0, (double)(y - t.getY()) / t.getHeight());
    return clampDb (round01 (6.0 - 66.0 * f));
}

void MixerPanel::Fader::resized()
{
    const int W = getWidth(), H = getHeight();
    // The 16 pixels of the name row are also assumed by trackBounds and by the test in mouseDown,
    // so the three must change together.
    nameLabel.setBounds (0, 0, W, juce::jmin (H, 16));
    const int R = juce::jmin (H - juce::jmin (H, 16), 18);
    readout->setBounds (0, H - R, W, R);
}

void MixerPanel::Fader::paint (juce::Graphics& g)
{
    const auto t = trackBounds();
    const int L = t.getHeight();
    // The painting counterpart of valueAt, in pixels below the track's top: on a track 152 high, 0
    // dB lies 14 pixels down.
    const auto offset = [L] (double db) { return (int)std::lround (L * juce::jlimit (0.0, 1.0, (6.0 - db) / 66.0)); };
    g.setColour (juce::Colour (0xff2c3238));
    g.fillRoundedRectangle (t.toFloat(), 2.0f);

    const int M = juce::jmax (t.getWidth() - 4, 0);
    const auto bar = [&] (int x, int w, double db)
    {
        const int top = t.getY() + offset (db);
        const int h = t.getBottom() - top;
        // At -60 dB the bar's top meets the track's bottom, so silence draws nothing.
        if (h < 1 || w < 1)
            return;
        // Muted comes first, so a muted strip stays grey at any level.
        g.setColour (muted         ? juce::Colour (0xff545d63)
                     : db >= -1.5  ? juce::Colour (0xffff4d3a)
                     : db >= -12.0 ? juce::Colour (0xffe6c14a)
                                   : juce::Colour (0xff3cce6e));
        g.fillRect (x, top, w, h);
    };
    if (splitHold > 0)
    {
        // A 20 pixel track leaves M at 16 and each bar at 7, with a gap of 2 between them.
        const int w = juce::jmax ((M - 2) / 2, 1);
        bar (t.getX() + 2, w, shownLeft);
        bar (t.getX() + 2 + M - w, w, shownRight);
    }
    else
        bar (t.getX() + 2, M, juce::jmax (shownLeft, shownRight));

    g.setColour (juce::Colour (0xff9197a1));
    // The line marks 0 dB, which is 6 of the 66 dB below the top.
    g.fillRect (t.getX() - 3, t.getY() + (int)std::lround (L * 6.0 / 66.0), t.getWidth() + 6, 1);
    g.setColour (juce::Colour (muted ? 0xff6e7681 : 0xffe7e9ea));
    g.fillRoundedRectangle ((float)(t.getX() - 2), (float)(t.getY() + offset (value)) - 3.0f,
                            (float)t.getWidth() + 4.0f, 6.0f, 1.5f);
}

void MixerPanel::Fader::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (trackBounds().contains (e.getPosition()) ? KnobHand::openHand() : juce::MouseCursor::NormalCursor);
}

void MixerPanel::Fader::mouseDown (const juce::MouseEvent& e)
{
    if (e.y <= 15)
    {
        if (onNameClick)
            onNameClick();
        return;
    }
    if (!trackBounds().contains (e.getPosition()))
        return;
    dragging = true;
    setMouseCursor (KnobHand::closedHand());
    if (onDragStart)
        onDragStart();
    // The fader jumps to the pressed point at once. onDragStart comes before this first change, so
    // the owner knows a gesture is open when the level arrives.
    setDb (valueAt (e.y), false);
}

void MixerPanel::Fader::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setDb (valueAt (e.y), false);
}

void MixerPanel::Fader::mouseUp (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    dragging = false;
    // Brings back the open hand or the normal cursor, depending on where the button was released.
    mouseMove (e);
    setDb (value, true);
    if (onDragEnd)
        onDragEnd();
}

MixerPanel::MixerPanel()
{
    runOnlyWhileShowing (*this);
    // Names and help texts are indexed by strip number, so both must keep the strips' order and
    // have stripCount entries.
    const char* names[] = {"Out",   "In",      "Desktop", "Browser", "Drums", "Seq",
                           "Piano", "Sampler", "Looper",  "Vocoder", "Master"};
    const char* help[] = {
        "Out. How loud a clip plays. 0 is full and 60 is off. The bar is the clip. The line is the level. Drag the "
        "number by 0.1, or click it to type. Click Out to mute.",
        "In. How loud the microphone or line is in a recording. It starts off. The bar is the incoming line, before "
        "this fader. Drag the number by 0.1, or click it to type. Click In to mute.",
        "Desktop. How loud Desktop Audio is in a recording. 0 is full and 60 is off. The bar is the desktop sound, "
        "before this fader. Click Desktop to mute.",
        "Browser. How loud the page is. A saved sample stays dry. The page plays on its own, so this fader has no bar. "
        "Click Browser to mute the page. That mute does not mute the list.",
        "Drums. How loud the pads are. 0 is full and 60 is off. The bar is a pad hit.",
        "Sequencer. How loud a playing pattern is. Pad hits keep the Drums level. The bar is the pattern.",
        "Piano. How loud the piano roll is. 0 is full and 60 is off. The bar is the piano roll. The synth keyboard has "
        "its own fader.",
        "Sampler. How loud the sample piano is. 0 is full and 60 is off. The bar is the sampler. The Level knob on "
        "Sampler still shapes the sound.",
        "Looper. How loud the looper is: the dropped beat and every recorded layer. 0 is full and 60 is off. The bar "
        "is the looper.",
        "Vocoder. How loud the vocoded sound is. 0 is full and 60 is off.",
        "Master. Unity is 0. The bar is the output. The line is the level. Drag the number by 0.1, or click it to "
        "type."};
    for (int i = 0; i < stripCount; ++i)
    {
        auto& f = faders[(size_t)i];
        f.setName (names[i]);
        f.setTooltip (help[i]);
        // The strips up to Browser only turn down from 0 dB, and below they also get a click on
        // their name; the others can reach +6.
        if (i <= browser)
            f.setMaximum (0.0);
        f.onChange = [this, i] (double gain, bool commit)
        {
            if (onLevel)
                onLevel (i, gain, commit);
        };
        f.onDragStart = [this, i]
        {
            if (onDragStart)
                onDragStart (i);
        };
        f.onDragEnd = [this, i]
        {
            if (onDragEnd)
                onDragEnd (i);
        };
        if (i <= browser)
            f.onNameClick = [this, i]
            {
                if (onNameClick)
                    onNameClick (i);
            };
        addAndMakeVisible (f);
    }
    // The system volume, not one operating system's.
    matchSwitch.setTooltip (
        "Playback only. Drops Out to the level you hear in the browser, including the system volume. "
        "Raise or lower Out from there and it is remembered. The saved sample stays dry.");
    desktopSwitch.setTooltip ("Record Desktop Audio together with the microphone or line.");
    matchSwitch.onClick = [this]
    {
        if (onMatchClicked)
            onMatchClicked (matchSwitch.getToggleState());
    };
    desktopSwitch.onClick = [this]
    {
        if (onDesktopClicked)
            onDesktopClicked (desktopSwitch.getToggleState());
    };
    // Track faders report only levels: they get no gesture callbacks and no name click. They start
    // hidden until setTracksShown.
    for (int t = 0; t < trackCount; ++t)
    {
        auto& f = trackFaders[(size_t)t];
        const auto number = juce::String (t + 1);
        f.setName ("T" + number);
        f.setTooltip ("Track " + number + ". How loud arrangement track " + number +
                      " is. 0 is full and 60 is off. The bar is the track.");
        f.onChange = [this, t] (double gain, bool commit)
        {
            if (onTrackLevel)
                onTrackLevel (t, gain, commit);
        };
        addChildComponent (f);
    }
    addAndMakeVisible (matchSwitch);
    addAndMakeVisible (desktopSwitch);
    // About 30 times a second.
    startTimer (33);
}

void MixerPanel::setTracksShown (bool shown)
{
    if (tracksShown == shown)
        return;
    tracksShown = shown;
    for (auto& f : trackFaders)
        f.setVisible (shown);
    // The panel's own size has not changed, so JUCE does not call this by itself, yet the strips
    // must give up or take back the lower part.
    resized();
    repaint();
}

MixerPanel::~MixerPanel() = default;

void MixerPanel::showMutesAndMatch()
{
    for (int i = out; i <= browser; ++i)
        if (readMuted)
            faders[(size_t)i].setMuted (readMuted (i));
    if (readMatch)
        matchSwitch.setToggleState (readMatch(), juce::dontSendNotification);
}

void MixerPanel::syncFromEngine()
{
    // Reads every strip, including Drums, Seq, Vocoder and Master, whose levels tick does not
    // refresh. A fader in a drag ignores it.
    for (int i = 0; i < stripCount; ++i)
        if (readLevel)
            faders[(size_t)i].showGain (readLevel (i));
    showMutesAndMatch();
    if (readDesktop)
        desktopSwitch.setToggleState (readDesktop(), juce::dontSendNotification);
    if (readTrackLevel)
        for (int t = 0; t < trackCount; ++t)
            trackFaders[(size_t)t].showGain (readTrackLevel (t));
}

void MixerPanel::tick()
{
    // The track peaks are the engine's own, read and never reset.
    if (tracksShown && readTrackPeak)
        for (int t = 0; t < trackCount; ++t)
        {
            const float peak = readTrackPeak (t);
            // A track has a single peak, passed for both sides and as mono, so it draws one bar.
            trackFaders[(size_t)t].setMeter (peak, peak, false);
        }
    if (tracksShown && readTrackLevel &&
        std::none_of (trackFaders.begin(), trackFaders.end(), [] (const Fader& f) { return f.isDragging(); }))
        for (int t = 0; t < trackCount; ++t)
            trackFaders[(size_t)t].showGain (readTrackLevel (t));
    if (takeMeter)
        for (int i = 0; i < stripCount; ++i)
        {
            float l = 0.0f, r = 0.0f;
            bool stereo = false;
            // When takeMeter returns false the bar stays where it is: the fall happens inside
            // setMeter, which is then not called.
            if (takeMeter (i, l, r, stereo))
                faders[(size_t)i].setMeter (l, r, stereo);
        }
    // showGain would already skip the dragged fader. This return goes further and leaves the other
    // levels, the mutes and Match as they are until the release; the meters have been updated by
    // then.
    for (int i : {out, in, desktop, browser, drums, seq, piano, sampler, looper, master})
        if (faders[(size_t)i].isDragging())
            return;
    for (int i : {out, in, desktop, browser, piano, sampler, looper})
        if (readLevel)
            faders[(size_t)i].showGain (readLevel (i));
    showMutesAndMatch();
}

void MixerPanel::resized()
{
    // With the track faders the strips keep the top three fifths and the tracks take the rest.
    const int panelHeight = tracksShown ? getHeight() * 3 / 5 : getHeight();
    const int W1 = juce::jmax (getWidth() - 16, 0), H1 = juce::jmax (panelHeight - 12, 0);
    const int r = juce::jmin (H1, 24);
    // A panel 816 wide has 800 inside its margins: Match takes 210 from x 8, and Desktop Audio
    // starts at 226 after a gap of 8, 140 wide. In a narrow panel Match keeps its width longest
    // and the other switch shrinks to nothing.
    const int m = juce::jmin (W1, 210);
    matchSwitch.setBounds (8, 6, m, r);
    int remaining = W1 - m, x = m + 8;
    if (remaining > 8)
    {
        x += 8;
        remaining -= 8;
    }
    desktopSwitch.setBounds (x, 6, juce::jmax (0, juce::jmin (remaining, 140)), r);
    const int g = juce::jmin (H1 - r, 6);
    const int top = r + 6 + g, height = H1 - r - g;
    const int s = juce::jmin (W1, 22);
    scale = {8, top, s, height};
    int x0 = s + 8, rest = W1 - s;
    if (rest > 4)
    {
        x0 += 4;
        rest -= 4;
    }
    // The 40 is ten gaps of 4 between eleven strips; it and the 11 below must follow stripCount.
    const int S = juce::jmax (rest - 40, 0);
    for (int i = 0; i < stripCount; ++i)
    {
        // Both edges are computed from the whole width, so the rounding is spread and the last
        // strip ends at the margin. With S at 734 the first strip is 66 wide and the second 67.
        const int a = i * S / 11, b = (i + 1) * S / 11;
        faders[(size_t)i].setBounds (x0 + 4 * i + a, top, b - a, height);
    }

    trackScale = {};
    if (!tracksShown)
        return;
    // In a panel 400 high the strips' part ends at 240 and the tracks run from there to 394, above
    // a margin of 6.
    const int trackTop = panelHeight, trackHeight = juce::jmax (getHeight() - 6 - trackTop, 0);
    trackScale = {8, trackTop, s, trackHeight};
    // The tracks start at the same x0 as the strips and share the width in the same way, here with
    // the gaps taken from trackCount.
    const int T = juce::jmax (rest - 4 * (trackCount - 1), 0);
    for (int t = 0; t < trackCount; ++t)
    {
        const int a = t * T / trackCount, b = (t + 1) * T / trackCount;
        trackFaders[(size_t)t].setBounds (x0 + 4 * t + a, trackTop, b - a, trackHeight);
    }
}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    paintScale (g, scale);
    if (tracksShown)
        paintScale (g, trackScale);
}

void MixerPanel::paintScale (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const int h = area.getHeight(), y = area.getY();
    // The 20 pixels are the fader's name row and the 4 above its track, so the scale's +6 lines up
    // with the top of the tracks.
    const int spanTop = y + juce::jmin (h, 20);
    const int f = h - juce::jmin (h, 20) - juce::jmin (h - juce::jmin (h, 20), 26);
    g.setFont (10.0f);
    g.setColour (juce::Colour (0xff9197a1));
    for (int mark : {-6, 0, 12, 24, 36, 48, 60})
    {
        // Marks count decibels below 0, so -6 stands for +6 and gets its own label. With f at 312,
        // the 0 mark is centred about 28 pixels below spanTop.
        const float centre = (float)spanTop + (float)f * (float)(mark + 6) / 66.0f;
        g.drawText (mark == -6 ? juce::String ("+6") : juce::String (mark),
                    juce::Rectangle<float> ((float)area.getX(), centre - 6.0f, (float)area.getWidth(), 12.0f),
                    juce::Justification::centredRight);
    }
}
