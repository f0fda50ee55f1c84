#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// Value mapping, texts and layout arithmetic of the two synth editors, kept
// apart from the components so they are checked without a window.
namespace SynthEditor
{
// Nearest integer, ties to even.
int roundHalfEven (double x);

// Clamped to 0..1; with two or more steps, snapped to the nearest multiple of 1/(steps - 1).
float quantise (float value, int steps);

juce::String formatPercent (float x);         // "42%"
juce::String formatGlideTime (float x);       // "Off", "500 ms", "2.00 s"
juce::String formatSignedInteger (int value); // "+1", "0", "-2"
juce::String formatBendRange (float x);       // 12 x with one decimal, " st"
juce::String lfoSpeedName (int value);        // chip LFO speed names, "Off" first

// Operator knobs: a register value shown reversed when inverted; the mapping is its own inverse.
int operatorDisplay (int registerValue, int minimum, int maximum, bool inverted);
juce::String formatOperatorValue (bool isRatio, int minimum, int displayed);

// SSG-EG repeat modes 0..8 as the envelope view names them.
constexpr int repeatModeCount = 9;
juce::String repeatModeName (int mode);

// Where the four operator modules sit for an algorithm, and how many columns and rows that takes.
struct AlgorithmGrid
{
    juce::Point<int> cells[4];
    int columns = 1;
    int rows = 1;
};
AlgorithmGrid algorithmGrid (int algorithm);
std::vector<std::pair<int, int>> algorithmLinks (int algorithm); // 0-based modulator -> target
bool isCarrier (int algorithm, int operatorIndex);
juce::String algorithmDescription (int algorithm);

// Component i of n across the rectangle, sharing its width by integer division.
std::vector<juce::Rectangle<int>> layoutRow (juce::Rectangle<int> rect, int count);

// Analog editor texts, x the control value 0..1.
juce::String formatCutoffFrequency (double hertz);
juce::String formatLfoRate (float x);
juce::String formatBendDepth (float x);
juce::String formatVibratoDepth (float x);
juce::String formatCount (float x, int maximum);
juce::String formatEnvelopeStage (int stage, float x); // 0 attack, 1 decay, 2 sustain, 3 release

// Analog editor layout: a switch's natural width from its options, a section's from its
// controls' widths and its title, and the rows the sections flow into (indices per row).
int switchPreferredWidth (const juce::StringArray& options);
int sectionNaturalWidth (const std::vector<int>& controlWidths, const juce::String& title);
std::vector<std::vector<int>> packSectionRows (const std::vector<int>& naturalWidths, double limit);
std::vector<std::vector<int>> balanceSectionRows (const std::vector<int>& naturalWidths, int width);

// The envelope graph's four dots for a control of w by h and stage values a, d, s, r.
struct EnvGraphGeometry
{
    float innerWidth = 0, innerHeight = 0, unit = 0, base = 0;
    juce::Point<float> dots[4];
};
EnvGraphGeometry envGraphGeometry (int width, int height, const float stages[4]);
// The nearest dot strictly closer than 14 px, earlier dots winning ties; -1 when none.
int findEnvGraphDot (const EnvGraphGeometry& geometry, juce::Point<float> point);
} // namespace SynthEditor
