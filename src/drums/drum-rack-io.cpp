#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "app/pool-job.h"
#include "drums/drum-rack.h"
#include "platform/regular-file.h"
#include "platform/untrusted-input.h"

#include <juce_events/juce_events.h>

#include <cstring>

juce::File DrumRack::padFileName (const juce::File& folder, int pad)
{
    return folder.getChildFile (padFileNameFor (pad));
}

juce::String DrumRack::rackJsonText() const
{
    auto state = std::make_unique<RackFileState>();
    for (int i = 0; i < padCount; ++i)
    {
        state->pads[(size_t)i] = pads[(size_t)i].sound();
        state->pads[(size_t)i].sample = nullptr;
    }
    state->pattern = *live;
    state->loop = loop;
    state->length = juce::jlimit (1, barCount, patternLength);
    state->view = storedView;
    state->hear = hear;
    return writeRackJson (*state);
}

void DrumRack::reportWriteFailure (int which, const juce::String& what, const juce::String& error)
{
    // Said once per file until its write succeeds again, so a full disk does not flood the
    // status line.
    if ((writeFailureShown >> which) & 1u)
        return;
    writeFailureShown |= 1u << which;
    status ("Could not save " + what + (error.isNotEmpty() ? ": " + error : juce::String()) + ".", StatusKind::failure);
}

void DrumRack::saveRackJson()
{
    if (dataFolder == juce::File())
        return;
    if (changeDepth > 0)
    {
        deferredSave = true;
        return;
    }
    deferredSave = false;
    writeRackJsonNow();
}

void DrumRack::runOnPool (juce::ThreadPool* pool, std::function<void()> work, std::function<void()> done)
{
    if (pool == nullptr)
    {
        work();
        done();
        return;
    }
    ++pendingJobs;
    addPoolJob (*pool,
                [rack = std::weak_ptr<DrumRack*> (self), work = std::move (work), done = std::move (done)]() mutable
                {
                    work();
                    juce::MessageManager::callAsync (
                        [rack, done = std::move (done)]
                        {
                            if (auto alive = rack.lock(); alive != nullptr && *alive != nullptr)
                            {
                                --(*alive)->pendingJobs;
                                done();
                            }
                        });
                });
}

void DrumRack::writeFile (int which, const juce::String& what, std::function<bool (juce::String& error)> write)
{
    auto outcome = std::make_shared<std::pair<bool, juce::String>>();
    runOnPool (
        diskPool, [outcome, write = std::move (write)] { outcome->first = write (outcome->second); },
        [this, which, what, outcome] { writeDone (which, what, outcome->first, outcome->second); });
}

void DrumRack::writeDone (int which, const juce::String& what, bool ok, const juce::String& error)
{
    if (ok)
        writeFailureShown &= ~(1u << which);
    else
        reportWriteFailure (which, what, error);
}

void DrumRack::writeRackJsonNow()
{
    // The text is made here from the model; the write with its flush to disk runs on the disk pool.
    const auto text = rackJsonText();
    writeFile (padCount, "the drum rack",
               [folder = dataFolder, text] (juce::String& error)
               {
                   if (!folder.isDirectory() && !keepFolderPrivate (folder))
                   {
                       error = "could not create " + folder.getFullPathName();
                       return false;
                   }
                   return replaceFileAtomically (folder.getChildFile ("rack.json"), text, 0600, true, &error);
               });
}

void DrumRack::savePadSample (int pad)
{
    if (dataFolder == juce::File() || pad < 0 || pad >= padCount)
        return;
    const auto file = padFileName (dataFolder, pad);
    const auto sample = pads[(size_t)pad].sample;
    const double rate = pads[(size_t)pad].sampleRate;
    // Written (or deleted) on the disk pool, in order with the rack's other writes.
    writeFile (pad, "pad " + juce::String (pad + 1),
               [folder = dataFolder, file, sample, rate] (juce::String& error)
               {
                   if (sample == nullptr)
                   {
                       file.deleteFile();
                       return true;
                   }
                   if (!folder.isDirectory())
                       keepFolderPrivate (folder);
                   return writeWavFile (file, *sample, rate, 32, {}, error, ownerOnlyFileMode);
               });
}

void DrumRack::applyRackJson (const juce::var& json)
{
    if (json.getDynamicObject() == nullptr)
        return;
    auto state = std::make_unique<RackFileState>();
    for (int i = 0; i < padCount; ++i)
        state->pads[(size_t)i] = pads[(size_t)i].sound();
    state->pattern = *live;
    state->loop = loop;
    state->length = patternLength;
    state->view = storedView;
    state->hear = hear;
    readRackJson (json, *state);
    for (int i = 0; i < padCount; ++i)
    {
        auto sound = state->pads[(size_t)i];
        sound.sample = pads[(size_t)i].sample; // samples come from the pad files
        sound.sampleRate = pads[(size_t)i].sampleRate;
        pads[(size_t)i].setSound (sound);
    }
    editPattern() = state->pattern;
    loop = state->loop;
    patternLength = state->length;
    storedView = state->view;
    hear = state->hear;
    publish();
    if (view != nullptr)
        view->storedViewChanged (storedView);
}

void DrumRack::loadRackJson()
{
    if (formatManager == nullptr || dataFolder == juce::File())
        return;
    const auto file = dataFolder.getChildFile ("rack.json");
    if (file.existsAsFile())
        applyRackJson (parseUntrustedJson (textOfFile (file)));

    // Sixteen minutes of sound take a while to decode: each pad file is read on the work pool and
    // its pad takes it when it comes back.
    for (int i = 0; i < padCount; ++i)
        if (const auto padFile = padFileName (dataFolder, i); padFile.existsAsFile())
            startPadFileRead (i, padFile);
    publish();
    refreshViews();
}

namespace
{
// A stored pad file from a stream opened before (a minute of it at most, as many channels as a pad
// holds); null when it does not read. Any thread: formats of its own.
SharedAudioBuffer readStoredPad (std::unique_ptr<juce::InputStream> stream, const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 20, true);
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (auto* format : formats)
        if (format->canHandleFile (file) && buffered->setPosition (0))
            if (auto* made = format->createReaderFor (buffered.get(), false))
            {
                // The reader owns the stream now.
                buffered.release();
                reader.reset (made);
                break;
            }
    if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1 || reader->sampleRate < 1000.0)
        return {};
    const auto frames = juce::jmin<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 60.0));
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (
        (int)juce::jmin<unsigned> (reader->numChannels, maxSharedAudioChannels), (int)frames);
    if (!reader->read (buffer.get(), 0, (int)frames, 0, true, true))
        return {};
    rate = reader->sampleRate;
    return buffer;
}
} // namespace

void DrumRack::startPadFileRead (int pad, const juce::File& file)
{
    // Opened here: a pad file written over while the pool is busy (a drop on the pad) is not what
    // the read reads.
    auto stream = std::make_shared<std::unique_ptr<juce::InputStream>> (platform::openRegularFile (file));
    if (*stream == nullptr)
        return;
    auto read = std::make_shared<PadFileRead>();
    startReads[(size_t)pad] = read;
    runOnPool (
        workPool,
        [stream, file, read]
        {
            // Filled here, read on the message thread only once done is told.
            double rate = 0.0;
            read->sample = readStoredPad (std::move (*stream), file, rate);
            read->rate = rate;
        },
        [this, pad, read] { padFileArrived (pad, read); });
}

void DrumRack::padFileArrived (int pad, const std::shared_ptr<PadFileRead>& read)
{
    read->done = true;
    if (startReads[(size_t)pad] != read)
        return; // the pad took another sound meanwhile; an undo step may still bring this one back
    startReads[(size_t)pad] = nullptr;
    if (read->sample == nullptr)
        return;
    auto& p = pads[(size_t)pad];
    p.sample = read->sample;
    p.sampleRate = read->rate;
    if (p.name.isEmpty())
        p.name = "Pad " + juce::String (pad + 1);
    if (read->rewrite)
        savePadSample (pad);
    publish();
    refreshViews();
}

void DrumRack::padSampleReplaced (int pad)
{
    startReads[(size_t)pad] = nullptr;
    ++padLoads[(size_t)pad];
}
