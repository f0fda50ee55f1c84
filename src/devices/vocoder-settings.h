#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The vocoder as the window keeps it: on, its input (1 the microphone, 3 the piano roll,
// 4 the sequencer; kept while off), the Sampler carrier and the five bar values.
struct VocoderState
{
    bool on = false;
    int input = 1;
    int carrier = 1;
    float mix = 0.8f, sharp = 0.35f, sustain = 0.8f, fill = 0.25f;
    float formant = 0.0f; // -1..1, stored as formant x 0.5 + 0.5
};

// What the panel shows: input -1 while off, the carrier and the bar values 0..1.
struct VocoderPanelValues
{
    int input = -1;
    int carrier = 1;
    float mix = 0.8f, sharp = 0.35f, sustain = 0.8f, fill = 0.25f, formantBar = 0.5f;
};

struct VocoderChange
{
    bool changed = false; // on, input or carrier: the band filters start over
    bool wasListeningToMic = false;
    bool nowListeningToMic = false;
};

// Takes the panel's values into the state.
VocoderChange applyVocoderPanel (VocoderState& state, const VocoderPanelValues& panel);

// The session keys of a state; only the keys whose stored value differs from before's are
// written (all of them when before is null).
void writeVocoderKeys (const VocoderState& state, const VocoderState* before,
                       const std::function<void (const juce::String& key, const juce::var& value)>& write);

// "vocoderRoute": "roll", "seq" or "mic".
juce::String vocoderRouteText (int input);

// The status after an on, input or carrier change that does not listen to the microphone.
juce::String vocoderStatus (const VocoderState& state);

// Bar texts: a percentage, the band width 2.5 + 9.5 x value, the signed formant.
juce::String vocoderPercentText (double value);
juce::String vocoderSharpText (double value);
juce::String vocoderFormantText (double barValue);
