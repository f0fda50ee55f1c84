/*
 * Connects the waveform strip to the clip list, the clip preview and the instruments, deciding
 * what the strip shows and turning its gestures into edits. A refresh picks one source in a fixed
 * order, a live capture before an instrument sample before the current clip, and records it in
 * shownKind, shownPad and shownBuffer, which the edit methods read to choose their target. During
 * a drag, clip edits are written quietly to the record while an undo bracket stays open. The
 * matching finish method commits the bracket and only then announces the change. Pad edits use
 * padChangeOpen in the same way. Slow overviews are built on a thread pool and return through the
 * message thread.
 */
#include "window/clips/strip-controls.h"

#include "app/pool-job.h"

#include "clips/clip-edit-values.h"
#include "clips/peak-bins.h"
#include "clips/waveform-overview.h"
#include "ui/accent-colours.h"
#include "ui/duration-text.h"
#include "ui/knob-hand.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int playheadAccent = 1; // "accentPlayhead"

// True when none of Shift, Alt, Ctrl and Command is held.
bool plainMods (const juce::ModifierKeys& m)
{
    return !(m.isShiftDown() || m.isAltDown() || m.isCtrlDown() || m.isCommandDown());
}

// The default wave chords until the hotkey table is wired: Ctrl + wheel zooms, the
// middle button pans.
bool zoomKeysHeld (const juce::ModifierKeys& m)
{
    return m.isCommandDown() && !m.isShiftDown() && !m.isAltDown();
}

// Callers use this to leave the undo bracket closed: edits still reach the record of a capturing
// clip, but make no undo step.
bool isCapturing (const ClipRecord& clip)
{
    return clip.state == ClipState::capturing;
}

} // namespace

StripControls::StripControls (ClipList& clips, SettingsAccess& settingsToUse, StatusSink& statusToUse, ModuleHost& host,
                              juce::TextEditor& cropStart, juce::TextEditor& cropEnd, Links linksToUse)
    : clipList (clips), settings (settingsToUse), status (statusToUse), links (std::move (linksToUse))
{
    auto panel = std::make_unique<WaveformStrip>();
    // The raw pointer is taken before the panel moves to the host, which owns the strip from then
    // on.
    strip = panel.get();
    wireStrip();
    // The setting is stored inverted, so trim mode is on when "trimOff" reads false.
    strip->setTrimMode (!settings.getBool ("trimOff"));
    strip->setDetailPool (links.overviewPool);
    host.installModulePanel (Module::wave, std::move (panel));

    // The crop times are typed in the transport row's two fields, the only pair there is.
    cropStartBox = &cropStart;
    cropEndBox = &cropEnd;
    for (const bool isStart : {true, false})
    {
        auto& box = isStart ? *cropStartBox : *cropEndBox;
        // Both fields stay disabled until refreshCropTimeBoxes finds a current clip with audio and
        // a sample rate.
        box.setEnabled (false);
        // Return applies the time and hands the keys back to the clip list, where Space plays.
        box.onReturnKey = [this, isStart]
        {
            // The time is applied before the keyboard moves away, while the field still holds the
            // typed text.
            setTimeField (isStart);
            if (links.giveKeysToClipList)
                links.giveKeysToClipList();
        };
        // Leaving a field applies its text as Return does, so a typed time is not lost by clicking
        // elsewhere.
        box.onFocusLost = [this, isStart] { setTimeField (isStart); };
    }

    displayRefresh = std::make_unique<juce::VBlankAttachment> (strip, [this] { updatePlayhead(); });
    // At this point the instrument functions have not been assigned, so this first pass can only
    // show a capture, the current clip or an empty strip.
    refreshWaveformStrip();
}

StripControls::~StripControls()
{
    // The refresh callback uses this object, so it stops before anything it reads is taken apart.
    displayRefresh.reset();
    // The two fields live longer than this object and their callbacks capture it, so they must be
    // emptied here.
    for (auto* box : {cropStartBox, cropEndBox})
    {
        box->onReturnKey = nullptr;
        box->onFocusLost = nullptr;
    }
    // The strip outlives this wiring (the module place owns it): its callbacks go first.
    auto& s = *strip;
    // Each callback that wireStrip sets with a captured this needs a matching line here, or the
    // strip would call into a destroyed object. accentColour may stay because it captures nothing.
    s.onTrimToggled = nullptr;
    s.onCropChanged = nullptr;
    s.onCropDragEnded = nullptr;
    s.onLoopToggled = nullptr;
    s.onMonoToggled = nullptr;
    s.onFadesChanged = nullptr;
    s.onFadeDragEnded = nullptr;
    s.onSeek = nullptr;
    s.mouseChordOf = nullptr;
    s.wheelZoomsWith = nullptr;
    s.onZoomStep = nullptr;
    s.onPan = nullptr;
    s.zoomCursorKind = nullptr;
    s.onContextMenu = nullptr;
    s.onMarkersChanged = nullptr;
}

void StripControls::wireStrip()
{
    auto& s = *strip;
    s.accentColour = [] { return Accents::get (playheadAccent); };
    s.grabbingCursor = KnobHand::closedHand();
    s.onTrimToggled = [this] (bool on) { setTrimOn (on); };
    s.onCropChanged = [this] (int start, int end) { setCropRange (start, end); };
    s.onCropDragEnded = [this] { finishCropDrag(); };
    s.onLoopToggled = [this] (bool on) { setLoopOn (on); };
    s.onMonoToggled = [this] (bool on) { setMonoOn (on); };
    s.onFadesChanged = [this] (int in, int out) { setStripFades (in, out); };
    s.onFadeDragEnded = [this] { finishFadeDrag(); };
    s.onSeek = [this] (int sample) { seekTo (sample); };
    s.mouseChordOf = [] (const juce::MouseEvent& e)
    { return e.mods.isMiddleButtonDown() && plainMods (e.mods) ? 3 : 0; };
    // Answers 0 for no zoom, 1 for a positive wheel delta and 2 for a negative one. With the zoom
    // keys held, 0.2 gives 1, -0.2 gives 2, and 0.005 is below the threshold and gives 0.
    s.wheelZoomsWith = [] (const juce::ModifierKeys& mods, float delta)
    {
        if (std::abs (delta) < 0.01f || !zoomKeysHeld (mods))
            return 0;
        return delta > 0.0f ? 1 : 2;
    };
    s.onZoomStep = [this] (int anchor, bool in) { zoomWaveform (anchor, in); };
    s.onPan = [this] (int delta) { panWaveform (delta); };
    s.zoomCursorKind = [] { return zoomKeysHeld (juce::ModifierKeys::getCurrentModifiers()) ? 3 : 0; };
    s.onContextMenu = [this]
    {
        if (links.showWindowMenu)
            links.showWindowMenu();
    };
    s.onMarkersChanged = [this] (std::vector<int> markers)
    {
        // Slices belong to the Sampler only, so markers moved while something else is shown are
        // ignored.
        if (shownKind != "sampler" || !instruments.setSlices)
            return;
        // Counted before the move, since the vector's contents are handed over on the next line.
        const auto count = markers.size();
        instruments.setSlices (std::move (markers));
        status.setStatus (juce::String ((int)count) + " slices. To Drums puts them on the pads.");
    };
}

void StripControls::clipsChanged()
{
    refreshWaveformStrip();
}

// Gives the current clip only while the strip really displays it and it has audio. shownKind holds
// a clip's id, or a word such as "sampler" or "beat", so an instrument view yields null and the
// clip edits that ask here do nothing.
const ClipRecord* StripControls::shownClip() const
{
    const auto* clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr || clip->id != shownKind || clipAudioLength (*clip) < 1)
        return nullptr;
    return clip;
}

bool StripControls::isPlayingPreviewOf (const ClipRecord& clip) const
{
    const auto& p = links.preview;
    // The preview functions may be unwired, so each is tested before it is called.
    return p.isPlaying && p.clipId && p.isPlaying() && p.clipId() == clip.id;
}

void StripControls::refreshWaveformStrip()
{
    // Its destructor runs after showCurrent has finished, whichever return that takes, so the loop
    // state is compared once the strip has its new content.
    const LoopReport report (*this);
    showCurrent();
}

void StripControls::reportLoopShown()
{
    const bool on = strip->isLoopOn();
    // exchange stores the new state while handing back the one last told, so listeners hear of
    // changes and not of each refresh.
    if (on == std::exchange (loopReported, on))
        return;
    if (onLoopShownChanged)
        onLoopShownChanged();
}

void StripControls::showCurrent()
{
    // A capture streaming in wins; of two, the one lower in the list.
    const ClipRecord* capture = nullptr;
    // The loop does not stop at a match, so a later capture replaces an earlier one. Captures
    // without peaks yet are passed over and the strip keeps its usual content.
    for (const auto& clip : clipList.getRecords())
        if (isCapturing (clip) && !clip.livePeaks.empty() &&
            (clip.id.startsWith ("rec-") || clip.id.startsWith ("play-") || clip.id.startsWith ("in-")))
            capture = &clip;
    if (capture != nullptr)
    {
        // A shown pad is forgotten, so the current clip follows when the capture ends.
        // samplerShown and beatShown are left alone, so those views come back. The empty shownKind
        // keeps edits off the current clip meanwhile.
        shownPad = -1;
        shownKind = {};
        strip->showLivePeaks (capture->livePeaks);
        refreshCropTimeBoxes();
        return;
    }

    // The flag alone is not enough: if the Sampler is not ready, the choice falls through to the
    // beat, then the pad, then the clip.
    if (samplerShown && instruments.isSamplerOnAndReady && instruments.isSamplerOnAndReady())
    {
        showSamplerInWaveform();
        return;
    }
    if (beatShown && instruments.isBeatWaveOn && instruments.isBeatWaveOn())
    {
        showLooperBeatInWaveform();
        return;
    }
    if (shownPad >= 0)
    {
        showPadInWaveform();
        return;
    }

    if (const auto* clip = std::as_const (clipList).getCurrent(); clip != nullptr && clipAudioLength (*clip) >= 1)
        showClip (clip->id);
    else
    {
        shownKind = {};
        strip->clear();
    }
    refreshCropTimeBoxes();
}

// The id must be in the clip list, because the result of the lookup is dereferenced without a
// test.
void StripControls::showClip (const juce::String& id)
{
    const auto& clip = *std::as_const (clipList).find (id);
    // An overview of any other size counts as missing. This comes before setContent so that,
    // without a pool, the points are already in the record when the strip reads them.
    if (clip.overview.size() != (size_t)waveformPointCount)
        makeClipOverview (clip.id, clip.audio);
    // The playhead is hidden unless this very clip is playing, in which case a refresh must not
    // make it jump.
    if (!isPlayingPreviewOf (clip))
        strip->setPlayheadPosition (-1.0f, false);

    // Compared before shownKind is overwritten, so that setContent can be told whether this is a
    // refresh of the same clip or a switch to another.
    const bool sameClip = shownKind == clip.id;
    shownKind = clip.id;
    // With no instrument buffer, wholeOverview and updateZoomedWaveform take their data from the
    // clip.
    shownBuffer = nullptr;
    strip->setAudio (clip.audio);
    strip->setContent (clip.overview, clipAudioLength (clip), clipSelectionStart (clip), clipSelectionEnd (clip),
                       clip.loop, clipSelectionLabel (clip), sameClip, true);
    strip->setFades (clip.fadeIn, clip.fadeOut);
    showMonoBox (panMonoWidthView (&clip, -1, false, false, false));
    // The overview covers the whole sound, so a zoomed strip needs peaks computed for its visible
    // part as well.
    if (strip->isZoomed())
        updateZoomedWaveform();
}

void StripControls::showMonoBox (const PanMonoWidthView& view)
{
    auto& box = strip->getMonoToggle();
    // Set without notification, because showing a stored state is not an edit by the user.
    box.setToggleState (view.monoTicked, juce::dontSendNotification);
    box.setEnabled (view.monoEnabled);
}

void StripControls::makeClipOverview (const juce::String& id, const SharedAudioBuffer& sound)
{
    // The overview is a cache of the clip's sound: kept in the record, nobody told.
    const auto keep = [this, id, sound] (std::vector<float> points)
    {
        clipList.update (
            id,
            [&] (ClipRecord& c)
            {
                // The sound is compared again at the moment of writing, so points of a replaced
                // sound never land in the record.
                if (c.audio == sound && c.overview.size() != (size_t)waveformPointCount)
                    c.overview = std::move (points);
            },
            ClipList::Change::quiet);
    };
    if (sound == nullptr)
        return;
    if (links.overviewPool == nullptr)
    {
        keep (makeWaveformPoints (*sound));
        return;
    }
    // insert reports false when this clip's overview is already on its way, so repeated refreshes
    // do not queue the same walk again.
    if (!clipOverviewsComing.insert (id).second)
        return;

    // A long sound's walk holds the window for tens of milliseconds (a 10-minute import, 70 ms):
    // the strip shows the clip without it until it comes.
    const std::weak_ptr<StripControls*> weakSelf = self;
    // The job holds the sound strongly, so the samples outlive the walk even if the clip is
    // deleted. It reaches this object only through the weak handle, which expires with it.
    addPoolJob (*links.overviewPool,
                [weakSelf, id, sound]
                {
                    auto points = std::make_shared<std::vector<float>> (makeWaveformPoints (*sound));
                    // The message carries a weak reference, so waiting in the queue does not keep
                    // a discarded sound in memory.
                    const std::weak_ptr<juce::AudioBuffer<float>> of = sound;
                    // The clip list and the strip belong to the message thread, so the result is
                    // handed over there instead of being written from the pool.
                    juce::MessageManager::callAsync (
                        [weakSelf, id, of, points]
                        {
                            const auto alive = weakSelf.lock();
                            if (alive == nullptr)
                                return;
                            auto& controls = **alive;
                            // Cleared before the checks below, so that a result thrown away does
                            // not block a later attempt for this clip.
                            controls.clipOverviewsComing.erase (id);
                            const auto buffer = of.lock();
                            const auto* clip = std::as_const (controls.clipList).find (id);
                            // The clip may have been removed or given another sound during the
                            // walk, and then these points describe nothing that is shown.
                            if (buffer == nullptr || clip == nullptr || clip->audio != buffer)
                                return;
                            controls.clipList.update (
                                id,
                                [&] (ClipRecord& c)
                                {
                                    if (c.overview.size() != (size_t)waveformPointCount)
                                        c.overview = std::move (*points);
                                },
                                ClipList::Change::quiet);
                            // The user may have moved on to another clip; the points are kept in
                            // the record all the same.
                            if (controls.shownKind == id)
                                controls.refreshWaveformStrip();
                        });
                });
}

// Takes one step of a crop drag, in samples, and sends it to the Sampler, the shown pad or the
// shown clip. Many steps may arrive before finishCropDrag closes the gesture.
void StripControls::setCropRange (int start, int end)
{
    if (shownKind == "beat") // display only
        return;
    if (samplerShown && shownKind == "sampler" && shownBuffer != nullptr)
    {
        float f = 0.0f, e = 1.0f;
        StripPads::samplerFractionsFromCrop (start, end, shownBuffer->getNumSamples(), f, e);
        if (instruments.setSamplerStartEnd)
            instruments.setSamplerStartEnd (f, e);
        // The dragged fractions are also kept here for the length of the drag; finishCropDrag
        // resets the start.
        samplerStart = f;
        samplerEnd = e;
        return;
    }
    if (shownPad >= 0)
    {
        if (padSampleCount <= 0 || shownPad > 15)
            return;
        // The first step opens the change and later ones find it open, so a whole drag lies within
        // one change that the finish method ends.
        if (!padChangeOpen && instruments.beginChange)
        {
            instruments.beginChange();
            padChangeOpen = true;
        }
        const auto region = StripPads::regionFromCrop (start, end, padSampleCount);
        if (instruments.applyPadRegion)
            instruments.applyPadRegion (shownPad, region.start, region.length);
        if (instruments.saveRackJson)
            instruments.saveRackJson();
        if (instruments.showTarget)
            instruments.showTarget();
        return;
    }

    auto* clip = shownClip();
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (clip == nullptr || !(clip->sampleRate > 0.0))
        return;
    // The bracket must open before the update below, while the record still holds the values to
    // return to.
    continueGestureOn (*clip);
    // A step of the drag: finishCropDrag ends it as one undo step.
    clipList.update (
        clip->id, [start, end] (ClipRecord& c) { StripEdits::applyCrop (c, start, end); }, ClipList::Change::quiet);
    // Reads the record again rather than using the dragged values, so the strip shows what
    // applyCrop really stored. This relies on update changing the record in place.
    strip->setCropDirect (clip->cropStart, clip->cropEnd, clipSelectionLabel (*clip));
    refreshCropTimeBoxes();
}

void StripControls::finishCropDrag()
{
    if (samplerShown && shownKind == "sampler")
    {
        samplerStart = -1.0f;
        showSamplerInWaveform();
        StripSamplerView view;
        if (instruments.readSampler && instruments.readSampler (view))
            status.setStatus (
                "Sampler start " + juce::String (juce::roundToInt (view.startFraction * 100.0f)) + "%, end " +
                juce::String (juce::roundToInt (juce::jlimit (0.001f, 1.0f, view.endFraction) * 100.0f)) + "%.");
        return;
    }
    // Each step already applied its region to the pad, so the end of the drag only has to close
    // the change.
    if (padChangeOpen)
    {
        padChangeOpen = false;
        if (instruments.endChange)
            instruments.endChange();
        return;
    }
    auto* clip = shownClip();
    if (clip == nullptr)
    {
        // The clip of the gesture is no longer shown, so the open bracket is discarded without an
        // undo record.
        bracket.drop();
        return;
    }
    const auto label = clipSelectionLabel (*clip);
    // The label, id and playing state are copied first, so nothing after the commit depends on the
    // pointer into the list.
    const auto id = clip->id;
    const bool replay = isPlayingPreviewOf (*clip);
    bracket.commit (clipList);
    if (links.analyzeClip)
        links.analyzeClip (id);
    // Announced only now: the steps of the drag were quiet, so this is where the list's listeners
    // learn of the new crop.
    clipList.changed (true);
    status.setStatus (label);
    // Playback restarts only if this clip was sounding when the drag ended; a silent clip stays
    // silent.
    if (replay && links.preview.playFromStart)
        links.preview.playFromStart (id);
}

// Takes one step of a fade drag, with lengths in samples. Pads store them as seconds of attack and
// release, clips as samples in the record. The Sampler and the beat have no fades here.
void StripControls::setStripFades (int fadeIn, int fadeOut)
{
    if (shownKind == "sampler" || shownKind == "beat")
        return;
    fadeIn = std::max (fadeIn, 0);
    fadeOut = std::max (fadeOut, 0);
    if (shownPad >= 0 && padSampleRate >= 1000.0)
    {
        if (!padChangeOpen && instruments.beginChange)
        {
            instruments.beginChange();
            padChangeOpen = true;
        }
        if (instruments.beginChange)
            instruments.beginChange();
        // Samples become seconds at the pad's own rate: 441 samples at 44100 Hz give an attack of
        // 0.01 s.
        if (instruments.setPadAttack)
            instruments.setPadAttack (shownPad, (float)(fadeIn / padSampleRate));
        if (instruments.setPadRelease)
            instruments.setPadRelease (shownPad, (float)(fadeOut / padSampleRate));
        if (instruments.endChange)
            instruments.endChange();
        if (instruments.showTarget)
            instruments.showTarget();
        return;
    }
    auto* clip = shownClip();
    if (clip == nullptr)
        return;
    continueGestureOn (*clip);
    clipList.update (
        clip->id, [fadeIn, fadeOut] (ClipRecord& c) { StripEdits::applyFades (c, fadeIn, fadeOut); },
        ClipList::Change::quiet);
    // A running preview picks up the fades at each step of the drag, without being restarted.
    if (isPlayingPreviewOf (*clip) && links.preview.republish)
        links.preview.republish();
}

// Closes what setStripFades opened. Unlike a crop, a fade needs neither a new analysis nor a
// restart of the preview.
void StripControls::finishFadeDrag()
{
    if (padChangeOpen)
    {
        padChangeOpen = false;
        if (instruments.endChange)
            instruments.endChange();
        return;
    }
    if (shownClip() == nullptr)
    {
        bracket.drop();
        return;
    }
    bracket.commit (clipList);
    clipList.changed (true);
}

void StripControls::setLoopOn (bool on)
{
    // Reports on leaving, so each return below is covered without a call of its own.
    const LoopReport report (*this);
    if (samplerShown && shownKind == "sampler")
    {
        if (instruments.setLoop)
            instruments.setLoop (on);
        return;
    }
    if (shownPad >= 0)
    {
        // The choice is remembered here for the pad. The instrument is told at once only if the
        // pad is sounding, which a play position of 0 or more shows.
        padLoop = on;
        const int n = shownPad + 1;
        if (on)
        {
            if (instruments.getPadPlayPosition && instruments.getPadPlayPosition (shownPad) >= 0.0)
            {
                padLooping = true;
                playingPad = shownPad;
                if (instruments.setPadLooping)
                    instruments.setPadLooping (shownPad, true);
            }
            status.setStatus ("Looping pad " + juce::String (n) + ": Play repeats it until Stop.");
        }
        else
        {
            // Stops the pad that is looping, which need not be the one now shown.
            if (padLooping && instruments.setPadLooping)
                instruments.setPadLooping (playingPad, false);
            padLooping = false;
            status.setStatus ("Pad " + juce::String (n) + " plays once.");
        }
        return;
    }
    const auto* clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr)
        return;
    editOnce (*clip, [on] (ClipRecord& c) { StripEdits::applyLoop (c, on); });
    if (isPlayingPreviewOf (*clip) && links.preview.setLoop)
        links.preview.setLoop (on);
    clipList.changed (true);
    status.setStatus (on ? "Looping the cropped section." : "The cropped section plays once.");
}

// Sets the box without notification and calls setLoopOn itself, so the change is handled once.
// Switching on answers with the state the strip really reached.
bool StripControls::toggleLoop()
{
    auto& box = strip->getLoopToggle();
    if (strip->isLoopOn())
    {
        box.setToggleState (false, juce::dontSendNotification);
        setLoopOn (false);
        return true;
    }
    box.setToggleState (true, juce::dontSendNotification);
    if (!strip->doesLoopApply())
        return false;
    setLoopOn (true);
    return strip->isLoopOn();
}

void StripControls::setMonoOn (bool on)
{
    if (shownPad >= 0 && !samplerShown && !beatShown)
    {
        StripPadView pad;
        if (!instruments.readPad || !instruments.readPad (shownPad, pad))
            return;
        // The stored value is compared first, so choosing the same setting again opens no change
        // and saves nothing, though the status line still answers.
        if (pad.mono != on && instruments.setPadMono)
        {
            if (instruments.beginChange)
                instruments.beginChange();
            instruments.setPadMono (shownPad, on);
            if (instruments.endChange)
                instruments.endChange();
            if (instruments.saveRackJson)
                instruments.saveRackJson();
        }
        const auto n = juce::String (shownPad + 1);
        status.setStatus (on ? "Pad " + n + " plays in mono." : "Pad " + n + " plays as it was recorded.");
        return;
    }
    const auto* clip = shownClip();
    // An unchanged value stops here, which avoids an undo step that would do nothing.
    if (clip == nullptr || clip->mono == on || samplerShown || beatShown)
        return;
    editOnce (*clip, [on] (ClipRecord& c) { c.mono = on; });
    clipList.changed (true);
}

void StripControls::setTrimOn (bool on)
{
    settings.setBool ("trimOff", !on);
    strip->setTrimMode (on);
    status.setStatus (on ? "Trim: drag the edges to change where a clip starts and ends."
                         : "Trim off: the edges stay where they are.");
}

void StripControls::seekTo (int sample)
{
    // The preview clamps the sample to the played section, or cues the clip there.
    if (shownClip() != nullptr && links.preview.jumpTo)
        links.preview.jumpTo (sample);
}

std::vector<float> StripControls::wholeOverview()
{
    // An instrument sample takes precedence over the clip. Its overview may still be in the
    // making, and then the result is empty.
    if (shownBuffer != nullptr)
    {
        const auto* overview = sampleOverview (shownBuffer);
        return overview != nullptr ? *overview : std::vector<float>();
    }
    if (const auto* clip = shownClip())
        return clip->overview;
    return {};
}

void StripControls::zoomWaveform (int anchorSample, bool zoomIn)
{
    const int total = strip->getTotalLength();
    const auto view = StripZoom::zoomStep (total, strip->getVisibleStart(), strip->getVisibleLength(), anchorSample,
                                           zoomIn, strip->getWidth());
    if (!view.changed)
        return;
    // Once the view covers the whole sound, the stored overview serves and no samples need to be
    // walked.
    if (view.length >= total)
    {
        strip->setVisibleRange (0, total);
        strip->setZoomPeaks (wholeOverview());
        status.setStatus ("The whole wave is visible.");
        return;
    }
    // The range is set first, because updateZoomedWaveform reads the visible part back from the
    // strip.
    strip->setVisibleRange (view.start, view.length);
    updateZoomedWaveform();
    status.setStatus (zoomIn ? "Zoomed in." : "Zoomed out.");
}

void StripControls::panWaveform (int deltaSamples)
{
    const auto view =
        StripZoom::pan (strip->getTotalLength(), strip->getVisibleStart(), strip->getVisibleLength(), deltaSamples);
    if (!view.changed)
        return;
    strip->setVisibleRange (view.start, view.length);
    updateZoomedWaveform();
}

void StripControls::followPlayheadInZoom (int sample)
{
    // The view holds still during a drag, or the wave would slide away under the pointer.
    if (!strip->isZoomed() || strip->isDragging())
        return;
    const auto view = StripZoom::follow (strip->getTotalLength(), strip->getVisibleStart(), strip->getVisibleLength(),
                                         sample, strip->getWidth());
    if (!view.changed)
        return;
    strip->setVisibleRange (view.start, view.length);
    updateZoomedWaveform();
}

void StripControls::updateZoomedWaveform()
{
    if (!strip->isZoomed())
        return;
    const juce::AudioBuffer<float>* audio = shownBuffer.get();
    if (audio == nullptr)
        if (const auto* clip = shownClip())
            audio = clip->audio.get();
    if (audio == nullptr)
        return;
    const int length = strip->getVisibleLength();
    // Keeps the first sample inside the sound: with a length of 48000, a start of 50000 becomes
    // 47999. An empty sound gives 0 instead of a negative limit.
    const int first = juce::jlimit (0, std::max (strip->getTotalLength() - 1, 0), strip->getVisibleStart());
    // One peak is computed for each bar that fits the strip's width, directly from the samples, so
    // detail grows as the visible part shrinks.
    strip->setZoomPeaks (peakBins (*audio, first, first + length, StripZoom::barCount (strip->getWidth(), length)));
}

void StripControls::refreshCropTimeBoxes()
{
    // Set while the fields are being written, so that a callback set off by the writing cannot
    // start another round.
    if (boxesUpdating)
        return;
    const auto* clip = std::as_const (clipList).getCurrent();
    // The fields show the current clip whatever the strip displays. Without audio or a sample rate
    // no time can be worked out, so such a clip counts as none.
    if (clip != nullptr && (clipAudioLength (*clip) < 1 || !(clip->sampleRate > 0.0)))
        clip = nullptr;
    const auto id = clip != nullptr ? clip->id : juce::String();

    boxesUpdating = true;
    for (auto* box : {cropStartBox, cropEndBox})
    {
        // A field with the keyboard keeps its half-typed text as long as the clip is the same; a
        // switch of clip overwrites it.
        const bool typing = id == boxesClipId && (box->hasKeyboardFocus (true));
        if (typing)
            continue;
        if (clip == nullptr)
            box->setText ({}, juce::dontSendNotification);
        else
        {
            const int frames = box == cropStartBox ? clipSelectionStart (*clip) : clipSelectionEnd (*clip);
            // Samples are shown as seconds with two decimals: 66150 at 44100 Hz reads 1.50.
            box->setText (juce::String ((double)frames / clip->sampleRate, 2), juce::dontSendNotification);
        }
    }
    boxesUpdating = false;
    // Stored after the loop, which compares against the previous clip's id. setTimeField later
    // uses it to find the clip the text belongs to.
    boxesClipId = id;
    cropStartBox->setEnabled (clip != nullptr);
    cropEndBox->setEnabled (clip != nullptr);
}

void StripControls::setTimeField (bool isStart)
{
    if (boxesUpdating)
        return;
    // Selecting another clip can be what takes the focus away, so the time goes to the clip the
    // fields were filled for. The current clip is used only if that one is gone.
    const auto* clip = std::as_const (clipList).find (boxesClipId);
    if (clip == nullptr)
        clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr || clip->audio == nullptr || !(clip->sampleRate > 0.0))
    {
        refreshCropTimeBoxes();
        return;
    }
    double seconds = 0.0;
    if (!parseDurationText ((isStart ? *cropStartBox : *cropEndBox).getText(), seconds))
    {
        refreshCropTimeBoxes();
        status.setStatus ("Type a time, such as 1.25 or 1:30.", StatusKind::failure);
        return;
    }
    const int length = clipAudioLength (*clip);
    // At 48000 Hz, 1.25 seconds become sample 60000; in a clip of 50000 samples this is held at
    // 50000.
    const int sample = (int)juce::jlimit (0.0, (double)length, std::round (seconds * clip->sampleRate));
    const int oldStart = clipSelectionStart (*clip), oldEnd = clipSelectionEnd (*clip);
    const int start = isStart ? sample : oldStart;
    const int end = isStart ? oldEnd : sample;
    // An empty or reversed section is refused before anything is written, so the record keeps its
    // old crop.
    if (start >= end)
    {
        refreshCropTimeBoxes();
        status.setStatus ("The end stays after the start.", StatusKind::failure);
        return;
    }

    // A drag still open on another clip becomes its own undo step first and does not mix with the
    // typed time.
    if (bracket.isOpen() && !bracket.isOpenFor (clip->id))
        bracket.commit (clipList);
    if (!bracket.isOpen() && !isCapturing (*clip))
        bracket.begin (*clip);
    clipList.update (
        clip->id, [start, end] (ClipRecord& c) { StripEdits::applyCrop (c, start, end); }, ClipList::Change::quiet);
    // The strip may be showing a pad or another clip, whose edges must not move.
    if (shownKind == clip->id)
        strip->setCropDirect (clip->cropStart, clip->cropEnd, clipSelectionLabel (*clip));

    // Written directly, because refreshCropTimeBoxes would skip the field that still has the
    // keyboard after Return. Both then show the stored crop.
    boxesUpdating = true;
    cropStartBox->setText (juce::String ((double)clipSelectionStart (*clip) / clip->sampleRate, 2),
                           juce::dontSendNotification);
    cropEndBox->setText (juce::String ((double)clipSelectionEnd (*clip) / clip->sampleRate, 2),
                         juce::dontSendNotification);
    boxesUpdating = false;

    // The effective edges are compared, so a time that lands on the present ones closes the
    // bracket but causes no analysis and no announcement.
    const bool unchanged = clipSelectionStart (*clip) == oldStart && clipSelectionEnd (*clip) == oldEnd;
    const auto label = clipSelectionLabel (*clip);
    bracket.commit (clipList);
    if (unchanged)
        return;
    if (links.analyzeClip)
        links.analyzeClip (clip->id);
    clipList.changed (true);
    status.setStatus (label);
}

// A step of a drag on this clip: a gesture still open on another clip is recorded first.
void StripControls::continueGestureOn (const ClipRecord& clip)
{
    // No bracket is opened for a clip still capturing; the caller's update goes ahead without an
    // undo record.
    if (isCapturing (clip))
        return;
    if (bracket.isOpen() && !bracket.isOpenFor (clip.id))
        bracket.commit (clipList);
    // Only the first step begins the bracket, so undo returns to the state before the whole drag.
    if (!bracket.isOpen())
        bracket.begin (clip);
}

// A change that is one undo step of its own, after any gesture still open.
void StripControls::editOnce (const ClipRecord& clip, const std::function<void (ClipRecord&)>& change)
{
    if (bracket.isOpen())
        bracket.commit (clipList);
    if (!isCapturing (clip))
        bracket.begin (clip);
    const auto id = clip.id;
    // Stays quiet on purpose: the callers announce the change with changed(true) after the bracket
    // has been committed.
    clipList.update (id, change, ClipList::Change::quiet);
    bracket.commit (clipList);
}
