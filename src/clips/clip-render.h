#pragma once

#include "clips/clip-record.h"
#include "fx/offline-stage.h"

#include <array>
#include <functional>

// What the render of a clip reads from the main window besides the clip: the export
// choices, the clip arpeggiator, which devices stand in a bus insert slot, the session
// tempo and the save folder. Message thread.
struct ClipRenderContext
{
    int formatChoiceId = 1;    // export format choice: 2..6 give formats 1..5, else WAV
    int bitDepthChoiceId = 24; // 16 or 32 stay, anything else gives 24
    int rateChoiceId = 0;      // below 2 keeps the clip's rate, else the rate in Hz
    // The arpeggio a clip plays in the preview (its own, or the one carried over for clips
    // without one); it plays when `on` is set. Empty: no clip plays one.
    std::function<ClipArpSettings (const juce::String& clipId)> clipArp;
    // The devices that stand in a bus insert slot, each off in every clip render.
    DeviceMask devicesInBusSlots = 0;
    double sessionBpm = 120.0;
    juce::String saveFolder;
};

// 2^((fine / 100 + pitch) / 12); a clip "has pitch" when pitch != 0 or |fine| >= 0.5 cents.
double clipPitchRatio (const ClipRecord& clip);
bool clipHasPitch (const ClipRecord& clip);

// Speed change by linear interpolation: a ratio above 1 shortens the sound and raises it.
// A plain copy below 2 samples, without channels, or within 0.0001 of 1.
juce::AudioBuffer<float> resampleBySpeed (const juce::AudioBuffer<float>& buffer, double ratio);

// Balance in place: a mono buffer becomes two equal channels, then left x min(1 - pan, 1)
// and right x min(1 + pan, 1). Nothing when |pan| < 0.0005 or the buffer is empty.
void panBuffer (juce::AudioBuffer<float>& buffer, float pan);

// The clip's crop with every Edit value applied offline: pitch and speed, length, fades,
// envelope, volume, width, pan (reverse, low and high are left to the live preview).
// An empty handle for a clip without audio.
SharedAudioBuffer renderClipEditsAudio (const ClipRecord& clip);

// Whether the clip would be written exactly as captured (no crop, no edit, no device on),
// so its captured MP3 bytes can be written unchanged.
bool clipWritesUnchanged (const ClipRecord& clip, const ClipRenderContext& context);

// The arpeggio the context gives the clip (off without one).
ClipArpSettings clipArpFor (const ClipRecord& clip, const ClipRenderContext& context);

// The self-contained job a background save, export or crop works on: the clip's devices as
// the preview plays them, its arpeggio included. Message thread; only reads the clip.
ClipJob renderClipWithEdits (const ClipRecord& clip, const ClipRenderContext& context);
// The same job without its audio (renderClipEditsAudio makes that): cheap, for a caller that
// renders elsewhere.
ClipJob makeClipEditsJob (const ClipRecord& clip, const ClipRenderContext& context);

// Whether any device of the job's chain changes the sound.
bool jobRunsDevices (const ClipJob& job);

// Runs the job's audio through the device chain (fx/device-chain.h: arpeggiator, EQ, drive
// and colour, dynamics, FX, glitch, limiter, in that order) at the job's rate, into a new
// buffer, or hands back the job's own buffer when no device is on and it has two or more
// channels. Any thread that owns the job; allocates.
SharedAudioBuffer renderJobThroughDevices (const ClipJob& job);

// The same devices started into a buffer of the sound's size (set here, and filled block by
// block), on threads of their own for a long sound; the caller reads the frames the pipeline
// says are done, and must keep the job's sound until it finishes. Null when the job runs no
// device, its sound has fewer than two channels, or it needs the whole sound at once (an
// arpeggio, a Reverse glitch). The stages in `after` (the master chain) run after the devices
// and are taken (`after` left empty) only when no device has a lookahead; with them the
// pipeline starts even when no device is on.
std::unique_ptr<OfflinePipeline> startJobDevices (const ClipJob& job, juce::AudioBuffer<float>& into,
                                                  OfflineStages& after);

// The same for a job whose sound it may take: when nothing else holds the sound (and it has
// two or more channels) the devices run in its own samples and that buffer is the result.
SharedAudioBuffer renderOwnedJobThroughDevices (ClipJob&& job);
