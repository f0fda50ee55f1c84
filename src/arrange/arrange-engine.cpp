/*
 * Applies edits to the arrangement model and passes the outcome to the store and the player. An
 * edit checks its input, changes the model and, when complete, goes through changed(), which saves
 * first and publishes after. Drags and knob turns come in many small steps, so they leave out the
 * save, or both, until the caller commits. The track tool methods leave the model work to free
 * functions of the same name and look at the result to decide whether there is anything to save.
 */
#include "arrange/arrange-engine.h"

#include "app/settings-store.h"
#include "arrange/armed-take.h"

#include <algorithm>
#include <cmath>

ArrangementEngine::ArrangementEngine (ClipLookup lookup) : clips (std::move (lookup))
{
    publish();
}

void ArrangementEngine::setStartValues (const std::array<float, numTracks>& volumes, bool loop)
{
    for (int t = 0; t < numTracks; ++t)
    {
        const float v = volumes[(size_t)t];
        // The finite test is needed because std::clamp hands a NaN back unchanged; such a volume
        // becomes 1.
        model.trackVolumes[(size_t)t] = std::isfinite (v) ? std::clamp (v, 0.0f, 1.9953f) : 1.0f;
    }
    model.arrangeLoop = loop;
    publish();
}

void ArrangementEngine::loadArrangement()
{
    readArrangeText (sessionGetString ("arrange"), model);
    publish();
}

void ArrangementEngine::saveArrangement() const
{
    store.save (model);
}

void ArrangementEngine::publish()
{
    publishArrangement (model, clips, player);
}

void ArrangementEngine::changed()
{
    saveArrangement();
    publish();
}

bool ArrangementEngine::flip (std::array<bool, numTracks>& flags, int track)
{
    if (!validTrack (track))
        return false;
    flags[(size_t)track] = !flags[(size_t)track];
    return true;
}

void ArrangementEngine::toggleTrackMute (int track)
{
    // An unknown track flips nothing, so nothing is saved or published either.
    if (flip (model.trackMute, track))
        changed();
}

void ArrangementEngine::toggleTrackSolo (int track)
{
    if (flip (model.trackSolo, track))
        changed();
}

void ArrangementEngine::toggleTrackMono (int track)
{
    if (flip (model.trackMono, track))
        changed();
}

void ArrangementEngine::toggleTrackArm (int track)
{
    if (flip (model.trackArm, track))
        saveArrangement();
}

bool ArrangementEngine::addRegion (const ArrangeRegion& region)
{
    if (!validTrack (region.track) || model.regionCount (region.track) >= maxRegionsPerTrack)
        return false;
    auto placed = region;
    // A negative or non-finite beat lands on 0, so the region is still added.
    placed.beat = std::isfinite (region.beat) ? std::max (0.0, region.beat) : 0.0;
    model.arrangeRegions.push_back (placed);
    changed();
    return true;
}

bool ArrangementEngine::removeRegion (const juce::String& id)
{
    const int i = model.findRegion (id);
    if (i < 0)
        return false;
    model.arrangeRegions.erase (model.arrangeRegions.begin() + i);
    changed();
    return true;
}

void ArrangementEngine::moveRegion (const juce::String& id, int track, double beat, bool commit)
{
    const int i = model.findRegion (id);
    if (i < 0)
        return;
    auto& r = model.arrangeRegions[(size_t)i];
    // Unlike addRegion, a track outside the range is pulled to the nearest one: 9 becomes 7, -1
    // becomes 0.
    r.track = std::clamp (track, 0, numTracks - 1);
    r.beat = std::isfinite (beat) ? std::max (0.0, beat) : 0.0;
    if (commit)
        changed();
}

void ArrangementEngine::setLoopRange (double from, double to, bool commit)
{
    // Choosing a range also switches the loop on, whatever the switch was before.
    model.arrangeLoop = true;
    model.loopFrom = std::isfinite (from) ? std::max (from, 0.0) : 0.0;
    // The end is held at or after the start, which must be set first: from 8 to 4 becomes the
    // empty range 8 to 8.
    model.loopTo = std::isfinite (to) ? std::max (to, model.loopFrom) : model.loopFrom;
    publish();
    if (commit)
    {
        sessionSetBool ("arrangeLoop", true);
        saveArrangement();
    }
}

void ArrangementEngine::setArrangeLoop (bool on, bool store)
{
    model.arrangeLoop = on;
    publish();
    if (store)
        sessionSetBool ("arrangeLoop", on);
}

void ArrangementEngine::setTrackVolume (int track, float volume, bool store)
{
    if (!validTrack (track))
        return;
    const float v = std::isfinite (volume) ? std::clamp (volume, 0.0f, 1.9953f) : 1.0f;
    model.trackVolumes[(size_t)track] = v;
    // The gains go to the player directly, so a moving fader needs no new snapshot.
    player.setTrackGains (model.trackVolumes.data());
    if (store)
        sessionSetDouble ("trackVolume" + juce::String (track), (double)v);
}

int ArrangementEngine::placeArmedRegions (const juce::String& clipId, const juce::String& name, double beat)
{
    // The leading :: is needed because the method's own name hides the free function.
    const int made = ::placeArmedRegions (model, clipId, name, beat);
    changed();
    return made;
}

juce::String ArrangementEngine::setTrackToolOn (ArrangeToolEditor& editor, int track, ChainDevice tool, bool on)
{
    auto text = ::setTrackToolOn (model, editor, track, tool, on);
    // An empty text means the track or tool was refused and the model is unchanged.
    if (text.isNotEmpty())
        changed();
    return text;
}

ToolClick ArrangementEngine::clickTrackTool (ArrangeToolEditor& editor, int track, ChainDevice tool,
                                             juce::String& status)
{
    const auto result = ::clickTrackTool (model, editor, track, tool, status);
    // When the click only opened a tool, just the editor state moved, so there is nothing to save
    // or publish.
    if (result == ToolClick::switched)
        changed();
    return result;
}

bool ArrangementEngine::setTrackToolValue (const ArrangeToolEditor& editor, int param, float value)
{
    if (!::setTrackToolValue (model, editor, param, value))
        return false;
    publish();
    return true;
}

bool ArrangementEngine::clickEqTypeButton (const ArrangeToolEditor& editor)
{
    if (!::clickEqTypeButton (model, editor))
        return false;
    changed();
    return true;
}

bool ArrangementEngine::clickToolModeButton (ArrangeToolEditor& editor, int index)
{
    if (!::clickToolModeButton (model, editor, index))
        return false;
    changed();
    return true;
}

bool ArrangementEngine::hasAudio (int track) const
{
    return arrangementHasAudio (model, clips, track);
}

void ArrangementEngine::play()
{
    // Publishing first lets playback start from the current model with its clips looked up afresh.
    publish();
    player.start();
}

bool ArrangementEngine::stop()
{
    return player.stop();
}

void ArrangementEngine::playFrom (double beat)
{
    // The position is set before the start, so playback does not begin at the old place.
    player.setPosition (beat);
    play();
}
