/*
 * Ties the preview, input, page and output dials, their mute clicks and the match button to the
 * gains in use and to the stored settings. A source dial's callback changes its entry in volumes
 * and passes the gain on at once, while the store waits for the end of a drag. With matching on,
 * the preview level is derived: applyPageVolume computes it from the page level and a trim, and
 * moving the preview dial changes that trim. The pan and width bars edit the current clip instead.
 */
#include "window/audio/audio-controls.h"

#include "audio/output-stage.h"
#include "engine/preview-controls.h"

#include "app/settings-store.h"
#include "clips/clip-edit-values.h"

// The dials store their keys when the mouse lets go; a change with no button down (MIDI) at once.
void AudioControls::storeLevel (const juce::String& levelKey, const SourceLevel& level, const juce::String& muteKey)
{
    sessionSetLevelAndMuted (levelKey, level.level, muteKey, level.muted);
}

void AudioControls::publishInputGain()
{
    inputTap.inputGain.store (sourceGain (volumes.input));
}

void AudioControls::wireLevels()
{
    using namespace SourceVolumeKeys;

    outDial->onLevelChange = [this]
    {
        const auto level = outDial->getValue();
        // With matching on, a move of this dial is kept as a trim against the page level. The trim
        // must be set before applyPageVolume below, which overwrites volumes.out.level with the
        // level computed from it.
        if (volumes.matchOn)
        {
            // The page's own level is its volume here: the site player and system volume read as full.
            volumes.matchTrim =
                matchTrimFor (level, effectivePageVolume (1.0, volumes.page.level, 1.0, false), volumes.matchTrim);
            if (!outDial->isMouseButtonDown() && !levelStoresHeld)
                sessionSetDouble (matchTrim, volumes.matchTrim);
        }
        if (!moveSourceLevel (volumes.out, level))
            outDial->setMuted (false);
        applyPageVolume();
        // While levelStoresHeld is set, a change still reaches the sound but is not written. The
        // end of a drag does not look at it.
        if (!outDial->isMouseButtonDown() && !levelStoresHeld)
            storeLevel (previewVolume, volumes.out, previewMuted);
    };
    outDial->onDragEnd = [this]
    {
        if (volumes.matchOn)
            sessionSetDouble (matchTrim, volumes.matchTrim);
        storeLevel (previewVolume, volumes.out, previewMuted);
    };
    outDial->onMuteClick = [this] { togglePreviewMute(); };

    inDial->onLevelChange = [this]
    {
        // The result of moveSourceLevel goes straight to the dial, so a move can turn its muted
        // look on as well as off. The callbacks of the preview and page dials only turn it off.
        inDial->setMuted (moveSourceLevel (volumes.input, inDial->getValue()));
        publishInputGain();
        if (!inDial->isMouseButtonDown() && !levelStoresHeld)
            storeLevel (inputVolume, volumes.input, inputMuted);
    };
    inDial->onDragEnd = [this] { storeLevel (inputVolume, volumes.input, inputMuted); };
    inDial->onMuteClick = [this] { toggleInputMute(); };

    pageDial->onLevelChange = [this]
    {
        if (!moveSourceLevel (volumes.page, pageDial->getValue()))
            pageDial->setMuted (false);
        updateVolumeIcon();
        pushPageVolume();
        applyPageVolume();
        if (!pageDial->isMouseButtonDown() && !levelStoresHeld)
            storeLevel (pageVolume, volumes.page, pageMuted);
    };
    pageDial->onDragEnd = [this] { storeLevel (pageVolume, volumes.page, pageMuted); };
    pageDial->onMuteClick = [this] { togglePageMute(); };

    outputDial->onLevelChange = [this]
    {
        masterVolume = juce::jlimit (0.0, maxMasterVolume, outputDial->getValue());
        outputStage.setEngineGain (masterGainFor (masterVolume));
    };
    outputDial->onDragEnd = [this]
    { sessionSetDoubleUpTo ("masterVolume", (float)masterVolume, (float)maxMasterVolume); };
    outputDial->onMuteClick = [this] { setMasterVolume (clickMasterMute (masterVolume, rememberedMaster), true); };

    matchButton->onClick = [this]
    {
        volumes.matchOn = matchButton->getToggleState();
        sessionSetBool (matchPageVolume, volumes.matchOn);
        if (volumes.matchOn)
        {
            // Matching starts from a trim of 1.0, not from the last one used, and the reset has to
            // come before applyPageVolume computes the level. That call changes the preview level,
            // so it is stored afterwards. Turning matching off leaves the level where it was.
            volumes.matchTrim = 1.0;
            sessionSetDouble (matchTrim, 1.0);
        }
        applyPageVolume();
        if (volumes.matchOn)
            storeLevel (previewVolume, volumes.out, previewMuted);
    };

    outputStage.setOutLevel (getPreviewGain());
}

void AudioControls::setMasterVolume (double volume, bool store)
{
    masterVolume = juce::jlimit (0.0, maxMasterVolume, volume);
    // The dial is given at most 1.0, while masterVolume may go up to maxMasterVolume: 1.5, where
    // that is allowed, shows as 1.0 and the engine gets the gain for 1.5. The dial's own callback
    // must not run here, as it would cut masterVolume back to what the dial shows.
    outputDial->setValue (juce::jmin (1.0, masterVolume), false);
    outputStage.setEngineGain (masterGainFor (masterVolume));
    if (store)
        sessionSetDoubleUpTo ("masterVolume", (float)masterVolume, (float)maxMasterVolume);
}

void AudioControls::applyPageVolume()
{
    if (volumes.matchOn)
    {
        // The computed level replaces the stored member, so getPreviewGain below already sees it.
        // The page's muted flag is not passed in.
        volumes.out.level =
            matchedOutVolume (volumes.matchTrim, effectivePageVolume (1.0, volumes.page.level, 1.0, false));
        // Set without the level callback, which would read this as a move by the user, work out a
        // new trim and call this method again.
        outDial->setValue (volumes.out.level, false);
    }
    outputStage.setOutLevel (getPreviewGain());
}

void AudioControls::togglePreviewMute()
{
    const auto click = clickSourceMute (volumes.out);
    if (click.restoreLevel)
    {
        outDial->setMuted (false);
        outDial->setValue (click.level, true); // its level callback stores everything
        return;
    }
    outDial->setMuted (volumes.out.muted);
    applyPageVolume();
    storeLevel (SourceVolumeKeys::previewVolume, volumes.out, SourceVolumeKeys::previewMuted);
}

void AudioControls::toggleInputMute()
{
    const auto click = clickSourceMute (volumes.input);
    if (click.restoreLevel)
    {
        inDial->setMuted (false);
        // The level callback publishes the gain, so this path returns before the calls below.
        inDial->setValue (click.level, true);
        return;
    }
    inDial->setMuted (volumes.input.isSilent());
    publishInputGain();
    storeLevel (SourceVolumeKeys::inputVolume, volumes.input, SourceVolumeKeys::inputMuted);
}

void AudioControls::togglePageMute()
{
    const auto click = clickSourceMute (volumes.page);
    if (click.restoreLevel)
    {
        pageDial->setMuted (false);
        pageDial->setValue (click.level, true);
        return;
    }
    pageDial->setMuted (volumes.page.muted);
    updateVolumeIcon();
    storeLevel (SourceVolumeKeys::pageVolume, volumes.page, SourceVolumeKeys::pageMuted);
    pushPageVolume();
    applyPageVolume();
}

// ---- Pan and width: one clip edit per drag, through the same path as the Edit panel

void AudioControls::wirePanWidth()
{
    const auto begin = [this]
    {
        if (auto* p = preview())
            p->beginSelectedClipEdit();
    };
    const auto end = [this]
    {
        if (auto* p = preview())
            p->commitSelectedClipEdit();
    };
    const auto change = [this] (bool isWidth, float value)
    {
        auto* clip = clipList.getCurrent();
        auto* p = preview();
        if (clip == nullptr || p == nullptr)
            return;
        // The whole edit is read from the clip and one field replaced, so a pan drag keeps the
        // width and the other values, and a width drag keeps the pan.
        auto edit = readClipEdit (*clip);
        (isWidth ? edit.width : edit.pan) = value;
        p->setClipEdit (edit);
    };
    panBar->onDragStart = begin;
    panBar->onDragEnd = end;
    panBar->onChange = [change] (float value) { change (false, value); };
    widthBar->onDragStart = begin;
    widthBar->onDragEnd = end;
    widthBar->onChange = [change] (float value) { change (true, value); };
}

void AudioControls::syncPanWidth()
{
    auto* p = preview();
    if (p == nullptr)
        return;
    const auto view = p->getPanMonoWidthView();
    // A bar being dragged keeps its own value; a sync in the middle of the drag would pull it away
    // from the mouse.
    if (!panBar->isDragging())
        panBar->setValue (view.pan);
    panBar->setEnabled (view.panEnabled);
    if (!widthBar->isDragging())
        widthBar->setValue (view.width);
    setWidthBarWanted (view.shownIsMono);
}
