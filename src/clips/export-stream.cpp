#include "clips/export-stream.h"

#include "analysis/dither.h"
#include "app/shared-audio.h"
#include "clips/clip-render.h"
#include "fx/device-chain.h"
#include "fx/master-chain.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

OfflineMaster::OfflineMaster (const ClipJob& job) : chain (std::make_unique<MasterChain>()), bpm (job.sessionBpm)
{
    chain->metered = false; // what it measures goes nowhere
    chain->prepare (job.sampleRate);
    chain->allocateScratch (block);
    chain->ensureFxUnits (job.master);
}

OfflineMaster::~OfflineMaster() = default;

void OfflineMaster::process (juce::AudioBuffer<float>& sound, int start, int frames)
{
    for (int at = start, end = start + frames; at < end; at += block)
        chain->process (sound, at, std::min (block, end - at), bpm);
}

bool masterStageActive (const MasterSettings& m)
{
    return (m.on && m.slotCount != 0) || (m.imager.on && (std::abs (m.imager.width - 1.0f) > 0.001f ||
                                                          (m.imager.stereoize && m.imager.amount > 0.001f)));
}

namespace
{
using StreamPtr = std::unique_ptr<SoundStream>;
constexpr int blockFrames = SoundStream::blockFrames;
constexpr int givenBackInRunsOf = 1 << 18; // frames

// Each step does what its whole-sound form does, with the same calls on a block of the sound:
// a call on part of a buffer gives each sample what the call on all of it gives. The steps of
// the render (up to the master chain) flush denormals as the render does; the rate change, the
// dither and MP3's channels run after it in the thread's own modes, as they did.

// The held sound (the clip's), read in order; the pages of a sound in a file are let go behind.
class HeldStream final : public SoundStream
{
public:
    explicit HeldStream (SharedAudioBuffer soundToRead)
        : SoundStream (soundToRead->getNumChannels(), soundToRead->getNumSamples()), sound (std::move (soundToRead))
    {
    }

    void read (juce::AudioBuffer<float>& out, int n) override
    {
        for (int c = 0; c < getNumChannels(); ++c)
            out.copyFrom (c, 0, *sound, c, position, n);
        position += n;
        if (position - letGoUpTo >= givenBackInRunsOf || position == getNumFrames())
        {
            releaseResidentSamples (sound, letGoUpTo, position - letGoUpTo);
            letGoUpTo = position;
        }
    }

private:
    SharedAudioBuffer sound;
    int position = 0, letGoUpTo = 0;
};

// A step that makes each block of its own from one block of the stream before it.
class BlockStep : public SoundStream
{
public:
    // The stream before is taken by reference, so a derived step may read it in the same call.
    BlockStep (StreamPtr&& before, int numChannels, bool partOfRender)
        : SoundStream (numChannels, before->getNumFrames()), input (std::move (before)), render (partOfRender),
          in (input->getNumChannels(), (int)std::min<juce::int64> (blockFrames, input->getNumFrames()))
    {
    }

    void read (juce::AudioBuffer<float>& out, int n) override
    {
        if (render)
        {
            const juce::ScopedNoDenormals noDenormals;
            input->read (in, n);
            make (in, out, n);
        }
        else
        {
            input->read (in, n);
            make (in, out, n);
        }
    }

protected:
    virtual void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) = 0;

    StreamPtr input;

private:
    bool render;
    juce::AudioBuffer<float> in;
};

// Stereo (toStereoBuffer): one channel in both, then every channel far below the loudest takes
// the loudest's sound, as the channels' peaks over the whole sound say.
class SpreadStep final : public BlockStep
{
public:
    SpreadStep (StreamPtr before, const std::vector<float>& sourcePeaks)
        : BlockStep (std::move (before), std::max (2, (int)sourcePeaks.size()), true)
    {
        peaks = sourcePeaks;
        if (peaks.size() == 1)
            peaks.push_back (peaks[0]);
        for (size_t c = 0; c < peaks.size(); ++c)
            if (peaks[c] > peaks[(size_t)loudest])
                loudest = (int)c;
        const float top = peaks[(size_t)loudest];
        if (top >= 0.002f)
            for (int c = 0; c < (int)peaks.size(); ++c)
                if (c != loudest && peaks[(size_t)c] < top * 0.02f)
                    takesLoudest.push_back (c);
    }

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        for (int c = 0; c < from.getNumChannels(); ++c)
            out.copyFrom (c, 0, from, c, 0, n);
        if (from.getNumChannels() == 1)
            out.copyFrom (1, 0, from, 0, 0, n);
        for (const int c : takesLoudest)
            out.copyFrom (c, 0, out, loudest, 0, n);
    }

    std::vector<float> peaks;
    int loudest = 0;
    std::vector<int> takesLoudest;
};

// The mean of every channel in one (Mono, and a one-channel sound back from the devices).
class MeanStep final : public BlockStep
{
public:
    explicit MeanStep (StreamPtr before) : BlockStep (std::move (before), 1, true), mean (1, blockFrames) {}

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        mean.clear();
        for (int c = 0; c < from.getNumChannels(); ++c)
            mean.addFrom (0, 0, from, c, 0, n, 1.0f / (float)from.getNumChannels());
        out.copyFrom (0, 0, mean, 0, 0, n);
    }

    juce::AudioBuffer<float> mean;
};

// The devices' input: channel c from the sound's channel c, its last one past its count.
void widenInto (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int outStart, int n)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.copyFrom (c, outStart, from, std::min (c, from.getNumChannels() - 1), 0, n);
}

class WidenStep final : public BlockStep
{
public:
    explicit WidenStep (StreamPtr before) : BlockStep (std::move (before), std::max (2, before->getNumChannels()), true)
    {
    }

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        widenInto (from, out, 0, n);
    }
};

// The first stage of the devices' render: each block pulled from the stream before them.
class PullStage final : public OfflineStage
{
public:
    explicit PullStage (SoundStream& source) : input (source), in (source.getNumChannels(), block) {}

    void run (juce::AudioBuffer<float>& b, int start, int n) override
    {
        input.read (in, n);
        widenInto (in, b, start, n);
    }

private:
    SoundStream& input;
    juce::AudioBuffer<float> in;
};

// The devices on threads of their own (startChainOfflineFrom), into memory given back behind the
// reader; a pipeline that would run nothing leaves the widened sound as it is.
class DeviceStream final : public SoundStream
{
public:
    DeviceStream (StreamPtr before, const ClipJob& job)
        : SoundStream (std::max (2, before->getNumChannels()), before->getNumFrames()), input (std::move (before))
    {
        const juce::ScopedNoDenormals noDenormals; // taken by the devices' threads
        const int length = (int)getNumFrames();
        rendered = makeWindowedBuffer (getNumChannels(), length);
        if (rendered == nullptr)
            rendered = makeSharedBuffer (getNumChannels(), length);
        OfflineStages none;
        const double rate = job.sampleRate > 1000.0 ? job.sampleRate : 48000.0;
        pipeline =
            startChainOfflineFrom ([this] { return std::make_unique<PullStage> (*input); }, getNumChannels(), length,
                                   *rendered, job.devices, rate, job.sessionBpm, ArpForm::clipSource, none);
        if (pipeline == nullptr)
            passThrough = std::make_unique<WidenStep> (std::move (input));
    }

    ~DeviceStream() override { pipeline.reset(); } // its threads end before what they read

    void read (juce::AudioBuffer<float>& out, int n) override
    {
        if (passThrough != nullptr)
            return passThrough->read (out, n);
        pipeline->waitUntilDone (position + n);
        for (int c = 0; c < getNumChannels(); ++c)
            out.copyFrom (c, 0, *rendered, c, position, n);
        position += n;
        if (position - givenBackUpTo >= givenBackInRunsOf)
        {
            discardSamples (rendered, givenBackUpTo, position - givenBackUpTo);
            givenBackUpTo = position;
        }
    }

private:
    StreamPtr input;
    SharedAudioBuffer rendered;
    std::unique_ptr<OfflinePipeline> pipeline;
    StreamPtr passThrough;
    int position = 0, givenBackUpTo = 0;
};

// Normalize: the render read once for its peak, then again with the gain that brings the peak
// just under full scale. A render through devices is kept in a file of its own for the second
// reading (where none can be made it is rendered again); any other is read again from the clip.
class NormalizeStream final : public SoundStream
{
public:
    NormalizeStream (const std::function<StreamPtr()>& makeRender, bool keep, const juce::File& folder)
        : NormalizeStream (makeRender(), makeRender, keep, folder)
    {
    }

    void read (juce::AudioBuffer<float>& out, int n) override
    {
        const juce::ScopedNoDenormals noDenormals;
        second->read (out, n);
        if (gain.has_value())
            out.applyGain (0, n, *gain);
    }

private:
    NormalizeStream (StreamPtr first, const std::function<StreamPtr()>& makeRender, bool keep, const juce::File& folder)
        : SoundStream (first->getNumChannels(), first->getNumFrames())
    {
        const juce::ScopedNoDenormals noDenormals;
        std::unique_ptr<FileBackedSound> kept;
        if (keep)
            kept = std::make_unique<FileBackedSound> (folder, getNumChannels());
        juce::AudioBuffer<float> block (getNumChannels(), (int)std::min<juce::int64> (blockFrames, getNumFrames()));
        float peak = 0.0f;
        for (juce::int64 done = 0; done < getNumFrames();)
        {
            const int n = (int)std::min<juce::int64> (blockFrames, getNumFrames() - done);
            first->read (block, n);
            peak = std::max (peak, block.getMagnitude (0, n));
            if (kept != nullptr && kept->isReady() && !kept->append (block.getArrayOfReadPointers(), n))
                kept.reset(); // the disk is full: the render runs again
            done += n;
        }
        first.reset();
        SharedAudioBuffer stored;
        if (kept != nullptr && kept->isReady())
            stored = kept->finish();
        second = stored != nullptr ? std::make_unique<HeldStream> (std::move (stored)) : makeRender();
        // Just under full scale, so that an integer depth does not clip the peak.
        if (peak >= 1.0e-8f && std::isfinite (peak))
            gain = 0.999f / peak;
    }

    StreamPtr second;
    std::optional<float> gain;
};

class MasterStep final : public BlockStep
{
public:
    MasterStep (StreamPtr before, const ClipJob& job)
        : BlockStep (std::move (before), before->getNumChannels(), true), master (job)
    {
    }

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        master.process (from, 0, n); // the blocks start on multiples of its block
        for (int c = 0; c < getNumChannels(); ++c)
            out.copyFrom (c, 0, from, c, 0, n);
    }

    OfflineMaster master;
};

// The rate change: the source frames the next outputs read, kept in a window that moves on.
class ResampleStream final : public SoundStream
{
public:
    ResampleStream (StreamPtr before, SoundResampler&& converter)
        : SoundStream (before->getNumChannels(), converter.getOutputFrames()), input (std::move (before)),
          resampler (std::move (converter)), window (getNumChannels(), 2 * blockFrames)
    {
    }

    void read (juce::AudioBuffer<float>& out, int n) override
    {
        const auto needed = resampler.sourceFramesFor (position, position + n);
        // Frames no output reads again leave the window; what the outputs read is pulled in.
        const auto drop = (int)juce::jlimit<juce::int64> (0, held, needed.getStart() - windowStart);
        if (drop > 0)
        {
            for (int c = 0; c < getNumChannels(); ++c)
                std::memmove (window.getWritePointer (c), window.getReadPointer (c, drop),
                              (size_t)(held - drop) * sizeof (float));
            windowStart += drop;
            held -= drop;
        }
        while (windowStart + held < needed.getEnd())
        {
            const int m = (int)std::min<juce::int64> (blockFrames, input->getNumFrames() - (windowStart + held));
            if (held + m > window.getNumSamples())
                window.setSize (getNumChannels(), held + m + blockFrames, true, false, true);
            juce::AudioBuffer<float> into (window.getArrayOfWritePointers(), getNumChannels(), held, m);
            input->read (into, m);
            held += m;
        }
        std::vector<const float*> from ((size_t)getNumChannels());
        for (int c = 0; c < getNumChannels(); ++c)
            from[(size_t)c] = window.getReadPointer (c);
        resampler.process (from.data(), windowStart, getNumChannels(), out.getArrayOfWritePointers(), position, n);
        position += n;
    }

private:
    StreamPtr input;
    SoundResampler resampler;
    juce::AudioBuffer<float> window;
    juce::int64 windowStart = 0, position = 0;
    int held = 0;
};

class DitherStep final : public BlockStep
{
public:
    DitherStep (StreamPtr before, int bits, int kind, juce::int64 seed)
        : BlockStep (std::move (before), before->getNumChannels(), false),
          ditherer (bits, kind, getNumChannels(), getNumFrames(), seed)
    {
    }

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        for (int c = 0; c < getNumChannels(); ++c)
        {
            ditherer.process (c, from.getWritePointer (c), n);
            out.copyFrom (c, 0, from, c, 0, n);
        }
    }

    Ditherer ditherer;
};

// MP3's two channels: more fold to two (even ones left, odd ones right, each at half gain), one
// goes to both.
class Mp3StereoStep final : public BlockStep
{
public:
    explicit Mp3StereoStep (StreamPtr before) : BlockStep (std::move (before), 2, false), folded (2, blockFrames) {}

private:
    void make (juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& out, int n) override
    {
        if (from.getNumChannels() == 1)
        {
            out.copyFrom (0, 0, from, 0, 0, n);
            out.copyFrom (1, 0, from, 0, 0, n);
            return;
        }
        folded.clear();
        for (int c = 0; c < from.getNumChannels(); ++c)
            folded.addFrom (c % 2, 0, from, c, 0, n, 0.5f);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 0, folded, c, 0, n);
    }

    juce::AudioBuffer<float> folded;
};

// Each channel's peak over the whole held sound, read a block at a time.
std::vector<float> channelPeaks (const SharedAudioBuffer& sound)
{
    const juce::ScopedNoDenormals noDenormals;
    HeldStream held (sound);
    juce::AudioBuffer<float> block (held.getNumChannels(),
                                    (int)std::min<juce::int64> (blockFrames, held.getNumFrames()));
    std::vector<float> peaks ((size_t)held.getNumChannels(), 0.0f);
    for (juce::int64 done = 0; done < held.getNumFrames();)
    {
        const int n = (int)std::min<juce::int64> (blockFrames, held.getNumFrames() - done);
        held.read (block, n);
        for (int c = 0; c < held.getNumChannels(); ++c)
            peaks[(size_t)c] = std::max (peaks[(size_t)c], block.getMagnitude (c, 0, n));
        done += n;
    }
    return peaks;
}

// The render up to Normalize: Stereo, Mono and the devices.
StreamPtr streamRender (const ClipJob& job, const std::vector<float>& spreadPeaks)
{
    StreamPtr sound = std::make_unique<HeldStream> (job.audio);
    if (job.spread)
        sound = std::make_unique<SpreadStep> (std::move (sound), spreadPeaks);
    if (job.mono && sound->getNumChannels() >= 2)
        sound = std::make_unique<MeanStep> (std::move (sound));
    // The devices run on two channels; a one-channel sound comes back as one.
    const bool oneChannel = sound->getNumChannels() == 1;
    if (jobRunsDevices (job))
        sound = std::make_unique<DeviceStream> (std::move (sound), job);
    else if (oneChannel)
        sound = std::make_unique<WidenStep> (std::move (sound));
    if (oneChannel)
        sound = std::make_unique<MeanStep> (std::move (sound));
    return sound;
}
} // namespace

std::unique_ptr<SoundStream> streamExportSound (const ClipJob& job, const ExportSteps& steps)
{
    if (job.audio == nullptr || job.audio->getNumSamples() == 0 || job.audio->getNumChannels() == 0 ||
        !(job.sampleRate > 0.0) || GlitchUnit::isWholeSoundReverse (job.devices.glitch) ||
        (jobRunsDevices (job) && job.devices.arp.on))
        return nullptr;
    const auto spreadPeaks = job.spread ? channelPeaks (job.audio) : std::vector<float>();
    const auto render = [&job, spreadPeaks] { return streamRender (job, spreadPeaks); };
    StreamPtr sound =
        job.normalize ? std::make_unique<NormalizeStream> (render, jobRunsDevices (job), juce::File (job.saveFolder))
                      : render();
    if (masterStageActive (job.master))
        sound = std::make_unique<MasterStep> (std::move (sound), job);
    if (std::abs (steps.rate - job.sampleRate) >= 1.0)
    {
        SoundResampler resampler (sound->getNumFrames(), job.sampleRate, steps.rate);
        if (!resampler.converts() || resampler.getOutputFrames() > (juce::int64)INT_MAX)
            return nullptr;
        sound = std::make_unique<ResampleStream> (std::move (sound), std::move (resampler));
    }
    if (steps.ditherBits == 16 || steps.ditherBits == 24)
        if (job.dither > 0)
            sound = std::make_unique<DitherStep> (std::move (sound), steps.ditherBits, std::min (job.dither, 3),
                                                  job.ditherSeed);
    return sound;
}

std::unique_ptr<SoundStream> streamMp3Channels (std::unique_ptr<SoundStream> sound)
{
    if (sound == nullptr || sound->getNumChannels() == 2)
        return sound;
    return std::make_unique<Mp3StereoStep> (std::move (sound));
}
