/*
 * Checks that rendering audio neither allocates nor frees memory on the calling thread. The synth
 * gets a looping roll, held keys and a minimal sampler, then each model is rendered once to warm
 * up and 300 times under the allocation counter. The vocoder carrier is rendered in the same
 * counted loop.
 */
#include "keys/keyboard-synth.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

namespace
{
// A Sampler stand-in that allocates nothing on the render path.
struct QuietSampler : RollSampler, RollVoices
{
    juce::SpinLock lock;
    bool gate[128]{};
    bool hasSample() override { return true; }
    RollVoices& getRollVoices() noexcept override { return *this; }
    void playRollNote (int note, float, bool on) noexcept override
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        if (note >= 0 && note < 128)
            gate[note] = on;
    }
    void playRollNoteFromRender (int note, float velocity, bool on) noexcept override
    {
        playRollNote (note, velocity, on);
    }
    void renderRollVoices (float* out, int n, double) noexcept override
    {
        const juce::SpinLock::ScopedTryLockType hold (lock);
        // The lock test sits in the loop condition, so a failed try adds nothing to the block.
        for (int p = 0; p < 128 && hold.isLocked(); ++p)
            if (gate[p])
                for (int i = 0; i < n; ++i)
                    out[i] += 0.01f;
    }
    void releaseRollVoices() noexcept override
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        std::fill (std::begin (gate), std::end (gate), false);
    }
    void releaseRollVoicesFromRender() noexcept override { releaseRollVoices(); }
    OfflineRender takeOfflineRender() override { return {}; }
};
} // namespace

TEST (KeysRenderAlloc, BothModelsTheRollAndTheArpAllocateNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KeyboardSynth synth;
    QuietSampler sampler;
    synth.setSamplePiano (&sampler);
    // Places 22 notes, at 0, 3, up to 63; their last argument cycles through 48, 51, up to 69.
    for (int s = 0; s < 64; s += 3)
        synth.addNote (s, 2, 48 + s % 24);
    synth.setLoop (true);
    synth.setRollPlaying (true);
    juce::AudioBuffer<float> keys (2, 512), roll (2, 512);
    std::vector<float> carrier (512);

    for (int model : {1, 2})
    {
        auto settings = synth.getSettings();
        settings.model = model;
        synth.setSettings (settings);
        for (int n = 0; n < 8; ++n)
            synth.noteOn (48 + n * 5, 0.8f);
        // The arpeggiator is on just for model 2, so model 1 is measured with plain held keys.
        synth.setArpeggiator (model == 2, 2, 3, 2, 0.6f);
        // A first block outside the count settles lazily made state.
        synth.getPlayer().renderKeyboardSynth (keys, roll, 512, 48000.0, 140.0);

        long before = 0;
        {
            rig::alloc::CountingScope counting;
            // Allocations and frees are summed, so a matched pair raises the total by two instead
            // of cancelling out.
            before = rig::alloc::thisThreadAllocations() + rig::alloc::thisThreadFrees();
            for (int block = 0; block < 300; ++block)
            {
                keys.clear();
                roll.clear();
                // Alternating 512 and 77 samples also covers a block size that changes on every
                // call.
                synth.getPlayer().renderKeyboardSynth (keys, roll, block % 2 == 0 ? 512 : 77, 48000.0, 140.0);
                synth.getPlayer().renderVocoderCarrier (carrier.data(), 512, 48000.0);
            }
            EXPECT_EQ (rig::alloc::thisThreadAllocations() + rig::alloc::thisThreadFrees(), before)
                << "model " << model;
        }
        for (int n = 0; n < 8; ++n)
            synth.noteOff (48 + n * 5);
    }
    synth.setRollPlaying (false);
    // The sampler is declared after the synth and so destroyed first; detaching it here keeps the
    // synth from holding a dangling pointer.
    synth.setSamplePiano (nullptr);
}
