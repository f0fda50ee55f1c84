#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "engine/tempo-model.h"
#include "keys/keyboard-synth.h"
#include "ui/module-host.h"
#include "window/keys/keys-views.h"

#include <functional>
#include <memory>

// The keyboard synth in the window: the keys panel and the piano roll in their module places,
// heard through the output stage, played from MIDI, following the tempo and the roll grid, and
// undone with the clip edits. Message thread.
class KeysControls
{
public:
    // What the synth asks of the window; each may be empty.
    struct Links
    {
        // The roll's take starts through the count-in (one bar) when that is on.
        std::function<void (std::function<void()> start)> countIn;
        std::function<void (bool on)> setMetronomeOn;
        std::function<void (int grid)> setRollGrid;
        // A rendered roll as a new clip at the end of the list, selected and said.
        std::function<void (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)> bounce;
        std::function<juce::File()> saveFolder; // where a MIDI bounce goes
        // Closes the keys' section, when both the Synth and the Piano are turned off in it.
        std::function<void()> closeSection;
        // What the section needs to show changed (getNeededHeight).
        std::function<void()> sectionHeightChanged;
    };

    // The synth and its chord mapper are the engine's; the synth's callbacks are set here and let go
    // when the controls go. The roll's audio bounce renders on workPool.
    KeysControls (KeyboardSynth& synth, ChordMapper& mapper, ClipList& clips, TempoModel& tempo,
                  juce::ThreadPool& workPool, SettingsAccess& settings, StatusSink& status, ModuleHost& host,
                  Links links);
    ~KeysControls();

    KeyboardSynth& getSynth() noexcept { return synth; }
    KeyboardSynthViews& getViews() noexcept { return views; }
    ChordMapper& getChordMapper() noexcept { return mapper; }

    // The roll follows the window's meter and roll grid.
    void meterOrGridChanged();
    // The roll rendered on the work pool; the clip comes when the render is done.
    void bounceRollAudio();
    void bounceRollMidi();

    class KeysArea;
    KeysArea* getKeysArea() const noexcept;
    // The least height of the section, at this width, that shows the keys panel whole: 0 while
    // only the roll shows.
    int getNeededHeight (int width) const;

private:
    void wireSynth();
    void wireHistory();

    KeyboardSynth& synth;
    ChordMapper& mapper;
    ClipList& clipList;
    TempoModel& tempo;
    juce::ThreadPool& workPool;
    StatusSink& status;
    Links links;
    juce::AudioFormatManager formats;
    KeyboardSynthViews views{synth};
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::Component::SafePointer<KeysArea> keysArea; // owned by the module place
    bool metronomeForRecording = false;

    JUCE_DECLARE_NON_COPYABLE (KeysControls)
};
