#pragma once

#include "fx/device-settings.h"

#include <juce_core/juce_core.h>

// Value texts and status sentences of the device panels; pure, message thread or tests.

// Hundredths with a sign only below zero: -3 gives "-3.00", 80 gives "80.00".
juce::String formatHundredths (float value);

// The gate knobs show 0..1 as -80..0 dB, 0.1..100 ms and 5..2000 ms.
juce::String gateThresholdText (float x);
juce::String gateAttackText (float x);
juce::String gateReleaseText (float x);

// A device's finish sentence for a clip target, and for a bus target named by busName.
juce::String compressorClipStatus (const CompSettings& comp);
juce::String compressorBusStatus (bool on, int bus);
juce::String limiterClipStatus (const LimiterSettings& limiter);
juce::String limiterBusStatus (bool on, int bus);
juce::String glitchClipStatus (const GlitchSettings& glitch);
juce::String glitchBusStatus (const GlitchSettings& glitch, int bus);
juce::String gateClipStatus (bool on);
juce::String gateBusStatus (bool on, int bus);
juce::String fxClipStatus (const FxSettings& fx);
juce::String fxBusStatus (bool active, int bus);
// The EQ's: the rolloff of its cuts (a cut at 20 Hz or less, or a high cut under 1 kHz, is off;
// curve 0 gentle, 1 smooth, 2 steep) and how many filter points are on.
juce::String eqClipStatus (const EqSettings& eq, float lowCut, float highCut, int curve);
juce::String eqBusStatus (bool on, int bus);
// The drive's wave shapes: "Soft", "Sine", "Tri", "Saw", "Square", "Tube", "Fuzz", "Diode",
// "Rectify", "Crush", "Tape"; a negative index gives "Soft", one above 10 "Tape".
juce::String waveName (int index);
// The Color device's: the drive when it is on, else the colour stages that are.
juce::String driveClipStatus (const DriveColorSettings& drive);
juce::String colorBusStatus (const DriveColorSettings& drive, int bus);

// The glitch grid's and knobs' names.
juce::String stutterSizeName (float a);    // "1/32" .. "1/1" for round(a x 5)
juce::String crushStyleName (int style);   // "Classic" .. "Bit Flip"
juce::String crushFilterName (int filter); // "No filter", "Low before", ...

// The twelve note divisions of the delay time and chorus rate, by position 0..1.
int noteDivisionIndex (float position);
juce::String noteDivisionName (float position);
double noteDivisionQuarters (int index);
