/*
 * Builds the looper's control strip, hands clicks on as callbacks and draws what the engine
 * reports. refresh() is the centre: it reads the engine's state and layer count, and from these
 * sets the buttons, the status line, the repaint of the cells and whether the two timers run.
 * Nothing here changes the engine; a command goes out through its callback and its outcome shows
 * at the next refresh(). While both timers rest, the buttons and the status line follow the engine
 * only when refresh() is called, directly or through setBars() or showWait().
 */
#include "window/master/looper-strip.h"

#include "ui/row-placer.h"
#include "ui/widget-style.h"
#include "window/notes/tool-look.h"

namespace
{
const juce::Colour bright (0xffe7e9ea), dim (0xff6e7681);
constexpr int pollMs = 50;
} // namespace

LooperStrip::LooperStrip (LooperEngine& e) : engine (e)
{
    for (int i = 0; i < 4; ++i)
    {
        auto& b = barButtons[(size_t)i];
        // Doubles from 4, so i = 0 to 3 gives 4, 8, 16 and 32 bars. setBars() finds the button to
        // light with the same formula, so the two must change together.
        const int n = 4 << i;
        b.setButtonText (juce::String (n));
        b.setTooltip ("Loop length: " + juce::String (n) + " bars at the current tempo. The first layer sets it.");
        applyToolButtonColours (b, false);
        // Only reports n. The bars the strip holds, and the status text that names them, change
        // when setBars() is called.
        b.onClick = [this, n]
        {
            if (onBars)
                onBars (n);
        };
        addAndMakeVisible (b);
    }

    recordButton.setTooltip ("Record a layer. The first one starts on your first sound (or at once with Wait off) "
                             "and lasts the bars you picked. Later layers start at the top of the loop. Click again "
                             "to cancel a layer that is waiting.");
    recordButton.setMouseClickGrabsKeyboardFocus (false);
    recordButton.setWantsKeyboardFocus (false);
    recordButton.onClick = [this] { call (onRecord); };
    addAndMakeVisible (recordButton);

    const std::pair<juce::TextButton*, const char*> commands[] = {
        {&playButton, "Play or stop the recorded layers."},
        {&undoButton, "Take away the newest layer."},
        {&clearButton, "Remove every layer."},
        {&toClipButton, "Put the loop, every layer you hear, in the clip list."},
    };
    for (const auto& [button, tip] : commands)
    {
        button->setTooltip (tip);
        applyToolButtonColours (*button, false);
        addAndMakeVisible (*button);
    }
    playButton.onClick = [this] { call (onPlay); };
    undoButton.onClick = [this] { call (onUndo); };
    clearButton.onClick = [this] { call (onClear); };
    toClipButton.onClick = [this] { call (onToClip); };

    waitButton.setTooltip ("On: the first layer starts when the first sound arrives. Off: it starts as soon as you "
                           "press Rec.");
    applyToolButtonColours (waitButton, true);
    waitButton.onClick = [this]
    {
        if (onWait)
            onWait (waitButton.getToggleState());
    };
    addAndMakeVisible (waitButton);

    // Item ids start at 1 because a ComboBox keeps 0 for no selection, while callbacks count
    // sources from 0: "Record both" has id 3 and is reported as source 2.
    sourceBox.addItem ("Record what plays", 1);
    sourceBox.addItem ("Record the mic", 2);
    sourceBox.addItem ("Record both", 3);
    sourceBox.setTooltip ("What a layer records: the instruments and clips you play, your microphone, or both. The "
                          "looper and the metronome are never recorded.");
    applyToolComboBoxStyle (sourceBox);
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        // A selection entered by showSource() is not a user's choice and must not be reported back
        // as one.
        if (!showingSource && onSource)
            onSource (sourceBox.getSelectedId() - 1);
    };
    addAndMakeVisible (sourceBox);

    styleToolLabel (status, 12.5f, true);
    addAndMakeVisible (status);

    runOnlyWhileShowing (*this);
    // Comes last because it runs refresh(), which reads the engine and writes to the controls set
    // up above.
    setBars (4);
}

LooperStrip::~LooperStrip()
{
    // Both timers end in refresh(), which uses the controls and the engine, so they stop before
    // any member is destroyed.
    stopTimer();
    takeWatch.stopTimer();
}

void LooperStrip::setBars (int n)
{
    bars = n;
    // A length other than 4, 8, 16 or 32 lights no button, yet the status line still names it.
    for (int i = 0; i < 4; ++i)
        barButtons[(size_t)i].setToggleState ((4 << i) == n, juce::dontSendNotification);
    refresh(); // the status line names the bars
}

void LooperStrip::showSource (int s)
{
    const juce::ScopedValueSetter<bool> showing (showingSource, true);
    // A source out of range is moved to the nearest choice: -1 selects id 1 and 5 selects id 3.
    sourceBox.setSelectedId (juce::jlimit (0, 2, s) + 1, juce::dontSendNotification);
}

void LooperStrip::showWait (bool on)
{
    waitButton.setToggleState (on, juce::dontSendNotification);
    // The waiting text depends on the engine's own wait setting, not on the argument, so set the
    // engine first if the two are to agree at once.
    refresh();
}

// The order of the tests decides the text. layers leaves out the layer being taken, hence the + 1:
// waiting with two layers gives "Layer 3 starts at the top of the loop...".
juce::String LooperStrip::statusText (int state, int layers, bool waitsForSound, int barCount)
{
    if (state == LooperEngine::waiting && layers > 0)
        return "Layer " + juce::String (layers + 1) + " starts at the top of the loop...";
    // Reached only with no layers, when there is no loop whose top could be waited for.
    if (state == LooperEngine::waiting)
        return waitsForSound ? "Waiting for the first sound..." : "Starting...";
    if (state == LooperEngine::recordingState)
        return "Recording layer " + juce::String (layers + 1) + ".";
    if (layers <= 0)
        return "Press Rec and play. " + juce::String (barCount) + " bars.";
    return juce::String (layers) + (layers == 1 ? " layer" : " layers") +
           (state == LooperEngine::playingState ? ", playing." : ", stopped.");
}

void LooperStrip::refresh()
{
    const int state = engine.getState();
    const int layers = engine.getLayerCount();
    const bool busy = state == LooperEngine::waiting || state == LooperEngine::recordingState;
    // Fires on the first look that finds the engine neither waiting nor recording after a look
    // that did. Going from waiting to recording is no end, while a wait that is cancelled is one.
    if (wasBusy && !busy)
        call (onRecordingEnded);
    wasBusy = busy;
    recordButton.setToggleState (busy, juce::dontSendNotification);

    // Waiting counts as running only over existing layers. Before the first layer nothing plays
    // yet, so the button keeps saying "Play" and stays disabled.
    const bool running = state == LooperEngine::recordingState || state == LooperEngine::playingState ||
                         (state == LooperEngine::waiting && layers > 0);
    const juce::String playText = running ? "Stop" : "Play";
    if (playButton.getButtonText() != playText)
        playButton.setButtonText (playText);

    playButton.setEnabled (layers > 0);
    undoButton.setEnabled (layers > 0);
    toClipButton.setEnabled (layers > 0);
    // Clear also works during the first take, when there is no layer yet to play, undo or put in
    // the clip list.
    clearButton.setEnabled (layers > 0 || busy);

    const auto text = statusText (state, layers, engine.getWaitForSound(), bars);
    if (status.getText() != text)
        status.setText (text, juce::dontSendNotification);

    const auto look = layerLook (state, layers);
    if (!layerArea.isEmpty() && look != shownLayerLook)
    {
        shownLayerLook = look;
        // The position line is 2 pixels wide and centred on its place, so at either end of the
        // loop it reaches 1 pixel outside layerArea. The margin repaints that part too.
        repaint (layerArea.expanded (2));
    }

    // The loop waits, records or plays: the cells, the position or the state move on their own.
    const bool moving = busy || state == LooperEngine::playingState;
    // The timers are touched only when the need changes, so a look made by a running timer doesn't
    // start it again.
    if (moving != isTimerRunning())
        moving ? startTimer (pollMs) : stopTimer();
    if (busy != takeWatch.isTimerRunning())
        busy ? takeWatch.startTimer (pollMs) : takeWatch.stopTimer();
}

// Packs what the cells depend on into four numbers that refresh() can compare. Anything new that
// paint() draws from the engine has to be added here, or its change triggers no repaint.
std::array<int, 4> LooperStrip::layerLook (int state, int layers) const
{
    int muted = 0;
    // One bit per cell: with layers 0 and 2 muted the value is 1 + 4 = 5.
    for (int i = 0; i < juce::jmin (layers, 8); ++i)
        if (engine.isLayerMuted (i))
            muted |= 1 << i;
    const float f = juce::jlimit (0.0f, 1.0f, engine.getPositionFraction());
    // Kept in whole pixels, so a move too small to see causes no repaint: in an area 400 wide, 0.5
    // and 0.5005 both give 200. -1 stands for no loop, when paint() draws no line.
    const int playhead = engine.getLoopLength() > 0 ? juce::roundToInt (f * (float)layerArea.getWidth()) : -1;
    return {state, layers, muted, playhead};
}

void LooperStrip::resized()
{
    const int W = getWidth(), H = getHeight();
    // The space inside the margins, 8 at each side and 2 above and below. When height runs short
    // the cells shrink first, then the second row, then the first.
    const int a = std::max (W - 16, 0), b = std::max (H - 4, 0);
    const int right = 8 + a;

    // First row: the bar buttons, then Rec, Play, Undo, Clear and To clip.
    const int r1 = std::min (b, 26);
    RowPlacer first{8, right, 2, r1};
    for (auto& bar : barButtons)
        first.place (bar, 34, 4);
    first.x += 4;
    first.place (recordButton, 44, 4);
    first.place (playButton, 52, 4);
    first.place (undoButton, 50, 4);
    first.place (clearButton, 50, 4);
    first.place (toClipButton, 64, 0);

    // Second row: the source, Wait and the status line.
    const int y2 = r1 + 2 + std::min (b - r1, 6);
    const int r2 = std::max (0, std::min (b - (y2 - 2), 24));
    RowPlacer second{8, right, y2, r2};
    second.place (sourceBox, std::min (a, 156), 6);
    second.place (waitButton, 52, 10);
    status.setBounds (second.x, y2, std::max (0, right - second.x), r2);

    // The layer cells.
    const int after = y2 + r2;
    // The bottom edge is b + 2 because the first row starts at 2. At height 80, b is 76, the rows
    // take 2 to 28 and 34 to 58, rest is 20, and after a gap of 6 the cells get 14. They reach
    // their full 26 from height 92 on.
    const int rest = std::max (0, b + 2 - after);
    const int gap = std::min (rest, 6);
    layerArea = {8, after + gap, a, std::max (0, std::min (rest - gap, 26))};
    // A new layout is painted whole: the cells as they stand now need no repaint of their own.
    shownLayerLook = layerLook (engine.getState(), engine.getLayerCount());
}

void LooperStrip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (layerArea.isEmpty())
        return;
    const auto area = layerArea.toFloat();
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (area, 4.0f);

    const int layers = engine.getLayerCount();
    const int state = engine.getState();
    const float cell = area.getWidth() / 8.0f;
    g.setFont (11.0f);
    for (int i = 0; i < 8; ++i)
    {
        const juce::Rectangle<float> r (area.getX() + (float)i * cell + 2.0f, area.getY() + 3.0f,
                                        std::max (cell - 4.0f, 0.0f), std::max (area.getHeight() - 6.0f, 0.0f));
        juce::Colour fill (0xff16181a), text = dim;
        juce::String label;
        if (i < layers)
        {
            const bool muted = engine.isLayerMuted (i);
            fill = juce::Colour (muted ? 0xff22282a : 0xff3a4046);
            label = muted ? juce::String ("Muted") : "Layer " + juce::String (i + 1);
            text = muted ? dim : bright;
        }
        else if (i == layers && state == LooperEngine::recordingState)
        {
            // The layer being recorded takes the cell after the existing ones. While it only
            // waits, that cell stays empty.
            fill = juce::Colour (0xff8f2d2d);
            label = "Rec";
        }
        g.setColour (fill);
        g.fillRoundedRectangle (r, 3.0f);
        if (label.isNotEmpty())
        {
            g.setColour (text);
            g.drawText (label, r, juce::Justification::centred, false);
        }
    }

    if (engine.getLoopLength() > 0)
    {
        const float f = juce::jlimit (0.0f, 1.0f, engine.getPositionFraction());
        g.setColour (bright);
        g.fillRect (area.getX() - 1.0f + area.getWidth() * f, area.getY(), 2.0f, area.getHeight());
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || !layerArea.contains (e.getPosition()))
        return;
    // At least 1, so an area narrower than 8 pixels doesn't divide by zero. With a width of 400 a
    // cell is 50, and a click 120 pixels in gives index 2.
    const int cell = std::max (layerArea.getWidth() / 8, 1);
    const int index = (e.x - layerArea.getX()) / cell;
    // Cells without a layer ignore clicks, the one that shows "Rec" included.
    if (index < engine.getLayerCount() && onLayerClick)
        onLayerClick (index);
}
