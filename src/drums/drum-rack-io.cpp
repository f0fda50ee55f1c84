#include "analysis/sound-file-writers.h"
#include "app/atomic-file.h"
#include "app/audio-formats.h"
#include "drums/drum-rack.h"
#include "platform/untrusted-input.h"

#include <cstring>

namespace
{
using Lock = juce::SpinLock::ScopedLockType;
}

juce::File DrumRack::padFileName (const juce::File& folder, int pad)
{
    return folder.getChildFile (padFileNameFor (pad));
}

juce::String DrumRack::rackJsonText() const
{
    auto state = std::make_unique<RackFileState>();
    {
        const Lock sl (lock);
        for (int i = 0; i < padCount; ++i)
        {
            state->pads[(size_t)i] = pads[(size_t)i].sound();
            state->pads[(size_t)i].sample = nullptr;
        }
        std::memcpy (&state->pattern, live.get(), sizeof (Pattern));
        state->loop = loop;
        state->firstBar = firstBar;
        state->barsShown = barsShown;
        state->length = juce::jlimit (1, barCount, patternLength);
    }
    state->velocityLane = velocityLane.load();
    state->hear = hear.load();
    state->pencil = pencil.load();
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

void DrumRack::writeRackJsonNow()
{
    const auto text = rackJsonText();
    juce::String error;
    if (!dataFolder.isDirectory() && !dataFolder.createDirectory())
        error = "could not create " + dataFolder.getFullPathName();
    else if (replaceFileAtomically (dataFolder.getChildFile ("rack.json"), text, 0600, true, &error))
    {
        writeFailureShown &= ~(1u << padCount);
        return;
    }
    reportWriteFailure (padCount, "the drum rack", error);
}

void DrumRack::savePadSample (int pad)
{
    if (dataFolder == juce::File() || pad < 0 || pad >= padCount)
        return;
    const auto file = padFileName (dataFolder, pad);
    SharedAudioBuffer sample;
    double rate;
    {
        const Lock sl (lock);
        sample = pads[(size_t)pad].sample;
        rate = pads[(size_t)pad].sampleRate;
    }
    if (sample == nullptr)
    {
        file.deleteFile();
        return;
    }
    if (!dataFolder.isDirectory())
        dataFolder.createDirectory();
    juce::String error;
    if (writeWavFile (file, *sample, rate, 32, {}, error, ownerOnlyFileMode))
        writeFailureShown &= ~(1u << pad);
    else
        reportWriteFailure (pad, "pad " + juce::String (pad + 1), error);
}

void DrumRack::applyRackJson (const juce::var& json)
{
    auto state = std::make_unique<RackFileState>();
    {
        const Lock sl (lock);
        for (int i = 0; i < padCount; ++i)
            state->pads[(size_t)i] = pads[(size_t)i].sound();
        std::memcpy (&state->pattern, live.get(), sizeof (Pattern));
        state->loop = loop;
        state->firstBar = firstBar;
        state->barsShown = barsShown;
        state->length = patternLength;
    }
    state->velocityLane = velocityLane.load();
    state->hear = hear.load();
    state->pencil = pencil.load();
    if (json.getDynamicObject() == nullptr)
        return;
    readRackJson (json, *state);
    {
        const Lock sl (lock);
        for (int i = 0; i < padCount; ++i)
        {
            auto sound = state->pads[(size_t)i];
            sound.sample = pads[(size_t)i].sample; // samples come from the pad files
            sound.sampleRate = pads[(size_t)i].sampleRate;
            pads[(size_t)i].setSound (sound);
        }
        std::memcpy (live.get(), &state->pattern, sizeof (Pattern));
        loop = state->loop;
        firstBar = state->firstBar;
        barsShown = state->barsShown;
        patternLength = state->length;
    }
    velocityLane.store (state->velocityLane);
    hear.store (state->hear);
    pencil.store (state->pencil);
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
        const Lock sl (lock);
        auto& p = pads[(size_t)i];
        p.sample = std::move (buffer);
        p.sampleRate = reader->sampleRate;
        if (p.name.isEmpty())
            p.name = "Pad " + juce::String (i + 1);
    }
    refreshViews();
}
