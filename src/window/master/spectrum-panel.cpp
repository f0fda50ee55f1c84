/*
 * Draws a spectrum curve with a logarithmic frequency axis, either of a clip or of live sound, and
 * names its strongest note. The owner pushes in values through the setters, which store copies and
 * ask for a repaint, so paint works from stored state alone. The mode decides which stored set is
 * read, which range and floor scale it, and whether the source box shows. Changing the mode or the
 * source drops the live curves first and then tells the owner through onViewChanged.
 */
#include "window/master/spectrum-panel.h"

#include "analysis/frequency-text.h"
#include "master/analyzer-taps.h"
#include "master/pitch-reading.h"
#include "ui/accent-colours.h"
#include "ui/widget-style.h"
#include "window/app/main-helpers.h"
#include "window/master/analyzer-switch.h"

#include <cmath>

namespace
{
} // namespace

SpectrumPanel::SpectrumPanel()
{
    setUpAnalyzerSwitch (onButton, "Turn the spectrum on or off. Off, it stops reading.", onSwitch);
    applyToolButtonTextColours (clipButton);
    applyToolButtonTextColours (liveButton);
    clipButton.setTooltip ("Clip. The averaged spectrum of the selected clip, standing still.");
    liveButton.setTooltip ("Live. The spectrum of what is playing right now, moving with the sound.");
    clipButton.setToggleState (true, juce::dontSendNotification);
    clipButton.onClick = [this] { setMode (0); };
    liveButton.onClick = [this] { setMode (1); };
    const auto names = analyzerSourceNames();
    // The item id is the source index plus one, because a combo box keeps id 0 for no selection;
    // getLiveSource takes the one off again. Index 1 is left out, yet the later sources keep their
    // own numbers, so id 10 below selects index 9.
    for (int i = 0; i < names.size(); ++i)
        if (i != 1)
            sourceBox.addItem (names[i], i + 1);
    sourceBox.setSelectedId (10, juce::dontSendNotification);
    sourceBox.setTooltip ("What the live spectrum listens to: the whole output, or one part of the mix.");
    sourceBox.onChange = [this]
    {
        // The stored curves belong to the previous source, so they go before the owner is told.
        // Until new values arrive the panel shows its empty text, not the old sound under the new
        // name.
        liveValues.clear();
        livePeaks.clear();
        if (onViewChanged)
            onViewChanged();
        repaint();
    };
    addAndMakeVisible (onButton);
    addAndMakeVisible (clipButton);
    addAndMakeVisible (liveButton);
    addChildComponent (sourceBox);
}

// Any value but 1 counts as the clip mode. Live curves are dropped on each call, even when the
// mode stays the same, while the clip curve is kept and can be drawn again at once.
void SpectrumPanel::setMode (int m)
{
    mode = m == 1 ? 1 : 0;
    clipButton.setToggleState (mode == 0, juce::dontSendNotification);
    liveButton.setToggleState (mode == 1, juce::dontSendNotification);
    sourceBox.setVisible (mode == 1);
    liveValues.clear();
    livePeaks.clear();
    resized();
    if (onViewChanged)
        onViewChanged();
    repaint();
}

// Values are stored in either mode but drawn only in live mode. They are decibels, spaced evenly
// on a logarithmic scale from 20 Hz to 20 kHz, which is how paint and strongestFrequency read
// them.
void SpectrumPanel::setLiveSpectrum (const std::vector<float>& values, const std::vector<float>& peaks)
{
    liveValues = values;
    livePeaks = peaks;
    repaint();
}

void SpectrumPanel::setClipSpectrum (const std::vector<float>& values, double low, double high, double peak, bool valid)
{
    clipValues = values;
    clipLow = low;
    // Keeping the top at least 1 Hz above the bottom stops the logarithmic span in paint from
    // becoming zero, which would divide by zero. The bottom is taken as given and has to be above
    // zero for its logarithm.
    clipHigh = juce::jmax (high, low + 1.0);
    clipPeak = peak;
    // An empty list is never valid, so paint can divide by the number of values once this flag is
    // true.
    clipValid = valid && !values.empty();
    repaint();
}

void SpectrumPanel::setConcertA (int hz)
{
    // A tuning pitch outside 400 to 480 Hz falls back to 440.
    concertA = hz >= 400 && hz <= 480 ? hz : 440;
    repaint();
}

void SpectrumPanel::setOn (bool on)
{
    showAnalyzerSwitch (onButton, on);
}

void SpectrumPanel::resized()
{
    // The switch sits at the left and the rest is placed from the right edge inwards, each width
    // cut to the room left. At a width of 400 the live button starts at 344, the clip button at
    // 292 and the source box at 174. The source box keeps its place in clip mode too, though it is
    // hidden then.
    const int W = getWidth(), H = getHeight();
    const int a = juce::jmin (juce::jmax (H - 8, 0), 22), w = juce::jmax (W - 16, 0);
    onButton.setBounds (8, 4, juce::jmin (w, 44), a);
    int right = W - 8;
    const int lw = juce::jmax (0, juce::jmin (right - 8, 48));
    liveButton.setBounds (right - lw, 4, lw, a);
    right -= lw + 4;
    const int cw = juce::jmax (0, juce::jmin (right - 8, 48));
    clipButton.setBounds (right - cw, 4, cw, a);
    right -= cw + 6;
    const int sw = juce::jmax (0, juce::jmin ((right - 8) / 2, 112));
    sourceBox.setBounds (right - sw, 4, sw, a);
}

juce::Rectangle<int> SpectrumPanel::plotArea() const
{
    const int W = getWidth(), H = getHeight();
    const int r = juce::jmin (juce::jmax (H - 8, 0), 26);
    // Leaves a header above and a 16 pixel strip for the frequency labels below. At a height of
    // 200, r is 26, so the plot starts at 32 and is 200 - 8 - 26 - 16 - 4 = 146 high. In a very
    // low panel the height stops at 0.
    return {8, r + 6, juce::jmax (W - 16, 0), juce::jmax (H - 8 - r - juce::jmin (H - 8 - r, 16) - 4, 0)};
}

// In live mode this searches the values for the loudest one, the first winning a tie; in clip mode
// it returns the peak handed in with the clip. Zero means there is nothing to name.
double SpectrumPanel::strongestFrequency() const
{
    if (mode == 1)
    {
        if (liveValues.empty())
            return 0.0;
        size_t best = 0;
        for (size_t i = 1; i < liveValues.size(); ++i)
            if (liveValues[i] > liveValues[best])
                best = i;
        // Written as a negated test so that a value that is not a number is turned away along with
        // quiet ones.
        if (!(liveValues[best] > -70.0f))
            return 0.0;
        // Turns the index into the frequency at the middle of its band. With 3 values and the
        // middle one loudest, the exponent is 1.5 / 3 = 0.5, giving about 632 Hz.
        return 20.0 * std::pow (1000.0, (best + 0.5) / (double)liveValues.size());
    }
    return clipValid && clipPeak > 0.0 ? clipPeak : 0.0;
}

juce::String SpectrumPanel::headerText() const
{
    const double f = strongestFrequency();
    return f > 0.0 ? noteText (f, concertA) + "  " + formatFrequency (f) : juce::String();
}

void SpectrumPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (14.5f);
    const auto accent = Accents::get (2);
    const auto plot = plotArea();
    const bool live = mode == 1;
    const double lo = live ? 20.0 : clipLow, hi = live ? 20000.0 : clipHigh;
    // Equal frequency ratios get equal widths: on the live range 632 Hz lands halfway between 20
    // Hz and 20 kHz.
    const auto xOf = [&] (double f)
    {
        return (float)plot.getX() +
               (float)plot.getWidth() * (float)((std::log (f) - std::log (lo)) / (std::log (hi) - std::log (lo)));
    };
    const float floorDb = live ? -96.0f : -72.0f;
    // The floor maps to the bottom and 0 dB to the top, with anything beyond held at the edge.
    // Halfway up is -48 dB in live mode and -36 dB in clip mode.
    const auto yOf = [&] (float v)
    {
        return (float)plot.getBottom() -
               (float)juce::jmax (plot.getHeight() - 1, 1) * juce::jlimit (0.0f, 1.0f, (v - floorDb) / -floorDb);
    };
    const auto& values = live ? liveValues : clipValues;
    const bool hasData = live ? !liveValues.empty() : clipValid;

    // Header: the strongest note and frequency, then the hover readout.
    const double strongest = strongestFrequency();
    // The header ends 8 pixels before the leftmost visible control, which is the source box only
    // in live mode.
    const int headerRight = (live ? sourceBox.getX() : clipButton.getX()) - 8;
    auto header = juce::Rectangle<int> (8 + 52, 4, juce::jmax (0, headerRight - 60), 22);
    if (hovering && hasData && !values.empty() && header.getWidth() > 0)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (hoverX - 8.0f) / (float)juce::jmax (getWidth() - 16, 1));
        // The inverse of xOf: halfway across the live range reads about 632 Hz.
        const double f = std::exp (std::log (juce::jmax (lo, 1.0)) +
                                   t * (std::log (juce::jmax (hi, lo + 1.0)) - std::log (juce::jmax (lo, 1.0))));
        // Held just below 1 so that the right edge still falls in the last value.
        const float bt = juce::jlimit (0.0f, 0.9999f, t);
        const int index = juce::jlimit (0, (int)values.size() - 1, (int)std::floor ((float)values.size() * bt));
        const auto readout = (noteText (f, concertA).isNotEmpty() ? noteText (f, concertA) + "   " : juce::String()) +
                             formatFrequency (f) + "   " + juce::String ((int)std::lround (values[(size_t)index])) +
                             " dB";
        g.setColour (juce::Colour (0xffe7e9ea));
        // The readout takes its share first and leaves up to 120 pixels at the left for the
        // strongest note. In clip mode at a width of 400 the header is 224 wide, so the readout
        // gets 104.
        g.drawText (readout, header.removeFromRight (juce::jmax (0, header.getWidth() - 120)),
                    juce::Justification::centredRight, true);
    }
    if (strongest > 0.0)
    {
        const auto note = noteText (strongest, concertA);
        const int nw = g.getCurrentFont().getStringWidth (note);
        g.setColour (accent);
        g.drawText (note, header.removeFromLeft (juce::jmin (nw, header.getWidth())), juce::Justification::centredLeft,
                    false);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.drawText ("  " + formatFrequency (strongest), header, juce::Justification::centredLeft, true);
    }

    // Frequency grid and labels.
    g.setFont (11.0f);
    float lastLabel = -1000.0f;
    const std::pair<double, const char*> grid[] = {{50, "50"},   {100, "100"}, {200, "200"}, {500, "500"},
                                                   {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}};
    for (const auto& [f, label] : grid)
    {
        if (f < lo || f > hi)
            continue;
        const float x = xOf (f);
        if (x < (float)plot.getX() + 6.0f || x > (float)plot.getRight() - 6.0f)
            continue;
        g.setColour (juce::Colour (0xff2a2e32));
        g.fillRect (x, (float)plot.getY(), 1.0f, (float)plot.getHeight());
        // A label closer than 28 pixels to the last one drawn is skipped, but its grid line stays.
        // The start value of -1000 lets the first label through.
        if (x - lastLabel >= 28.0f)
        {
            g.setColour (juce::Colour (0xff6e7681));
            g.drawText (label, juce::Rectangle<float> (x - 18.0f, (float)plot.getBottom(), 36.0f, 16.0f),
                        juce::Justification::centred);
            lastLabel = x;
        }
    }
    if (live)
    {
        g.setFont (10.0f);
        // Draws -24, -48 and -72; the loop stops before the floor itself.
        for (float v = -24.0f; v > floorDb; v -= 24.0f)
        {
            const float y = std::round (yOf (v));
            g.setColour (juce::Colour (0xff1c2024));
            g.fillRect ((float)plot.getX(), y, (float)plot.getWidth(), 1.0f);
            g.setColour (juce::Colour (0xff545d63));
            g.drawText (juce::String ((int)v),
                        juce::Rectangle<float> ((float)plot.getRight() - 30.0f, y - 12.0f, 28.0f, 11.0f),
                        juce::Justification::centredRight);
        }
    }

    // The header and grid are already drawn and remain without data. The return also guarantees a
    // non-empty list for the divisions by its size below.
    if (!hasData)
    {
        g.setFont (14.5f);
        g.setColour (juce::Colour (0xff6e7681));
        g.drawText (live ? "Play something" : "No reading", plot, juce::Justification::centred);
        return;
    }
    const auto curveOf = [&] (const std::vector<float>& v)
    {
        juce::Path p;
        for (size_t i = 0; i < v.size(); ++i)
        {
            // Each point sits at the middle of its band, matching the half step in
            // strongestFrequency, so the live marker lands on the loudest point.
            const float x = (float)plot.getX() + ((float)i + 0.5f) / (float)v.size() * (float)plot.getWidth();
            if (i == 0)
                p.startNewSubPath (x, yOf (v[i]));
            else
                p.lineTo (x, yOf (v[i]));
        }
        return p;
    };
    auto curve = curveOf (values);
    // The fill is a closed copy reaching down to the plot's bottom; the curve stays open so its
    // stroke gets no side or base lines.
    auto fill = curve;
    const float lastX =
        (float)plot.getX() + ((float)values.size() - 0.5f) / (float)values.size() * (float)plot.getWidth();
    const float firstX = (float)plot.getX() + 0.5f / (float)values.size() * (float)plot.getWidth();
    fill.lineTo (lastX, (float)plot.getBottom());
    fill.lineTo (firstX, (float)plot.getBottom());
    fill.closeSubPath();
    g.setColour (juce::Colour (live ? 0xff23262b : 0xff16181a));
    g.fillPath (fill);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.strokePath (curve, juce::PathStrokeType (1.25f));
    // Peaks are drawn only when they match the live values in number.
    if (live && livePeaks.size() == liveValues.size())
    {
        g.setColour (accent.withAlpha ((juce::uint8)0x8c));
        g.strokePath (curveOf (livePeaks), juce::PathStrokeType (1.0f));
    }
    if (hovering)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.fillRect (juce::jlimit ((float)plot.getX(), (float)plot.getRight(), hoverX), (float)plot.getY(), 1.0f,
                    (float)plot.getHeight());
    }
    // A clip's peak may lie outside its given range; the header still names it, but no marker is
    // drawn.
    if (strongest > 0.0 && strongest >= lo && strongest <= hi)
    {
        g.setColour (accent);
        g.fillRect (xOf (strongest) - 1.0f, (float)plot.getY(), 2.0f, (float)plot.getHeight());
    }
}

void SpectrumPanel::mouseMove (const juce::MouseEvent& e)
{
    hovering = true;
    hoverX = (float)e.x;
    repaint();
}

void SpectrumPanel::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}
