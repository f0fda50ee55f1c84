/*
 * Exports a synthetic stereo bounce through a one-thread pool, pumps messages until the status
 * callback answers, then checks the text, the status kind and the file, and finally the
 * empty-buffer and withdrawn-token cases.
 */
#include "engine/instrument-exports.h"
#include "rig/ffprobe-entry.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// The roll's bounce is written on the pool and its sentence comes back on the message thread;
// an independent reader finds the file the sentence names.
TEST (InstrumentExports, TheRollIsWrittenOnThePoolAndSaysWhere)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    juce::ThreadPool pool{1};
    auto token = std::make_shared<bool> (true);

    juce::AudioBuffer<float> bounce (2, 48000);
    // The right channel advances 0.1 radians a sample against the left's 0.05, so the two differ.
    for (int i = 0; i < bounce.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            bounce.setSample (c, i, 0.25f * std::sin ((float)i * 0.05f * (float)(c + 1)));
    // An optional tells no answer yet from an answer with empty text.
    std::optional<juce::String> status;
    auto kind = StatusKind::failure;
    instrument_exports::writeRoll (pool, bounce, folder.get(), token,
                                   [&status, &kind] (const juce::String& text, StatusKind k)
                                   {
                                       status = text;
                                       kind = k;
                                   });
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return status.has_value(); }, 20000));
    const auto file = folder / "Piano Roll.wav";
    EXPECT_EQ (*status, "Exported the piano roll to " + file.getFullPathName() + ".");
    EXPECT_EQ (kind, StatusKind::news);
    ASSERT_TRUE (file.existsAsFile());
    if (hasFfprobe())
    {
        // No rate or bit depth is passed in, so 48000 and 24 come from the export itself.
        EXPECT_EQ (probeEntry (file, "stream=sample_rate"), "48000");
        EXPECT_EQ (probeEntry (file, "stream=channels"), "2");
        EXPECT_EQ (probeEntry (file, "stream=bits_per_sample"), "24");
    }

    // Nothing to write says so; a caller gone by the answer hears nothing.
    EXPECT_EQ (instrument_exports::writeRollFile (juce::AudioBuffer<float>(), folder.get(), &kind),
               "Clip has no audio");
    // The successful export left this at news, so failure here was set through the pointer.
    EXPECT_EQ (kind, StatusKind::failure);
    std::optional<juce::String> late;
    instrument_exports::writeRoll (pool, bounce, folder.get(), token,
                                   [&late] (const juce::String& text, StatusKind) { late = text; });
    *token = false;
    pool.removeAllJobs (false, 20000);
    // Runs the loop for 100 ms so that an answer already posted would be delivered; without it,
    // the check below could pass merely because nothing was dispatched.
    rig::runMessagesUntil ({}, 100);
    EXPECT_FALSE (late.has_value());
}
