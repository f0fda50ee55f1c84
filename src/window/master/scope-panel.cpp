/*
 * Takes samples from a loudness meter on each tick, draws them as a picture of direction and
 * level, and edits the settings of the stereo stage. tick copies the samples and correlation into
 * members and ages the polar levels; the paint methods work from those copies and do not touch the
 * meter. Control runs the other way: a button or knob handler changes settings, then
 * settingsChanged refreshes the controls and hands the whole struct to onChange. tick and
 * paintPolar share one angle convention, so a change to it must be made in both.
 */
#include "window/master/scope-panel.h"

#include "ui/accent-colours.h"
#include "ui/row-placer.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

void styleButton (juce::TextButton& b, bool toggles)
{
    applyToolButtonTextColours (b);
    b.setClickingTogglesState (toggles);
}

// Maps a linear level to a distance from the centre on a decibel scale: -48 dB and below is 0, 0
// dB and above is the full radius. A level of 0.5 is about -6 dB, so (-6 + 48) / 48 gives 0.875 of
// the radius. Zero has no logarithm and takes the -100 floor, which also lands on the centre.
float levelDistance (float v, float radius)
{
    const float d = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
    return radius * juce::jlimit (0.0f, 1.0f, (d + 48.0f) / 48.0f);
}
} // namespace

ScopePanel::ScopePanel()
{
    runOnlyWhileShowing (*this);
    const char* names[] = {"Level", "Sample", "Lissajous"};
    const char* tips[] = {
        "Polar Level: how loud the mix is in each direction, left to right. A tall middle is centred sound.",
        "Polar Sample: each moment as a dot. Dots spread wide are wide stereo.",
        "Lissajous: left against right. A tall line is mono; a wide cloud is stereo."};
    for (int i = 0; i < 3; ++i)
    {
        auto& b = viewButtons[(size_t)i];
        b.setButtonText (names[i]);
        b.setTooltip (tips[i]);
        // These buttons do not flip themselves on a click; setView stores the choice and
        // updateControls lights the one that matches, so exactly one stays lit.
        styleButton (b, false);
        b.onClick = [this, i] { setView (i); };
        addAndMakeVisible (b);
    }
    styleButton (onButton, true);
    onButton.setTooltip ("Turn the Imager on or off. Off, the stereo is left as it is; the picture still shows it.");
    onButton.onClick = [this]
    {
        if (updating)
            return;
        settings.on = onButton.getToggleState();
        settingsChanged();
    };
    styleButton (stereoize, true);
    stereoize.setTooltip (
        "Stereoize: opens a narrow or mono mix by adding to the sides only, so it still sums to mono as "
        "it was.");
    stereoize.onClick = [this]
    {
        if (updating)
            return;
        settings.stereoize = stereoize.getToggleState();
        // Any click here switches the Imager on, even one that turns Stereoize off. The knobs do
        // the same, while the mode buttons leave the on state alone.
        settings.on = true;
        settingsChanged();
    };
    for (int mode : {0, 1})
    {
        auto& button = getModeButton (mode);
        styleButton (button, false);
        button.setTooltip (mode == 0 ? "Mode I: one delay. Warmer and softer."
                                     : "Mode II: two delays against each other. Brighter and wider.");
        button.onClick = [this, mode]
        {
            if (updating)
                return;
            settings.mode = mode;
            settingsChanged();
        };
    }

    struct Spec
    {
        const char* caption;
        const char* help;
        float lo, hi, step, reset;
        float ImagerSettings::*field;
    };
    // The order matters: updateControls fills knobs 0, 1 and 2 with width, amount and delay by
    // index, and the text format below picks milliseconds for index 2.
    const Spec specs[] = {
        {"Width", "0 % is mono, 100 % as it is, 200 % twice as wide.", 0, 2, 0.01f, 1.0f, &ImagerSettings::width},
        {"Amount", "How much Stereoize adds to the sides.", 0, 1, 0.01f, 0.5f, &ImagerSettings::amount},
        {"Delay", "Stereoize's delay. Short is tight; long is roomier.", 1, 20, 0.1f, 8.0f, &ImagerSettings::delayMs},
    };
    for (int i = 0; i < 3; ++i)
    {
        auto& k = knobs[(size_t)i];
        const auto& s = specs[i];
        k.setCaption (s.caption);
        k.setTooltip (juce::String (s.help) + " Double-click puts it back.");
        k.setRange (s.lo, s.hi, s.reset, s.step);
        // Neither lambda captures anything, so both convert to the same function pointer type,
        // which the conditional needs. Percentages are rounded, not cut: 0.5 reads "50 %".
        k.textFromValue = i == 2 ? [] (float v) { return juce::String (v, 1) + " ms"; }
                                 : [] (float v) { return juce::String ((int)std::lround (v * 100.0f)) + " %"; };
        // The member pointer is copied into the handler because the specs table is gone once the
        // constructor returns.
        auto field = s.field;
        k.onChange = [this, field] (float v)
        {
            if (updating)
                return;
            settings.*field = v;
            settings.on = true;
            settingsChanged();
        };
        addAndMakeVisible (k);
    }
    for (auto* c : std::initializer_list<juce::Component*>{&onButton, &stereoize, &modeI, &modeII})
        addAndMakeVisible (c);
    updateControls();
}

// Does not call onChange, so an owner can push its settings in without having them reported back.
void ScopePanel::setSettings (const ImagerSettings& s)
{
    settings = s;
    updateControls();
}

void ScopePanel::updateControls()
{
    // The handlers return early while updating is set, so showing a value can't be taken for a
    // user's edit. The earlier value is put back at the end rather than false, so a nested call
    // does not lift the guard of an outer one.
    const bool was = updating;
    updating = true;
    for (int i = 0; i < 3; ++i)
        viewButtons[(size_t)i].setToggleState (view == i, juce::dontSendNotification);
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    stereoize.setToggleState (settings.stereoize, juce::dontSendNotification);
    modeI.setToggleState (settings.mode == 0, juce::dontSendNotification);
    modeII.setToggleState (settings.mode == 1, juce::dontSendNotification);
    knobs[0].setValue (settings.width, false);
    knobs[1].setValue (settings.amount, false);
    knobs[2].setValue (settings.delayMs, false);
    updating = was;
}

void ScopePanel::settingsChanged()
{
    // The controls are refreshed before the owner hears of the change, so switching on through a
    // knob already shows "On" when onChange runs.
    updateControls();
    if (onChange)
        onChange (settings);
}

void ScopePanel::setView (int v)
{
    view = juce::jlimit (0, 2, v);
    updateControls();
    repaint();
}

void ScopePanel::visibilityChanged()
{
    if (isShowing())
        startTimer (33);
    else
        stopTimer();
}

void ScopePanel::tick()
{
    // Without a meter the last picture stays as it is: nothing decays and no repaint is asked for.
    if (meter == nullptr)
        return;
    const int pos = meter->scopeWritePos.load();
    constexpr int size = LoudnessMeter::scopeSize;
    for (int k = 0; k < 1024; ++k)
    {
        // The ring is unrolled into a straight run of 1024 samples; the modulo wraps the index at
        // the ring's end.
        const int at = (pos + 1024 + k) % size;
        scopeL[(size_t)k] = meter->scopeLeft[at];
        scopeR[(size_t)k] = meter->scopeRight[at];
    }
    correlation = meter->correlation.load();
    std::array<float, 72> bins{};
    for (int k = 0; k < 1024; ++k)
    {
        // Turns left and right into mid and side. The factor 0.7071 keeps the energy, so the root
        // of m² + s² equals that of left² + right².
        float m = (scopeL[(size_t)k] + scopeR[(size_t)k]) * 0.7071f,
              s = (scopeL[(size_t)k] - scopeR[(size_t)k]) * 0.7071f;
        // A sample and its inverse have the same direction, so the lower half is folded onto the
        // upper one by flipping both signs. The angle then stays within 0 to pi.
        if (m < 0.0f)
        {
            m = -m;
            s = -s;
        }
        const float g = std::sqrt (m * m + s * s);
        // Written as a negated comparison so that NaN is skipped too, before it could reach the
        // conversion to a bin number.
        if (!(g >= 0.00001f))
            continue;
        // Angles run from the right, through the centre, to the left. Right only gives pi/4 (near
        // bin 18), equal channels pi/2 (near bin 36), left only 3 pi/4 (near bin 54). Pure side
        // signal can give exactly pi, which would be bin 72, hence the limit to 71.
        const float a = std::atan2 (m, -s);
        const int bin = juce::jlimit (0, 71, (int)(a / pi * 72.0f));
        bins[(size_t)bin] = juce::jmax (bins[(size_t)bin], g);
    }
    // Peaks rise at once and fall by a factor of 0.88 a tick, about 1.1 dB: a level of 1.0 with
    // silence after it shows as 0.88, then 0.774. From full level it takes some 43 ticks to sink
    // to the centre.
    for (size_t j = 0; j < 72; ++j)
        polar[j] = juce::jmax (bins[j], 0.88f * polar[j]);
    repaint();
}

void ScopePanel::resized()
{
    // Margins are 8 at the sides and 6 at top and bottom. The clamps here and below keep sizes
    // from going negative in a tiny panel. At 600 by 300, W is 584, H is 288 and the lower part
    // starts at y1 = 40 with height D = 254.
    const int W = juce::jmax (0, getWidth() - 16), H = juce::jmax (0, getHeight() - 12);
    const int right = 8 + W, r = juce::jmin (H, 26);
    RowPlacer row{8, right, 6, r};
    row.placeWithin (onButton, 48, 10);
    for (int i = 0; i < 3; ++i)
        row.placeWithin (viewButtons[(size_t)i], 76, 4);

    const int y1 = 6 + r + juce::jmax (0, juce::jmin (8, H - r));
    const int D = juce::jmax (0, 6 + H - y1);
    // The controls take the right-hand column, up to 230 wide but no more than half. At W = 584
    // that leaves R = 354: a picture 306 wide, a gap of 8 and the correlation bar's 40.
    const int C = juce::jmin (W / 2, 230);
    const int cx = 8 + W - C;
    const int R = W - C;
    const int corr = juce::jmin (R, 40);
    correlationArea = {8 + R - corr, y1, corr, D};
    const int gap = juce::jmin (8, R - corr);
    scopeArea = {8, y1, juce::jmax (0, R - corr - gap), D};

    // Holds back 30 for the button row below, its 24 plus a gap of 6. The last knob takes the
    // rounding remainder: a column of 230 splits into 76, 76 and 78.
    const int kh = juce::jmax (0, juce::jmin (D - 30, 96));
    for (int i = 0; i < 3; ++i)
        knobs[(size_t)i].setBounds (cx + i * (C / 3), y1, i == 2 ? C - 2 * (C / 3) : C / 3, kh);
    const int rowY = y1 + kh + juce::jmin (6, juce::jmax (0, D - kh));
    const int rowH = juce::jmax (0, juce::jmin (24, y1 + D - rowY));
    RowPlacer knobRow{cx, cx + C, rowY, rowH};
    knobRow.placeWithin (stereoize, 90, 6);
    knobRow.placeWithin (modeI, 34, 4);
    knobRow.placeWithin (modeII, 34, 0);
}

void ScopePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (11.0f);
    const auto accent = Accents::get (2);
    if (view == 2)
        paintLissajous (g, scopeArea, accent);
    else
        paintPolar (g, scopeArea, accent);
    paintCorrelation (g, correlationArea, accent);
}

void ScopePanel::paintLissajous (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour accent) const
{
    const int s = juce::jmin (area.getWidth(), area.getHeight());
    if (s <= 0)
        return;
    const auto sq = area.withSizeKeepingCentre (s, s).toFloat();
    g.setColour (juce::Colour (0xff0d0f10));
    g.fillRect (sq);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (sq, 1.0f);
    const float cx = sq.getCentreX(), cy = sq.getCentreY();
    g.drawVerticalLine ((int)cx, sq.getY(), sq.getBottom());
    g.drawHorizontalLine ((int)cy, sq.getX(), sq.getRight());
    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one.
    g.setColour (accent.withAlpha ((juce::uint8)0x8c));
    for (size_t k = 0; k < 1024; ++k)
    {
        // No folding here, so both polarities show. Equal channels give no side and draw a
        // vertical line; a positive left-only sample goes up and to the left. Full scale in both
        // channels gives 1.414, held at the square's edge.
        const float m = juce::jlimit (-1.0f, 1.0f, (scopeL[k] + scopeR[k]) * 0.7071f);
        const float sd = juce::jlimit (-1.0f, 1.0f, (scopeL[k] - scopeR[k]) * 0.7071f);
        g.fillRect (cx - sd * (float)s / 2.0f, cy - m * (float)s / 2.0f, 1.3f, 1.3f);
    }
}

void ScopePanel::paintPolar (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour accent) const
{
    const float rad = (float)juce::jmin (area.getHeight() - 16, area.getWidth() / 2);
    if (rad <= 0.0f)
        return;
    const float cx = (float)(area.getX() + area.getWidth() / 2), cy = (float)(area.getY() + area.getHeight() - 12);
    g.setColour (juce::Colour (0xff22282a));
    juce::Path arc;
    // JUCE measures arc angles clockwise from the top, so this is the upper half circle. The lines
    // and points below use angles anticlockwise from the right, with y subtracted because it grows
    // downwards.
    arc.addCentredArc (cx, cy, rad, rad, 0.0f, -pi / 2.0f, pi / 2.0f, true);
    g.strokePath (arc, juce::PathStrokeType (1.0f));
    g.drawLine (cx - rad, cy, cx + rad, cy, 1.0f);
    for (float a : {pi / 4.0f, pi / 2.0f, 3.0f * pi / 4.0f})
        g.drawLine (cx, cy, cx + std::cos (a) * rad, cy - std::sin (a) * rad, 1.0f);
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText ("L", juce::Rectangle<float> (cx - rad - 16.0f, cy - 8.0f, 14.0f, 16.0f), juce::Justification::centred);
    g.drawText ("R", juce::Rectangle<float> (cx + rad + 2.0f, cy - 8.0f, 14.0f, 16.0f), juce::Justification::centred);

    if (view == 0)
    {
        juce::Path shape;
        shape.startNewSubPath (cx, cy);
        // One corner per bin, placed at the middle of its angle, so bin 0 sits at 1.25 degrees.
        // Silent bins fall on the centre and pinch the outline there.
        for (int j = 0; j < 72; ++j)
        {
            const float a = ((float)j + 0.5f) / 72.0f * pi;
            const float d = levelDistance (polar[(size_t)j], rad);
            shape.lineTo (cx + std::cos (a) * d, cy - std::sin (a) * d);
        }
        shape.closeSubPath();
        g.setColour (accent.withAlpha ((juce::uint8)0xb2));
        g.fillPath (shape);
        g.setColour (accent);
        g.strokePath (shape, juce::PathStrokeType (1.0f));
        return;
    }
    g.setColour (accent.withAlpha ((juce::uint8)0x99));
    for (size_t k = 0; k < 1024; ++k)
    {
        // Same folding and angle as in tick, but each sample becomes its own dot, with no hold or
        // decay.
        float m = (scopeL[k] + scopeR[k]) * 0.7071f, s = (scopeL[k] - scopeR[k]) * 0.7071f;
        if (m < 0.0f)
        {
            m = -m;
            s = -s;
        }
        const float gl = std::sqrt (m * m + s * s);
        if (!(gl > 0.0001f))
            continue;
        const float a = std::atan2 (m, -s), d = levelDistance (gl, rad);
        g.fillRect (cx + std::cos (a) * d - 0.7f, cy - std::sin (a) * d - 0.7f, 1.4f, 1.4f);
    }
}

void ScopePanel::paintCorrelation (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour accent) const
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const float x0 = (float)area.getX() + (float)(area.getWidth() - 8) / 2.0f;
    const float y0 = (float)area.getY() + 12.0f, b = (float)area.getHeight() - 24.0f;
    if (b <= 0.0f)
        return;
    g.setColour (juce::Colour (0xff0d0f10));
    g.fillRect (x0, y0, 8.0f, b);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (x0, y0, 8.0f, b, 1.0f);
    const float mid = y0 + b / 2.0f, c = juce::jlimit (-1.0f, 1.0f, correlation);
    // Positive values go up from the middle. With b = 100 and a correlation of -0.5, yc lies 25
    // below mid and the red fill spans those 25; jmin picks the upper edge so the height stays
    // positive.
    const float yc = mid - c * b / 2.0f;
    g.setColour (c < 0.0f ? juce::Colour (0xffe0525a) : accent);
    g.fillRect (x0, juce::jmin (mid, yc), 8.0f, std::abs (yc - mid));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.fillRect (x0 - 3.0f, yc - 1.0f, 14.0f, 2.0f);
    g.setColour (juce::Colour (0xff9197a1));
    const std::pair<const char*, float> labels[] = {{"+1", y0}, {"0", mid}, {"-1", y0 + b}};
    for (const auto& [text, y] : labels)
        g.drawText (text, juce::Rectangle<float> (x0 + 10.0f, y - 6.0f, 20.0f, 12.0f),
                    juce::Justification::centredLeft);
}
