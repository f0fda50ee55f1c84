/*
 * Keeps sentences and their start times in two parallel lists, oldest first, so every add or
 * remove must touch both. show appends at the end, the timer drops expired entries from the front,
 * and onChanged lets the owner place the note again. heightFor and paint share layoutFor, so the
 * measured height fits the drawn text.
 */
#include "ui/status-note.h"

#include <cmath>

namespace
{
const juce::Colour textColour (0xffe7e9ea), backColour (0xf0101316), edgeColour (0xff545d63);
constexpr float fontHeight = 14.5f;
constexpr int margin = 8;
} // namespace

StatusNote::StatusNote()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

void StatusNote::show (const juce::String& sentence)
{
    if (sentence.trim().isEmpty())
        return;
    // A repeated sentence moves to the end with a fresh time and does not appear twice.
    const int index = sentences.indexOf (sentence);
    if (index >= 0)
    {
        sentences.remove (index);
        shownAt.remove (index);
    }
    sentences.add (sentence);
    shownAt.add (juce::Time::getMillisecondCounter());
    while (sentences.size() > maxSentences)
    {
        sentences.remove (0);
        shownAt.remove (0);
    }
    startTimer (250);
    setVisible (true);
    repaint();
    if (onChanged)
        onChanged();
}

void StatusNote::clear()
{
    stopTimer();
    // Read before the lists are emptied, so clearing an empty note reports nothing.
    const bool had = !sentences.isEmpty();
    sentences.clear();
    shownAt.clear();
    setVisible (false);
    if (had && onChanged)
        onChanged();
}

void StatusNote::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    bool changed = false;
    // The front entry is the oldest, so the loop can stop at the first one still young. Unsigned
    // subtraction survives a wrap of the counter.
    while (!shownAt.isEmpty() && now - shownAt.getFirst() >= (juce::uint32)holdMs)
    {
        sentences.remove (0);
        shownAt.remove (0);
        changed = true;
    }
    if (!changed)
        return;
    if (sentences.isEmpty())
    {
        stopTimer();
        setVisible (false);
    }
    repaint();
    if (onChanged)
        onChanged();
}

juce::TextLayout StatusNote::layoutFor (int width) const
{
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (sentences.joinIntoString ("\n"), juce::Font (fontHeight), textColour);
    juce::TextLayout layout;
    layout.createLayout (text, (float)juce::jmax (40, width - 2 * margin));
    return layout;
}

int StatusNote::heightFor (int width) const
{
    if (sentences.isEmpty())
        return 0;
    // The margins match the inset of margin - 1 in paint, 7 above and 7 below: a text height of
    // 17.4 gives 18 + 14 = 32.
    return (int)std::ceil (layoutFor (width).getHeight()) + 2 * margin - 2;
}

void StatusNote::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (backColour);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (edgeColour);
    // Half a pixel inwards keeps the whole one-pixel line inside the bounds.
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    layoutFor (getWidth()).draw (g, area.reduced ((float)margin, (float)margin - 1.0f));
}
