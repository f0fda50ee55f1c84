/*
 * Holds the window's small building blocks, which paint or arrange themselves and leave decisions
 * to their owner. The viewport, tool column and work bar pass scrolling and hovering on through
 * optional callbacks. The work bar also has a timer that advances its animation while the progress
 * is unknown, and the tempo panel creates its controls once and takes their places from
 * layoutTempoRow.
 */
#include "ui/window-parts.h"

#include "ui/tool-column-layout.h"

#include <cmath>

// --- ZoneViewport

ZoneViewport::ZoneViewport()
{
    setScrollBarThickness (8);
    setScrollBarsShown (true, false);
    // False keeps ownership here: content is a member, so the viewport must not delete it.
    setViewedComponent (&content, false);
}

void ZoneViewport::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    juce::Viewport::visibleAreaChanged (newVisibleArea);
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

// --- ToolColumn

ToolColumn::ToolColumn()
{
    modularScrollBar.setLookAndFeel (&chunkyLook);
    modularScrollBar.setSingleStepSize (48.0);
    modularScrollBar.addListener (this);
}

ToolColumn::~ToolColumn()
{
    // Undoes the constructor's links while the scroll bar and its look both still exist, so member
    // destruction order does not matter and the bar never points at a destroyed look.
    modularScrollBar.removeListener (this);
    modularScrollBar.setLookAndFeel (nullptr);
}

void ToolColumn::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (onModularScroll)
        onModularScroll (juce::roundToInt (newRangeStart));
}

void ToolColumn::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// --- ModulePanel

ModulePanel::ModulePanel (const juce::String& t) : title (t)
{
    // Opaque promises JUCE that paint covers every pixel, so nothing behind is drawn first; the
    // fillAll in paint keeps that promise.
    setOpaque (true);
}

void ModulePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0xff30343a));
    g.drawRect (getLocalBounds());
    g.setColour (juce::Colour (0xff545d63));
    g.setFont (13.0f);
    g.drawText (title, getLocalBounds(), juce::Justification::centred, true);
}

// --- StatusMark

StatusMark::StatusMark() = default;

void StatusMark::setDrawable (std::unique_ptr<juce::Drawable> newDrawable)
{
    drawable = std::move (newDrawable);
    repaint();
}

void StatusMark::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

// --- WorkBar

WorkBar::WorkBar()
{
    runOnlyWhileShowing (*this);
}

WorkBar::~WorkBar()
{
    stopTimer();
}

void WorkBar::setProgress (double newProgress)
{
    progress = newProgress;
    fillColour = juce::Colour (0xffe7e9ea);
    // Written as a negated range test so that NaN, which fails both comparisons, counts as
    // unknown, just like -1 or 1.5.
    const bool unknown = !(progress >= 0.0 && progress <= 1.0);
    // A sweep already running is left alone, so repeated unknown values do not restart the timer.
    if (unknown && !isTimerRunning())
        startTimer (33);
    else if (!unknown)
        stopTimer();
    repaint();
}

void WorkBar::mouseEnter (const juce::MouseEvent&)
{
    if (onHover)
        onHover (true);
}

void WorkBar::mouseExit (const juce::MouseEvent&)
{
    if (onHover)
        onHover (false);
}

void WorkBar::visibilityChanged()
{
    if (!isVisible())
        stopTimer();
}

void WorkBar::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float width = area.getWidth(), height = area.getHeight();
    if (width <= 0.0f || height <= 0.0f)
        return;
    const float radius = height * 0.5f;
    juce::Path track;
    track.addRoundedRectangle (area, radius);
    g.setColour (juce::Colour (0xff2e3438));
    g.fillPath (track);

    juce::Rectangle<float> fill;
    if (progress >= 0.0 && progress <= 1.0)
    {
        // At exactly 0 only the track shows; without this return the minimum width below would
        // draw a dot.
        if (progress <= 0.0)
            return;
        // Never thinner than round: a small fraction shows a dot the bar's height wide.
        fill = {0.0f, 0.0f, juce::jmax ((float)progress * width, height), height};
    }
    else
    {
        // The segment sweeps in from the left and out at the right.
        const float segment = juce::jmin (juce::jmax (width * 0.22f, 28.0f), width * 0.42f);
        // Phase 0 puts the segment just outside the left edge, and phase 1 would put it just past
        // the right. At width 200 the segment is 44, so phase 0.5 gives x = 78, the middle. On a
        // bar 50 wide the 28 minimum is cut to 21.
        fill = {(width + segment) * phase - segment, 0.0f, segment, height};
    }
    // Clipping to the track lets its round ends cut the segment as it enters and leaves.
    g.reduceClipRegion (track);
    g.setColour (fillColour);
    g.fillRoundedRectangle (fill, radius);
}

void WorkBar::timerCallback()
{
    // Fifty steps make one sweep, about 1.65 s at the 33 ms asked for. Subtracting 1 instead of
    // setting 0 keeps any overshoot, so the motion does not jump.
    phase += 0.02f;
    if (phase >= 1.0f)
        phase -= 1.0f;
    repaint();
}

// --- TempoPanel

TempoPanel::TempoPanel()
{
    setOpaque (true);
    tempoBox = std::make_unique<TempoBox>();
    tapButton = std::make_unique<TapButton>();
    metronome = std::make_unique<MetronomeKnob>();
    addAndMakeVisible (*tempoBox);
    addAndMakeVisible (*tapButton);
    addAndMakeVisible (*metronome);
    // The filter admits at most two digits; it does not rule out an empty field or 0.
    for (auto* field : {&beats, &unit})
    {
        field->setInputRestrictions (2, "0123456789");
        field->setJustification (juce::Justification::centred);
        addAndMakeVisible (*field);
    }
    slash.setJustificationType (juce::Justification::centred);
    slash.setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
    addAndMakeVisible (slash);
    addAndMakeVisible (countInTick);
    addAndMakeVisible (recordingTick);
}

void TempoPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void TempoPanel::resized()
{
    // Tick widths are measured from the button texts at this size and rounded up, so changed
    // wording moves the row without edits here. The font must match the one the ticks are drawn
    // with.
    const juce::Font tickFont (14.0f);
    const auto widthOf = [&tickFont] (const juce::Button& tick)
    { return tickBoxWidthFor ((int)std::ceil (tickFont.getStringWidthFloat (tick.getButtonText()))); };
    const auto row = layoutTempoRow (getLocalBounds(), widthOf (countInTick), widthOf (recordingTick));
    tempoBox->setBounds (row.tempoBox);
    tapButton->setBounds (row.tapButton);
    metronome->setBounds (row.metronome);
    beats.setBounds (row.beats);
    slash.setBounds (row.slash);
    unit.setBounds (row.unit);
    countInTick.setBounds (row.countIn);
    recordingTick.setBounds (row.recordingTick);
}
