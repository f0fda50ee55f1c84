#pragma once

#include "platform/playback-trace.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace platform
{
// The desktop's sound server (PulseAudio, or PipeWire's server of the same protocol) as a device
// type of its own, beside ALSA and JACK. Its devices are the server's sinks, played at the sink's
// own rate unless another is asked for, 256 frames a block unless another size is, with two blocks
// held by the server in all; the streams carry the program's name. Each device renders a block
// when the server asks for one, on the server's real-time loop thread, with nothing rendered ahead
// of what the stream holds; the render never takes the server's lock nor waits. Its inputs are
// the server's sources: they are recorded on record streams of their own (PulseInput), not by the
// device. Devices outlive the server: when it goes away they keep time by the clock and play
// again once it is back.
inline const juce::String soundServerTypeName{"PulseAudio"};

std::unique_ptr<juce::AudioIODeviceType> makeSoundServerDeviceType();

// The server's name of an input or output of the type (its source or sink), by the label the type
// lists; empty for a label it does not list.
juce::String soundServerSourceFor (const juce::String& inputLabel);

// What a device of the type reports of its stream.
struct SoundServerPlayback
{
    bool streaming = false; // the server takes its sound
    // What the stream holds on average over the last half second, as the server counts it: in all
    // (bufferMs + sinkMs; -1: not told yet), in the stream's buffer and in the sink.
    double latencyMs = -1.0;
    double bufferMs = -1.0;
    double sinkMs = -1.0;
    double targetMs = 0.0; // the latency granted for the stream
    int block = 0;         // frames a block
    double rate = 0.0;
    int underruns = 0;         // gaps the server reported since the device opened
    double lastGapMs = 0.0;    // how long the last one that ended went without sound (0: none yet)
    double longestGapMs = 0.0; // and the longest of them
    int serverLosses = 0;      // times the server went away since then
    bool resting = false;      // nothing sounds or runs: the stream is left dry and nothing renders
    int rests = 0;             // rests begun since the device was made
};
// False for a device that is not the type's (or none).
bool readSoundServerPlayback (juce::AudioIODevice* device, SoundServerPlayback& playback);

// Message thread: a playing device of the type takes a new block size live, without a stop: its
// render and its stream go on, the stream's buffer following (a longer block is rendered once
// the server has granted room for it). False for a device that is not the type's or not playing.
bool changeSoundServerBlock (juce::AudioIODevice* device, int block);

// Before the device starts: what its stream does goes to trace (null: nothing kept). False for a
// device that is not the type's.
bool traceSoundServerPlayback (juce::AudioIODevice* device, PlaybackTrace* trace);

// What the type's devices tell the program, on the message thread.
struct SoundServerNews
{
    enum Kind
    {
        playing,  // a stream runs (after an open, a new block size, or the server's return)
        lost,     // the server went away
        back,     // the server is back and the stream plays again
        underrun, // the server ran out of sound once
    };
    Kind kind = playing;
    int underruns = 0; // so far, for this device
    // For an underrun: how long the server went without sound at the last one (-1: that gap had
    // not ended when told) and at the longest so far, in ms.
    double lastGapMs = -1.0, longestGapMs = -1.0;
};
// Message thread.
int addSoundServerListener (std::function<void (const SoundServerNews&)> listener);
void removeSoundServerListener (int id);
} // namespace platform
