/*
 * Connects the mixer panel to the places where the strip levels are kept. wireMixer takes up the
 * stored levels and gives the panel its callbacks; from then on the panel reads through mixerLevel
 * and takeMixerMeter and writes through setMixerLevel and toggleMixerMute. Out, In and Browser
 * moves go through the dials of the audio controls, while the desktop, sampler, looper and vocoder
 * levels are kept in this class. A move comes with commit false while its gesture runs and with
 * commit true at its end, and movesOpen marks the strips in between so that storeOpenMoves can
 * finish them.
 */
#include "main/main-component-master.h"

#include "app/settings-store.h"
#include "keys/keys-controls.h"
#include "main/main-component-audio-controls.h"
#include "main/main-component-drums.h"
#include "main/main-component-looper.h"
#include "main/module-place.h"
#include "main/module-table.h"
#include "main/start-settings.h"
#include "sampler/sampler-controls.h"
#include "ui/volume-dial.h"

namespace
{
constexpr double maxLevel = 1.9953; // +6 dB

// Moves a source dial as a turn of it would, leaving the store to the end of the gesture.
void moveDial (MainComponent::AudioControls& audio, VolumeDial& dial, double gain, bool commit)
{
    {
        // The inner block ends this hold before onDragEnd runs below, so the store at the end of
        // the gesture is not held back by it.
        const juce::ScopedValueSetter<bool> held (audio.levelStoresHeld, true);
        // The dial gets no more than unity: a gain of 1.5 sets it to 1.0.
        dial.setValue (juce::jmin (1.0, gain), true);
    }
    if (commit && dial.onDragEnd)
        dial.onDragEnd();
}
} // namespace

// Looked up on every call instead of being kept, because the answer changes from null once the
// keys are built; callers test it each time.
KeyboardSynth* MainComponent::MasterControls::keyboardSynth() const
{
    return owner.keysControls != nullptr ? &owner.keysControls->getSynth() : nullptr;
}

// The levels and callbacks are in place before the first syncFromEngine, which would otherwise
// have nothing to read through.
void MainComponent::MasterControls::wireMixer()
{
    const auto volumes = readVolumesStart();
    // A copy: from here on the Desktop strip reads, moves and mutes desktopLevel, not the entry in
    // the audio controls.
    desktopLevel = owner.getAudioControls().getSourceVolumes().desktop;
    // A stored level outside the range is pulled in, so 3.0 becomes 1.9953. The sampler and looper
    // levels are just remembered here, while the vocoder level goes to the output stage at once.
    samplerLevel = juce::jlimit (0.0, maxLevel, (double)volumes.sampler);
    vocoderLevel = juce::jlimit (0.0, maxLevel, (double)volumes.vocoderLevel);
    looperLevel = juce::jlimit (0.0, maxLevel, sessionGetNumberInRange ("beatLevel", 0.8, 0.0, maxLevel));
    owner.getOutputStage().setVocoderLevel ((float)vocoderLevel);
    // The drum rack is built before the window reads its start settings: the stored levels come from here.
    owner.getDrumControls().getRack().setDrumVolume (juce::jlimit (0.0f, 2.0f, volumes.drum));
    // The rack's range here is 0 to 2, slightly above the mixer's 1.9953, so a stored 2.0 passes
    // unchanged until the strip is moved.
    owner.getDrumControls().getRack().setSequenceVolume (juce::jlimit (0.0f, 2.0f, volumes.sequence));

    mixerPanel.readLevel = [this] (int strip) { return mixerLevel (strip); };
    // Only the four source strips can be muted, the same four that toggleMixerMute accepts; the
    // others report false.
    mixerPanel.readMuted = [this] (int strip)
    {
        const auto& v = owner.getAudioControls().getSourceVolumes();
        switch (strip)
        {
        case MixerPanel::out:
            return v.out.isSilent();
        case MixerPanel::in:
            return v.input.isSilent();
        case MixerPanel::desktop:
            return desktopLevel.isSilent();
        case MixerPanel::browser:
            return v.page.isSilent();
        default:
            return false;
        }
    };
    mixerPanel.onLevel = [this] (int strip, double gain, bool commit) { setMixerLevel (strip, gain, commit); };
    mixerPanel.onNameClick = [this] (int strip) { toggleMixerMute (strip); };
    // A Piano gesture is one change of the keyboard synth, undone as one.
    mixerPanel.onDragStart = [this] (int strip)
    {
        if (auto* synth = keyboardSynth(); synth != nullptr && strip == MixerPanel::piano)
            synth->beginChange();
    };
    mixerPanel.onDragEnd = [this] (int strip)
    {
        if (auto* synth = keyboardSynth(); synth != nullptr && strip == MixerPanel::piano)
            synth->endChange();
    };
    mixerPanel.takeMeter = [this] (int strip, float& l, float& r, bool& s) { return takeMixerMeter (strip, l, r, s); };
    mixerPanel.readMatch = [this] { return owner.getAudioControls().getMatchButton().getToggleState(); };
    mixerPanel.readDesktop = [this] { return owner.getAudioControls().isDesktopAudioOn(); };
    mixerPanel.onMatchClicked = [this] (bool on)
    {
        // The synchronous notification lets the button's listeners finish before the panel reads
        // the state back on the next line.
        owner.getAudioControls().getMatchButton().setToggleState (on, juce::sendNotificationSync);
        mixerPanel.syncFromEngine();
    };
    // The one Desktop Audio switch of the window: the audio controls keep its state and its status.
    mixerPanel.onDesktopClicked = [this] (bool on)
    {
        owner.getAudioControls().setRecordDesktopAudio (on);
        mixerPanel.syncFromEngine();
    };
    mixerPanel.syncFromEngine();
    owner.installModulePanel (Module::mixer, std::make_unique<ModulePlace> (mixerPanel));
}

double MainComponent::MasterControls::mixerLevel (int strip) const
{
    auto& audio = owner.getAudioControls();
    const auto& v = audio.getSourceVolumes();
    switch (strip)
    {
    case MixerPanel::out:
        return v.out.level;
    case MixerPanel::in:
        return v.input.level;
    case MixerPanel::desktop:
        return desktopLevel.level;
    case MixerPanel::browser:
        return audio.getPageDial().getValue();
    case MixerPanel::drums:
        return owner.getDrumControls().getRack().getDrumVolume();
    case MixerPanel::seq:
        return owner.getDrumControls().getRack().getSequenceVolume();
    case MixerPanel::piano:
        if (const auto* synth = keyboardSynth())
            return synth->getRollLevel();
        // The level shown for the Piano strip while there is no keyboard synth to ask.
        return 0.75;
    case MixerPanel::sampler:
        return samplerLevel;
    case MixerPanel::looper:
        return looperLevel;
    case MixerPanel::vocoder:
        return vocoderLevel;
    case MixerPanel::master:
        return audio.getMasterVolume();
    default:
        return 0.0;
    }
}

void MainComponent::MasterControls::setMixerLevel (int strip, double gain, bool commit)
{
    auto& audio = owner.getAudioControls();
    // True from the first uncommitted step until the commit. The range test keeps an unknown strip
    // number from writing outside the array.
    if (strip >= 0 && strip < MixerPanel::stripCount)
        movesOpen[(size_t)strip] = !commit;
    // For strips that go up to +6 dB: a gain of 2.5 gives 1.9953. The dials and Desktop stop at
    // 1.0 and Piano at 2.0, so those cases start from the raw gain instead.
    const double level = juce::jlimit (0.0, maxLevel, gain);
    const auto upTo = [] (const char* key, double value) { sessionSetDoubleUpTo (key, (float)value, (float)maxLevel); };
    switch (strip)
    {
    // The three dials apply and show their sources as when they are turned, and store them
    // when the gesture ends.
    case MixerPanel::out:
        moveDial (audio, audio.getOutDial(), gain, commit);
        break;
    case MixerPanel::in:
        moveDial (audio, audio.getInDial(), gain, commit);
        break;
    case MixerPanel::browser:
        moveDial (audio, audio.getPageDial(), gain, commit);
        break;
    case MixerPanel::desktop:
        desktopLevel.level = juce::jmin (1.0, gain);
        // An audible level lifts the mute and becomes the level to return to. Dragging down to
        // silence skips this block, so levelBeforeMute keeps the last audible level instead of
        // zero.
        if (desktopLevel.level > silentLevel)
        {
            desktopLevel.muted = false;
            desktopLevel.levelBeforeMute = desktopLevel.level;
        }
        // Sent on every step and not just on commit, so the captured sound follows the drag.
        owner.getInputTap().desktopGain.store (sourceGain (desktopLevel));
        // No syncFromEngine follows a move, so the fader's mute look is set directly here.
        mixerPanel.getFader (MixerPanel::desktop).setMuted (desktopLevel.isSilent());
        if (commit)
            sessionSetLevelAndMuted (SourceVolumeKeys::desktopVolume, desktopLevel.level,
                                     SourceVolumeKeys::desktopMuted, desktopLevel.muted);
        break;
    case MixerPanel::drums:
        owner.getDrumControls().getRack().setDrumVolume ((float)level);
        if (commit)
            upTo ("drumVolume", level);
        break;
    case MixerPanel::seq:
        owner.getDrumControls().getRack().setSequenceVolume ((float)level);
        if (commit)
            upTo ("sequenceVolume", level);
        break;
    case MixerPanel::piano:
        // The keyboard synth keeps the level with its own state and applies it to the roll's bus.
        if (auto* synth = keyboardSynth())
            synth->setRollLevel ((float)juce::jlimit (0.0, 2.0, gain));
        break;
    case MixerPanel::sampler:
        samplerLevel = level;
        // Without sampler controls the level is still kept and stored, and mixerLevel goes on
        // reporting it.
        if (owner.samplerControls != nullptr)
            owner.samplerControls->setVolume (level);
        if (commit)
            upTo ("samplerVolume", level);
        break;
    case MixerPanel::looper:
        looperLevel = level;
        if (owner.looperControls != nullptr) // heard only while the looper is on
            owner.looperControls->setBeatLevel ((float)level);
        else
            owner.getOutputStage().setBeatLevel ((float)level);
        if (commit)
            upTo ("beatLevel", level);
        break;
    case MixerPanel::vocoder:
        vocoderLevel = level;
        owner.getOutputStage().setVocoderLevel ((float)level);
        if (commit)
            upTo ("vocoderLevel", level);
        break;
    case MixerPanel::master:
        audio.setMasterVolume (level, commit);
        break;
    default:
        break;
    }
}

// Finishes gestures cut off by the window closing, by sending the present level again as a commit.
// If Drums was dragged to 1.2 and not released, mixerLevel returns 1.2 and that is written to
// "drumVolume". It reads from and writes to the owner's audio and drum controls, so they must
// still exist when it runs.
void MainComponent::MasterControls::storeOpenMoves()
{
    // The Piano level belongs to the keyboard synth, which keeps its own state and is gone by now.
    for (int strip = 0; strip < MixerPanel::stripCount; ++strip)
        if (movesOpen[(size_t)strip] && strip != MixerPanel::piano)
            setMixerLevel (strip, mixerLevel (strip), true);
    // The commits above have already cleared their own flags; this also drops the Piano flag,
    // which the loop passes over.
    movesOpen.fill (false);
}

// The audio controls mute their own three sources. Desktop is handled here, and the remaining
// strips return early with nothing changed.
void MainComponent::MasterControls::toggleMixerMute (int strip)
{
    auto& audio = owner.getAudioControls();
    if (strip == MixerPanel::out)
        audio.togglePreviewMute();
    else if (strip == MixerPanel::in)
        audio.toggleInputMute();
    else if (strip == MixerPanel::browser)
        audio.togglePageMute();
    else if (strip == MixerPanel::desktop)
    {
        // The toggle comes first because both the gain and the stored pair are taken from its
        // result. A click has no gesture to wait for, so it is stored at once.
        desktopLevel.toggleDesktop();
        owner.getInputTap().desktopGain.store (sourceGain (desktopLevel));
        sessionSetLevelAndMuted (SourceVolumeKeys::desktopVolume, desktopLevel.level, SourceVolumeKeys::desktopMuted,
                                 desktopLevel.muted);
    }
    else
        return;
    mixerPanel.syncFromEngine();
}

// Picks the meter tap that belongs to the strip: In and Desktop are measured at the input tap, the
// others at the output stage. For an unknown strip it returns false and leaves the three outputs
// untouched.
bool MainComponent::MasterControls::takeMixerMeter (int strip, float& left, float& right, bool& stereo)
{
    auto& stage = owner.getOutputStage();
    PeakMeterTap* tap = nullptr;
    switch (strip)
    {
    case MixerPanel::out:
        tap = &stage.getTap (OutputStage::clipTap);
        break;
    case MixerPanel::in:
        tap = &owner.getInputTap().inputMeter;
        break;
    case MixerPanel::desktop:
        tap = &owner.getInputTap().desktopMeter;
        break;
    case MixerPanel::drums:
        tap = &stage.getTap (OutputStage::drumsTap);
        break;
    case MixerPanel::seq:
        tap = &stage.getTap (OutputStage::seqTap);
        break;
    case MixerPanel::piano:
        tap = &stage.getTap (OutputStage::pianoRollTap);
        break;
    case MixerPanel::sampler:
        tap = &stage.getTap (OutputStage::samplerTap);
        break;
    case MixerPanel::looper:
        tap = &stage.getTap (OutputStage::looperTap);
        break;
    case MixerPanel::vocoder:
        tap = &stage.getTap (OutputStage::vocoderTap);
        break;
    case MixerPanel::master:
        tap = &stage.getTap (OutputStage::outputTap);
        break;
    default:
        return false;
    }
    const auto reading = tap->take();
    left = reading.left;
    right = reading.right;
    stereo = reading.stereo;
    return true;
}
