/*
 * Renders an eight-track arrangement block by block and compares the allocation and free counts
 * before and after. The publishes between blocks sit outside the counting scope, so the
 * differences speak for engine.render alone.
 */
#include "arrange/arrange-render.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// The real-time render with every tool of every track on, while the message thread hands new
// copies over: the audio side allocates and frees nothing.
TEST (ArrangeRenderAlloc, RenderingFullChainsAllocatesAndFreesNothing)
{
    std::map<juce::String, ClipRecord> clips;
    for (int i = 0; i < 3; ++i)
    {
        auto& c = clips["c" + juce::String (i)];
        c.id = "c" + juce::String (i);
        // Clip c2 is at 44100 Hz while the engine runs at 48000, and c1 alone is stereo, so the
        // render meets a differing rate and both channel counts.
        c.sampleRate = i == 2 ? 44100.0 : 48000.0;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (1 + i % 2, 48000);
        for (int ch = 0; ch < c.audio->getNumChannels(); ++ch)
            for (int s = 0; s < 48000; ++s)
                c.audio->setSample (ch, s, 0.4f * (float)std::sin (s * 0.02 * (i + 1)));
    }
    const ClipLookup lookup = [&clips] (const juce::String& id) -> const ClipRecord*
    {
        auto it = clips.find (id);
        return it == clips.end() ? nullptr : &it->second;
    };
    ArrangeModel m;
    ArrangeToolEditor editor;
    for (int t = 0; t < 8; ++t)
    {
        for (int r = 0; r < 3; ++r)
            m.arrangeRegions.push_back ({newArrangeRegionId(), "c" + juce::String ((t + r) % 3), "x", t, r * 2.0});
        for (const auto tool : trackToolOrder)
            setTrackToolOn (m, editor, t, tool, true);
    }
    m.trackMono[3] = true;
    m.loopFrom = 1.0;
    m.loopTo = 5.0;

    ArrangePlayer engine;
    engine.prepare (48000.0, 512);
    publishArrangement (m, lookup, engine);
    engine.start();
    juce::AudioBuffer<float> out (2, 512);

    const long allocationsBefore = rig::alloc::allocations(), freesBefore = rig::alloc::frees();
    for (int block = 0; block < 400; ++block)
    {
        // Blocks 25, 75 and so on up to 375 publish anew, eight times in all, which leaves 16 of
        // the 24 regions.
        if (block % 50 == 25)
        {
            m.arrangeRegions.erase (m.arrangeRegions.begin()); // the message thread drops a region
            publishArrangement (m, lookup, engine);
        }
        out.clear();
        // Opened after the publish and the clear, and closed at the end of each pass, so the
        // message thread's work stays out of the count.
        rig::alloc::CountingScope audio;
        engine.render (out, 0, 512, 48000.0, 128.0);
    }
    EXPECT_EQ (rig::alloc::allocations() - allocationsBefore, 0);
    EXPECT_EQ (rig::alloc::frees() - freesBefore, 0);
    // Keeps a silent render from passing; it looks at the last block only.
    EXPECT_GT (out.getMagnitude (0, 512), 0.0f);
}
