#pragma once

#include "fx/arpeggiator-pattern.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The edits of the one custom arpeggio pattern; every word is written with one atomic exchange,
// rests before the count, so the audio thread may read it at any moment. Message thread.
namespace arpPattern
{
int stepCount (const CustomArpPattern& p) noexcept; // clamped to 1..16
void shorter (CustomArpPattern& p);
// False (nothing changes) at 16 steps; the new step starts as a rest.
bool longer (CustomArpPattern& p);
void clear (CustomArpPattern& p);
// d = -1 moves every step one place earlier, +1 later; the ends wrap.
void shift (CustomArpPattern& p, int d);
// A new minor-pentatonic pattern from the root, with rests and octave jumps; keeps the count.
void randomise (CustomArpPattern& p, juce::Random& random);
} // namespace arpPattern

// Sixteen step columns by thirteen semitone rows of the custom pattern, with the octave strip
// below; edits the shared pattern directly and reports one edit per gesture. Message thread.
class ArpPatternGrid : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ArpPatternGrid (CustomArpPattern& pattern);

    std::function<void()> onEdited, onClearRequested;

    // The cell under a point: column 0..15 and semitone 0..12.
    int columnAt (int x) const;
    int semitoneAt (int y) const;
    void setCell (int column, int semitone);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    CustomArpPattern& pattern;
    bool dragging = false, erasing = false, dirty = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArpPatternGrid)
};
