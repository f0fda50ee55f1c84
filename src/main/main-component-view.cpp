#include "main/main-component-view.h"

#include "main/main-component-drums.h"
#include "main/module-table.h"

void MainComponent::ViewControls::sliceToPads (SharedAudioBuffer buffer, double rate, const juce::String& name,
                                               const std::vector<int>& starts, int endFrame)
{
    if (buffer == nullptr || starts.empty() || rate < 1000.0)
        return;
    const int length = buffer->getNumSamples();
    if (length < 1)
        return;
    endFrame = juce::jlimit (1, length, endFrame);
    const int count = juce::jmin ((int)starts.size(), 16);
    const auto base = (name.contains (".") ? name.upToLastOccurrenceOf (".", false, false) : name).trim();
    const int fadeIn = juce::jmax (1, juce::roundToInt (rate * 0.001));
    const int fadeOut = juce::jmax (1, juce::roundToInt (rate * 0.004));

    auto& rack = owner.getDrumControls().getRack();
    rack.beginChange();
    rack.clearAllPads();
    for (int i = 0; i < count; ++i)
    {
        const int start = juce::jlimit (0, length - 1, starts[(size_t)i]);
        const int end = i + 1 < (int)starts.size() ? starts[(size_t)i + 1] : endFrame;
        const int frames = juce::jlimit (1, length - start, end - start);
        juce::AudioBuffer<float> slice (juce::jmax (1, buffer->getNumChannels()), frames);
        slice.clear();
        for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
            slice.copyFrom (ch, 0, *buffer, ch, start, frames);
        const int in = juce::jmin (frames / 2, fadeIn), out = juce::jmin (frames / 2, fadeOut);
        for (int ch = 0; ch < slice.getNumChannels(); ++ch)
        {
            auto* data = slice.getWritePointer (ch);
            for (int k = 0; k < in; ++k)
                data[k] *= (float)k / (float)in;
            for (int k = 0; k < out; ++k)
                data[frames - out + k] *= 1.0f - (float)k / (float)out;
        }
        const auto padName = base.isEmpty() ? "Slice " + juce::String (i + 1) : base + " " + juce::String (i + 1);
        rack.setPadSample (i, slice, rate, padName, {});
    }
    rack.endChange();

    if (!owner.isModuleOpen (Module::drums))
        owner.setDeviceShown (Module::drums, true);

    auto text =
        juce::String (count) + (count == 1 ? " slice is" : " slices are") + " on pads 1 to " + juce::String (count);
    if ((int)starts.size() > 16)
        text << " (the first 16 of " << (int)starts.size() << ")";
    owner.setStatus (text + ". Undo puts the old pads back.");
}
