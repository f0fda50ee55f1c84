/*
 * Turns output peaks into a falling level, a held clip light and a dBFS text, and draws them as a
 * segmented bar with a number. A timer takes the peak and clip flag from the output stage and
 * feeds the model, which tells whether a repaint is needed; paint then just reads the model. Holds
 * and decay count ticks, so their length in time depends on the 33 ms timer. Without a stage the
 * meter is fed silence.
 */
#include "window/audio/level-meter.h"

#include "audio/output-stage.h"

#include <cmath>
#include <tuple>

bool LevelMeterModel::tick (float L, bool clipped) noexcept
{
    // The clip count itself is left out, since the drawing depends only on whether it is above
    // zero; comparing the number would repaint through the whole hold.
    const auto before = std::make_tuple (level, clipHold > 0, text);
    update (L, clipped);
    return std::make_tuple (level, clipHold > 0, text) != before;
}

void LevelMeterModel::update (float L, bool clipped) noexcept
{
    // NaN, infinity and negative input count as silence; a NaN or infinity let into the level
    // could stay there.
    if (!std::isfinite (L) || L < 0.0f)
        L = 0.0f;
    // Rises at once and falls by a fifth per tick: from 1.0 it drops below 0.001 after 31 ticks,
    // about a second, and is then cut to zero so it stops changing.
    level = std::max (level * 0.8f, L);
    if (level < 0.001f)
        level = 0.0f;
    // 36 ticks keep the clip light on for about 1.2 seconds after the last clip.
    clipHold = clipped ? 36 : std::max (0, clipHold - 1);

    const float m = std::max (level, L);
    float db = m > 0.000001f ? 20.0f * std::log10 (m) : -96.0f;
    // Readings next to full scale show as 0.0: 0.999 is about -0.01 dB and 1.005 about +0.04 dB.
    if (m >= 0.999f && db < 0.05f)
        db = 0.0f;
    // At full scale the highest reading is kept, and the text shows it until the clip hold ends,
    // even while the bar falls. A new peak starts from -96 once no hold is left.
    if (clipped || m >= 0.999f)
    {
        peakHoldDb = std::max (db, peakHoldDb);
        db = peakHoldDb;
    }
    else if (clipHold == 0)
        peakHoldDb = -96.0f;
    else
        db = std::max (db, peakHoldDb);

    if (m >= 0.001f || clipHold > 0)
    {
        shownDb = db;
        // The last number stays for 60 quiet ticks, about two seconds, before the text turns to
        // "-inf dBFS".
        textHold = 60;
    }
    else
    {
        if (textHold > 0)
            --textHold;
        if (textHold == 0)
        {
            text = "-inf dBFS";
            return;
        }
    }
    text = formatDb (shownDb);
}

juce::String LevelMeterModel::formatDb (float db)
{
    const float h = juce::jlimit (-96.0f, 24.0f, db);
    // Values up to 0.05 get no plus sign, so 0.04 does not read "+0.0".
    if (h > 0.05f)
        return "+" + juce::String (std::fabs (h), 1) + " dBFS";
    return juce::String (h, 1) + " dBFS";
}

int LevelMeterModel::litSegments (float lvl, int E) noexcept
{
    const float db = lvl > 0.000001f ? std::max (-48.0f, 20.0f * std::log10 (lvl)) : -48.0f;
    // Maps -48 to 0 dB onto the segments: level 0.5 is -6.02 dB, which gives 20.99 of 24 and
    // lights 20. The added 0.001 lifts a result that rounding left just under a whole number.
    const int count = (int)std::floor (E * juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f) + 0.001f);
    return juce::jlimit (0, E, count);
}

LevelMeter::LevelMeter()
{
    runOnlyWhileShowing (*this);
    startTimer (33);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::timerCallback()
{
    const float peak = stage != nullptr ? stage->takeOutputPeak() : 0.0f;
    const bool clipped = stage != nullptr && stage->takeOutputClip();
    // A silent meter showing "-inf dBFS" draws nothing new, so it asks for no repaint.
    if (model.tick (peak, clipped))
        repaint();
    settle (!model.isAtRest(), 0);
}

void LevelMeter::shownAgain()
{
    // What played while the meter was hidden has long fallen away: it starts from silence.
    if (stage != nullptr)
    {
        stage->takeOutputPeak();
        stage->takeOutputClip();
    }
    // A fresh model also drops the clip light and the held text.
    model = LevelMeterModel();
}

void LevelMeter::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
        onRightClick();
}

void LevelMeter::paintSegments (juce::Graphics& g, juce::Rectangle<float> bar, bool vertical)
{
    const float length = vertical ? bar.getHeight() : bar.getWidth();
    int segments = 48;
    // 70.5 is 47 gaps of 1.5, and 34.5 below is 23 of them. A bar shorter than 214.5 changes to 24
    // segments, and one under 58.5 draws nothing.
    float segment = (length - 70.5f) / 48.0f;
    if (segment < 3.0f)
    {
        segments = 24;
        segment = (length - 34.5f) / 24.0f;
    }
    if (segment < 1.0f)
        return;
    const float level = model.getLevel();
    const int lit = LevelMeterModel::litSegments (level, segments);
    const bool clip = level >= 0.999f || model.getClipHold() > 0;
    for (int i = 0; i < segments; ++i)
    {
        // The top segment stays lit through the clip hold, although the level has already fallen.
        const bool on = i < lit || (clip && i == segments - 1);
        // The colour follows the dB value at the segment's middle. With 48 segments the top two,
        // at -0.5 and -1.5, are red; with 24 just the top one, at -1.
        const float centreDb = ((i + 0.5f) / segments) * 48.0f - 48.0f;
        juce::uint32 colour = centreDb >= -1.5f    ? (on ? 0xFFFF4D3Au : 0xFF3A1816u)
                              : centreDb >= -12.0f ? (on ? 0xFFE6C14Au : 0xFF2C2612u)
                                                   : (on ? 0xFF3CCE6Eu : 0xFF14261Au);
        g.setColour (juce::Colour (colour));
        const float offset = i * (segment + 1.5f);
        if (vertical)
            g.fillRect (bar.getX(), bar.getBottom() - offset - segment, bar.getWidth(), segment);
        else
            g.fillRect (bar.getX() + offset, bar.getY(), segment, bar.getHeight());
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float W = (float)getWidth(), H = (float)getHeight();
    const auto textColour = juce::Colour (model.getClipHold() > 0 ? 0xFFFF4D3Au : 0xFFE7E9EAu);
    const auto& text = model.getText();
    if (H > W && W >= 48.0f && H >= 80.0f)
    {
        const juce::Font big (12.5f), small (11.0f);
        // Measured from fixed sample texts, not the current one, so the bar does not shift as the
        // number changes.
        const float column =
            std::min (W, std::max (big.getStringWidthFloat ("-00.0"), small.getStringWidthFloat ("dBFS")) + 8.0f);
        const float top = (H - 32.0f) / 2.0f;
        g.setColour (textColour);
        g.setFont (big);
        g.drawText (text.upToLastOccurrenceOf (" dBFS", false, false),
                    juce::Rectangle<float> (W - column, top, column, 16.0f), juce::Justification::centred);
        g.setFont (small);
        g.drawText ("dBFS", juce::Rectangle<float> (W - column, top + 16.0f, column, 16.0f),
                    juce::Justification::centred);
        const float remaining = W - column;
        const float gap = std::min (8.0f, remaining);
        // If 30 is left beside the text, the gap takes 8 and the space is 18, so the bar is 16
        // wide and starts at x 3.
        const float space = std::max (0.0f, W - column - gap - 4.0f);
        const float barWidth = std::min (16.0f, space);
        const float x = 2.0f + (space - barWidth) / 2.0f;
        paintSegments (g, {x, 6.0f, barWidth, std::max (0.0f, H - 12.0f)}, true);
        return;
    }
    // An area that fits neither layout is left undrawn.
    if (W >= 80.0f && H >= 24.0f)
    {
        const juce::Font font (12.5f);
        const float area = std::min (
            W, std::max (font.getStringWidthFloat ("-inf dBFS"), font.getStringWidthFloat ("-00.0 dBFS")) + 10.0f);
        g.setColour (textColour);
        g.setFont (font);
        g.drawText (text, juce::Rectangle<float> (W - area + 1.0f, 0.0f, area - 2.0f, H), juce::Justification::centred);
        paintSegments (g, {0.0f, (H - 16.0f) / 2.0f, std::max (0.0f, W - area - 12.0f), 16.0f}, false);
    }
}
