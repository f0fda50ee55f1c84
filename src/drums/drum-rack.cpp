#include "drums/drum-rack.h"
#include "app/audio-formats.h"

#include <cmath>
#include <cstring>

namespace
{
using Lock = juce::SpinLock::ScopedLockType;

bool near (float a, float b) noexcept
{
    return std::abs (a - b) <= 0.0001f;
}

DrumPadSound emptySound()
{
    return {};
}
} // namespace

void DrumVoice::resetKeepingBuffer() noexcept
{
    position = 0.0;
    increment = 1.0;
    end = 0.0;
    gain = velocity = level = sustain = 1.0f;
    releaseStartLevel = 0.0f;
    attackLength = decayLength = releaseLength = 0.0;
    attackCount = decayCount = releaseCount = 0.0;
    elapsed = noteLength = 0.0;
    stage = 2;
    backwards = releasing = active = fromSequencer = false;
    gateCountdown = fadeInLength = rendered = 0.0;
    pan = 0.0f;
    mono = false;
    lowCutHz = highCutHz = 0.0f;
    rate = 48000.0;
    std::memset (lowState, 0, sizeof (lowState));
    std::memset (highState, 0, sizeof (highState));
    lowAHz = highAHz = -1.0f;
    coefficientRate = 0.0;
}

DrumRack::DrumRack() : live (std::make_unique<Pattern>())
{
    std::memset (live->stepOn, 0, sizeof (live->stepOn));
    std::memset (live->stepLength, 0, sizeof (live->stepLength));
    std::memset (live->stepVelocity, 127, sizeof (live->stepVelocity));
    std::memcpy (player.pattern.get(), live.get(), sizeof (Pattern));
    player.skipMarker.fill (-1);
    for (auto& n : padNotes)
        n.store (-1);
    for (auto& position : playPositions)
        position.store (-1.0f);
}

DrumRack::~DrumRack()
{
    if (recordedHits.load() || saveArmed)
        saveRackJson();
    retired.drain();
}

void DrumRack::clearCallbacks()
{
    onChange = nullptr;
    onRecordStart = nullptr;
    onPlayingChanged = nullptr;
    onStatus = nullptr;
    onPencilChanged = nullptr;
    onPadSelected = nullptr;
    onPadNotesChanged = nullptr;
    onPadRegionChanged = nullptr;
    onGridChanged = nullptr;
    onBounce = nullptr;
    onGridChosen = nullptr;
    onEditPad = onLearnPadNote = nullptr;
    onPadClipDrop = nullptr;
    onPadsRepaint = onSequenceRefresh = nullptr;
    isEditingClip = nullptr;
    getEditTranspose = nullptr;
    getClipEdit = nullptr;
    onClipEditBegin = onClipEditEnd = nullptr;
    setClipEdit = nullptr;
    isClipEditOn = nullptr;
    setClipEditOn = nullptr;
    getEditTargetName = nullptr;
    onEditPanelClipDrop = nullptr;
}

void DrumRack::refreshViews() const
{
    if (view != nullptr)
        view->refreshAll();
    if (onSequenceRefresh)
        onSequenceRefresh();
    if (onPadsRepaint)
        onPadsRepaint();
}

void DrumRack::setDataFolder (const juce::File& folder)
{
    dataFolder = folder;
    if (dataFolder != juce::File() && !dataFolder.isDirectory())
        dataFolder.createDirectory();
}

// ---- Queries ----

bool DrumRack::isPlaying() const
{
    const Lock sl (lock);
    return playingNow();
}

bool DrumRack::hasAnySample() const
{
    const Lock sl (lock);
    for (auto& p : pads)
        if (p.sample != nullptr && p.sample->getNumSamples() > 0)
            return true;
    return false;
}

bool DrumRack::hasAnySteps() const
{
    const Lock sl (lock);
    return patternHasSteps();
}

bool DrumRack::patternHasSteps() const noexcept
{
    const int bars = juce::jlimit (1, barCount, patternLength);
    const int steps = juce::jlimit (1, stepCount, stepsPerBar);
    for (int p = 0; p < padCount; ++p)
        for (int b = 0; b < bars; ++b)
            for (int s = 0; s < steps; ++s)
                if (live->stepOn[p][b][s] != 0)
                    return true;
    return false;
}

bool DrumRack::isPadMono (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return false;
    const Lock sl (lock);
    return pads[(size_t)pad].mono;
}

juce::String DrumRack::getPadName (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return {};
    juce::String name;
    {
        const Lock sl (lock);
        name = pads[(size_t)pad].name.trim();
    }
    return name.isEmpty() ? "Pad " + juce::String (pad + 1) : name;
}

float DrumRack::getPadPlayPosition (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return -1.0f;
    return playPositions[(size_t)pad].load (std::memory_order_relaxed);
}

DrumPadSound DrumRack::getPadSound (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return {};
    const Lock sl (lock);
    return pads[(size_t)pad].sound();
}

#define DRUM_LOCKED_GETTER(type, name, expr)                                                                           \
    type DrumRack::name() const                                                                                        \
    {                                                                                                                  \
        const Lock sl (lock);                                                                                          \
        return expr;                                                                                                   \
    }
DRUM_LOCKED_GETTER (int, getSelectedPad, selectedPad)
DRUM_LOCKED_GETTER (int, getStepsPerBar, stepsPerBar)
DRUM_LOCKED_GETTER (int, getGridDivision, gridDivision)
DRUM_LOCKED_GETTER (bool, isFreeGrid, freeGridOn)
DRUM_LOCKED_GETTER (int, getDefaultNoteSteps, defaultNoteSteps)
DRUM_LOCKED_GETTER (int, getPatternLength, juce::jlimit (1, barCount, patternLength))
DRUM_LOCKED_GETTER (int, getFirstBar, firstBar)
DRUM_LOCKED_GETTER (int, getBarsOnScreen, barsShown)
DRUM_LOCKED_GETTER (bool, isLoopOn, loop)
DRUM_LOCKED_GETTER (bool, hasSelection, selectionActive)
#undef DRUM_LOCKED_GETTER

std::shared_ptr<DrumRack::Pattern> DrumRack::copyPattern() const
{
    auto copy = std::make_shared<Pattern>();
    const Lock sl (lock);
    std::memcpy (copy.get(), live.get(), sizeof (Pattern));
    return copy;
}

bool DrumRack::getStep (int pad, int bar, int step) const
{
    if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 || step >= stepCount)
        return false;
    const Lock sl (lock);
    return live->stepOn[pad][bar][step] != 0;
}

// ---- Snapshots and changes ----

DrumRack::Snapshot DrumRack::takeSnapshot() const
{
    Snapshot s;
    auto pattern = std::make_shared<Pattern>();
    {
        const Lock sl (lock);
        for (int i = 0; i < padCount; ++i)
            s.pads[(size_t)i] = pads[(size_t)i].sound();
        std::memcpy (pattern.get(), live.get(), sizeof (Pattern));
        s.grid = freeGridOn ? freeGrid : gridDivision;
        s.loop = loop ? 1 : 0;
        s.selectedPad = selectedPad;
    }
    s.pattern = std::move (pattern);
    return s;
}

bool DrumRack::Snapshot::equals (const Snapshot& a, const Snapshot& b)
{
    if (a.grid != b.grid || a.loop != b.loop || a.selectedPad != b.selectedPad)
        return false;
    if (a.pattern != b.pattern)
    {
        if (a.pattern == nullptr || b.pattern == nullptr)
            return false;
        if (std::memcmp (a.pattern.get(), b.pattern.get(), sizeof (Pattern)) != 0)
            return false;
    }
    for (size_t i = 0; i < (size_t)padCount; ++i)
    {
        auto& x = a.pads[i];
        auto& y = b.pads[i];
        if (x.sample != y.sample || x.name != y.name || x.pitch != y.pitch || x.fine != y.fine ||
            x.reverse != y.reverse || std::abs (x.sampleRate - y.sampleRate) > 0.1 || !near (x.volume, y.volume) ||
            !near (x.regionStart, y.regionStart) || !near (x.length, y.length) || !near (x.attack, y.attack) ||
            !near (x.decay, y.decay) || !near (x.sustain, y.sustain) || !near (x.release, y.release) ||
            !near (x.low, y.low) || !near (x.high, y.high) || !near (x.pan, y.pan) || x.mono != y.mono ||
            x.clipId != y.clipId)
            return false;
    }
    return true;
}

void DrumRack::restoreSnapshot (const Snapshot& s)
{
    restoring = true;
    std::array<SharedAudioBuffer, padCount> previous;
    int grid = 0;
    {
        const Lock sl (lock);
        for (size_t i = 0; i < (size_t)padCount; ++i)
        {
            previous[i] = pads[i].sample;
            pads[i].setSound (s.pads[i]);
        }
        if (s.pattern != nullptr)
            std::memcpy (live.get(), s.pattern.get(), sizeof (Pattern));
        loop = s.loop != 0;
        selectedPad = juce::jlimit (0, padCount - 1, s.selectedPad);
        grid = freeGridOn ? freeGrid : gridDivision;
    }
    if (s.grid != grid)
    {
        int beats, unit;
        {
            const Lock sl (lock);
            beats = meterBeats;
            unit = meterUnit;
        }
        setMeterAndGrid (beats, unit, s.grid, false);
        if (onGridChanged)
            onGridChanged (isFreeGrid() ? freeGrid : getGridDivision());
    }
    for (int i = 0; i < padCount; ++i)
        if (previous[(size_t)i] != s.pads[(size_t)i].sample)
            savePadSample (i);
    saveRackJson();
    restoring = false;
    selectPad (s.selectedPad);
    if (onPadRegionChanged)
        onPadRegionChanged();
}

void DrumRack::beginChange()
{
    if (restoring)
        return;
    if (changeDepth++ == 0)
        before = takeSnapshot();
}

void DrumRack::endChange()
{
    if (restoring || changeDepth <= 0)
        return;
    if (--changeDepth > 0)
        return;
    if (deferredSave)
        saveRackJson();
    if (onChange)
    {
        const auto now = takeSnapshot();
        if (!Snapshot::equals (before, now))
            onChange (before);
    }
    before = Snapshot();
}

void DrumRack::applyChange (const std::function<void()>& store)
{
    if (restoring)
    {
        store();
        return;
    }
    beginChange();
    store();
    endChange();
}

// ---- Housekeeping ----

void DrumRack::tick()
{
    refreshPlaybackCopies();

    // What the audio thread let go (idle voices' buffers among it) is dropped here.
    retired.drain();

    const auto mask = hitMask.exchange (0);
    bool lit = mask != 0;
    for (int i = 0; i < padCount; ++i)
    {
        if ((mask >> i) & 1)
            litTicks[(size_t)i] = 5;
        else if (litTicks[(size_t)i] > 0)
        {
            --litTicks[(size_t)i];
            lit = true;
        }
    }
    if (lit)
    {
        if (view != nullptr)
            view->repaintPads();
        if (onPadsRepaint)
            onPadsRepaint();
    }

    bool scrolled = false, nowPlaying;
    {
        const Lock sl (lock);
        const int len = juce::jlimit (1, barCount, patternLength);
        const int b = shownBar.load();
        if (playingNow() && b >= 0 && b < len)
        {
            const int e = juce::jlimit (1, len, barsShown);
            if (b < firstBar || b > firstBar + e - 1)
            {
                firstBar = juce::jmin (juce::jmax (len - e, 0), b);
                scrolled = true;
            }
        }
        nowPlaying = playingNow();
    }
    if (scrolled || nowPlaying || shownStep.load() >= 0)
    {
        if (view != nullptr)
            view->refreshSequence (scrolled);
        if (onSequenceRefresh)
            onSequenceRefresh();
    }

    if (recordedHits.exchange (false) && !saveArmed)
    {
        saveArmed = true;
        saveArmedAt = juce::Time::getMillisecondCounterHiRes();
    }
    if (saveArmed)
    {
        if (!recording.load() || juce::Time::getMillisecondCounterHiRes() - saveArmedAt >= 2000.0)
        {
            saveArmed = false;
            saveRackJson();
        }
    }

    if (nowPlaying != lastSeenPlaying)
    {
        lastSeenPlaying = nowPlaying;
        if (!nowPlaying && recording.load())
            setRecording (false);
        if (view != nullptr)
            view->transportChanged();
        if (onPlayingChanged)
            onPlayingChanged (nowPlaying);
    }
}

// ---- Transport ----

void DrumRack::setPlaying (bool on)
{
    if (!on && recording.load())
        setRecording (false);
    bool anyStep = false, anySounding = false;
    int len = 1;
    bool loopOn;
    {
        const Lock sl (lock);
        playing = on;
        endedItself.store (false);
        queueCommand ({on ? PlayCommand::start : PlayCommand::halt, 0, 0, 0.0f});
        if (on)
            BeatClock::runningMask().fetch_or (BeatClock::sequencerBit);
        else
            BeatClock::runningMask().fetch_and (~BeatClock::sequencerBit);
        if (!on)
            shownStep.store (-1);
        else
        {
            shownBar.store (0);
            shownStep.store (0);
            firstBar = 0;
            len = juce::jlimit (1, barCount, patternLength);
            const int steps = juce::jlimit (1, stepCount, stepsPerBar);
            for (int p = 0; p < padCount; ++p)
                for (int b = 0; b < len; ++b)
                    for (int s = 0; s < steps; ++s)
                        if (live->stepOn[p][b][s] != 0)
                        {
                            anyStep = true;
                            if (pads[(size_t)p].sample != nullptr)
                                anySounding = true;
                        }
        }
        loopOn = loop;
    }
    if (on)
    {
        const juce::String unit = len == 1 ? " bar" : " bars";
        if (!anyStep)
            status ("The sequence is empty.");
        else if (!anySounding)
            status ("Those steps have no sample.");
        else
            status (loopOn ? "Looping " + juce::String (len) + unit + "."
                           : "Playing " + juce::String (len) + unit + " once.");
    }
    refreshViews();
    lastSeenPlaying = on;
    if (onPlayingChanged)
        onPlayingChanged (on);
}

void DrumRack::setRecording (bool on)
{
    if (recording.load() == on)
        return;
    if (on && onRecordStart && !insideRecordStart)
    {
        onRecordStart (
            [this]
            {
                insideRecordStart = true;
                setRecording (true);
                insideRecordStart = false;
            });
        return;
    }
    if (on)
    {
        // The whole take, however many hits, is one change.
        beginChange();
        takeOpen = true;
        recording.store (true);
        if (!isPlaying())
            setPlaying (true);
        status ("Recording the drums.");
    }
    else
    {
        recording.store (false);
        recordedHits.store (false);
        saveArmed = false;
        if (takeOpen)
        {
            takeOpen = false;
            endChange();
        }
        saveRackJson();
        status ("Drum recording stopped.");
    }
    if (view != nullptr)
        view->transportChanged();
}

void DrumRack::setLoop (bool on)
{
    {
        const Lock sl (lock);
        if (loop == on)
            return;
    }
    applyChange (
        [this, on]
        {
            const Lock sl (lock);
            loop = on;
        });
    saveRackJson();
    refreshViews();
}

void DrumRack::setHear (bool on)
{
    if (hear.exchange (on) == on)
        return;
    if (view != nullptr)
        view->transportChanged();
    saveRackJson();
    status (on ? "Added hits play." : "Added hits stay quiet.");
}

void DrumRack::playAddedHit (int pad)
{
    if (!hear.load() || pad < 0 || pad >= padCount)
        return;
    {
        const Lock sl (lock);
        queueCommand ({PlayCommand::addedHit, pad, 0, 1.0f});
    }
    hitMask.fetch_or ((uint16_t)(1u << pad));
}

void DrumRack::setPencil (bool on)
{
    if (pencil.exchange (on) == on)
        return;
    saveRackJson();
    refreshViews();
    if (onPencilChanged)
        onPencilChanged (on);
    else
        status (on ? "Pencil. Draw on the sequencer. Click the pen, or press B, to put the cursor back."
                   : "Pencil off.");
}

void DrumRack::setVelocityLane (bool on)
{
    if (velocityLane.exchange (on) != on)
        saveRackJson();
    refreshViews();
}

void DrumRack::setPatternLength (int bars)
{
    bars = juce::jlimit (1, barCount, bars);
    {
        const Lock sl (lock);
        if (patternLength == bars)
            return;
        patternLength = bars;
        barsShown = juce::jmin (barsShown, bars);
        firstBar = juce::jlimit (0, juce::jmax (bars - barsShown, 0), firstBar);
        const int total = juce::jmax (stepsPerBar, 1) * bars;
        if (selectionActive)
        {
            if (selStepA >= total)
                selectionActive = false;
            else
                selStepB = juce::jmin (selStepB, total - 1);
        }
    }
    saveRackJson();
    refreshViews();
}

void DrumRack::setView (int first, int shown)
{
    {
        const Lock sl (lock);
        const int len = juce::jlimit (1, barCount, patternLength);
        barsShown = juce::jlimit (1, len, shown);
        firstBar = juce::jlimit (0, juce::jmax (len - barsShown, 0), first);
    }
    saveRackJson();
    refreshViews();
}

void DrumRack::setFirstBar (int bar)
{
    {
        const Lock sl (lock);
        const int len = juce::jlimit (1, barCount, patternLength);
        firstBar = juce::jlimit (0, juce::jmax (len - juce::jlimit (1, len, barsShown), 0), bar);
    }
    refreshViews();
    saveRackJson();
}

// ---- Pads ----

void DrumRack::selectPad (int pad)
{
    {
        const Lock sl (lock);
        selectedPad = juce::jlimit (0, padCount - 1, pad);
        pad = selectedPad;
    }
    if (onPadSelected)
        onPadSelected (pad);
    refreshViews();
}

void DrumRack::storeSound (int pad, const DrumPadSound& sound)
{
    auto& p = pads[(size_t)pad];
    p.setSound (sound);
}

void DrumRack::setPadSample (int pad, const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                             const juce::String& clipId)
{
    if (pad < 0 || pad >= padCount || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || rate < 1000.0)
        return;
    setPadSample (pad, std::make_shared<juce::AudioBuffer<float>> (buffer), rate, name, clipId);
}

void DrumRack::setPadSample (int pad, SharedAudioBuffer copy, double rate, const juce::String& name,
                             const juce::String& clipId)
{
    if (pad < 0 || pad >= padCount || copy == nullptr || copy->getNumSamples() < 1 || copy->getNumChannels() < 1 ||
        rate < 1000.0)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            auto& p = pads[(size_t)pad];
            p.sample = copy;
            p.sampleRate = rate;
            p.clipId = clipId;
            if (p.name.isEmpty() || p.name.startsWith ("Pad "))
                p.name = name.isNotEmpty() ? name : "Pad " + juce::String (pad + 1);
        });
    savePadSample (pad);
    saveRackJson();
    selectPad (pad);
}

bool DrumRack::loadPadFromFile (int pad, const juce::String& path, juce::String& error)
{
    if (pad < 0 || pad >= padCount)
        return false;
    error = {};
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (formatManager == nullptr || path.isEmpty() || !file.existsAsFile())
        error = "Drop a sound file on a pad.";
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> buffer;
    if (error.isEmpty())
    {
        reader = createFileReader (*formatManager, file);
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->sampleRate < 1000.0 || reader->numChannels < 1)
            error = "That sample could not be read.";
        else if (reader->lengthInSamples > juce::roundToInt (reader->sampleRate * 60.0))
            error = "That sample is longer than a minute.";
        else
        {
            buffer.setSize ((int)juce::jmin<unsigned> (reader->numChannels, maxSharedAudioChannels),
                            (int)reader->lengthInSamples);
            if (!reader->read (&buffer, 0, (int)reader->lengthInSamples, 0, true, true))
                error = "That sample could not be read.";
        }
    }
    if (error.isNotEmpty())
        return false;
    const double rate = reader->sampleRate;
    reader.reset();
    const auto name = file.getFileNameWithoutExtension();
    beginChange();
    {
        const Lock sl (lock);
        pads[(size_t)pad].name = name;
    }
    setPadSample (pad, buffer, rate, name, {});
    endChange();
    return true;
}

void DrumRack::clearPad (int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            storeSound (pad, emptySound());
        });
    if (dataFolder != juce::File())
        padFileName (dataFolder, pad).deleteFile();
    saveRackJson();
    selectPad (pad);
}

void DrumRack::loadPadFromClip (int pad, const juce::AudioBuffer<float>& buffer, double rate, const juce::String& name,
                                const juce::String& clipId)
{
    if (pad < 0 || pad >= padCount || buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || rate < 1000.0)
        return;
    // The pad is named after what it plays now, as a dropped file names it.
    beginChange();
    {
        const Lock sl (lock);
        pads[(size_t)pad].name = name;
    }
    setPadSample (pad, buffer, rate, name, clipId);
    endChange();
}

void DrumRack::putSlicesOnPads (const std::vector<PadSlice>& slices, double rate)
{
    if (slices.empty() || rate < 1000.0)
        return;
    beginChange();
    emptyAllPads();
    for (int i = 0; i < juce::jmin ((int)slices.size(), padCount); ++i)
        setPadSample (i, slices[(size_t)i].audio, rate, slices[(size_t)i].name, {});
    endChange();
}

void DrumRack::clearAllPads()
{
    if (emptyAllPads())
        status ("Every drum pad is empty. Undo brings the samples back.");
}

bool DrumRack::emptyAllPads()
{
    if (!hasAnySample())
        return false;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            for (int i = 0; i < padCount; ++i)
                storeSound (i, emptySound());
        });
    if (dataFolder != juce::File())
        for (int i = 0; i < padCount; ++i)
            padFileName (dataFolder, i).deleteFile();
    saveRackJson();
    selectPad (getSelectedPad());
    return true;
}

void DrumRack::movePad (int from, int to)
{
    if (from < 0 || from >= padCount || to < 0 || to >= padCount || from == to)
        return;
    auto moved = getPadSound (from);
    if (moved.sample == nullptr || moved.sample->getNumSamples() < 1)
        return;
    moved.sample = std::make_shared<juce::AudioBuffer<float>> (*moved.sample);
    beginChange();
    {
        const Lock sl (lock);
        storeSound (to, moved);
        storeSound (from, emptySound());
    }
    endChange();
    savePadSample (to);
    savePadSample (from);
    saveRackJson();
    selectPad (to);
    const juce::String what = moved.name.isNotEmpty() ? moved.name : "pad " + juce::String (from + 1);
    status ("Moved " + what + " to pad " + juce::String (to + 1) + ".");
}

bool DrumRack::resetPadsForClip (const juce::String& clipId, const juce::String& clipName)
{
    std::vector<int> matching;
    {
        const Lock sl (lock);
        for (int i = 0; i < padCount; ++i)
        {
            auto& p = pads[(size_t)i];
            if (p.sample == nullptr)
                continue;
            if (p.clipId.isNotEmpty() ? p.clipId == clipId : (clipName.isNotEmpty() && p.name == clipName))
                matching.push_back (i);
        }
    }
    if (matching.empty())
        return false;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            for (int i : matching)
            {
                auto reset = emptySound();
                auto& p = pads[(size_t)i];
                reset.sample = p.sample;
                reset.sampleRate = p.sampleRate;
                reset.name = p.name;
                reset.clipId = p.clipId;
                storeSound (i, reset);
            }
        });
    saveRackJson();
    refreshViews();
    return true;
}

void DrumRack::setPadSound (int pad, const DrumPadSound& s)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            auto& p = pads[(size_t)pad];
            p.volume = juce::jlimit (0.0f, 1.0f, s.volume);
            p.pitch = juce::jlimit (-24, 24, s.pitch);
            p.fine = juce::jlimit (-100.0f, 100.0f, s.fine);
            p.regionStart = juce::jlimit (0.0f, 0.95f, s.regionStart);
            p.length = s.length < 0.05f ? 0.05f : juce::jmin (s.length, juce::jmax (1.0f - p.regionStart, 0.05f));
            p.attack = juce::jlimit (0.0f, 2.0f, s.attack);
            p.decay = juce::jlimit (0.0f, 2.0f, s.decay);
            p.sustain = juce::jlimit (0.0f, 1.0f, s.sustain);
            p.release = juce::jlimit (0.0f, 2.0f, s.release);
            p.low = juce::jlimit (0.0f, 1.0f, s.low);
            p.high = juce::jlimit (0.0f, 1.0f, s.high);
            p.pan = juce::jlimit (-1.0f, 1.0f, s.pan);
            p.mono = s.mono;
        });
    saveRackJson();
    if (onPadRegionChanged)
        onPadRegionChanged();
}

void DrumRack::resetPadSound (int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    setPadSound (pad, emptySound());
}

void DrumRack::setPadVolume (int pad, float volume)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            pads[(size_t)pad].volume = juce::jlimit (0.0f, 1.0f, volume);
        });
    saveRackJson();
}

void DrumRack::setPadRegion (int pad, float start, float length)
{
    if (pad < 0 || pad >= padCount)
        return;
    start = juce::jlimit (0.0f, 0.95f, start);
    length = length < 0.05f ? 0.05f : juce::jmin (length, 1.0f - start);
    applyChange (
        [&]
        {
            const Lock sl (lock);
            pads[(size_t)pad].regionStart = start;
            pads[(size_t)pad].length = length;
        });
    saveRackJson();
    if (onPadRegionChanged)
        onPadRegionChanged();
}

void DrumRack::setPadField (int pad, float DrumPadSound::*field, float value, float lo, float hi, bool compare)
{
    if (pad < 0 || pad >= padCount)
        return;
    value = juce::jlimit (lo, hi, value);
    applyChange (
        [&]
        {
            const Lock sl (lock);
            auto& stored = pads[(size_t)pad].*field;
            if (!compare || std::abs (stored - value) >= 0.00001f)
                stored = value;
        });
    saveRackJson();
}

void DrumRack::setPadFine (int pad, float cents)
{
    setPadField (pad, &DrumPadSound::fine, cents, -100.0f, 100.0f, false);
}
void DrumRack::setPadPan (int pad, float pan)
{
    setPadField (pad, &DrumPadSound::pan, pan, -1.0f, 1.0f, false);
}
void DrumRack::setPadAttack (int pad, float s)
{
    setPadField (pad, &DrumPadSound::attack, s, 0.0f, 2.0f, true);
}
void DrumRack::setPadDecay (int pad, float s)
{
    setPadField (pad, &DrumPadSound::decay, s, 0.0f, 2.0f, true);
}
void DrumRack::setPadSustain (int pad, float l)
{
    setPadField (pad, &DrumPadSound::sustain, l, 0.0f, 1.0f, true);
}
void DrumRack::setPadRelease (int pad, float s)
{
    setPadField (pad, &DrumPadSound::release, s, 0.0f, 2.0f, true);
}
void DrumRack::setPadLowCut (int pad, float a)
{
    setPadField (pad, &DrumPadSound::low, a, 0.0f, 1.0f, true);
}
void DrumRack::setPadHighCut (int pad, float a)
{
    setPadField (pad, &DrumPadSound::high, a, 0.0f, 1.0f, true);
}

void DrumRack::setPadPitch (int pad, int semitones)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            pads[(size_t)pad].pitch = juce::jlimit (-24, 24, semitones);
        });
    saveRackJson();
}

void DrumRack::setPadLength (int pad, float length)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            auto& p = pads[(size_t)pad];
            const float v = length < 0.05f ? 0.05f : juce::jmin (length, juce::jmax (1.0f - p.regionStart, 0.05f));
            if (std::abs (p.length - v) >= 0.00001f)
                p.length = v;
        });
    saveRackJson();
    if (onPadRegionChanged)
        onPadRegionChanged();
}

void DrumRack::setPadMono (int pad, bool mono)
{
    if (pad < 0 || pad >= padCount || isPadMono (pad) == mono)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            pads[(size_t)pad].mono = mono;
        });
    saveRackJson();
}

void DrumRack::setPadAttackRelease (int pad, float attack, float release)
{
    if (pad < 0 || pad >= padCount)
        return;
    beginChange();
    setPadAttack (pad, attack);
    setPadRelease (pad, release);
    endChange();
    if (view != nullptr)
        view->showEditTarget();
}

// ---- Steps ----

void DrumRack::setStep (int pad, int bar, int step, bool on, int length, int velocity)
{
    bool changed = false;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 ||
                step >= juce::jlimit (1, stepCount, stepsPerBar))
                return;
            auto& cell = live->stepOn[pad][bar][step];
            if ((cell != 0) == on)
                return;
            cell = on ? 1 : 0;
            live->stepLength[pad][bar][step] = (uint16_t)(on ? juce::jlimit (0, 2048, length) : 0);
            live->stepVelocity[pad][bar][step] = (uint8_t)(on ? juce::jlimit (1, 127, velocity) : 127);
            changed = true;
        });
    if (!changed)
        return;
    if (on)
        playAddedHit (pad);
    saveRackJson();
    refreshViews();
}

void DrumRack::setStepVelocity (int pad, int bar, int step, int velocity)
{
    if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 || step >= stepCount)
        return;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            if (live->stepOn[pad][bar][step] != 0)
                live->stepVelocity[pad][bar][step] = (uint8_t)juce::jlimit (1, 127, velocity);
        });
    refreshViews();
}

void DrumRack::clearPattern()
{
    applyChange (
        [&]
        {
            const Lock sl (lock);
            std::memset (live->stepOn, 0, sizeof (live->stepOn));
            std::memset (live->stepLength, 0, sizeof (live->stepLength));
        });
    saveRackJson();
    refreshViews();
}

void DrumRack::clearBarsOnScreen()
{
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int first = juce::jlimit (0, barCount - 1, firstBar);
            const int end = juce::jmin (first + juce::jmax (barsShown, 1), barCount);
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            for (int p = 0; p < padCount; ++p)
                for (int b = first; b < end; ++b)
                    for (int st = 0; st < s; ++st)
                    {
                        live->stepOn[p][b][st] = 0;
                        live->stepLength[p][b][st] = 0;
                    }
        });
    saveRackJson();
    refreshViews();
}

void DrumRack::rewind()
{
    {
        const Lock sl (lock);
        queueCommand ({PlayCommand::rewind, 0, 0, 0.0f});
    }
    refreshViews();
}

void DrumRack::setSelection (int a, int b, int c, int d)
{
    {
        const Lock sl (lock);
        const int total = juce::jmax (stepsPerBar, 1) * juce::jlimit (1, barCount, patternLength);
        selPadA = juce::jlimit (0, padCount - 1, juce::jmin (a, b));
        selPadB = juce::jlimit (0, padCount - 1, juce::jmax (a, b));
        selStepA = juce::jlimit (0, juce::jmax (total - 1, 0), juce::jmin (c, d));
        selStepB = juce::jlimit (0, juce::jmax (total - 1, 0), juce::jmax (c, d));
        selectionActive = true;
    }
    refreshViews();
}

void DrumRack::clearSelection()
{
    {
        const Lock sl (lock);
        if (!selectionActive)
            return;
        selectionActive = false;
    }
    refreshViews();
}

std::vector<DrumRack::CopiedStep> DrumRack::getSelectedSteps() const
{
    std::vector<CopiedStep> out;
    const Lock sl (lock);
    if (!selectionActive)
        return out;
    const int s = juce::jmax (stepsPerBar, 1);
    for (int p = selPadA; p <= selPadB; ++p)
        for (int j = selStepA; j <= selStepB; ++j)
        {
            const int bar = j / s, step = j % s;
            if (bar >= barCount || step >= stepCount)
                continue;
            if (live->stepOn[p][bar][step] != 0)
                out.push_back ({p, j - selStepA, live->stepLength[p][bar][step], live->stepVelocity[p][bar][step]});
        }
    return out;
}

static juce::String countText (const juce::String& verb, size_t n)
{
    return verb + " " + juce::String ((int)n) + (n == 1 ? " step." : " steps.");
}

bool DrumRack::copySelectedSteps()
{
    if (!hasSelection())
    {
        status ("Select steps to copy.");
        return false;
    }
    auto steps = getSelectedSteps();
    if (steps.empty())
    {
        status ("Those steps are empty.");
        return false;
    }
    clipboard = std::move (steps);
    status (countText ("Copied", clipboard.size()));
    return true;
}

bool DrumRack::cutSelectedSteps()
{
    if (!copySelectedSteps())
        return false;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int s = juce::jmax (stepsPerBar, 1);
            for (int p = selPadA; p <= selPadB; ++p)
                for (int j = selStepA; j <= selStepB; ++j)
                    if (j / s < barCount && j % s < stepCount)
                    {
                        live->stepOn[p][j / s][j % s] = 0;
                        live->stepLength[p][j / s][j % s] = 0;
                    }
        });
    saveRackJson();
    refreshViews();
    status (countText ("Cut", clipboard.size()));
    return true;
}

int DrumRack::writeCopiedSteps (const std::vector<CopiedStep>& steps, int target, int& minPad, int& maxPad,
                                int& minStep, int& maxStep)
{
    int written = 0;
    minPad = minStep = INT_MAX;
    maxPad = maxStep = -1;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int s = juce::jmax (stepsPerBar, 1);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            for (auto& c : steps)
            {
                const int a = target + c.offset;
                if (c.pad < 0 || c.pad >= padCount || a < 0 || a >= total || a / s >= barCount || a % s >= stepCount)
                    continue;
                live->stepOn[c.pad][a / s][a % s] = 1;
                live->stepLength[c.pad][a / s][a % s] = (uint16_t)juce::jmin (total - a, c.length);
                live->stepVelocity[c.pad][a / s][a % s] = (uint8_t)juce::jlimit (1, 127, c.velocity);
                ++written;
                minPad = juce::jmin (minPad, c.pad);
                maxPad = juce::jmax (maxPad, c.pad);
                minStep = juce::jmin (minStep, a);
                maxStep = juce::jmax (maxStep, a);
            }
        });
    return written;
}

void DrumRack::scrollToStep (int absoluteStep)
{
    const Lock sl (lock);
    const int bar = absoluteStep / juce::jmax (stepsPerBar, 1);
    if (bar < firstBar || bar >= firstBar + barsShown)
        firstBar = juce::jlimit (0, juce::jmax (juce::jlimit (1, barCount, patternLength) - barsShown, 0), bar);
}

bool DrumRack::pasteSteps()
{
    if (clipboard.empty())
    {
        status ("Copy steps before pasting.");
        return false;
    }
    int target;
    {
        const Lock sl (lock);
        const int s = juce::jmax (stepsPerBar, 1);
        const int total = s * juce::jlimit (1, barCount, patternLength);
        target = shownStep.load() >= 0 ? shownBar.load() * s + shownStep.load() : juce::jlimit (0, 31, firstBar) * s;
        target = juce::jlimit (0, total - 1, target);
    }
    int minPad, maxPad, minStep, maxStep;
    const int n = writeCopiedSteps (clipboard, target, minPad, maxPad, minStep, maxStep);
    if (n == 0)
    {
        status ("Those steps do not fit.");
        return false;
    }
    setSelection (minPad, maxPad, minStep, maxStep);
    scrollToStep (minStep);
    saveRackJson();
    refreshViews();
    status (countText ("Pasted", (size_t)n));
    return true;
}

bool DrumRack::duplicateSelectedSteps()
{
    if (!hasSelection())
    {
        status ("Select steps to duplicate.");
        return false;
    }
    auto steps = getSelectedSteps();
    if (steps.empty())
    {
        status ("Those steps are empty.");
        return false;
    }
    int first, last, padA, padB, total;
    {
        const Lock sl (lock);
        first = selStepA;
        last = selStepB;
        padA = selPadA;
        padB = selPadB;
        total = juce::jmax (stepsPerBar, 1) * juce::jlimit (1, barCount, patternLength);
    }
    const int w = last - first + 1;
    if (w <= 0 || last + w >= total)
    {
        status ("Those steps do not fit after the selection.");
        return false;
    }
    int minPad, maxPad, minStep, maxStep;
    const int n = writeCopiedSteps (steps, first + w, minPad, maxPad, minStep, maxStep);
    setSelection (padA, padB, first + w, last + w);
    scrollToStep (first + w);
    saveRackJson();
    refreshViews();
    status (countText ("Duplicated", (size_t)n));
    return true;
}

void DrumRack::rescaleSteps (int oldSteps, int newSteps)
{
    if (oldSteps <= 0 || newSteps <= 0 || oldSteps == newSteps)
        return;
    auto fresh = std::make_unique<Pattern>();
    std::memset (fresh->stepOn, 0, sizeof (fresh->stepOn));
    std::memset (fresh->stepLength, 0, sizeof (fresh->stepLength));
    std::memset (fresh->stepVelocity, 127, sizeof (fresh->stepVelocity));
    for (int p = 0; p < padCount; ++p)
        for (int b = 0; b < barCount; ++b)
            for (int s = 0; s < juce::jmin (oldSteps, stepCount); ++s)
            {
                if (live->stepOn[p][b][s] == 0)
                    continue;
                const int pos = b * oldSteps + s;
                const int q = (int)std::round ((double)pos * newSteps / oldSteps);
                if (q / newSteps >= barCount || q % newSteps >= stepCount)
                    continue;
                if (fresh->stepOn[p][q / newSteps][q % newSteps] != 0)
                    continue;
                fresh->stepOn[p][q / newSteps][q % newSteps] = 1;
                const int oldLength = live->stepLength[p][b][s];
                fresh->stepLength[p][q / newSteps][q % newSteps] =
                    (uint16_t)(oldLength == 0
                                   ? 0
                                   : juce::jlimit (1, juce::jmax (newSteps * 32 - q, 1),
                                                   (int)std::round ((double)oldLength * newSteps / oldSteps)));
                fresh->stepVelocity[p][q / newSteps][q % newSteps] = live->stepVelocity[p][b][s];
            }
    std::memcpy (live.get(), fresh.get(), sizeof (Pattern));
}

bool DrumRack::findNoteAt (int pad, int a, int& start, int& length) const
{
    const Lock sl (lock);
    const int s = juce::jlimit (1, stepCount, stepsPerBar);
    const int total = s * juce::jlimit (1, barCount, patternLength);
    if (pad < 0 || pad >= padCount || a < 0 || a >= total)
        return false;
    for (int n = a; n >= 0; --n)
    {
        if (live->stepOn[pad][n / s][n % s] == 0)
            continue;
        const int stored = live->stepLength[pad][n / s][n % s];
        const int len = stored != 0 ? stored : juce::jmax (defaultNoteSteps, 1);
        if (a < n + len)
        {
            start = n;
            length = len;
            return true;
        }
        return false;
    }
    return false;
}

void DrumRack::moveSteps (const Pattern& saved, const std::vector<std::pair<int, int>>& steps, int dp, int ds)
{
    struct Moved
    {
        int pad, start, length;
        uint8_t velocity;
    };
    std::vector<Moved> moved;
    moved.reserve (steps.size());
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            const int defaultLength = juce::jmax (defaultNoteSteps, 1);
            *live = saved;
            for (const auto& [p, a] : steps)
            {
                if (p < 0 || p >= padCount || a < 0 || a / s >= barCount || saved.stepOn[p][a / s][a % s] == 0)
                    continue;
                moved.push_back (
                    {p + dp, a + ds, saved.stepLength[p][a / s][a % s], saved.stepVelocity[p][a / s][a % s]});
                live->stepOn[p][a / s][a % s] = 0;
                live->stepLength[p][a / s][a % s] = 0;
                live->stepVelocity[p][a / s][a % s] = 127;
            }
            const auto inside = [&] (const Moved& m)
            { return m.pad >= 0 && m.pad < padCount && m.start >= 0 && m.start < total; };
            for (const auto& m : moved)
            {
                if (!inside (m))
                    continue;
                const int end = m.start + (m.length != 0 ? m.length : defaultLength);
                for (int i = 0; i < total; ++i)
                {
                    auto& on = live->stepOn[m.pad][i / s][i % s];
                    auto& len = live->stepLength[m.pad][i / s][i % s];
                    if (on == 0 || i + (len != 0 ? len : defaultLength) <= m.start || i >= end)
                        continue;
                    if (i < m.start)
                    {
                        len = (uint16_t)(m.start - i);
                    }
                    else
                    {
                        on = 0;
                        len = 0;
                        live->stepVelocity[m.pad][i / s][i % s] = 127;
                    }
                }
            }
            for (const auto& m : moved)
            {
                if (!inside (m))
                    continue;
                const int b = m.start / s, st = m.start % s;
                live->stepOn[m.pad][b][st] = 1;
                live->stepLength[m.pad][b][st] = (uint16_t)(m.length == 0 ? 0 : juce::jmin (total - m.start, m.length));
                live->stepVelocity[m.pad][b][st] = m.velocity;
            }
        });
}

bool DrumRack::moveNote (const Pattern& saved, int pad, int from, int start, int len, int& outStart, int& outLength)
{
    bool placed = false;
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            const int total = s * juce::jlimit (1, barCount, patternLength);
            if (pad < 0 || pad >= padCount || from < 0 || from >= total || saved.stepOn[pad][from / s][from % s] == 0)
                return;
            const int d = juce::jlimit (0, total - 1, start);
            const int e = d + juce::jmax (len, 1);
            const int f = e < d + 1 ? d + 1 : juce::jmin (total, e);
            std::memcpy (live->stepOn[pad], saved.stepOn[pad], sizeof (live->stepOn[pad]));
            std::memcpy (live->stepLength[pad], saved.stepLength[pad], sizeof (live->stepLength[pad]));
            std::memcpy (live->stepVelocity[pad], saved.stepVelocity[pad], sizeof (live->stepVelocity[pad]));
            const auto velocity = saved.stepVelocity[pad][from / s][from % s];
            live->stepOn[pad][from / s][from % s] = 0;
            live->stepLength[pad][from / s][from % s] = 0;
            const int defaultLength = juce::jmax (defaultNoteSteps, 1);
            for (int k = 0; k < total; ++k)
            {
                if (live->stepOn[pad][k / s][k % s] == 0)
                    continue;
                const int stored = live->stepLength[pad][k / s][k % s];
                const int kLen = stored != 0 ? stored : defaultLength;
                if (d < k + kLen && k < f)
                {
                    if (k < d)
                        live->stepLength[pad][k / s][k % s] = (uint16_t)(d - k);
                    else
                    {
                        live->stepOn[pad][k / s][k % s] = 0;
                        live->stepLength[pad][k / s][k % s] = 0;
                    }
                }
            }
            live->stepOn[pad][d / s][d % s] = 1;
            live->stepLength[pad][d / s][d % s] = (uint16_t)(f - d);
            live->stepVelocity[pad][d / s][d % s] = velocity;
            outStart = d;
            outLength = f - d;
            placed = true;
        });
    refreshViews();
    return placed;
}

void DrumRack::setStepsVelocity (const std::vector<std::pair<int, int>>& steps, int velocity)
{
    velocity = juce::jlimit (1, 127, velocity);
    applyChange (
        [&]
        {
            const Lock sl (lock);
            const int s = juce::jlimit (1, stepCount, stepsPerBar);
            for (auto [pad, a] : steps)
                if (pad >= 0 && pad < padCount && a >= 0 && a / s < barCount && live->stepOn[pad][a / s][a % s] != 0)
                    live->stepVelocity[pad][a / s][a % s] = (uint8_t)velocity;
        });
    refreshViews();
}

// ---- Meter and grid ----

bool DrumRack::gridFits (int g, int beats, int unit)
{
    if (g == 1)
        return beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
    return g >= unit && g % unit == 0 && beats * juce::jmax (g / unit, 1) <= 32;
}

void DrumRack::setMeterAndGrid (int beats, int unit, int grid, bool rescale)
{
    if (unit != 2 && unit != 8 && unit != 16)
        unit = 4;
    const bool free = grid == freeGrid;
    if (!free && grid != 1 && grid != 4 && grid != 8 && grid != 16 && grid != 32)
        grid = 16;
    beats = juce::jlimit (1, 12, beats);

    int newDivision, newPerBeat, newPerBar, newDefault = 1;
    if (free)
    {
        int f = 64;
        while (f < unit || beats * (f / unit) > 64)
        {
            f /= 2;
            if (f < 8)
            {
                f = unit;
                break;
            }
        }
        newPerBeat = juce::jmax (f / unit, 1);
        newPerBar = juce::jlimit (1, 64, beats * newPerBeat);
        newDefault = juce::jmax (f / juce::jmax (unit, juce::jmin (f, 16)), 1);
        newDivision = f;
    }
    else
    {
        if (!gridFits (grid, beats, unit))
        {
            const int order[] = {1, 4, 8, 16, 32};
            int chosen = 0;
            for (int g : order)
                if (g >= grid && gridFits (g, beats, unit))
                {
                    chosen = g;
                    break;
                }
            if (chosen == 0)
                for (int i = 4; i >= 0; --i)
                    if (gridFits (order[i], beats, unit))
                    {
                        chosen = order[i];
                        break;
                    }
            grid = chosen == 0 ? 16 : chosen;
        }
        if (grid == 1 && beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32)
        {
            newPerBeat = 1;
            newPerBar = beats / unit;
        }
        else
        {
            newPerBeat = juce::jmax (grid / unit, 1);
            newPerBar = juce::jlimit (1, 64, beats * newPerBeat);
        }
        newDivision = grid;
    }

    int oldPerBar;
    bool undoable;
    {
        const Lock sl (lock);
        oldPerBar = stepsPerBar;
        undoable = rescale && free != freeGridOn && beats == meterBeats && unit == meterUnit && newPerBar != oldPerBar;
    }
    auto store = [&, free]
    {
        const Lock sl (lock);
        if (undoable)
        {
            rescaleSteps (oldPerBar, newPerBar);
            queueCommand ({PlayCommand::rescale, oldPerBar, newPerBar, 0.0f});
        }
        meterBeats = beats;
        meterUnit = unit;
        gridDivision = newDivision;
        freeGridOn = free;
        defaultNoteSteps = newDefault;
        stepsPerBeat = newPerBeat;
        stepsPerBar = newPerBar;
        if (!undoable)
            queueCommand ({PlayCommand::rescale, 0, newPerBar, 0.0f});
        if (newPerBar != oldPerBar)
            selectionActive = false;
    };
    if (undoable)
    {
        applyChange (store);
        saveRackJson();
    }
    else
        store();
    refreshViews();
}
