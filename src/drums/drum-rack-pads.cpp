// The drum rack model's pads: their sounds, loads, moves and clears, their MIDI notes and their
// copies at the output rate.
#include "drums/drum-rack.h"

#include "app/pool-job.h"
#include "app/sound-file-read.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
DrumPadSound emptySound()
{
    return {};
}
} // namespace

// ---- Pads ----

void DrumRack::selectPad (int pad)
{
    // Any number is brought into range, so -1 selects the first pad. The callback and the views
    // are told even when the selection stays the same; emptyAllPads uses that by selecting the
    // current pad again.
    selectedPad = juce::jlimit (0, padCount - 1, pad);
    pad = selectedPad;
    if (onPadSelected)
        onPadSelected (pad);
    refreshViews();
}

void DrumRack::storeSound (int pad, const DrumPadSound& sound)
{
    auto& p = pads[(size_t)pad];
    // Emptying a pad is a request about its sample too: what is still read for it lands nowhere.
    if (sound.sample != p.sample || sound.sample == nullptr)
        padSampleReplaced (pad);
    p.setSound (sound);
}

// The samples are copied, so the caller may go on using its buffer. The overload that takes a
// shared buffer keeps that very buffer, which must not change afterwards.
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
            auto& p = pads[(size_t)pad];
            // Voids file loads and stored-file reads still under way for this pad, so that a late
            // one does not replace this sample.
            padSampleReplaced (pad);
            p.sample = copy;
            p.sampleRate = rate;
            p.clipId = clipId;
            // A name the pad already has is kept unless it is empty or starts with "Pad ": "Snare"
            // survives a new sample, while "Pad 3" becomes "kick".
            if (p.name.isEmpty() || p.name.startsWith ("Pad "))
                p.name = name.isNotEmpty() ? name : "Pad " + juce::String (pad + 1);
        });
    savePadSample (pad);
    saveRackJson();
    selectPad (pad);
}

namespace
{
// Reads a sound file for a pad (a minute at most) as the import reads it.
SharedAudioBuffer readPadFile (const juce::File& file, double& rate, juce::String& error)
{
    auto read = readSoundFile (file, 60.0);
    if (read.audio == nullptr)
    {
        error = read.tooLong ? juce::String ("That sample is longer than a minute.")
                             : refusedFileSentence (file.getFileName(), read.refusal);
        return {};
    }
    rate = read.sampleRate;
    return read.audio;
}
} // namespace

// With a work pool, true means only that the read was started: a file that does not decode is
// reported later by padFileRead through the status line. Without a pool the file is read before
// the return, and a failure comes back as false with the error text.
bool DrumRack::loadPadFromFile (int pad, const juce::String& path, juce::String& error)
{
    if (pad < 0 || pad >= padCount)
        return false;
    error = {};
    // juce::File wants an absolute path, so other text gives an empty File, which fails the
    // existence test below.
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (formatManager == nullptr || path.isEmpty() || !file.existsAsFile())
    {
        error = "Drop a sound file on a pad.";
        return false;
    }
    // The number this load has to match when it comes back. A newer load or sample on the pad
    // raises the count, so if loads 4 and 5 overlap only 5 lands, whichever finishes first.
    const auto load = ++padLoads[(size_t)pad];
    const auto name = file.getFileNameWithoutExtension();
    if (workPool == nullptr)
    {
        double rate = 0.0;
        auto buffer = readPadFile (file, rate, error);
        if (buffer == nullptr)
            return false;
        padFileRead (pad, load, name, std::move (buffer), rate, {});
        return true;
    }
    // Decoded on the work pool; the pad takes it back on the message thread, unless the pad has
    // been given another sound since.
    struct Read
    {
        SharedAudioBuffer buffer;
        double rate = 0.0;
        juce::String error;
    };
    // Shared by both steps: the pool fills it, and runOnPool queues the second step only after the
    // first is over, so they do not touch it at once. The second step is dropped if the rack has
    // gone, which is why it may capture this.
    auto read = std::make_shared<Read>();
    runOnPool (
        workPool, [read, file] { read->buffer = readPadFile (file, read->rate, read->error); },
        [this, pad, load, name, read]
        { padFileRead (pad, load, name, std::move (read->buffer), read->rate, read->error); });
    return true;
}

void DrumRack::padFileRead (int pad, uint32_t load, const juce::String& name, SharedAudioBuffer buffer, double rate,
                            const juce::String& error, const juce::String& clipId)
{
    // Checked before the buffer, so a load that was overtaken stays silent even when it failed.
    if (load != padLoads[(size_t)pad])
    {
        releaseLater (std::move (buffer)); // a later load won
        return;
    }
    if (buffer == nullptr)
    {
        status (error.isNotEmpty() ? error : juce::String ("That sample could not be read."), StatusKind::failure);
        return;
    }
    beginChange();
    // Set before setPadSample, which would keep a name the pad already had: loading "kick" onto a
    // pad called "Snare" renames it.
    pads[(size_t)pad].name = name;
    setPadSample (pad, std::move (buffer), rate, name, clipId);
    endChange();
}

void DrumRack::clearPad (int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    // The pad must be empty before savePadSample looks at it, as a null sample is what makes that
    // delete the file.
    applyChange ([&] { storeSound (pad, emptySound()); });
    savePadSample (pad); // deletes the file
    saveRackJson();
    selectPad (pad);
}

void DrumRack::loadPadFromClip (int pad, SharedAudioBuffer sound, int start, int count, double rate,
                                const juce::String& name, const juce::String& clipId)
{
    // Comparing count with what is left after start avoids adding the two, which could overflow:
    // of 1000 frames from 900 on, 200 is refused because only 100 are left.
    if (pad < 0 || pad >= padCount || sound == nullptr || sound->getNumChannels() < 1 || rate < 1000.0 || start < 0 ||
        count < 1 || count > sound->getNumSamples() - start)
        return;
    const auto load = ++padLoads[(size_t)pad];
    // The part is cut on the pool; the pad is named after what it plays now, as a dropped file names it.
    auto part = std::make_shared<SharedAudioBuffer>();
    runOnPool (
        workPool,
        [part, sound = std::move (sound), start, count]() mutable
        {
            *part = sharedSampleRange (sound, start, count);
            sound.reset(); // the clip may have gone meanwhile: its sound is freed here, not there
        },
        [this, pad, load, name, clipId, part, rate]
        { padFileRead (pad, load, name, std::move (*part), rate, "That sample could not be read.", clipId); });
}

void DrumRack::putSlicesOnPads (const std::vector<PadSlice>& slices, double rate)
{
    if (slices.empty() || rate < 1000.0)
        return;
    // When emptyAllPads finds samples it drops the old names too, so setPadSample can name each
    // pad after its slice. Slices past the last pad are ignored. Each setPadSample selects its
    // pad, which leaves the last one filled selected.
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
            for (int i = 0; i < padCount; ++i)
                storeSound (i, emptySound());
        });
    for (int i = 0; i < padCount; ++i)
        savePadSample (i); // deletes the files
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
    // A sample never changes once on a pad: the pad it moves to shares it (and its copy at the
    // output rate), so a minute of sound is not copied here.
    const auto& source = pads[(size_t)from];
    const auto playback = source.playback, playbackSource = source.playbackSource;
    const auto playbackRate = source.playbackRate;
    applyChange (
        [&]
        {
            // The target's old sound is overwritten, not swapped back. The playback copy goes on
            // after storeSound and still counts as current if it was, because playbackSource is
            // compared with the very sample the target now shares.
            storeSound (to, moved);
            storeSound (from, emptySound());
            auto& target = pads[(size_t)to];
            target.playback = playback;
            target.playbackSource = playbackSource;
            target.playbackRate = playbackRate;
        });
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
    for (int i = 0; i < padCount; ++i)
    {
        auto& p = pads[(size_t)i];
        if (p.sample == nullptr)
            continue;
        // A pad that knows its clip is matched by that id alone; the name decides only for a pad
        // without one. A pad with another clip's id is therefore left out even when the names
        // agree.
        if (p.clipId.isNotEmpty() ? p.clipId == clipId : (clipName.isNotEmpty() && p.name == clipName))
            matching.push_back (i);
    }
    if (matching.empty())
        return false;
    applyChange (
        [&]
        {
            for (int i : matching)
            {
                // Starts from the defaults and takes back the sample, its rate, name and clip, so
                // only the sound settings are reset. With the sample unchanged, the pad's file
                // needs no new write.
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

// Takes only the sound settings from s, each limited to its range; its sample, name and clip id
// are ignored. That is why resetPadSound can pass an empty sound and the pad still keeps its
// sample.
void DrumRack::setPadSound (int pad, const DrumPadSound& s)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            auto& p = pads[(size_t)pad];
            p.volume = juce::jlimit (0.0f, 1.0f, s.volume);
            p.pitch = juce::jlimit (-24, 24, s.pitch);
            p.fine = juce::jlimit (-100.0f, 100.0f, s.fine);
            // Start before length, as the length is cut to what the new start leaves: start 0.8
            // with length 0.5 gives 0.2.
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
    applyChange ([&] { pads[(size_t)pad].volume = juce::jlimit (0.0f, 1.0f, volume); });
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
            pads[(size_t)pad].regionStart = start;
            pads[(size_t)pad].length = length;
        });
    saveRackJson();
    if (onPadRegionChanged)
        onPadRegionChanged();
}

// Shared by the setters below, which name the field by a member pointer and give its range. With
// compare on, a move of less than 0.00001 leaves the stored value alone; the save is asked for
// either way.
void DrumRack::setPadField (int pad, float DrumPadSound::*field, float value, float lo, float hi, bool compare)
{
    if (pad < 0 || pad >= padCount)
        return;
    value = juce::jlimit (lo, hi, value);
    applyChange (
        [&]
        {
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
    applyChange ([&] { pads[(size_t)pad].pitch = juce::jlimit (-24, 24, semitones); });
    saveRackJson();
}

void DrumRack::setPadLength (int pad, float length)
{
    if (pad < 0 || pad >= padCount)
        return;
    applyChange (
        [&]
        {
            auto& p = pads[(size_t)pad];
            // Cuts the length to the room after the current start and leaves the start where it
            // is, so at start 0.9 a length of 0.5 becomes 0.1.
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
    applyChange ([&] { pads[(size_t)pad].mono = mono; });
    saveRackJson();
}

void DrumRack::setPadAttackRelease (int pad, float attack, float release)
{
    if (pad < 0 || pad >= padCount)
        return;
    // Each setter asks for a save of its own. While changeDepth is above zero saveRackJson only
    // notes the request, so the pair need not write the file twice.
    beginChange();
    setPadAttack (pad, attack);
    setPadRelease (pad, release);
    endChange();
    if (view != nullptr)
        view->showEditTarget();
}

// ---- MIDI pad notes ----

int DrumRack::padForMidiNote (int note, int base, bool defaultMap) const noexcept
{
    // A pad's own note comes first, and the lowest pad wins if two have the same one. The note
    // must be 0 or above: -1 would match a pad without a note.
    for (int p = 0; p < padCount; ++p)
        if (padNotes[(size_t)p].load() == note)
            return p;
    // The default map covers only pads without a note of their own. With base 36, note 38 gives
    // pad 2, unless pad 2 was given note 50, when the result is -1.
    if (defaultMap && note >= base && note < base + padCount && padNotes[(size_t)(note - base)].load() < 0)
        return note - base;
    return -1;
}

int DrumRack::getPadMidiNote (int pad) const noexcept
{
    return pad >= 0 && pad < padCount ? padNotes[(size_t)pad].load() : -1;
}

void DrumRack::setPadMidiNote (int pad, int note)
{
    if (pad < 0 || pad >= padCount)
        return;
    if (note < 0)
        padNotes[(size_t)pad].store (-1);
    else
    {
        // A note belongs to one pad: giving pad 2 the note 40 takes it from pad 5 if that had it.
        // The others are cleared before the store, so the note is not set on two pads in between.
        note = juce::jmin (note, 127);
        for (int p = 0; p < padCount; ++p)
            if (p != pad && padNotes[(size_t)p].load() == note)
                padNotes[(size_t)p].store (-1);
        padNotes[(size_t)pad].store (note);
    }
    if (onPadNotesChanged)
        onPadNotesChanged();
    refreshViews();
}

// Pad p takes item p, and an empty or missing item means no note: "36,,200" gives 36, none, 127
// and none for the rest. Unlike setPadMidiNote, this lets two pads have the same note and calls
// nobody back.
void DrumRack::setPadMidiNotesFromText (const juce::String& text)
{
    juce::StringArray items;
    items.addTokens (text, ",", {});
    for (int p = 0; p < padCount; ++p)
    {
        const auto item = p < items.size() ? items[p].trim() : juce::String();
        if (item.isEmpty())
            padNotes[(size_t)p].store (-1);
        else
            padNotes[(size_t)p].store (
                juce::jlimit (-1, 127, (int)juce::jlimit<juce::int64> (-1, 127, item.getLargeIntValue())));
    }
}

juce::String DrumRack::getPadMidiNotesText() const
{
    juce::StringArray items;
    for (auto& n : padNotes)
        items.add (juce::String (n.load()));
    return items.joinIntoString (",");
}

void DrumRack::setDrumVolume (float level) noexcept
{
    drumLevel = juce::jlimit (0.0f, 2.0f, level);
    player.setLevels (drumLevel, sequenceLevel);
}

void DrumRack::setSequenceVolume (float level) noexcept
{
    sequenceLevel = juce::jlimit (0.0f, 2.0f, level);
    player.setLevels (drumLevel, sequenceLevel);
}

// ---- Playback copies ----

void DrumRack::refreshPlaybackCopies()
{
    const double rate = player.getOutputRate();
    // One copy is made at a time: copyRunning stays set from the queueing until the result is back
    // on the message thread.
    if (rate < 1000.0 || copyRunning)
        return;
    for (int p = 0; p < padCount; ++p)
    {
        const auto& pad = pads[(size_t)p];
        if (pad.sample == nullptr || pad.sampleRate < 1000.0 || std::abs (pad.sampleRate - rate) < 0.5)
            continue;
        // A copy is current only for the very sample and rate it was made from, so a new sample or
        // a changed output rate leads to a new copy without the old one being cleared first.
        if (pad.playback != nullptr && pad.playbackSource == pad.sample && std::abs (pad.playbackRate - rate) < 0.5)
            continue;
        // A sample longer than 20 seconds gets no copy: at 44100 Hz that is more than 882000
        // frames.
        if (pad.sample->getNumSamples() > pad.sampleRate * 20.0)
            continue;
        const auto sample = pad.sample;
        const double sampleRate = pad.sampleRate;
        // The copy is made on the work pool and goes on the pad only while the pad still holds the
        // sample it was made from.
        if (workPool == nullptr)
        {
            installPlaybackCopy (p, sample, resampleShared (*sample, sampleRate, rate), rate);
            return; // one copy per tick
        }
        copyRunning = true;
        ++pendingJobs;
        std::weak_ptr<DrumRack*> rack = self;
        workPool->addJob (
            [rack, sample, sampleRate, rate, p]
            {
                auto copy = resampleShared (*sample, sampleRate, rate);
                juce::MessageManager::callAsync (
                    [rack, copy = std::move (copy), sample, rate, p]
                    {
                        auto alive = rack.lock();
                        if (alive == nullptr)
                            return;
                        auto& me = **alive;
                        me.copyRunning = false;
                        --me.pendingJobs;
                        me.installPlaybackCopy (p, sample, copy, rate);
                    });
            });
        return; // one copy at a time
    }
}

void DrumRack::installPlaybackCopy (int p, const SharedAudioBuffer& from, SharedAudioBuffer copy, double rate)
{
    auto& pad = pads[(size_t)p];
    if (pad.sample != from)
    {
        releaseLater (std::move (copy));
        return;
    }
    pad.playback = std::move (copy);
    pad.playbackSource = from;
    pad.playbackRate = rate;
    publish();
}

// False also covers pads that refreshPlaybackCopies passes over, such as one whose sample is
// already at the output rate.
bool DrumRack::hasPlaybackCopy (int pad) const
{
    if (pad < 0 || pad >= padCount)
        return false;
    auto& p = pads[(size_t)pad];
    return p.playback != nullptr && p.playbackSource == p.sample &&
           std::abs (p.playbackRate - player.getOutputRate()) < 0.5;
}
