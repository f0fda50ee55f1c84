/*
 * Carries audio blocks from the callback threads into a take ring and can blend desktop audio into
 * a microphone take on the way. Input blocks enter through writeInput, which either passes them
 * straight to write or sends them in chunks through mixBlock, where mixDesktop adds queued desktop
 * frames resampled to the device rate. Desktop blocks arrive through queueDesktop for such a mix,
 * or through writeDesktop when they are the take. desktopPhase carries the fractional read
 * position from one mix to the next, so prepareDesktopMix has to reset it, the queue and the rates
 * before desktop audio starts.
 */
#include "audio/recorder.h"

#include <cmath>

// It only ever attenuates: a gain of 1.5 takes neither branch and leaves the samples as 1.0 does.
void applyRecorderGain (float* samples, int count, float gain) noexcept
{
    if (gain <= 0.0005f)
        juce::FloatVectorOperations::clear (samples, count);
    else if (gain < 0.9995f)
        juce::FloatVectorOperations::multiply (samples, gain, count);
}

InputTap::InputTap()
{
    mixBlock.clear();
    desktopReadBlock.clear();
}

float InputTap::resolveGain (float gain) const noexcept
{
    if (gain >= 0.0f)
        return gain;
    return unityGain.load() ? 1.0f : inputGain.load();
}

void InputTap::write (const float* const* channels, int numChannels, int numFrames, float gain) noexcept
{
    if (channels == nullptr || numChannels < 1 || numFrames < 1 || paused.load())
        return;

    // The narrowest of ring, source and take decides: a stereo block with a limit of 1 stores
    // channel 0 alone.
    const auto written = juce::jmin (TakeRing::numChannels, numChannels, takeChannelLimit.load());
    // When the ring is nearly full the end of the block is lost: 512 frames with 200 free keep the
    // first 200.
    const auto count = juce::jmin (numFrames, takeRing.getFreeSpace());
    if (count < 1 || written < 1)
        return;

    const auto g = resolveGain (gain);
    TakeRing::Run runs[2];
    // The free space may wrap past the ring's end, hence two runs; offset follows the matching
    // place in the source.
    takeRing.writeRuns (count, runs[0], runs[1]);
    for (int ch = 0; ch < written; ++ch)
    {
        auto offset = 0;
        for (auto& run : runs)
        {
            if (run.count < 1)
                continue;
            auto* dest = takeRing.getChannel (ch) + run.start;
            if (channels[ch] != nullptr)
            {
                juce::FloatVectorOperations::copy (dest, channels[ch] + offset, run.count);
                applyRecorderGain (dest, run.count, g);
            }
            else
            {
                // A missing channel is written as silence, or stale ring content would be taken
                // for audio.
                juce::FloatVectorOperations::clear (dest, run.count);
            }
            offset += run.count;
        }
    }
    // Committed once, after the written channels are filled, so the reader is not offered
    // half-copied frames.
    takeRing.commitWrite (count);
}

void InputTap::writeInput (const float* const* channels, int numChannels, int numFrames) noexcept
{
    if (desktopMixOn.load())
        writeInputWithDesktop (channels, numChannels, numFrames);
    else
        write (channels, numChannels, numFrames, -1.0f);
}

void InputTap::writeInputWithDesktop (const float* const* channels, int numChannels, int numFrames) noexcept
{
    // With nothing to mix in, the plain write still records the input, and it repeats the argument
    // checks.
    if (mixBlock.getNumSamples() <= 7 || channels == nullptr || numChannels < 1 || numFrames < 1)
    {
        write (channels, numChannels, numFrames, -1.0f);
        return;
    }

    const auto dev = deviceRate.load(), desk = desktopRate.load();
    const auto ratio = (dev >= 1000.0 && desk >= 1000.0) ? desk / dev : 1.0;
    // Sized so that the desktop frames for one chunk fit desktopReadBlock. With 48000 frames there
    // and a ratio of 1 this gives 47996, cut to mixBlock's 8192; a ratio of 24 gives 1999, which
    // needs at most 47978 desktop frames.
    auto chunk = (int)((desktopReadBlock.getNumSamples() - 4) / juce::jmax (ratio, 0.25));
    chunk = juce::jlimit (1, mixBlock.getNumSamples(), chunk);
    const auto g = resolveGain (-1.0f);

    for (int done = 0; done < numFrames; done += chunk)
    {
        const auto n = juce::jmin (chunk, numFrames - done);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono input feeds both sides of the mix.
            const float* source = channels[juce::jmin (ch, numChannels - 1)];
            auto* dest = mixBlock.getWritePointer (ch);
            if (source != nullptr)
                juce::FloatVectorOperations::copy (dest, source + done, n);
            else
                juce::FloatVectorOperations::clear (dest, n);
            applyRecorderGain (dest, n, g);
        }
        mixDesktop (mixBlock, n);
        // Gain 1.0, because the input gain was applied above and desktop audio has its own; a
        // negative value here would scale both again.
        write (mixBlock.getArrayOfReadPointers(), 2, n, 1.0f);
    }
}

void InputTap::mixDesktop (juce::AudioBuffer<float>& block, int numFrames) noexcept
{
    const auto dev = deviceRate.load(), desk = desktopRate.load();
    // desktopRate is 0 until the source has reported, and until then the input goes through
    // unmixed.
    if (dev < 1000.0 || desk < 1000.0 || numFrames < 1 || block.getNumChannels() < 1)
        return;

    // Keep the desktop part within 0.2 s of the input: skip its oldest frames.
    const auto high = juce::jmax ((int)std::lround (desk * 0.2), 8);
    // The skip lands well under the threshold, so it does not recur at once. At 48000 Hz, high is
    // 9600 and low 1920: a fill of 10000 skips 8080 frames.
    const auto low = juce::jmax ((int)std::lround (desk * 0.04), 4);
    if (desktopQueue.getFill() > high)
    {
        desktopQueue.commitRead (desktopQueue.getFill() - low);
        desktopPhase = 0.0;
    }

    const auto step = desk / dev;
    const auto span = numFrames * desk / dev + desktopPhase; // exact for whole-rate ratios
    const auto whole = (int)std::floor (span);
    // Interpolation reads frame k and k + 1, so two frames beyond the whole part are required.
    const auto needed = whole + 2;
    // Too few queued frames leave this block without desktop audio; nothing is consumed, so they
    // serve the next one.
    if (needed < 2 || desktopQueue.getFill() < needed || desktopReadBlock.getNumSamples() < needed)
        return;

    TakeRing::Run runs[2];
    desktopQueue.readRuns (needed, runs[0], runs[1]);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto offset = 0;
        for (auto& run : runs)
        {
            // Unwrapping the runs into one linear block lets k + 1 cross the ring's end.
            if (run.count > 0)
                desktopReadBlock.copyFrom (ch, offset, desktopQueue.getReadChannel (ch) + run.start, run.count);
            offset += run.count;
        }
    }

    const auto gain = desktopGain.load();
    const auto* s0 = desktopReadBlock.getReadPointer (0);
    const auto* s1 = desktopReadBlock.getReadPointer (1);
    auto* d0 = block.getWritePointer (0);
    auto* d1 = block.getNumChannels() > 1 ? block.getWritePointer (1) : nullptr;
    for (int i = 0; i < numFrames; ++i)
    {
        const auto position = i * step + desktopPhase;
        const auto k = (int)std::floor (position);
        if (k < 0 || k + 1 >= needed)
            break;
        const auto frac = (float)(position - k);
        d0[i] += (s0[k] + (s0[k + 1] - s0[k]) * frac) * gain;
        if (d1 != nullptr)
            d1[i] += (s1[k] + (s1[k + 1] - s1[k]) * frac) * gain;
    }

    // Look-ahead frames stay queued for the next block. With 3 frames at half the device rate and
    // phase 0, span is 1.5, needed is 3 and 1 frame is consumed; phase 0.5 then continues exactly
    // where the next output frame falls.
    const auto consumed = juce::jlimit (0, needed - 1, whole);
    desktopPhase = span - consumed;
    desktopQueue.commitRead (consumed);
}

void InputTap::queueDesktop (const float* const* channels, int numChannels, int numFrames) noexcept
{
    if (!desktopMixOn.load() || channels == nullptr || numChannels < 1 || numFrames < 1)
        return;

    // Metered before the space check, so the meter moves even for a block that is dropped.
    desktopMeter.addBlock (channels[0], numChannels > 1 ? channels[1] : nullptr, numFrames);
    if (desktopQueue.getFreeSpace() < numFrames)
        return; // the whole block is dropped
    desktopQueue.write (channels, numChannels, numFrames);
}

void InputTap::writeDesktop (const float* const* channels, int numChannels, int numFrames) noexcept
{
    if (channels == nullptr || numChannels < 1 || numFrames < 1)
        return;
    desktopMeter.addBlock (channels[0], numChannels > 1 ? channels[1] : nullptr, numFrames);
    write (channels, numChannels, numFrames, desktopGain.load());
}

// Both blocks reach full size here so that the audio thread never has to allocate. Clearing the
// queue drops leftovers of an earlier take, and the zero desktopRate keeps mixDesktop idle until a
// new rate is stored.
void InputTap::prepareDesktopMix (double rate)
{
    desktopQueue.clear();
    desktopPhase = 0.0;
    deviceRate.store (rate > 0.0 ? rate : 48000.0);
    desktopRate.store (0.0);
    if (mixBlock.getNumChannels() < 2 || mixBlock.getNumSamples() < 8192)
        mixBlock.setSize (2, 8192);
    if (desktopReadBlock.getNumChannels() < 2 || desktopReadBlock.getNumSamples() < 48000)
        desktopReadBlock.setSize (2, 48000);
}

void InputTap::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                 int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    juce::ScopedNoDenormals noDenormals;
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (recording.load() && !paused.load())
        writeInput (inputs, numInputs, numSamples);
}

void InputTap::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // A device restart in the middle of a take must not throw away frames that have not been
    // drained yet.
    if (!recording.load())
        takeRing.clear();
}
