/*
 * Joins one DrumRack to the window by filling callbacks on both sides: the rack's own hooks, the
 * waveform strip's seams and the drum entry of the clip history. One edit panel serves pads and
 * clips, and padFocus decides which: a pad index while a pad holds the panel, -1 when the current
 * clip does. Bounces render on the rack's pool and report back through a weak token, so a result
 * that comes after destruction is dropped. The hooks are filled before the rack's JSON is loaded,
 * and the destructor empties them because they capture this.
 */
#include "window/drums/drum-controls.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "clips/clip-bounce.h"
#include "clips/clip-edit-values.h"
#include "engine/preview-controls.h"
#include "ui/icons.h"
#include "ui/module-place.h"
#include "window/clips/strip-controls.h"
#include "window/drums/drum-panels.h"

#include <map>

DrumControls::DrumControls (DrumRack& rackToUse, MidiRouting& routingToUse, ClipList& clips,
                            PreviewControls& previewToUse, const TempoModel& tempoToUse, SettingsAccess& settingsToUse,
                            StatusSink& statusToUse, ModuleHost& host, StripInstrumentSeams& strip, StartValues start,
                            Links linksToUse)
    : rack (rackToUse), routing (routingToUse), clipList (clips), preview (previewToUse), tempo (tempoToUse),
      settings (settingsToUse), status (statusToUse), seams (strip), links (std::move (linksToUse))
{
    registerAudioFormats (formats);
    rack.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getSequencerGrid(), false);
    // The rack is given the address of a member of this object, which is why the destructor passes
    // nullptr before formats is destroyed.
    rack.setFormatManager (&formats);
    rack.setDataFolder (getLibraryFolder().getChildFile ("drum-rack"));

    // Before loadRackJson, so a hook the load calls already has its handler.
    wireRack();
    rack.loadRackJson();
    // Applied after the JSON, so the text in the settings has the last word on the pad notes.
    // onPadNotesChanged writes the same key.
    rack.setPadMidiNotesFromText (settings.getString ("midiPadNotes"));
    rack.setDrumVolume (start.drumVolume);
    rack.setSequenceVolume (start.sequenceVolume);
    views.setHeadphonesIcon (lightToolIcon ("headphones.svg"));
    views.setPencilIcon (lightToolIcon ("pencil.svg"));
    views.setPencilCursor (lightToolIcon ("pencil.svg"));

    wireStrip();
    wireHistory();
    wireEditPanel();

    // The host owns the ModulePlace wrappers, while the panels inside them stay members of views
    // and so live no longer than this object.
    host.installModulePanel (Module::drums, std::make_unique<ModulePlace> (views.getRackPanel()));
    host.installModulePanel (
        Module::seq, std::make_unique<ModulePlace> (views.getSeqPanel(), &views.getSeqPanel().getPositionLabel()));
    host.installModulePanel (Module::edit, std::make_unique<ModulePlace> (views.getEditPanel()));
}

// Takes back what the wire methods handed out, while the members those lambdas use still exist.
// The token self goes after this body, with the members, and from then on a pending bounce can no
// longer lock it.
DrumControls::~DrumControls()
{
    clipList.removeListener (this);
    rack.clearCallbacks();
    rack.setFormatManager (nullptr);

    auto& history = clipList.getHistory();
    // Assigning an empty entry drops both snapshot lambdas at once; they capture this.
    history.drumRack = {};

    seams.readPad = nullptr;
    seams.beginChange = nullptr;
    seams.endChange = nullptr;
    seams.applyPadRegion = nullptr;
    seams.setPadAttack = nullptr;
    seams.setPadRelease = nullptr;
    seams.setPadMono = nullptr;
    seams.getPadPlayPosition = nullptr;
    seams.triggerPad = nullptr;
    seams.setPadLooping = nullptr;
    seams.stopPad = nullptr;
    seams.saveRackJson = nullptr;
    seams.showTarget = nullptr;
}

void DrumControls::meterOrGridChanged()
{
    rack.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getSequencerGrid(), true);
}

// The links may be empty, so they are tested at the moment of the call and not here. A hook added
// to the rack needs no line of its own in the destructor as long as clearCallbacks covers it.
void DrumControls::wireRack()
{
    rack.onStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    rack.onGridChosen = [this] (int grid)
    {
        // The chosen grid is not written to the rack here. It goes out through the link, and the
        // rack takes its grid from the tempo model in meterOrGridChanged.
        if (!DrumRack::gridFits (grid, tempo.getBeats(), tempo.getUnit()))
        {
            status.setStatus ("That grid does not fit the time signature.", StatusKind::failure);
            return;
        }
        if (links.setSequencerGrid)
            links.setSequencerGrid (grid);
    };
    rack.onBounce = [this] (int choice) { bounce (choice); };
    rack.onPadSelected = [this] (int pad) { showPad (pad); };
    rack.onEditPad = [this] (int pad)
    {
        if (links.showEditPanel)
            links.showEditPanel();
        // After the pad's clip is highlighted, which hands the panel back to a clip.
        showPad (pad);
        // Set last, because showPad can select the pad's clip and a clip choice puts padFocus back
        // to -1. The clamp keeps an odd index from reading as "no pad".
        padFocus = juce::jlimit (0, DrumRack::padCount - 1, pad);
        syncEditViews();
    };
    rack.onPadRegionChanged = [this]
    {
        if (links.padRegionChanged)
            links.padRegionChanged();
    };
    rack.onLearnPadNote = [this] (int pad)
    {
        if (links.learnPadNote)
            links.learnPadNote (pad);
    };
    rack.onPadNotesChanged = [this]
    {
        // One text goes to two places: the routing uses it now, and the settings keep it for the
        // constructor to read at the next start.
        routing.setPadNotesFromText (rack.getPadMidiNotesText());
        settings.setString ("midiPadNotes", rack.getPadMidiNotesText());
    };
}

void DrumControls::showPad (int pad)
{
    // The table shows the clip the pad came from first: a clip chosen there takes the strip
    // back, so the pad is shown after it.
    const auto clipId = rack.getPadSound (pad).clipId;
    // Skipped when the pad's sound has no clip id or its clip is not in the list. Both flags are
    // false: the table does not scroll and the clip does not become the current one.
    if (clipId.isNotEmpty() && clipList.indexOf (clipId) >= 0 && links.selectClip)
        links.selectClip (clipId, false, false);
    if (links.showPadOnStrip)
        links.showPadOnStrip (pad);
}

// The counterpart of onEditPad: gives the panel back to the clip. With no pad in focus it returns
// early, so choosing clip after clip does not refresh the views from here.
void DrumControls::editClipAgain()
{
    if (padFocus < 0)
        return;
    padFocus = -1;
    syncEditViews();
}

bool DrumControls::isEditingClip() const
{
    if (padFocus >= 0)
        return false;
    // clipList is a reference, so inside this const method it still refers to a non-const list;
    // as_const keeps the lookup read-only.
    const auto* clip = std::as_const (clipList).getCurrent();
    return clip != nullptr && clipTakesEdits (*clip);
}

void DrumControls::syncEditViews()
{
    views.getEditPanel().showTarget();
    if (links.syncPanWidth)
        links.syncPanWidth();
}

namespace
{
// Copies field by field because the two types name some things differently: pitch becomes
// transpose, low becomes lowCut, high becomes highCut. A new field has to be added here and in
// toClipEdit.
DrumRack::SampleEdit toSampleEdit (const ClipSampleEdit& e)
{
    DrumRack::SampleEdit s;
    s.volume = e.volume;
    s.attack = e.attack;
    s.decay = e.decay;
    s.sustain = e.sustain;
    s.release = e.release;
    s.transpose = e.pitch;
    s.fine = e.fine;
    s.length = e.length;
    s.lowCut = e.low;
    s.highCut = e.high;
    s.pan = e.pan;
    s.width = e.width;
    s.reverse = e.reverse;
    return s;
}

// The inverse of toSampleEdit. The panel writes a whole edit back, so a field left out here would
// reach the clip as ClipSampleEdit's default instead of the value that was shown.
ClipSampleEdit toClipEdit (const DrumRack::SampleEdit& s)
{
    ClipSampleEdit e;
    e.volume = s.volume;
    e.attack = s.attack;
    e.decay = s.decay;
    e.sustain = s.sustain;
    e.release = s.release;
    e.pitch = s.transpose;
    e.fine = s.fine;
    e.length = s.length;
    e.low = s.lowCut;
    e.high = s.highCut;
    e.pan = s.pan;
    e.width = s.width;
    e.reverse = s.reverse;
    return e;
}
} // namespace

void DrumControls::wireEditPanel()
{
    rack.isEditingClip = [this] { return isEditingClip(); };
    // The clip's pitch counts when no pad has the focus and a clip is current. Otherwise, also
    // when there is no clip, it is the selected pad's pitch, or 0 when the selection is out of
    // range.
    rack.getEditTranspose = [this]
    {
        if (padFocus < 0)
            if (const auto* clip = clipList.getCurrent())
                return clip->pitch;
        const int pad = rack.getSelectedPad();
        return pad >= 0 && pad < DrumRack::padCount ? rack.getPadSound (pad).pitch : 0;
    };
    rack.getClipEdit = [this]
    {
        const auto* clip = clipList.getCurrent();
        if (clip == nullptr)
            return DrumRack::SampleEdit();
        // With the edits off the panel shows what On brings back.
        if (clip->editOff && clip->editStash.isNotEmpty())
            return toSampleEdit (parseClipEditStash (clip->editStash));
        return toSampleEdit (readClipEdit (*clip));
    };
    rack.onClipEditBegin = [this] { preview.beginSelectedClipEdit(); };
    rack.setClipEdit = [this] (DrumRack::SampleEdit edit)
    {
        // Tested again for each edit, so a control still moving after a pad took the focus cannot
        // write into the clip.
        if (!isEditingClip())
            return;
        preview.setClipEdit (toClipEdit (edit));
        if (links.syncPanWidth)
            links.syncPanWidth();
    };
    rack.onClipEditEnd = [this] { preview.commitSelectedClipEdit(); };
    rack.isClipEditOn = [this]
    {
        // No clip reads as on, so the switch does not look turned off when there is nothing to
        // edit.
        const auto* clip = clipList.getCurrent();
        return clip == nullptr || !clip->editOff;
    };
    rack.setClipEditOn = [this] (bool on) { preview.setClipEditOn (on); };
    rack.getEditTargetName = [this]
    {
        if (padFocus < 0)
            if (const auto* clip = clipList.getCurrent())
                return clip->name;
        return juce::String();
    };
    rack.onEditPanelClipDrop = [this] (const juce::String& id)
    {
        // Both flags are true here, unlike in showPad: the table scrolls to the dropped clip and
        // makes it current. If it was not current before, clipListChanged then takes the panel
        // from the pad.
        if (links.selectClip)
            links.selectClip (id, true, true);
    };

    // Noted before listening starts. Otherwise the first list change would look like a new choice
    // and drop the pad focus.
    lastSelectedId = clipList.getCurrentId();
    clipList.addListener (this);
    views.getEditPanel().showTarget();
}

// Runs for list changes of other kinds too, so the ids are compared: a change that leaves the same
// clip current keeps a pad in the panel. The panel is refreshed either way, since the clip's own
// values may be what changed.
void DrumControls::clipListChanged (bool)
{
    // Choosing another clip hands the edit panel back to the clip.
    const auto current = clipList.getCurrentId();
    if (current != lastSelectedId)
    {
        lastSelectedId = current;
        padFocus = -1;
    }
    views.getEditPanel().showTarget();
}

// Lets the strip work on a pad by its index without knowing the rack. The destructor empties these
// seams one by one, so a seam added here needs a line there as well.
void DrumControls::wireStrip()
{
    seams.readPad = [this] (int pad, StripPadView& view)
    {
        const auto sound = rack.getPadSound (pad);
        // False means the pad has no sound to show, and view is left as it came in.
        if (sound.sample == nullptr)
            return false;
        view.sample = sound.sample;
        view.rate = sound.sampleRate;
        view.name = sound.name;
        view.regionStart = sound.regionStart;
        view.regionLength = sound.length;
        view.attack = sound.attack;
        view.release = sound.release;
        view.mono = sound.mono;
        return true;
    };
    seams.beginChange = [this] { rack.beginChange(); };
    seams.endChange = [this] { rack.endChange(); };
    seams.applyPadRegion = [this] (int pad, float start, float length) { rack.setPadRegion (pad, start, length); };
    seams.setPadAttack = [this] (int pad, float seconds) { rack.setPadAttack (pad, seconds); };
    seams.setPadRelease = [this] (int pad, float seconds) { rack.setPadRelease (pad, seconds); };
    seams.setPadMono = [this] (int pad, bool on) { rack.setPadMono (pad, on); };
    seams.getPadPlayPosition = [this] (int pad) { return (double)rack.getPadPlayPosition (pad); };
    seams.triggerPad = [this] (int pad, float velocity, bool loop) { rack.triggerPad (pad, velocity, loop); };
    seams.setPadLooping = [this] (int pad, bool on) { rack.setPadLooping (pad, on); };
    seams.stopPad = [this] (int pad) { rack.stopPad (pad); };
    seams.saveRackJson = [this] { rack.saveRackJson(); };
    seams.showTarget = [this] { views.getEditPanel().showTarget(); };
}

// The history holds rack states as std::any and so does not depend on the rack's type.
void DrumControls::wireHistory()
{
    auto& history = clipList.getHistory();
    history.drumRack.takeSnapshot = [this] { return std::any (rack.takeSnapshot()); };
    history.drumRack.restoreSnapshot = [this] (const std::any& state)
    {
        // The pointer form of any_cast gives null for an empty or foreign state instead of
        // throwing, so such a state is ignored.
        if (const auto* snapshot = std::any_cast<DrumRack::Snapshot> (&state))
            rack.restoreSnapshot (*snapshot);
    };
    // The rack passes the state from before the change, which is what an undo has to put back.
    rack.onChange = [this] (const DrumRack::Snapshot& before)
    { clipList.getHistory().pushInstrumentChange (UndoRecord::drumRackChange, std::any (before)); };
}

// The numbers are the item ids of DrumSeqPanel::showBounceMenu; another number does nothing.
void DrumControls::bounce (int choice)
{
    if (choice == 1)
        bounceSequenceAudio();
    else if (choice == 2)
        bouncePadsToClips();
    else if (choice == 3)
        bounceSequenceMidi();
}

void DrumControls::bounceOnPool (std::vector<int> pads, std::function<void (std::vector<ClipRecord>& made)> done)
{
    std::map<int, juce::String> names;
    // The names are read now, on the message thread, because the clips are made on the pool. This
    // must also come before pads is moved into the call below. A pad of -1 stands for the whole
    // sequence.
    for (const int pad : pads)
        names[pad] = pad < 0 ? juce::String ("Sequence") : rack.getPadName (pad);
    // Shared by the two callbacks: the first fills it, the second hands it on. It has no lock, so
    // it relies on the sounds arriving one at a time and on the second callback coming after them.
    auto made = std::make_shared<std::vector<ClipRecord>>();
    rack.bounceOnPool (
        tempo.getTempo(), std::move (pads),
        [made, names] (int pad, juce::AudioBuffer<float>&& sound)
        {
            ClipRecord clip;
            // A sound that cannot be made into a clip is left out, so made can be shorter than
            // pads, or empty.
            if (prepareBouncedClip (names.at (pad), std::move (sound), 48000.0, clip))
                made->push_back (std::move (clip));
        },
        [token = std::weak_ptr<DrumControls*> (self), made, done = std::move (done)]
        {
            // done captures the controls, so it is called only while the token still locks.
            if (auto alive = token.lock(); alive != nullptr && *alive != nullptr)
                done (*made);
        });
}

void DrumControls::bounceSequenceAudio()
{
    if (!rack.hasAnySteps())
    {
        status.setStatus ("The sequence is empty.", StatusKind::failure);
        return;
    }
    bounceOnPool ({-1},
                  [this] (std::vector<ClipRecord>& made)
                  {
                      // A successful bounce sets no status here: report is true, which leaves
                      // selecting and announcing the clip to the link.
                      if (made.empty())
                          status.setStatus ("Nothing to bounce.", StatusKind::failure);
                      else
                          bounceToClip (std::move (made.front()), true);
                  });
}

// Makes one clip for each pad that has both a step and a usable sample. Pads with steps but no
// usable sample are counted for the message.
void DrumControls::bouncePadsToClips()
{
    const auto pattern = rack.copyPattern();
    // Both counts are limited to the pattern's array sizes, as they bound the indexes into stepOn
    // below.
    const int bars = juce::jlimit (1, DrumRack::barCount, rack.getPatternLength());
    const int steps = juce::jlimit (1, DrumRack::stepCount, rack.getStepsPerBar());
    std::vector<int> withSample;
    int withoutSample = 0;

    for (int pad = 0; pad < DrumRack::padCount; ++pad)
    {
        bool hasSteps = false;
        // Stops at the first step found. Bars past the pattern length are not looked at: with a
        // length of 4, a pad whose one step lies in bar index 5 counts as having none.
        for (int bar = 0; bar < bars && !hasSteps && pattern != nullptr; ++bar)
            for (int step = 0; step < steps && !hasSteps; ++step)
                hasSteps = pattern->stepOn[pad][bar][step] != 0;
        if (!hasSteps)
            continue;
        const auto& sound = rack.padSound (pad);
        // An empty buffer or a rate below 1000 counts as no sample, since it could not be rendered
        // to a useful clip.
        if (sound.sample == nullptr || sound.sample->getNumSamples() < 1 || sound.sampleRate < 1000.0)
            ++withoutSample;
        else
            withSample.push_back (pad);
    }
    if (withSample.empty())
    {
        status.setStatus (withoutSample == 0 ? "The sequence is empty." : "Those pads have steps and no sample.",
                          StatusKind::failure);
        return;
    }

    bounceOnPool (std::move (withSample),
                  [this, withoutSample] (std::vector<ClipRecord>& made)
                  {
                      int bounced = 0;
                      juce::String firstId;
                      for (auto& clip : made)
                      {
                          // report is false, so the clips are added quietly and one message
                          // follows for the lot. An empty id means nothing was added and is not
                          // counted.
                          const auto id = bounceToClip (std::move (clip), false);
                          if (id.isNotEmpty())
                          {
                              ++bounced;
                              if (firstId.isEmpty())
                                  firstId = id;
                          }
                      }
                      if (bounced == 0)
                      {
                          status.setStatus (withoutSample == 0 ? "The sequence is empty."
                                                               : "Those pads have steps and no sample.",
                                            StatusKind::failure);
                          return;
                      }
                      // The first bounced pad becomes the current clip; selecting tells the list's listeners.
                      clipList.selectId (firstId);
                      const auto pads = [] (int n) { return juce::String (n) + (n == 1 ? " pad" : " pads"); };
                      if (withoutSample == 0)
                          status.setStatus ("Bounced " + pads (bounced) + " to the clip list.");
                      else
                          status.setStatus ("Bounced " + juce::String (bounced) + " pads. " +
                                            juce::String (withoutSample) +
                                            (withoutSample == 1 ? " pad has" : " pads have") + " steps and no sample.");
                  });
}

void DrumControls::bounceSequenceMidi()
{
    if (!rack.hasAnySteps())
    {
        status.setStatus ("The sequence is empty.", StatusKind::failure);
        return;
    }
    juce::String error;
    const auto file =
        freeMidiBounceFile (links.saveFolder ? links.saveFolder() : juce::File(), getClipsFolder(), "Sequence", error);
    // An empty File is the sign of failure; the reason is then in error.
    if (file == juce::File())
    {
        status.setStatus (error, StatusKind::failure);
        return;
    }
    // The name is held at once, so a second bounce before this one is written takes the next.
    file.create();
    rack.exportSequenceMidiOnPool (
        file, tempo.getTempo(), routing.drumBaseNote.load(),
        [token = std::weak_ptr<DrumControls*> (self), file] (bool written, const juce::String& failure)
        {
            // Removes the placeholder if nothing was written into it. This comes before the token
            // is tested, so the empty file goes even when the controls are already gone.
            if (!written && file.getSize() == 0)
                file.deleteFile();
            if (auto alive = token.lock(); alive != nullptr && *alive != nullptr)
                (*alive)->status.setStatus (written                ? "Bounced MIDI to " + file.getFullPathName() + "."
                                            : failure.isNotEmpty() ? failure
                                                                   : juce::String ("Could not write the sequence."),
                                            written ? StatusKind::news : StatusKind::failure);
        });
}

// Without a link the id is empty, which callers read the same way as a clip that was not added.
juce::String DrumControls::bounceToClip (ClipRecord&& clip, bool report)
{
    return links.bounce ? links.bounce (std::move (clip), report) : juce::String();
}
