/*
 * Shows a pitch reading as a steadied note name and a gliding cents needle, or gives its space to
 * a hosted Auto-Tune panel. Readings enter through showReading, which decides when the shown note
 * may change and sets the needle's target. A timer then calls stepNeedle, which moves the needle
 * towards that target and stops once it rests without a reading. Paint uses the note and the
 * gliding needle, so the picture moves smoothly between readings.
 */
#include "window/master/tuner-panel.h"

#include "master/analyzer-taps.h"
#include "master/pitch-reading.h"
#include "ui/accent-colours.h"
#include "ui/row-placer.h"
#include "ui/widget-style.h"
#include "window/app/main-helpers.h"
#include "window/master/analyzer-switch.h"

#include <cmath>

namespace
{
constexpr int tunerAccent = 3;

} // namespace

TunerPanel::TunerPanel()
{
    runOnlyWhileShowing (*this);
    // The item id is the frequency itself, so the selected id can be passed on directly. The list
    // holds the even values from 432 to 448.
    for (int hz = 432; hz <= 448; hz += 2)
        concertBox.addItem (juce::String (hz), hz);
    concertBox.setSelectedId (440, juce::dontSendNotification);
    concertBox.onChange = [this]
    {
        // The selected id is 0 when nothing is chosen, and this test keeps that from being sent
        // out as a pitch.
        if (onConcertAChanged && concertBox.getSelectedId() >= 400)
            onConcertAChanged (concertBox.getSelectedId());
    };
    sourceBox.addItem ("Auto", 1);
    const auto names = analyzerSourceNames();
    for (int i = 0; i < names.size(); ++i)
        if (i != 1)
            sourceBox.addItem (names[i], i + 2);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.setTooltip ("What the tuner listens to. Auto follows the Sampler or piano roll while they play, the "
                          "microphone while it is open, and the selected clip otherwise.");
    sourceBox.onChange = [this]
    {
        if (onSourceChanged)
            onSourceChanged();
    };
    applyToolButtonTextColours (tunerTab);
    applyToolButtonTextColours (autoTuneTab);
    tunerTab.setToggleState (true, juce::dontSendNotification);
    tunerTab.setTooltip (
        "Tuner. Reads the note of what is playing: the selected clip, an instrument, or the microphone.");
    autoTuneTab.setTooltip ("Auto-Tune. Tunes your microphone to a key and scale as you sing.");
    tunerTab.onClick = [this]
    {
        // Passing the current panel back changes only the view, not what is hosted. With no panel
        // set, the Auto-Tune tab leaves the tuner showing, yet onViewChanged still runs.
        showAutoTune (autoTune, false);
        if (onViewChanged)
            onViewChanged();
    };
    autoTuneTab.onClick = [this]
    {
        showAutoTune (autoTune, true);
        if (onViewChanged)
            onViewChanged();
    };
    setUpAnalyzerSwitch (onButton, "Turn the tuner on or off. Off, it stops listening.", onSwitch);
    for (auto* l : {&caption, &keyLabel})
    {
        l->setFont (14.5f);
        l->setColour (juce::Label::textColourId, juce::Colour (l == &caption ? 0xff9197a1 : 0xffd4d6dc));
        l->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        l->setJustificationType (juce::Justification::centredRight);
    }
    for (auto* c : std::initializer_list<juce::Component*>{&tunerTab, &autoTuneTab, &onButton, &caption, &concertBox,
                                                           &sourceBox, &keyLabel})
        addAndMakeVisible (c);
}

void TunerPanel::setOn (bool on)
{
    showAnalyzerSwitch (onButton, on);
}

void TunerPanel::setConcertA (int hz)
{
    // A pitch missing from the list, such as 441, selects 440.
    concertBox.setSelectedId (concertBox.indexOfItemId (hz) >= 0 ? hz : 440, juce::dontSendNotification);
}

// Hosts the given panel and chooses the view. The panel is not owned, so it must stay alive while
// it is set here. Asking to show a null panel keeps the tuner view.
void TunerPanel::showAutoTune (juce::Component* panel, bool show)
{
    if (panel != autoTune)
    {
        autoTune = panel;
        if (autoTune != nullptr)
            addChildComponent (autoTune);
    }
    showingAutoTune = show && autoTune != nullptr;
    tunerTab.setToggleState (!showingAutoTune, juce::dontSendNotification);
    autoTuneTab.setToggleState (showingAutoTune, juce::dontSendNotification);
    sourceBox.setVisible (!showingAutoTune);
    keyLabel.setVisible (!showingAutoTune);
    onButton.setVisible (!showingAutoTune);
    if (autoTune != nullptr)
        autoTune->setVisible (showingAutoTune);
    // The row has to be laid out again because the on button takes up space only in the tuner
    // view.
    resized();
    repaint();
}

void TunerPanel::startNeedle()
{
    // A running timer is left alone, so frequent readings do not keep restarting it.
    if (!isTimerRunning())
        startTimer (33);
}

// Takes one reading; an empty name or a negative midi value counts as a miss. The name serves only
// for that test, since the shown name is worked out from midi. The key text is updated even on a
// miss.
void TunerPanel::showReading (const juce::String& name, const juce::String& key, double midi)
{
    keyLabel.setText ("Key  " + (key.isEmpty() ? juce::String ("-") : key), juce::dontSendNotification);
    if (name.isEmpty() || midi < 0.0)
    {
        ++missCount;
        // Up to seven misses in a row keep the last note on show, and the eighth clears it.
        // Without a reading the resting state is set at once. The needle is not moved here: the
        // timer lets it glide back to the middle.
        if (missCount >= 8 || !reading)
        {
            noteName = "A4";
            shownNote = 69;
            cents = 0.0;
            reading = false;
            missCount = 0;
            candidate = -1;
            candidateCount = 0;
            startNeedle();
        }
        repaint();
        return;
    }
    missCount = 0;
    reading = true;
    const int n = (int)std::lround (midi);
    // A candidate of -1 marks the first reading after a reset, which is shown without waiting.
    // Real notes cannot be mistaken for it, as negative values were turned away above.
    if (candidate == -1)
        shownNote = n;
    if (n == shownNote)
    {
        candidate = n;
        candidateCount = 0;
    }
    else
    {
        // A new note must be read 4 times before it replaces the shown one, or 6 times if it is 8
        // or more semitones away, which filters out brief octave jumps. From 69, the fourth
        // reading of 71 switches, but 81 needs six. A different note restarts the count at 1, and
        // the shown note sets it to 0; a short run of misses leaves it as it is.
        candidateCount = candidate == n ? candidateCount + 1 : 1;
        candidate = n;
        if (candidateCount >= (std::abs (n - shownNote) >= 8 ? 6 : 4))
        {
            shownNote = n;
            candidateCount = 0;
        }
    }
    // The scope marks pick the free function, which the member of the same name would otherwise
    // hide.
    noteName = ::noteName (shownNote);
    // Measured from the shown note, not the nearest one: 69.3 over 69 gives 30 cents. While 71 is
    // still waiting to replace 69, the 200 cents are held at 50.
    cents = juce::jlimit (-50.0, 50.0, (midi - shownNote) * 100.0);
    startNeedle();
    repaint();
}

void TunerPanel::resetReading()
{
    noteName = "A4";
    shownNote = 69;
    candidate = -1;
    // The needle jumps to the middle here, unlike after lost readings, where it glides. The key
    // text stays.
    needle = cents = 0.0;
    reading = false;
    missCount = candidateCount = 0;
    repaint();
}

void TunerPanel::stepNeedle()
{
    const double target = reading ? cents : 0.0;
    // Each step covers 18 percent of the remaining distance: towards 50 the needle goes from 0 to
    // 9, then to 16.38. Since that alone would only creep closer, the last 0.2 cents are closed in
    // one go.
    needle += (target - needle) * 0.18;
    if (std::abs (target - needle) < 0.2)
        needle = target;
    repaint();
    // With a reading the timer keeps running, even when the needle has arrived.
    if (!reading && shownNote == 69 && std::abs (needle) < 0.3)
        stopTimer();
}

void TunerPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = juce::jmax (W - 16, 0), a = juce::jmin (juce::jmax (H - 8, 0), 26);
    const int right = 8 + w;
    RowPlacer row{8, right, 4, a};
    row.place (tunerTab, 64, 4);
    row.place (autoTuneTab, 88, 14);
    if (!showingAutoTune)
        row.place (onButton, 48, 10);
    row.place (caption, 16, 4);
    int x = row.x;
    // The concert box keeps its 78 pixels in a narrow panel and is shifted left by half of what is
    // lacking.
    const int short78 = juce::jmax (0, 78 - (right - x));
    concertBox.setBounds (x - short78 / 2, 4, 78, a);
    x += 78 - short78 / 2 + 8;
    const int f = juce::jmax (0, right - x);
    // The key label gets what is left beyond 140 pixels, up to 120, and the source box shares the
    // rest. With 300 free they get 120 and 140; with 200 free, 60 and 132. With 50 free the label
    // vanishes and the box stays 70 wide, moved left by 10.
    const int l = juce::jlimit (0, 120, f - 140);
    int sw = juce::jmin (f, 70);
    if (f - l - 8 >= 140)
        sw = 140;
    else if (f - l - 8 > 70)
        sw = f - l - 8;
    const int sourceW = juce::jmax (sw, 70);
    sourceBox.setBounds (x - juce::jmax (0, sourceW - f) / 2, 4, sourceW, a);
    keyLabel.setBounds (W - 8 - juce::jmin (l, juce::jmax (0, right - (x + sw + 8))), 4,
                        juce::jmin (l, juce::jmax (0, right - (x + sw + 8))), a);
    if (autoTune != nullptr)
        autoTune->setBounds (0, 32, W, juce::jmax (H - 32, 0));
}

void TunerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (showingAutoTune)
        return;
    const int W = getWidth();
    const int w = juce::jmax (W - 16, 0), Hp = juce::jmax (getHeight() - 4, 0);
    // The heights are shared out so that the meter is served first, then the large note, and the
    // strip of neighbours takes the remainder. At a height of 160 the note starts at 32, the strip
    // at 64 with 66 pixels, and the meter at 132 with 26.
    const int b = juce::jmin (Hp, 30), y0 = b + 2, R = Hp - b, m = juce::jmin (R, 26);
    const int meterY = y0 + R - m;
    const int T = R - m - juce::jmin (R - m, 2);
    const int u = juce::jmin (T, 32), y1 = y0 + u, t = T - u;
    // Rounded from the gliding needle, not the raw cents, so the number, the colour and the mark
    // agree in every frame.
    const int c = reading ? juce::jlimit (-50, 50, (int)std::lround (needle)) : 0;
    const auto accent = Accents::get (tunerAccent);
    const auto colour = !reading || std::abs (c) < 6 ? juce::Colour (0xffe7e9ea) : accent;
    const int n = reading ? shownNote : 69;

    g.setColour (colour);
    g.setFont (juce::Font (26.0f, juce::Font::bold));
    g.drawText (::noteName (n), juce::Rectangle<int> (8, y0, w, u), juce::Justification::centred);
    g.setColour (juce::Colour (0xff2a2e32));
    g.fillRect (8, y1 + t / 2, w, 1);
    for (int i = n - 6; i <= n + 6; ++i)
    {
        // Fourteen steps span the width and put the shown note at 7/14, the middle. At a width of
        // 280 the semitones are 20 pixels apart. Names too close to either edge are skipped.
        const float x = 8.0f + (float)w * (float)(i - (n - 7)) / 14.0f;
        if (x < 18.0f || x > (float)w - 2.0f)
            continue;
        const bool shown = i == n;
        g.setColour (juce::Colour (shown ? 0xffe7e9ea : 0xff6e7681));
        g.setFont (shown ? juce::Font (14.0f, juce::Font::bold) : juce::Font (12.0f));
        g.drawText (::noteName (i), juce::Rectangle<float> (x - 18.0f, (float)y1, 36.0f, (float)juce::jmax (t - 2, 0)),
                    juce::Justification::centred);
    }
    const float centre = (float)w / 2.0f + 8.0f;
    g.setColour (accent);
    g.fillRect (centre - 1.0f, (float)y1, 2.0f, (float)t);

    g.setColour (juce::Colour (0xff2a2e32));
    g.fillRoundedRectangle (8.0f, (float)meterY + (float)m / 2.0f - 3.0f, (float)w, 6.0f, 2.0f);
    g.setColour (juce::Colour (0xff1a1a1a));
    // Half the width stands for 50 cents, so this band of a twentieth to each side covers 5 cents,
    // the same limit within which the note stays white.
    g.fillRoundedRectangle (centre - 0.05f * (float)w, (float)meterY + (float)m / 2.0f - 3.0f, 0.1f * (float)w, 6.0f,
                            2.0f);
    g.setColour (juce::Colour (0xff6e7681));
    g.fillRect (centre, (float)meterY + 4.0f, 1.0f, (float)juce::jmax (m - 8, 0));
    g.setFont (11.0f);
    g.drawText ("-50", juce::Rectangle<int> (8, meterY + m - 12, 28, 12), juce::Justification::centredLeft);
    g.drawText ("+50", juce::Rectangle<int> (w - 20, meterY + m - 12, 28, 12), juce::Justification::centredRight);
    g.setColour (accent);
    // At 25 cents and a width of 280 the mark sits 70 pixels right of the centre; the 1.5 centres
    // its 3 pixel width.
    g.fillRoundedRectangle (centre + (float)c / 50.0f * (float)w / 2.0f - 1.5f, (float)meterY + 1.0f, 3.0f,
                            (float)juce::jmax (m - 14, 0), 1.0f);
    g.setColour (colour);
    g.setFont (12.0f);
    g.drawText ((c > 0 ? "+" : "") + juce::String (c) + " ct",
                juce::Rectangle<float> (centre + 36.0f, (float)y0, 64.0f, (float)u), juce::Justification::centredLeft);
}
