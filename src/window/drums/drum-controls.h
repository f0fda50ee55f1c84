#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/midi-routing.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "clips/strip-instruments.h"
#include "drums/drum-rack.h"
#include "engine/tempo-model.h"
#include "ui/module-host.h"
#include "window/drums/drum-views.h"

#include <functional>
#include <memory>

class PreviewControls;

// The drum rack in the window: the pad grid, the step sequencer and the pad editor in
// their module places, the rack heard through the output stage, played from MIDI, shown
// in the waveform strip and undone with the clip edits. Message thread.
class DrumControls : private ClipList::Listener
{
public:
    // What the rack asks of the window; each may be empty.
    struct Links
    {
        std::function<void (int grid)> setSequencerGrid;
        std::function<void()> showEditPanel;
        // The waveform strip shows this pad's sound.
        std::function<void (int pad)> showPadOnStrip;
        // A pad's region changed: the strip draws it again when it shows a pad.
        std::function<void()> padRegionChanged;
        std::function<void (int pad)> learnPadNote;
        // The clip with this id as the table's selection (act: it becomes the current clip).
        std::function<void (const juce::String& id, bool scroll, bool act)> selectClip;
        // The pan and width controls follow an edit of the clip's pan or width.
        std::function<void()> syncPanWidth;
        // A bounced sound's clip (prepareBouncedClip, clip-bounce.h) as a new clip at the end of the
        // list, named apart from the others (report: selected and said); its id, empty when nothing
        // was added.
        std::function<juce::String (ClipRecord&& clip, bool report)> bounce;
        std::function<juce::File()> saveFolder; // where a MIDI bounce goes
    };

    // The levels session.json holds for the rack.
    struct StartValues
    {
        float drumVolume = 1.0f, sequenceVolume = 1.0f;
    };

    // The rack itself is the engine's; the strip's seams and the rack's callbacks are filled here
    // and emptied when the controls go.
    DrumControls (DrumRack& rack, MidiRouting& routing, ClipList& clips, PreviewControls& preview,
                  const TempoModel& tempo, SettingsAccess& settings, StatusSink& status, ModuleHost& host,
                  StripInstrumentSeams& strip, StartValues start, Links links);
    ~DrumControls() override;

    DrumRack& getRack() noexcept { return rack; }
    DrumRackViews& getViews() noexcept { return views; }

    // The sequencer follows the window's meter and grid.
    void meterOrGridChanged();

    // The pad the edit panel works on even while a clip is selected; -1 for none.
    int getPadFocus() const noexcept { return padFocus; }
    // A clip chosen in the table: the edit panel works on it again.
    void editClipAgain();

private:
    void wireRack();
    void wireStrip();
    void wireHistory();
    void wireEditPanel();
    void clipListChanged (bool saveList) override;
    // The edit panel works on the selected clip (not on a pad).
    bool isEditingClip() const;
    void syncEditViews();
    void bounce (int choice);
    void bounceSequenceAudio();
    void bouncePadsToClips();
    void bounceSequenceMidi();
    void showPad (int pad);
    // Renders the sequence (-1) or the pads on the rack's work pool and makes each sound a clip
    // there (its tempo and key read); done gets the clips on the message thread while these
    // controls live, in the order asked.
    void bounceOnPool (std::vector<int> pads, std::function<void (std::vector<ClipRecord>& made)> done);
    juce::String bounceToClip (ClipRecord&& clip, bool report);

    DrumRack& rack;
    MidiRouting& routing;
    ClipList& clipList;
    PreviewControls& preview;
    const TempoModel& tempo;
    SettingsAccess& settings;
    StatusSink& status;
    StripInstrumentSeams& seams;
    Links links;
    juce::AudioFormatManager formats;
    DrumRackViews views{rack};
    int padFocus = -1;
    juce::String lastSelectedId;
    // Cleared when the controls go: a bounce that comes back later finds nobody.
    std::shared_ptr<DrumControls*> self = std::make_shared<DrumControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (DrumControls)
};
