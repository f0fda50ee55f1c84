// The drum rack model's core: publishing to the player, the change bracket and snapshots, the
// transport and recording, and the housekeeping while something plays.
#include "drums/drum-rack.h"

#include "app/atomic-file.h"
#include "app/pool-job.h"
#include "audio/metronome.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Compares with a small tolerance, so that rounding in a control's value does not count as a
// change worth an undo step.
bool near (float a, float b) noexcept
{
    return std::abs (a - b) <= 0.0001f;
}
} // namespace

// Forwards the timer to tick on the message thread. It holds a plain reference, so it must go
// before the rack does.
struct DrumRack::Housekeeping : juce::Timer
{
    explicit Housekeeping (DrumRack& r) : rack (r) {}
    void timerCallback() override { rack.tick(); }
    DrumRack& rack;
};

DrumRack::DrumRack() : live (std::make_shared<Pattern>())
{
    live->clear();
    for (auto& n : padNotes)
        n.store (-1);
    // Gives the player a state to work from before anything is loaded or edited.
    publish();
}

DrumRack::~DrumRack()
{
    // The timer goes first, so no tick can run while the rack is being taken down.
    housekeeping.reset();
    // Recorded hits are saved with a delay; those still waiting are written now or they would be
    // lost.
    if (recordedHits || saveArmed)
        saveRackJson();
}

// Drops the callbacks, and with them whatever they captured. The calls made here test a callback
// first, so the rack goes on without them; with onChange gone, endChange merely closes the
// bracket.
void DrumRack::clearCallbacks()
{
    onChange = nullptr;
    onRecordStart = nullptr;
    onPlayingChanged = nullptr;
    onStatus = nullptr;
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
    // The user's alone, as the library it lies in.
    if (dataFolder != juce::File() && !dataFolder.isDirectory())
        keepFolderPrivate (dataFolder);
}

// ---- The hand-over to the player ----

DrumRack::Pattern& DrumRack::editPattern()
{
    // A published or undo copy shares the arrays: they are copied before the first write.
    if (live.use_count() > 1)
        live = std::make_shared<Pattern> (*live);
    // Take this reference after beginChange, which shares live with the snapshot. One taken
    // earlier would write into the arrays that the snapshot holds, and undo would have nothing to
    // go back to.
    return *live;
}

// Builds a complete new state and gives it to the player, so later edits to the rack's own fields
// do not reach a state already handed over. It must follow each change that should be heard.
void DrumRack::publish()
{
    auto state = std::make_unique<DrumPlayState>();
    for (size_t i = 0; i < (size_t)padCount; ++i)
    {
        auto& to = state->pads[i];
        const auto& from = pads[i];
        // Copies just the tone part of the pad, its base class; the playback fields follow by
        // hand.
        static_cast<DrumPadTone&> (to) = from;
        to.playback = from.playback;
        to.playbackSource = from.playbackSource;
        to.playbackRate = from.playbackRate;
    }
    // What the pads let go of since the last publish is freed on a pool once nothing holds it.
    for (size_t i = 0; i < (size_t)padCount; ++i)
    {
        // The published lists hold a reference of their own, so a replaced sound is passed to
        // releaseLater instead of being freed wherever its last user lets go.
        if (publishedSamples[i] != pads[i].sample)
            releaseLater (std::exchange (publishedSamples[i], pads[i].sample));
        if (publishedCopies[i] != pads[i].playback)
            releaseLater (std::exchange (publishedCopies[i], pads[i].playback));
    }
    // The pattern is shared, not copied. The next editPattern sees the second holder and makes its
    // own copy before writing.
    state->pattern = live;
    state->gridDivision = gridDivision;
    state->patternLength = patternLength;
    state->stepsPerBar = stepsPerBar;
    state->loop = loop;
    player.setLayout (stepsPerBar, juce::jlimit (1, barCount, patternLength));
    player.publish (std::move (state));
}

// ---- Queries ----

bool DrumRack::isPlaying() const noexcept
{
    // A pass played once ends in the player while playing stays true until the next tick.
    // Comparing ids covers that gap, and an old end does not stop a new pass: with pass 3 ended
    // and 4 started, 3 differs from 4.
    return playing && player.getEndedPlayId() != playId;
}

bool DrumRack::hasAnySample() const
{
    for (auto& p : pads)
        if (p.sample != nullptr && p.sample->getNumSamples() > 0)
            return true;
    return false;
}

// Looks at the bars and steps that are in use; hits left past the pattern or bar length do not
// count.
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
    return pad >= 0 && pad < padCount && pads[(size_t)pad].mono;
}

juce::String DrumRack::getPadName (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return {};
    const auto name = pads[(size_t)pad].name.trim();
    // An empty or blank name falls back to a number counted from 1, so pad 0 is "Pad 1".
    return name.isEmpty() ? "Pad " + juce::String (pad + 1) : name;
}

DrumPadSound DrumRack::getPadSound (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return {};
    return pads[(size_t)pad].sound();
}

bool DrumRack::getStep (int pad, int bar, int step) const
{
    if (pad < 0 || pad >= padCount || bar < 0 || bar >= barCount || step < 0 || step >= stepCount)
        return false;
    return live->stepOn[pad][bar][step] != 0;
}

// ---- Snapshots and changes ----

DrumRack::Snapshot DrumRack::takeSnapshot() const
{
    // What is stored here is what undo can bring back. Meter, pattern length and hear are not part
    // of it, so their setters do not gain an undo step by opening a change.
    Snapshot s;
    for (int i = 0; i < padCount; ++i)
        s.pads[(size_t)i] = pads[(size_t)i].sound();
    s.unread = startReads;
    // The arrays are shared: the next edit writes into a copy of its own.
    s.pattern = live;
    // The free grid is stored as its own grid value, so restoreSnapshot can pass it straight to
    // setMeterAndGrid.
    s.grid = freeGridOn ? freeGrid : gridDivision;
    s.loop = loop ? 1 : 0;
    s.selectedPad = selectedPad;
    return s;
}

bool DrumRack::Snapshot::equals (const Snapshot& a, const Snapshot& b)
{
    if (a.grid != b.grid || a.loop != b.loop || a.selectedPad != b.selectedPad)
        return false;
    // Snapshots that share one pattern are equal without a look inside. Otherwise the raw bytes
    // decide, including the velocities of steps that are off, so Pattern has to stay plain data.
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
            x.clipId != y.clipId || a.unread[i] != b.unread[i])
            return false;
    }
    return true;
}

// Puts back pads, steps, loop, grid and selection, publishes, then saves the samples that changed.
// Sounds still being read when the snapshot was taken are picked up from their read.
void DrumRack::restoreSnapshot (const Snapshot& s)
{
    // While this is set, beginChange and endChange do nothing and applyChange just stores, so an
    // undo does not record itself as a new change.
    restoring = true;
    std::array<SharedAudioBuffer, padCount> previous;
    for (size_t i = 0; i < (size_t)padCount; ++i)
    {
        previous[i] = pads[i].sample;
        // The pad's current read is detached first; the one from the snapshot is attached below if
        // it is still unfinished.
        const auto reading = std::exchange (startReads[i], nullptr);
        pads[i].setSound (s.pads[i]);
        // A pad whose file was still being read holds that read's sound, or waits for it again.
        if (const auto& unread = s.unread[i]; unread != nullptr && s.pads[i].sample == nullptr)
        {
            if (unread->done)
            {
                pads[i].sample = unread->sample;
                pads[i].sampleRate = unread->rate;
            }
            else
            {
                unread->rewrite = unread->rewrite || reading != unread;
                startReads[i] = unread;
            }
        }
        // A drop still being read for a pad whose sample this step changes lands nowhere.
        if (pads[i].sample != previous[i])
            ++padLoads[i];
    }
    // The contents are copied into the rack's own arrays, so later edits leave the snapshot as it
    // was.
    if (s.pattern != nullptr && s.pattern != live)
        editPattern() = *s.pattern;
    loop = s.loop != 0;
    selectedPad = juce::jlimit (0, padCount - 1, s.selectedPad);
    const int grid = freeGridOn ? freeGrid : gridDivision;
    publish();
    if (s.grid != grid)
    {
        // No rescaling here: the restored steps were already counted in this grid and would
        // otherwise be moved a second time.
        setMeterAndGrid (meterBeats, meterUnit, s.grid, false);
        if (onGridChanged)
            onGridChanged (isFreeGrid() ? freeGrid : getGridDivision());
    }
    // A pad still waiting for its read has no sound to save yet, so it is left out.
    for (size_t i = 0; i < (size_t)padCount; ++i)
        if (previous[i] != pads[i].sample && startReads[i] == nullptr)
            savePadSample ((int)i);
    saveRackJson();
    restoring = false;
    selectPad (s.selectedPad);
    if (onPadRegionChanged)
        onPadRegionChanged();
}

// Changes nest, and the outermost one takes the snapshot. During a recording the depth is 1, so an
// edit goes to 2 and back, and the whole take stays one undo step.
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
    // The depth is 0 by now, so a save put off during the change can go ahead.
    if (deferredSave)
        saveRackJson();
    if (onChange)
    {
        const auto now = takeSnapshot();
        // onChange receives the state from before the change, and not at all if nothing differs,
        // so a change that wrote the same values leaves no undo step.
        if (!Snapshot::equals (before, now))
            onChange (before);
    }
    // Lets go of the shared pattern and samples. If they stayed here, the next edit would copy the
    // arrays needlessly and replaced sounds could not be freed.
    before = Snapshot();
}

// Runs store at once, inside a change, and then publishes even if store did nothing. Callers can
// therefore read what store left in their locals as soon as this returns.
void DrumRack::applyChange (const std::function<void()>& store)
{
    if (restoring)
        store();
    else
    {
        beginChange();
        store();
        endChange();
    }
    publish();
}

// ---- Housekeeping ----

void DrumRack::releaseLater (SharedAudioBuffer buffer)
{
    if (buffer == nullptr)
        return;
    // Each buffer is listed once. Two entries would hold each other's count at 2, and
    // releaseUnheld, which waits for 1, would not let the sound go.
    if (std::find (releasing.begin(), releasing.end(), buffer) == releasing.end())
        releasing.push_back (std::move (buffer));
    releaseChecksLeft = releaseChecks;
    wakeHousekeeping();
}

void DrumRack::releaseUnheld()
{
    // One held only here is not taken again (an undo step that brings a sound back holds it).
    std::vector<SharedAudioBuffer> unheld;
    for (auto it = releasing.begin(); it != releasing.end();)
    {
        // A count of 1 means this list is the last holder. The buffer is moved out before the
        // erase, so it is not freed here.
        if (it->use_count() == 1)
        {
            unheld.push_back (std::move (*it));
            it = releasing.erase (it);
        }
        else
            ++it;
    }
    if (unheld.empty())
        return;
    // Freeing a large buffer takes time, hence the pool. With neither pool set, the buffers are
    // freed on this thread when the method ends.
    if (auto* pool = workPool != nullptr ? workPool : diskPool)
        addPoolJob (*pool, [sounds = std::move (unheld)]() mutable { sounds.clear(); });
}

void DrumRack::wakeHousekeeping()
{
    // A JUCE timer needs the message loop; without one, no housekeeping is started.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    if (housekeeping == nullptr)
        housekeeping = std::make_unique<Housekeeping> (*this);
    if (!housekeeping->isTimerRunning())
        housekeeping->startTimer (50);
}

bool DrumRack::isHousekeepingRunning() const noexcept
{
    return housekeeping != nullptr && housekeeping->isTimerRunning();
}

// Empties the player's queue of recorded hits into the pattern. A step that is already on keeps
// its length and velocity. No change is opened here, because setRecording holds one open for the
// take.
void DrumRack::takeRecordedHits()
{
    DrumRecordedHit hit;
    bool wrote = false;
    while (player.takeRecordedHit (hit))
    {
        if (hit.pad < 0 || hit.pad >= padCount || hit.bar < 0 || hit.bar >= barCount || hit.step < 0 ||
            hit.step >= stepCount || live->stepOn[hit.pad][hit.bar][hit.step] != 0)
            continue;
        auto& pattern = editPattern();
        pattern.stepOn[hit.pad][hit.bar][hit.step] = 1;
        pattern.stepLength[hit.pad][hit.bar][hit.step] = 0;
        pattern.stepVelocity[hit.pad][hit.bar][hit.step] = (uint8_t)juce::jlimit (1, 127, hit.velocity);
        wrote = true;
    }
    if (!wrote)
        return;
    // Asks tick for a delayed save, so a busy take does not write the file for each hit.
    recordedHits = true;
    publish();
    if (view != nullptr)
        view->refreshSequence (false);
    if (onSequenceRefresh)
        onSequenceRefresh();
}

void DrumRack::tick()
{
    refreshPlaybackCopies();

    // What the audio thread let go (old states and idle voices' buffers) is dropped here; the
    // sounds among them go to a pool.
    player.collect();
    releaseUnheld();
    takeRecordedHits();

    const bool nowPlaying = isPlaying();
    if (playing && !nowPlaying)
        playing = false; // the pass played once has ended

    if (recordedHits)
    {
        recordedHits = false;
        // The delay runs from the first unsaved hit and later hits do not extend it, so a long
        // take is still saved about every two seconds.
        if (!saveArmed)
        {
            saveArmed = true;
            saveArmedAt = juce::Time::getMillisecondCounterHiRes();
        }
    }
    if (saveArmed)
    {
        if (!recording || juce::Time::getMillisecondCounterHiRes() - saveArmedAt >= 2000.0)
        {
            saveArmed = false;
            saveRackJson();
        }
    }

    // Catches an end that did not come through setPlaying, such as a pass played once. setPlaying
    // updates lastSeenPlaying itself, so its own changes are not reported twice.
    if (nowPlaying != lastSeenPlaying)
    {
        lastSeenPlaying = nowPlaying;
        if (!nowPlaying && recording)
            setRecording (false);
        if (view != nullptr)
            view->transportChanged();
        if (onPlayingChanged)
            onPlayingChanged (nowPlaying);
    }

    // Nothing more can change until the window does something.
    // The player lets a replaced sound go within a block or two; an undo step may hold one for long.
    const bool releaseDue = !releasing.empty() && releaseChecksLeft-- > 0;
    // The timer runs on while any of these is open. Releases count for a limited number of ticks,
    // since an undo step may hold a sound for as long as it exists.
    const bool busy = nowPlaying || recording || saveArmed || copyRunning || pendingRetired() > 0 || releaseDue;
    if (!busy && housekeeping != nullptr)
        housekeeping->stopTimer();
}

// ---- Transport ----

void DrumRack::setPlaying (bool on)
{
    // The take is closed while the pass still counts as playing. setRecording does not stop the
    // transport, so the two do not call each other in circles.
    if (!on && recording)
        setRecording (false);
    bool anyStep = false, anySounding = false;
    const int len = juce::jlimit (1, barCount, patternLength);
    playing = on;
    if (on)
    {
        // A fresh id for each start lets isPlaying tell this pass from the one that ended before.
        ++playId;
        player.setShown (0, 0);
        player.start (playId);
        BeatClock::runningMask().fetch_or (BeatClock::sequencerBit);
        const int steps = juce::jlimit (1, stepCount, stepsPerBar);
        for (int p = 0; p < padCount; ++p)
            for (int b = 0; b < len; ++b)
                for (int s = 0; s < steps; ++s)
                    if (live->stepOn[p][b][s] != 0)
                    {
                        // The scan serves the status message; the sequencer starts even when the
                        // pattern is empty.
                        anyStep = true;
                        if (pads[(size_t)p].sample != nullptr)
                            anySounding = true;
                    }
    }
    else
    {
        player.halt (false);
        // Clears the sequencer's bit and leaves the others, so another clock user keeps running.
        BeatClock::runningMask().fetch_and (~BeatClock::sequencerBit);
        player.setShown (player.getShownBar(), -1);
    }
    player.setSequencerOn (on);
    if (on)
    {
        const juce::String unit = len == 1 ? " bar" : " bars";
        if (!anyStep)
            status ("The sequence is empty.", StatusKind::failure);
        else if (!anySounding)
            status ("Those steps have no sample.", StatusKind::failure);
        else
            status (loop ? "Looping " + juce::String (len) + unit + "."
                         : "Playing " + juce::String (len) + unit + " once.");
        wakeHousekeeping();
    }
    refreshViews();
    // Set here so the next tick does not take this change for a new one and report it again.
    lastSeenPlaying = on;
    if (onPlayingChanged)
        onPlayingChanged (on);
}

// Stops everything the rack sounds. The result is true if a sequence or a repeating pad was
// stopped; ending a recording or a ringing tail alone gives false.
bool DrumRack::stopWithTransport()
{
    const bool wasPlaying = isPlaying();
    if (wasPlaying)
        setPlaying (false);
    else if (recording)
        setRecording (false);
    // Live hits, repeating pads and the tails of the last steps end too.
    const bool repeated = player.takeLoopingPads() != 0;
    player.halt (true);
    return wasPlaying || repeated;
}

void DrumRack::setRecording (bool on)
{
    if (recording == on)
        return;
    // The callback gets a function that really starts the recording and decides when to call it.
    // insideRecordStart lets that second call past this test; otherwise it would ask again without
    // end.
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
        recording = true;
        player.setRecording (true);
        Recording::set (Recording::drums, true);
        if (!isPlaying())
            setPlaying (true);
        status ("Recording the drums.");
        wakeHousekeeping();
    }
    else
    {
        // The player stops recording first, then the last queued hits are taken while the change
        // is still open, so they belong to the same undo step. The delayed save is cancelled
        // because the rack is saved below.
        player.setRecording (false);
        Recording::set (Recording::drums, false);
        takeRecordedHits();
        recording = false;
        recordedHits = false;
        saveArmed = false;
        // Closes the change just once for each one opened, which keeps changeDepth balanced.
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
    if (loop == on)
        return;
    // Loop is part of the snapshot, so this goes through a change. setHear does not, since hear is
    // not in it.
    applyChange ([this, on] { loop = on; });
    saveRackJson();
    refreshViews();
}

void DrumRack::setHear (bool on)
{
    if (hear == on)
        return;
    hear = on;
    if (view != nullptr)
        view->transportChanged();
    saveRackJson();
    status (on ? "Added hits play." : "Added hits stay quiet.");
}

// Plays a pad live. The loop parameter hides the rack's own loop flag and concerns this hit alone.
void DrumRack::triggerPad (int pad, float velocity, bool loop)
{
    player.hit (pad, velocity, loop);
    takeRecordedHits(); // on the message thread the step is written at once
    wakeHousekeeping();
}

void DrumRack::playAddedHit (int pad)
{
    if (!hear || pad < 0 || pad >= padCount)
        return;
    player.addedHit (pad);
    wakeHousekeeping();
}

void DrumRack::setStoredView (const RackViewState& shown)
{
    // Clamped before the comparison, so a view that differs just by lying out of range causes no
    // save.
    const auto v = shown.clampedTo (patternLength);
    if (v == storedView)
        return;
    storedView = v;
    saveRackJson();
}

// Steps in bars cut off stay in the pattern and come back when it is made longer. The length is
// not in the snapshot, so no change is opened and the new state is published by hand.
void DrumRack::setPatternLength (int bars)
{
    bars = juce::jlimit (1, barCount, bars);
    if (patternLength == bars)
        return;
    patternLength = bars;
    storedView = storedView.clampedTo (bars);
    publish();
    saveRackJson();
    refreshViews();
}

void DrumRack::rewind()
{
    player.rewind();
    refreshViews();
}

// Rendering goes through the player alone and reads none of the rack's editable fields, which the
// message thread may be changing meanwhile.
void renderDrumRack (DrumRack& rack, juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate,
                     double bpm, juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept
{
    rack.getPlayer().render (out, startSample, numSamples, rate, bpm, seqTarget, drumTarget);
}
