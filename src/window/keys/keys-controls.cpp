/*
 * Builds the keys section of the window and connects its synth, roll and panels to the tempo, the
 * undo history, the status line and the links it is given. The constructor prepares the synth,
 * sets the callbacks, loads the roll and hands a KeysArea to the module host, which then owns it.
 * The area only refers to the two panels, so the controls keep a pointer that turns null with the
 * area and tell it to let go before the panels are destroyed. Bouncing the roll goes out either as
 * rendered audio or as a MIDI file.
 */
#include "window/keys/keys-controls.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "clips/clip-bounce.h"
#include "engine/instrument-exports.h"
#include "ui/icons.h"
#include "ui/minimum-size-view.h"
#include "window/keys/keys-panel.h"
#include "window/keys/roll-panel.h"

// The keys area in the Piano module's place: the Synth and Piano section buttons, then the keys
// panel and the roll, each while its section is shown. Below the height both need, they keep
// their sizes and scroll. The controls own both panels and let this go of them before they go.
class KeysControls::KeysArea : public juce::Component
{
public:
    KeysArea (KeyboardSynth::KeysPanel& keysToShow, juce::Component& rollToShow) : keys (keysToShow), roll (rollToShow)
    {
        // The panels are laid out by the size of the stack and not of this area, because the view
        // may make the stack higher than what is visible.
        stack.onResized = [this] { layoutStack(); };
        // The minimum height feeds both the scroll size and the height asked of the section, so
        // the layout runs first and the listener hears of it after.
        keys.onMinimumHeightChanged = [this]
        {
            resized();
            if (onNeededHeightChanged)
                onNeededHeightChanged();
        };
        addAndMakeVisible (view);
        for (auto* b : {&synthButton, &pianoButton})
        {
            styleSynthButton (*b);
            addAndMakeVisible (*b);
        }
        synthButton.setTooltip (
            "Synth. One oscillator with saw, pulse, sub, and noise into a resonant 24 dB filter, with "
            "an envelope, LFO, portamento, and Mono or Poly voices. The pitch and mod wheels sit left "
            "of the keys. Presets include classic mono sounds and the ones you save. The level is "
            "the Synth fader in Mixer.");
        pianoButton.setTooltip (
            "Piano. The roll plays the Sampler: the keys on the left and Play sound the Sampler's "
            "sample. The pen after the bar draws one step. Click it again, or press B, then drag "
            "either edge of a note to resize it. Right-click removes a note. Headphones play a new "
            "note. Rec writes onto the piano while it plays. It shows 4 bars, and the bars box can "
            "show more, up to 32. The grid uses the same blocks as the sequencer: the first step of a "
            "bar is dark, the other steps are lighter, and a note is grey. Tempo sets the speed. The "
            "level is the Piano fader in Mixer. Bounce opens Bounce > Audio or Bounce > Midi.");
        // Each button flips its own section and passes the other on as it is. The lit state is set
        // in sync and not by the click.
        synthButton.onClick = [this] { show (!synthShown, pianoShown); };
        pianoButton.onClick = [this] { show (synthShown, !pianoShown); };
        // Both panels are added hidden; sync then shows those whose flags are set.
        stack.addChildComponent (keys);
        stack.addChildComponent (roll);
        sync();
    }

    // With neither shown the section has nothing to hold: it closes, and opens again on the roll.
    void show (bool synth, bool piano)
    {
        const bool empty = !synth && !piano;
        synthShown = synth;
        pianoShown = piano || empty;
        // The flags and the layout are already back on the roll when onEmptied closes the section,
        // so it is ready to open again.
        sync();
        if (empty && onEmptied)
            onEmptied();
    }

    std::function<void()> onEmptied;
    // The height shown changed: the section's place follows it.
    std::function<void()> onNeededHeightChanged;

    // What the shown panels need below the buttons, at least, for the keys to stay on screen: the
    // keys panel's minimum, and the roll's under it when both show. The roll alone takes any.
    int neededHeight (int width) const
    {
        if (!synthShown)
            return 0;
        // With a keys minimum of 120 and both sections shown this gives 24 + 120 + 160 = 304.
        return buttonRow + keys.getMinimumHeight (width) + (pianoShown ? rollMinimum : 0);
    }

    void setRollPlaying (bool playing)
    {
        rollPlaying = playing;
        // The button also lights while the roll plays with its panel hidden, so the state is
        // joined from both flags, here and in sync.
        pianoButton.setToggleState (pianoShown || rollPlaying, juce::dontSendNotification);
    }

    void sync()
    {
        synthButton.setToggleState (synthShown, juce::dontSendNotification);
        pianoButton.setToggleState (pianoShown || rollPlaying, juce::dontSendNotification);
        keys.setVisible (synthShown);
        roll.setVisible (pianoShown);
        // Showing or hiding a panel does not change this area's own size, so the layout has to be
        // run by hand.
        resized();
        if (onNeededHeightChanged)
            onNeededHeightChanged();
    }

    ~KeysArea() override { release(); }

    // The panels go before this area (with the controls that own them): it lets go of them first.
    void release()
    {
        // Runs once. The controls call it while the panels still exist, and the destructor calls
        // it again, perhaps after they are gone; without the flag that second call would use dead
        // references.
        if (released)
            return;
        released = true;
        // This callback holds a pointer to the area but lives in the keys panel, so it has to be
        // taken back before the area goes.
        keys.onMinimumHeightChanged = nullptr;
        onEmptied = onNeededHeightChanged = nullptr;
        stack.removeChildComponent (&keys);
        stack.removeChildComponent (&roll);
    }

    void resized() override
    {
        auto r = getLocalBounds();
        auto strip = r.removeFromTop (buttonRow).reduced (4, 2);
        synthButton.setBounds (strip.removeFromLeft (60));
        strip.removeFromLeft (4);
        pianoButton.setBounds (strip.removeFromLeft (60));
        const int keysMinimum = synthShown ? keys.getMinimumHeight (r.getWidth()) : 0;
        // The view gets the same minimums that layoutStack shares out. With the roll alone the
        // minimum is 0, so it shrinks with the section instead of scrolling.
        view.setMinimumSize (0, keysMinimum + (synthShown && pianoShown ? rollMinimum : 0));
        view.setBounds (r);
        layoutStack(); // the shown panels may change while the sizes stay
    }

    bool synthShown = false, pianoShown = true;

private:
    static constexpr int rollMinimum = 160, buttonRow = 24;

    class Stack : public juce::Component
    {
    public:
        std::function<void()> onResized;
        void resized() override
        {
            if (onResized)
                onResized();
        }
    };

    void layoutStack()
    {
        auto r = stack.getLocalBounds();
        if (synthShown && pianoShown)
        {
            // The roll gets two fifths of the height but at least 160, and the keys get the rest
            // but at least their minimum. At 600 high with a keys minimum of 200, the roll takes
            // 240 and the keys 360; at 300 with a minimum of 140, they take 160 and 140.
            const int keysHeight = juce::jmax (keys.getMinimumHeight (r.getWidth()),
                                               r.getHeight() - juce::jmax (rollMinimum, r.getHeight() * 2 / 5));
            // Capped at the stack's height: if the keys need all of it, the roll is left with an
            // empty area, not a negative one.
            keys.setBounds (r.removeFromTop (juce::jmin (keysHeight, r.getHeight())));
            roll.setBounds (r);
        }
        else if (synthShown)
            keys.setBounds (r);
        else
            roll.setBounds (r);
    }

    KeyboardSynth::KeysPanel& keys;
    juce::Component& roll;
    bool released = false;
    // The stack is declared before the view that refers to it, so it is built first and destroyed
    // last.
    Stack stack;
    MinimumSizeView view{stack};
    juce::TextButton synthButton{"Synth"}, pianoButton{"Piano"};
    bool rollPlaying = false;
};

KeysControls::KeysControls (KeyboardSynth& synthToUse, ChordMapper& mapperToUse, ClipList& clips,
                            TempoModel& tempoToUse, juce::ThreadPool& pool, SettingsAccess& settings,
                            StatusSink& statusToUse, ModuleHost& host, Links linksToUse)
    : synth (synthToUse), mapper (mapperToUse), clipList (clips), tempo (tempoToUse), workPool (pool),
      status (statusToUse), links (std::move (linksToUse))
{
    // The synth is given a pointer to these formats, so they are registered first, and the
    // destructor takes the pointer back.
    registerAudioFormats (formats);
    synth.setFormatManager (&formats);
    synth.setRollRecordsArp (settings.getBool ("rollRecordsArp"));
    synth.setDataFolder (getDataFolder().getChildFile ("keyboard"));
    views.setRollToolIcons (lightToolIcon ("pencil.svg"), lightToolIcon ("headphones.svg"));
    views.setPencilCursor (lightToolIcon ("pencil.svg"));
    synth.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getRollGrid(), false);

    // The order matters: status messages are connected before the roll is loaded, and the history
    // after it, so nothing the load changes can reach the undo list through onChange.
    wireSynth();
    synth.loadRollJson();
    wireHistory();

    // The destructor does not take these targets out of the tempo model, so the call may come
    // later than this object lives. The token is checked before anything of this object is used.
    std::weak_ptr<bool> token = alive;
    TempoModel::Targets targets;
    targets.keyboardSynthSetMeterAndGrid = [this, token] (int beats, int unit, int grid, bool record)
    {
        if (!token.expired())
            synth.setMeterAndGrid (beats, unit, grid, record);
    };
    tempo.addTargets (targets);

    // The keys area: the Synth and Piano section buttons over the keys panel and the roll.
    auto area = std::make_unique<KeysArea> (views.getKeysPanel(), views.getRollPanel());
    area->onEmptied = [this]
    {
        if (links.closeSection)
            links.closeSection();
    };
    area->onNeededHeightChanged = [this]
    {
        if (links.sectionHeightChanged)
            links.sectionHeightChanged();
    };
    // The pointer is kept before the area is moved to the host. It does not own the area and reads
    // as null once the host deletes it.
    keysArea = area.get();
    host.installModulePanel (Module::piano, std::move (area));
}

KeysControls::KeysArea* KeysControls::getKeysArea() const noexcept
{
    return keysArea.getComponent();
}

// Gives 0 when the area has been deleted, the same as when the synth section is hidden.
int KeysControls::getNeededHeight (int width) const
{
    auto* area = keysArea.getComponent();
    return area != nullptr ? area->neededHeight (width) : 0;
}

// Takes back the callbacks that point at this object, or at its formats, while the synth, the
// history and the panels can still be reached.
KeysControls::~KeysControls()
{
    // The area belongs to its module place, which outlives these controls and the panels.
    if (auto* area = keysArea.getComponent())
        area->release();
    auto& roll = views.getRollPanel();
    roll.onBounce = nullptr;
    roll.onGridChosen = nullptr;
    roll.onPencilChanged = nullptr;
    // Empties both snapshot functions, which capture this object. The history belongs to the clip
    // list and not to these controls.
    clipList.getHistory().keyboardSynth = {};
    synth.clearCallbacks();
    synth.setFormatManager (nullptr);
}

void KeysControls::meterOrGridChanged()
{
    synth.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getRollGrid(), true);
}

void KeysControls::wireSynth()
{
    synth.onStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    synth.recordStartHook = [this] (std::function<void()> start)
    {
        if (links.countIn)
            links.countIn (std::move (start));
    };
    synth.onRecordingChanged = [this] (bool recording)
    {
        if (recording)
        {
            // Remembers whether recording is what turned the metronome on. If it was on already
            // the flag stays false, and it is left on when recording stops.
            metronomeForRecording = !tempo.isMetronomeOn();
            if (links.setMetronomeOn)
                links.setMetronomeOn (true);
        }
        else if (metronomeForRecording)
        {
            metronomeForRecording = false;
            if (links.setMetronomeOn)
                links.setMetronomeOn (false);
        }
    };
    auto& roll = views.getRollPanel();
    roll.onBounce = [this] (int kind)
    {
        // Kind 2 is MIDI, and any other value bounces audio.
        if (kind == 2)
            bounceRollMidi();
        else
            bounceRollAudio();
    };
    roll.onGridChosen = [this] (int grid)
    {
        if (links.setRollGrid)
            links.setRollGrid (grid);
    };
    synth.onRollPlayingChanged = [this] (bool playing)
    {
        if (keysArea != nullptr)
            keysArea->setRollPlaying (playing);
    };
    roll.onPencilChanged = [this] (bool on)
    {
        status.setStatus (
            on ? "Pencil. Draw on the roll and the sequencer. Click the pen, or press B, to put the cursor back."
               : "Pencil off.");
    };
}

void KeysControls::wireHistory()
{
    auto& history = clipList.getHistory();
    // The history carries the snapshot as std::any, so it need not know the synth's type; only the
    // two functions here put it in and take it out.
    history.keyboardSynth.takeSnapshot = [this] { return std::any (synth.takeSnapshot()); };
    history.keyboardSynth.restoreSnapshot = [this] (const std::any& state)
    {
        // The pointer form of any_cast gives null for another type instead of throwing, so a state
        // that is not a keyboard snapshot is ignored.
        if (const auto* snapshot = std::any_cast<KeyboardSynth::Snapshot> (&state))
            synth.restoreSnapshot (*snapshot);
    };
    // The synth passes its state from before the change, which is what an undo step has to bring
    // back.
    synth.onChange = [this] (const KeyboardSynth::Snapshot& before)
    { clipList.getHistory().pushInstrumentChange (UndoRecord::keyboardChange, std::any (before)); };
}

void KeysControls::bounceRollAudio()
{
    KeyboardSynth::RollBounce bounce;
    // The rate here must match the one given to links.bounce below; otherwise the sound would be
    // taken at the wrong speed and pitch.
    if (!synth.takeRollBounce (48000.0, tempo.getTempo(), bounce))
    {
        // A roll that plays the Sampler has said why already.
        if (!synth.hasRollNotes())
            status.setStatus ("The piano roll is empty.", StatusKind::failure);
        return;
    }
    // The callback uses this object after the method has returned, so the alive token is handed
    // over with it.
    instrument_exports::renderRoll (workPool, std::move (bounce), alive,
                                    [this] (juce::AudioBuffer<float>&& sound)
                                    {
                                        if (links.bounce)
                                            links.bounce ("Piano Roll", std::move (sound), 48000.0);
                                    });
}

void KeysControls::bounceRollMidi()
{
    juce::String error;
    // Without a saveFolder link an empty file is passed as the first folder, next to the clips
    // folder. An empty result means no file name could be had, and error then holds the text to
    // show.
    const auto file = freeMidiBounceFile (links.saveFolder ? links.saveFolder() : juce::File(), getClipsFolder(),
                                          "Piano Roll", error);
    if (file == juce::File())
    {
        status.setStatus (error, StatusKind::failure);
        return;
    }
    if (synth.exportRollMidi (file, tempo.getTempo(), error))
        status.setStatus ("Bounced MIDI to " + file.getFullPathName() + ".");
    else
        status.setStatus (error.isNotEmpty() ? error : juce::String ("Could not write the piano roll."),
                          StatusKind::failure);
}
