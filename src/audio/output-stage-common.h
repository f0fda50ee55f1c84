#pragma once

#include "audio/output-stage.h"

// What the stage's set-up and its block pass both read.
namespace outputstage
{
constexpr float maxGain = 1.9953f; // +6 dB

using SourceKind = OutputStage::SourceKind;
using Carrier = OutputStage::Carrier;

// Each bus slot's kind, in slot order (drums, sequencer, synth, piano roll, sampler, looper, vocoder).
constexpr SourceKind slotKinds[OutputStage::numBuses] = {
    SourceKind::drums,   SourceKind::sequencer, SourceKind::synth,  SourceKind::pianoRoll,
    SourceKind::sampler, SourceKind::looper,    SourceKind::vocoder};

inline Carrier carrierOf (int carrier) noexcept
{
    return carrier == (int)Carrier::pianoRoll   ? Carrier::pianoRoll
           : carrier == (int)Carrier::sequencer ? Carrier::sequencer
                                                : Carrier::mic;
}
} // namespace outputstage
