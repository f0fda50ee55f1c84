#pragma once

#include "arrange/arrange-model.h"
#include "arrange/arrange-player.h"
#include "clips/clip-record.h"

#include <functional>

// The offline render of the arrangement and the snapshot its player plays. Message thread, or a
// pool thread for a render whose lookup holds copies.

using ClipLookup = std::function<const ClipRecord*(const juce::String& id)>;

// The playable part of a clip with n frames: crop start clamped to 0..n-1, crop end after it
// (a negative crop end is the end). A clip without frames gives 0 and 0.
void arrangeCropRange (const ClipRecord& clip, int& cropStart, int& cropEnd);

// True when track (any track for -1) has a region whose clip is found and has audio.
bool arrangementHasAudio (const ArrangeModel& model, const ClipLookup& lookup, int track);

// Beats in a bar of the meter: max(beats, 1) x 4 / max(unit, 1).
double arrangeBarBeats (int meterBeats, int meterUnit);

// The player's slots: at most 128, 16 a track; regions whose clip is missing, silent or below
// 1000 Hz are left out. Returns the count filled.
int buildRegionSlots (const ArrangeModel& model, const ClipLookup& lookup,
                      std::array<ArrangeRegionSlot, ArrangeSnapshot::maxRegions>& slots);

// What the player plays of the model: slots, loop, play and mono flags, tools.
std::unique_ptr<const ArrangeSnapshot> makeArrangeSnapshot (const ArrangeModel& model, const ClipLookup& lookup);

// Hands the whole model to the player: its snapshot and the track gains.
void publishArrangement (const ArrangeModel& model, const ClipLookup& lookup, ArrangePlayer& player);

struct ArrangeRenderRequest
{
    int target = -1; // 0..7 one track, anything else the mix
    double tempo = 120.0;
    int meterBeats = 4, meterUnit = 4;
};

// The longest arrangement an offline render makes, in seconds.
constexpr double maxArrangeRenderSeconds = 1800.0;

// Renders at 48000 Hz. False, with a sentence in error, when the range is longer than the cap.
bool renderArrangementOffline (const ArrangeModel& model, const ClipLookup& lookup, const ArrangeRenderRequest& request,
                               juce::AudioBuffer<float>& result, juce::String& error);

// The start and end beats an offline render covers.
void arrangeRenderRange (const ArrangeModel& model, const ClipLookup& lookup, const ArrangeRenderRequest& request,
                         double& startBeat, double& endBeat);

// The track's tool chain over a whole buffer at 48000 Hz (the engine's chain, offline), then
// mono and volume.
void applyTrackToolsOffline (const ArrangeModel& model, juce::AudioBuffer<float>& buffer, int track, double tempo);
