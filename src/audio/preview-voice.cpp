/*
 * Turns message-thread requests into rendered audio and reports the outcome back. The setters here
 * change a request under the lock and raise its serial; render has adopt compare serials and copy
 * what is new, renders through renderFrom, then has publish return the serials taken with the
 * position and state. The getters compare serials to choose between request and report.
 * framesAudio, the read position in source frames, drives interpolation, looping and the end of
 * the sound.
 */
#include "audio/preview-voice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double validRate (double r) noexcept
{
    // Rates are used as divisors later, so zero, negative, NaN and infinite ones become 48000.
    return std::isfinite (r) && r > 0.0 ? r : 48000.0;
}
} // namespace

// ---- Message thread ----

void PreviewVoice::setSound (SharedAudioBuffer next, double sourceRate)
{
    SharedAudioBuffer old;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        old = std::move (sound); // dropped on this thread, below
        sound = std::move (next);
        rate = validRate (sourceRate);
        ++soundSerial;
        cueFrames = 0.0;
        ++cueSerial;
        runRequested = false;
        ++runSerial;
        pendingSeek.store (-1.0);
    }
    // If this is the last reference, the samples are freed here, outside the lock, so that
    // render's try-lock does not fail meanwhile.
    old.reset();
}

void PreviewVoice::setSourceRate (double sourceRate)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    rate = validRate (sourceRate);
    // cueSerial is left alone, so the position stays the same in frames: frame 48000 is 1 s at
    // 48000 and 0.5 s at 96000.
    ++rateSerial;
    runRequested = false;
    ++runSerial;
    pendingSeek.store (-1.0);
}

void PreviewVoice::setPosition (double seconds)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    pendingSeek.store (-1.0);
    // Rounded down to a whole source frame: 0.50001 s at 44100 is frame 22050. Negative or NaN
    // seconds give 0.
    cueFrames = std::floor (std::max (0.0, seconds) * rate);
    ++cueSerial;
}

void PreviewVoice::start()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    runRequested = true;
    // Raised even if runRequested was already true, as it still is after a sound ran out;
    // otherwise adopt would not notice the second start.
    ++runSerial;
}

void PreviewVoice::stop()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    runRequested = false;
    ++runSerial;
}

bool PreviewVoice::isPlaying() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Until the audio thread has taken the latest run, sound and rate requests, the request itself
    // answers. After that only the report can, since a sound that runs out leaves runRequested
    // true.
    if (runSeen != runSerial || soundSeen != soundSerial || rateSeen != rateSerial)
        return runRequested && sound != nullptr;
    return playingReported;
}

bool PreviewVoice::hasFinished() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (runSeen != runSerial || soundSeen != soundSerial || cueSeen != cueSerial || rateSeen != rateSerial)
        return false;
    return finishedReported;
}

double PreviewVoice::getPosition() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (cueSeen != cueSerial)
        return cueFrames / rate;
    if (rateSeen != rateSerial)
        return framesReported / rate; // the same frames at the new rate
    return framesReported / rateReported;
}

// ---- Audio thread ----

void PreviewVoice::prepare (int)
{
    resetFilter();
}

void PreviewVoice::setFilter (double step) noexcept
{
    if (step == filterStep)
        return;
    filterStep = step;
    // Second-order Butterworth low-pass at the lower of the two Nyquist frequencies, as a
    // fraction of the rate it runs at (the sound's when reading faster, the device's when slower).
    const double fraction = step > 1.0 ? 0.5 / step : 0.5 * step;
    // Step 2 gives 0.25 of the sound's rate, and step 0.5 gives 0.25 of the device's. The clamp
    // keeps tan away from its pole at a half, where step 1 would land.
    const double k = std::tan (juce::MathConstants<double>::pi * std::clamp (fraction, 0.0001, 0.4999));
    const double norm = 1.0 / (1.0 + juce::MathConstants<double>::sqrt2 * k + k * k);
    b0 = k * k * norm;
    b1 = 2.0 * b0;
    b2 = b0;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - juce::MathConstants<double>::sqrt2 * k + k * k) * norm;
}

void PreviewVoice::resetFilter() noexcept
{
    for (auto& f : filters)
        f = {};
    for (auto& c : filtered)
        c[0] = c[1] = 0.0f;
    filteredIndex = std::numeric_limits<juce::int64>::min();
}

bool PreviewVoice::adopt() noexcept
{
    // The order of the branches matters. When setSound, setPosition and start all come between two
    // blocks, one call takes the sound, then the cue, then the run, which depends on the new
    // soundAudio and framesAudio.
    if (soundAudioSerial != soundSerial)
    {
        // A sound that still sounds is faded out first; the new one (or none) is taken after.
        if (soundAudio != nullptr && (playingAudio || guardGain > 0.0f))
        {
            // With this false, render runs guardGain down, and this branch is met again each time
            // until the gain reaches 0. The other serials stay untaken meanwhile.
            playingAudio = false;
            return false;
        }
        if (!retired.retire (soundAudio))
            return false; // the queue is full: keep the old sound (and the rest) for this block
        soundAudio = sound;
        rateAudio = rate;
        soundAudioSerial = soundSerial;
        rateAudioSerial = rateSerial;
        framesAudio = 0.0;
        guardGain = 0.0f;
        resetFilter();
    }
    if (rateAudioSerial != rateSerial)
    {
        rateAudio = rate;
        rateAudioSerial = rateSerial;
    }
    if (cueAudioSerial != cueSerial)
    {
        cueAudioSerial = cueSerial;
        framesAudio = cueFrames;
        finishedAudio = false;
        resetFilter();
    }
    if (runAudioSerial != runSerial)
    {
        runAudioSerial = runSerial;
        const bool run = runRequested && soundAudio != nullptr;
        if (run && !playingAudio)
        {
            finishedAudio = false;
            // From the top the sound's own start is guarded; from within it (a resume) it fades in.
            if (guardGain <= 0.0f && framesAudio < 1.0)
                guardGain = 1.0f;
        }
        playingAudio = run; // a stop fades out from where the guard stands
    }
    return true;
}

void PreviewVoice::publish() noexcept
{
    // These are the serials adopt took, not the current ones, so a request made during the block
    // still shows as pending to the getters.
    soundSeen = soundAudioSerial;
    cueSeen = cueAudioSerial;
    runSeen = runAudioSerial;
    rateSeen = rateAudioSerial;
    framesReported = secondsAudio * rateAudio;
    rateReported = rateAudio;
    playingReported = playingAudio;
    finishedReported = finishedAudio;
}

float PreviewVoice::frameAt (int channel, juce::int64 index, int length, bool loop) const noexcept
{
    // Negative indices can occur after a loop wrap: with length 100, -1 becomes 99 and 100 becomes
    // 0.
    if (loop)
        index = ((index % length) + length) % length;
    else if (index < 0 || index >= length)
        return 0.0f;
    return soundAudio->getSample (std::min (channel, soundAudio->getNumChannels() - 1), (int)index);
}

void PreviewVoice::renderFrom (juce::AudioBuffer<float>& block, int start, int n, double deviceRate) noexcept
{
    const int length = soundAudio->getNumSamples();
    const int channels = std::min (2, block.getNumChannels());
    if (length < 1 || soundAudio->getNumChannels() < 1)
    {
        block.clear (start, n);
        framesAudio += (rateAudio / deviceRate) * n;
        return;
    }
    const bool loop = looping.load() != 0;
    const double step = rateAudio / deviceRate;
    setFilter (step);
    // At nearly equal rates neither filter runs. Otherwise just one of them does, so both can
    // share the state in filters.
    const bool preFilter = step > 1.0001, postFilter = step < 0.9999;
    float* out[2] = {block.getWritePointer (0, start), channels > 1 ? block.getWritePointer (1, start) : nullptr};

    for (int i = 0; i < n; ++i)
    {
        if (loop && framesAudio >= (double)length)
        {
            framesAudio = std::fmod (framesAudio, (double)length);
            // The filter's place moves back with the position, so it runs on across the loop
            // without a restart. With length 1000 and step 1.5, position 999 goes to 1000.5 and
            // wraps to 0.5, while filteredIndex goes from 1000 to 0. The lowest value means
            // nothing was fed yet, and subtracting from it would overflow.
            if (filteredIndex != std::numeric_limits<juce::int64>::min())
                filteredIndex -= length * (juce::int64)1;
        }
        const double whole = std::floor (framesAudio);
        const auto i0 = (juce::int64)whole;
        const float alpha = (float)(framesAudio - whole);
        if (preFilter)
        {
            if (filteredIndex == std::numeric_limits<juce::int64>::min() || filteredIndex > i0 + 1 ||
                i0 - filteredIndex > 4 * (juce::int64)step + 8)
                filteredIndex = i0 - 1; // a jump: start the filter again from here
            // Feeds every source frame in order, even those the interpolation skips, because the
            // filter's state depends on all earlier input. At step 2.5, moving from frame 0 to 2
            // feeds frames 2 and 3.
            while (filteredIndex < i0 + 1)
            {
                ++filteredIndex;
                for (int c = 0; c < 2; ++c)
                {
                    const double x = frameAt (c, filteredIndex, length, loop);
                    auto& f = filters[c];
                    const double y = b0 * x + f.z1;
                    f.z1 = b1 * x - a1 * y + f.z2;
                    f.z2 = b2 * x - a2 * y;
                    filtered[c][0] = filtered[c][1];
                    filtered[c][1] = (float)y;
                }
            }
        }
        for (int c = 0; c < channels; ++c)
        {
            float v;
            if (preFilter)
                v = filtered[c][0] + alpha * (filtered[c][1] - filtered[c][0]);
            else
            {
                const float a = frameAt (c, i0, length, loop);
                v = alpha == 0.0f ? a : a + alpha * (frameAt (c, i0 + 1, length, loop) - a);
                if (postFilter)
                {
                    auto& f = filters[c];
                    const double y = b0 * v + f.z1;
                    f.z1 = b1 * v - a1 * y + f.z2;
                    f.z2 = b2 * v - a2 * y;
                    v = (float)y;
                }
            }
            out[c][i] = v;
        }
        framesAudio += step;
    }
    for (int c = channels; c < block.getNumChannels(); ++c)
        block.clear (c, start, n);
    if (!loop && framesAudio > (double)length + 1.0)
    {
        playingAudio = false; // past the end: stops by itself
        finishedAudio = true;
    }
}

bool PreviewVoice::render (juce::AudioBuffer<float>& block, int start, int n, double deviceRate,
                           juce::AudioBuffer<float>& crossfade, double crossfadeSeconds) noexcept
{
    deviceRate = validRate (deviceRate);
    double seek = -1.0;
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        // A seek is taken only with the lock held, so a cue or a new sound from the message
        // thread (which drops the queued seek under the lock) always wins over it; one for a
        // sound still to come waits for it.
        if (sl.isLocked() && adopt() && pendingSeek.load() >= 0.0)
            seek = pendingSeek.exchange (-1.0);
    }

    bool sounded = false;
    if (soundAudio != nullptr && (playingAudio || guardGain > 0.0f))
    {
        // The click guard: a stop, a pause or a new sound fades out over the same 1.5 ms the
        // rendered sound's ends are guarded with, and a resume fades in over it.
        const float step = 1.0f / (float)std::max (1L, std::lround (deviceRate * clickGuardSeconds));
        // Taken before renderFrom, which may clear playingAudio at the end of the sound; reading
        // it afterwards would start a fade in that block.
        const float target = playingAudio ? 1.0f : 0.0f;
        // A fading voice renders just the frames left until silence: at 48000 a full fade takes
        // about 72 frames, so a gain of 0.5 needs about 36, and the rest of a longer block is
        // cleared.
        const int m = playingAudio ? n : std::min (n, (int)std::ceil (guardGain / step));
        if (m > 0)
            renderFrom (block, start, m, deviceRate);
        if (guardGain != target)
            for (int i = 0; i < m; ++i)
            {
                guardGain =
                    guardGain < target ? std::min (target, guardGain + step) : std::max (target, guardGain - step);
                for (int c = 0; c < block.getNumChannels(); ++c)
                    block.getWritePointer (c, start)[i] *= guardGain;
            }
        if (m < n)
            block.clear (start + m, n - m);
        if (!playingAudio && guardGain <= 0.0f)
            guardGain = 0.0f;
        if (finishedAudio)
            guardGain = 0.0f; // ran out by itself: the sound's own end is guarded
        sounded = m > 0;
    }
    else
        block.clear (start, n);

    if (seek >= 0.0 && soundAudio != nullptr)
    {
        const int channels = block.getNumChannels();
        // Blending needs room for a copy of the whole span. Without it, or when not playing, only
        // the position moves and this block keeps what was rendered above.
        const bool blend = playingAudio && crossfade.getNumChannels() >= channels && crossfade.getNumSamples() >= n;
        if (blend)
            for (int c = 0; c < channels; ++c)
                crossfade.copyFrom (c, 0, block, c, start, n);
        framesAudio = std::floor (seek * rateAudio);
        finishedAudio = false;
        resetFilter();
        if (blend)
        {
            renderFrom (block, start, n, deviceRate);
            const double product = deviceRate * crossfadeSeconds;
            // A time under one frame still gives 1, so the division below stays valid, and a long
            // one is cut to the block: 0.01 s at 48000 asks for 480 frames, but a block of 256
            // gives 256.
            const int d = product < 1.0 ? 1 : std::min (n, (int)product);
            for (int c = 0; c < channels; ++c)
            {
                float* dst = block.getWritePointer (c, start);
                const float* old = crossfade.getReadPointer (c);
                for (int k = 0; k < d; ++k)
                {
                    // The last step is exactly 1, so the blend meets the purely new frames without
                    // a jump: with d = 4 the weights are 0.25, 0.5, 0.75 and 1.
                    const float t = (float)(k + 1) / (float)d;
                    dst[k] = (1.0f - t) * old[k] + t * dst[k];
                }
            }
        }
    }

    const int length = soundAudio != nullptr ? soundAudio->getNumSamples() : 0;
    double frames = framesAudio;
    // Only this copy is wrapped; framesAudio is left to renderFrom, which has to shift
    // filteredIndex along with it.
    if (looping.load() != 0 && length > 0 && frames >= (double)length)
        frames = std::fmod (frames, (double)length);
    secondsAudio = frames / rateAudio;
    readOutputAudio = (juce::int64) (frames * deviceRate / rateAudio);

    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (sl.isLocked())
            publish();
    }
    return sounded;
}
