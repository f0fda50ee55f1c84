/*
 * Builds the transport row and the inputs and outputs row, restores the stored levels and choices
 * into them, and fills the two device boxes. The constructor restores state first, then builds the
 * controls that show it, and last posts a refresh for the time when the device is open. Each row
 * is a panel handed over to the host; its resized() calls back into layoutTransportRow() or
 * layoutIoRow() through a raw pointer that the destructor clears. A choice in a box goes through
 * changePlaybackDevice() or changeInputSource(), both of which refuse it while a take runs.
 */
#include "window/audio/audio-controls.h"
#include "window/audio/audio-controls-layout.h"
#include "window/audio/max-seconds-field.h"

#include "app/app-info.h"
#include "app/settings-access.h"
#include "app/settings-store.h"
#include "app/status-sink.h"
#include "audio/audio-start-settings.h"
#include "audio/device-callback-output-stage.h"
#include "audio/input-choice.h"
#include "audio/output-stage.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "ui/icons.h"
#include "ui/module-host.h"
#include "ui/repeat-icon.h"

#include <cmath>

namespace
{
const juce::Colour iconGrey{0xff9197a1};

} // namespace

// The clip preview as the transport commands reach it.
class AudioControls::PreviewLink : public PreviewPort
{
public:
    explicit PreviewLink (std::function<PreviewControls*()> p) : preview (std::move (p)) {}

    // Without a preview nothing starts and the answer is false, the same answer as for a start
    // that the preview itself turned down.
    bool startPreview (const juce::String& id, double from) override
    {
        auto* controls = get();
        return controls != nullptr && controls->startPreview (id, from);
    }
    void stopPreview() override
    {
        if (auto* controls = get())
            controls->stopPreview();
    }
    bool isPreviewPlaying() const override
    {
        auto* controls = get();
        return controls != nullptr && controls->isPreviewPlaying();
    }
    double getPreviewPosition() const override
    {
        auto* controls = get();
        return controls != nullptr ? controls->getPreviewPosition() : 0.0;
    }

private:
    // Asks for the preview again on each call instead of keeping the pointer, so a preview that
    // appears later is found and one that is gone is not used. Both an empty function and a null
    // result read as no preview.
    PreviewControls* get() const { return preview ? preview() : nullptr; }
    std::function<PreviewControls*()> preview;
};

// The transport row's panel: it only lays out the controls its owner gave it.
class AudioControls::TransportPanel : public juce::Component
{
public:
    // An opaque component promises JUCE that it covers its whole area, which is why paint() fills
    // all of it.
    explicit TransportPanel (AudioControls& c) : controls (&c) { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
    void resized() override
    {
        if (controls != nullptr)
            controls->layoutTransportRow (getLocalBounds());
    }
    // Not owned. The host holds the panel and may keep it longer than the controls, so
    // ~AudioControls() sets this to null and a later resized() does nothing.
    AudioControls* controls;
};

// The counterpart of TransportPanel for the inputs and outputs row, with the same rule for its
// controls pointer.
class AudioControls::IoPanel : public juce::Component
{
public:
    explicit IoPanel (AudioControls& c) : controls (&c) { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
    void resized() override
    {
        if (controls != nullptr)
            controls->layoutIoRow (getLocalBounds());
    }
    AudioControls* controls;
};

// Members are initialised in the order the header declares them, not in the order written here.
// links must come before previewLink, which copies links.preview, and previewLink before commands,
// which is given a reference to it. Keep that order when moving declarations.
AudioControls::AudioControls (Engine& engine, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                              ModuleHost& hostToUse, LifeSteps& stepsToUse, double startMasterVolume, TempoTicks ticks,
                              Links linksToUse)
    : deviceSetup (engine.getDeviceSetup()), inputStream (engine.getInputStream()), inputTap (engine.getInputTap()),
      outputStage (engine.getOutputStage()), recorderFeed (engine.getRecorderFeed()), transport (engine.getTransport()),
      clipList (engine.getClipList()), settings (settingsToUse), status (statusToUse), host (hostToUse),
      steps (stepsToUse), links (std::move (linksToUse)), previewLink (std::make_unique<PreviewLink> (links.preview)),
      commands (*previewLink), takes (inputTap, deviceSetup, &engine.getInputStream()),
      playbackStatus (deviceSetup, status)
{
    // Installed only when nobody has set the hook yet. It also counts a take that was handed over,
    // which isRecording() leaves out.
    if (!deviceSetup.isRecording)
        deviceSetup.isRecording = [this] { return takes.isRunning() || takes.isOpening() || takes.isHandedOver(); };
    takes.setOutputRecorder = [this] (InputTap* recorder)
    {
        // The feed only writes while a Resample take runs, so it may stay attached.
        if (recorder != nullptr)
            outputStage.setOutputRecorder (&recorderFeed);
    };
    // May be null, when the window supplied no makeLoopback. The takes get a plain pointer and the
    // loopback member keeps ownership.
    takes.loopbackSource = loopbackSource();
    retireDrain.onTick = [this] { outputStage.drainRetired(); };
    retireDrain.startTimer (OutputStage::retireDrainMs);
    outputStage.drainRetiredFromCaller();
    // The tuner, the vocoder's Mic, Auto-Tune and the looper share the take's input.
    takes.inputStillWanted = [this] { return links.inputStillWanted && links.inputStillWanted(); };
    takes.recordsVoice = [this] { return outputStage.vocoderUsesMic() != 0 || outputStage.isPitchCorrectorOn(); };
    // At close a running take ends unkept: its capture thread and the input go first.
    steps.take (CloseStep::stopDesktopLoopback, *this);
    transport.addListener (this);

    // Read first: a first start stores the desktop source silent, which the volumes then load.
    const auto levels = readSourceLevels();
    // load() has to come before the assignments below: they replace what it put into the Out and
    // In levels with the values read above, while the page level and the Match switch stay as
    // loaded.
    volumes.load();
    volumes.out.level = levels.previewVolume;
    volumes.out.muted = levels.previewMuted;
    volumes.out.levelBeforeMute = levels.lastPreview;
    volumes.input.level = levels.inputVolume;
    volumes.input.muted = levels.inputMuted;
    volumes.input.levelBeforeMute = levels.lastInput;
    volumes.publish (inputTap);
    // A start value outside the range is pulled to its nearest end, so a negative one becomes 0.0
    // and one above maxMasterVolume becomes maxMasterVolume.
    masterVolume = juce::jlimit (0.0, maxMasterVolume, startMasterVolume);
    // A start at or below silentLevel is not worth remembering, so full level stands in: a start
    // volume of 0.8 is remembered as 0.8, a silent one as 1.0.
    rememberedMaster = masterVolume > silentLevel ? masterVolume : 1.0;
    outputStage.setEngineGain (masterGainFor (masterVolume));

    // These choices are read before the rows are built, because refreshInputChoices() already
    // needs chosenInput and desktopSwitch, and the count-in tick takes its state from
    // countInEnabled.
    chosenInput = InputChoice::normalise (settings.getString (InputChoice::settingKey));
    desktopSwitch = settings.getBool (InputChoice::desktopSwitchKey);
    countInEnabled = settings.getBool ("countIn");
    outputStage.getMetronome().setWhenRecording (settings.getBool ("metronomeWhenRecording"));

    buildTransportRow();
    buildIoRow();
    // Set before buildTempoTicks(), which dereferences both pointers. The ticks belong to the
    // Tempo section, so they have to stay alive as long as their pointers are used here.
    countInTick = &ticks.countIn;
    metronomeTick = &ticks.whenRecording;
    buildTempoTicks (std::move (ticks.relayout));
    wireLevels();
    wirePanWidth();
    refreshRecordButton();
    refreshLoopButton();

    // The callback captures this, so the returned number is kept for the destructor to remove the
    // listener with.
    serverListener =
        platform::addSoundServerListener ([this] (const platform::SoundServerNews& news) { soundServerNews (news); });
    deviceSetup.getManager().addChangeListener (this);

    // The device opens during the start-up that follows; the boxes show it once it is open.
    juce::MessageManager::callAsync (
        [this, alive = std::weak_ptr<int> (aliveToken)]
        {
            // The posted call can run after the controls are destroyed. The token goes with them,
            // so the weak pointer is then empty and nothing of this object is touched.
            if (alive.lock() == nullptr)
                return;
            // buildIoRow() filled the boxes once already, when the device was usually not open
            // yet. This second pass selects the output in use, and the input stream can then take
            // the device's real rate.
            refreshOutputChoices();
            refreshInputChoices();
            syncPanWidth();
            keepChosenInputOpen();
        });
}

AudioControls::~AudioControls()
{
    // The listeners go first, so that no news reaches an object that is being taken apart.
    transport.removeListener (this);
    platform::removeSoundServerListener (serverListener);
    deviceSetup.getManager().removeChangeListener (this);
    steps.release (*this);
    stopTimer();
    // Cleared before abort(), so that ending the take cannot call into links through this hook.
    takes.inputStillWanted = nullptr; // the device controls may be gone already
    takes.abort();
    // The panel pointer is a SafePointer: if the host has already deleted the panel it is null,
    // the cast gives null too, and there is nothing to detach.
    if (auto* panel = dynamic_cast<TransportPanel*> (transportPanel.getComponent()))
        panel->controls = nullptr;
    if (auto* panel = dynamic_cast<IoPanel*> (ioPanel.getComponent()))
        panel->controls = nullptr;
}

// Creates the source on the first call and returns the same one afterwards. If makeLoopback is
// missing or gave null, the result is null, and a later call tries again.
LoopbackTakeSource* AudioControls::loopbackSource()
{
    // Desktop and browser takes need the sound server: only the program's own window has one.
    if (loopback == nullptr && links.makeLoopback)
        loopback = links.makeLoopback();
    return loopback.get();
}

// ---- Transport row

void AudioControls::buildTransportRow()
{
    // The panel is held here until the row is complete and then moved to the host. transportPanel
    // only watches it, so it turns null by itself when the host deletes the panel.
    auto panel = std::make_unique<TransportPanel> (*this);
    transportPanel = panel.get();

    // Both lists follow the order of the TransportButton enum, since getTransportButton() uses its
    // values as indexes. A new button needs an entry in each list, in the enum and in the size of
    // transportButtons. Loop has no file here, so it gets no icon in this loop.
    static const char* const names[] = {"Rewind", "Play", "Pause", "Stop", "Record", "Loop"};
    static const char* const icons[] = {"rewind.svg", "play.svg", "pause.svg", "square.svg", "circle.svg", nullptr};
    for (size_t i = 0; i < transportButtons.size(); ++i)
    {
        auto button = std::make_unique<IconButton> (names[i]);
        button->setOpaque (false);
        // Neither a click nor the Tab key moves the keyboard focus to a button, so the focus stays
        // with whatever had it.
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        if (icons[i] != nullptr)
            button->setIcon (icons[i], false, iconGrey);
        panel->addAndMakeVisible (*button);
        transportButtons[i] = std::move (button);
    }
    getTransportButton (rewindButton).onClick = [this] { previewSelectedClip(); };
    getTransportButton (playButton).onClick = [this] { play(); };
    getTransportButton (pauseButton).onClick = [this] { togglePause(); };
    getTransportButton (stopButton).onClick = [this] { stopTransport(); };
    getTransportButton (recordButton).onClick = [this] { recordCommand(); };
    // A click must not flip the button's toggle state by itself. Whether something loops is
    // decided in toggleLoop(), and refreshLoopButton() sets the look.
    getTransportButton (loopButton).setClickingTogglesState (false);
    getTransportButton (loopButton).onClick = [this] { toggleLoop(); };
    host.hintOnHover (getTransportButton (rewindButton), "Rewind. The selected clip plays again from the beginning.");
    host.hintOnHover (getTransportButton (loopButton),
                      "Loop: the picked clip, or the video in Video mode, plays over and over.");

    startField = std::make_unique<juce::TextEditor>();
    endField = std::make_unique<juce::TextEditor>();
    styleTimeField (*startField, "start");
    styleTimeField (*endField, "end");
    panel->addAndMakeVisible (*startField);
    panel->addAndMakeVisible (*endField);
    host.hintOnHover (*startField, "Start of the section this clip keeps. Type 1.25 or 1:30.");
    host.hintOnHover (*endField, "End of the section this clip keeps. Type 1.25 or 1:30.");

    panBar = std::make_unique<PanBar>();
    panBar->setTooltip ("Pan of the selected clip. Drag up for right, down for left. Double-click returns to the "
                        "centre. The same as Pan in Edit.");
    panel->addAndMakeVisible (*panBar);
    widthBar = std::make_unique<PanBar>();
    widthBar->widthMode = true;
    widthBar->setValue (1.0f);
    widthBar->setTooltip ("Width of the Mono clip: 100 % stays mono, up to 200 % opens it back out into stereo. Drag "
                          "up or down. Double-click returns to 100 %. The same as Width in Edit.");
    // Added hidden, unlike the controls around it. layoutTransportRow() shows it once the width
    // bar is wanted and the row has space for it.
    panel->addChildComponent (*widthBar);

    outputDial = std::make_unique<VolumeDial> ("Output");
    outputDial->setIconStripStyle (iconGrey);
    outputDial->setValue (masterVolume, false);
    panel->addAndMakeVisible (*outputDial);
    host.hintOnHover (*outputDial,
                      "Output volume: everything you hear, the same as Master in the Mixer, up to 0 dB. Master in the "
                      "Mixer can push it 6 dB further. A clip's own volume is Volume in Edit. Click the speaker to "
                      "mute.");

    // Comes last because the panel may be resized as soon as the host has it, and
    // layoutTransportRow() uses startField without a null check.
    host.installModulePanel (Module::transport, std::move (panel));
}

// The square stays owned by the caller and is held through a SafePointer, so it may be deleted
// before the row. The panel's size has not changed, so resized() is called directly to give the
// square its place.
void AudioControls::setRowSquare (juce::Component* square)
{
    rowSquare = square;
    if (square != nullptr && transportPanel != nullptr)
        transportPanel->addAndMakeVisible (*square);
    if (transportPanel != nullptr)
        transportPanel->resized();
}

void AudioControls::setWidthBarWanted (bool wanted)
{
    // Stored even when there is no panel, since the next layout reads it.
    widthWanted = wanted;
    if (transportPanel != nullptr)
        transportPanel->resized();
}

void AudioControls::layoutTransportRow (juce::Rectangle<int> row)
{
    const auto font = startField->getFont();
    // The time fields are sized for the text 600.00 in their own font. Rounding up keeps the last
    // digit from being cut: a text 40.2 pixels wide gives 41.
    const int t = (int)std::ceil (font.getStringWidthFloat ("600.00"));
    // A row without height is passed on as an empty rectangle, whatever its width.
    const auto r = transportRowRects (row.getHeight() > 0 ? row : juce::Rectangle<int>(), t, widthWanted);

    // Shows a control only if the row as a whole is shown and the control has its own place in it.
    // A hidden control keeps its old bounds, and a null one, such as an absent square, is skipped.
    const auto place = [&r] (juce::Component* c, juce::Rectangle<int> area, bool shown)
    {
        if (c == nullptr)
            return;
        c->setVisible (r.shown && shown);
        if (r.shown && shown)
            c->setBounds (area);
    };
    place (rowSquare.getComponent(), r.square, true);
    place (startField.get(), r.startField, true);
    place (endField.get(), r.endField, true);
    for (size_t i = 0; i < transportButtons.size(); ++i)
        place (transportButtons[i].get(), r.buttons[i], true);
    place (panBar.get(), r.pan, r.panShown);
    place (widthBar.get(), r.width, r.widthShown);
    place (outputDial.get(), r.dial, r.dialShown);
}

// ---- Inputs and outputs row

void AudioControls::buildIoRow()
{
    auto panel = std::make_unique<IoPanel> (*this);
    ioPanel = panel.get();

    playbackBox = std::make_unique<PlaybackCombo>();
    // The list is rebuilt just before it drops down, so devices plugged in since the last refresh
    // are offered.
    playbackBox->onBeforePopup = [this] { refreshOutputChoices(); };
    playbackBox->onChange = [this] { changePlaybackDevice(); };
    host.hintOnHover (*playbackBox,
                      "Playback device for clip preview. The page still uses the system's default device.");
    panel->addAndMakeVisible (*playbackBox);

    inputBox = std::make_unique<PlaybackCombo>();
    inputBox->onBeforePopup = [this]
    {
        // While this is set, changeInputSource() returns at once, so refilling the box is not
        // taken for a choice by the user.
        refreshingInputs = true;
        refreshInputChoices();
        refreshingInputs = false;
        // New items can change the width the box asks for, so the window gets a chance to lay
        // itself out before the list drops down.
        if (links.relayoutWindow)
            links.relayoutWindow();
    };
    inputBox->onChange = [this] { changeInputSource(); };
    if (links.attachInputMenu)
        links.attachInputMenu (*inputBox);
    host.hintOnHover (*inputBox, "Microphone, line, Desktop Audio, or Resample. Mic in Vocoder uses the microphone. "
                                 "Resample records what " +
                                     getProductNameString() + " is playing. The metronome is left out.");
    panel->addAndMakeVisible (*inputBox);

    outDial = std::make_unique<VolumeDial> ("Out");
    outDial->setBarStyle (true);
    outDial->setValue (volumes.out.level, false);
    outDial->setMuted (volumes.out.muted);
    host.hintOnHover (*outDial, "Out. How loud a clip plays. Drag the bar. Click the speaker to mute.");
    panel->addAndMakeVisible (*outDial);

    inDial = std::make_unique<VolumeDial> ("In");
    inDial->setBarStyle (true);
    inDial->setValue (volumes.input.level, false);
    // In asks isSilent() here, whereas Out and Page show their stored muted flag.
    inDial->setMuted (volumes.input.isSilent());
    host.hintOnHover (*inDial, "In. The line level written into a recording. It starts off. Drag the bar up to turn "
                               "it on. Click the speaker to mute.");
    panel->addAndMakeVisible (*inDial);

    // The Page dial is not added to the panel here, and layoutIoRow() gives it no place. Other
    // code reaches it through getPageDial().
    pageDial = std::make_unique<VolumeDial> ("Page");
    pageDial->setBarStyle (false);
    pageDial->setValue (volumes.page.level, false);
    pageDial->setMuted (volumes.page.muted);
    host.hintOnHover (*pageDial, "How loud the page is. Drag the bar. Click the speaker to mute. A sample is still "
                                 "captured at its original level.");

    matchButton = std::make_unique<juce::ToggleButton> ("Match browser volume");
    matchButton->setWantsKeyboardFocus (false);
    matchButton->setMouseClickGrabsKeyboardFocus (false);
    matchButton->setToggleState (volumes.matchOn, juce::dontSendNotification);
    host.hintOnHover (*matchButton,
                      "Playback only. Drops Out to the level you hear in the browser, including the page's own player "
                      "and the system volume, so you can check the sample. Raise Out to play louder than the "
                      "browser. Muting the browser does not mute the list. The saved clip is unchanged.");
    panel->addAndMakeVisible (*matchButton);
    buildPageMuteButton (*panel);

    refreshOutputChoices();
    refreshInputChoices();
    // Comes last, as in the transport row: layoutIoRow() uses the boxes, the dials and the page
    // mute button without null checks.
    host.installModulePanel (Module::io, std::move (panel));
}

// The page mute button needs 32 pixels, a gap of 6 and at least 90 for each box, 218 in all. A row
// of 218 leaves exactly 180 for the boxes; at 217 the button is hidden and the boxes share the
// full 217.
void AudioControls::layoutIoRow (juce::Rectangle<int> row)
{
    // The page mute button keeps its place at the row's right end; the boxes share the rest.
    if (row.getWidth() >= 32 + 6 + 2 * 90)
    {
        pageMuteButton->setVisible (true);
        // removeFromRight() also shortens row, so everything below works with what is left and
        // cannot run under the button. The height stops at 32 in a taller row.
        pageMuteButton->setBounds (row.removeFromRight (32).withHeight (juce::jmin (row.getHeight(), 32)));
        row.removeFromRight (6);
    }
    else
        pageMuteButton->setVisible (false);
    // The combo font follows the box height, so the boxes get their height before they are measured.
    for (auto* box : {playbackBox.get(), inputBox.get()})
        box->setSize (box->getWidth(), juce::jmin (row.getHeight(), 32));
    const auto r = ioRowRects (row, comboItemTextWidth (*playbackBox), comboItemTextWidth (*inputBox));
    playbackBox->setVisible (r.shown);
    inputBox->setVisible (r.shown);
    if (!r.shown)
    {
        // With no room for the boxes the rest of the row goes too, including the page mute button
        // that may have been shown above.
        for (juce::Component* c : {(juce::Component*)outDial.get(), (juce::Component*)inDial.get(),
                                   (juce::Component*)pageMuteButton.get(), (juce::Component*)matchButton.get()})
            c->setVisible (false);
        return;
    }
    playbackBox->setBounds (r.first);
    inputBox->setBounds (r.second);

    // The level controls follow while the row has room for them.
    int x = r.second.getRight() + 10;
    const int h = r.first.getHeight();
    // Places one control at x and moves on by its width plus 8, even if it did not fit. With x at
    // 300 and the row ending at 560, Out ends at 420 and In at 548, while Match would end at 736
    // and is hidden. Because x moves on regardless, a later control never slides into the place of
    // a hidden one.
    const auto next = [&] (juce::Component& c, int width)
    {
        const bool fits = x + width <= row.getRight();
        c.setVisible (fits);
        if (fits)
            c.setBounds (x, row.getY(), width, h);
        x += width + 8;
    };
    next (*outDial, 120);
    next (*inDial, 120);
    next (*matchButton, 180);
}

// ---- Tempo section ticks

void AudioControls::buildTempoTicks (std::function<void()> relayoutTicks)
{
    // The ticks belong to the Tempo section, which lays them out; they are wired here.
    countInTick->setToggleState (countInEnabled, juce::dontSendNotification);
    countInTick->setTooltip ("4-count: when Rec is pressed on the sequencer, the piano roll, or the Looper, one bar of "
                             "clicks plays first and recording starts on the next downbeat. Press Rec again to stop "
                             "the count-in.");
    // The tick has already changed when this runs, so its state is the new setting. It is stored
    // under the key the constructor reads.
    countInTick->onClick = [this]
    {
        countInEnabled = countInTick->getToggleState();
        settings.setBool ("countIn", countInEnabled);
        status.setStatus (countInEnabled ? "Recording starts after a bar of clicks." : "Recording starts at once.");
    };

    // Read from the same setting that the constructor gave to the metronome, so tick and metronome
    // start out agreeing.
    metronomeTick->setToggleState (settings.getBool ("metronomeWhenRecording"), juce::dontSendNotification);
    metronomeTick->setTooltip ("The metronome clicks only while the sequencer, the piano roll, or the Looper records "
                               "(and through a count-in), whether the metronome is on or off.");
    // The metronome is switched at once and the setting is stored for the next start; leaving out
    // either would let the tick and the clicks disagree, now or then.
    metronomeTick->onClick = [this]
    {
        const bool on = metronomeTick->getToggleState();
        outputStage.getMetronome().setWhenRecording (on);
        settings.setBool ("metronomeWhenRecording", on);
        status.setStatus (on ? "The metronome clicks only while recording." : "The metronome follows its switch.");
    };
    // Runs after both ticks have their state, so the Tempo section lays them out as they will be
    // shown.
    if (relayoutTicks)
        relayoutTicks();
}

// ---- Devices

void AudioControls::refreshOutputChoices()
{
    if (takes.isOpening())
        return; // the device thread scans the devices meanwhile; the boxes keep what they show
    // A combo box reserves id 0 for no selection, so the item at index i gets id i + 1.
    // changePlaybackDevice() takes the 1 off again.
    const auto items = deviceSetup.getPlaybackItems();
    playbackBox->clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        playbackBox->addItem (items[i], i + 1);
    // With no device open no item reads as the output in use, so that any choice opens one.
    const bool open = deviceSetup.getManager().getCurrentAudioDevice() != nullptr;
    // With a device open and index 2 selected this picks id 3. Without a device it picks 0, and
    // choosing any item then counts as a change.
    playbackBox->setSelectedId (open ? deviceSetup.getSelectedPlaybackIndex() + 1 : 0, juce::dontSendNotification);
    relayoutIoRow();
}

void AudioControls::changePlaybackDevice()
{
    if (isRecording())
    {
        refreshOutputChoices();
        status.setStatus (stopRecordingForPlayback, StatusKind::failure);
        return;
    }
    // Id 3 gives index 2. Nothing selected gives -1, and no device is touched.
    const int index = playbackBox->getSelectedId() - 1;
    if (index < 0)
        return;
    // The first item is passed on as an empty name instead of its text; the others go by the text
    // shown in the box.
    const auto name = index == 0 ? juce::String() : playbackBox->getItemText (index);
    const auto outcome = deviceSetup.applyOutputSetup (true, name, false, 0.0, false, 0);
    // Done for a failure as well, so the box shows the output that is really in use and not the
    // one that was asked for.
    refreshOutputChoices();
    // The outcome's own status text comes first, and its error is shown only when that text is
    // empty. The kind depends on success alone, so a failure with a status text still shows as a
    // failure.
    status.setStatus (outcome.status.isNotEmpty() ? outcome.status : outcome.error,
                      outcome.succeeded() ? StatusKind::news : StatusKind::failure);
    // After a failure there is no new device whose latency could be waited for.
    if (outcome.succeeded())
        playbackStatus.follow();
}

void AudioControls::refreshInputChoices()
{
    // As with the outputs, the box keeps its items while a take's input opens.
    if (takes.isOpening())
        return;
    // The items carry their own ids and the builder also says which one is selected, so the ids
    // are not derived from positions as in the playback box.
    const auto built = InputChoice::buildItems (deviceSetup.getInputDeviceNames(), chosenInput, desktopSwitch);
    inputBox->clear (juce::dontSendNotification);
    for (const auto& item : built.items)
        inputBox->addItem (item.text, item.id);
    inputBox->setSelectedId (built.selectedId, juce::dontSendNotification);
    relayoutIoRow();
}

// The combo widths follow their items.
void AudioControls::relayoutIoRow()
{
    // Calls resized() directly because new items change the widths inside the row but not the
    // panel's own bounds. While the rows are being built the panel is still empty, and the layout
    // is left to its first real size.
    if (ioPanel != nullptr && !ioPanel->getBounds().isEmpty())
        ioPanel->resized();
}

void AudioControls::changeInputSource()
{
    // Set while the list is refilled before it drops down.
    if (refreshingInputs)
        return;
    if (isRecording())
    {
        refreshInputChoices();
        status.setStatus ("Stop the recording before changing the source.", StatusKind::failure);
        return;
    }
    // Ids 0 and 1, no selection and the first item, are passed as an empty name. From id 2 on the
    // item's text is the choice.
    selectInput (inputBox->getSelectedId() > 1 ? inputBox->getText() : juce::String());
}

// Called through LifeSteps, where the constructor signed up for this one step. Other steps are
// ignored.
void AudioControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::stopDesktopLoopback)
        abortRecording();
}
