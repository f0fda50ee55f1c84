/*
 * Runs the drum rack's and the piano roll's exports as pool jobs and brings each outcome back to
 * the message thread. An export takes its own copy of what it renders before a job is queued, so
 * the jobs work from that copy. The roll crosses two pools: a render job posts the finished buffer
 * to the message thread, which queues the write as a second job. The token is looked at on each
 * return to the message thread.
 */
#include "engine/instrument-exports.h"

#include "analysis/sound-file-writers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace instrument_exports
{
namespace
{
// Runs work on the pool and hands its sentence to done on the message thread.
void runOnPool (juce::ThreadPool& pool, std::function<juce::String (StatusKind&)> work, std::weak_ptr<bool> token,
                Done done)
{
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [work = std::move (work), token = std::move (token), done = std::move (done)]
        {
            auto kind = StatusKind::news;
            const auto status = work (kind);
            juce::MessageManager::callAsync (
                [token, done, status, kind]
                {
                    // Checked at delivery, since the owner may go between the post and this turn.
                    // An expired token, a false flag or an empty done drops the sentence, though
                    // the work has run by then.
                    if (auto life = token.lock(); life != nullptr && *life && done)
                        done (status, kind);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}
} // namespace

juce::String rackExportStatus (const DrumRack::ExportResult& result, const juce::File& folder, bool sequence)
{
    if (result.error.isNotEmpty())
        return result.error;
    if (sequence)
        return "Exported the sequence to " + result.file.getFullPathName() + ".";
    return "Exported " + juce::String (result.files) + " drum sounds to " + folder.getFullPathName() + ".";
}

void exportRack (juce::ThreadPool& pool, DrumRack& rack, const juce::File& folder, double bpm, bool sequence,
                 std::weak_ptr<bool> token, Done done)
{
    // The rack is copied here, on the message thread; the pool renders and writes the copy.
    runOnPool (
        pool,
        [copy = rack.copyForExport(), folder, bpm, sequence] (StatusKind& kind)
        {
            const auto result = DrumRack::exportToFolder (copy, folder, bpm, sequence ? 1 : 0);
            kind = result.error.isNotEmpty() ? StatusKind::failure : StatusKind::news;
            return rackExportStatus (result, folder, sequence);
        },
        std::move (token), std::move (done));
}

juce::String writeRollFile (const juce::AudioBuffer<float>& bounce, const juce::File& folder, StatusKind* kind)
{
    const auto file = folder.getChildFile ("Piano Roll.wav");
    juce::String error;
    // Stays false for an empty bounce, so kind becomes failure and no file is touched.
    bool written = false;
    if (bounce.getNumChannels() == 0 || bounce.getNumSamples() == 0)
        error = "Clip has no audio";
    else
    {
        juce::WavAudioFormat wav;
        // The buffer carries no rate of its own: 48000 here must match what exportRoll asks of
        // takeRollBounce, or the file plays at the wrong pitch and length.
        written = writeAudioFile (wav, file, bounce, 48000.0, 24, SampleFormat::integral, 0, {}, error);
    }
    if (kind != nullptr)
        *kind = written ? StatusKind::news : StatusKind::failure;
    if (written)
        return "Exported the piano roll to " + file.getFullPathName() + ".";
    // The fallback covers a write that failed without giving a reason.
    return error.isNotEmpty() ? error : juce::String ("Could not write the piano roll.");
}

void writeRoll (juce::ThreadPool& pool, juce::AudioBuffer<float> bounce, const juce::File& folder,
                std::weak_ptr<bool> token, Done done)
{
    // A std::function must be copyable; with the buffer shared, copying the job copies a pointer
    // and not the audio.
    auto held = std::make_shared<juce::AudioBuffer<float>> (std::move (bounce));
    runOnPool (
        pool, [held, folder] (StatusKind& kind) { return writeRollFile (*held, folder, &kind); }, std::move (token),
        std::move (done));
}

void renderRoll (juce::ThreadPool& pool, KeyboardSynth::RollBounce bounce, std::weak_ptr<bool> token, Rendered done)
{
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [bounce = std::move (bounce), token = std::move (token), done = std::move (done)]
        {
            auto sound = std::make_shared<juce::AudioBuffer<float>>();
            // done is told only of a render that returned true.
            if (!bounce.render (*sound))
                return juce::ThreadPoolJob::jobHasFinished;
            juce::MessageManager::callAsync (
                [token, done, sound]
                {
                    if (auto life = token.lock(); life != nullptr && *life && done)
                        done (std::move (*sound));
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}

bool exportRoll (juce::ThreadPool& work, juce::ThreadPool& disk, KeyboardSynth& synth, const juce::File& folder,
                 double bpm, std::weak_ptr<bool> token, Done done)
{
    KeyboardSynth::RollBounce bounce;
    // Taken in the call itself, so a refusal is known before any job is queued.
    if (!synth.takeRollBounce (48000.0, bpm, bounce))
        return false;
    // The token is copied because both stages need it: if it has gone when the render ends, the
    // write is never queued. disk is held by reference and must outlive that message.
    renderRoll (work, std::move (bounce), token,
                [&disk, folder, token, done = std::move (done)] (juce::AudioBuffer<float>&& sound)
                { writeRoll (disk, std::move (sound), folder, token, done); });
    return true;
}
} // namespace instrument_exports
