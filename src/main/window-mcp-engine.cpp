#include "main/window-mcp-engine.h"

#include "engine/preview-controls.h"
#include "main/main-component.h"
#include "window/audio/audio-controls.h"
#include "window/clips/clip-table-controls.h"
#include "window/page/browser-controls.h"

bool WindowMcpEngine::isClosing() const
{
    return window.isClosing();
}

const ClipList& WindowMcpEngine::getClipList() const
{
    return window.getClipList();
}

int WindowMcpEngine::getPickedClip() const
{
    return window.getClipControls().selectedClipIndex();
}

void WindowMcpEngine::pickClip (const juce::String& id)
{
    window.getClipControls().selectClipById (id, true, true);
}

bool WindowMcpEngine::isPreviewPlaying() const
{
    // While the sound server is gone the preview waits to play on, and nothing is heard. A play
    // just taken counts from the moment it was taken, as its answer said: a preview that renders
    // the clip's Edit first reaches the output stage a few milliseconds later.
    const bool playing = window.getOutputStage().isPreviewPlaying() || window.getPreviewControls().isPreviewPlaying();
    return playing && !window.getAudioControls().isSoundServerGone();
}

bool WindowMcpEngine::play()
{
    return window.getAudioControls().play();
}

void WindowMcpEngine::stop()
{
    window.getEngine().getTransport().stop();
}

int WindowMcpEngine::runningExports() const
{
    return window.getClipControls().runningExports();
}

void WindowMcpEngine::exportClips (const juce::StringArray& ids)
{
    window.getClipControls().exportSelectedClips (ids);
}

juce::String WindowMcpEngine::getStatusText() const
{
    return window.getStatusText();
}

bool WindowMcpEngine::isBrowserHidden() const
{
    return window.getPaneFlags().browserHidden;
}

void WindowMcpEngine::setBrowserHidden (bool hidden)
{
    window.setBrowserHidden (hidden);
}

bool WindowMcpEngine::isModularMode() const
{
    return window.getLayout().isModularMode();
}

void WindowMcpEngine::setModularMode (bool on)
{
    window.setModularMode (on);
}

void WindowMcpEngine::setAreaHidden (Area area, bool hidden)
{
    const int id = area == Area::clips     ? PaneFlags::clipsId
                   : area == Area::devices ? PaneFlags::devicesId
                                           : PaneFlags::exportId;
    window.setAreaHidden (id, hidden);
}

void WindowMcpEngine::openPage (const juce::String& address)
{
    if (window.getPaneFlags().browserHidden)
        window.setBrowserHidden (false);
    auto& browser = window.getBrowserControls();
    browser.getAddressField().setText (address, false);
    browser.goToAddress();
}
