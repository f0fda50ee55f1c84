#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "drums/drum-rack.h"
#include "platform/untrusted-input.h"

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
    state->firstBar = firstBar;
    state->barsShown = barsShown;
    state->length = juce::jlimit (1, barCount, patternLength);
    state->velocityLane = velocityLane;
    state->hear = hear;
    state->pencil = pencil;
    return writeRackJson (*state);
}

void DrumRack::reportWriteFailure (int which, const juce::String& what, const juce::String& error)
{
    // Said once per file until its write succeeds again, so a full disk does not flood the
    // status line.
    if ((writeFailureShown >> which) & 1u)
        return;
    writeFailureShown |= 1u << which;
    status ("Could not save " + what + (error.isNotEmpty() ? ": " + error : juce::String()) + ".");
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

void DrumRack::writeFile (int which, const juce::String& what, std::function<bool (juce::String& error)> write)
{
    if (diskPool == nullptr)
    {
        juce::String error;
        const bool ok = write (error);
        writeDone (which, what, ok, error);
        return;
    }
    ++pendingJobs;
    std::weak_ptr<DrumRack*> rack = self;
    diskPool->addJob (
        [rack, which, what, write = std::move (write)]
        {
            juce::String error;
            const bool ok = write (error);
            juce::MessageManager::callAsync (
                [rack, which, what, ok, error]
                {
                    if (auto alive = rack.lock())
                    {
                        (*alive)->writeDone (which, what, ok, error);
                        --(*alive)->pendingJobs;
                    }
                });
        });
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
                   if (!folder.isDirectory() && !folder.createDirectory())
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
                       folder.createDirectory();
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
    state->firstBar = firstBar;
    state->barsShown = barsShown;
    state->length = patternLength;
    state->velocityLane = velocityLane;
    state->hear = hear;
    state->pencil = pencil;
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
    firstBar = state->firstBar;
    barsShown = state->barsShown;
    patternLength = state->length;
    velocityLane = state->velocityLane;
    hear = state->hear;
    pencil = state->pencil;
    publish();
}

void DrumRack::loadRackJson()
{
    if (formatManager == nullptr || dataFolder == juce::File())
        return;
    const auto file = dataFolder.getChildFile ("rack.json");
    if (file.existsAsFile())
        applyRackJson (parseUntrustedJson (file.loadFileAsString()));

    for (int i = 0; i < padCount; ++i)
    {
        const auto padFile = padFileName (dataFolder, i);
        if (!padFile.existsAsFile())
            continue;
        auto reader = createFileReader (*formatManager, padFile);
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1 || reader->sampleRate < 1000.0)
            continue;
        const auto frames =
            juce::jmin<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 60.0));
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (
            (int)juce::jmin<unsigned> (reader->numChannels, maxSharedAudioChannels), (int)frames);
        if (!reader->read (buffer.get(), 0, (int)frames, 0, true, true))
            continue;
        auto& p = pads[(size_t)i];
        p.sample = std::move (buffer);
        p.sampleRate = reader->sampleRate;
        if (p.name.isEmpty())
            p.name = "Pad " + juce::String (i + 1);
    }
    publish();
    refreshViews();
}
