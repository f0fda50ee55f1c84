#pragma once

#include "main/main-component.h"

// Clip preview and loop through the output stage.
// Message thread.
class MainComponent::PreviewControls
{
public:
    explicit PreviewControls (MainComponent& owner);
    ~PreviewControls();

    // Plays the clip, rendered through its edits, from a position in seconds; false with
    // the status already said when it cannot.
    bool startPreview (const juce::String& clipId, double fromSeconds);
    void stopPreview();
    void setPreviewLoop (bool loop);
    bool isPreviewPlaying() const;
    // Seconds into the clip being previewed; 0 when none plays.
    double getPreviewPosition() const;

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (PreviewControls)
};
