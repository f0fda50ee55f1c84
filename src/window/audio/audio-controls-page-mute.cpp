#include "window/audio/audio-controls.h"

#include "app/volume-icon.h"
#include "ui/module-host.h"

// The page mute button: the same toggle as the page dial's speaker.
void AudioControls::buildPageMuteButton (juce::Component& panel)
{
    pageMuteButton = std::make_unique<IconButton> ("Page volume", 1);
    pageMuteButton->setWantsKeyboardFocus (false);
    pageMuteButton->setMouseClickGrabsKeyboardFocus (false);
    pageMuteButton->onClick = [this] { togglePageMute(); };
    host.hintOnHover (*pageMuteButton, "Page volume. Click to mute the page. A sample stays at its original level.");
    updateVolumeIcon();
    panel.addAndMakeVisible (*pageMuteButton);
}

void AudioControls::updateVolumeIcon()
{
    if (pageMuteButton == nullptr)
        return;
    const auto name = volumeIconFileName (volumes.page.level, volumes.page.muted);
    if (name == pageVolumeIcon)
        return;
    pageVolumeIcon = name;
    pageMuteButton->setIcon (name, false, juce::Colour (0xffe7e9ea));
}

// The page's own scripts take the raw level and the mute apart.
void AudioControls::pushPageVolume()
{
    if (links.setPageVolume)
        links.setPageVolume (volumes.page.level, volumes.page.muted);
}
