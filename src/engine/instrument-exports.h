#pragma once

#include "app/status-sink.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The instruments' audio exports, rendered and written on a pool; the status sentence comes back
// on the message thread while token lives.
namespace instrument_exports
{
// The sentence, as news of the files written or as the failure that wrote none.
using Done = StatusHook;

// The rack's pads (one WAV each) or its sequence ("Sequence.wav") into folder, at bpm. The rack
// copies what it plays under its own lock, so it may change meanwhile; it must outlive the pool's jobs.
void exportRack (juce::ThreadPool& pool, DrumRack& rack, const juce::File& folder, double bpm, bool sequence,
                 std::weak_ptr<bool> token, Done done);
// What the rack's export did, as the status line says it.
juce::String rackExportStatus (const DrumRack::ExportResult& result, const juce::File& folder, bool sequence);

using Rendered = std::function<void (juce::AudioBuffer<float>&& sound)>;
// The roll's bounce rendered on pool; done gets the sound on the message thread while token lives.
void renderRoll (juce::ThreadPool& pool, KeyboardSynth::RollBounce bounce, std::weak_ptr<bool> token, Rendered done);
// The roll as it stands rendered on work and written on disk as "Piano Roll.wav" in folder.
// False, starting nothing, when the synth takes no bounce (an empty roll, or the Sampler without
// a sample, which the synth says itself).
bool exportRoll (juce::ThreadPool& work, juce::ThreadPool& disk, KeyboardSynth& synth, const juce::File& folder,
                 double bpm, std::weak_ptr<bool> token, Done done);

// The roll's bounce, as 24-bit "Piano Roll.wav" in folder at 48 kHz.
void writeRoll (juce::ThreadPool& pool, juce::AudioBuffer<float> bounce, const juce::File& folder,
                std::weak_ptr<bool> token, Done done);
// Writes the bounce; the status sentence either way, and in kind whether it failed.
juce::String writeRollFile (const juce::AudioBuffer<float>& bounce, const juce::File& folder,
                            StatusKind* kind = nullptr);
} // namespace instrument_exports
