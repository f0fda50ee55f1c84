/*
 * Connects the looper's layer strip and beat panel to the loop engine, the beat source and the
 * rest of the window. Saved choices are restored first, then callbacks are wired so that a press
 * becomes a call on the engine or the beat source, followed by a status line and a refresh. Layers
 * taken out of the engine go through retire rather than being dropped on the spot. Work that
 * finishes later, such as a count-in or a mix on the pool, holds a weak token and does nothing
 * once this object is gone. The destructor clears the callbacks that other objects hold into it.
 */
#include "window/master/looper-controls.h"

#include "app/settings-store.h"
#include "arrange/looper-start.h"
#include "devices/mic-input.h"
#include "engine/preview-controls.h"
#include "ui/module-place.h"

#include <cmath>
#include <new>

namespace
{
constexpr double maxFirstLoopSeconds = 240.0;
constexpr int beatPollMs = 100;

// Also screens the saved setting: a stored 12, or anything else not on the list, becomes 4.
int validBars (int n)
{
    return n == 4 || n == 8 || n == 16 || n == 32 ? n : 4;
}
} // namespace

LooperControls::LooperControls (OutputStage& stageToUse, LooperEngine& looper, ClipList& clips,
                                PreviewControls& previewToUse, const TempoModel& tempoToUse, StatusSink& statusToUse,
                                ModuleHost& host, StripInstrumentSeams& stripSeams, Hooks hooksToUse, Links linksToUse)
    : stage (stageToUse), clipList (clips), preview (previewToUse), tempo (tempoToUse), status (statusToUse),
      seams (stripSeams), hooks (hooksToUse), links (std::move (linksToUse)), engine (looper),
      beatModel (stage.getLooperBeat()),
      beatSource (beatModel, BeatSource::Links{links.analysisPool, links.diskPool, [this] { return outputRate(); },
                                               [this] (const juce::String& text, StatusKind kind)
                                               { status.setStatus (text, kind); },
                                               [this] { beatChanged(); }})
{
    // The panel's own onTick does this work while it is on screen. This timer fills in when the
    // panel is hidden, and the check keeps the two from both ticking.
    hiddenWatch.onTick = [this]
    {
        if (!panel.isShowing())
            tick();
    };

    const auto start = readLooperStart();
    bars = validBars (start.bars);
    strip.setBars (bars);
    engine.setSource (start.source);
    strip.showSource (start.source);
    engine.setWaitForSound (start.waitForSound);
    strip.showWait (start.waitForSound);
    // Asks the engine for the source instead of reusing the saved number, so the stage follows
    // what the engine really holds.
    stage.setLooperListensToInput (engine.getSource() != 0);

    wireStrip();
    wirePanel();
    wireWaveform();
    panel.setLayerStrip (&strip);
    host.installModulePanel (Module::looper, std::make_unique<ModulePlace> (panel));

    // The looper listens to the shared microphone next to what was there before it.
    if (hooks.micListeners != nullptr)
        *hooks.micListeners = [this, before = *hooks.micListeners] (MicListeners& listeners)
        {
            if (before)
                before (listeners);
            listeners.looperSource = engine.getSource();
            listeners.looperRecordStart = aboutToRecord;
            listeners.looperState = engine.getState();
        };

    // The Looper button opens the section whenever it is closed: while the beat plays the button is
    // lit with the section closed, and its own toggle would only close it again.
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        button->onClick = [this]
        {
            if (links.showArea)
                links.showArea (!looperAreaShown());
            lightLooperButton();
        };
    if (hooks.transport != nullptr)
        hooks.transport->addListener (this);

    // The restore comes first because the level, loop, title and on state shown below are read
    // back from the beat source.
    beatSource.restore (tempo.getTempo());
    engine.setLayerGain (beatSource.getLevel());
    panel.showOn (beatSource.isOn());
    panel.showLoop (beatSource.getLoop());
    panel.setBeatLoaded (beatSource.getTitle(), beatSource.isLoaded());
    showPlaying();
    lightLooperButton();
}

LooperControls::~LooperControls()
{
    if (hooks.micListeners != nullptr)
        *hooks.micListeners = nullptr;
    if (hooks.transport != nullptr)
        hooks.transport->removeListener (this);
    // The button goes back to its own toggle.
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        button->onClick = [show = links.showArea, button]
        {
            if (show)
                show (button->getToggleState());
        };
    // The seams hold lambdas that capture this, and the panel holds a pointer to the strip, so
    // both are let go before the members are destroyed.
    unwireWaveform();
    panel.setLayerStrip (nullptr);
}

// ---- wiring ----

void LooperControls::wireStrip()
{
    strip.onRecord = [this] { looperRecord(); };
    strip.onPlay = [this] { looperPlayStop(); };
    strip.onUndo = [this] { looperUndo(); };
    strip.onClear = [this] { looperClear(); };
    strip.onToClip = [this] { looperToClip(); };
    strip.onBars = [this] (int n) { chooseBars (n); };
    strip.onSource = [this] (int s) { chooseSource (s); };
    strip.onWait = [this] (bool on) { chooseWait (on); };
    strip.onLayerClick = [this] (int layer) { clickLayer (layer); };
    strip.onRecordingEnded = [this]
    {
        // The microphone is closed only if the looper was recording from an input and
        // needsMicInput says it is no longer wanted.
        if (engine.getSource() != 0 && links.needsMicInput && !links.needsMicInput() && links.closeMicIfUnused)
            links.closeMicIfUnused();
    };
}

void LooperControls::wirePanel()
{
    panel.onPlay = [this]
    {
        if (beatSource.isLoaded() && links.isBeatOnStrip && !links.isBeatOnStrip() && links.showBeatOnStrip)
            links.showBeatOnStrip();
        // A lit Loop button is applied before playback starts. An unlit one leaves the beat
        // source's own loop setting as it is.
        if (panel.getLoopButton().getToggleState())
            beatSource.setLoop (true, false);
        toggleBeatPlayback();
    };
    panel.onLoop = [this] (bool on) { beatSource.setLoop (on, true); };
    panel.onOn = [this] (bool on) { setLooperOn (on); };
    panel.onFileDropped = [this] (const juce::String& path) { loadBeatFile (path, true); };
    panel.onClipDropped = [this] (const juce::String& id) { setBeatFromClip (id); };
    panel.onTick = [this] { tick(); };
}

void LooperControls::wireWaveform()
{
    seams.readBeat = [this] (StripBeatView& view)
    {
        // On false the view is left untouched, so the caller must check the result before reading
        // it.
        if (!beatSource.isLoaded())
            return false;
        view.buffer = beatSource.getSound();
        view.rate = beatSource.getSoundRate();
        view.title = beatSource.getTitle();
        return true;
    };
    seams.isBeatWaveOn = [this] { return beatSource.isLoaded(); };
    seams.getBeatPlayFraction = [this]
    {
        const auto length = beatModel.getLength();
        // Gives the position as a share of the length, 22050 of 88200 being 0.25. The value -1
        // means that there is no play position, either because the beat is stopped or because its
        // length is 0.
        return beatModel.isPlaying() && length > 0 ? (double)beatModel.getPosition() / (double)length : -1.0;
    };
    seams.isBeatPlaying = [this] { return beatModel.isPlaying(); };
    seams.publishBeat = [this] (bool fromStart) { publishBeat (fromStart); };
    seams.toggleBeatPlayback = [this] { toggleBeatPlayback(); };
}

void LooperControls::unwireWaveform()
{
    seams.readBeat = nullptr;
    seams.isBeatWaveOn = nullptr;
    seams.getBeatPlayFraction = nullptr;
    seams.isBeatPlaying = nullptr;
    seams.publishBeat = nullptr;
    seams.toggleBeatPlayback = nullptr;
}

// ---- helpers ----

double LooperControls::outputRate() const
{
    return std::max (stage.getSampleRate(), 1000.0);
}

bool LooperControls::looperAreaShown() const
{
    return links.isAreaShown && links.isAreaShown();
}

void LooperControls::showLooperArea()
{
    if (!looperAreaShown() && links.showArea)
        links.showArea (true);
}

// The button is lit while the section is open or the beat plays. Its state is set without
// notification, and only when it differs, because this runs on every tick.
void LooperControls::lightLooperButton()
{
    const bool lit = looperAreaShown() || beatModel.isPlaying();
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        if (button->getToggleState() != lit)
            button->setToggleState (lit, juce::dontSendNotification);
}

void LooperControls::showBeatInWaveformIfShown()
{
    if (looperAreaShown() && links.showBeatOnStrip)
        links.showBeatOnStrip();
}

void LooperControls::retire (SharedAudioBuffer buffer)
{
    preview.retireAudioBuffer (std::move (buffer));
}

void LooperControls::tick()
{
    showPlaying();
    if (beatSource.isLoaded())
    {
        // The beat is matched to the output rate before its position and length are read. Both are
        // in samples: 96000 at 48000 Hz shows as 2 seconds.
        beatSource.followOutputRate();
        const double rate = outputRate();
        panel.setTimeText ((double)beatModel.getPosition() / rate, (double)beatModel.getLength() / rate);
    }
    lightLooperButton();
}

void LooperControls::showPlaying()
{
    const bool playing = beatModel.isPlaying();
    panel.setPlaying (playing);
    // The timer runs exactly while the beat plays. Comparing first avoids restarting it on each
    // tick, which would keep pushing back its next callback.
    if (playing != hiddenWatch.isTimerRunning())
        playing ? hiddenWatch.startTimer (beatPollMs) : hiddenWatch.stopTimer();
}

// Called by the beat source when its beat changes. The beat is brought into the waveform only if
// the looper section is open, so a change behind a closed section does not take over the strip.
void LooperControls::beatChanged()
{
    panel.setBeatLoaded (beatSource.getTitle(), true);
    const double rate = outputRate();
    panel.setTimeText ((double)beatModel.getPosition() / rate, (double)beatModel.getLength() / rate);
    showPlaying();
    showBeatInWaveformIfShown();
}

// ---- the looper's commands ----

void LooperControls::looperRecord (bool fromCountIn)
{
    retire (nullptr); // prunes the retired layers

    const int state = engine.getState();
    // Record doubles as cancel: a press while a layer is waiting or recording stops it, and no new
    // one is armed.
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
    {
        engine.stopRecording();
        status.setStatus (state == LooperEngine::waiting ? "Looper is not waiting any more."
                                                         : "That layer was not kept.");
        strip.refresh();
        return;
    }

    if (!fromCountIn && links.isCountInOn && links.isCountInOn() && links.countIn)
    {
        // The count-in calls back into this method with fromCountIn set, which skips this branch
        // and so avoids a second count-in. The checks above run again, as the state may have
        // changed during the count.
        links.countIn (
            [this, token = std::weak_ptr<bool> (alive)]
            {
                if (!token.expired())
                    looperRecord (true);
            });
        return;
    }

    // The tempo counts quarter notes, so beats are scaled by 4 / unit. Four bars of 4/4 at 120
    // give 16 quarters, or 8 seconds; four bars of 6/8 give 12 quarters, or 6 seconds.
    const int unit = tempo.getUnit() < 2 ? 1 : tempo.getUnit();
    const double seconds = (double)tempo.getBeats() * 4.0 / (double)unit * (double)bars * 60.0 /
                           juce::jlimit (20.0, 300.0, tempo.getTempo());
    const int layers = engine.getLayerCount();
    // Only the first layer is checked, since it sets the loop length for the later ones. At 20
    // BPM, 32 bars of 4/4 would take 384 seconds and are refused; exactly 240 passes.
    if (layers == 0 && seconds > maxFirstLoopSeconds)
    {
        status.setStatus ("That loop would be over 4 minutes. Pick fewer bars or a faster tempo.", StatusKind::failure);
        return;
    }

    if (engine.getSource() != 0)
    {
        // The flag is up only around this call, so microphone listeners asked during it see that a
        // recording is about to start, though the engine is not armed yet.
        aboutToRecord = true;
        if (links.openMicInput)
            links.openMicInput (true);
        aboutToRecord = false;
    }

    // The length in samples at the output rate: 8 seconds at 48000 Hz is 384000.
    const int n = (int)std::lround (outputRate() * seconds);
    bool armed = false;
    // Arming a layer can run out of memory on a long loop. The exception is caught here and turned
    // into a status message.
    try
    {
        armed = engine.armLayer (n);
    }
    catch (const std::bad_alloc&)
    {
        status.setStatus ("There is not enough memory for another layer. Undo or Clear one first.",
                          StatusKind::failure);
        return;
    }
    if (!armed)
    {
        status.setStatus (engine.getLayerCount() >= LooperEngine::maxLayers
                              ? "The looper holds 8 layers. Undo or Clear one to record another."
                              : "The looper is busy. Try again.",
                          StatusKind::failure);
        return;
    }

    showLooperArea();
    // The layers count was taken before arming, so the new layer's number is one more: with 2
    // layers there, this announces layer 3.
    if (layers > 0)
        status.setStatus ("Layer " + juce::String (layers + 1) + " starts at the top of the loop.");
    else if (engine.getWaitForSound())
        status.setStatus ("Looper: play, and recording starts on your first sound. " + juce::String (bars) + " bars.");
    else
        status.setStatus ("Looper: recording " + juce::String (bars) + " bars.");
    strip.refresh();
}

void LooperControls::looperPlayStop()
{
    if (engine.getLayerCount() == 0)
    {
        status.setStatus ("Record a layer first.", StatusKind::failure);
        return;
    }
    const bool playing = engine.playOrStop();
    status.setStatus (playing ? "Looper playing." : "Looper stopped.");
    strip.refresh();
}

void LooperControls::looperUndo()
{
    const int state = engine.getState();
    // The recording is stopped before the layers are counted, so the test below sees the count as
    // it stands afterwards.
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
        engine.stopRecording();
    if (engine.getLayerCount() == 0)
    {
        strip.refresh();
        return;
    }
    retire (engine.removeNewestLayer());
    status.setStatus (engine.getLayerCount() > 0 ? "Took away the newest layer." : "Looper is empty.");
    strip.refresh();
}

void LooperControls::looperClear()
{
    // The engine hands its layers over in this array, and each is then retired. The chosen bar
    // count survives a clear and is shown again on the strip.
    LooperEngine::LayerArray removed;
    engine.clear (removed);
    for (auto& layer : removed)
        retire (std::move (layer));
    strip.setBars (bars);
    status.setStatus ("Looper cleared.");
    strip.refresh();
}

void LooperControls::looperToClip()
{
    auto heard = engine.heardLayers();
    // No layers gives a length of 0, which is refused below before any mixing starts.
    const int length = engine.getLayerCount() > 0 ? engine.getLoopLength() : 0;
    if (length <= 0)
    {
        status.setStatus ("Record a layer first.", StatusKind::failure);
        return;
    }
    const auto name = "Loop " + juce::String (bars) + " bars";
    const double rate = outputRate();
    // Without a pool the mix is made right here and the caller waits for it.
    if (links.analysisPool == nullptr)
    {
        juce::AudioBuffer<float> mix;
        mixLoopLayers (heard, length, mix);
        if (links.bounce)
            links.bounce (name, std::move (mix), rate);
        return;
    }
    // The layers are shared and never written again; the mix comes back by the bounce.
    links.analysisPool->addJob (
        [heard = std::move (heard), length, name, rate, bounce = links.bounce, token = std::weak_ptr<bool> (alive)]
        {
            // Held by a shared pointer because the callback has to be copyable. Copying it then
            // copies a pointer and not the samples, which are moved out once at the end.
            auto mix = std::make_shared<juce::AudioBuffer<float>>();
            mixLoopLayers (heard, length, *mix);
            juce::MessageManager::callAsync (
                [mix, name, rate, bounce, token]
                {
                    if (!token.expired() && bounce)
                        bounce (name, std::move (*mix), rate);
                });
        });
}

void LooperControls::chooseBars (int n)
{
    // Once a layer exists the length is locked, and the strip is set back to the current bars
    // because it may already show the rejected choice.
    if (engine.getLayerCount() > 0)
    {
        status.setStatus ("The loop length is set by the first layer. Clear the looper to pick another length.",
                          StatusKind::failure);
        strip.setBars (bars);
        return;
    }
    bars = validBars (n);
    strip.setBars (bars);
    sessionSetInt ("looperBars", bars);
    status.setStatus ("Looper: " + juce::String (bars) + " bars.");
}

void LooperControls::chooseSource (int s)
{
    engine.setSource (s);
    // The value read back from the engine is the one saved and acted on, so the session and the
    // stage agree with it.
    const int source = engine.getSource();
    sessionSetInt ("looperSource", source);
    stage.setLooperListensToInput (source != 0);
    // Choosing an input opens the microphone only if it is needed now. The argument is false here
    // and true when a recording is about to start.
    if (source != 0 && links.needsMicInput && links.needsMicInput() && links.openMicInput)
        links.openMicInput (false);
}

void LooperControls::chooseWait (bool on)
{
    engine.setWaitForSound (on);
    sessionSetBool ("looperWait", on);
    strip.refresh();
}

void LooperControls::clickLayer (int layer)
{
    // Layers count from 0 in the engine and from 1 in the status text. A click past the last
    // recorded layer is ignored.
    if (layer < 0 || layer >= engine.getLayerCount())
        return;
    const bool muted = engine.toggleLayerMuted (layer);
    status.setStatus ("Layer " + juce::String (layer + 1) + (muted ? " muted." : " playing."));
    strip.refresh();
}

// ---- the beat ----

void LooperControls::toggleBeatPlayback()
{
    if (!beatSource.isLoaded())
    {
        status.setStatus (beatSource.isBusy() ? "The beat is still being read." : "Drop a beat first.",
                          StatusKind::failure);
        return;
    }
    const bool wasPlaying = beatModel.isPlaying();
    beatSource.followOutputRate();
    beatModel.setPlaying (!wasPlaying);
    // The state is read again because asking the beat to play does not ensure that it does. Still
    // stopped after being stopped means a failure, while stopped after playing means a pause.
    const bool playing = beatModel.isPlaying();
    showPlaying();
    lightLooperButton();
    if (playing)
        status.setStatus (beatSource.getLoop() ? "Looper beat playing." : "Looper beat playing once. Loop repeats it.");
    else if (wasPlaying)
        status.setStatus ("Looper beat paused.");
    else
        status.setStatus ("That beat could not be played.", StatusKind::failure);
}

void LooperControls::transportStopped (const Transport::Stopped& stopped)
{
    // The two flags are independent, as one stop can end the beat, the looper or both.
    if (stopped.beat)
    {
        showPlaying();
        lightLooperButton();
    }
    if (stopped.looper)
        strip.refresh();
}

void LooperControls::setBeatFromClip (const juce::String& clipId)
{
    const auto* clip = clipList.find (clipId);
    if (clip == nullptr)
    {
        status.setStatus ("That clip has no audio for the beat.", StatusKind::failure);
        return;
    }
    beatSource.takeClip (*clip, tempo.getTempo());
}

void LooperControls::loadBeatFile (const juce::String& path, bool byUser)
{
    beatSource.loadFile (path, byUser, tempo.getTempo());
}

void LooperControls::setLooperLevel (float level)
{
    beatSource.setLevel (level);
    // The layers take the level read back from the beat source, not the argument, so both follow
    // the same stored value.
    engine.setLayerGain (beatSource.getLevel());
}

void LooperControls::setLooperOn (bool on)
{
    beatSource.setOn (on);
    status.setStatus (on ? "Looper on." : "Looper off. The beat and its layers stay.");
}
