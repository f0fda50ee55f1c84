#pragma once

#include "clips/clip-record.h"

#include <memory>

class MasterChain;

// The job's master chain over a sound, block after block from its start, on a chain of the
// render's own (the live one on the audio thread is never touched). The frames may come in
// runs, in order, each starting on a multiple of 4096 (the encoders' blocks do): the chain
// then sees the same blocks as in one run over the whole sound. Any thread that owns the job.
class OfflineMaster
{
public:
    explicit OfflineMaster (const ClipJob& job);
    ~OfflineMaster();

    void process (juce::AudioBuffer<float>& sound, int start, int frames);

    static constexpr int block = 4096;

private:
    std::unique_ptr<MasterChain> chain;
    double bpm;
};

// The master chain runs on its own, as the export's last word on the sound.
bool masterStageActive (const MasterSettings& m);

// A sound made a block at a time, in order from its first frame, holding no more of it than a
// few blocks whatever its length. One thread reads it at a time.
class SoundStream
{
public:
    SoundStream (int numChannels, juce::int64 numFrames) : channels (numChannels), frames (numFrames) {}
    virtual ~SoundStream() = default;

    int getNumChannels() const noexcept { return channels; }
    juce::int64 getNumFrames() const noexcept { return frames; }

    // The next n frames (n at most what is left) into frames [0, n) of out's first
    // getNumChannels() channels.
    virtual void read (juce::AudioBuffer<float>& out, int n) = 0;

    SoundStream (const SoundStream&) = delete;
    SoundStream& operator= (const SoundStream&) = delete;

    // The frames every stream reads its input in, a multiple of OfflineMaster's block.
    static constexpr int blockFrames = 65536;

private:
    int channels;
    juce::int64 frames;
};

// What an export does to the job's sound after its render: the rate it is written at and the
// dither of an integer depth.
struct ExportSteps
{
    double rate = 0.0;  // the file's rate; the job's own rate converts nothing
    int ditherBits = 0; // 16 or 24 to dither to that depth, else none
};

// The job's sound as an export writes it, a block at a time: what renderClipOffline gives
// (Stereo, Mono, the devices, Normalize, the master chain), then the rate and the dither, with
// the very samples of doing each over the whole sound. Normalize reads the
// render twice, through a file of its own in the job's save folder where the devices run. Null
// when a step needs the whole sound at once (a Reverse glitch, a clip's arpeggio) or the rate
// cannot be converted. Any thread that owns the job; allocates.
std::unique_ptr<SoundStream> streamExportSound (const ClipJob& job, const ExportSteps& steps);

// MP3's two channels from a stream of any other count: more fold to two (even ones left, odd ones
// right, each at half gain), one goes to both. A stereo stream is handed back.
std::unique_ptr<SoundStream> streamMp3Channels (std::unique_ptr<SoundStream> sound);
