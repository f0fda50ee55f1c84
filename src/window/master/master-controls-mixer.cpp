/*
 * Connects the strips of the mixer panel to the places that own their levels, mutes and meters.
 * wireMixer restores the stored levels and sets the callbacks through which the panel reads and
 * changes them. During a gesture setMixerLevel applies each step with commit false, and a last
 * call with commit true lets the level be stored; storeOpenMoves completes gestures that never got
 * that call. Much is reached through links, whose functions may be unset, so each is tested before
 * it is called.
 */
#include "window/master/master-controls.h"

#include "app/settings-store.h"
#include "audio/recorder.h"
#include "drums/drum-rack.h"
#include "keys/keyboard-synth.h"
#include "master/volumes-start.h"
#include "ui/module-place.h"
#include "ui/volume-dial.h"

namespace
{
constexpr double maxLevel = 1.9953; // +6 dB
} // namespace

// Null while no synth is linked; callers have to test it.
KeyboardSynth* MasterControls::keyboardSynth() const
{
    return links.keyboardSynth ? links.keyboardSynth() : nullptr;
}

// Falls back to a default set, so callers can read levels and mutes without a test.
const SourceVolumes& MasterControls::sourceVolumes() const
{
    static const SourceVolumes none;
    const auto* volumes = links.sourceVolumes ? links.sourceVolumes() : nullptr;
    return volumes != nullptr ? *volumes : none;
}

// The fallback can be written to, so a change made while nothing is linked lands in a spare level
// that belongs to no source.
SourceLevel& MasterControls::desktopLevel()
{
    static SourceLevel none;
    auto* volumes = links.sourceVolumes ? links.sourceVolumes() : nullptr;
    return volumes != nullptr ? volumes->desktop : none;
}

// Moves the source's own dial instead of setting the level beside it, so dial and strip cannot
// disagree. These dials end at unity: a gain of 1.5 becomes 1.0.
void MasterControls::moveDial (int strip, double gain, bool commit)
{
    auto* dial = links.sourceDial ? links.sourceDial (strip) : nullptr;
    if (dial == nullptr)
        return;
    // Holds back storing while the dial moves. It has to be released before onDragEnd, which
    // stores the final level.
    if (links.holdLevelStores)
        links.holdLevelStores (true);
    dial->setValue (juce::jmin (1.0, gain), true);
    if (links.holdLevelStores)
        links.holdLevelStores (false);
    if (commit && dial->onDragEnd)
        dial->onDragEnd();
}

void MasterControls::wireMixer()
{
    const auto volumes = readVolumesStart();
    // Stored levels are limited on the way in, as the session may hold values outside the range of
    // the faders. These three are kept in members because mixerLevel answers from them.
    samplerLevel = juce::jlimit (0.0, maxLevel, (double)volumes.sampler);
    vocoderLevel = juce::jlimit (0.0, maxLevel, (double)volumes.vocoderLevel);
    looperLevel = juce::jlimit (0.0, maxLevel, sessionGetNumberInRange ("beatLevel", 0.8, 0.0, maxLevel));
    stage.setVocoderLevel ((float)vocoderLevel);
    // The drum rack is built before the window reads its start settings: the stored levels come from here.
    drums.setDrumVolume (juce::jlimit (0.0f, 2.0f, volumes.drum));
    drums.setSequenceVolume (juce::jlimit (0.0f, 2.0f, volumes.sequence));

    // The panel asks for levels through this callback, so it shows what the owner of each level
    // holds at that moment.
    mixerPanel.readLevel = [this] (int strip) { return mixerLevel (strip); };
    mixerPanel.readMuted = [this] (int strip)
    {
        const auto& v = sourceVolumes();
        switch (strip)
        {
        case MixerPanel::out:
            return v.out.isSilent();
        case MixerPanel::in:
            return v.input.isSilent();
        case MixerPanel::desktop:
            return desktopLevel().isSilent();
        case MixerPanel::browser:
            return v.page.isSilent();
        // The remaining strips have no mute, in keeping with toggleMixerMute, which ignores them.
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
    mixerPanel.readMatch = [this] { return links.isMatchOn && links.isMatchOn(); };
    mixerPanel.readDesktop = [this] { return links.isDesktopAudioOn && links.isDesktopAudioOn(); };
    mixerPanel.onMatchClicked = [this] (bool on)
    {
        if (links.setMatchOn)
            links.setMatchOn (on);
        // Read back after the request, so a switch that was not carried out returns to its real
        // state on the panel.
        mixerPanel.syncFromEngine();
    };
    // The one Desktop Audio switch of the window: the audio controls keep its state and its status.
    mixerPanel.onDesktopClicked = [this] (bool on)
    {
        if (links.setDesktopAudioOn)
            links.setDesktopAudioOn (on);
        mixerPanel.syncFromEngine();
    };
    // Has to follow the callbacks above, which give the panel its levels and states.
    mixerPanel.syncFromEngine();
    host.installModulePanel (Module::mixer, std::make_unique<ModulePlace> (mixerPanel));
}

double MasterControls::mixerLevel (int strip) const
{
    const auto& v = sourceVolumes();
    switch (strip)
    {
    case MixerPanel::out:
        return v.out.level;
    case MixerPanel::in:
        return v.input.level;
    case MixerPanel::desktop:
        return desktopLevel().level;
    case MixerPanel::browser:
        // The dial is the first choice because moveDial changes it directly; without one the level
        // in the source volumes is used.
        if (auto* dial = links.sourceDial ? links.sourceDial (strip) : nullptr)
            return dial->getValue();
        return v.page.level;
    case MixerPanel::drums:
        return drums.getDrumVolume();
    case MixerPanel::seq:
        return drums.getSequenceVolume();
    case MixerPanel::piano:
        if (const auto* synth = keyboardSynth())
            return synth->getRollLevel();
        return 0.75;
    case MixerPanel::sampler:
        return samplerLevel;
    case MixerPanel::looper:
        return looperLevel;
    case MixerPanel::vocoder:
        return vocoderLevel;
    case MixerPanel::master:
        return links.masterVolume ? links.masterVolume() : 1.0;
    default:
        return 0.0;
    }
}

// commit is false for the steps of a gesture and true for its end. The sound changes at once
// either way; storing waits for the end.
void MasterControls::setMixerLevel (int strip, double gain, bool commit)
{
    // An open move is remembered until its commit. The range test protects the array from a strip
    // number outside it.
    if (strip >= 0 && strip < MixerPanel::stripCount)
        movesOpen[(size_t)strip] = !commit;
    const double level = juce::jlimit (0.0, maxLevel, gain);
    const auto upTo = [] (const char* key, double value) { sessionSetDoubleUpTo (key, (float)value, (float)maxLevel); };
    switch (strip)
    {
    // The three dials apply and show their sources as when they are turned, and store them
    // when the gesture ends.
    case MixerPanel::out:
    case MixerPanel::in:
    case MixerPanel::browser:
        moveDial (strip, gain, commit);
        break;
    case MixerPanel::desktop:
        desktopLevel().level = juce::jmin (1.0, gain);
        // Any audible level lifts the mute. Dragging down to silence leaves levelBeforeMute at the
        // last audible value passed on the way, so there is a level to return to.
        if (desktopLevel().level > silentLevel)
        {
            desktopLevel().muted = false;
            desktopLevel().levelBeforeMute = desktopLevel().level;
        }
        // Worked out after the level and the mute flag are settled, since the gain depends on
        // both.
        inputTap.desktopGain.store (sourceGain (desktopLevel()));
        mixerPanel.getFader (MixerPanel::desktop).setMuted (desktopLevel().isSilent());
        if (commit)
            sessionSetLevelAndMuted (SourceVolumeKeys::desktopVolume, desktopLevel().level,
                                     SourceVolumeKeys::desktopMuted, desktopLevel().muted);
        break;
    case MixerPanel::drums:
        drums.setDrumVolume ((float)level);
        if (commit)
            upTo ("drumVolume", level);
        break;
    case MixerPanel::seq:
        drums.setSequenceVolume ((float)level);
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
        if (links.setSamplerVolume)
            links.setSamplerVolume (level);
        if (commit)
            upTo ("samplerVolume", level);
        break;
    case MixerPanel::looper:
        // Kept here for mixerLevel. The link returns whether it took the level; if it is unset or
        // declines, the stage gets the level directly.
        looperLevel = level;
        // The beat (heard only while the looper is on) and the recorded layers.
        if (!links.setLooperBeatLevel || !links.setLooperBeatLevel ((float)level))
            stage.setBeatLevel ((float)level);
        if (commit)
            upTo ("beatLevel", level);
        break;
    case MixerPanel::vocoder:
        vocoderLevel = level;
        stage.setVocoderLevel ((float)level);
        if (commit)
            upTo ("vocoderLevel", level);
        break;
    case MixerPanel::master:
        // commit is passed along, so storing the master level is left to whoever provides the
        // link.
        if (links.setMasterVolume)
            links.setMasterVolume (level, commit);
        break;
    default:
        break;
    }
}

// Ends each unfinished gesture by setting the strip to its present level with commit true. A drum
// fader still held at 1.2 is stored as 1.2 this way instead of being lost.
void MasterControls::storeOpenMoves()
{
    // The Piano level belongs to the keyboard synth, which keeps its own state and is gone by now.
    for (int strip = 0; strip < MixerPanel::stripCount; ++strip)
        if (movesOpen[(size_t)strip] && strip != MixerPanel::piano)
            setMixerLevel (strip, mixerLevel (strip), true);
    movesOpen.fill (false);
}

// The three dial strips are muted by their owner through the link, while the desktop level is
// toggled here. Other strips return before the panel is refreshed.
void MasterControls::toggleMixerMute (int strip)
{
    if (strip == MixerPanel::out || strip == MixerPanel::in || strip == MixerPanel::browser)
    {
        if (links.toggleSourceMute)
            links.toggleSourceMute (strip);
    }
    else if (strip == MixerPanel::desktop)
    {
        // The toggle comes first because the gain handed to the input tap and the stored pair are
        // both taken from its result.
        desktopLevel().toggleDesktop();
        inputTap.desktopGain.store (sourceGain (desktopLevel()));
        sessionSetLevelAndMuted (SourceVolumeKeys::desktopVolume, desktopLevel().level, SourceVolumeKeys::desktopMuted,
                                 desktopLevel().muted);
    }
    else
        return;
    mixerPanel.syncFromEngine();
}

// Input and desktop are metered where they come in, the others at taps of the output stage. A
// strip without a case, such as the browser, returns false and leaves left, right and stereo
// untouched, so the caller must check the result before using them.
bool MasterControls::takeMixerMeter (int strip, float& left, float& right, bool& stereo)
{
    PeakMeterTap* tap = nullptr;
    switch (strip)
    {
    case MixerPanel::out:
        tap = &stage.getTap (OutputStage::clipTap);
        break;
    case MixerPanel::in:
        tap = &inputTap.inputMeter;
        break;
    case MixerPanel::desktop:
        tap = &inputTap.desktopMeter;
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
