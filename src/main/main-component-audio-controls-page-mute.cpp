#include "main/main-component-audio-controls.h"
#include "page/panels/page-controls.h"

#include "app/volume-icon.h"
#include "page/page-scripts.h"

// The page mute button: the same toggle as the page dial's speaker.
void MainComponent::AudioControls::buildPageMuteButton (juce::Component& panel)
{
    pageMuteButton = std::make_unique<IconButton> ("Page volume", 1);
    pageMuteButton->setWantsKeyboardFocus (false);
    pageMuteButton->setMouseClickGrabsKeyboardFocus (false);
    pageMuteButton->onClick = [this] { togglePageMute(); };
    owner.hintOnHover (*pageMuteButton, "Page volume. Click to mute the page. A sample stays at its original level.");
    updateVolumeIcon();
    panel.addAndMakeVisible (*pageMuteButton);
}

void MainComponent::AudioControls::updateVolumeIcon()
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
void MainComponent::AudioControls::pushPageVolume()
{
    if (owner.pageControls != nullptr)
        owner.getPageControls().runPageScript (page::setPageVolumeScript (volumes.page.level, volumes.page.muted));
}
