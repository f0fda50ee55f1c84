// The arrangement's exports render and write on a pool: the message thread only copies what they
// need and hears their sentences afterwards, and holds no turn near a frame while a long export
// with every track tool runs.
#include "arrange/arrange-export.h"
#include "rig/message-loop.h"
#include "rig/read-only-folder.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
struct ArrangeExports : ::testing::Test
{
    // frames of a sine per clip, eight tracks of regions reaching beat `lastBeat`.
    void fill (int frames, bool everyTool)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto& c = clips["c" + juce::String (i)];
            c.id = "c" + juce::String (i);
            c.sampleRate = 48000.0;
            c.audio = std::make_shared<juce::AudioBuffer<float>> (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < frames; ++s)
                    c.audio->setSample (ch, s, 0.3f * (float)std::sin (s * (0.01 + 0.003 * i + 0.001 * ch)));
        }
        ArrangeToolEditor editor;
        for (int t = 0; t < ArrangeModel::numTracks; ++t)
        {
            model.arrangeRegions.push_back ({newArrangeRegionId(), "c" + juce::String (t % 4), "x", t, t * 0.5});
            if (everyTool)
                for (const auto tool : trackToolOrder)
                    setTrackToolOn (model, editor, t, tool, true);
        }
    }

    ClipLookup lookup() const
    {
        return [this] (const juce::String& id) -> const ClipRecord*
        {
            auto it = clips.find (id);
            return it == clips.end() ? nullptr : &it->second;
        };
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    std::map<juce::String, ClipRecord> clips;
    ArrangeModel model;
    juce::ThreadPool pool{1};
    std::shared_ptr<int> alive = std::make_shared<int> (0);
};
} // namespace

TEST_F (ArrangeExports, RenderOnThePoolFromTheCopiesMadeWhenAsked)
{
    fill (24000, false);
    // The pool is held: the export can only have been handed over, not done, when the call returns.
    juce::WaitableEvent gate;
    pool.addJob ([&gate] { gate.wait (20000); });
    juce::StringArray heard;
    int answers = 0;
    exportArrangementOnPool (pool, makeArrangeExport (model, lookup(), {}, -2, root.get()), alive,
                             [&] (const juce::StringArray& said)
                             {
                                 heard = said;
                                 ++answers;
                             });
    // What plays may change meanwhile: the export keeps the arrangement and clips it was given.
    clips.clear();
    model.arrangeRegions.clear();
    rig::runMessagesUntil ({}, 50);
    EXPECT_EQ (answers, 0);
    EXPECT_FALSE ((root / "Track 1.wav").exists());
    gate.signal();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return answers == 1; }, 20000));
    EXPECT_EQ (heard, juce::StringArray ("Exported 8 tracks."));
    for (int t = 1; t <= 8; ++t)
        EXPECT_TRUE ((root / ("Track " + juce::String (t) + ".wav")).existsAsFile()) << t;

    // A writer's failure is said in its own words; nothing is said once the caller is gone.
    fill (24000, false);
    const auto locked = root / "locked";
    ASSERT_TRUE (locked.createDirectory());
    rig::ReadOnlyFolder readOnly (locked);
    if (readOnly.isReadOnly())
    {
        const auto said = runArrangeExport (makeArrangeExport (model, lookup(), {}, 3, locked));
        ASSERT_EQ (said.size(), 1);
        EXPECT_TRUE (said[0].startsWith ("Could not ")) << said[0];
    }
    exportArrangementOnPool (pool, makeArrangeExport (model, lookup(), {}, -1, root.get()), alive,
                             [&] (const juce::StringArray&) { ++answers; });
    alive.reset();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return pool.getNumJobs() == 0; }, 20000));
    rig::runMessagesUntil ({}, 50);
    EXPECT_EQ (answers, 1);
    EXPECT_TRUE ((root / "Arrange.wav").existsAsFile());
}

// Eight tracks of 32 s with every track tool on, as File > Export > Arrangement writes them: the
// window's longest turn stays under a frame, judged against a plain sleeping thread.
TEST_F (ArrangeExports, ALongExportWithEveryToolHoldsTheMessageThreadUnderAFrame)
{
    fill (32 * 48000, true);
    ArrangeRenderRequest request;
    request.tempo = 120.0;
    int answers = 0;
    rig::LatenessProbe probe (4);
    rig::SleeperLateness machine (4);
    rig::runMessagesUntil ({}, 40);
    juce::MessageManager::callAsync (
        [&]
        {
            exportArrangementOnPool (pool, makeArrangeExport (model, lookup(), request, -1, root.get()), alive,
                                     [&] (const juce::StringArray&) { ++answers; });
            exportArrangementOnPool (pool, makeArrangeExport (model, lookup(), request, -2, root.get()), alive,
                                     [&] (const juce::StringArray&) { ++answers; });
        });
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return answers == 2; }, 120000));
    rig::runMessagesUntil ({}, 40);
    machine.measuring = false;
    probe.stop();
    EXPECT_TRUE ((root / "Arrange.wav").existsAsFile());
    EXPECT_TRUE ((root / "Track 8.wav").existsAsFile());
    RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, machine, 16.0), "the window during the arrangement's exports");
}
