/*
 * Thin adapters: two fold the stage's success flag and count into one channel count, two pack a
 * stereo pair for the recorder.
 */
#include "audio/device-callback-output-stage.h"

int OutputStageInputHooks::getVocodedInput (const float* const*& channels) noexcept
{
    int count = 0;
    // On false the answer is 0 channels, whatever count holds by then.
    if (!stage.getVocodedInput (channels, count))
        return 0;
    return count;
}

int OutputStageInputHooks::getCorrectedInput (const float* const*& channels) noexcept
{
    int count = 0;
    if (!stage.getCorrectedInput (channels, count))
        return 0;
    return count;
}

void RecorderOutputFeed::write (const float* left, const float* right, int numSamples, float gain) noexcept
{
    // With right null, left fills both slots, so the count of 2 stays true.
    const float* channels[] = {left, right != nullptr ? right : left};
    recorder.write (channels, 2, numSamples, gain);
}

void RecorderOutputFeed::writeInputWithDesktop (const float* left, const float* right, int numSamples) noexcept
{
    // The array lives on this stack frame, so its address is good only during the call.
    const float* channels[] = {left, right != nullptr ? right : left};
    recorder.writeInputWithDesktop (channels, 2, numSamples);
}
