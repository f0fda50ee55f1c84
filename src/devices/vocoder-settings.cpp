/*
 * Moves the vocoder's values from the panel into the window's state and on to the session keys,
 * and makes the texts shown for them. applyVocoderPanel changes the state in place, so a caller
 * that wants writeVocoderKeys to write just the differences needs a copy taken beforehand.
 */
#include "devices/vocoder-settings.h"

#include <cmath>

VocoderChange applyVocoderPanel (VocoderState& state, const VocoderPanelValues& panel)
{
    VocoderChange change;
    const bool on = panel.input >= 0;
    // Compared before the state is overwritten. The input counts only while on, because the
    // panel's -1 means off.
    change.changed = on != state.on || (on && panel.input != state.input) || panel.carrier != state.carrier;
    change.wasListeningToMic = state.on && state.input == 1;
    state.on = on;
    state.carrier = panel.carrier;
    if (on)
        state.input = panel.input;
    state.mix = juce::jlimit (0.0f, 1.0f, panel.mix);
    state.sharp = juce::jlimit (0.0f, 1.0f, panel.sharp);
    state.sustain = juce::jlimit (0.0f, 1.0f, panel.sustain);
    state.fill = juce::jlimit (0.0f, 1.0f, panel.fill);
    // The bar's middle, 0.5, gives formant 0, and 0.75 gives 0.5.
    state.formant = juce::jlimit (-1.0f, 1.0f, panel.formantBar * 2.0f - 1.0f);
    change.nowListeningToMic = state.on && state.input == 1;
    return change;
}

juce::String vocoderRouteText (int input)
{
    return input == 3 ? "roll" : input == 4 ? "seq" : "mic";
}

void writeVocoderKeys (const VocoderState& s, const VocoderState* before,
                       const std::function<void (const juce::String&, const juce::var&)>& write)
{
    auto number = [&] (const char* key, float now, float was)
    {
        const double v = juce::jlimit (0.0, 1.0, (double)now);
        // Both sides are clamped first, so two values beyond the same limit count as equal and
        // aren't written.
        if (before == nullptr || std::abs (v - juce::jlimit (0.0, 1.0, (double)was)) > 1e-9)
            write (key, v);
    };
    if (before == nullptr || before->on != s.on)
        write ("vocoderOn", s.on);
    // Compared as texts, since that is what is stored: inputs other than 3 and 4 all read "mic".
    if (before == nullptr || vocoderRouteText (before->input) != vocoderRouteText (s.input))
        write ("vocoderRoute", vocoderRouteText (s.input));
    if (before == nullptr || before->carrier != s.carrier)
        write ("vocoderCarrier", "sampler");
    const VocoderState none;
    const auto& b = before != nullptr ? *before : none;
    number ("vocoderMix", s.mix, b.mix);
    number ("vocoderSharp", s.sharp, b.sharp);
    number ("vocoderSustain", s.sustain, b.sustain);
    number ("vocoderFill", s.fill, b.fill);
    number ("vocoderFormant", s.formant * 0.5f + 0.5f, b.formant * 0.5f + 0.5f);
}

juce::String vocoderStatus (const VocoderState& s)
{
    if (!s.on)
        return "Vocoder off.";
    const juce::String who = s.input == 4 ? "The sequencer" : s.input == 3 ? "The piano roll" : "The microphone";
    return who + " speaks through the Sampler. Play Sampler keys for the pitch.";
}

juce::String vocoderPercentText (double value)
{
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

juce::String vocoderSharpText (double value)
{
    // 0.35 gives 2.5 + 3.325 and shows as "5.8".
    return juce::String (2.5 + 9.5 * value, 1);
}

juce::String vocoderFormantText (double barValue)
{
    // Rounding comes before the sign, so 0.502 shows "0" and 0.75 shows "+50".
    const int v = juce::roundToInt ((2.0 * barValue - 1.0) * 100.0);
    if (v == 0)
        return "0";
    return v > 0 ? "+" + juce::String (v) : juce::String (v);
}
